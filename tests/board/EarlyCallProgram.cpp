// SPDX-License-Identifier: MIT
// Checks that the bus opened by a library's constructor (EarlyCallLibrary)
// was the board's, set up with the chips the run describes: the EEPROM at
// 0x50 answers. Exits 0 when it did.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

extern int earlyBusDescriptor;

int main()
{
    uint8_t address = 0;
    uint8_t byte = 0;
    if (earlyBusDescriptor < 0 || ioctl(earlyBusDescriptor, 0x0703, 0x50) != 0 ||
        write(earlyBusDescriptor, &address, 1) != 1 || read(earlyBusDescriptor, &byte, 1) != 1) {
        printf("FAIL the bus opened before main is not the board's, or has no EEPROM\n");
        return 1;
    }
    return byte == 0xFF ? 0 : 1;  // erased memory
}
