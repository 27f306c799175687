// SPDX-License-Identifier: MIT
// Words several parts of the simulated board share, below all of them: the
// configured bus and the clock's default address, the names of error
// numbers, packed BCD. The chip models, the settings and the board itself
// take them from here rather than from each other.
#pragma once

#include <cstdint>
#include <string>

namespace boardrt::sim {

#ifndef BOARDRT_I2C_DEVICE
#define BOARDRT_I2C_DEVICE "/dev/i2c-2"
#endif
// The configured bus: the I2C device of this build.
constexpr char i2cPath[] = BOARDRT_I2C_DEVICE;
// Where the clock chip sits unless the user moves it.
constexpr int rtcAddress = 0x68;

// Packed BCD of 0..99.
constexpr uint8_t bcd(int value)
{
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

// The name of an error number ("ENXIO"), and back; -1 for an unknown name.
std::string errorName(int error);
int errorNumber(const std::string& name);

}  // namespace boardrt::sim
