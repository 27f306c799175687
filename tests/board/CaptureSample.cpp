// SPDX-License-Identifier: MIT
// Writes a small capture for the tshark read-back test: one process's
// messages, then a second writer appending as another process of the run
// would.
//
//   capture-sample FILE
#include <cstdio>
#include <string>

#include "Capture.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: capture-sample FILE\n");
        return 2;
    }
    boardrt::sim::Capture first;
    boardrt::sim::Capture second;
    std::string error;
    if (!first.open(argv[1], true, error)) {
        std::fprintf(stderr, "capture-sample: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The clock read as the runtime reads it: pointer write, seven bytes.
    const uint8_t pointer = 0x00;
    const uint8_t time[] = {0x59, 0x58, 0x23, 0x01, 0x14, 0x03, 0x24};
    first.message(2, 0x68, 0x0000, &pointer, 1, 0);
    first.message(2, 0x68, 0x0001, time, sizeof time, 1000);
    // A quick write with no data, as a bus scan sends.
    first.message(2, 0x50, 0x0000, nullptr, 0, 2000000);
    if (!second.open(argv[1], false, error)) {
        std::fprintf(stderr, "capture-sample: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // An EEPROM page write on another bus.
    const uint8_t page[] = {0x10, 0xde, 0xad, 0xbe, 0xef};
    second.message(1, 0x50, 0x0000, page, sizeof page, 2500000);
    first.message(1, 0x50, 0x0001, page + 1, 4, 7500123);
    if (!first.writeError().empty() || !second.writeError().empty()) {
        std::fprintf(stderr, "capture-sample: %s%s\n", first.writeError().c_str(),
                     second.writeError().c_str());
        return 1;
    }
    return 0;
}
