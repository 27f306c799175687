// SPDX-License-Identifier: MIT
// Reads registers of an I2C device through Wire and prints them:
//
//   i2c-registers ADDRESS FIRST COUNT
//
// ADDRESS is the device's bus address (0..1023; 128 and above are 10-bit),
// FIRST the first register (0..255), COUNT how many to read (1..32), each a
// number as people write one: decimal (104) or hexadecimal after 0x (0x68).
// It writes the register number, then reads COUNT bytes in a separate
// transfer, the usual way of reading a device's registers.
#include <cstdio>
#include <cstdlib>

#include <boardrt/BoardRuntime.h>
#include <boardrt/DecimalReading.h>
#include <boardrt/TwoWire.h>

namespace {

const char usage[] =
    "usage: i2c-registers ADDRESS FIRST COUNT\n"
    "(numbers in decimal or in hexadecimal after 0x: 104 or 0x68)";

// The argument `index` as an integer in [low, high]; anything else ends the
// program with status 2 before the bus is touched.
int32_t argument(int index, const char* name, int32_t low, int32_t high)
{
    int32_t value = 0;
    if (!boardrt::readWholeNumber(argv[index], value) || value < low || value > high) {
        fprintf(stderr, "i2c-registers: %s must be a number from %d to %d, not '%s'\n%s\n", name,
                static_cast<int>(low), static_cast<int>(high), argv[index], usage);
        exit(2);
    }
    return value;
}

}  // namespace

void setup()
{
    if (argc != 4) {
        fprintf(stderr, "%s\n", usage);
        exit(2);
    }
    const int32_t address = argument(1, "ADDRESS", 0, 1023);
    const int32_t first = argument(2, "FIRST", 0, 255);
    const int32_t count = argument(3, "COUNT", 1, TwoWire::bufferSize);

    Wire.begin();
    Wire.startTransmission(static_cast<int>(address));
    Wire.write(static_cast<uint8_t>(first));
    if (Wire.finishTransmission() != 0) {
        fprintf(stderr, "i2c-registers: no answer at %d\n", static_cast<int>(address));
        exit(1);
    }
    const int received = Wire.receiveFrom(static_cast<int>(address), static_cast<int>(count));
    for (int i = 0; i < received; ++i) {
        printf("0x%02x: 0x%02x\n", static_cast<unsigned>((first + i) & 0xFF),
               static_cast<unsigned>(Wire.read()));
    }
    if (received != count) {
        fprintf(stderr, "i2c-registers: %d of %d registers read\n", received,
                static_cast<int>(count));
        exit(1);
    }
    exit(0);
}

void loop() {}
