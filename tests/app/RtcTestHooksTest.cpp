// SPDX-License-Identifier: MIT
// rtc-test's setup and loop against the clock chip of the simulated board.
#include <cerrno>
#include <csignal>

#include "AbortedEnd.h"
#include "AppFixture.h"

namespace {

// Runs the application's setup and loop against a simulated clock chip and checks the printed
// lines, the bytes on the bus and the way the process ends. In a normal run setup prints the
// banner, points the chip at register 0, reads seven registers, shows them, replaces the fields
// given as arguments and writes all seven back. The loop sleeps two seconds and shows the time
// again, which reveals what the chip really kept. So each test prepares registers, faults and
// arguments before it calls setup. Tables feed the parameterised tests, and cases that end the
// process run setup in a child process.
const char banner[] = "RTC test code!\n";
const char usage[] = "usage: rtc-test [year [month [day [hour [minute [second]]]]]]";
// A std::string, unlike the two arrays above, so that banner + i2cFailed compiles. It ends in
// "\r\n", the line end of println, where the time lines end in "\n".
const std::string i2cFailed = "i2c transaction failed\r\n";

// The chip at 23:58:59 on Sunday 12/31/23.
const Bytes lateInTheYear = {0x59, 0x58, 0x23, 0x07, 0x31, 0x12, 0x23};

// Builds the whole write-back message, eight bytes for seven registers in the order seconds,
// minutes, hours, day of week, day, month, year.
Bytes written(std::initializer_list<uint8_t> registers)
{
    // The register pointer 0, then the registers from 0 on.
    Bytes bytes;
    bytes.reserve(registers.size() + 1);
    bytes.push_back(0x00);
    for (uint8_t r : registers) {
        bytes.push_back(r);
    }
    return bytes;
}

}  // namespace

TEST_F(AppTest, SetupSetsTheClockFromTheCommandLine)
{
    b.rtc().setRegisters(lateInTheYear);
    Output o = runSetup({"24", "3", "14", "9", "5", "7"});
    // The line shows the time read from the chip, before the arguments take effect; the new time
    // first appears in the loop.
    EXPECT_EQ(o.out, std::string(banner) + "23:58:59  12/31/23.\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(b.trace(), (Trace{
                             openBus(),
                             tenBit(0),
                             selectAddress(0x68),
                             chipWrite({0x00}),
                             tenBit(0),
                             selectAddress(0x68),
                             chipRead(7, lateInTheYear),
                             tenBit(0),
                             selectAddress(0x68),
                             chipWrite({0x00, 0x07, 0x05, 0x09, 0x07, 0x14, 0x03, 0x24}),
                         }));

    // Each pass sleeps two seconds, then shows the time the chip kept.
    b.calls.clear();
    // Set to 9:5:7, and the two seconds slept move the simulated chip on to 9:5:9; the second pass
    // below gives 9:5:11.
    EXPECT_EQ(runLoop().out, "9:5:9  3/14/24.\n");
    Trace pass = b.trace();
    // front and back need a trace that is not empty, so an empty one has to stop the test here.
    ASSERT_FALSE(pass.empty());
    EXPECT_EQ(pass.front(), "usleep 2000000");
    EXPECT_EQ(pass.back(), chipRead(7, {0x09, 0x05, 0x09, 0x07, 0x14, 0x03, 0x24}));
    EXPECT_EQ(b.trace(boardrt::sim::Op::Usleep).size(), 1u);
    EXPECT_EQ(runLoop().out, "9:5:11  3/14/24.\n");
}

namespace {

// One run of setup: `registers` is loaded into the chip, `shown` is the line printed before the
// write, and `sent` is the complete second message, register pointer included.
struct WriteBack {
    const char* what;
    std::vector<std::string> args;
    Bytes registers;
    const char* shown;
    Bytes sent;
};

// Fields without an argument go back as they were read, without flag bits and in decimal form:
// seconds 0x87 become 0x07, and month 0x1A reads as 20 and returns as 0x20. The day of week has no
// argument and is kept. Arguments are cut to 8 bits and then to BCD: 2024 is 232, sent as 0x72,
// and -1 is 255, sent as 0x95. Numbers beyond 32 bits stop at the nearest limit first, so
// 2147483648 counts as 2147483647 (low byte 255, sent as 0x95) and -2147483649 as -2147483648 (low
// byte 0).
const WriteBack writeBacks[] = {
    {"halt bit, bit 7 of the hour, non-decimal nibble",
     {},
     {0x87, 0x05, 0x89, 0x04, 0x14, 0x1A, 0x24},
     "9:5:7  20/14/24.\n",
     written({0x07, 0x05, 0x09, 0x04, 0x14, 0x20, 0x24})},
    {"year and month",
     {"25", "12"},
     lateInTheYear,
     "23:58:59  12/31/23.\n",
     written({0x59, 0x58, 0x23, 0x07, 0x31, 0x12, 0x25})},
    {"seventh argument and beyond",
     {"24", "3", "14", "9", "5", "7", "99", "x"},
     lateInTheYear,
     "23:58:59  12/31/23.\n",
     written({0x07, 0x05, 0x09, 0x07, 0x14, 0x03, 0x24})},
    {"low 8 bits, no range test",
     {"2024", "13", "-1", "25", "60", "256"},
     lateInTheYear,
     "23:58:59  12/31/23.\n",
     written({0x00, 0x60, 0x25, 0x07, 0x95, 0x13, 0x72})},
    {"as atoi reads them",
     {" 7", "+1", "-0", "\t\n 1"},
     lateInTheYear,
     "23:58:59  12/31/23.\n",
     written({0x59, 0x58, 0x01, 0x07, 0x00, 0x01, 0x07})},
    {"beyond 32 bits",
     {"2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999",
      "-99999999999999999999"},
     lateInTheYear,
     "23:58:59  12/31/23.\n",
     written({0x00, 0x95, 0x00, 0x07, 0x00, 0x95, 0x95})},
};

}  // namespace

using SetupWritesBack = AppCaseTest<WriteBack>;

TEST_P(SetupWritesBack, WhatItReadWhereNoArgumentIsGiven)
{
    const WriteBack& c = GetParam();
    b.rtc().setRegisters(c.registers);
    Output o = runSetup(c.args);
    EXPECT_EQ(o.out, banner + std::string(c.shown));
    EXPECT_EQ(o.err, "");
    // The chip must receive two messages and no more: the register pointer for the read, then the
    // write-back.
    EXPECT_EQ(b.rtc().writes, (std::vector<Bytes>{{0x00}, c.sent}));
}

INSTANTIATE_TEST_SUITE_P(App, SetupWritesBack, ::testing::ValuesIn(writeBacks),
                         boardrt::test::CaseName());

namespace {

// `line` is what the first loop pass prints after setup ran with `year` as its only argument.
struct LargeYear {
    const char* what;
    const char* year;
    const char* line;
};

// The year 2024 is cut to 232 and stored as 0x72, so it reads back as 72; -1 is cut to 255, stored
// as 0x95 and read back as 95. The other fields keep the chip's start, midnight on January 1, plus
// the two seconds slept.
const LargeYear largeYears[] = {
    {"2024", "2024", "0:0:2  1/1/72.\n"},
    {"minus 1", "-1", "0:0:2  1/1/95.\n"},
};

}  // namespace

namespace {

// A chip that keeps 12-hour time (bit 6 of the hours register): shown as
// 0..23, written back in 12-hour form, the hour argument taken as 0..23.
struct TwelveHour {
    const char* what;
    // The raw hours register as loaded into the chip; `sent` is the same register as setup must
    // write it back.
    uint8_t hours;
    std::vector<std::string> args;
    const char* shown;
    uint8_t sent;
};

// Where arguments are given, year, month and day repeat the chip's own date, so only the hour can
// change the message. Hour 13 becomes 0x61: 0x40 for the form, 0x20 for PM and 0x01 for one
// o'clock. Hour 0 becomes 0x52, which is 12 AM.
const TwelveHour twelveHours[] = {
    {"5 PM", 0x65, {}, "17:58:59  12/31/23.\n", 0x65},
    {"12 PM is noon", 0x72, {}, "12:58:59  12/31/23.\n", 0x72},
    {"12 AM is midnight", 0x52, {}, "0:58:59  12/31/23.\n", 0x52},
    {"bit 7 dropped", 0xC9, {}, "9:58:59  12/31/23.\n", 0x49},
    {"hour 0 is 12 AM", 0x65, {"23", "12", "31", "0"}, "17:58:59  12/31/23.\n", 0x52},
    {"hour 12 is 12 PM", 0x41, {"23", "12", "31", "12"}, "1:58:59  12/31/23.\n", 0x72},
    {"hour 13 is 1 PM", 0x41, {"23", "12", "31", "13"}, "1:58:59  12/31/23.\n", 0x61},
    {"hour 23 is 11 PM", 0x52, {"23", "12", "31", "23"}, "0:58:59  12/31/23.\n", 0x71},
};

}  // namespace

using ATwelveHourClock = AppCaseTest<TwelveHour>;

TEST_P(ATwelveHourClock, IsShownAsZeroToTwentyThreeAndKeepsItsForm)
{
    const TwelveHour& c = GetParam();
    Bytes registers = lateInTheYear;
    registers[2] = c.hours;
    b.rtc().setRegisters(registers);
    Output o = runSetup(c.args);
    EXPECT_EQ(o.out, banner + std::string(c.shown));
    EXPECT_EQ(o.err, "");
    // An assertion that stops the test, because the next line indexes the second message.
    ASSERT_EQ(b.rtc().writes.size(), 2u);
    EXPECT_EQ(b.rtc().writes[1], written({0x59, 0x58, c.sent, 0x07, 0x31, 0x12, 0x23}));
}

INSTANTIATE_TEST_SUITE_P(App, ATwelveHourClock, ::testing::ValuesIn(twelveHours),
                         boardrt::test::CaseName());

// 11:59:59 PM turns to 12:00:00 AM of the next day: shown as 0, and the
// chip is left in 12-hour form.
TEST_F(AppTest, ATwelveHourClockTurnsAtMidnight)
{
    b.rtc().setRegisters({0x59, 0x59, 0x71, 0x07, 0x31, 0x12, 0x23});
    EXPECT_EQ(runSetup({}).out, banner + std::string("23:59:59  12/31/23.\n"));
    // Two seconds after 23:59:59 the hour, day, month and year have all rolled over.
    EXPECT_EQ(runLoop().out, "0:0:1  1/1/24.\n");
    EXPECT_EQ(b.rtc().regs[2], 0x52);
}

// No 12-hour form holds an hour past 23: the chip is left as it was.
TEST_F(AppTest, AnHourPastTwentyThreeIsNotWrittenIntoATwelveHourClock)
{
    // The year, month and day given are valid, yet none of them may reach the chip: one unusable
    // hour drops the whole write-back. In 24-hour form the same 25 is written as 0x25, as the
    // table above shows.
    Bytes registers = lateInTheYear;
    registers[2] = 0x65;
    b.rtc().setRegisters(registers);
    Output o = runSetup({"24", "3", "14", "25"});
    EXPECT_EQ(o.out, banner + std::string("17:58:59  12/31/23.\n"));
    EXPECT_EQ(o.err, "rtc-test: clock not written: hour 25 has no 12-hour form\n");
    EXPECT_EQ(b.rtc().writes, (std::vector<Bytes>{{0x00}}));
}

using ALargeYear = AppCaseTest<LargeYear>;

TEST_P(ALargeYear, ComesBackInItsBcdForm)
{
    // The output of setup still shows the old year and is not looked at; the loop's reading is the
    // result.
    runSetup({GetParam().year});
    EXPECT_EQ(runLoop().out, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(App, ALargeYear, ::testing::ValuesIn(largeYears),
                         boardrt::test::CaseName());

TEST_F(AppTest, AClockThatNeverAnswersIsNotWritten)
{
    b.rtc().present = false;
    Output o = runSetup({"24", "3", "14", "9", "5", "7"});
    // These are the values of bytes with all bits set: 165 is 0xFF read as BCD, 85 is 0x7F for the
    // seconds and 45 is 0x3F for the hour.
    EXPECT_EQ(o.out, banner + i2cFailed + "45:165:85  165/165/165.\n");
    EXPECT_EQ(o.err, "rtc-test: clock not written: reading it failed\n");
    // The refused register pointer is the only write tried; setup does not go on to send the time.
    EXPECT_EQ(b.trace(boardrt::sim::Op::Write), Trace{chipWrite({0x00}) + failedWith(ENXIO)});

    Output pass = runLoop();
    EXPECT_EQ(pass.out, i2cFailed + "45:165:85  165/165/165.\n");
    // The loop shows the failed reading again but prints no message about writing, as it writes no
    // time.
    EXPECT_EQ(pass.err, "");
}

namespace {

struct IncompleteReading {
    const char* what;
    // Faults for the seven-byte read and for the register pointer's write; an empty one leaves
    // that transfer alone.
    boardrt::sim::Fault read, write;
    const char* out;
};

// Three bytes carry seconds, minutes and hours, so the time is right while each date field shows
// 165. In the last case all seven bytes arrive and look right, but they must not be written back
// either.
const IncompleteReading incompleteReadings[] = {
    {"three bytes", cutOnceTo(3), {}, "23:58:59  165/165/165.\n"},
    {"no bytes", failsOnce(EIO), {}, "45:165:85  165/165/165.\n"},
    // The register pointer was not set: the bytes read are not
    // known to start at register 0.
    {"pointer write failed", {}, failsOnce(EIO), "i2c transaction failed\r\n23:58:59  12/31/23.\n"},
};

}  // namespace

using AnIncompleteReading = AppCaseTest<IncompleteReading>;

TEST_P(AnIncompleteReading, IsNotWritten)
{
    const IncompleteReading& c = GetParam();
    b.rtc().setRegisters(lateInTheYear);
    b.readFault = c.read;
    b.writeFault = c.write;
    Output o = runSetup({"24"});
    EXPECT_EQ(o.out, banner + std::string(c.out));
    EXPECT_EQ(o.err, "rtc-test: clock not written: reading it failed\n");
    // The one write is the register pointer; writing back would store the filler values of the
    // missing bytes in the chip.
    EXPECT_EQ(b.trace(boardrt::sim::Op::Write).size(), 1u);
    // The next pass reads again as usual.
    EXPECT_EQ(runLoop().out, "23:59:1  12/31/23.\n");
}

INSTANTIATE_TEST_SUITE_P(App, AnIncompleteReading, ::testing::ValuesIn(incompleteReadings),
                         boardrt::test::CaseName());

namespace {

struct FailedWriteBack {
    const char* what;
    boardrt::sim::Fault write;
    // The loop's line after the failure, which tells how much of the message the chip took.
    const char* nextLine;
};

// The first transfer let through is the register pointer, so the fault hits the write-back. Five
// bytes are the pointer, seconds, minutes, hours and day of week: 9:5:7 is stored and shows as
// 9:5:9 two seconds later, beside the old date. When nothing is stored, 23:58:59 runs on to
// 23:59:1.
const FailedWriteBack failedWriteBacks[] = {
    // The write-back after the register pointer's write.
    {"failed", afterTransfers(1, failsOnce(EIO)), "23:59:1  12/31/23.\n"},
    // Five of eight bytes: the time is set, the date is not.
    {"short", afterTransfers(1, cutOnceTo(5)), "9:5:9  12/31/23.\n"},
};

}  // namespace

using AFailedWriteBack = AppCaseTest<FailedWriteBack>;

TEST_P(AFailedWriteBack, IsReportedOnceAndTheLoopGoesOn)
{
    b.rtc().setRegisters(lateInTheYear);
    b.writeFault = GetParam().write;
    Output o = runSetup({"24", "3", "14", "9", "5", "7"});
    // The bus message follows the time line because the reading worked and only the later write
    // failed.
    EXPECT_EQ(o.out, banner + std::string("23:58:59  12/31/23.\n") + i2cFailed);
    EXPECT_EQ(o.err, "rtc-test: clock not written: writing it failed\n");
    EXPECT_EQ(runLoop().out, GetParam().nextLine);
}

INSTANTIATE_TEST_SUITE_P(App, AFailedWriteBack, ::testing::ValuesIn(failedWriteBacks),
                         boardrt::test::CaseName());

TEST_F(AppTest, BadArgumentsStopBeforeTheBus)
{
    // Blanks and a sign may lead a number, but at least one digit must follow and nothing after
    // the digits. "-h" asks for help only as the first argument; after "24" it is a bad number.
    // The last case has five good numbers before the bad one, so all arguments must be checked
    // before the bus is used.
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {{"abc"}, "abc"},
        {{"12abc"}, "12abc"},
        {{""}, ""},
        {{" "}, " "},
        {{"-"}, "-"},
        {{"+"}, "+"},
        {{"1 2"}, "1 2"},
        {{"0x10"}, "0x10"},
        {{"1.5"}, "1.5"},
        {{"24", "-h"}, "-h"},
        {{"24", "3", "14", "9", "5", "7x"}, "7x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        setCommandLine(c.args);
        // Any board call would show on standard error before the message.
        b.onCall = [](const boardrt::sim::Call& call) {
            fprintf(stderr, "%s\n", call.text().c_str());
        };
        // setup runs in a child process, so its exit does not end the tests. The pattern is
        // anchored at both ends and must match all of standard error, so a single board call
        // printed by the hook makes it fail.
        EXPECT_EXIT(setup(), ::testing::ExitedWithCode(2),
                    "^" +
                        literally(std::string("rtc-test: not a number: '") + c.shown + "'\n" +
                                  usage + "\n") +
                        "$");
    }
}

TEST_F(AppTest, HelpStopsBeforeTheBus)
{
    for (const char* help : {"-h", "--help"}) {
        SCOPED_TRACE(help);
        // The number after the help option must have no effect.
        setCommandLine({help, "24"});
        b.onCall = [](const boardrt::sim::Call& call) {
            fprintf(stderr, "%s\n", call.text().c_str());
        };
        // Only standard error is matched, and it must stay empty: no message and no board call.
        // Help ends with status 0, a bad argument with 2.
        EXPECT_EXIT(setup(), ::testing::ExitedWithCode(0), "^$");
    }
}

TEST_F(AppTest, AMissingBusEndsTheProcessAfterTheBanner)
{
    b.makeAbsent(busPath());
    // The text after the colon is the system's wording for ENOENT, added by perror, and abort then
    // ends the child process with SIGABRT.
    EXPECT_EXIT(setup(), ::testing::KilledBySignal(SIGABRT),
                "^can't open device: No such file or directory\n" ABORTED_END);
}
