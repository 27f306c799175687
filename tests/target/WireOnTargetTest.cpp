// SPDX-License-Identifier: MIT
// Wire against a real I2C bus: the kernel's i2c-dev driver behind the
// build's bus (boardrt::i2cDevicePath, /dev/i2c-N of BOARDRT_I2C_DEVICE) and
// a DS1307-family clock chip at 0x68 (DS1307, DS1338: 64 registers, the
// clock in 0x00 to 0x07, 56 bytes of RAM in 0x08 to 0x3F).
//
// Run as root (or a user who may open that bus) on the board itself, or
// inside the emulated board, whose chip is QEMU's DS1338 model. The tests
// write only the chip's RAM, never its clock, and put the RAM back as they
// found it. Tests that need the chip are skipped when nothing answers at
// 0x68, or when a kernel driver holds that address.
//
// BOARDRT_ABSENT_ADDRESS (hex or decimal, default 0x31) names a 7-bit
// address where nothing answers on this bus.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/TwoWire.h>

#include "TestSupport.h"

namespace {

constexpr int clockAddress = 0x68;
constexpr uint8_t ramFirst = 0x08;
constexpr uint8_t ramLast = 0x3F;
constexpr size_t ramSize = ramLast - ramFirst + 1;

int absentAddress()
{
    const char* text = std::getenv("BOARDRT_ABSENT_ADDRESS");
    return text ? static_cast<int>(std::strtol(text, nullptr, 0)) : 0x31;
}

// One write transfer through Wire: the register number, then the bytes.
uint8_t writeRegisters(uint8_t first, const std::vector<uint8_t>& bytes)
{
    Wire.startTransmission(clockAddress);
    Wire.write(first);
    for (uint8_t b : bytes) {
        Wire.write(b);
    }
    return Wire.finishTransmission();
}

// Register-pointer write, then one read transfer of `count` bytes.
std::vector<int> readRegisters(uint8_t first, int count)
{
    Wire.startTransmission(clockAddress);
    Wire.write(first);
    Wire.finishTransmission();
    Wire.receiveFrom(clockAddress, count);
    std::vector<int> bytes;
    while (Wire.available() > 0) {
        bytes.push_back(Wire.read());
    }
    return bytes;
}

std::vector<uint8_t> ramPattern(uint8_t seed, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + 37 * i);
    }
    return bytes;
}

// Everything here needs the bus of the build (BOARDRT_I2C_DEVICE).
class WireOnTheBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wire would end the program on a missing device: say so instead.
        int fd = open(boardrt::i2cDevicePath, O_RDWR);
        ASSERT_GE(fd, 0) << boardrt::i2cDevicePath << ": " << std::strerror(errno);
        close(fd);
        Wire.begin();
    }
};

// These need the chip as well. It is looked for once, with the driver's own
// requests, so that a missing or claimed chip cannot end the program through
// Wire's abort path; its RAM is put back afterwards.
class WireWithTheClock : public WireOnTheBus {
protected:
    static void SetUpTestSuite()
    {
        int fd = open(boardrt::i2cDevicePath, O_RDWR);
        if (fd < 0) {
            chipMissing = std::string(boardrt::i2cDevicePath) + ": " + std::strerror(errno);
            return;
        }
        if (ioctl(fd, I2C_SLAVE, clockAddress) < 0) {
            chipMissing = std::string("I2C_SLAVE 0x68: ") + std::strerror(errno) +
                          (errno == EBUSY ? " (a kernel driver holds the chip: unbind it)" : "");
        } else {
            uint8_t reg = ramFirst;
            if (write(fd, &reg, 1) != 1) {
                chipMissing = std::string("nothing answers at 0x68: ") + std::strerror(errno);
            }
        }
        close(fd);
        if (chipMissing.empty()) {
            Wire.begin();
            std::vector<int> head = readRegisters(ramFirst, 32);
            std::vector<int> tail = readRegisters(ramFirst + 32, ramSize - 32);
            savedRam.assign(head.begin(), head.end());
            savedRam.insert(savedRam.end(), tail.begin(), tail.end());
        }
    }

    static void TearDownTestSuite()
    {
        if (savedRam.size() == ramSize) {
            std::vector<uint8_t> ram(savedRam.begin(), savedRam.end());
            writeRegisters(ramFirst, std::vector<uint8_t>(ram.begin(), ram.begin() + 24));
            writeRegisters(ramFirst + 24, std::vector<uint8_t>(ram.begin() + 24, ram.begin() + 48));
            writeRegisters(ramFirst + 48, std::vector<uint8_t>(ram.begin() + 48, ram.end()));
        }
    }

    void SetUp() override
    {
        WireOnTheBus::SetUp();
        if (!chipMissing.empty()) {
            GTEST_SKIP() << chipMissing;
        }
    }

    static inline std::string chipMissing;
    static inline std::vector<int> savedRam;
};

TEST_F(WireWithTheClock, RegisterPointerWriteThenRead)
{
    const std::vector<uint8_t> pattern = {0xA5, 0x5A, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78};
    boardrt::test::StreamCapture out;
    ASSERT_EQ(writeRegisters(ramFirst, pattern), 0);

    // The pointer set to the middle of what was written: the read starts there.
    std::vector<int> got = readRegisters(ramFirst + 4, 4);
    EXPECT_EQ(got, std::vector<int>({0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(Wire.read(), -1);

    got = readRegisters(ramFirst, 8);
    EXPECT_EQ(got, std::vector<int>(pattern.begin(), pattern.end()));

    // The clock registers as the application reads them: seconds and minutes
    // are packed BCD whatever mode the chip is in.
    got = readRegisters(0, 7);
    ASSERT_EQ(got.size(), 7u);
    for (int field : {got[0] & 0x7F, got[1]}) {
        EXPECT_LE(field >> 4, 5) << std::hex << field;
        EXPECT_LE(field & 0x0F, 9) << std::hex << field;
    }
    EXPECT_EQ(out.text(), "");
}

TEST_F(WireWithTheClock, QueueHoldsThirtyTwoBytesOfARealTransfer)
{
    // The byte after the 31 that fit behind the register number.
    const uint8_t sentinel = 0xC3;
    ASSERT_EQ(writeRegisters(ramFirst + 31, {sentinel}), 0);

    Wire.writeError = 0;
    const std::vector<uint8_t> data = ramPattern(1, 32);
    boardrt::test::StreamCapture out;
    Wire.startTransmission(clockAddress);
    EXPECT_EQ(Wire.write(ramFirst), 1u);
    for (size_t i = 0; i < 31; ++i) {
        EXPECT_EQ(Wire.write(data[i]), 1u) << i;
    }
    EXPECT_EQ(Wire.writeError, 0);
    EXPECT_EQ(Wire.write(data[31]), 0u);
    EXPECT_EQ(Wire.writeError, 1);
    EXPECT_EQ(Wire.finishTransmission(), 0);
    EXPECT_EQ(out.text(), "");

    std::vector<int> got = readRegisters(ramFirst, 32);
    ASSERT_EQ(got.size(), 32u);
    for (size_t i = 0; i < 31; ++i) {
        EXPECT_EQ(got[i], data[i]) << "register 0x" << std::hex << ramFirst + i;
    }
    EXPECT_EQ(got[31], sentinel) << "the refused byte reached the chip";
}

TEST_F(WireWithTheClock, ReadOfMoreThanTheBufferAndPastTheLastRegister)
{
    const std::vector<uint8_t> top = ramPattern(0x40, 8);
    const std::vector<uint8_t> bottom = ramPattern(0x90, 16);
    ASSERT_EQ(writeRegisters(ramLast - 7, top), 0);
    ASSERT_EQ(writeRegisters(ramFirst, bottom), 0);

    // 40 asked, 32 read: the last 8 registers, then on from register 0.
    // DS1307-family chips and QEMU's model alike wrap after 0x3F.
    Wire.startTransmission(clockAddress);
    Wire.write(static_cast<uint8_t>(ramLast - 7));
    ASSERT_EQ(Wire.finishTransmission(), 0);
    EXPECT_EQ(Wire.receiveFrom(clockAddress, 40), 32);
    EXPECT_EQ(Wire.available(), 32);
    std::vector<int> got;
    for (int i = 0; i < 32; ++i) {
        got.push_back(Wire.read());
    }
    EXPECT_EQ(Wire.read(), -1);
    EXPECT_EQ(Wire.available(), 0);

    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 8),
              std::vector<int>(top.begin(), top.end()));
    // Positions 8 to 15 are the clock registers 0 to 7, which move on.
    EXPECT_EQ(std::vector<int>(got.begin() + 16, got.end()),
              std::vector<int>(bottom.begin(), bottom.end()));
}

TEST_F(WireOnTheBus, TenBitSelectionOnThisAdapter)
{
    // Linux's i2c-dev accepts 10-bit mode and addresses up to 0x3FF whether
    // or not the adapter can put a 10-bit address on the wire (the emulated
    // boards' bit-banging adapter can, the i.MX adapter cannot). Nothing
    // answers at 0x150 either way, so the transfer fails.
    unsigned long functions = 0;
    ioctl(Wire.i2c_handle, I2C_FUNCS, &functions);
    RecordProperty("adapter_10bit", (functions & I2C_FUNC_10BIT_ADDR) ? "yes" : "no");
    boardrt::test::StreamCapture out;
    Wire.startTransmission(0x150);
    Wire.write(uint8_t{0});
    EXPECT_EQ(Wire.finishTransmission(), 4);
    EXPECT_EQ(Wire.receiveFrom(0x150, 4), 0);
    EXPECT_EQ(Wire.available(), 0);
    EXPECT_EQ(out.text(), "i2c transaction failed\r\n");
}

TEST_F(WireWithTheClock, BackToSevenBitsAfterATenBitSelection)
{
    const std::vector<uint8_t> pattern = ramPattern(0x21, 8);
    ASSERT_EQ(writeRegisters(ramFirst, pattern), 0);
    boardrt::test::StreamCapture out;
    Wire.startTransmission(0x150);
    Wire.write(uint8_t{0});
    Wire.finishTransmission();
    out.text();

    // The descriptor is in 10-bit mode now; selecting 0x68 puts it back.
    EXPECT_EQ(readRegisters(ramFirst, 8), std::vector<int>(pattern.begin(), pattern.end()));
}

TEST_F(WireOnTheBus, NothingAnswers)
{
    // A real bus gives ENXIO for the missing acknowledge; QEMU's i.MX
    // adapter times out instead (ETIMEDOUT, after up to 0.4 s). Only the
    // outcome is asserted.
    const int address = absentAddress();
    boardrt::test::StreamCapture out;
    Wire.startTransmission(address);
    EXPECT_EQ(Wire.write(uint8_t{0}), 1u);
    EXPECT_EQ(Wire.finishTransmission(), 4);
    EXPECT_EQ(Wire.transmitting, 0);
    EXPECT_EQ(Wire.receiveFrom(address, 7), 0);
    EXPECT_EQ(Wire.available(), 0);
    EXPECT_EQ(Wire.read(), -1);
    EXPECT_EQ(out.text(), "i2c transaction failed\r\n");
}

// The kernel refuses a 7-bit-mode address above 0x7F and any address of
// 1024 or more with EINVAL; Wire ends the process through its abort path.
struct RefusedAddress {
    int address;
    const char* why;
};

class WireRefusedAddress : public WireOnTheBus,
                           public ::testing::WithParamInterface<RefusedAddress> {};

TEST_P(WireRefusedAddress, EndsTheProcessBySigabrt)
{
    const int address = GetParam().address;
    EXPECT_EXIT(
        {
            Wire.begin();
            Wire.startTransmission(address);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "Set I2C slave addres fail: Invalid argument")
        << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, WireRefusedAddress,
    ::testing::Values(RefusedAddress{1024,
                                     "above the 10-bit range: no mode request, then I2C_SLAVE"},
                      RefusedAddress{-1, "negative: the 7-bit path, then I2C_SLAVE with -1"}));

}  // namespace
