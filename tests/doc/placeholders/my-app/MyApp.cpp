// SPDX-License-Identifier: MIT
// The documentation's MyApp.cpp: an application of a user's own that reads
// the clock chip's seconds register through Wire once a second.
#include <cstdio>

#include <boardrt/BoardRuntime.h>
#include <boardrt/TwoWire.h>

void setup()
{
    Wire.begin();
}

void loop()
{
    Wire.startTransmission(0x68);
    Wire.write(0x00);
    Wire.finishTransmission();
    if (Wire.receiveFrom(0x68, 1) == 1) {
        printf("seconds register: %02x\n", Wire.read());
    }
    sleepMillis(1000);
}
