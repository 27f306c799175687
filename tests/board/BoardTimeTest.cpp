// SPDX-License-Identifier: MIT
// Board time at the ends of its range: sleeps of any length never move
// board time or the wall clock back, and the clock chip catches up on any
// of them in a few steps, landing where counting second by second would.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "BoardTime.h"
#include "FakeBoard.h"
#include "RtcModel.h"

namespace {

using boardrt::sim::boardTimeEnd;
using boardrt::sim::FakeBoard;
using boardrt::sim::RtcChip;
using boardrt::sim::wallClockEnd;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t second = 1000000;
constexpr uint64_t day = 86400;

// A chip holding `start` that has counted `seconds` whole seconds.
RtcChip chipAfter(const Bytes& start, uint64_t seconds)
{
    RtcChip chip;
    chip.setRegisters(start);
    chip.catchUp(seconds * second);
    return chip;
}

// Times the chip must count through as it does second by second: the
// calendar's carries, the 12-hour form, registers past their last value
// (seconds 7f, minutes 7a, hours 3f, weekday 0, day 45, month 15, year 9a).
TEST(ClockChip, CatchingUpAtOnceCountsAsSecondBySecond)
{
    struct Start {
        const char* what;
        Bytes registers;
    } starts[] = {
        {"2023-12-30 23:59:58, a Saturday", {0x58, 0x59, 0x23, 6, 0x30, 0x12, 0x23}},
        {"11:59:59 PM on 2099-12-31", {0x59, 0x59, 0x71, 4, 0x31, 0x12, 0x99}},
        {"10:15:00 AM, bit 7 of the hour set", {0x00, 0x15, 0xd0, 7, 0x05, 0x06, 0x23}},
        {"registers past their last value", {0x7f, 0x7a, 0x3f, 0, 0x45, 0x15, 0x9a}},
        {"a day that is not one of its month", {0x30, 0x30, 0x12, 2, 0x31, 0x04, 0x23}},
    };
    // Checkpoints, in order: one reference chip per start counts through
    // them one second at a time.
    const uint64_t spans[] = {1,           day - 1, day, day + 1, 3 * day + 17, 45 * day + 3661,
                              70 * day + 5};
    for (const Start& start : starts) {
        RtcChip reference;
        reference.setRegisters(start.registers);
        uint64_t counted = 0;
        for (uint64_t span : spans) {
            for (; counted < span; ++counted) {
                reference.catchUp((counted + 1) * second);
            }
            EXPECT_EQ(chipAfter(start.registers, span).timeRegisters(span * second),
                      reference.timeRegisters(span * second))
                << start.what << ", " << span << " s on";
        }
    }
}

// Catch-ups of sleeps a program may ask for, from the board's own start
// (2024-01-01 00:00:00, a Monday); the weekday counts on through the
// chip's 100-year calendar.
TEST(ClockChip, CatchesUpOnAnySleep)
{
    struct Case {
        uint64_t seconds;
        Bytes expected;
    } cases[] = {
        {4000000000, {0x40, 0x06, 0x07, 6, 0x02, 0x10, 0x50}},             // 2050-10-02 07:06:40
        {10000000000, {0x40, 0x46, 0x17, 3, 0x17, 0x11, 0x40}},            // 2040-11-17 17:46:40
        {boardTimeEnd / second, {0x49, 0x01, 0x08, 7, 0x17, 0x01, 0x66}},  // 2066-01-17 08:01:49
    };
    const Bytes start = {0x00, 0x00, 0x00, 1, 0x01, 0x01, 0x24};
    for (const Case& c : cases) {
        EXPECT_EQ(chipAfter(start, c.seconds).timeRegisters(c.seconds * second), c.expected)
            << c.seconds << " s on";
    }
}

TEST(BoardTimeArithmetic, DurationsAndWallTimesStopAtTheirEnds)
{
    using boardrt::sim::durationMicros;
    using boardrt::sim::wallClockMicros;
    EXPECT_EQ(durationMicros(1, 999), second);
    EXPECT_EQ(durationMicros(-1, 0), 0u);
    EXPECT_EQ(durationMicros(18446744073709, 551614999), boardTimeEnd - 1);
    EXPECT_EQ(durationMicros(18446744073709, 999999999), boardTimeEnd);
    EXPECT_EQ(durationMicros(INT64_MAX, 0), boardTimeEnd);
    EXPECT_EQ(wallClockMicros(-2, 500000000), -1500000);
    EXPECT_EQ(wallClockMicros(9223372036854, 775807000), wallClockEnd);
    EXPECT_EQ(wallClockMicros(9223372036854, 999999999), wallClockEnd);
    EXPECT_EQ(wallClockMicros(INT64_MIN, 0), boardrt::sim::wallClockStart);
}

// The forms sleeps use round a part of a µs up, so a program that sleeps
// until a time in nanoseconds finds the clock there when it wakes.
TEST(BoardTimeArithmetic, SleepsRoundUpToAWholeMicrosecond)
{
    using boardrt::sim::durationMicrosUp;
    using boardrt::sim::wallClockMicrosUp;
    struct Case {
        int64_t seconds;
        int64_t nanos;
        uint64_t duration;
        int64_t wall;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 1, 1, 1},
        {1, 999, second + 1, 1000001},
        {1, 1000, second + 1, 1000001},
        {2, 999999999, 3 * second, 3000000},
        {-2, 500000001, 0, -1499999},
        {18446744073709, 551614001, boardTimeEnd, wallClockEnd},
        {9223372036854, 775806001, 9223372036854775807u, wallClockEnd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(durationMicrosUp(c.seconds, c.nanos), c.duration)
            << c.seconds << " s " << c.nanos;
        EXPECT_EQ(wallClockMicrosUp(c.seconds, c.nanos), c.wall) << c.seconds << " s " << c.nanos;
    }
}

// A wall-clock time as gettimeofday gives it.
struct Wall {
    int64_t seconds = 0;
    int64_t micros = 0;
    bool operator==(const Wall& o) const { return seconds == o.seconds && micros == o.micros; }
};

std::ostream& operator<<(std::ostream& out, const Wall& w)
{
    return out << w.seconds << " s " << w.micros << " us";
}

class BoardTime : public ::testing::Test {
protected:
    void SetUp() override { b.reset(); }

    Wall wall()
    {
        Wall out;
        EXPECT_EQ(b.gettimeofday(&out.seconds, &out.micros), 0);
        return out;
    }

    FakeBoard& b = boardrt::sim::theBoard();
};

// Board time and the wall clock after sleeps from a wall-clock start: each
// stops at its largest value. A last step of 0 µs is a transfer on the bus
// (its time on the wire moves both clocks).
TEST_F(BoardTime, StopsAtTheEndsOfItsRange)
{
    struct Case {
        const char* what;
        int64_t wallStart;
        std::vector<uint64_t> sleeps;
        uint64_t boardMicros;
        Wall wall;
    } cases[] = {
        {"the wall clock at its end",
         9223372036854,
         {5 * second},
         5 * second,
         {9223372036854, 775807}},
        {"board time at its end", 0, {boardTimeEnd - 5, 10}, boardTimeEnd, {9223372036854, 775807}},
        {"a sleep as long as a duration holds",
         100,
         {second, boardTimeEnd},
         boardTimeEnd,
         {9223372036854, 775807}},
        {"a wall clock before 1970", -9223372036854, {1500000}, 1500000, {-9223372036853, 500000}},
        {"a transfer at the end of board time",
         0,
         {boardTimeEnd - 10, 0},
         boardTimeEnd,
         {9223372036854, 775807}},
    };
    for (const Case& c : cases) {
        b.reset();
        b.setWallClock(c.wallStart, 0);
        uint64_t before = 0;
        for (uint64_t micros : c.sleeps) {
            if (micros == 0) {
                int fd = ::open(boardrt::sim::i2cPath, O_RDWR);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::ioctl(fd, boardrt::sim::requestSlave, boardrt::sim::rtcAddress), 0);
                uint8_t registers[8] = {};
                EXPECT_EQ(::write(fd, registers, sizeof registers), 8) << c.what;
                ::close(fd);
            } else {
                b.passTime(micros);
            }
            EXPECT_GE(b.boardMicros(), before) << c.what << ": board time went back";
            before = b.boardMicros();
        }
        EXPECT_EQ(b.boardMicros(), c.boardMicros) << c.what;
        EXPECT_EQ(wall(), c.wall) << c.what;
    }
}

// The runtime's usleep counts a pass even at the end of board time.
TEST_F(BoardTime, TheRuntimesSleepStopsThereToo)
{
    b.passTime(boardTimeEnd - 3);
    EXPECT_EQ(::usleep(10), 0);
    EXPECT_EQ(b.boardMicros(), boardTimeEnd);
    EXPECT_EQ(b.sleepCount(), 1u);
}

TEST_F(BoardTime, SleepsUntilAWallClockTime)
{
    b.setWallClock(1000, 0);
    EXPECT_EQ(b.passTimeUntil(1005250000), 5250000u);
    EXPECT_EQ(wall(), (Wall{1005, 250000}));
    EXPECT_EQ(b.passTimeUntil(1002000000), 0u) << "a time already past";
    EXPECT_EQ(b.passTimeUntil(1005250000), 0u) << "the time it is";
    EXPECT_EQ(wall(), (Wall{1005, 250000}));
    EXPECT_EQ(b.boardMicros(), 5250000u);
    EXPECT_EQ(b.passTimeUntil(wallClockEnd), static_cast<uint64_t>(wallClockEnd - 1005250000));
    EXPECT_EQ(wall(), (Wall{9223372036854, 775807}));
}

// The monotonic clocks count board time on from their start: a sleep until
// one of their times moves board time and the wall clock alike, one past
// does nothing, and the end of board time holds them.
TEST_F(BoardTime, SleepsUntilAMonotonicTime)
{
    b.setWallClock(1000, 0);
    b.setMonotonicStart(50 * second);
    EXPECT_EQ(b.monotonicClock(), 50 * second);
    EXPECT_EQ(b.passTimeUntilMonotonic(50 * second + 5000), 5000u);
    EXPECT_EQ(b.monotonicClock(), 50 * second + 5000);
    EXPECT_EQ(wall(), (Wall{1000, 5000}));
    EXPECT_EQ(b.passTimeUntilMonotonic(10 * second), 0u) << "a time already past";
    EXPECT_EQ(b.boardMicros(), 5000u);
    b.passTime(boardTimeEnd);
    EXPECT_EQ(b.monotonicClock(), boardTimeEnd);
    EXPECT_EQ(b.passTimeUntilMonotonic(boardTimeEnd), 0u);
}

// A message's time stamp is the wall clock at its moment in the transfer:
// a transfer's later messages are stamped later, and the stamps go on from
// the wall clock where the call began.
TEST_F(BoardTime, MessagesAreStampedWithTheWallClock)
{
    b.setWallClock(1700000000, 250000);
    b.passTime(second);
    std::vector<int64_t> stamps;
    b.bus().onMessage = [&](const boardrt::sim::I2cBus&, const boardrt::sim::I2cMessage&) {
        stamps.push_back(b.wallClockInTransfer());
    };
    int fd = ::open(boardrt::sim::i2cPath, O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, boardrt::sim::requestSlave, boardrt::sim::rtcAddress), 0);
    uint8_t pointer = 0;
    EXPECT_EQ(::write(fd, &pointer, 1), 1);
    uint8_t registers[7] = {};
    EXPECT_EQ(::read(fd, registers, sizeof registers), 7);
    ::close(fd);
    b.bus().onMessage = nullptr;
    ASSERT_EQ(stamps.size(), 2u);
    const int64_t start = 1700000001250000;
    EXPECT_GE(stamps[0], start);
    EXPECT_GT(stamps[1], stamps[0]);
    const Wall after = wall();
    EXPECT_GE(after.seconds * 1000000 + after.micros, stamps[1]);
    EXPECT_LT(stamps[1] - start, 2000) << "two short messages at 100 kHz";
}

}  // namespace
