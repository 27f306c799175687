// SPDX-License-Identifier: MIT
// The clock chip at 0x68: seven registers 0..6 in packed BCD (second,
// minute, hour, day of week, day of month, month, two-digit year).
#pragma once

#include <cstdint>

constexpr int clockAddress = 0x68;

// Bits of the clock's registers that are not part of a BCD field.
constexpr uint8_t haltBit = 0x80;        // register 0: the oscillator is stopped
constexpr uint8_t twelveHourBit = 0x40;  // register 2: the hour is kept in 12-hour form
constexpr uint8_t pmBit = 0x20;          // register 2 in 12-hour form: after noon

// Number of the first register accessed; 0 and never assigned.
extern int32_t firstRegister;

extern uint8_t second;
extern uint8_t minute;
extern uint8_t hour;
extern uint8_t dayOfWeek;
extern uint8_t dayOfMonth;
extern uint8_t month;
extern uint8_t year;

// The form the chip keeps its hour in, as last read: the write-back keeps it.
// `hour` itself is always 0..23.
extern bool twelveHourClock;

uint8_t toBcd(uint8_t value);
uint8_t fromBcd(uint8_t byte);

// The hours register to and from 0..23. In 12-hour form (bit 6 set) bits
// 4..0 hold 1..12 in BCD and bit 5 says PM: 12 AM is 0, 12 PM is 12.
// Otherwise bits 5..0 hold the hour in BCD (bits 7 and 6 are dropped).
uint8_t hourFromRegister(uint8_t byte);
uint8_t hourToRegister(uint8_t hour, bool twelveHour);

// Reads the seven registers into the fields and prints the time line.
// Returns false when the register-pointer write failed or fewer than seven
// bytes arrived, so the fields hold no real reading.
bool readClock();

// Writes the seven fields, register number first, in one transfer, the
// hour in the form the chip was found in. Returns false when the transfer
// failed or was short.
bool writeClock();
