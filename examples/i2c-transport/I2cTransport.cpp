// SPDX-License-Identifier: MIT
// Reads registers of an I2C device through boardrt::I2cTransport alone: a
// program of its own main, no Wire, no global state. The register number
// is written and the registers read in one combined transfer (a repeated
// start between them): as plain I2C messages when the adapter can do them,
// else as the SMBus I2C block read that puts the same bytes on the bus:
//
//   i2c-transport ADDRESS FIRST COUNT
//
// ADDRESS is the device's 7-bit address (0x68, or 104 in decimal), FIRST the
// first register (0..255), COUNT how many (1..32). Prints the registers in
// hexadecimal; exits 1, naming the system's reason, when the transfer fails.
//
// On the simulated board:
// doc-test: example-i2c-transport
//   boardsim --rtc 2024-03-14T09:05:07 -- i2c-transport 0x68 0 7
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <boardrt/DecimalReading.h>
#include <boardrt/I2cTransport.h>

namespace {

const char usage[] =
    "usage: i2c-transport ADDRESS FIRST COUNT\n"
    "(numbers in decimal or in hexadecimal after 0x: 104 or 0x68)";

bool argument(const char* text, const char* name, int32_t low, int32_t high, int32_t& value)
{
    if (boardrt::readWholeNumber(text, value) && value >= low && value <= high) {
        return true;
    }
    fprintf(stderr, "i2c-transport: %s must be a number from %d to %d, not '%s'\n%s\n", name,
            static_cast<int>(low), static_cast<int>(high), text, usage);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t address = 0, first = 0, count = 0;
    if (argc != 4) {
        fprintf(stderr, "%s\n", usage);
        return 2;
    }
    if (!argument(argv[1], "ADDRESS", 3, 119, address) ||
        !argument(argv[2], "FIRST", 0, 255, first) || !argument(argv[3], "COUNT", 1, 32, count)) {
        return 2;
    }
    const int fd = open(boardrt::i2cDevicePath, O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "i2c-transport: %s: %s\n", boardrt::i2cDevicePath, strerror(errno));
        return 1;
    }
    boardrt::I2cTransport bus(fd);
    const uint8_t pointer = static_cast<uint8_t>(first);
    uint8_t registers[32];
    boardrt::I2cResult result;
    if (bus.functionality().plainMessages()) {
        result = bus.writeThenRead(address, &pointer, 1, registers, static_cast<size_t>(count));
    } else {
        // An SMBus-only adapter: the SMBus transfer that carries the same
        // bytes, an I2C block read of COUNT registers at FIRST.
        result = bus.select(address);
        if (!result.failed()) {
            result = bus.writeThenReadAsSmbus(&pointer, 1, registers, static_cast<size_t>(count));
        }
    }
    close(fd);
    if (!result.ok()) {
        fprintf(stderr, "i2c-transport: the read of 0x%02x failed: %s\n",
                static_cast<unsigned>(address),
                result.failed() ? strerror(result.error) : "a short transfer");
        return 1;
    }
    printf("0x%02x from register %d:", static_cast<unsigned>(address), static_cast<int>(first));
    for (int32_t i = 0; i < count; ++i) {
        printf(" %02x", registers[i]);
    }
    printf("\n");
    return 0;
}
