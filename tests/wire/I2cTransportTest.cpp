// SPDX-License-Identifier: MIT
// I2cTransport on the simulated board's configured bus: the one system
// call of each operation, and what each result says of it (bytes moved,
// the errno of a failure, a short transfer).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include <boardrt/I2cTransport.h>

#include "WireFixture.h"

// Nothing to run at start or exit for a transport of static storage.
static_assert(std::is_trivially_destructible_v<boardrt::I2cTransport>);

class I2cTransportTest : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        fd = open(boardrt::i2cDevicePath, O_RDWR);
        ASSERT_TRUE(b.owns(fd));
        bus.setDescriptor(fd);
        b.calls.clear();
    }

    void TearDown() override
    {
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
    boardrt::I2cResult got = bus.read(in, 3);
    EXPECT_EQ(got.moved, 3u);
    EXPECT_EQ(in[2], 0x09);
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
    b.writeFault = cutOnceTo(2);
    boardrt::I2cResult r = bus.write(bytes, 4);
    EXPECT_TRUE(r.isShort());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.moved, 2u);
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
    EXPECT_FALSE(r.isShort());

    bus.setAddress(0x50);  // nobody there
    EXPECT_EQ(bus.write(bytes, 1).error, ENXIO);
    EXPECT_EQ(bus.writeThenRead(0x50, bytes, 1, bytes, 1).error, ENXIO);
    EXPECT_EQ(bus.setAddress(1024).error, EINVAL);
    b.refuseIoctl(requestTenBit, EBUSY, 0, 1);
    EXPECT_EQ(bus.setTenBit(true).error, EBUSY);
    EXPECT_EQ(bus.select(0x68).error, 0);
    EXPECT_EQ(b.trace(boardrt::sim::Op::Write).size(), 4u);
}

TEST_F(I2cTransportTest, OutOfRangeIsRefusedWithoutASystemCall)
{
    uint8_t bytes[1] = {0};
    for (int address : {-1, 1024}) {
        EXPECT_EQ(bus.select(address).error, EINVAL) << address;
        EXPECT_EQ(bus.writeThenRead(address, bytes, 1, bytes, 1).error, EINVAL) << address;
    }
    EXPECT_EQ(bus.writeThenRead(0x68, bytes, 65536, bytes, 1).error, EINVAL);
    EXPECT_EQ(b.trace(), Trace{});
}

TEST_F(I2cTransportTest, TheAdapterIsAskedOncePerDescriptor)
{
    const boardrt::I2cFunctionality first = bus.functionality();
    EXPECT_TRUE(first.plainMessages());
    EXPECT_EQ(bus.functionality().bits, first.bits);
    EXPECT_EQ(b.trace(boardrt::sim::Op::Ioctl).size(), 1u);
    bus.setDescriptor(fd);
    b.refuseIoctl(0x705, ENOTTY);
    const boardrt::I2cFunctionality refused = bus.functionality();
    EXPECT_EQ(refused.error, ENOTTY);
    EXPECT_FALSE(refused.plainMessages());
    bus.functionality();  // the refusal is kept too
    EXPECT_EQ(b.trace(boardrt::sim::Op::Ioctl).size(), 2u);
}
