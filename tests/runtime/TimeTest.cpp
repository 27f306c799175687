// SPDX-License-Identifier: MIT
// The time services and abortWithError: 32-bit results as on the board, one
// system call per service.
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/BoardRuntime.h>

#include "AbortedEnd.h"
#include "FakeBoard.h"

// Drives the time functions against the simulated board, whose call log shows what reached the
// system. Clock cases set a wall time and compare the results; sleep cases compare the logged
// usleep arguments. The board is shared by the whole process, so the fixture resets it before each
// test. The abort test stands apart from the fixture and judges a dying child process by its
// signal and standard error.
class TimeServices : public ::testing::Test {
protected:
    void SetUp() override { b.reset(); }
    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
};

TEST_F(TimeServices, ClocksAreTheLow32BitsOfTheWallClock)
{
    // At 4294968 s the milliseconds are 4294968000, and less 2^32 that leaves 704. The last row
    // puts both clocks on their highest value, just before they wrap.
    struct Case {
        int64_t seconds, micros;
        uint32_t millis, allMicros;
    } cases[] = {
        {0, 0, 0, 0},
        {1, 999999, 1999, 1999999},
        {4294968, 0, 704, 704000},
        {1735000000, 123456, 4128179835u, 716264000u},
        {4294967, 295999, 4294967295u, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s " + std::to_string(c.micros) + " us");
        b.setWallClock(c.seconds, c.micros);
        // Drops the previous row's calls, so the log compared below holds one gettimeofday per
        // clock.
        b.calls.clear();
        EXPECT_EQ(currentMillis(), c.millis);
        EXPECT_EQ(currentMicros(), c.allMicros);
        EXPECT_EQ(b.trace(), (std::vector<std::string>{"gettimeofday", "gettimeofday"}));
    }
}

TEST_F(TimeServices, EachSleepIsOneRequestComputedIn32Bits)
{
    sleepMillis(2000);
    sleepMillis(0);
    sleepMillis(4294967);
    // 4294968 * 1000 passes 2^32 by 704, so the request wraps to a short sleep; 4294967 is the
    // largest argument that still fits.
    sleepMillis(4294968);
    sleepMicros(0);
    sleepMicros(4294967295u);
    EXPECT_EQ(b.trace(),
              (std::vector<std::string>{"usleep 2000000", "usleep 0", "usleep 4294967000",
                                        "usleep 704", "usleep 0", "usleep 4294967295"}));
}

TEST(AbortWithErrorDeathTest, ReportsTheSystemErrorThenAborts)
{
    struct Case {
        int error;
        const char* message;
        const char* expected;
    } cases[] = {
        {ENOENT, "can't open device",
         "^can't open device: No such file or directory\n" ABORTED_END},
        {EBUSY, "Set I2C slave addres fail",
         "^Set I2C slave addres fail: Device or resource busy\n" ABORTED_END},
    };
    for (const Case& c : cases) {
        // The statement runs in the child process, so errno is set there, right before the call
        // that reports it.
        EXPECT_EXIT(
            {
                errno = c.error;
                abortWithError(c.message);
            },
            ::testing::KilledBySignal(SIGABRT), c.expected);
    }
}
