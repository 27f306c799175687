// SPDX-License-Identifier: MIT
// Two chips through Wire, each read with a repeated start: a tmp105-style
// temperature sensor's 16-bit register (MSB first, 1/256 degree a step),
// and a 24Cxx EEPROM page written, its write cycle waited out, and read
// back from its memory address:
//
//   sensor-and-eeprom SENSOR EEPROM ADDRESS-BYTES
//
// SENSOR and EEPROM are 7-bit bus addresses (0x48 and 0x51, or in decimal
// 72 and 81), ADDRESS-BYTES how many bytes the EEPROM's memory address takes (1
// up to the 24C16, 2 from the 24C32 on). Eight bytes go to memory address
// 16, inside one page on every part. Exits 0 when the page reads back as
// written, 1 when a chip does not answer or the page differs.
//
// On the simulated board:
// doc-test: example-sensor-and-eeprom
//   sensor=0x48=regs,size=4,width=2,auto-increment=no,init=1980
//   boardsim --device $sensor --device 0x51=eeprom,part=24c32 -- sensor-and-eeprom 0x48 0x51 2
#include <cstdio>
#include <cstdlib>

#include <boardrt/BoardRuntime.h>
#include <boardrt/DecimalReading.h>
#include <boardrt/TwoWire.h>

namespace {

const char usage[] =
    "usage: sensor-and-eeprom SENSOR EEPROM ADDRESS-BYTES\n"
    "(numbers in decimal or in hexadecimal after 0x: 72 or 0x48)";
constexpr int temperatureRegister = 0;
constexpr int memoryAddress = 16;
const uint8_t page[] = {'r', 'e', 'p', 'e', 'a', 't', 'e', 'd'};
constexpr int pageBytes = sizeof page;

int32_t argument(int index, const char* name, int32_t low, int32_t high)
{
    int32_t value = 0;
    if (!boardrt::readWholeNumber(argv[index], value) || value < low || value > high) {
        fprintf(stderr, "sensor-and-eeprom: %s must be a number from %d to %d, not '%s'\n%s\n",
                name, static_cast<int>(low), static_cast<int>(high), argv[index], usage);
        exit(2);
    }
    return value;
}

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "sensor-and-eeprom: %s\n", what);
    exit(1);
}

// The temperature register: its number written, a repeated start, two
// bytes read. Prints the degrees to four places (steps of 1/16 degree).
void readTemperature(int sensor)
{
    Wire.startTransmission(sensor);
    Wire.write(static_cast<uint8_t>(temperatureRegister));
    Wire.finishTransmission(false);
    if (Wire.receiveFrom(sensor, 2) != 2) {
        fail("the sensor did not answer");
    }
    const int high = Wire.read();
    const int low = Wire.read();
    const int raw = high << 8 | low;
    const int sixteenths = (raw >= 0x8000 ? raw - 0x10000 : raw) / 16;
    const int tenThousandths = (sixteenths < 0 ? -sixteenths : sixteenths) * 625;
    printf("temperature: %s%d.%04d C (register 0x%04x)\n", sixteenths < 0 ? "-" : "",
           tenThousandths / 10000, tenThousandths % 10000, static_cast<unsigned>(raw));
}

// Starts a transmission to the EEPROM with the memory address queued,
// high byte first.
void startAt(int eeprom, int addressBytes)
{
    Wire.startTransmission(eeprom);
    if (addressBytes == 2) {
        Wire.write(static_cast<uint8_t>(memoryAddress >> 8));
    }
    Wire.write(static_cast<uint8_t>(memoryAddress & 0xFF));
}

// The page written; the chip stores it after the stop and acknowledges
// nothing meanwhile: the data sheets' 5 ms are waited, then an empty write
// tried every millisecond until the chip answers (each unanswered try shows
// as Wire's "i2c transaction failed").
void writePage(int eeprom, int addressBytes)
{
    startAt(eeprom, addressBytes);
    for (uint8_t byte : page) {
        Wire.write(byte);
    }
    if (Wire.finishTransmission() != 0) {
        fail("the page write was not taken");
    }
    sleepMillis(5);
    for (int tries = 0; tries < 50; ++tries) {
        Wire.startTransmission(eeprom);
        if (Wire.finishTransmission() == 0) {
            printf("page written at %d\n", memoryAddress);
            return;
        }
        sleepMillis(1);
    }
    fail("the EEPROM never came back from its write cycle");
}

// The memory address written, a repeated start, the page read.
bool readPageBack(int eeprom, int addressBytes)
{
    startAt(eeprom, addressBytes);
    Wire.finishTransmission(false);
    const int received = Wire.receiveFrom(eeprom, pageBytes);
    bool same = received == pageBytes;
    printf("read back:");
    for (int i = 0; i < received; ++i) {
        const int byte = Wire.read();
        printf(" %02x", static_cast<unsigned>(byte));
        same = same && byte == page[i];
    }
    printf("\n");
    return same;
}

}  // namespace

void setup()
{
    if (argc != 4) {
        fprintf(stderr, "%s\n", usage);
        exit(2);
    }
    const int sensor = static_cast<int>(argument(1, "SENSOR", 3, 119));
    const int eeprom = static_cast<int>(argument(2, "EEPROM", 3, 119));
    const int addressBytes = static_cast<int>(argument(3, "ADDRESS-BYTES", 1, 2));

    Wire.begin();
    readTemperature(sensor);
    writePage(eeprom, addressBytes);
    const bool same = readPageBack(eeprom, addressBytes);
    printf("%s\n", same ? "the page reads back as written" : "the page differs");
    exit(same ? 0 : 1);
}

void loop() {}
