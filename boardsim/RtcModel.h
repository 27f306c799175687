// SPDX-License-Identifier: MIT
// The clock chip (a DS1307-family real-time clock): 64 registers, the first
// seven the time in packed BCD (second with the halt bit, minute, hour in
// 24- or 12-hour form, day of week 1..7, day of month, month, two-digit
// year), the rest RAM, and a register pointer that wraps from 0x3F to 0x00.
// While the halt bit is clear it counts one second per second of board
// time; a write of register 0 restarts the current second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "I2cDevice.h"

namespace boardrt::sim {

constexpr uint8_t rtcHaltBit = 0x80;        // register 0: the oscillator is stopped
constexpr uint8_t rtcTwelveHourBit = 0x40;  // register 2: 12-hour form
constexpr uint8_t rtcPmBit = 0x20;          // register 2 in 12-hour form: after noon

// The last writes that reached a chip, oldest first: a fixed ring of
// `capacity` writes, each kept up to its first `keptBytes` bytes (a write of
// every register and its pointer byte fits).
class WriteHistory {
public:
    static constexpr size_t capacity = 16;
    static constexpr size_t keptBytes = 80;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::vector<uint8_t> operator[](size_t index) const;
    void push(const uint8_t* bytes, size_t count);
    void clear() { count_ = 0; }
    bool operator==(const std::vector<std::vector<uint8_t>>& other) const;
    bool operator!=(const std::vector<std::vector<uint8_t>>& other) const
    {
        return !(*this == other);
    }

private:
    uint8_t bytes_[capacity][keptBytes] = {};
    uint8_t lengths_[capacity] = {};
    uint8_t first_ = 0;
    uint8_t count_ = 0;
};

// The clock's whole changing state: plain data, so that it can live in the
// run's shared block as it is.
class RtcChip {
public:
    static constexpr int registerCount = 64;

    bool present = true;  // an absent chip does not acknowledge its address
    uint8_t regs[registerCount] = {};
    uint8_t pointer = 0;
    // The register number of this transfer's write came: further bytes,
    // also those of a message sent on without a start (I2C_M_NOSTART), are
    // data. A start clears it.
    bool pointerSet = false;
    // The last writes that reached it, and how many there were in all: a
    // run of any length keeps a bounded history.
    static constexpr size_t keptWrites = WriteHistory::capacity;
    WriteHistory writes;
    uint64_t writeCount = 0;

    // Sets registers 0..6 from a plain date and time (year 0..99).
    void setTime(int yy, int mon, int day, int hh, int mm, int ss, int dow);
    // Sets registers from `first` on to the raw bytes.
    void setRegisters(const std::vector<uint8_t>& bytes, int first = 0);
    // Registers 0..6 as they are at board time `now` (µs).
    std::vector<uint8_t> timeRegisters(uint64_t now);

    // Bus side: a write message (register number, then data) and a read
    // message from the pointer on.
    void receive(const uint8_t* bytes, size_t count, uint64_t now);
    void transmit(uint8_t* out, size_t count, uint64_t now);

    // Counts the whole seconds of board time up to `now`; a catch-up of any
    // length takes the same few steps. Within the running second nothing
    // changes, which is checked inline.
    void catchUp(uint64_t now)
    {
        if ((regs[0] & rtcHaltBit) == 0 && now >= lastTick && now - lastTick < 1000000) {
            return;
        }
        countSeconds(now);
    }

private:
    void countSeconds(uint64_t now);
    void advance(uint64_t seconds);
    void tick();
    void nextDay();
    bool atMidnight() const;
    bool plainDate() const;
    void skipDays(uint64_t days);
    uint64_t lastTick = 0;
};
static_assert(std::is_trivially_copyable_v<RtcChip>, "the clock's state lives in shared memory");

// "rtc": the clock; options time=YYYY-MM-DDTHH:MM:SS or regs=HEX.
extern const I2cModel rtcModel;

// Day of week 1 (Monday) to 7 (Sunday) of a Gregorian date.
int isoWeekday(int year, int month, int day);

}  // namespace boardrt::sim
