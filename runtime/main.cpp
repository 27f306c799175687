// SPDX-License-Identifier: MIT
// The process entry point: the firmware-shaped life of an application.
#include <cstdio>

#include <boardrt/BoardDevices.h>
#include <boardrt/BoardRuntime.h>

#include "StandardDescriptors.h"

// Optional hook: null when the program defines none.
extern void serialEventRun() __attribute__((weak));

int main(int count, char** vector)
{
    argc = count;
    argv = vector;

    // The process only ever ends by a signal or by abort, which would lose
    // whatever a fully buffered stdout (a pipe, a file) still holds.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // Before any device is opened: a device that landed on a closed
    // standard descriptor would receive everything the program prints.
    boardrt::openStandardDescriptors();
    openBoardDevices();
    setup();
    for (;;) {
        loop();
        if (serialEventRun) {
            serialEventRun();
        }
    }
}
