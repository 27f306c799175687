// Request numbers of the Linux I2C character device and of the board's
// bus-clock device.
#pragma once

constexpr unsigned long i2cRequestSlaveAddress = 0x0703;  // plain address
constexpr unsigned long i2cRequestTenBit = 0x0704;        // plain 0 or 1
constexpr unsigned long busClockRequestSetRate = 0x740;   // &uint32_t hertz
