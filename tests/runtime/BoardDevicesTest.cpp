// SPDX-License-Identifier: MIT
// openBoardDevices: the 54 opens in their order and modes, and the tables
// after each kind of failure.
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/BoardDevices.h>

#include "FakeBoard.h"
#include "TestSupport.h"

namespace {

// The board's files in the order the runtime opens them, with their modes.
std::vector<std::string> expectedOpens()
{
    std::vector<std::string> opens;
    for (int pin = 0; pin < 24; ++pin) {
        opens.push_back("open /sys/devices/virtual/misc/gpio/pin/gpio" + std::to_string(pin) +
                        " O_RDWR");
        opens.push_back("open /sys/devices/virtual/misc/gpio/mode/gpio" + std::to_string(pin) +
                        " O_RDWR");
    }
    for (int channel = 0; channel < 6; ++channel) {
        opens.push_back("open /proc/adc" + std::to_string(channel) + " O_RDONLY");
    }
    return opens;
}

// Slot n of the open order: 2*pin (value), 2*pin+1 (mode), 48+channel.
int32_t& slotOfOpen(int n)
{
    if (n < 48) {
        return n % 2 == 0 ? gpio_pin_fd[n / 2] : gpio_mode_fd[n / 2];
    }
    return adc_fd[n - 48];
}

}  // namespace

class BoardDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.reset();
        memset(gpio_pin_fd, 0, sizeof gpio_pin_fd);
        memset(gpio_mode_fd, 0, sizeof gpio_mode_fd);
        memset(adc_fd, 0, sizeof adc_fd);
    }

    // The tables keep what they opened by design; any other board file
    // still open was leaked.
    void TearDown() override
    {
        std::set<int32_t> held;
        for (int32_t fd : gpio_pin_fd) {
            held.insert(fd);
        }
        for (int32_t fd : gpio_mode_fd) {
            held.insert(fd);
        }
        for (int32_t fd : adc_fd) {
            held.insert(fd);
        }
        size_t owned = 0;
        for (int32_t fd : held) {
            owned += b.owns(fd) ? 1 : 0;
        }
        EXPECT_EQ(b.openCount(), owned) << "board files left open";
    }

    // Runs openBoardDevices and returns what it wrote to standard error.
    std::string open() { return boardrt::test::outputOf(openBoardDevices).err; }

    // Every slot before the `reached`-th open holds a descriptor of the
    // board, distinct from the others and still open; slot `reached` holds
    // `last`; every later slot holds 0.
    void expectTables(int reached, int32_t last)
    {
        std::set<int32_t> seen;
        for (int n = 0; n < 60; ++n) {
            int32_t slot = n < 54 ? slotOfOpen(n) : adc_fd[n - 48];
            if (n < reached) {
                EXPECT_TRUE(b.owns(slot)) << "open " << n << " holds " << slot;
                EXPECT_TRUE(seen.insert(slot).second) << "open " << n << " repeats " << slot;
            } else if (n == reached) {
                EXPECT_EQ(slot, last) << "open " << n;
            } else {
                EXPECT_EQ(slot, 0) << "open " << n;
            }
        }
    }

    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
};

TEST_F(BoardDevices, OpensAllFiftyFourFilesInOrderAndKeepsThem)
{
    EXPECT_EQ(open(), "");
    EXPECT_EQ(b.trace(), expectedOpens());
    expectTables(54, 0);
    EXPECT_EQ(b.openCount(), 54u);
    EXPECT_EQ(b.pathOf(gpio_pin_fd[7]), "/sys/devices/virtual/misc/gpio/pin/gpio7");
    EXPECT_EQ(b.pathOf(gpio_mode_fd[23]), "/sys/devices/virtual/misc/gpio/mode/gpio23");
    EXPECT_EQ(b.pathOf(adc_fd[5]), "/proc/adc5");
}

namespace {

struct FailedOpen {
    const char* what;
    const char* absent;  // a path, or a folder ending in '/'
    int error;
    int reached;         // position of the failing open in the order
    const char* failed;  // the path reported
};

const FailedOpen failedOpens[] = {
    {"gpio folder", "/sys/devices/virtual/misc/gpio/", ENOENT, 0,
     "/sys/devices/virtual/misc/gpio/pin/gpio0"},
    {"mode 0", "/sys/devices/virtual/misc/gpio/mode/gpio0", ENOENT, 1,
     "/sys/devices/virtual/misc/gpio/mode/gpio0"},
    {"mode 12", "/sys/devices/virtual/misc/gpio/mode/gpio12", ENOENT, 25,
     "/sys/devices/virtual/misc/gpio/mode/gpio12"},
    {"pin 23 not permitted", "/sys/devices/virtual/misc/gpio/pin/gpio23", EACCES, 46,
     "/sys/devices/virtual/misc/gpio/pin/gpio23"},
    {"adc 0", "/proc/adc0", ENOENT, 48, "/proc/adc0"},
    {"adc 3", "/proc/adc3", ENOENT, 51, "/proc/adc3"},
    {"adc 5 busy", "/proc/adc5", EBUSY, 53, "/proc/adc5"},
};

}  // namespace

class BoardDevicesFailure : public BoardDevices,
                            public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(BoardDevicesFailure, StopAtTheFirstFileThatFailsToOpen)
{
    const FailedOpen& c = GetParam();
    b.makeAbsent(c.absent, c.error);
    EXPECT_EQ(open(), std::string("open ") + c.failed + " failed\n");
    std::vector<std::string> opens = expectedOpens();
    opens.resize(c.reached + 1);
    opens.back() += " -> " + boardrt::sim::errorName(c.error);
    EXPECT_EQ(b.trace(), opens);
    expectTables(c.reached, -1);
}

INSTANTIATE_TEST_SUITE_P(Runtime, BoardDevicesFailure, ::testing::ValuesIn(failedOpens),
                         boardrt::test::CaseName());
