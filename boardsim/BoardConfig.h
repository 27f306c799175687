// SPDX-License-Identifier: MIT
// Everything a run of the simulated board is set up from: the BOARD_*
// settings and the device descriptions, parsed and checked (Settings.h) but
// not yet made into a board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace boardrt::sim {

// A fault that lets `skip` events pass, then fires `times` times (-1: for
// ever). `error` is the errno to fail with; 0 cuts the transfer short to
// `limit` bytes instead.
struct Fault {
    int skip = 0;
    int times = 0;
    int error = 0;
    size_t limit = 0;

    bool fire();
    bool armed() const { return times != 0; }
};

// Faults of one device, each with its own count.
struct DeviceFaults {
    Fault noAck;        // the address is not acknowledged (after `skip` transfers)
    bool busy = false;  // a kernel driver holds the address: I2C_SLAVE gives EBUSY
    Fault readFail;     // read messages fail with an errno
    Fault writeFail;    // write messages fail with an errno
    Fault shortRead;    // read messages move at most `limit` bytes
    Fault shortWrite;   // write messages move at most `limit` bytes
};

// One chip on one bus: "[BUS:]ADDRESS=MODEL[,KEY=VALUE...]".
struct DeviceConfig {
    std::string description;  // as the user wrote it, for messages
    std::string bus;          // "/dev/i2c-N"
    int address = 0;          // 7-bit, 0x00..0x7f
    std::string model;        // "rtc", "regs", "eeprom", ... (I2cDevice.h)
    // The model's own KEY=VALUE words, in order, not yet checked: the
    // model checks them when it is made.
    std::vector<std::pair<std::string, std::string>> options;
    DeviceFaults faults;
};

// What kind of adapter drives a bus: the bit-banged plain I2C one, or an
// SMBus controller that does SMBus transfers only.
enum class AdapterKind { i2c, smbus };

// One bus: "bus N[,KEY=VALUE...]", or one only its chips name.
struct BusConfig {
    std::string description;  // as the user wrote it; "" when not described
    std::string path;         // "/dev/i2c-N"
    AdapterKind adapter = AdapterKind::i2c;
    // What an SMBus adapter may do (functionality=, I2C_FUNC_* bits).
    unsigned long functionality = 0xffffffffUL;
    // The errno for an address nobody acknowledges (nak-error=); 0: the
    // board's (BOARD_NAK_ERROR).
    int noAckError = 0;
};

struct IoctlRefusal {
    unsigned long request = 0;
    Fault fault;
};

struct BoardConfig {
    std::string busPath;  // the configured bus, where the clock sits by default
    // Every bus of the board, each once: the configured bus first, then the
    // described ones and those a chip names, in the order first met.
    std::vector<BusConfig> buses;
    std::vector<DeviceConfig> devices;

    // Bus-wide faults on read() and write() of the configured bus.
    Fault readFail, shortRead, writeFail, shortWrite;
    std::vector<IoctlRefusal> ioctlRefusals;
    std::vector<std::pair<std::string, int>> absent;  // path (or folder/), errno

    std::optional<int64_t> wallSeconds;  // BOARD_TIME
    int64_t passes = -1;                 // sleeps before the stop signal; -1 never
    int stopSignal = 15;                 // SIGTERM
    int64_t exitAfter = -1;              // sleeps before exit(0); -1 never
    bool realSleep = false;
    std::string logPath;         // "" none, "-" standard error
    std::string capturePath;     // --pcap
    std::string dumpPath;        // --dump
    bool nakIsRemoteIo = false;  // an unacknowledged address gives EREMOTEIO, not ENXIO
};

}  // namespace boardrt::sim
