// SPDX-License-Identifier: MIT
// What a chip on the simulated I2C bus sees: the start of each message (its
// address acknowledged or not), the bytes written to it, the bytes it is
// asked for, and the stop that ends a transfer. Every model reaches the
// board through the public chip interface (<boardrt/sim/chip.h>,
// ChipInterface.cpp), whose device is this class's one implementation
// (tests make devices of their own).
//
// A transfer is one or more messages; between two messages of a combined
// transfer there is a repeated start, and one stop ends it:
//
//   start(write) write(bytes)                 stop        a write
//   start(read)  read(n)                      stop        a read
//   start(write) write(reg)  start(read) read(n) stop     write-then-read
//
// A chip keeps all its changing state in one fixed-size region (stateSize
// bytes of plain data, no pointers) and works on it in place: its own
// memory until the board places it in the run's shared block, where every
// process of the run works on the same bytes (SharedBoard.h). Its
// configuration (size, addressing, file) is fixed at construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct boardsim_chip_ops;

namespace boardrt::sim {

class I2cDevice {
public:
    virtual ~I2cDevice() = default;

    // The address phase of a message, `read` for a read message; `now` is
    // board time in µs. False: the chip does not acknowledge (it is busy
    // with a write cycle, say), and the transfer ends there.
    virtual bool start(bool read, uint64_t now) = 0;
    // The data bytes of a write message, in order. Returns how many the
    // chip acknowledged: fewer than `count` ends the transfer.
    virtual size_t write(const uint8_t* bytes, size_t count, uint64_t now) = 0;
    // The data bytes of a read message.
    virtual void read(uint8_t* out, size_t count, uint64_t now) = 0;
    // The stop condition at the end of a transfer the chip took part in.
    virtual void stop(uint64_t now) = 0;
    // A repeated start, within a transfer the chip took part in, for
    // another chip: the chip is no longer addressed.
    virtual void startForOther(uint64_t now) { (void)now; }

    // --- the state in place, sharing and the end of a run ---
    // Size of the chip's state region.
    virtual size_t stateSize() const = 0;
    // The fields of the region, with a version ("rtc 2: regs u8[64]@1,
    // ..."): the board's layout check hashes them, so processes of one run
    // built with different declarations refuse to share.
    virtual const char* stateLayout() const { return ""; }
    // Where the state is now (nullptr: a chip that can only save and load).
    virtual uint8_t* state() { return nullptr; }
    // The chip works on the region at `at` from now on (stateSize bytes,
    // 16-aligned, valid for the life of the chip): `carry` copies its state
    // there first, otherwise it takes what is there (another process of the
    // run placed it). Nothing is copied again per call.
    virtual void placeState(uint8_t* at, bool carry)
    {
        if (carry) {
            saveState(at);
        } else {
            loadState(at);
        }
    }
    // A copy of the state out of the region and back in.
    virtual void saveState(uint8_t* out) const
    {
        if (stateSize() > 0) {
            memcpy(out, const_cast<I2cDevice*>(this)->state(), stateSize());
        }
    }
    virtual void loadState(const uint8_t* in)
    {
        if (stateSize() > 0) {
            memcpy(state(), in, stateSize());
        }
    }
    // The chip's contents as lines of hex for --dump ("00: 59 58 23 ..."),
    // sixteen bytes a line, each line led by the address of its first byte.
    virtual std::string dump(uint64_t now) = 0;
    // At the end of a run: contents the user asked to keep (a file) are
    // written out. False, with the reason in `error`, when that failed.
    virtual bool finish(std::string& error)
    {
        (void)error;
        return true;
    }
};

// A chip's state region: its own zeroed bytes until it is placed in the
// run's block. The device keeps one and reads its fields through data().
class ChipState {
public:
    explicit ChipState(size_t size) : own_(size == 0 ? 1 : size, 0), at_(own_.data()), size_(size)
    {
    }
    uint8_t* data() const { return at_; }
    size_t size() const { return size_; }
    void place(uint8_t* at, bool carry)
    {
        if (carry && size_ > 0) {
            memcpy(at, at_, size_);
        }
        at_ = at;
        std::vector<uint8_t>().swap(own_);
    }

private:
    std::vector<uint8_t> own_;
    uint8_t* at_;
    size_t size_;
};

// The KEY=VALUE words of a device description after its model name, and
// readers for them that check each value. The first problem found is kept
// in `error` ("size=7: not a power of two in 128..65536"); every reader
// after it returns its fallback.
class DeviceOptions {
public:
    DeviceOptions() = default;
    explicit DeviceOptions(std::vector<std::pair<std::string, std::string>> words)
        : words_(std::move(words))
    {
    }

    bool has(const std::string& key) const;
    // A decimal or 0x-hexadecimal number in [min, max].
    uint64_t number(const std::string& key, uint64_t fallback, uint64_t min, uint64_t max);
    // One of `allowed`.
    std::string word(const std::string& key, const std::string& fallback,
                     const std::vector<std::string>& allowed);
    // yes/no, on/off, 1/0, true/false.
    bool flag(const std::string& key, bool fallback);
    // Hex bytes with no separators ("1900", "de ad" is two words), or empty.
    std::vector<uint8_t> hex(const std::string& key);
    // Any text (a file name).
    std::string text(const std::string& key, const std::string& fallback);
    // After the model has read what it knows: any key it did not ask for is
    // an error naming the keys it knows.
    void refuseOthers(const std::vector<std::string>& known);

    // Sets the error when none is set yet.
    void fail(const std::string& message);

    std::string error;

private:
    const std::string* find(const std::string& key);
    std::vector<std::pair<std::string, std::string>> words_;
    std::vector<std::string> asked_;
};

// One chip model: its name on the command line, a line of help, the keys it
// takes, and how to make one. `make` returns nullptr with options.error set
// when the options do not describe a chip of this model. Every model is on
// the public chip interface (<boardrt/sim/chip.h>), its operations in `ops`:
// the built-in ones give their keys through `keyList`, a chip library's
// are in `opsKeys`; `maker` is for a device made without the interface. Only constants and functions, so that a model
// is there before any constructor runs: the preload may be set up from
// another library's constructor.
struct I2cModel {
    const char* name;
    const char* summary;
    const std::vector<std::string>& (*keyList)();
    std::unique_ptr<I2cDevice> (*maker)(DeviceOptions& options);
    const boardsim_chip_ops* ops = nullptr;
    std::vector<std::string> opsKeys = {};

    const std::vector<std::string>& keys() const;
    std::unique_ptr<I2cDevice> make(DeviceOptions& options) const;
};

// Every model the board knows, in the order help lists them.
const std::vector<const I2cModel*>& i2cModels();
const I2cModel* builtInI2cModel(const std::string& name);
const I2cModel* findI2cModel(const std::string& name);
// The same, and a chip of the public interface: a library named by a path
// with a slash, or NAME from the chip folders (setChipPath), loaded once
// per process. nullptr with the one-line reason in `problem` when it is
// not a model or cannot be loaded.
const I2cModel* findI2cModel(const std::string& name, std::string& problem);
// The folders, ':'-separated, where a model NAME is looked for as
// libNAME.so and NAME.so.
void setChipPath(const std::string& folders);
// Where the chips' log lines and the board's notes about them go (none:
// dropped).
void setChipLog(void (*sink)(const std::string& line));

}  // namespace boardrt::sim
