// SPDX-License-Identifier: MIT
// One simulated I2C bus and its i2c-dev character device: the chips on it by
// address, the transfer rules (a transfer is messages joined by repeated
// starts and ended by one stop), and the one place where the requests of
// Linux's i2c-dev are answered as its 6.1 driver answers them: read and
// write, I2C_SLAVE, I2C_SLAVE_FORCE, I2C_TENBIT, I2C_PEC, I2C_RETRIES,
// I2C_TIMEOUT, I2C_FUNCS, I2C_RDWR and I2C_SMBUS.
//
// A bus is one of two kinds of adapter. The plain I2C adapter answers as the
// kernel's bit-banged one: every message flag its algorithm honours, and the
// SMBus transfers emulated over plain messages. The SMBus adapter (a PC's
// SMBus controller) does SMBus transfers only, those its functionality
// allows: read, write and I2C_RDWR are refused with EOPNOTSUPP.
//
// Board time moves with every transfer by its time on the wire at the bus
// clock: nine clock periods a byte (eight bits and the acknowledge), the
// address byte included, plus one for each start and one for the stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BoardConfig.h"
#include "I2cDevice.h"

namespace boardrt::sim {

// Request numbers of i2c-dev (linux/i2c-dev.h).
constexpr unsigned long requestRetries = 0x0701;
constexpr unsigned long requestTimeout = 0x0702;
constexpr unsigned long requestSlave = 0x0703;
constexpr unsigned long requestTenBit = 0x0704;
constexpr unsigned long requestFuncs = 0x0705;
constexpr unsigned long requestSlaveForce = 0x0706;
constexpr unsigned long requestReadWrite = 0x0707;  // I2C_RDWR
constexpr unsigned long requestPec = 0x0708;
constexpr unsigned long requestSmbus = 0x0720;

// The kernel's limits.
constexpr size_t maxTransferBytes = 8192;  // read, write and each I2C_RDWR message
constexpr size_t maxMessages = 42;         // messages in one I2C_RDWR
constexpr size_t smbusBlockMax = 32;

// Message flags, as in struct i2c_msg.
constexpr uint16_t messageRead = 0x0001;       // I2C_M_RD
constexpr uint16_t messageTenBit = 0x0010;     // I2C_M_TEN
constexpr uint16_t messageRecvLen = 0x0400;    // I2C_M_RECV_LEN: first byte read is the count
constexpr uint16_t messageNoReadAck = 0x0800;  // I2C_M_NO_RD_ACK: read bytes get no acknowledge
constexpr uint16_t messageIgnoreNak = 0x1000;  // I2C_M_IGNORE_NAK: a NAK does not end the transfer
constexpr uint16_t messageReverseAddress = 0x2000;  // I2C_M_REV_DIR_ADDR: the R/W bit inverted
constexpr uint16_t messageNoStart = 0x4000;  // I2C_M_NOSTART: no start, no address: data goes on
constexpr uint16_t messageStop = 0x8000;     // I2C_M_STOP: a stop and a start after this message

// What I2C_FUNCS answers. The bit-banged adapter: plain I2C, ten-bit
// addresses, protocol mangling, PEC, no-start and every SMBus transfer
// emulated over plain messages. The SMBus adapter at most every SMBus
// transfer (its functionality mask may narrow that): no plain I2C, no PEC.
constexpr unsigned long functionalityI2c = 0x00000001;       // I2C_FUNC_I2C
constexpr unsigned long functionalityPec = 0x00000008;       // I2C_FUNC_SMBUS_PEC
constexpr unsigned long functionalitySmbusAll = 0x0fff8000;  // every I2C_FUNC_SMBUS_* transfer
constexpr unsigned long i2cAdapterFunctionality = 0x0fff801f;
constexpr unsigned long smbusAdapterFunctionality = functionalitySmbusAll;

// One message of a transfer; `data` holds `length` bytes (for a read, room
// for them; with messageRecvLen, room for the count and 32 bytes, and
// `length` is set to the count + 1 once it is known).
struct I2cMessage {
    uint16_t address = 0;
    uint16_t flags = 0;
    uint16_t length = 0;
    uint8_t* data = nullptr;
};

// What one open descriptor of the bus has set, as the kernel keeps it per
// open file.
struct I2cClient {
    int address = -1;  // -1: never set (transfers then go to address 0)
    bool tenBit = false;
    bool pec = false;
    unsigned long retries = 0;
    unsigned long timeout = 0;  // in 10 ms
};

class I2cBus {
public:
    explicit I2cBus(std::string path);

    const std::string& path() const { return path_; }
    // N of /dev/i2c-N (-1 when the path ends otherwise).
    int number() const { return number_; }

    struct Slot {
        int address = 0;
        std::string model;
        std::unique_ptr<I2cDevice> device;
        DeviceFaults faults;
    };
    // Puts a chip at a 7-bit address; false when the address is taken.
    bool attach(int address, std::string model, std::unique_ptr<I2cDevice> device,
                DeviceFaults faults = {});
    Slot* slotAt(int address);
    std::vector<Slot>& slots() { return slots_; }

    // The errno for an address nobody acknowledges (ENXIO unless set).
    int noAckError;
    // Faults of read() and write() on the descriptor, whatever the address:
    // they fire once the chip has acknowledged its address. readFault and
    // writeFault fail with their error, or cut the transfer short when it
    // is 0; shortRead and shortWrite cut short, each with its own count.
    Fault readFault;
    Fault writeFault;
    Fault shortRead;
    Fault shortWrite;
    // The kind of adapter; an SMBus adapter's transfers are those
    // `functionality` has.
    AdapterKind adapter = AdapterKind::i2c;
    // What I2C_FUNCS answers (a test may take bits away; on the plain I2C
    // adapter only the answer changes).
    unsigned long functionality;
    // Makes the bus an adapter of `kind`; for an SMBus adapter `mask`
    // narrows what it can do, as the kernel's SMBus simulator's
    // functionality parameter does (plain I2C and PEC never remain).
    void setAdapter(AdapterKind kind, unsigned long mask = ~0UL);
    // The bus clock in Hz, for the time on the wire.
    uint32_t frequency = 100000;
    // Each message of every transfer, after it was done (data as moved; a
    // message whose address nobody acknowledged with no data).
    std::function<void(const I2cBus&, const I2cMessage&)> onMessage;

    // One transfer of `count` messages (at most maxMessages: -EINVAL
    // beyond) at board time `now` (µs), which it moves on by the time on
    // the wire. Returns the number of messages, or -errno: the first
    // message that fails ends the transfer (its stop still reaches the
    // chips addressed so far).
    long transfer(I2cMessage* messages, size_t count, uint64_t& now);

    // --- i2c-dev, for one open descriptor; each returns the call's result
    // or -errno. `arg` is the ioctl's argument as the program passed it (a
    // value or a pointer into the program). As the kernel does, each
    // copies what the program hands in into the bus's own buffers, checks
    // it all, transfers, and copies out only when the transfer succeeded; a
    // pointer the kernel could not copy through gives -EFAULT. None of them
    // allocates; `note`, when not null, gets what a log line should add (the
    // messages of an I2C_RDWR or I2C_SMBUS, say), and only then is text
    // formatted.
    long read(I2cClient& client, uint8_t* out, size_t count, uint64_t& now);
    long write(I2cClient& client, const uint8_t* bytes, size_t count, uint64_t& now);
    long ioctl(I2cClient& client, unsigned long request, unsigned long arg, uint64_t& now,
               std::string* note);

private:
    // `descriptorFault`: a read() or write() on the descriptor, with the
    // fault that applies to it.
    long run(I2cMessage* messages, size_t count, uint64_t& now, Fault* descriptorFault,
             Fault* descriptorShort);
    long smbus(I2cClient& client, unsigned long arg, uint64_t& now, std::string* note);
    long readWrite(unsigned long arg, uint64_t& now, std::string* note);
    uint64_t wireMicros(size_t bits) const;
    // Room for message `index` of a transfer: maxTransferBytes bytes.
    uint8_t* scratch(size_t index) { return scratch_.get() + index * maxTransferBytes; }

    std::string path_;
    int number_;
    std::vector<Slot> slots_;
    // The bus's copy of a transfer's data, one maxTransferBytes piece per
    // message, made once with the bus (its pages are touched only as
    // transfers use them).
    std::unique_ptr<uint8_t[]> scratch_;
};

// The messages of a transfer as a log shows them: "w@0x68 00, r@0x68 7: 59 58".
std::string describeMessages(const I2cMessage* messages, size_t count, long result);

}  // namespace boardrt::sim
