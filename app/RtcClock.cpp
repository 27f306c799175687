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

namespace {

// The next received byte; a missing one reads as 0xFF.
uint8_t nextRegister(uint8_t mask)
{
    return fromBcd(static_cast<uint8_t>(Wire.read()) & mask);
}

}  // namespace

bool readClock()
{
    constexpr int registerCount = 7;

    Wire.startTransmission(clockAddress);
    Wire.write(static_cast<uint8_t>(firstRegister));
    uint8_t status = Wire.finishTransmission();
    uint8_t received = Wire.receiveFrom(clockAddress, registerCount);

    second = nextRegister(0x7F);  // bit 7 is the oscillator's halt flag
    minute = nextRegister(0xFF);
    hour = nextRegister(0x3F);  // bits 7 and 6 select the 12-hour form
    dayOfWeek = nextRegister(0xFF);
    dayOfMonth = nextRegister(0xFF);
    month = nextRegister(0xFF);
    year = nextRegister(0xFF);

    printf("%d:%d:%d  %d/%d/%d.\n", hour, minute, second, month, dayOfMonth, year);
    return status == 0 && received == registerCount;
}

bool writeClock()
{
    Wire.startTransmission(clockAddress);
    Wire.write(static_cast<uint8_t>(firstRegister));
    const uint8_t fields[] = {second, minute, hour, dayOfWeek, dayOfMonth, month, year};
    for (uint8_t field : fields) {
        Wire.write(toBcd(field));
    }
    return Wire.finishTransmission() == 0;
}
