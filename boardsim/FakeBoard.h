// SPDX-License-Identifier: MIT
// A model of the board for tests: the I2C bus "/dev/i2c-2" with a clock chip
// at 0x68, the bus-clock device "/dev/hwi2c", the 24 GPIO value and mode
// files and the 6 ADC files, and a fake clock that only sleeps move.
//
// The model answers the OS calls the runtime makes (open, close, read,
// write, ioctl, fcntl, usleep, gettimeofday), records each of them in order,
// and can be told to fail them. Two front ends reach it: the link seam
// (-Wl,--wrap=..., BoardSeam.cpp) for unit tests and the preloadable
// library (BoardPreload.cpp) for whole runs of real programs.
//
// Every handler returns std::nullopt for a call that is not the board's (a
// path outside its device files, a descriptor it did not hand out); the
// front end then passes the call on to the C library.
//
// Each board file is backed by a real descriptor (an anonymous memory file),
// so the board hands out the numbers the kernel would (the lowest free one)
// and a closed standard descriptor is taken by a device as on a real board.
// Bytes that reach such a descriptor past the board (the C library's
// buffered output writes without calling the interposed write) land in the
// backing file; the board takes them from there at its next call and
// delivers them to the device, as the kernel would have.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <linux/i2c-dev.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BoardConfig.h"

struct timeval;

namespace boardrt::sim {

// Request numbers of the I2C character device (the kernel's) and of the
// board's bus-clock device.
constexpr unsigned long requestSlave = I2C_SLAVE;
constexpr unsigned long requestTenBit = I2C_TENBIT;
constexpr unsigned long requestBusClock = 0x740;

constexpr char i2cPath[] = "/dev/i2c-2";
constexpr char busClockPath[] = "/dev/hwi2c";
constexpr char gpioDir[] = "/sys/devices/virtual/misc/gpio/";
constexpr char gpioPinPrefix[] = "/sys/devices/virtual/misc/gpio/pin/gpio";
constexpr char gpioModePrefix[] = "/sys/devices/virtual/misc/gpio/mode/gpio";
constexpr char adcPrefix[] = "/proc/adc";
constexpr int gpioPins = 24;
constexpr int adcChannels = 6;
constexpr int rtcAddress = 0x68;

// Packed BCD of 0..99.
uint8_t bcd(int value);

// The name of an error number ("ENXIO"), and back; -1 for an unknown name.
std::string errorName(int error);
int errorNumber(const std::string& name);

// The mode argument of a variadic open: taken from args only when the flags
// say it was passed (O_CREAT, O_TMPFILE), 0 otherwise.
unsigned openMode(int flags, va_list args);

// The C library's own open, close and fcntl, which the front end reaches
// past its own definitions (the board's descriptors come from them).
struct HostCalls {
    int (*open)(const char* path, int flags, ...) = nullptr;
    int (*close)(int fd) = nullptr;
    int (*fcntl)(int fd, int command, ...) = nullptr;
};

enum class Op { Open, Close, Read, Write, Ioctl, Fcntl, Usleep, GetTimeOfDay };

// One call the board answered.
struct Call {
    explicit Call(Op o, std::string path = {}) : op(o), device(std::move(path)) {}

    Op op;
    std::string device;         // path of the file the descriptor belongs to
    int address = -1;           // read/write on the I2C bus: the device selected
    int flags = 0;              // open: the flags; fcntl: the command
    unsigned long request = 0;  // ioctl
    // ioctl: the plain value, or for the bus clock the value pointed to;
    // fcntl: the argument; read/write: the count asked; usleep: the µs.
    uint64_t value = 0;
    std::vector<uint8_t> bytes;  // write: the bytes offered; read: delivered
    bool stray = false;          // write: found in the backing file, not through write
    long result = 0;
    int error = 0;  // errno when result is negative

    // One line such as "write /dev/i2c-2@0x68 00 07 05": what was asked,
    // then " -> ..." when the call failed or moved fewer bytes than asked.
    std::string text() const;
};

// The clock chip: 64 registers, the first seven the time in packed BCD
// (second with the halt bit 7, minute, hour with the 12-hour bit 6, day of
// week 1..7, day of month, month, two-digit year), and a register pointer.
// While bit 7 of register 0 is clear it counts one second per second of
// board time; a write of register 0 restarts the current second.
class RtcChip {
public:
    static constexpr int registerCount = 64;

    bool present = true;  // an absent chip does not answer (ENXIO)
    uint8_t regs[registerCount] = {};
    uint8_t pointer = 0;
    // The last writes that reached it, oldest first, and how many there
    // were in all: a run of any length keeps a bounded history.
    static constexpr size_t keptWrites = 16;
    std::vector<std::vector<uint8_t>> writes;
    uint64_t writeCount = 0;

    // Sets registers 0..6 from a plain date and time (year 0..99).
    void setTime(int yy, int mon, int day, int hh, int mm, int ss, int dow);
    // Sets registers from `first` on to the raw bytes.
    void setRegisters(const std::vector<uint8_t>& bytes, int first = 0);
    // Registers 0..6 as they are at board time `now` (µs).
    std::vector<uint8_t> timeRegisters(uint64_t now);

    // Bus side: a write transfer (register number, then data) and a read
    // transfer from the pointer on.
    void receive(const uint8_t* bytes, size_t count, uint64_t now);
    void transmit(uint8_t* out, size_t count, uint64_t now);

private:
    void catchUp(uint64_t now);
    void tick();
    uint64_t lastTick = 0;
};

class FakeBoard {
public:
    explicit FakeBoard(HostCalls host);
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    // Back to a board with every file present, no fault, the chip at
    // 2024-01-01 00:00:00 (a Monday, day 1), board time 0, nothing recorded.
    // The descriptors still open are closed.
    void reset();

    // --- faults ---
    // open of `path` fails with `error`; a path ending in '/' covers every
    // file under it.
    void makeAbsent(const std::string& path, int error = 2 /* ENOENT */);
    // ioctl `request` fails with `error`, after `skip` calls, `times` times.
    void refuseIoctl(unsigned long request, int error, int skip = 0, int times = -1);
    Fault readFault;   // reads on the I2C bus
    Fault writeFault;  // writes on the I2C bus

    RtcChip& rtc() { return chip; }

    // --- time ---
    // The wall clock gettimeofday reports; usleep moves it and board time.
    void setWallClock(int64_t seconds, int64_t micros);
    uint64_t boardMicros() const { return elapsed; }
    uint32_t sleepCount() const { return sleeps; }

    // --- what happened ---
    std::vector<Call> calls;
    bool keepCalls = true;
    std::function<void(const Call&)> onCall;  // runs for every call
    uint32_t busFrequency = 0;                // last rate /dev/hwi2c took

    std::vector<std::string> trace() const;       // every call's text()
    std::vector<std::string> trace(Op op) const;  // the calls of one kind
    // Descriptors the board handed out and that are still open.
    bool owns(int fd) const { return files.count(fd) != 0; }
    size_t openCount() const { return files.size(); }
    std::string pathOf(int fd) const;

    // --- the OS calls (std::nullopt: not the board's) ---
    std::optional<int> open(const char* path, int flags);
    std::optional<int> close(int fd);
    std::optional<long> read(int fd, void* buffer, size_t count);
    std::optional<long> write(int fd, const void* buffer, size_t count);
    std::optional<int> ioctl(int fd, unsigned long request, unsigned long arg);
    std::optional<int> fcntl(int fd, int command, long arg);
    int usleep(uint32_t micros);
    int gettimeofday(struct timeval* tv);

private:
    enum class Kind { I2cBus, BusClock, Gpio, Adc };
    struct OpenFile {
        std::string path;
        Kind kind;
        int flags = 0;
        bool tenBit = false;
        int address = -1;
        uint64_t strayTaken = 0;  // bytes of the backing file already delivered
    };
    struct Refusal {
        unsigned long request;
        Fault fault;
    };

    bool isBoardPath(const std::string& path) const;
    std::optional<Kind> kindOf(const std::string& path) const;
    int absentError(const std::string& path) const;
    long fail(Call& call, int error);
    void record(Call& call);

    void closeAll();
    int backingDescriptor();
    void takeStrayBytes();
    long deliver(Call& call, OpenFile& file, const uint8_t* bytes, size_t count);

    HostCalls host;
    std::map<int, std::shared_ptr<OpenFile>> files;
    std::vector<std::pair<std::string, int>> absent;
    std::vector<Refusal> refusals;
    RtcChip chip;
    int64_t wallMicros = 0;
    uint64_t elapsed = 0;
    uint32_t sleeps = 0;
};

// The one board of the process, made on first use by the front end.
FakeBoard& theBoard();

}  // namespace boardrt::sim
