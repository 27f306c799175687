// SPDX-License-Identifier: MIT
// setBusFrequency through the board's "/dev/hwi2c".
#include <cerrno>
#include <csignal>

#include "AbortedEnd.h"
#include "WireFixture.h"

namespace {
const std::string invalidFrequency = "invalid bus freq, range[10000,400000]\r\n";
}

TEST_F(WireTest, BusFrequencyOutOfRangeIsRefusedWithoutADevice)
{
    // 9999 and 400001 lie one step outside the range. The last two have the top bit set, so a
    // signed 32-bit reading would make them negative.
    for (uint32_t frequency : {9999u, 0u, 400001u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(frequency);
        b.calls.clear();
        EXPECT_EQ(stdoutOf([&] { Wire.setBusFrequency(frequency); }), invalidFrequency);
        // An empty trace shows that the range is checked before the device is opened.
        EXPECT_EQ(b.trace(), Trace{});
    }
}

TEST_F(WireTest, BusFrequencyGoesToTheBoardDeviceOnEveryCall)
{
    // Before begin(), and with a transmission under way: neither matters.
    for (uint32_t frequency : {10000u, 400000u, 100000u}) {
        SCOPED_TRACE(frequency);
        b.calls.clear();
        EXPECT_EQ(stdoutOf([&] { Wire.setBusFrequency(frequency); }), "");
        EXPECT_EQ(b.trace(), (Trace{openBusClock(), setBusClock(frequency), closeBusClock()}));
        EXPECT_EQ(b.busFrequency, frequency);
        // The descriptor is opened and closed within each call, so none stays open between calls.
        EXPECT_EQ(b.openCount(), 0u);
    }
    // The bus handle is still 0: the clock device's descriptor is never kept there.
    EXPECT_EQ(TwoWire::i2c_handle, 0);

    begin();
    Wire.startTransmission(0x68);
    Wire.write(uint8_t{9});
    Wire.setBusFrequency(50000);
    // The one queued byte and the open transmission both survive the clock change.
    EXPECT_EQ(TwoWire::txBufferLength, 1);
    EXPECT_EQ(TwoWire::transmitting, 1);
}

namespace {

struct BusClockFailure {
    const char* what;
    bool absent;
    int error;
    // A regular expression matched against what the dying process writes to stderr.
    const char* expected;
};

const BusClockFailure busClockFailures[] = {
    {"device absent", true, ENOENT, "^can't open device: No such file or directory\n" ABORTED_END},
    {"rate refused", false, EINVAL, "^change I2C bus freq fail: Invalid argument\n" ABORTED_END},
    {"device busy", false, EBUSY,
     "^change I2C bus freq fail: Device or resource busy\n" ABORTED_END},
};

}  // namespace

using BusFrequencyDeviceFailure = WireCaseTest<BusClockFailure>;

TEST_P(BusFrequencyDeviceFailure, EndsTheProcess)
{
    const BusClockFailure& c = GetParam();
    // Chooses the step that fails: the open when the device is absent, otherwise the clock request
    // on an opened device.
    if (c.absent) {
        b.makeAbsent("/dev/hwi2c", c.error);
    } else {
        b.refuseIoctl(requestBusClock, c.error);
    }
    // The call runs in a child process, so the abort ends only that child; the fault must be in
    // place beforehand for the child to meet it.
    EXPECT_EXIT(Wire.setBusFrequency(100000), ::testing::KilledBySignal(SIGABRT), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, BusFrequencyDeviceFailure, ::testing::ValuesIn(busClockFailures),
                         boardrt::test::CaseName());
