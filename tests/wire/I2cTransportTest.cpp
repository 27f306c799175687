// SPDX-License-Identifier: MIT
// I2cTransport on the simulated board's configured bus: the one system
// call of each operation, and what each result says of it (bytes moved,
// the errno of a failure, a short transfer).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <type_traits>

#include <boardrt/I2cTransport.h>

#include "WireFixture.h"

// Nothing to run at start or exit for a transport of static storage.
static_assert(std::is_trivially_destructible_v<boardrt::I2cTransport>);

// Gives each test a transport on a descriptor of its own. The transport has a trivial destructor
// and so cannot close the descriptor; the fixture owns it, and TearDown closes it.
class I2cTransportTest : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        fd = open(boardrt::i2cDevicePath, O_RDWR);
        // A fatal failure here skips the test body, so no operation runs on a descriptor the board
        // does not own.
        ASSERT_TRUE(b.owns(fd));
        bus.setDescriptor(fd);
        // Drops the record of the open above, so that exact traces start with the test's own
        // calls.
        b.calls.clear();
    }

    void TearDown() override
    {
        // Closed before the base fixture is torn down, the reverse of the order in SetUp.
        close(fd);
        WireTest::TearDown();
    }

    int fd = -1;
    boardrt::I2cTransport bus;
};

TEST_F(I2cTransportTest, EachOperationIsOneSystemCall)
{
    b.rtc().setRegisters({0x07, 0x05, 0x09});
    const uint8_t pointer[1] = {0x00};
    uint8_t in[3] = {};
    EXPECT_TRUE(bus.setTenBit(false).ok());
    EXPECT_TRUE(bus.setAddress(0x68).ok());
    boardrt::I2cResult sent = bus.write(pointer, 1);
    EXPECT_EQ(sent.asked, 1u);
    EXPECT_EQ(sent.moved, 1u);
    EXPECT_TRUE(sent.ok());
    // The write of 0x00 set the chip's register pointer, so this read starts at register 0 and its
    // third byte is register 2, 0x09.
    boardrt::I2cResult got = bus.read(in, 3);
    EXPECT_EQ(got.moved, 3u);
    EXPECT_EQ(in[2], 0x09);
    // 200 does not fit in 7 bits, so select makes two calls: ten-bit mode on, then the address.
    EXPECT_TRUE(bus.select(200).ok());
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68), chipWrite({0x00}),
                                chipRead(3, {0x07, 0x05, 0x09}), tenBit(1), selectAddress(200)}));
}

TEST_F(I2cTransportTest, WriteThenReadIsOneCombinedTransfer)
{
    b.rtc().setRegisters({0x07, 0x05, 0x09, 0x04});
    const uint8_t pointer[1] = {0x02};
    uint8_t in[2] = {};
    boardrt::I2cResult both = bus.writeThenRead(0x68, pointer, 1, in, 2);
    EXPECT_TRUE(both.ok());
    // The counts cover both directions: 1 byte written plus 2 read. Pointer 0x02 makes those two
    // registers 2 and 3, which hold 09 and 04.
    EXPECT_EQ(both.asked, 3u);
    EXPECT_EQ(both.moved, 3u);
    EXPECT_EQ(in[0], 0x09);
    EXPECT_EQ(in[1], 0x04);
    EXPECT_EQ(b.trace(), Trace{"ioctl " + busPath() + " 0x707 2 [w@0x68 02, r@0x68 2: 09 04]"});
}

TEST_F(I2cTransportTest, FailuresAndShortTransfersAreTold)
{
    uint8_t bytes[4] = {1, 2, 3, 4};
    bus.setAddress(0x68);
    // Each fault serves one operation only, so it is set again before every call that should meet
    // it. Here 2 of 4 bytes move, which is short and not ok, yet carries no errno.
    b.writeFault = cutOnceTo(2);
    boardrt::I2cResult r = bus.write(bytes, 4);
    EXPECT_TRUE(r.isShort());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.moved, 2u);
    // Moving nothing without an errno still counts as short, not as failed.
    b.writeFault = cutOnceTo(0);
    r = bus.write(bytes, 4);
    EXPECT_TRUE(r.isShort());
    EXPECT_EQ(r.moved, 0u);
    b.writeFault = failsOnce(EIO);
    r = bus.write(bytes, 4);
    EXPECT_EQ(r.error, EIO);
    EXPECT_TRUE(r.failed());
    b.readFault = cutOnceTo(1);
    r = bus.read(bytes, 4);
    EXPECT_TRUE(r.isShort());
    EXPECT_EQ(r.moved, 1u);
    b.readFault = failsOnce(EIO);
    r = bus.read(bytes, 4);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.moved, 0u);
    // A failure is not short as well, although 0 of 4 bytes moved: the two outcomes exclude each
    // other.
    EXPECT_FALSE(r.isShort());

    bus.setAddress(0x50);  // nobody there
    EXPECT_EQ(bus.write(bytes, 1).error, ENXIO);
    EXPECT_EQ(bus.writeThenRead(0x50, bytes, 1, bytes, 1).error, ENXIO);
    EXPECT_EQ(bus.setAddress(1024).error, EINVAL);
    b.refuseIoctl(requestTenBit, EBUSY, 0, 1);
    EXPECT_EQ(bus.setTenBit(true).error, EBUSY);
    // The refusal was used up by setTenBit, so select, which sets the addressing mode too, goes
    // through.
    EXPECT_EQ(bus.select(0x68).error, 0);
    // Three faulted writes to 0x68 and one to 0x50. The combined transfer is an ioctl and does not
    // count here.
    EXPECT_EQ(b.trace(boardrt::sim::Op::Write).size(), 4u);
}

TEST_F(I2cTransportTest, OutOfRangeIsRefusedWithoutASystemCall)
{
    uint8_t bytes[1] = {0};
    // One step outside each end of the ten-bit range, 0 to 1023.
    for (int address : {-1, 1024}) {
        EXPECT_EQ(bus.select(address).error, EINVAL) << address;
        EXPECT_EQ(bus.writeThenRead(address, bytes, 1, bytes, 1).error, EINVAL) << address;
    }
    // An I2C message holds its length in 16 bits, so 65535 is the most it can carry. The refusal
    // comes before the buffer is used, which is why a one-byte array is enough.
    EXPECT_EQ(bus.writeThenRead(0x68, bytes, 65536, bytes, 1).error, EINVAL);
    EXPECT_EQ(b.trace(), Trace{});
}

TEST_F(I2cTransportTest, TheAdapterIsAskedOncePerDescriptor)
{
    const boardrt::I2cFunctionality first = bus.functionality();
    EXPECT_TRUE(first.plainMessages());
    EXPECT_EQ(bus.functionality().bits, first.bits);
    EXPECT_EQ(b.trace(boardrt::sim::Op::Ioctl).size(), 1u);
    // Setting a descriptor, even the same one, forgets the kept answer, so the next question
    // reaches the adapter again.
    bus.setDescriptor(fd);
    b.refuseIoctl(0x705, ENOTTY);
    const boardrt::I2cFunctionality refused = bus.functionality();
    EXPECT_EQ(refused.error, ENOTTY);
    EXPECT_FALSE(refused.plainMessages());
    bus.functionality();  // the refusal is kept too
    // One request for each time the descriptor was set, though functionality() was called four
    // times.
    EXPECT_EQ(b.trace(boardrt::sim::Op::Ioctl).size(), 2u);
}

// Each SMBus form is one I2C_SMBUS request with the selected device; a
// count the form does not carry is refused without one.
TEST_F(I2cTransportTest, EachSmbusFormIsOneRequest)
{
    using boardrt::SmbusForm;
    b.rtc().setRegisters({0x07, 0x05, 0x09, 0x04});
    bus.setAddress(0x68);
    b.calls.clear();
    const uint8_t word[2] = {0x34, 0x12};
    uint8_t in[4] = {};
    // The cases share the chip and run in order. Send byte leaves the register pointer at 2, so
    // receive byte gets 09; the word goes to 0x10, clear of registers 1 to 3, which the block read
    // then returns as 05 09 04.
    struct Case {
        const char* what;
        std::function<boardrt::I2cResult()> call;
        size_t moved;
        // An empty line also means that the call must fail with EINVAL and move nothing. An I2C
        // block carries at most 32 bytes, so 33 is one too many.
        std::string line;  // the board's log line ("": no call)
    } cases[] = {
        {"quick write", [&] { return bus.smbusWrite(SmbusForm::quick, 0, nullptr, 0); }, 0,
         "write quick 0x00 [w@0x68]"},
        {"send byte", [&] { return bus.smbusWrite(SmbusForm::byte, 0x02, nullptr, 0); }, 0,
         "write byte 0x02 [w@0x68 02]"},
        {"receive byte", [&] { return bus.smbusRead(SmbusForm::byte, 0, in, 1); }, 1,
         "read byte 0x00 [r@0x68 1: 09]"},
        {"word write, low byte first",
         [&] { return bus.smbusWrite(SmbusForm::wordData, 0x10, word, 2); }, 2,
         "write word-data 0x10 [w@0x68 10 34 12]"},
        {"I2C block read", [&] { return bus.smbusRead(SmbusForm::i2cBlock, 0x01, in, 3); }, 3,
         "read i2c-block 0x01 [w@0x68 01, r@0x68 3: 05 09 04]"},
        {"I2C block of 33", [&] { return bus.smbusRead(SmbusForm::i2cBlock, 0, in, 33); }, 0, ""},
        {"byte data of 2", [&] { return bus.smbusWrite(SmbusForm::byteData, 0, word, 2); }, 0, ""},
    };
    for (const Case& c : cases) {
        b.calls.clear();
        const boardrt::I2cResult r = c.call();
        EXPECT_EQ(r.moved, c.moved) << c.what;
        EXPECT_EQ(r.error, c.line.empty() ? EINVAL : 0) << c.what;
        EXPECT_EQ(b.trace(),
                  c.line.empty() ? Trace{} : Trace{"ioctl " + busPath() + " 0x720 " + c.line})
            << c.what;
    }
    // The block read put 0x05 here over the 0x09 from receive byte, and the refused read of 33
    // left the buffer untouched.
    EXPECT_EQ(in[0], 0x05);
}
