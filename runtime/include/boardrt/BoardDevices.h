// Descriptors of the board's GPIO and ADC files, opened once at start-up.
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
