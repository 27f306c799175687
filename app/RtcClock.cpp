// SPDX-License-Identifier: MIT
// Reading and writing the clock chip's seven BCD registers through Wire.
#include "RtcClock.h"

#include <cstdio>

#include <boardrt/TwoWire.h>

int32_t firstRegister;

uint8_t second;
uint8_t minute;
uint8_t hour;
uint8_t dayOfWeek;
uint8_t dayOfMonth;
uint8_t month;
uint8_t year;

bool twelveHourClock;

uint8_t toBcd(uint8_t value)
{
    unsigned tens = value / 10u;
    unsigned units = value % 10u;
    return static_cast<uint8_t>(static_cast<uint8_t>(tens * 16u) + units);
}

uint8_t fromBcd(uint8_t byte)
{
    return static_cast<uint8_t>((byte >> 4) * 10u + (byte & 0x0Fu));
}

uint8_t hourFromRegister(uint8_t byte)
{
    if ((byte & twelveHourBit) == 0) {
        return fromBcd(byte & 0x3F);
    }
    // 12 o'clock is the first hour of its half; a non-decimal value (above
    // 12) is taken modulo 12, so the result stays 0..23.
    unsigned hours = fromBcd(byte & 0x1F) % 12u;
    return static_cast<uint8_t>((byte & pmBit) != 0 ? hours + 12u : hours);
}

uint8_t hourToRegister(uint8_t hour, bool twelveHour)
{
    if (!twelveHour) {
        return toBcd(hour);
    }
    unsigned hours = hour % 12u == 0 ? 12u : hour % 12u;
    return static_cast<uint8_t>(twelveHourBit | (hour >= 12 ? pmBit : 0u) | toBcd(hours));
}

namespace {

// The next received byte; a missing one reads as 0xFF.
uint8_t nextRegister(uint8_t mask)
{
    return fromBcd(static_cast<uint8_t>(Wire.read()) & mask);
}

// The hour, and the form it came in. A missing byte reads as 0xFF masked to
// 0x3F (45, as the other missing fields show their marks) and leaves the form
// of the last reading.
uint8_t nextHour()
{
    int byte = Wire.read();
    if (byte < 0) {
        return fromBcd(0x3F);
    }
    twelveHourClock = (byte & twelveHourBit) != 0;
    return hourFromRegister(static_cast<uint8_t>(byte));
}

}  // namespace

bool readClock()
{
    constexpr int registerCount = 7;

    Wire.startTransmission(clockAddress);
    Wire.write(static_cast<uint8_t>(firstRegister));
    uint8_t status = Wire.finishTransmission();
    uint8_t received = Wire.receiveFrom(clockAddress, registerCount);

    second = nextRegister(static_cast<uint8_t>(~haltBit));
    minute = nextRegister(0xFF);
    hour = nextHour();
    dayOfWeek = nextRegister(0xFF);
    dayOfMonth = nextRegister(0xFF);
    month = nextRegister(0xFF);
    year = nextRegister(0xFF);

    printf("%d:%d:%d  %d/%d/%d.\n", hour, minute, second, month, dayOfMonth, year);
    return status == TwoWire::transmissionSent && received == registerCount;
}

bool writeClock()
{
    Wire.startTransmission(clockAddress);
    Wire.write(static_cast<uint8_t>(firstRegister));
    const uint8_t registers[] = {
        toBcd(second),    toBcd(minute),     hourToRegister(hour, twelveHourClock),
        toBcd(dayOfWeek), toBcd(dayOfMonth), toBcd(month),
        toBcd(year)};
    for (uint8_t byte : registers) {
        Wire.write(byte);
    }
    return Wire.finishTransmission() == TwoWire::transmissionSent;
}
