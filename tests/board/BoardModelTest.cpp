// SPDX-License-Identifier: MIT
// The simulated board itself: the tests of the runtime and of whole runs
// lean on its clock chip keeping time and on its calls reaching it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "FakeBoard.h"

using boardrt::sim::FakeBoard;
using Bytes = std::vector<uint8_t>;

// Drives the simulated board through ordinary open, ioctl, read, write, usleep and close calls,
// and checks the results along with the board's own records. Each test starts from a reset board
// with the bus open and the clock chip's address chosen, so plain reads and writes go to that
// chip. Time passes through usleep and through the transfers themselves, and the registers read
// afterwards show where the chip's count landed. The board is one shared object, so faults or a
// missing chip set by one test last until the reset in the next SetUp.
class BoardModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.reset();
        fd = ::open(boardrt::sim::i2cPath, O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ioctl(fd, boardrt::sim::requestSlave, boardrt::sim::rtcAddress), 0);
    }

    // Only the bus opened here may still be open.
    void TearDown() override
    {
        // TearDown runs even when SetUp failed; fd may then be -1, and the board should count no
        // open file at all. A second board file left open by a test would make the count 2.
        EXPECT_EQ(b.openCount(), b.owns(fd) ? 1u : 0u) << "board files left open";
    }

    // The time registers as a program reads them, after `micros` of sleep.
    Bytes readTimeAfter(uint32_t micros)
    {
        ::usleep(micros);
        // A single written byte only sets the register pointer. Zero puts it on the seconds, so
        // the seven bytes read are seconds, minutes, hours, weekday, day, month and year.
        uint8_t zero = 0;
        EXPECT_EQ(::write(fd, &zero, 1), 1);
        Bytes out(7);
        EXPECT_EQ(::read(fd, out.data(), out.size()), 7);
        return out;
    }

    FakeBoard& b = boardrt::sim::theBoard();
    int fd = -1;
};

TEST_F(BoardModel, ClockCarriesLikeTheChip)
{
    // Registers hold two decimal digits to a byte. In the hour, 0x40 marks the 12-hour form and
    // 0x20 PM: 0x71 is 11 PM and carries to 0x52, 12 AM, with the date moving on, while 0x51
    // carries to 0x72, noon, with the same date. Bit 7 of the seconds halts the count, so 0x87 is
    // unchanged after 5 seconds.
    struct Case {
        const char* what;
        Bytes start;
        uint32_t seconds;
        Bytes expected;
    } cases[] = {
        {"seconds",
         {0x07, 0x05, 0x09, 4, 0x14, 0x03, 0x24},
         2,
         {0x09, 0x05, 0x09, 4, 0x14, 0x03, 0x24}},
        {"minute",
         {0x59, 0x05, 0x09, 4, 0x14, 0x03, 0x24},
         1,
         {0x00, 0x06, 0x09, 4, 0x14, 0x03, 0x24}},
        {"leap day",
         {0x59, 0x59, 0x23, 3, 0x28, 0x02, 0x24},
         1,
         {0x00, 0x00, 0x00, 4, 0x29, 0x02, 0x24}},
        {"no leap day",
         {0x59, 0x59, 0x23, 2, 0x28, 0x02, 0x23},
         1,
         {0x00, 0x00, 0x00, 3, 0x01, 0x03, 0x23}},
        {"30-day month",
         {0x59, 0x59, 0x23, 2, 0x30, 0x04, 0x24},
         1,
         {0x00, 0x00, 0x00, 3, 0x01, 0x05, 0x24}},
        {"century",
         {0x59, 0x59, 0x23, 7, 0x31, 0x12, 0x99},
         1,
         {0x00, 0x00, 0x00, 1, 0x01, 0x01, 0x00}},
        {"12-hour midnight",
         {0x59, 0x59, 0x71, 1, 0x01, 0x01, 0x24},
         1,
         {0x00, 0x00, 0x52, 2, 0x02, 0x01, 0x24}},
        {"12-hour noon",
         {0x59, 0x59, 0x51, 1, 0x01, 0x01, 0x24},
         1,
         {0x00, 0x00, 0x72, 1, 0x01, 0x01, 0x24}},
        {"12-hour one",
         {0x59, 0x59, 0x72, 1, 0x01, 0x01, 0x24},
         1,
         {0x00, 0x00, 0x61, 1, 0x01, 0x01, 0x24}},
        {"halted",
         {0x87, 0x05, 0x09, 4, 0x14, 0x03, 0x24},
         5,
         {0x87, 0x05, 0x09, 4, 0x14, 0x03, 0x24}},
    };
    for (const Case& c : cases) {
        b.rtc().setRegisters(c.start);
        readTimeAfter(0);  // the count starts from here
        EXPECT_EQ(readTimeAfter(c.seconds * 1000000u), c.expected) << c.what;
    }
}

TEST_F(BoardModel, WritesMoveThePointerAndRestartTheSecond)
{
    ::usleep(700000);  // into the current second
    // The first byte is the register pointer; the other seven fill registers 0 to 6.
    const uint8_t set[] = {0x00, 0x07, 0x05, 0x09, 0x04, 0x14, 0x03, 0x24};
    ASSERT_EQ(::write(fd, set, sizeof set), 8);
    // The transfers themselves take about 1 ms on the wire at 100 kHz.
    EXPECT_EQ(readTimeAfter(998000)[0], 0x07);
    EXPECT_EQ(readTimeAfter(2000)[0], 0x08);

    const uint8_t pointer = 63;
    ASSERT_EQ(::write(fd, &pointer, 1), 1);
    uint8_t two[2];
    ASSERT_EQ(::read(fd, two, 2), 2);
    EXPECT_EQ(two[1], 0x08);  // register 0: the pointer wraps
    // The time set, the two pointer writes inside readTimeAfter and the pointer 63 make four;
    // reads are not counted.
    EXPECT_EQ(b.rtc().writes.size(), 4u);
}

TEST_F(BoardModel, AnswersOnlyWhereAChipIs)
{
    uint8_t byte = 0;
    // Choosing an address where no chip sits succeeds; its absence shows only in the transfer, as
    // ENXIO.
    ASSERT_EQ(::ioctl(fd, boardrt::sim::requestSlave, 0x50), 0);
    EXPECT_EQ(::write(fd, &byte, 1), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(::ioctl(fd, boardrt::sim::requestSlave, 0x80), -1);  // 10-bit not asked for
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(::ioctl(fd, boardrt::sim::requestTenBit, 1), 0);
    EXPECT_EQ(::ioctl(fd, boardrt::sim::requestSlave, 0x3FF), 0);
    EXPECT_EQ(::ioctl(fd, boardrt::sim::requestSlave, 0x400), -1);

    ASSERT_EQ(::ioctl(fd, boardrt::sim::requestSlave, boardrt::sim::rtcAddress), 0);
    b.rtc().present = false;
    EXPECT_EQ(::read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(b.trace().back(), std::string("read ") + boardrt::sim::i2cPath + "@0x68 1 -> ENXIO");
}

TEST_F(BoardModel, FaultsFireAfterTheirSkip)
{
    // One call is let through and one refused, so the second of three fails and the third works
    // again.
    b.refuseIoctl(boardrt::sim::requestSlave, EBUSY, 1, 1);
    EXPECT_EQ(::ioctl(fd, boardrt::sim::requestSlave, boardrt::sim::rtcAddress), 0);
    EXPECT_EQ(::ioctl(fd, boardrt::sim::requestSlave, boardrt::sim::rtcAddress), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(::ioctl(fd, boardrt::sim::requestSlave, boardrt::sim::rtcAddress), 0);

    b.readFault = {0, 1, 0, 3};
    uint8_t bytes[7];
    EXPECT_EQ(::read(fd, bytes, 7), 3);
    EXPECT_EQ(::read(fd, bytes, 7), 7);
    // A count of -1 keeps the fault on, so both writes fail; the read fault above, with a count of
    // 1, shortened one read to 3 bytes and was spent.
    b.writeFault = {0, -1, EIO, 0};
    EXPECT_EQ(::write(fd, bytes, 2), -1);
    EXPECT_EQ(::write(fd, bytes, 2), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(BoardModel, OtherFilesGoToTheSystem)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Taken before the pipe is used, so any of the calls below that the board wrongly recorded
    // would raise the count.
    size_t before = b.calls.size();
    EXPECT_EQ(::write(fds[1], "ab", 2), 2);
    char got[2];
    EXPECT_EQ(::read(fds[0], got, 2), 2);
    EXPECT_EQ(::close(fds[0]), 0);
    EXPECT_EQ(::close(fds[1]), 0);
    int null = ::open("/dev/null", O_RDONLY);
    EXPECT_GE(null, 0);
    EXPECT_FALSE(b.owns(null));
    ::close(null);
    EXPECT_EQ(b.calls.size(), before);
    // The board has one bus: any other number is not there.
    const std::string other =
        std::string(boardrt::sim::i2cPath) == "/dev/i2c-1" ? "/dev/i2c-3" : "/dev/i2c-1";
    EXPECT_EQ(::open(other.c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}
