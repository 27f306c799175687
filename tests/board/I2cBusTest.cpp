// SPDX-License-Identifier: MIT
// The simulated bus against what Linux's i2c-dev answers: the requests, their
// limits and errors, the SMBus transfers as the kernel emulates them over
// plain messages, and the transfer rules the chips see.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "I2cBus.h"

using boardrt::sim::I2cBus;
using boardrt::sim::I2cClient;
using boardrt::sim::I2cDevice;
using Bytes = std::vector<uint8_t>;

namespace {

// A chip that records what it sees and answers reads with 0xA0, 0xA1, ...
class Recorder : public I2cDevice {
public:
    std::vector<std::string> seen;
    bool acknowledge = true;
    uint8_t next = 0xA0;

    bool start(bool read, uint64_t) override
    {
        seen.push_back(read ? "start r" : "start w");
        return acknowledge;
    }
    size_t write(const uint8_t* bytes, size_t count, uint64_t) override
    {
        std::string text = "write";
        for (size_t i = 0; i < count; ++i) {
            char piece[4];
            snprintf(piece, sizeof piece, " %02x", bytes[i]);
            text += piece;
        }
        seen.push_back(text);
        return count;
    }
    void read(uint8_t* out, size_t count, uint64_t) override
    {
        seen.push_back("read " + std::to_string(count));
        for (size_t i = 0; i < count; ++i) {
            out[i] = next++;
        }
    }
    void stop(uint64_t) override { seen.push_back("stop"); }
    void startForOther(uint64_t) override { seen.push_back("start for another"); }
    size_t stateSize() const override { return 0; }
    void saveState(uint8_t*) const override {}
    void loadState(const uint8_t*) override {}
    std::string dump(uint64_t) override { return ""; }
};

class Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto a = std::make_unique<Recorder>();
        auto b = std::make_unique<Recorder>();
        chip = a.get();
        other = b.get();
        bus.attach(0x50, "recorder", std::move(a));
        bus.attach(0x48, "recorder", std::move(b));
    }

    long ioctl(unsigned long request, const void* arg)
    {
        std::string note;
        return bus.ioctl(client, request, reinterpret_cast<unsigned long>(arg), now, note);
    }
    long ioctl(unsigned long request, unsigned long value)
    {
        std::string note;
        return bus.ioctl(client, request, value, now, note);
    }
    long smbus(uint8_t readWrite, uint8_t command, uint32_t size, i2c_smbus_data* data)
    {
        i2c_smbus_ioctl_data request = {readWrite, command, size, data};
        return ioctl(I2C_SMBUS, &request);
    }

    I2cBus bus{"/dev/i2c-7"};
    I2cClient client;
    uint64_t now = 0;
    Recorder* chip = nullptr;
    Recorder* other = nullptr;
};

TEST_F(Bus, SaysWhatTheAdapterCanDo)
{
    unsigned long funcs = 0;
    ASSERT_EQ(ioctl(I2C_FUNCS, &funcs), 0);
    EXPECT_EQ(funcs & I2C_FUNC_I2C, static_cast<unsigned long>(I2C_FUNC_I2C));
    EXPECT_EQ(funcs & I2C_FUNC_SMBUS_EMUL, static_cast<unsigned long>(I2C_FUNC_SMBUS_EMUL));
    EXPECT_NE(funcs & I2C_FUNC_SMBUS_READ_BLOCK_DATA, 0u);
    EXPECT_EQ(bus.number(), 7);
}

TEST_F(Bus, AnswersTheRequestsAsTheKernelDoes)
{
    struct Case {
        const char* what;
        unsigned long request;
        unsigned long value;
        bool tenBit;
        long result;
    } cases[] = {
        {"7-bit address", I2C_SLAVE, 0x50, false, 0},
        {"above 0x7f without ten-bit", I2C_SLAVE, 0x80, false, -EINVAL},
        {"ten-bit address", I2C_SLAVE, 0x3FF, true, 0},
        {"above ten bits", I2C_SLAVE, 0x400, true, -EINVAL},
        {"forced, above 0x7f", I2C_SLAVE_FORCE, 0x80, false, -EINVAL},
        {"ten-bit flag", I2C_TENBIT, 1, false, 0},
        {"PEC flag", I2C_PEC, 1, false, 0},
        {"retries", I2C_RETRIES, 3, false, 0},
        {"timeout", I2C_TIMEOUT, 10, false, 0},
        {"timeout beyond an int", I2C_TIMEOUT, 0x80000000ul, false, -EINVAL},
        {"unknown request", 0x0799, 0, false, -ENOTTY},
    };
    for (const Case& c : cases) {
        client = I2cClient();
        client.tenBit = c.tenBit;
        EXPECT_EQ(ioctl(c.request, c.value), c.result) << c.what;
    }
}

TEST_F(Bus, AnAddressADriverHoldsIsBusyUnlessForced)
{
    I2cBus::Slot* slot = bus.slotAt(0x48);
    ASSERT_NE(slot, nullptr);
    slot->faults.busy = true;
    EXPECT_EQ(ioctl(I2C_SLAVE, 0x48), -EBUSY);
    EXPECT_EQ(ioctl(I2C_SLAVE_FORCE, 0x48), 0);
    EXPECT_EQ(client.address, 0x48);
}

TEST_F(Bus, NobodyAnswersAtAnEmptyAddress)
{
    uint8_t byte = 0;
    client.address = 0x51;
    EXPECT_EQ(bus.write(client, &byte, 1, now), -ENXIO);
    EXPECT_EQ(bus.read(client, &byte, 1, now), -ENXIO);
    bus.noAckError = EREMOTEIO;
    EXPECT_EQ(bus.read(client, &byte, 1, now), -EREMOTEIO);
    chip->acknowledge = false;
    client.address = 0x50;
    EXPECT_EQ(bus.read(client, &byte, 1, now), -EREMOTEIO);
    // The chip that did not acknowledge sees no stop.
    EXPECT_EQ(chip->seen, (std::vector<std::string>{"start r"}));
}

TEST_F(Bus, ReadAndWriteAreClampedToTheKernelsLimit)
{
    Bytes big(9000, 0x11);
    client.address = 0x50;
    EXPECT_EQ(bus.write(client, big.data(), big.size(), now), 8192);
    EXPECT_EQ(bus.read(client, big.data(), big.size(), now), 8192);
}

TEST_F(Bus, ACombinedTransferHasRepeatedStartsAndOneStop)
{
    uint8_t reg = 0x10;
    uint8_t in[3] = {};
    i2c_msg messages[] = {{0x50, 0, 1, &reg}, {0x50, I2C_M_RD, 3, in}};
    i2c_rdwr_ioctl_data request = {messages, 2};
    EXPECT_EQ(ioctl(I2C_RDWR, &request), 2);
    EXPECT_EQ(chip->seen,
              (std::vector<std::string>{"start w", "write 10", "start r", "read 3", "stop"}));
    EXPECT_EQ(Bytes(in, in + 3), (Bytes{0xA0, 0xA1, 0xA2}));
    // About 9 clock periods a byte at 100 kHz: 2 address bytes, 4 data
    // bytes, 2 starts and a stop.
    EXPECT_EQ(now, (9u * 6u + 3u) * 10u);
}

TEST_F(Bus, ARepeatedStartForAnotherChipReachesTheFirst)
{
    uint8_t reg = 0x10;
    uint8_t in[1] = {};
    i2c_msg messages[] = {{0x50, 0, 1, &reg}, {0x48, I2C_M_RD, 1, in}};
    i2c_rdwr_ioctl_data request = {messages, 2};
    EXPECT_EQ(ioctl(I2C_RDWR, &request), 2);
    EXPECT_EQ(chip->seen,
              (std::vector<std::string>{"start w", "write 10", "start for another", "stop"}));
    EXPECT_EQ(other->seen, (std::vector<std::string>{"start r", "read 1", "stop"}));
}

TEST_F(Bus, RefusesCombinedTransfersTheKernelRefuses)
{
    uint8_t buffer[8200] = {};
    std::vector<i2c_msg> many(43, i2c_msg{0x50, 0, 1, buffer});
    struct Case {
        const char* what;
        i2c_msg* messages;
        uint32_t count;
        long result;
    } cases[] = {
        {"no messages", many.data(), 0, -EINVAL},
        {"no message array", nullptr, 1, -EINVAL},
        {"43 messages", many.data(), 43, -EINVAL},
        {"42 messages", many.data(), 42, 42},
    };
    for (const Case& c : cases) {
        i2c_rdwr_ioctl_data request = {c.messages, c.count};
        EXPECT_EQ(ioctl(I2C_RDWR, &request), c.result) << c.what;
    }
    i2c_msg tooLong = {0x50, 0, 8193, buffer};
    i2c_rdwr_ioctl_data request = {&tooLong, 1};
    EXPECT_EQ(ioctl(I2C_RDWR, &request), -EINVAL);
    // A failed message ends the transfer with the chip's error.
    i2c_msg toNobody[] = {{0x50, 0, 1, buffer}, {0x51, I2C_M_RD, 1, buffer}};
    request = {toNobody, 2};
    EXPECT_EQ(ioctl(I2C_RDWR, &request), -ENXIO);
}

// The SMBus transfers, as the kernel turns them into messages.
TEST_F(Bus, EmulatesTheSmbusTransfersOverPlainMessages)
{
    struct Case {
        const char* what;
        uint8_t readWrite;
        uint32_t size;
        Bytes data;  // the union's first bytes going in
        std::vector<std::string> seen;
        Bytes result;  // the union's first bytes coming out
    } cases[] = {
        {"quick write", I2C_SMBUS_WRITE, I2C_SMBUS_QUICK, {}, {"start w", "write", "stop"}, {}},
        {"byte read", I2C_SMBUS_READ, I2C_SMBUS_BYTE, {0}, {"start r", "read 1", "stop"}, {0xA0}},
        {"byte write", I2C_SMBUS_WRITE, I2C_SMBUS_BYTE, {}, {"start w", "write 05", "stop"}, {}},
        {"byte data read",
         I2C_SMBUS_READ,
         I2C_SMBUS_BYTE_DATA,
         {0},
         {"start w", "write 05", "start r", "read 1", "stop"},
         {0xA0}},
        {"byte data write",
         I2C_SMBUS_WRITE,
         I2C_SMBUS_BYTE_DATA,
         {0x42},
         {"start w", "write 05 42", "stop"},
         {}},
        {"word read, low byte first",
         I2C_SMBUS_READ,
         I2C_SMBUS_WORD_DATA,
         {0, 0},
         {"start w", "write 05", "start r", "read 2", "stop"},
         {0xA0, 0xA1}},
        {"word write",
         I2C_SMBUS_WRITE,
         I2C_SMBUS_WORD_DATA,
         {0x34, 0x12},
         {"start w", "write 05 34 12", "stop"},
         {}},
        {"I2C block read of 3",
         I2C_SMBUS_READ,
         I2C_SMBUS_I2C_BLOCK_DATA,
         {3},
         {"start w", "write 05", "start r", "read 3", "stop"},
         {3, 0xA0, 0xA1, 0xA2}},
        {"block write",
         I2C_SMBUS_WRITE,
         I2C_SMBUS_BLOCK_DATA,
         {2, 0x01, 0x02},
         {"start w", "write 05 02 01 02", "stop"},
         {}},
    };
    for (const Case& c : cases) {
        chip->seen.clear();
        chip->next = 0xA0;
        client.address = 0x50;
        i2c_smbus_data data = {};
        std::copy(c.data.begin(), c.data.end(), data.block);
        ASSERT_EQ(smbus(c.readWrite, 0x05, c.size, &data), 0) << c.what;
        EXPECT_EQ(chip->seen, c.seen) << c.what;
        EXPECT_EQ(Bytes(data.block, data.block + c.result.size()), c.result) << c.what;
    }
}

// i2c-tools reads 32 bytes with the old block size 6: the kernel reads 32.
TEST_F(Bus, TheOldI2cBlockReadTakesThirtyTwoBytes)
{
    client.address = 0x50;
    i2c_smbus_data data = {};
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x00, I2C_SMBUS_I2C_BLOCK_BROKEN, &data), 0);
    EXPECT_EQ(data.block[0], 32);
    EXPECT_EQ(data.block[1], 0xA0);
    EXPECT_EQ(data.block[32], 0xBF);
}

TEST_F(Bus, RefusesSmbusRequestsTheKernelRefuses)
{
    client.address = 0x50;
    i2c_smbus_data data = {};
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0, 9, &data), -EINVAL);                      // no such size
    EXPECT_EQ(smbus(2, 0, I2C_SMBUS_BYTE_DATA, &data), -EINVAL);                 // no direction
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, nullptr), -EINVAL);  // no data
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr), 0);           // none needed
    data.block[0] = 33;
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_BLOCK_DATA, &data), -EINVAL);  // over 32
}

// With PEC on, a write carries the CRC-8 of address and data; a read asks
// for one byte more and checks it (a chip without PEC fails the check).
TEST_F(Bus, PacketErrorCheckingAddsAndChecksTheCode)
{
    client.address = 0x50;
    client.pec = true;
    i2c_smbus_data data = {};
    data.byte = 0x42;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x05, I2C_SMBUS_BYTE_DATA, &data), 0);
    // CRC-8 (x^8 + x^2 + x + 1) of a0 05 42.
    EXPECT_EQ(chip->seen[1], "write 05 42 c0");
    chip->seen.clear();
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_BYTE_DATA, &data), -EBADMSG);
    EXPECT_EQ(chip->seen[3], "read 2");
}

}  // namespace

namespace {

// A failing read and a short read on the descriptor keep their own counts.
TEST_F(Bus, AFailedReadAndAShortReadEachKeepTheirCount)
{
    bus.readFault = {1, -1, EIO, 0};  // fails from the second read on
    bus.shortRead = {0, 1, 0, 3};     // the first read moves 3 bytes
    client.address = 0x50;
    uint8_t in[7] = {};
    EXPECT_EQ(bus.read(client, in, 7, now), 3);
    EXPECT_EQ(bus.read(client, in, 7, now), -EIO);
    bus.readFault = {};
    EXPECT_EQ(bus.read(client, in, 7, now), 7);
}

}  // namespace
