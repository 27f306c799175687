// SPDX-License-Identifier: MIT
// Descriptors of the board's GPIO and ADC files, opened once at start-up.
//
// main calls openBoardDevices before setup. It opens, in this order, the
// value and the mode file of each GPIO pin 0..23
// (/sys/devices/virtual/misc/gpio/pin/gpioN and .../mode/gpioN, read-write),
// then /proc/adc0 to /proc/adc5 (read-only): 54 opens when every file is
// there. Nothing closes them. At the first open that fails it writes
// "open PATH failed" on standard error and returns; the program goes on.
//
// Compatibility: kept on purpose because programs written against this
// interface rely on them: the tables as plain globals under these names;
// adc_fd with 12 slots of which 6 are used; 0 in a slot that set-up never
// reached, which cannot be told from descriptor 0 by its value.
#pragma once

#include <cstdint>

constexpr int gpioPinCount = 24;
constexpr int adcSlotCount = 12;
constexpr int adcChannelCount = 6;

// A slot holds the descriptor its open returned, the negative result of a
// failed open, or 0 where start-up never reached it.
extern int32_t gpio_pin_fd[gpioPinCount];
extern int32_t gpio_mode_fd[gpioPinCount];
extern int32_t adc_fd[adcSlotCount];

// Opens pin 0 value, pin 0 mode, ... pin 23 mode, then ADC 0 to 5; at the
// first failure reports "open PATH failed" on standard error and returns.
void openBoardDevices();
