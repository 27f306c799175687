// SPDX-License-Identifier: MIT
// The simulated bus against what Linux's i2c-dev answers: the requests, their
// limits and errors, the SMBus transfers as the kernel emulates them over
// plain messages, and the transfer rules the chips see.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationSeam.h"
#include "I2cBus.h"
#include "UserMemory.h"

using boardrt::sim::I2cBus;
using boardrt::sim::I2cClient;
using boardrt::sim::I2cDevice;
using boardrt::sim::userSpaceTop;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

namespace {

// A chip that records what it sees and answers reads with 0xA0, 0xA1, ...
class Recorder : public I2cDevice {
public:
    // One entry per callback, in call order. Tests compare the whole list, so an extra, missing or
    // reordered callback fails as surely as a wrong byte.
    std::vector<std::string> seen;
    // What start() returns. Set to false, the chip refuses its address but still records the
    // start.
    bool acknowledge = true;
    // The next byte to send. It runs on across reads and transfers, so a test that expects exact
    // values in a second transfer has to set it back first.
    uint8_t next = 0xA0;

    // The entry is made before the answer, so a refused start shows in the list too: "start r"
    // with nothing after it.
    bool start(bool read, uint64_t) override
    {
        seen.push_back(read ? "start r" : "start w");
        return acknowledge;
    }
    // Records the whole chunk as one entry: bytes 05 42 give "write 05 42". A chunk of no bytes
    // gives the bare "write" that the quick transfer's cases expect.
    size_t write(const uint8_t* bytes, size_t count, uint64_t) override
    {
        std::string text = "write";
        for (size_t i = 0; i < count; ++i) {
            // Room for exactly a space, two hex digits and the terminator.
            char piece[4];
            snprintf(piece, sizeof piece, " %02x", bytes[i]);
            text += piece;
        }
        seen.push_back(text);
        // Returning the full count reports every byte as taken; the chip has no way to refuse
        // data, only its address.
        return count;
    }
    // Records how many bytes were asked for, not their values; those are checked in the caller's
    // buffer. Because of this "read 2" is enough to show that a packet error code was fetched
    // along with one data byte.
    void read(uint8_t* out, size_t count, uint64_t) override
    {
        seen.push_back("read " + std::to_string(count));
        for (size_t i = 0; i < count; ++i) {
            out[i] = next++;
        }
    }
    void stop(uint64_t) override { seen.push_back("stop"); }
    void startForOther(uint64_t) override { seen.push_back("start for another"); }
    // The state size is 0, so saving and loading have nothing to copy and the recorded list stays
    // outside any saved state.
    size_t stateSize() const override { return 0; }
    void saveState(uint8_t*) const override {}
    void loadState(const uint8_t*) override {}
    std::string dump(uint64_t) override { return ""; }
};

// Two recording chips on one bus, with one client and one clock. GoogleTest builds a fresh fixture
// for each test, so adapter kind, faults and flags do not leak between tests; the cases within one
// test do share them, which is why the loops clear the list and reset the answer byte.
class Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto a = std::make_unique<Recorder>();
        auto b = std::make_unique<Recorder>();
        // The plain pointers are taken before the moves below, which leave both unique_ptrs empty.
        // The bus owns the chips from then on, and the tests only look at them and adjust them
        // through these pointers.
        chip = a.get();
        other = b.get();
        bus.attach(0x50, "recorder", std::move(a));
        bus.attach(0x48, "recorder", std::move(b));
    }

    // For requests whose argument is a pointer; a request's argument is a single unsigned long, so
    // the address is cast. A nullptr argument picks this overload. A literal 0 would fit both
    // overloads equally well and not compile, so pass a typed value instead.
    long ioctl(unsigned long request, const void* arg)
    {
        // The note is thrown away, but asking for one sends these tests through the code that
        // writes it. The result is the bus's own: a count or 0, or a negated errno value, with
        // errno itself not involved.
        std::string note;
        return bus.ioctl(client, request, reinterpret_cast<unsigned long>(arg), now, &note);
    }
    // For requests whose argument is the value itself, such as an address, a flag or a timeout.
    long ioctl(unsigned long request, unsigned long value)
    {
        std::string note;
        return bus.ioctl(client, request, value, now, &note);
    }
    // Wraps the four parts of a transfer as a program would hand them to I2C_SMBUS. The data
    // pointer goes in unchecked, so tests can pass null or an unusable address.
    long smbus(uint8_t readWrite, uint8_t command, uint32_t size, i2c_smbus_data* data)
    {
        i2c_smbus_ioctl_data request = {readWrite, command, size, data};
        return ioctl(I2C_SMBUS, &request);
    }

    // The trailing 7 is what number() is expected to report.
    I2cBus bus{"/dev/i2c-7"};
    // The state of one open descriptor: selected address, ten-bit flag and PEC flag. Tests often
    // set it directly instead of going through the requests.
    I2cClient client;
    // The bus's clock in microseconds. Transfers move it forward, so a difference between two
    // readings is the time spent on the wire.
    uint64_t now = 0;
    Recorder* chip = nullptr;
    Recorder* other = nullptr;
};

// What each kind of adapter answers to I2C_FUNCS: the bit-banged adapter's
// measured value, an SMBus adapter's SMBus transfers narrowed by its mask.
TEST_F(Bus, SaysWhatTheAdapterCanDo)
{
    // The SMBus answer keeps only transfer bits. 0x0fff801f loses its low five bits (plain I2C,
    // ten-bit, mangling, PEC, no-start) and becomes 0x0fff8000, even with everything asked for. In
    // the last case the mask names plain I2C and PEC, and both are dropped, leaving byte data.
    struct Case {
        const char* what;
        boardrt::sim::AdapterKind kind;
        unsigned long mask;
        unsigned long answer;
    } cases[] = {
        {"plain I2C", boardrt::sim::AdapterKind::i2c, ~0UL, 0x0fff801f},
        {"SMBus, everything asked", boardrt::sim::AdapterKind::smbus, 0xffffffff, 0x0fff8000},
        {"SMBus, byte data only", boardrt::sim::AdapterKind::smbus,
         I2C_FUNC_I2C | I2C_FUNC_SMBUS_PEC | I2C_FUNC_SMBUS_BYTE_DATA, I2C_FUNC_SMBUS_BYTE_DATA},
    };
    for (const Case& c : cases) {
        bus.setAdapter(c.kind, c.mask);
        unsigned long funcs = 0;
        // Asserted rather than expected: after a failed request funcs would still be 0 and the
        // comparison below would say nothing.
        ASSERT_EQ(ioctl(I2C_FUNCS, &funcs), 0) << c.what;
        EXPECT_EQ(funcs, c.answer) << c.what;
    }
    // Ties the literal used in the first case to the header's flags, so the number can be read bit
    // by bit.
    EXPECT_EQ(
        static_cast<unsigned long>(I2C_FUNC_I2C | I2C_FUNC_10BIT_ADDR | I2C_FUNC_PROTOCOL_MANGLING |
                                   I2C_FUNC_SMBUS_PEC | I2C_FUNC_NOSTART | I2C_FUNC_SMBUS_EMUL |
                                   I2C_FUNC_SMBUS_READ_BLOCK_DATA | I2C_FUNC_SMBUS_BLOCK_PROC_CALL),
        0x0fff801ful);
    EXPECT_EQ(bus.number(), 7);
}

// An SMBus adapter: no plain messages (checked first as the kernel checks
// them, then refused), the SMBus transfers its mask has, no PEC, and the
// bus's own error for an absent address.
TEST_F(Bus, AnSmbusAdapterDoesSmbusTransfersOnly)
{
    // Every bit set except the two for reading and writing a word, so one transfer can be refused
    // while its neighbours still work.
    bus.setAdapter(boardrt::sim::AdapterKind::smbus,
                   ~static_cast<unsigned long>(I2C_FUNC_SMBUS_WORD_DATA));
    client.address = 0x50;
    uint8_t bytes[4] = {0x05, 1, 2, 3};
    // One message more than the 42 a combined transfer may have. All of them share one buffer,
    // which is harmless because none is carried out.
    std::vector<i2c_msg> many(43, i2c_msg{0x50, 0, 1, bytes});
    i2c_msg two[] = {{0x50, 0, 1, bytes}, {0x50, I2C_M_RD, 2, bytes + 1}};
    i2c_rdwr_ioctl_data tooMany = {many.data(), 43};
    i2c_rdwr_ioctl_data combined = {two, 2};
    i2c_smbus_data data = {};
    client.pec = true;  // an SMBus adapter without PEC goes on without it

    // The two I2C_RDWR cases fix the order of the checks: 43 messages give EINVAL, while two
    // well-formed ones get as far as the adapter and give EOPNOTSUPP. The byte data read expects
    // "read 1" although PEC is on in the client; with a code it would be "read 2".
    struct Case {
        const char* what;
        std::function<long()> call;
        long result;
        Strings seen;
    } cases[] = {
        {"read()", [&] { return bus.read(client, bytes, 2, now); }, -EOPNOTSUPP, {}},
        {"write()", [&] { return bus.write(client, bytes, 2, now); }, -EOPNOTSUPP, {}},
        {"I2C_RDWR", [&] { return ioctl(I2C_RDWR, &combined); }, -EOPNOTSUPP, {}},
        {"I2C_RDWR of 43 messages", [&] { return ioctl(I2C_RDWR, &tooMany); }, -EINVAL, {}},
        {"byte data read",
         [&] { return smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_BYTE_DATA, &data); },
         0,
         {"start w", "write 05", "start r", "read 1", "stop"}},
        {"send byte",
         [&] { return smbus(I2C_SMBUS_WRITE, 0x05, I2C_SMBUS_BYTE, nullptr); },
         0,
         {"start w", "write 05", "stop"}},
        {"word read, left out of the mask",
         [&] { return smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_WORD_DATA, &data); },
         -EOPNOTSUPP,
         {}},
    };
    for (const Case& c : cases) {
        chip->seen.clear();
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(chip->seen, c.seen) << c.what;
    }
    // No chip is attached at 0x51. A quick write is the smallest probe, since it needs neither a
    // command nor data.
    client.address = 0x51;
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr), -ENXIO);
    // The field holds a positive errno value; the bus returns it negated.
    bus.noAckError = ENODEV;  // as the kernel's SMBus simulator answers
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr), -ENODEV);
}

// Requests that only set or check client state. The edges are 0x7f for a plain address, 0x3FF for
// a ten-bit one, and for the timeout the largest int: 0x80000000 is one above it.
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
        // A fresh client for each case, so that an address or a flag set by an earlier request
        // cannot decide a later one. The ten-bit flag is then set directly, without relying on
        // I2C_TENBIT.
        client = I2cClient();
        client.tenBit = c.tenBit;
        EXPECT_EQ(ioctl(c.request, c.value), c.result) << c.what;
    }
}

TEST_F(Bus, AnAddressADriverHoldsIsBusyUnlessForced)
{
    // Asserted, since the next line writes through the pointer.
    I2cBus::Slot* slot = bus.slotAt(0x48);
    ASSERT_NE(slot, nullptr);
    // Marks the address as held by a kernel driver; the chip itself stays attached.
    slot->faults.busy = true;
    EXPECT_EQ(ioctl(I2C_SLAVE, 0x48), -EBUSY);
    EXPECT_EQ(ioctl(I2C_SLAVE_FORCE, 0x48), 0);
    // The forced request not only returned 0 but also selected the address.
    EXPECT_EQ(client.address, 0x48);
}

TEST_F(Bus, NobodyAnswersAtAnEmptyAddress)
{
    uint8_t byte = 0;
    client.address = 0x51;
    EXPECT_EQ(bus.write(client, &byte, 1, now), -ENXIO);
    EXPECT_EQ(bus.read(client, &byte, 1, now), -ENXIO);
    // The changed error covers both ways of getting no answer: an empty address, and below it a
    // chip that is there but refuses its address.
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
    // Longer than the limit of 8192, so both calls must come back short. Plain read and write
    // shorten an oversized request, whereas an I2C_RDWR message of 8193 bytes is refused with
    // EINVAL.
    Bytes big(9000, 0x11);
    client.address = 0x50;
    EXPECT_EQ(bus.write(client, big.data(), big.size(), now), 8192);
    EXPECT_EQ(bus.read(client, big.data(), big.size(), now), 8192);
}

TEST_F(Bus, ACombinedTransferHasRepeatedStartsAndOneStop)
{
    uint8_t reg = 0x10;
    uint8_t in[3] = {};
    // Each message names its own address, so the client's selected address is not set in this test
    // and plays no part.
    i2c_msg messages[] = {{0x50, 0, 1, &reg}, {0x50, I2C_M_RD, 3, in}};
    i2c_rdwr_ioctl_data request = {messages, 2};
    // Success is the number of messages carried out, not of bytes.
    EXPECT_EQ(ioctl(I2C_RDWR, &request), 2);
    EXPECT_EQ(chip->seen,
              (std::vector<std::string>{"start w", "write 10", "start r", "read 3", "stop"}));
    EXPECT_EQ(Bytes(in, in + 3), (Bytes{0xA0, 0xA1, 0xA2}));
    // About 9 clock periods a byte at 100 kHz: 2 address bytes, 4 data
    // bytes, 2 starts and a stop.
    EXPECT_EQ(now, (9u * 6u + 3u) * 10u);
}

// When the second start names another chip, the first one is told of it, and both get the stop
// that ends the transfer.
TEST_F(Bus, ARepeatedStartForAnotherChipReachesTheFirst)
{
    uint8_t reg = 0x10;
    uint8_t in[1] = {};
    i2c_msg messages[] = {{0x50, 0, 1, &reg}, {0x48, I2C_M_RD, 1, in}};
    i2c_rdwr_ioctl_data request = {messages, 2};
    EXPECT_EQ(ioctl(I2C_RDWR, &request), 2);
    EXPECT_EQ(chip->seen,
              (std::vector<std::string>{"start w", "write 10", "start for another", "stop"}));
    // The second chip has no entry for the first message: a chip hears of a start meant for
    // another only once it has been addressed in the same transfer.
    EXPECT_EQ(other->seen, (std::vector<std::string>{"start r", "read 1", "stop"}));
}

// The message flags of the bit-banged adapter, as its algorithm treats
// them, and a 7-bit address above 0x7f cut to the seven bits the address
// byte carries.
TEST_F(Bus, HonoursTheMessageFlagsOfTheBitBangedAdapter)
{
    uint8_t one[1] = {0x10};
    uint8_t two[2] = {0x20, 0x21};
    uint8_t in[2] = {};
    // The less obvious results: an ignored NAK on a read fills the buffer with 0xFF, as an
    // undriven line reads high. A write with its address direction reversed reaches the chip as
    // "start r"; the address is acknowledged but the data byte is not, hence EIO and not ENXIO. A
    // plain address keeps its low seven bits: 0xD0 & 0x7F is 0x50, and 0x80 & 0x7F is 0x00, where
    // no chip sits.
    struct Case {
        const char* what;
        std::vector<i2c_msg> messages;
        long result;
        Strings seen;
        Bytes read;  // `in` after
    } cases[] = {
        {"no start: the bytes go on",
         {{0x50, 0, 1, one}, {0x50, I2C_M_NOSTART, 2, two}},
         2,
         {"start w", "write 10", "write 20 21", "stop"},
         {0, 0}},
        {"no start on the first message: it has its address",
         {{0x50, I2C_M_NOSTART, 1, one}},
         1,
         {"start w", "write 10", "stop"},
         {0, 0}},
        {"a stop asked for between two messages",
         {{0x50, I2C_M_STOP, 1, one}, {0x50, I2C_M_RD, 2, in}},
         2,
         {"start w", "write 10", "stop", "start r", "read 2", "stop"},
         {0xA0, 0xA1}},
        {"a NAK ignored: nobody there, the transfer goes on",
         {{0x51, I2C_M_IGNORE_NAK, 1, one}, {0x50, I2C_M_RD, 2, in}},
         2,
         {"start r", "read 2", "stop"},
         {0xA0, 0xA1}},
        {"a NAK ignored on a read: nobody drives the line",
         {{0x51, I2C_M_RD | I2C_M_IGNORE_NAK, 2, in}},
         1,
         {},
         {0xFF, 0xFF}},
        {"the address's direction reversed: the chip sends, the write is not acknowledged",
         {{0x50, I2C_M_REV_DIR_ADDR, 1, one}},
         -EIO,
         {"start r", "stop"},
         {0, 0}},
        {"reversed and NAKs ignored",
         {{0x50, I2C_M_REV_DIR_ADDR | I2C_M_IGNORE_NAK, 1, one}},
         1,
         {"start r", "stop"},
         {0, 0}},
        {"a read without acknowledges",
         {{0x50, I2C_M_RD | I2C_M_NO_RD_ACK, 2, in}},
         1,
         {"start r", "read 2", "stop"},
         {0xA0, 0xA1}},
        {"7-bit 0xd0 is 0x50 on the wire",
         {{0xD0, I2C_M_RD, 2, in}},
         1,
         {"start r", "read 2", "stop"},
         {0xA0, 0xA1}},
        {"7-bit 0x80 is 0x00 on the wire: nobody", {{0x80, 0, 1, one}}, -ENXIO, {}, {0, 0}},
        {"ten-bit 0x50 is not 0x50", {{0x50, I2C_M_TEN, 1, one}}, -ENXIO, {}, {0, 0}},
    };
    // Not const, because the request needs a writable pointer to the case's messages. The messages
    // point at the buffers above, which all cases share.
    for (Case& c : cases) {
        chip->seen.clear();
        chip->next = 0xA0;
        // Zeroed for each case, so that an expected {0, 0} proves nothing was read into it and
        // bytes from an earlier case cannot pass for new ones.
        memset(in, 0, sizeof in);
        i2c_rdwr_ioctl_data request = {c.messages.data(), static_cast<uint32_t>(c.messages.size())};
        EXPECT_EQ(ioctl(I2C_RDWR, &request), c.result) << c.what;
        EXPECT_EQ(chip->seen, c.seen) << c.what;
        EXPECT_EQ(Bytes(in, in + 2), c.read) << c.what;
    }
    // Without acknowledges a read byte takes eight clock periods, not nine.
    i2c_msg withAcks = {0x50, I2C_M_RD, 2, in};
    // Same address, direction and length as the message above; only the flag differs, so the
    // starts, the stop and the address byte cancel out in the subtraction.
    i2c_msg without = {0x50, I2C_M_RD | I2C_M_NO_RD_ACK, 2, in};
    i2c_rdwr_ioctl_data request = {&withAcks, 1};
    uint64_t before = now;
    ioctl(I2C_RDWR, &request);
    const uint64_t acked = now - before;
    request = {&without, 1};
    before = now;
    ioctl(I2C_RDWR, &request);
    // Two data bytes, each one period shorter, make 2 x 10 us = 20.
    EXPECT_EQ(acked - (now - before), 20u);  // two periods of 10 us at 100 kHz
}

TEST_F(Bus, RefusesCombinedTransfersTheKernelRefuses)
{
    // Larger than the longest message tried below, so that the message of 8193 bytes is refused
    // for its length and not for its buffer.
    uint8_t buffer[8200] = {};
    std::vector<i2c_msg> many(43, i2c_msg{0x50, 0, 1, buffer});
    // A null message array gives EINVAL here, though an unusable array address that is not null
    // gives EFAULT in the pointer test further down. The last two cases sit on either side of the
    // limit: 42 messages are all carried out and counted, 43 are refused outright.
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
    // One byte over the 8192 allowed in one message; unlike in write(), it is not shortened.
    i2c_msg tooLong = {0x50, 0, 8193, buffer};
    i2c_rdwr_ioctl_data request = {&tooLong, 1};
    EXPECT_EQ(ioctl(I2C_RDWR, &request), -EINVAL);
    // A failed message ends the transfer with the chip's error.
    i2c_msg toNobody[] = {{0x50, 0, 1, buffer}, {0x51, I2C_M_RD, 1, buffer}};
    // The first message goes through and the second finds nobody. The result is the error alone,
    // not a count of 1 for the part that worked.
    request = {toNobody, 2};
    EXPECT_EQ(ioctl(I2C_RDWR, &request), -ENXIO);
}

// The SMBus transfers, as the kernel turns them into messages.
TEST_F(Bus, EmulatesTheSmbusTransfersOverPlainMessages)
{
    // Each transfer is sent with command 0x05, but quick and byte read do not put it on the wire,
    // and byte write sends it as its only data. A block write sends its count ahead of the data,
    // giving "05 02 01 02", while an I2C block read uses its count of 3 only as the length to
    // read.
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
        // The union's members all start at the same byte, so filling the block also fills byte and
        // word; 34 12 is the word 0x1234 stored low byte first.
        std::copy(c.data.begin(), c.data.end(), data.block);
        ASSERT_EQ(smbus(c.readWrite, 0x05, c.size, &data), 0) << c.what;
        EXPECT_EQ(chip->seen, c.seen) << c.what;
        // Compares only as many bytes as the case lists, so an empty result checks nothing of the
        // union.
        EXPECT_EQ(Bytes(data.block, data.block + c.result.size()), c.result) << c.what;
    }
}

// i2c-tools reads 32 bytes with the old block size 6: the kernel reads 32.
TEST_F(Bus, TheOldI2cBlockReadTakesThirtyTwoBytes)
{
    client.address = 0x50;
    i2c_smbus_data data = {};
    // The block's first byte goes in as 0, which the newer size would refuse; the old size ignores
    // it on a read and asks for 32.
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0x00, I2C_SMBUS_I2C_BLOCK_BROKEN, &data), 0);
    EXPECT_EQ(data.block[0], 32);
    EXPECT_EQ(data.block[1], 0xA0);
    // The last of the 32 bytes: 0xA0 + 31 = 0xBF, stored after the count in byte 0.
    EXPECT_EQ(data.block[32], 0xBF);
}

// Every block form carries 1..32 bytes: a count of 0 or 33 is refused
// before any chip sees a byte.
TEST_F(Bus, RefusesBlockCountsOutsideOneToThirtyTwo)
{
    // Forms in which the caller supplies the count. An SMBus block read is not among them, since
    // there the chip sends it.
    struct Form {
        const char* what;
        uint8_t readWrite;
        uint32_t size;
    } forms[] = {
        {"I2C block read", I2C_SMBUS_READ, I2C_SMBUS_I2C_BLOCK_DATA},
        {"I2C block write", I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_DATA},
        {"old I2C block write", I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_BROKEN},
        {"block write", I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_DATA},
        {"block process call", I2C_SMBUS_WRITE, I2C_SMBUS_BLOCK_PROC_CALL},
    };
    client.address = 0x50;
    for (const Form& f : forms) {
        // Both edges with the value on either side of each: 0 and 33 must fail, 1 and 32 must
        // pass.
        for (uint8_t count : {0, 1, 32, 33}) {
            const bool fits = count >= 1 && count <= 32;
            chip->seen.clear();
            // With the usual 0xA0 the process call would be answered with a count of 160, far over
            // 32, and would fail even where the count sent was good.
            chip->next = 1;  // a block process call's answer counts 1 byte
            i2c_smbus_data data = {};
            data.block[0] = count;
            EXPECT_EQ(smbus(f.readWrite, 0x05, f.size, &data), fits ? 0 : -EINVAL)
                << f.what << " of " << int{count};
            // A refused count must leave the list empty and an accepted one must not, which shows
            // the check comes before the first start. The count is printed as an int because a
            // uint8_t would come out as a character.
            EXPECT_EQ(chip->seen.empty(), !fits) << f.what << " of " << int{count};
        }
    }
}

TEST_F(Bus, RefusesSmbusRequestsTheKernelRefuses)
{
    client.address = 0x50;
    i2c_smbus_data data = {};
    // The sizes the header defines end at 8, the I2C block, so 9 is the first unknown one.
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0, 9, &data), -EINVAL);                      // no such size
    EXPECT_EQ(smbus(2, 0, I2C_SMBUS_BYTE_DATA, &data), -EINVAL);                 // no direction
    // Null data is caught as an argument error, EINVAL; a data pointer that is not null but
    // unusable gives EFAULT instead.
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE_DATA, nullptr), -EINVAL);  // no data
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr), 0);           // none needed
    data.block[0] = 33;
    EXPECT_EQ(smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_BLOCK_DATA, &data), -EINVAL);  // over 32
}

// With PEC on, a write carries the CRC-8 of address and data; a read asks
// for one byte more and checks it (a chip without PEC fails the check).
TEST_F(Bus, PacketErrorCheckingAddsAndChecksTheCode)
{
    // The code covers the address byte as it goes over the wire: 0x50 shifted left with the write
    // bit 0 is 0xA0, the first of the three bytes below.
    client.address = 0x50;
    client.pec = true;
    i2c_smbus_data data = {};
    data.byte = 0x42;
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 0x05, I2C_SMBUS_BYTE_DATA, &data), 0);
    // CRC-8 (x^8 + x^2 + x + 1) of a0 05 42.
    EXPECT_EQ(chip->seen[1], "write 05 42 c0");
    chip->seen.clear();
    // The chip answers 0xA0 and 0xA1; the first is taken as data and the second as its code, which
    // does not match.
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_BYTE_DATA, &data), -EBADMSG);
    // Entry 3 is the read, after "start w", the command's write and "start r". Two bytes are asked
    // for: the data byte and the code.
    EXPECT_EQ(chip->seen[3], "read 2");
    // A bad code copies nothing out.
    data.byte = 0x77;
    // Makes the chip repeat the answer that has just failed, instead of going on from 0xA2.
    chip->next = 0xA0;
    EXPECT_EQ(smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_BYTE_DATA, &data), -EBADMSG);
    // Neither 0xA0 nor any other byte has replaced the marker value.
    EXPECT_EQ(data.byte, 0x77);

    // No code with quick and I2C block transfers, nor on read().
    struct Case {
        const char* what;
        std::function<long()> call;
        Strings seen;
    } cases[] = {
        {"quick write",
         [&] { return smbus(I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr); },
         {"start w", "write", "stop"}},
        {"I2C block write",
         [&] {
             // The block's count tells the bus how much to send but is not sent itself in this
             // form: the wire carries the command and 42, with no count and no code.
             data.block[0] = 1;
             data.block[1] = 0x42;
             return smbus(I2C_SMBUS_WRITE, 0x05, I2C_SMBUS_I2C_BLOCK_DATA, &data);
         },
         {"start w", "write 05 42", "stop"}},
        {"I2C block read",
         [&] {
             // Set inside the call, because the case before it left a count of 1 in the same
             // union.
             data.block[0] = 2;
             return smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_I2C_BLOCK_DATA, &data);
         },
         {"start w", "write 05", "start r", "read 2", "stop"}},
        {"read()",
         [&] {
             uint8_t in[2];
             // read() returns a byte count; mapping 2 to 0 lets the loop check all the cases the
             // same way.
             return bus.read(client, in, 2, now) == 2 ? 0 : -1;
         },
         {"start r", "read 2", "stop"}},
    };
    for (const Case& c : cases) {
        chip->seen.clear();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(chip->seen, c.seen) << c.what;
    }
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
    // The read fault lets this first call pass, and the short read cuts it from 7 bytes to 3.
    EXPECT_EQ(bus.read(client, in, 7, now), 3);
    // The second call is where the read fault starts; the short read was for one call only and is
    // used up.
    EXPECT_EQ(bus.read(client, in, 7, now), -EIO);
    // Only the read fault is removed. The short read stays set, so the full 7 bytes below prove
    // that it has run out and that the failing call did not renew it.
    bus.readFault = {};
    EXPECT_EQ(bus.read(client, in, 7, now), 7);
}

}  // namespace

namespace {

// userSpaceTop is the first address outside: a byte at userSpaceTop - 1 fits and two bytes from
// there do not. A length of 0 is accepted even at null. The wrapping range needs its own check, as
// 4096 + SIZE_MAX comes round to 4095, which looks like an end well below the top.
TEST(UserMemory, RefusesTheRangesTheKernelCouldNotCopy)
{
    struct Case {
        const char* what;
        uintptr_t start;
        size_t length;
        bool valid;
    } cases[] = {
        {"nothing at null", 0, 0, true},
        {"a byte at null", 0, 1, false},
        {"the first page's last byte", 4095, 1, false},
        {"the byte after it", 4096, 1, true},
        {"user space's last byte", userSpaceTop - 1, 1, true},
        {"a range beyond it", userSpaceTop - 1, 2, false},
        {"a range at the top", userSpaceTop, 1, false},
        {"a range that wraps", 4096, SIZE_MAX, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boardrt::sim::inUserMemory(reinterpret_cast<const void*>(c.start), c.length),
                  c.valid)
            << c.what;
    }
}

// Each pointer the program hands in fails with EFAULT where the kernel's
// copy would: before any chip sees a byte where the kernel copies in first,
// after the chip was read where it only copies out (read(), an SMBus read).
TEST_F(Bus, APointerTheKernelCouldNotCopyThroughGivesEfault)
{
    client.address = 0x50;
    // An address in the unmapped first page that is not null, so checks for null alone would miss
    // it.
    auto* const firstPage = reinterpret_cast<uint8_t*>(0x10);
    // The last byte of user space: valid by itself, but anything of two bytes or more that starts
    // here runs over the top.
    auto* const pastTop = reinterpret_cast<uint8_t*>(userSpaceTop - 1);
    auto* const badData = reinterpret_cast<i2c_smbus_data*>(firstPage);
    uint8_t reg = 0x10;
    // The first message is good and only the second has a bad buffer. An empty list therefore
    // shows that every buffer is checked before the first start, so that no half transfer reaches
    // a chip.
    i2c_msg badWrite[] = {{0x50, 0, 1, &reg}, {0x50, 0, 1, firstPage}};
    // Even a read's buffer is checked up front in a combined transfer, unlike in read() and an
    // SMBus read, which find out only when copying out.
    i2c_msg badRead[] = {{0x50, 0, 1, &reg}, {0x50, I2C_M_RD, 4, firstPage}};
    i2c_msg beyondTop[] = {{0x50, 0, 2, pastTop}};
    i2c_msg noBuffer[] = {{0x50, I2C_M_RD, 1, nullptr}};
    const Strings none;
    // What the chip sees when only the copying out fails: the complete transfer, although the
    // caller gets EFAULT.
    const Strings byteDataRead = {"start w", "write 05", "start r", "read 1", "stop"};
    struct Case {
        const char* what;
        std::function<long()> call;
        Strings seen;
    } cases[] = {
        {"I2C_FUNCS at null", [&] { return ioctl(I2C_FUNCS, nullptr); }, none},
        {"I2C_FUNCS in the first page", [&] { return ioctl(I2C_FUNCS, firstPage); }, none},
        {"I2C_FUNCS beyond the top", [&] { return ioctl(I2C_FUNCS, pastTop); }, none},
        {"I2C_RDWR at null", [&] { return ioctl(I2C_RDWR, nullptr); }, none},
        {"I2C_RDWR in the first page", [&] { return ioctl(I2C_RDWR, firstPage); }, none},
        {"I2C_RDWR messages in the first page",
         [&] {
             // Here the request itself is readable and only the message array it points to is not.
             i2c_rdwr_ioctl_data request = {reinterpret_cast<i2c_msg*>(firstPage), 1};
             return ioctl(I2C_RDWR, &request);
         },
         none},
        {"I2C_RDWR messages beyond the top",
         [&] {
             i2c_rdwr_ioctl_data request = {reinterpret_cast<i2c_msg*>(pastTop), 1};
             return ioctl(I2C_RDWR, &request);
         },
         none},
        {"I2C_RDWR second write's buffer",
         [&] {
             i2c_rdwr_ioctl_data request = {badWrite, 2};
             return ioctl(I2C_RDWR, &request);
         },
         none},
        {"I2C_RDWR read's buffer",
         [&] {
             i2c_rdwr_ioctl_data request = {badRead, 2};
             return ioctl(I2C_RDWR, &request);
         },
         none},
        {"I2C_RDWR buffer beyond the top",
         [&] {
             i2c_rdwr_ioctl_data request = {beyondTop, 1};
             return ioctl(I2C_RDWR, &request);
         },
         none},
        {"I2C_RDWR null buffer of one byte",
         [&] {
             i2c_rdwr_ioctl_data request = {noBuffer, 1};
             return ioctl(I2C_RDWR, &request);
         },
         none},
        {"I2C_SMBUS at null", [&] { return ioctl(I2C_SMBUS, nullptr); }, none},
        {"I2C_SMBUS beyond the top", [&] { return ioctl(I2C_SMBUS, pastTop); }, none},
        {"SMBus byte write's data",
         [&] { return smbus(I2C_SMBUS_WRITE, 0x05, I2C_SMBUS_BYTE_DATA, badData); }, none},
        {"SMBus block write's data",
         [&] { return smbus(I2C_SMBUS_WRITE, 0x05, I2C_SMBUS_BLOCK_DATA, badData); }, none},
        {"SMBus process call's data",
         [&] { return smbus(I2C_SMBUS_WRITE, 0x05, I2C_SMBUS_PROC_CALL, badData); }, none},
        {"SMBus I2C block read's length",
         [&] { return smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_I2C_BLOCK_DATA, badData); }, none},
        {"SMBus byte read's data, copied out only",
         [&] { return smbus(I2C_SMBUS_READ, 0x05, I2C_SMBUS_BYTE_DATA, badData); }, byteDataRead},
        {"write()'s bytes", [&] { return bus.write(client, firstPage, 2, now); }, none},
        {"write()'s bytes beyond the top", [&] { return bus.write(client, pastTop, 2, now); },
         none},
        {"read()'s buffer, copied out only", [&] { return bus.read(client, firstPage, 4, now); },
         (Strings{"start r", "read 4", "stop"})},
    };
    for (const Case& c : cases) {
        chip->seen.clear();
        // Kept to show that a call refused before the wire costs no bus time.
        const uint64_t before = now;
        EXPECT_EQ(c.call(), -EFAULT) << c.what;
        EXPECT_EQ(chip->seen, c.seen) << c.what;
        EXPECT_TRUE(other->seen.empty()) << c.what;
        // The two cases that copy out only do run on the wire, so their time is left unchecked.
        if (c.seen.empty()) {
            EXPECT_EQ(now, before) << c.what << ": no time on the wire";
        }
    }
}

TEST_F(Bus, StoresTheFunctionalityAtAnyAlignment)
{
    // An aligned array with one byte to spare: starting at raw + 1 is then certain to be
    // misaligned, wherever the compiler puts the array.
    alignas(unsigned long) unsigned char raw[sizeof(unsigned long) + 1] = {};
    ASSERT_EQ(ioctl(I2C_FUNCS, raw + 1), 0);
    unsigned long funcs = 0;
    // Copied out byte by byte, since reading an unsigned long through a misaligned pointer is
    // undefined behaviour.
    memcpy(&funcs, raw + 1, sizeof funcs);
    EXPECT_EQ(funcs, bus.functionality);
}

// A transfer works on the bus's copy of the messages: only one that
// succeeded hands back what was read, and the program's message lengths
// stay as given (a count-led read's too).
TEST_F(Bus, AFailedTransferCopiesNothingBack)
{
    // In a count-led read the chip's first byte says how many follow: an answer of 2 brings 2, 3,
    // 4 into the buffer, count included. A count of 0 is a protocol error. Where the second
    // message finds nobody, the bytes already read stay in the bus's copy.
    struct Case {
        const char* what;
        bool countLed;  // else a read of 3
        bool thenNobody;
        uint8_t answer;  // the chip's first byte
        long result;
        Bytes buffer;  // the first 3 bytes after
    } cases[] = {
        {"a read, then nobody", false, true, 0xA0, -ENXIO, {0x55, 0x55, 0x55}},
        {"a read", false, false, 0xA0, 2, {0xA0, 0xA1, 0xA2}},
        {"a count-led read of 0 bytes", true, false, 0, -EPROTO, {1, 0x55, 0x55}},
        {"a count-led read, then nobody", true, true, 2, -ENXIO, {1, 0x55, 0x55}},
        {"a count-led read", true, false, 2, 2, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        chip->next = c.answer;
        uint8_t buffer[40];
        // A filler that no chip answer here contains, so any byte copied back by mistake shows.
        memset(buffer, 0x55, sizeof buffer);
        uint8_t out = 0x10;
        // A count-led read needs room for the largest block, 32 bytes, on top of the count byte:
        // 33.
        const uint16_t length = c.countLed ? 33 : 3;
        if (c.countLed) {
            buffer[0] = 1;  // the count itself follows
        }
        i2c_msg messages[] = {
            {0x50, static_cast<uint16_t>(I2C_M_RD | (c.countLed ? I2C_M_RECV_LEN : 0)), length,
             buffer},
            {static_cast<uint16_t>(c.thenNobody ? 0x51 : 0x48), 0, 1, &out}};
        i2c_rdwr_ioctl_data request = {messages, 2};
        EXPECT_EQ(ioctl(I2C_RDWR, &request), c.result) << c.what;
        EXPECT_EQ(Bytes(buffer, buffer + 3), c.buffer) << c.what;
        // The bus learns the true length, 3 in the last case, but the program's message must still
        // say 33.
        EXPECT_EQ(messages[0].len, length) << c.what;
    }
}

// A chip whose callbacks allocate nothing: every byte read is 0x5a.
class Quiet : public I2cDevice {
public:
    // None of these callbacks touches the heap, as Recorder's strings would, so an allocation
    // counted during a call comes from the bus and not from the chip.
    bool start(bool, uint64_t) override { return true; }
    size_t write(const uint8_t*, size_t count, uint64_t) override { return count; }
    // A constant answer, so that repeating a transfer gives the same bytes and the same note.
    void read(uint8_t* out, size_t count, uint64_t) override { memset(out, 0x5A, count); }
    void stop(uint64_t) override {}
    size_t stateSize() const override { return 0; }
    void saveState(uint8_t*) const override {}
    void loadState(const uint8_t*) override {}
    std::string dump(uint64_t) override { return ""; }
};

// read, write and the requests reach no allocator, failing or not, unless
// a note is asked for; then the note says what the log shows.
TEST(BusTransferPath, AllocatesNothingAndNotesOnlyWhenAsked)
{
    I2cBus bus("/dev/i2c-3");
    bus.attach(0x50, "quiet", std::make_unique<Quiet>());
    I2cClient client;
    client.address = 0x50;
    uint64_t now = 0;
    uint8_t bytes[40] = {0x10, 0x20};
    unsigned long funcs = 0;
    // The read lands at bytes + 2, leaving bytes[0] at 0x10; the write and the expected notes of
    // the later cases depend on that.
    i2c_msg pair[] = {{0x50, 0, 1, bytes}, {0x50, I2C_M_RD, 2, bytes + 2}};
    i2c_msg toNobody[] = {{0x51, 0, 1, bytes}};
    i2c_rdwr_ioctl_data combined = {pair, 2};
    i2c_rdwr_ioctl_data failing = {toNobody, 1};
    i2c_smbus_data data = {};
    i2c_smbus_ioctl_data wordRead = {I2C_SMBUS_READ, 0x05, I2C_SMBUS_WORD_DATA, &data};
    i2c_smbus_ioctl_data blockRead = {I2C_SMBUS_READ, 0x05, I2C_SMBUS_I2C_BLOCK_DATA, &data};
    // Passes the note pointer straight through; null means that no text is wanted.
    auto request = [&](unsigned long number, const void* arg, std::string* note) {
        return bus.ioctl(client, number, reinterpret_cast<unsigned long>(arg), now, note);
    };
    // Each call runs twice, first without a note and then with one, so it has to give the same
    // result both times. In the notes the leading number of a combined transfer is its message
    // count; a failed one shows what was to be sent. Plain read and write take no note, so theirs
    // stays empty.
    struct Case {
        const char* what;
        std::function<long(std::string*)> call;
        long result;
        const char* note;
    } cases[] = {
        {"I2C_SLAVE",
         [&](std::string* note) { return bus.ioctl(client, I2C_SLAVE, 0x50, now, note); }, 0, ""},
        {"write", [&](std::string*) { return bus.write(client, bytes, 2, now); }, 2, ""},
        {"read", [&](std::string*) { return bus.read(client, bytes + 4, 3, now); }, 3, ""},
        {"I2C_FUNCS", [&](std::string* note) { return request(I2C_FUNCS, &funcs, note); }, 0, ""},
        {"I2C_RDWR", [&](std::string* note) { return request(I2C_RDWR, &combined, note); }, 2,
         "2 [w@0x50 10, r@0x50 2: 5a 5a]"},
        {"I2C_RDWR to nobody", [&](std::string* note) { return request(I2C_RDWR, &failing, note); },
         -ENXIO, "1 [w@0x51 10]"},
        {"SMBus word read", [&](std::string* note) { return request(I2C_SMBUS, &wordRead, note); },
         0, "read word-data 0x05 [w@0x50 05, r@0x50 2: 5a 5a]"},
        {"SMBus I2C block read",
         [&](std::string* note) {
             // Set on each run, as the count is an input that the word read before it, sharing
             // this union, has overwritten.
             data.block[0] = 2;
             return request(I2C_SMBUS, &blockRead, note);
         },
         0, "read i2c-block 0x05 [w@0x50 05, r@0x50 2: 5a 5a]"},
    };
    for (const Case& c : cases) {
        long result = 0;
        unsigned allocations = 0;
        {
            // Every malloc and operator new of this thread, counted.
            AllocationSeam seam;
            // Counts operator new as well as malloc.
            seam.countNew(true);
            result = c.call(nullptr);
            // Read while the seam is still in place. The checks come after the closing brace,
            // because the test framework and the note string may allocate themselves.
            allocations = seam.calls();
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(allocations, 0u) << c.what;
        std::string note;
        // The second run, with a fresh string, checks that asking for a note does not change the
        // result.
        EXPECT_EQ(c.call(&note), c.result) << c.what;
        EXPECT_EQ(note, c.note) << c.what;
    }
}

}  // namespace
