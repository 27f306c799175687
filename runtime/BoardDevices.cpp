// SPDX-License-Identifier: MIT
// Opens the board's GPIO and ADC files once at start-up.
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include <boardrt/BoardDevices.h>

// Start-up builds each device path in one stack buffer and hands it to openInto, which stores the
// descriptor in a global table and reports a failure. Pins come first, the value file before the
// mode file, and the ADC channels last. The first failure ends the whole sequence, so a missing
// pin file also leaves every ADC slot at 0.
int32_t gpio_pin_fd[gpioPinCount];
int32_t gpio_mode_fd[gpioPinCount];
int32_t adc_fd[adcSlotCount];

namespace {

const char gpioPinDir[] = "/sys/devices/virtual/misc/gpio/pin/";
const char gpioModeDir[] = "/sys/devices/virtual/misc/gpio/mode/";
const char gpioWord[] = "gpio";
const char adcPrefix[] = "/proc/adc";

// Opens `path` into `slot`; on failure reports it and returns false.
bool openInto(int32_t& slot, const char* path, int mode)
{
    // Stored before the test, so a failed open leaves -1 in the slot, unlike the 0 of a slot that
    // was never reached.
    slot = open(path, mode);
    if (slot < 0) {
        fprintf(stderr, "open %s failed\n", path);
        return false;
    }
    return true;
}

}  // namespace

void openBoardDevices()
{
    char path[1024];

    for (int pin = 0; pin < gpioPinCount; ++pin) {
        memset(path, 0, sizeof path);
        snprintf(path, sizeof path, "%s%s%d", gpioPinDir, gpioWord, pin);
        if (!openInto(gpio_pin_fd[pin], path, O_RDWR)) {
            return;
        }
        memset(path, 0, sizeof path);
        snprintf(path, sizeof path, "%s%s%d", gpioModeDir, gpioWord, pin);
        if (!openInto(gpio_mode_fd[pin], path, O_RDWR)) {
            return;
        }
    }
    for (int channel = 0; channel < adcChannelCount; ++channel) {
        memset(path, 0, sizeof path);
        snprintf(path, sizeof path, "%s%d", adcPrefix, channel);
        if (!openInto(adc_fd[channel], path, O_RDONLY)) {
            return;
        }
    }
}
