// SPDX-License-Identifier: MIT
// Writes one page of a 24Cxx serial EEPROM through Wire, waits for the
// chip's write cycle by acknowledge polling, and reads the page back:
//
//   eeprom-page ADDRESS ADDRESS-BYTES
//
// ADDRESS is the chip's 7-bit bus address (0x50, or 80 in decimal),
// ADDRESS-BYTES how many bytes its memory address takes (1 up to the 24C16,
// 2 from the 24C32 on). Eight bytes go to memory address 16, the start of a
// page on every part. Exits 0 when the page reads back as written. The
// polls go through the transport under Wire (I2cTransport.h), whose results
// say whether the chip answered without a line for each time it did not.
//
// On the simulated board:
// doc-test: example-eeprom-page
//   boardsim --device 0x50=eeprom,part=24c02 -- eeprom-page 0x50 1
#include <cstdio>
#include <cstdlib>

#include <boardrt/BoardRuntime.h>
#include <boardrt/DecimalReading.h>
#include <boardrt/I2cTransport.h>
#include <boardrt/TwoWire.h>

namespace {

const char usage[] =
    "usage: eeprom-page ADDRESS ADDRESS-BYTES\n"
    "(numbers in decimal or in hexadecimal after 0x: 80 or 0x50)";
constexpr int memoryAddress = 16;
const uint8_t page[] = {'b', 'o', 'a', 'r', 'd', 'r', 't', '!'};
constexpr int pageBytes = sizeof page;

int32_t argument(int index, const char* name, int32_t low, int32_t high)
{
    int32_t value = 0;
    if (!boardrt::readWholeNumber(argv[index], value) || value < low || value > high) {
        fprintf(stderr, "eeprom-page: %s must be a number from %d to %d, not '%s'\n%s\n", name,
                static_cast<int>(low), static_cast<int>(high), argv[index], usage);
        exit(2);
    }
    return value;
}

// Starts a transmission with the memory address queued, high byte first.
void startAt(int chip, int addressBytes)
{
    Wire.startTransmission(chip);
    if (addressBytes == 2) {
        Wire.write(static_cast<uint8_t>(memoryAddress >> 8));
    }
    Wire.write(static_cast<uint8_t>(memoryAddress & 0xFF));
}

// While the chip stores a page it acknowledges nothing: an empty write is
// tried every millisecond until it is acknowledged. Returns the polls. The
// transport on Wire's descriptor reports each refusal quietly, where
// finishTransmission would print a failure line for every poll.
int waitForWriteCycle(int chip)
{
    boardrt::I2cTransport bus(TwoWire::i2c_handle);
    if (!bus.select(chip).ok()) {
        return -1;
    }
    for (int polls = 1; polls <= 50; ++polls) {
        if (bus.write(nullptr, 0).ok()) {
            return polls;
        }
        sleepMillis(1);
    }
    return -1;
}

}  // namespace

void setup()
{
    if (argc != 3) {
        fprintf(stderr, "%s\n", usage);
        exit(2);
    }
    const int chip = static_cast<int>(argument(1, "ADDRESS", 3, 119));
    const int addressBytes = static_cast<int>(argument(2, "ADDRESS-BYTES", 1, 2));

    Wire.begin();
    startAt(chip, addressBytes);
    for (uint8_t byte : page) {
        Wire.write(byte);
    }
    if (Wire.finishTransmission() != 0) {
        fprintf(stderr, "eeprom-page: the page write was not taken\n");
        exit(1);
    }
    const int polls = waitForWriteCycle(chip);
    if (polls < 0) {
        fprintf(stderr, "eeprom-page: the chip never came back from its write cycle\n");
        exit(1);
    }
    printf("page written, stored after %d poll(s)\n", polls);

    startAt(chip, addressBytes);
    Wire.finishTransmission();
    const int received = Wire.receiveFrom(chip, pageBytes);
    bool same = received == pageBytes;
    printf("read back:");
    for (int i = 0; i < received; ++i) {
        const int byte = Wire.read();
        printf(" %02x", static_cast<unsigned>(byte));
        same = same && byte == page[i];
    }
    printf("\n%s\n", same ? "the page reads back as written" : "the page differs");
    exit(same ? 0 : 1);
}

void loop() {}
