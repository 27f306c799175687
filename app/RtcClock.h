// SPDX-License-Identifier: MIT
// The clock chip at 0x68: seven registers 0..6 in packed BCD (second,
// minute, hour, day of week, day of month, month, two-digit year).
#pragma once

#include <cstdint>

constexpr int clockAddress = 0x68;

// Number of the first register accessed; 0 and never assigned.
extern int32_t firstRegister;

extern uint8_t second;
extern uint8_t minute;
extern uint8_t hour;
extern uint8_t dayOfWeek;
extern uint8_t dayOfMonth;
extern uint8_t month;
extern uint8_t year;

uint8_t toBcd(uint8_t value);
uint8_t fromBcd(uint8_t byte);

// Reads the seven registers into the fields and prints the time line.
// Returns false when the register-pointer write failed or fewer than seven
// bytes arrived, so the fields hold no real reading.
bool readClock();

// Writes the seven fields, register number first, in one transfer.
// Returns false when the transfer failed or was short.
bool writeClock();
