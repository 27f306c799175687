// SPDX-License-Identifier: MIT
// Expected lines of the simulated board's call log, named for what the
// program did (open the bus, select a device, write to it) and built on the
// bus this build configures, plus named faults for the board's transfers.
//
// The lines are written out here as the log shows them, independently of
// the board's own formatting: a request as hexadecimal, its value decimal,
// a device address as 0x.., the bytes of a transfer as two hex digits each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FakeBoard.h"

namespace boardrt::test {

using Trace = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The i2c-dev requests the runtime makes, by their numbers in the kernel's
// interface, and the rate request of the board's bus-clock device.
constexpr unsigned long requestSelect = 0x703;    // I2C_SLAVE
constexpr unsigned long requestTenBit = 0x704;    // I2C_TENBIT
constexpr unsigned long requestBusClock = 0x740;  // "/dev/hwi2c"

// The clock chip's address, the default device of the transfer lines.
constexpr int clockChip = 0x68;

namespace detail {

inline std::string hex(unsigned long value)
{
    char text[24];
    snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

inline std::string hexBytes(const Bytes& bytes)
{
    std::string out;
    char text[4];
    for (uint8_t byte : bytes) {
        snprintf(text, sizeof text, " %02x", byte);
        out += text;
    }
    return out;
}

// "/dev/i2c-N@0x68": the bus with the device a transfer went to.
inline std::string busAt(int address)
{
    return std::string(boardrt::sim::i2cPath) + "@" + hex(static_cast<unsigned long>(address));
}

inline std::string busIoctl(unsigned long request, unsigned long value)
{
    return "ioctl " + std::string(boardrt::sim::i2cPath) + " " + hex(request) + " " +
           std::to_string(value);
}

}  // namespace detail

// --- the configured bus -----------------------------------------------------

// The bus path, for makeAbsent and the like.
inline std::string busPath()
{
    return boardrt::sim::i2cPath;
}

// "open /dev/i2c-N O_RDWR", as Wire.begin() opens the bus.
inline std::string openBus()
{
    return "open " + busPath() + " O_RDWR";
}

inline std::string closeBus()
{
    return "close " + busPath();
}

// "fcntl /dev/i2c-N F_DUPFD 1": the bus descriptor copied to the lowest
// free number from `lowest` on.
inline std::string duplicateBus(int lowest)
{
    return "fcntl " + busPath() + " F_DUPFD " + std::to_string(lowest);
}

// "ioctl /dev/i2c-N 0x704 0": 7-bit (0) or 10-bit (1) addresses from now on.
inline std::string tenBit(int on)
{
    return detail::busIoctl(requestTenBit, static_cast<unsigned long>(on));
}

// "ioctl /dev/i2c-N 0x703 104": the device later transfers go to.
inline std::string selectAddress(long address)
{
    return detail::busIoctl(requestSelect, static_cast<unsigned long>(address));
}

// The two requests before every transfer to a 7-bit address: 7-bit mode,
// then the address.
inline Trace selectChip(int address = clockChip)
{
    return {tenBit(0), selectAddress(address)};
}

// "write /dev/i2c-N@0x68 00 07": `bytes` offered to the device at `address`.
inline std::string chipWrite(const Bytes& bytes, int address = clockChip)
{
    return "write " + detail::busAt(address) + detail::hexBytes(bytes);
}

// "read /dev/i2c-N@0x68 7: 07 05 ...": `asked` bytes asked of the device at
// `address`, `delivered` what came back.
inline std::string chipRead(size_t asked, const Bytes& delivered, int address = clockChip)
{
    return "read " + detail::busAt(address) + " " + std::to_string(asked) + ":" +
           detail::hexBytes(delivered);
}

// --- what a call came back with, appended to its line -----------------------

// " -> ENXIO": the call failed with `error`.
inline std::string failedWith(int error)
{
    return " -> " + boardrt::sim::errorName(error);
}

// " -> 5": the count a transfer moved when it moved fewer bytes than
// offered, or the descriptor 0 an open gave.
inline std::string returned(long result)
{
    return " -> " + std::to_string(result);
}

// --- the board's bus-clock device -------------------------------------------

inline std::string openBusClock()
{
    return "open " + std::string(boardrt::sim::busClockPath) + " O_RDWR";
}

// "ioctl /dev/hwi2c 0x740 *100000": the rate, passed by pointer.
inline std::string setBusClock(uint32_t hertz)
{
    return "ioctl " + std::string(boardrt::sim::busClockPath) + " " + detail::hex(requestBusClock) +
           " *" + std::to_string(hertz);
}

inline std::string closeBusClock()
{
    return "close " + std::string(boardrt::sim::busClockPath);
}

// --- faults of the board's read() and write() on the bus --------------------

// The next transfer fails with `error`.
inline boardrt::sim::Fault failsOnce(int error)
{
    boardrt::sim::Fault fault;
    fault.times = 1;
    fault.error = error;
    return fault;
}

// The next transfer moves at most `limit` bytes.
inline boardrt::sim::Fault cutOnceTo(size_t limit)
{
    boardrt::sim::Fault fault;
    fault.times = 1;
    fault.limit = limit;
    return fault;
}

// `fault`, after `transfers` transfers have gone through untouched.
inline boardrt::sim::Fault afterTransfers(int transfers, boardrt::sim::Fault fault)
{
    fault.skip = transfers;
    return fault;
}

}  // namespace boardrt::test
