// SPDX-License-Identifier: MIT
// The settings and device-description parser on its own, without a preload:
// each refusal with its one-line error, and what good settings and
// descriptions become.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Settings.h"

namespace boardrt::sim {
namespace {

// Feeds made-up environments to the settings parser and checks either the exact refusal or the
// configuration that comes out. Most tests go through parse(), which hands parseSettings a
// null-terminated list of NAME=VALUE strings and returns its verdict, configuration and error
// together. Refusals are tables run by one parameterized test, while accepted settings are checked
// field by field. Later tests cover device and bus descriptions, then the helpers for description
// lines, relative file options, the run's settings file and typing mistakes.
struct Parsed {
    bool ok = false;
    BoardConfig config;
    std::string error;
};

// Parses an environment of NAME=VALUE strings (other variables among them
// are left alone).
Parsed parse(const std::vector<std::string>& environment)
{
    // Holds borrowed pointers into the caller's strings, which is enough because they are used
    // only during the call below.
    std::vector<const char*> entries;
    entries.push_back("PATH=/usr/bin");
    // This name shares its first letters with the settings but does not begin with BOARD_, so it
    // must not be refused as an unknown setting. Every case run through here checks that as well.
    entries.push_back("BOARDSIM_LIBRARY=/x/libboardsim.so");
    for (const std::string& e : environment) {
        entries.push_back(e.c_str());
    }
    // The list has no length beside it; the parser finds its end by this null pointer, as with the
    // environment of a process.
    entries.push_back(nullptr);
    Parsed p;
    p.ok = parseSettings(entries.data(), p.config, p.error);
    return p;
}

// The bus the build is configured for. Expected messages and placements are put together from it,
// so they hold for another configured bus as well.
const std::string bus = configuredBus();

// --- refusals -----------------------------------------------------------------

struct Refusal {
    // Names the case in test output only; the parser never sees it.
    const char* what;
    std::vector<std::string> environment;
    std::string error;  // the whole line; with prefixOnly, how it starts
    bool prefixOnly = false;
};

// GoogleTest prints a parameter through this operator when a case fails. It has to stay in the
// namespace of Refusal to be found.
std::ostream& operator<<(std::ostream& out, const Refusal& r)
{
    return out << r.what;
}

// Carries no state of its own. It ties the test body below to the tables that are instantiated for
// it, so a new refusal needs only a new table entry.
class SettingsRefused : public testing::TestWithParam<Refusal> {};

// Runs once for each entry of every table instantiated for this fixture.
TEST_P(SettingsRefused, WithOneLine)
{
    const Refusal& r = GetParam();
    Parsed p = parse(r.environment);
    EXPECT_FALSE(p.ok);
    if (r.prefixOnly) {
        // Used where the rest of the message is long or belongs to a chip model. An error shorter
        // than the expected start simply compares unequal, since substr cuts at the end of the
        // string.
        EXPECT_EQ(p.error.substr(0, r.error.size()), r.error) << p.error;
    } else {
        EXPECT_EQ(p.error, r.error);
    }
    // Checked for prefix cases too, where a line break further along would otherwise go unseen. It
    // also matters for descriptions of several lines: the message may quote only the line at
    // fault.
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
}

// The upper end is 2^31 - 1, the largest 32-bit signed count. Messages about sleeps, skips and
// transfers share this text.
const std::string countRange = "0..2147483647";

// A near miss gets one suggestion, and a name that resembles nothing gets the list of known
// settings instead. That list grows with each new setting, so only its start is compared. The last
// case puts a valid setting first, to show that the search goes on to the bad name after it.
INSTANTIATE_TEST_SUITE_P(
    Names, SettingsRefused,
    testing::Values(Refusal{"typo",
                            {"BOARD_PASES=1"},
                            "unknown setting BOARD_PASES (did you mean BOARD_PASSES?)"},
                    Refusal{"typo of a new one",
                            {"BOARD_EXIT_AFTR=1"},
                            "unknown setting BOARD_EXIT_AFTR (did you mean BOARD_EXIT_AFTER?)"},
                    Refusal{"nothing near",
                            {"BOARD_COFFEE_MAKER=on"},
                            "unknown setting BOARD_COFFEE_MAKER (known: BOARD_BUS, BOARD_DEVICES, ",
                            true},
                    Refusal{"unknown among good ones",
                            {"BOARD_PASSES=1", "BOARD_RTC_ABSNT=1"},
                            "unknown setting BOARD_RTC_ABSNT (did you mean BOARD_RTC_ABSENT?)"}));

// Several values would pass if they were cut to 32 bits: 4294967296 would become 0, error
// 4294967301 would become 5, and request 0x100000703 would become 0x703. The time limit comes from
// microseconds in 64 bits: 9223372036854 seconds are 9223372036854000000, just below 2^63, and one
// second more is past it. The leading blank and the minus signs matter because the C library's
// number functions accept both.
INSTANTIATE_TEST_SUITE_P(
    Numbers, SettingsRefused,
    testing::Values(
        Refusal{"passes at 2^32 (wrapped to 0 before)",
                {"BOARD_PASSES=4294967296"},
                "BOARD_PASSES=4294967296: not a count of sleeps in " + countRange},
        Refusal{"passes at 2^31",
                {"BOARD_PASSES=2147483648"},
                "BOARD_PASSES=2147483648: not a count of sleeps in " + countRange},
        Refusal{"passes far beyond 64 bits",
                {"BOARD_PASSES=99999999999999999999999"},
                "BOARD_PASSES=99999999999999999999999: not a count of sleeps in " + countRange},
        Refusal{"negative passes",
                {"BOARD_PASSES=-1"},
                "BOARD_PASSES=-1: not a count of sleeps in " + countRange},
        Refusal{"passes with a blank",
                {"BOARD_PASSES= 3"},
                "BOARD_PASSES= 3: not a count of sleeps in " + countRange},
        Refusal{"empty passes",
                {"BOARD_PASSES="},
                "BOARD_PASSES=: not a count of sleeps in " + countRange},
        Refusal{"exit-after at 2^32",
                {"BOARD_EXIT_AFTER=4294967296"},
                "BOARD_EXIT_AFTER=4294967296: not a count of sleeps in " + countRange},
        Refusal{"skip at 2^31",
                {"BOARD_READ_FAIL=EIO:2147483648"},
                "BOARD_READ_FAIL=EIO:2147483648: SKIP '2147483648': not a count in " + countRange},
        Refusal{"negative skip",
                {"BOARD_WRITE_FAIL=EIO:-1"},
                "BOARD_WRITE_FAIL=EIO:-1: SKIP '-1': not a count in " + countRange},
        Refusal{"negative skip of a short read",
                {"BOARD_SHORT_READ=3:-1"},
                "BOARD_SHORT_READ=3:-1: SKIP '-1': not a count in " + countRange},
        Refusal{"skip of an ioctl at 2^32",
                {"BOARD_IOCTL_FAIL=0x703:EBUSY:4294967296"},
                "BOARD_IOCTL_FAIL=0x703:EBUSY:4294967296: SKIP '4294967296': not a count in " +
                    countRange},
        Refusal{"short write beyond a transfer",
                {"BOARD_SHORT_WRITE=8193"},
                "BOARD_SHORT_WRITE=8193: N '8193': not a byte count in 0..8192"},
        Refusal{"negative short read",
                {"BOARD_SHORT_READ=-3"},
                "BOARD_SHORT_READ=-3: N '-3': not a byte count in 0..8192"},
        Refusal{"three parts", {"BOARD_SHORT_READ=3:1:1"}, "BOARD_SHORT_READ=3:1:1: not N[:SKIP]"},
        Refusal{"time beyond 64-bit microseconds",
                {"BOARD_TIME=9223372036855"},
                "BOARD_TIME=9223372036855: not whole seconds since 1970 in "
                "-9223372036854..9223372036854"},
        Refusal{"time below 64-bit microseconds",
                {"BOARD_TIME=-9223372036855"},
                "BOARD_TIME=-9223372036855: not whole seconds since 1970 in "
                "-9223372036854..9223372036854"},
        Refusal{"time in hex",
                {"BOARD_TIME=0x10"},
                "BOARD_TIME=0x10: not whole seconds since 1970 in "
                "-9223372036854..9223372036854"},
        Refusal{"time with a fraction",
                {"BOARD_TIME=1.5"},
                "BOARD_TIME=1.5: not whole seconds since 1970 in "
                "-9223372036854..9223372036854"},
        Refusal{"ioctl request beyond 32 bits",
                {"BOARD_IOCTL_FAIL=0x100000703:EBUSY"},
                "BOARD_IOCTL_FAIL=0x100000703:EBUSY: REQUEST '0x100000703': not a request "
                "number in 0..0xffffffff"},
        Refusal{"ioctl without error",
                {"BOARD_IOCTL_FAIL=0x703"},
                "BOARD_IOCTL_FAIL=0x703: '0x703': not REQUEST:ERRNO[:SKIP]"},
        Refusal{"error number 0",
                {"BOARD_READ_FAIL=0"},
                "BOARD_READ_FAIL=0: ERRNO '0': not an error name (EIO, ENXIO, EBUSY, ...) or "
                "number 1..133"},
        Refusal{"error number past Linux's",
                {"BOARD_READ_FAIL=4294967301"},
                "BOARD_READ_FAIL=4294967301: ERRNO '4294967301': not an error name (EIO, ENXIO, "
                "EBUSY, ...) or number 1..133"},
        Refusal{"unknown error name",
                {"BOARD_WRITE_FAIL=EWHAT"},
                "BOARD_WRITE_FAIL=EWHAT: ERRNO 'EWHAT': not an error name (EIO, ENXIO, EBUSY, "
                "...) or number 1..133"},
        Refusal{"absent path with a bad error",
                {"BOARD_ABSENT=/dev/i2c-2=EWHAT"},
                "BOARD_ABSENT=/dev/i2c-2=EWHAT: 'EWHAT': not an error name (EIO, ENXIO, EBUSY, "
                "...) or number 1..133"},
        Refusal{"relative absent path",
                {"BOARD_ABSENT=dev/i2c-2"},
                "BOARD_ABSENT=dev/i2c-2: 'dev/i2c-2': not an absolute path"}));

// Words are matched exactly and an empty value is no word, so neither "true" nor nothing at all
// counts as yes or no. A bus number with a leading zero is refused, which leaves one spelling for
// each device path. An empty file name is an error here, unlike the empty lists that OtherSettings
// accepts.
INSTANTIATE_TEST_SUITE_P(
    Words, SettingsRefused,
    testing::Values(
        Refusal{"rtc absent: maybe",
                {"BOARD_RTC_ABSENT=maybe"},
                "BOARD_RTC_ABSENT=maybe: not one of 1, 0, yes, no"},
        Refusal{"rtc absent: empty",
                {"BOARD_RTC_ABSENT="},
                "BOARD_RTC_ABSENT=: not one of 1, 0, yes, no"},
        Refusal{"real sleep: true",
                {"BOARD_REAL_SLEEP=true"},
                "BOARD_REAL_SLEEP=true: not one of 1, 0, yes, no"},
        Refusal{"real sleep: 2",
                {"BOARD_REAL_SLEEP=2"},
                "BOARD_REAL_SLEEP=2: not one of 1, 0, yes, no"},
        Refusal{"nak error EIO",
                {"BOARD_NAK_ERROR=EIO"},
                "BOARD_NAK_ERROR=EIO: not one of ENXIO, EREMOTEIO"},
        Refusal{"bus beyond what a capture shows",
                {"BOARD_BUS=/dev/i2c-128"},
                "BOARD_BUS=/dev/i2c-128: not /dev/i2c-N with N in 0..127"},
        Refusal{"bus with a leading zero",
                {"BOARD_BUS=/dev/i2c-01"},
                "BOARD_BUS=/dev/i2c-01: not /dev/i2c-N with N in 0..127"},
        Refusal{"bus of another kind",
                {"BOARD_BUS=/dev/spidev0.0"},
                "BOARD_BUS=/dev/spidev0.0: not /dev/i2c-N with N in 0..127"},
        Refusal{"empty log", {"BOARD_LOG="}, "BOARD_LOG=: needs a file, or - for standard error"},
        Refusal{"empty capture", {"BOARD_PCAP="}, "BOARD_PCAP=: needs a file"},
        Refusal{"empty dump", {"BOARD_DUMP="}, "BOARD_DUMP=: needs a file"}));

// Dates are checked against the calendar and not just by field range: 29 February is refused for
// 2023, while a later test accepts it for 2024. Fields have a fixed width and hold digits only, so
// "1" for a month and "+1" for a day both fail. The last four cases guard settings meant for the
// clock at 0x68 on the configured bus. If a description removed, moved or replaced that clock, or
// already gave its time, the setting is refused and not silently dropped.
INSTANTIATE_TEST_SUITE_P(
    Clock, SettingsRefused,
    testing::Values(
        Refusal{"31 February",
                {"BOARD_RTC=2023-02-31T23:00:00"},
                "BOARD_RTC=2023-02-31T23:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in "
                "2000..2099"},
        Refusal{"29 February of a common year",
                {"BOARD_RTC=2023-02-29T00:00:00"},
                "BOARD_RTC=2023-02-29T00:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in "
                "2000..2099"},
        Refusal{"31 April",
                {"BOARD_RTC=2024-04-31T00:00:00"},
                "BOARD_RTC=2024-04-31T00:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in "
                "2000..2099"},
        Refusal{"past the chip's century",
                {"BOARD_RTC=2100-01-01T00:00:00"},
                "BOARD_RTC=2100-01-01T00:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in "
                "2000..2099"},
        Refusal{"hour 24",
                {"BOARD_RTC=2024-01-01T24:00:00"},
                "BOARD_RTC=2024-01-01T24:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in "
                "2000..2099"},
        Refusal{"one-digit month",
                {"BOARD_RTC=2024-1-01T00:00:00"},
                "BOARD_RTC=2024-1-01T00:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in "
                "2000..2099"},
        Refusal{"signed field",
                {"BOARD_RTC=2024-01-+1T00:00:00"},
                "BOARD_RTC=2024-01-+1T00:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in "
                "2000..2099"},
        Refusal{"register byte of three digits",
                {"BOARD_RTC_REGS=00 1ff"},
                "BOARD_RTC_REGS=00 1ff: '1ff': not a hex byte (one or two digits)"},
        Refusal{"register byte not hex",
                {"BOARD_RTC_REGS=0g"},
                "BOARD_RTC_REGS=0g: '0g': not a hex byte (one or two digits)"},
        Refusal{"65 registers",
                {"BOARD_RTC_REGS=" +
                 [] {
                     // Builds 65 register bytes, each followed by a blank, 195 characters in all.
                     // The message quotes the value, so the case compares only how it starts.
                     std::string regs;
                     for (int i = 0; i < 65; ++i) {
                         regs += "00 ";
                     }
                     return regs;
                 }()},
                "BOARD_RTC_REGS=00 00 ",
                true},
        Refusal{"time of a clock a description removed",
                {"BOARD_DEVICES=0x68=none", "BOARD_RTC=2024-01-01T00:00:00"},
                "BOARD_RTC=2024-01-01T00:00:00: no clock at 0x68 on " + bus +
                    " (the device descriptions moved or removed it)"},
        Refusal{"absent clock that was moved",
                {"BOARD_DEVICES=0x69=rtc", "BOARD_RTC_ABSENT=1"},
                "BOARD_RTC_ABSENT=1: no clock at 0x68 on " + bus +
                    " (the device descriptions moved or removed it)"},
        Refusal{"registers of a clock replaced by another chip",
                {"BOARD_DEVICES=0x68=regs", "BOARD_RTC_REGS=00"},
                "BOARD_RTC_REGS=00: no clock at 0x68 on " + bus +
                    " (the device descriptions moved or removed it)"},
        Refusal{
            "time given twice",
            {"BOARD_DEVICES=0x68=rtc,time=2024-05-05T00:00:00", "BOARD_RTC=2024-01-01T00:00:00"},
            "BOARD_RTC=2024-01-01T00:00:00: the clock at 0x68 on " + bus +
                " has time= in its description (0x68=rtc,time=2024-05-05T00:00:00)"}));

// The stop signal has to end the program, so signals whose default action is to ignore, stop or
// continue are refused, each with its reason. The numbers are those of Linux on x86 and ARM, where
// 17 is SIGCHLD and 19 is SIGSTOP. SIGRTMAX is looked up while the test runs, because the C
// library may offer it as a function call and not as a constant. Names are taken without their SIG
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Signals, SettingsRefused,
    testing::Values(
        Refusal{"SIGCHLD",
                {"BOARD_STOP_SIGNAL=17"},
                "BOARD_STOP_SIGNAL=17: signal 17 is ignored by default: the stop signal must end "
                "the program"},
        Refusal{"SIGCONT",
                {"BOARD_STOP_SIGNAL=18"},
                "BOARD_STOP_SIGNAL=18: signal 18 continues a process: the stop signal must end "
                "the program"},
        Refusal{"SIGSTOP",
                {"BOARD_STOP_SIGNAL=19"},
                "BOARD_STOP_SIGNAL=19: signal 19 stops a process without ending it: the stop "
                "signal must end the program"},
        Refusal{"SIGTSTP",
                {"BOARD_STOP_SIGNAL=20"},
                "BOARD_STOP_SIGNAL=20: signal 20 stops a process without ending it: the stop "
                "signal must end the program"},
        Refusal{"SIGTTIN",
                {"BOARD_STOP_SIGNAL=21"},
                "BOARD_STOP_SIGNAL=21: signal 21 stops a process without ending it: the stop "
                "signal must end the program"},
        Refusal{"SIGTTOU",
                {"BOARD_STOP_SIGNAL=22"},
                "BOARD_STOP_SIGNAL=22: signal 22 stops a process without ending it: the stop "
                "signal must end the program"},
        Refusal{"SIGURG",
                {"BOARD_STOP_SIGNAL=23"},
                "BOARD_STOP_SIGNAL=23: signal 23 is ignored by default: the stop signal must end "
                "the program"},
        Refusal{"SIGWINCH",
                {"BOARD_STOP_SIGNAL=28"},
                "BOARD_STOP_SIGNAL=28: signal 28 is ignored by default: the stop signal must end "
                "the program"},
        Refusal{"the C library's own",
                {"BOARD_STOP_SIGNAL=32"},
                "BOARD_STOP_SIGNAL=32: signal 32 is the C library's own: the stop signal must "
                "end the program"},
        Refusal{"signal 0",
                {"BOARD_STOP_SIGNAL=0"},
                "BOARD_STOP_SIGNAL=0: not one of TERM, INT, KILL, HUP, QUIT, ABRT, USR1, USR2, "
                "ALRM, PIPE or a signal number 1.." +
                    std::to_string(SIGRTMAX)},
        Refusal{"past the last signal",
                {"BOARD_STOP_SIGNAL=" + std::to_string(SIGRTMAX + 1)},
                "BOARD_STOP_SIGNAL=" + std::to_string(SIGRTMAX + 1) +
                    ": not one of TERM, INT, KILL, HUP, QUIT, ABRT, USR1, USR2, ALRM, PIPE or a "
                    "signal number 1.." +
                    std::to_string(SIGRTMAX)},
        Refusal{"a name with SIG",
                {"BOARD_STOP_SIGNAL=SIGTERM"},
                "BOARD_STOP_SIGNAL=SIGTERM: not one of TERM, INT, KILL, HUP, QUIT, ABRT, USR1, "
                "USR2, ALRM, PIPE or a signal number 1.." +
                    std::to_string(SIGRTMAX)}));

// Device descriptions: the problem named with the description.
INSTANTIATE_TEST_SUITE_P(
    Devices, SettingsRefused,
    testing::Values(
        Refusal{"unknown model",
                {"BOARD_DEVICES=0x50=eprom"},
                "BOARD_DEVICES: 0x50=eprom: unknown model 'eprom' (did you mean eeprom?) (known: "
                "rtc, regs, eeprom, none)"},
        Refusal{"no model",
                {"BOARD_DEVICES=0x50"},
                "BOARD_DEVICES: 0x50: not [BUS:]ADDRESS=MODEL[,KEY=VALUE...]"},
        Refusal{"no address",
                {"BOARD_DEVICES==regs"},
                "BOARD_DEVICES: =regs: address '': not a 7-bit address in 0x03..0x77 (decimal or "
                "0x hex)"},
        Refusal{"address past 7-bit devices",
                {"BOARD_DEVICES=0x78=regs"},
                "BOARD_DEVICES: 0x78=regs: address '0x78': not a 7-bit address in 0x03..0x77 "
                "(decimal or 0x hex)"},
        Refusal{"reserved address",
                {"BOARD_DEVICES=0x02=regs"},
                "BOARD_DEVICES: 0x02=regs: address '0x02': not a 7-bit address in 0x03..0x77 "
                "(decimal or 0x hex)"},
        Refusal{"ten-bit address",
                {"BOARD_DEVICES=0x150=regs"},
                "BOARD_DEVICES: 0x150=regs: address '0x150': not a 7-bit address in 0x03..0x77 "
                "(decimal or 0x hex)"},
        Refusal{"negative address",
                {"BOARD_DEVICES=-5=regs"},
                "BOARD_DEVICES: -5=regs: address '-5': not a 7-bit address in 0x03..0x77 "
                "(decimal or 0x hex)"},
        Refusal{"bus of another kind",
                {"BOARD_DEVICES=/dev/spi-0:0x50=regs"},
                "BOARD_DEVICES: /dev/spi-0:0x50=regs: bus '/dev/spi-0': not /dev/i2c-N with N in "
                "0..127"},
        Refusal{"same address twice",
                {"BOARD_DEVICES=0x50=regs\n80=eeprom"},
                "BOARD_DEVICES: 80=eeprom: 0x50 on " + bus +
                    " taken twice (also BOARD_DEVICES: 0x50=regs)"},
        Refusal{"same address twice on another bus",
                {"BOARD_DEVICES=/dev/i2c-7:0x40=regs\n/dev/i2c-7:0x40=regs"},
                "BOARD_DEVICES: /dev/i2c-7:0x40=regs: 0x40 on /dev/i2c-7 taken twice (also "
                "BOARD_DEVICES: /dev/i2c-7:0x40=regs)"},
        Refusal{"option without value",
                {"BOARD_DEVICES=0x50=regs,size"},
                "BOARD_DEVICES: 0x50=regs,size: 'size': not KEY=VALUE"},
        Refusal{"option typo",
                {"BOARD_DEVICES=0x50=regs,szie=4"},
                "BOARD_DEVICES: 0x50=regs,szie=4: unknown option 'szie' (did you mean size?) "
                "(known: size, ",
                true},
        Refusal{"fault word typo",
                {"BOARD_DEVICES=0x50=regs,read-fial=EIO"},
                "BOARD_DEVICES: 0x50=regs,read-fial=EIO: unknown option 'read-fial' (did you "
                "mean read-fail?) (known: ",
                true},
        Refusal{"unknown fault",
                {"BOARD_DEVICES=0x50=regs,fault=asleep"},
                "BOARD_DEVICES: 0x50=regs,fault=asleep: fault=asleep: not one of no-chip, busy, "
                "read-fail, write-fail"},
        Refusal{"a fault given twice",
                {"BOARD_DEVICES=0x50=regs,fault=read-fail,read-fail=EIO:3"},
                "BOARD_DEVICES: 0x50=regs,fault=read-fail,read-fail=EIO:3: read-fail=EIO:3: "
                "read-fail given twice"},
        Refusal{"no-chip twice",
                {"BOARD_DEVICES=0x50=regs,fault=no-chip,no-chip-after=3"},
                "BOARD_DEVICES: 0x50=regs,fault=no-chip,no-chip-after=3: no-chip-after=3: no-chip "
                "given twice"},
        Refusal{"no-chip after 2^31 transfers",
                {"BOARD_DEVICES=0x50=regs,no-chip-after=2147483648"},
                "BOARD_DEVICES: 0x50=regs,no-chip-after=2147483648: no-chip-after=2147483648: not "
                "a count of transfers in " +
                    countRange},
        Refusal{"device skip negative",
                {"BOARD_DEVICES=0x50=regs,write-fail=EIO:-1"},
                "BOARD_DEVICES: 0x50=regs,write-fail=EIO:-1: write-fail=EIO:-1: SKIP '-1': not a "
                "count in " +
                    countRange},
        Refusal{"device short read too long",
                {"BOARD_DEVICES=0x50=regs,short-read=9000"},
                "BOARD_DEVICES: 0x50=regs,short-read=9000: short-read=9000: N '9000': not a byte "
                "count in 0..8192"},
        Refusal{"none with options",
                {"BOARD_DEVICES=0x68=none,size=1"},
                "BOARD_DEVICES: 0x68=none,size=1: none takes no options: it leaves the address "
                "empty"},
        Refusal{"a size the model refuses",
                {"BOARD_DEVICES=0x50=eeprom,size=7"},
                "BOARD_DEVICES: 0x50=eeprom,size=7: size=7: ",
                true},
        Refusal{"contents larger than the chip",
                {"BOARD_DEVICES=0x40=regs,size=2,init=010203"},
                "BOARD_DEVICES: 0x40=regs,size=2,init=010203: init",
                true},
        Refusal{"a clock time the model refuses",
                {"BOARD_DEVICES=0x69=rtc,time=2024-02-30T00:00:00"},
                "BOARD_DEVICES: 0x69=rtc,time=2024-02-30T00:00:00: time=2024-02-30T00:00:00: ",
                true}));

// Bus descriptions: a line "bus N[,KEY=VALUE...]" among the devices.
INSTANTIATE_TEST_SUITE_P(
    Buses, SettingsRefused,
    testing::Values(
        Refusal{"no number",
                {"BOARD_DEVICES=bus ,adapter=smbus"},
                "BOARD_DEVICES: bus ,adapter=smbus: bus '': not N or /dev/i2c-N with N in 0..127 "
                "(bus N[,adapter=i2c|smbus,...])"},
        Refusal{"a number past the capture's",
                {"BOARD_DEVICES=bus 128"},
                "BOARD_DEVICES: bus 128: bus '128': not N or /dev/i2c-N with N in 0..127 (bus "
                "N[,adapter=i2c|smbus,...])"},
        Refusal{"a number with a leading zero",
                {"BOARD_DEVICES=bus 02"},
                "BOARD_DEVICES: bus 02: bus '02': not N or /dev/i2c-N with N in 0..127 (bus "
                "N[,adapter=i2c|smbus,...])"},
        Refusal{"unknown adapter",
                {"BOARD_DEVICES=bus 3,adapter=spi"},
                "BOARD_DEVICES: bus 3,adapter=spi: adapter=spi: not one of i2c, smbus"},
        Refusal{"option typo",
                {"BOARD_DEVICES=bus 3,adaptor=smbus"},
                "BOARD_DEVICES: bus 3,adaptor=smbus: unknown bus option 'adaptor' (did you mean "
                "adapter?) (known: adapter, functionality, nak-error)"},
        Refusal{"a mask past 32 bits",
                {"BOARD_DEVICES=bus 3,adapter=smbus,functionality=0x100000000"},
                "BOARD_DEVICES: bus 3,adapter=smbus,functionality=0x100000000: "
                "functionality=0x100000000: not a mask of I2C_FUNC_* bits in 0..0xffffffff"},
        Refusal{"a mask without the SMBus adapter",
                {"BOARD_DEVICES=bus 3,functionality=0x10000"},
                "BOARD_DEVICES: bus 3,functionality=0x10000: functionality= narrows an SMBus "
                "adapter: give adapter=smbus too"},
        Refusal{"an error the bus cannot give",
                {"BOARD_DEVICES=bus 3,nak-error=EIO"},
                "BOARD_DEVICES: bus 3,nak-error=EIO: nak-error=EIO: not one of ENXIO, EREMOTEIO, "
                "ENODEV"},
        Refusal{"an option twice",
                {"BOARD_DEVICES=bus 3,adapter=i2c,adapter=smbus"},
                "BOARD_DEVICES: bus 3,adapter=i2c,adapter=smbus: adapter= given twice"},
        Refusal{"one bus twice, spelled two ways",
                {"BOARD_DEVICES=bus 3\nbus /dev/i2c-3,adapter=smbus"},
                "BOARD_DEVICES: bus /dev/i2c-3,adapter=smbus: /dev/i2c-3 described twice (also "
                "BOARD_DEVICES: bus 3)"}));

// --- what good settings become --------------------------------------------------

TEST(Settings, NothingSetIsTheDefaultBoard)
{
    // An empty list still goes through parse(), so the two unrelated variables are present and
    // must not change the defaults.
    Parsed p = parse({});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.busPath, BOARDRT_I2C_DEVICE);
    // The board is never empty by default: one clock sits on the configured bus. Later tests rely
    // on this when they look for their own chip at index 1.
    ASSERT_EQ(p.config.devices.size(), 1u);
    const DeviceConfig& clock = p.config.devices[0];
    EXPECT_EQ(clock.bus, BOARDRT_I2C_DEVICE);
    EXPECT_EQ(clock.address, 0x68);
    EXPECT_EQ(clock.model, "rtc");
    EXPECT_TRUE(clock.options.empty());
    // An unarmed fault is one that never strikes, so the default clock answers from the first
    // transfer.
    EXPECT_FALSE(clock.faults.noAck.armed());
    // -1 stands for "not set". It lies outside the accepted range 0..2147483647, so it cannot be
    // confused with a given count, 0 included.
    EXPECT_EQ(p.config.passes, -1);
    EXPECT_EQ(p.config.exitAfter, -1);
    EXPECT_EQ(p.config.stopSignal, SIGTERM);
    // An optional and not a marker value, because zero and negative times are valid settings.
    EXPECT_FALSE(p.config.wallSeconds.has_value());
    EXPECT_FALSE(p.config.realSleep);
    EXPECT_FALSE(p.config.nakIsRemoteIo);
    EXPECT_FALSE(p.config.readFail.armed());
    EXPECT_FALSE(p.config.shortRead.armed());
}

TEST(Settings, CountsAtTheirLimits)
{
    // Each of these is the last value accepted. The refusal tables hold the first value beyond the
    // upper count limit and beyond either end of the time range.
    Parsed p = parse({"BOARD_PASSES=2147483647", "BOARD_EXIT_AFTER=0", "BOARD_TIME=-9223372036854",
                      "BOARD_READ_FAIL=EIO:2147483647"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.passes, 2147483647);
    // Zero is a real setting here and must stay apart from the -1 of an unset one.
    EXPECT_EQ(p.config.exitAfter, 0);
    EXPECT_EQ(p.config.wallSeconds, -9223372036854LL);
    EXPECT_EQ(p.config.readFail.skip, 2147483647);

    // The whole result is replaced, so nothing from the first environment carries over into these
    // checks.
    p = parse({"BOARD_TIME=9223372036854", "BOARD_SHORT_WRITE=8192"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.wallSeconds, 9223372036854LL);
    // 8192 bytes is the longest short transfer that can be asked for; 8193 is refused.
    EXPECT_EQ(p.config.shortWrite.limit, 8192u);
}

// A failed read and a short read each keep their own fault and count.
TEST(Settings, ReadFailureAndShortReadAreApart)
{
    // The error may be given by name or by number: 5 is EIO on Linux. The part after the colon is
    // the number of calls let through before the fault begins.
    Parsed p = parse({"BOARD_READ_FAIL=EIO:1", "BOARD_SHORT_READ=3:2", "BOARD_WRITE_FAIL=5",
                      "BOARD_SHORT_WRITE=0"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.readFail.error, EIO);
    EXPECT_EQ(p.config.readFail.skip, 1);
    // The settings offer no way to say how often a fault strikes, so its count stays at -1.
    EXPECT_EQ(p.config.readFail.times, -1);
    // A short transfer is described by its byte limit, not by an error number, so error stays 0.
    EXPECT_EQ(p.config.shortRead.error, 0);
    EXPECT_EQ(p.config.shortRead.limit, 3u);
    EXPECT_EQ(p.config.shortRead.skip, 2);
    EXPECT_EQ(p.config.shortRead.times, -1);
    EXPECT_EQ(p.config.writeFail.error, 5);
    // A limit of 0 is a real fault, a write that takes no bytes. Whether a short write is armed
    // can therefore not be judged by its limit being nonzero.
    EXPECT_TRUE(p.config.shortWrite.armed());
    EXPECT_EQ(p.config.shortWrite.limit, 0u);
}

// A word as written in the setting, and whether it must switch the setting on.
struct SwitchCase {
    const char* value;
    bool on;
};

// Lets the test below run once for each accepted word.
class SettingsSwitch : public testing::TestWithParam<SwitchCase> {};

// "no" means no.
TEST_P(SettingsSwitch, ReadsItsWord)
{
    const SwitchCase& c = GetParam();
    // One word goes to two settings in a single parse, which shows that both read it alike.
    Parsed p = parse(
        {std::string("BOARD_REAL_SLEEP=") + c.value, std::string("BOARD_RTC_ABSENT=") + c.value});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.realSleep, c.on);
    ASSERT_EQ(p.config.devices.size(), 1u);
    // An absent clock is still listed as a device; it is absent only in that its no-acknowledge
    // fault is armed. That is why the size is one for "yes" as well as for "no".
    EXPECT_EQ(p.config.devices[0].faults.noAck.armed(), c.on);
}

// These four are all the words the refusal message offers. The two "on" words also serve as a
// contrast to "no", which a mere test for a nonempty value would take as on.
INSTANTIATE_TEST_SUITE_P(Words, SettingsSwitch,
                         testing::Values(SwitchCase{"1", true}, SwitchCase{"yes", true},
                                         SwitchCase{"0", false}, SwitchCase{"no", false}));

// Shows how BOARD_RTC_ABSENT becomes a fault of the clock, and where the error of that fault comes
// from.
TEST(Settings, AbsentClockDoesNotAcknowledgeWithTheBoardsError)
{
    Parsed p = parse({"BOARD_RTC_ABSENT=1"});
    ASSERT_TRUE(p.ok) << p.error;
    // Refers into p, so it must not be used once p is assigned again below; the second half looks
    // the fault up anew.
    const Fault& noAck = p.config.devices.at(0).faults.noAck;
    // No transfer is let through first: the clock is missing from the start and stays so.
    EXPECT_EQ(noAck.skip, 0);
    EXPECT_EQ(noAck.times, -1);
    // ENXIO is the error when the board names no other.
    EXPECT_EQ(noAck.error, ENXIO);

    // The error setting stands after the one that needs it and must still reach the clock, so the
    // order in the environment does not matter.
    p = parse({"BOARD_RTC_ABSENT=yes", "BOARD_NAK_ERROR=EREMOTEIO"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.config.nakIsRemoteIo);
    EXPECT_EQ(p.config.devices.at(0).faults.noAck.error, EREMOTEIO);
}

// The clock settings become the clock's own words, time before registers,
// as the chip takes them.
TEST(Settings, ClockSettingsAreTheClocksWords)
{
    // Register bytes may be parted by blanks, commas or tabs, may have one digit and may carry 0x.
    // The value becomes plain pairs of digits: d9, 1a, e3, 5 as 05, and 0x28 as 28.
    Parsed p = parse({"BOARD_RTC=2024-02-29T23:59:58", "BOARD_RTC_REGS=d9 1a,e3\t5 0x28"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.config.devices.size(), 1u);
    using Words = std::vector<std::pair<std::string, std::string>>;
    // The pairs are compared in order, so time has to come before regs.
    EXPECT_EQ(p.config.devices[0].options,
              (Words{{"time", "2024-02-29T23:59:58"}, {"regs", "d91ae30528"}}));
}

TEST(Settings, OtherSettings)
{
    // One environment with the remaining settings. Entries of BOARD_ABSENT are parted by colons
    // and the empty one between two colons is skipped, while BOARD_IOCTL_FAIL parts its entries
    // with commas because colons already separate the fields inside an entry.
    Parsed p = parse({"BOARD_BUS=/dev/i2c-0", "BOARD_STOP_SIGNAL=KILL", "BOARD_LOG=-",
                      "BOARD_PCAP=/tmp/a.pcap", "BOARD_DUMP=out.txt",
                      "BOARD_ABSENT=/dev/i2c-0=EACCES::/sys/devices/virtual/misc/gpio/",
                      "BOARD_IOCTL_FAIL=0x703:EBUSY:2,1860:5"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.busPath, "/dev/i2c-0");
    // The default clock moves along with BOARD_BUS; it is not tied to the bus the build was
    // configured for.
    EXPECT_EQ(p.config.devices.at(0).bus, "/dev/i2c-0");
    EXPECT_EQ(p.config.stopSignal, SIGKILL);
    EXPECT_EQ(p.config.logPath, "-");
    EXPECT_EQ(p.config.capturePath, "/tmp/a.pcap");
    EXPECT_EQ(p.config.dumpPath, "out.txt");
    using Absent = std::vector<std::pair<std::string, int>>;
    // A path without an error of its own gets ENOENT. The trailing slash stays as written.
    EXPECT_EQ(p.config.absent,
              (Absent{{"/dev/i2c-0", EACCES}, {"/sys/devices/virtual/misc/gpio/", ENOENT}}));
    ASSERT_EQ(p.config.ioctlRefusals.size(), 2u);
    EXPECT_EQ(p.config.ioctlRefusals[0].request, 0x703u);
    EXPECT_EQ(p.config.ioctlRefusals[0].fault.error, EBUSY);
    // Only the third field sets the skip: 0x703:EBUSY:2 lets two requests through before the first
    // refusal.
    EXPECT_EQ(p.config.ioctlRefusals[0].fault.skip, 2);
    // Request numbers may be decimal as well as hex: 1860 is 0x744.
    EXPECT_EQ(p.config.ioctlRefusals[1].request, 1860u);
    EXPECT_EQ(p.config.ioctlRefusals[1].fault.error, 5);

    // Signals that end a process by default, by number.
    for (int number : {1, 6, 9, 10, 15, 16, 24, 29, 31, SIGRTMIN, SIGRTMAX}) {
        // The counterpart of the Signals refusals: these numbers all end a process by default.
        // Both ends of the real-time range are included, and SIGRTMIN lies above the numbers the C
        // library keeps for itself.
        p = parse({"BOARD_STOP_SIGNAL=" + std::to_string(number)});
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.config.stopSignal, number);
    }
    // Empty lists are no entries.
    p = parse({"BOARD_ABSENT=", "BOARD_IOCTL_FAIL=", "BOARD_DEVICES=", "BOARD_RTC_REGS="});
    // For settings that hold a list, an empty value means an empty list and is accepted.
    // BOARD_PASSES or BOARD_LOG with an empty value is refused.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.config.absent.empty());
    EXPECT_TRUE(p.config.ioctlRefusals.empty());
    // An empty description list does not remove the default clock; only a description can do that.
    EXPECT_EQ(p.config.devices.size(), 1u);
    EXPECT_TRUE(p.config.devices[0].options.empty());
}

// --- device descriptions ---------------------------------------------------------

struct Placed {
    // Together with the address, this tells chips apart: the same address may be in use on two
    // buses.
    std::string bus;
    int address;
    std::string model;
};

// Needed for EXPECT_EQ on vectors of Placed, which compares element by element and so also checks
// the order.
bool operator==(const Placed& a, const Placed& b)
{
    return a.bus == b.bus && a.address == b.address && a.model == b.model;
}

// Prints the address in decimal, so the clock at 0x68 appears as 104 in a failure message.
std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << p.bus << "@" << p.address << "=" << p.model;
}

// An environment and the chips it must give, in order.
struct Layout {
    const char* what;
    std::vector<std::string> environment;
    std::vector<Placed> devices;
};

// Keeps the test output to the name of the case; without it GoogleTest would have no readable form
// for the whole struct.
std::ostream& operator<<(std::ostream& out, const Layout& l)
{
    return out << l.what;
}

// Separate from SettingsRefused because these environments must all be accepted.
class DeviceLayout : public testing::TestWithParam<Layout> {};

// Compares only where each chip sits and its model. Options and faults have their own tests.
TEST_P(DeviceLayout, PlacesTheChips)
{
    const Layout& l = GetParam();
    Parsed p = parse(l.environment);
    ASSERT_TRUE(p.ok) << p.error;
    std::vector<Placed> got;
    for (const DeviceConfig& d : p.config.devices) {
        // Copies the three compared fields, so a mismatch prints as two short lists of placements.
        got.push_back({d.bus, d.address, d.model});
    }
    // The default clock comes first when it is kept, and described chips follow in the order of
    // their lines.
    EXPECT_EQ(got, l.devices);
}

// The default clock yields in three cases: another chip takes its address, "none" empties it, or a
// description places an rtc anywhere, which counts as moving the clock and not as adding a second
// one. An address without a bus means the configured bus, so with BOARD_BUS=/dev/i2c-5 the chips
// at 0x50 and /dev/i2c-5:0x51 share a bus. Decimal 80 and 0x50 are the same address. The ends 0x03
// and 0x77 are both accepted.
INSTANTIATE_TEST_SUITE_P(
    Clock, DeviceLayout,
    testing::Values(
        Layout{"a chip beside the clock",
               {"BOARD_DEVICES=0x50=eeprom,part=24c02"},
               {{bus, 0x68, "rtc"}, {bus, 0x50, "eeprom"}}},
        Layout{"decimal address and bus named",
               {"BOARD_DEVICES=80=regs\n/dev/i2c-1:0x48=regs,size=4,width=2,init=1900"},
               {{bus, 0x68, "rtc"}, {bus, 0x50, "regs"}, {"/dev/i2c-1", 0x48, "regs"}}},
        Layout{"the clock's place taken", {"BOARD_DEVICES=0x68=regs"}, {{bus, 0x68, "regs"}}},
        Layout{"the clock removed", {"BOARD_DEVICES=0x68=none"}, {}},
        Layout{"the clock moved", {"BOARD_DEVICES=0x6f=rtc"}, {{bus, 0x6f, "rtc"}}},
        Layout{"the clock moved to another bus",
               {"BOARD_DEVICES=/dev/i2c-1:0x68=rtc"},
               {{"/dev/i2c-1", 0x68, "rtc"}}},
        Layout{"the clock described where it is", {"BOARD_DEVICES=0x68=rtc"}, {{bus, 0x68, "rtc"}}},
        Layout{"the clock on the configured bus",
               {"BOARD_BUS=/dev/i2c-5", "BOARD_DEVICES=0x50=regs\n/dev/i2c-5:0x51=regs"},
               {{"/dev/i2c-5", 0x68, "rtc"},
                {"/dev/i2c-5", 0x50, "regs"},
                {"/dev/i2c-5", 0x51, "regs"}}},
        Layout{"the address range's ends",
               {"BOARD_DEVICES=0x03=regs\n0x77=regs"},
               {{bus, 0x68, "rtc"}, {bus, 0x03, "regs"}, {bus, 0x77, "regs"}}},
        Layout{"blank lines and comments",
               {"BOARD_DEVICES=\n# a comment\n  0x50=regs  \n\n   # indented\n"},
               {{bus, 0x68, "rtc"}, {bus, 0x50, "regs"}}}));

// Every bus of the board once, the configured one first, each with its
// adapter; a described bus needs no chip.
TEST(BusDescription, ListsEveryBusWithItsAdapter)
{
    // What one bus must look like, in the order the parser lists the buses.
    struct Expected {
        std::string path;
        AdapterKind adapter;
        // A bus without a functionality option has all 32 bits set, meaning nothing is narrowed.
        unsigned long functionality;
        // 0 means the bus names no error of its own, not that a missing chip succeeds.
        int noAckError;
    };
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        // After the configured bus come the described buses, then those that only a chip names. In
        // the fourth case /dev/i2c-6 therefore precedes /dev/i2c-4, although the chip on 4 is
        // written first. The SMBus case drops the nine characters of "/dev/i2c-" from the
        // configured path to get the bare number that a bus line takes.
        std::vector<Expected> buses;
    } cases[] = {
        {"nothing said: the configured bus, plain I2C",
         {},
         {{bus, AdapterKind::i2c, 0xffffffff, 0}}},
        {"buses without chips, any numbers",
         {"BOARD_DEVICES=bus 0\nbus 127,adapter=i2c"},
         {{bus, AdapterKind::i2c, 0xffffffff, 0},
          {"/dev/i2c-0", AdapterKind::i2c, 0xffffffff, 0},
          {"/dev/i2c-127", AdapterKind::i2c, 0xffffffff, 0}}},
        {"the configured bus as an SMBus adapter, the clock still on it",
         {"BOARD_DEVICES=bus " + bus.substr(9) + ",adapter=smbus,functionality=0x0f070000"},
         {{bus, AdapterKind::smbus, 0x0f070000, 0}}},
        {"a bus only a chip names, and one described after its chip",
         {"BOARD_DEVICES=/dev/i2c-4:0x50=regs\n/dev/i2c-6:0x50=regs\n"
          "bus /dev/i2c-6,adapter=smbus,nak-error=ENODEV"},
         {{bus, AdapterKind::i2c, 0xffffffff, 0},
          {"/dev/i2c-6", AdapterKind::smbus, 0xffffffff, ENODEV},
          {"/dev/i2c-4", AdapterKind::i2c, 0xffffffff, 0}}},
        {"blanks around the number, a tab after the word",
         {"BOARD_DEVICES=bus\t  9,nak-error=EREMOTEIO"},
         {{bus, AdapterKind::i2c, 0xffffffff, 0},
          {"/dev/i2c-9", AdapterKind::i2c, 0xffffffff, EREMOTEIO}}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.environment);
        ASSERT_TRUE(p.ok) << c.what << ": " << p.error;
        // Stops the test on a wrong count, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(p.config.buses.size(), c.buses.size()) << c.what;
        for (size_t i = 0; i < c.buses.size(); ++i) {
            const BusConfig& got = p.config.buses[i];
            EXPECT_EQ(got.path, c.buses[i].path) << c.what;
            EXPECT_EQ(got.adapter, c.buses[i].adapter) << c.what << " " << got.path;
            EXPECT_EQ(got.functionality, c.buses[i].functionality) << c.what << " " << got.path;
            EXPECT_EQ(got.noAckError, c.buses[i].noAckError) << c.what << " " << got.path;
        }
        // A bus line is no chip: the clock stays where it was.
        ASSERT_FALSE(p.config.devices.empty()) << c.what;
        // Index 0 is the default clock even where chips are described too, because it is listed
        // ahead of them.
        EXPECT_EQ(p.config.devices[0].model, "rtc") << c.what;
    }
}

// A chip's no-chip fault answers with the error of its bus.
TEST(BusDescription, AChipsNoChipFaultTakesItsBussError)
{
    // The line for bus 6 comes after the chip that sits on it, so the error can be settled only
    // once all lines have been read.
    Parsed p = parse({"BOARD_NAK_ERROR=EREMOTEIO",
                      "BOARD_DEVICES=/dev/i2c-6:0x50=regs,fault=no-chip\n0x51=regs,fault=no-chip\n"
                      "bus 6,adapter=smbus,nak-error=ENODEV"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.config.devices.size(), 3u);
    // The bus's own nak-error wins over the setting for the whole board.
    EXPECT_EQ(p.config.devices[1].faults.noAck.error, ENODEV);
    // This chip's bus names no error, so the board's BOARD_NAK_ERROR applies.
    EXPECT_EQ(p.config.devices[2].faults.noAck.error, EREMOTEIO);
}

// Faults belong to the simulated bus and options to the chip model. The parser has to sort the two
// apart, or the model would be handed words such as read-fail that it does not know.
TEST(DeviceDescription, FaultWordsAreTakenOutOfTheOptions)
{
    // Every fault word is used at once, in both forms: fault=WORD and a word with its own value.
    Parsed p = parse({"BOARD_NAK_ERROR=EREMOTEIO",
                      "BOARD_DEVICES=0x40=regs,size=16,fault=busy,read-fail=EIO:2,"
                      "write-fail=ETIMEDOUT,short-read=1:4,short-write=2,no-chip-after=5"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.config.devices.size(), 2u);
    const DeviceConfig& d = p.config.devices[1];
    // The text is kept exactly as written, fault words included, since messages quote it.
    EXPECT_EQ(d.description,
              "0x40=regs,size=16,fault=busy,read-fail=EIO:2,write-fail=ETIMEDOUT,short-read=1:4,"
              "short-write=2,no-chip-after=5");
    using Words = std::vector<std::pair<std::string, std::string>>;
    // Only size is left for the model.
    EXPECT_EQ(d.options, (Words{{"size", "16"}}));
    EXPECT_TRUE(d.faults.busy);
    EXPECT_EQ(d.faults.readFail.error, EIO);
    EXPECT_EQ(d.faults.readFail.skip, 2);
    EXPECT_EQ(d.faults.writeFail.error, ETIMEDOUT);
    // Without a skip part the fault applies from the first write.
    EXPECT_EQ(d.faults.writeFail.skip, 0);
    // In short-read=1:4 the first number is the byte limit and the second the number of reads let
    // through before it.
    EXPECT_EQ(d.faults.shortRead.limit, 1u);
    EXPECT_EQ(d.faults.shortRead.skip, 4);
    EXPECT_EQ(d.faults.shortWrite.limit, 2u);
    // no-chip-after=5 is the same fault as no-chip, with five transfers let through first.
    EXPECT_EQ(d.faults.noAck.skip, 5);
    EXPECT_EQ(d.faults.noAck.times, -1);
    EXPECT_EQ(d.faults.noAck.error, EREMOTEIO);
    // None of these words says how often a fault strikes, so all four keep the count -1.
    for (const Fault* f :
         {&d.faults.readFail, &d.faults.writeFail, &d.faults.shortRead, &d.faults.shortWrite}) {
        EXPECT_EQ(f->times, -1);
    }
}

// The plain form fault=WORD takes no error and no skip, so defaults must fill both. The key may
// appear several times as long as each word differs; naming one fault twice is refused.
TEST(DeviceDescription, FaultWordsFromTheStart)
{
    Parsed p = parse({"BOARD_DEVICES=0x40=regs,fault=no-chip,fault=read-fail,fault=write-fail"});
    ASSERT_TRUE(p.ok) << p.error;
    const DeviceConfig& d = p.config.devices.at(1);
    EXPECT_TRUE(d.options.empty());
    EXPECT_FALSE(d.faults.busy);
    EXPECT_EQ(d.faults.noAck.skip, 0);
    // Neither the board nor the bus names an error here, so ENXIO is the default.
    EXPECT_EQ(d.faults.noAck.error, ENXIO);
    EXPECT_TRUE(d.faults.noAck.armed());
    // Read and write failures fall back to EIO, not to the error for a missing chip.
    EXPECT_EQ(d.faults.readFail.error, EIO);
    EXPECT_EQ(d.faults.writeFail.error, EIO);
    EXPECT_FALSE(d.faults.shortRead.armed());
}

// Descriptions handed in with their origins: a problem names the origin.
TEST(DeviceDescription, ProblemsNameWhereTheDescriptionCameFrom)
{
    // Nothing but the end mark: the board is described only by the texts passed beside the
    // environment.
    const char* environment[] = {nullptr};
    // Each entry pairs a description with the place it came from, such as a command-line option or
    // a line of a file.
    std::vector<DeviceText> texts = {{"0x50=regs", "--device 0x50=regs"},
                                     {"0x50=eeprom", "board.txt:4"}};
    BoardConfig config;
    std::string error;
    EXPECT_FALSE(parseSettings(environment, config, error, &texts));
    // The later description is the one at fault and leads the message; the earlier one is named in
    // brackets. Descriptions read from BOARD_DEVICES show that setting as their origin instead.
    EXPECT_EQ(error, "board.txt:4: 0x50 on " + bus + " taken twice (also --device 0x50=regs)");

    texts = {{"0x50=eeprom,size=7", "--device 0x50=eeprom,size=7"}};
    EXPECT_FALSE(parseSettings(environment, config, error, &texts));
    // The 37 characters are the origin, the option and its value with their colons. What follows
    // is the chip model's own wording and is left unchecked.
    EXPECT_EQ(error.substr(0, 37), "--device 0x50=eeprom,size=7: size=7: ") << error;
}

// Line numbers count every line of the text, so that a message can point to the right place in the
// file.
TEST(DescriptionLines, NumbersTheLinesItKeeps)
{
    using Lines = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(descriptionLines("# board\n\n0x50=regs\r\n\t0x51=eeprom # not a comment\n  #x"),
              (Lines{{3, "0x50=regs"}, {4, "0x51=eeprom # not a comment"}}));
    EXPECT_TRUE(descriptionLines("").empty());
}

// A run's processes find the files where the command started, wherever they
// have gone since: relative file options become absolute, nothing else
// changes.
TEST(DeviceDescription, FileOptionsMadeAbsolute)
{
    // The folder is simply put in front: ".." stays as written, and the root folder adds no second
    // slash. Only file and init-file hold paths, so init=0011 is left alone even though it would
    // look like a relative name. An already absolute path does not change either.
    const struct {
        const char* description;
        const char* folder;
        const char* made;
    } cases[] = {
        {"0x50=eeprom,part=24c02,file=mem.bin", "/w", "0x50=eeprom,part=24c02,file=/w/mem.bin"},
        {"0x50=eeprom,file=../up/mem.bin,wp=yes", "/w/x",
         "0x50=eeprom,file=/w/x/../up/mem.bin,wp=yes"},
        {"/dev/i2c-3:0x40=regs,init-file=regs.bin", "/",
         "/dev/i2c-3:0x40=regs,init-file=/regs.bin"},
        {"0x50=eeprom,file=/abs/mem.bin", "/w", "0x50=eeprom,file=/abs/mem.bin"},
        {"0x40=regs,init=0011,fault=no-chip", "/w", "0x40=regs,init=0011,fault=no-chip"},
        {"0x40=regs,file=", "/w", "0x40=regs,file="},  // refused later as written
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withAbsoluteFiles(c.description, c.folder), c.made) << c.description;
    }
}

// The run's settings file: entries of any length (a board of many lines, a
// value holding '=' and blanks) come back as they went in, and the values
// are found by name.
TEST(RunSettings, EntriesComeBackWhole)
{
    std::string devices = "BOARD_DEVICES=";
    // 3000 lines of 50 characters make 150000, well past 131072, the most Linux allows for a
    // single environment string on 4 KiB pages.
    for (int i = 0; i < 3000; ++i) {
        devices += "# a line of a large board file, kept as a comment\n";
    }
    // The one real description after all the comments. If the value were cut short, this is the
    // part that would be lost.
    devices += "0x50=eeprom";
    const std::vector<std::string> entries = {devices, "BOARD_RTC_REGS=00 01 02",
                                              "BOARDSIM_LOG=101 64768 12", "BOARD_LOG=/w/a=b"};
    const std::string text = joinEntries(entries);
    EXPECT_GT(text.size(), size_t{131072}) << "more than one environment string may hold";
    // The first entry holds thousands of line breaks, so a plain split at each newline would fail
    // here.
    EXPECT_EQ(splitEntries(text), entries);
    // The name ends at the first '='; any later one belongs to the value.
    EXPECT_STREQ(entryValue(entries, "BOARD_LOG"), "/w/a=b");
    EXPECT_STREQ(entryValue(entries, "BOARDSIM_LOG"), "101 64768 12");
    // A name has to match as a whole. BOARD is the start of every entry but the name of none.
    EXPECT_EQ(entryValue(entries, "BOARD"), nullptr);
    // An empty text gives no entries, not one empty entry.
    EXPECT_TRUE(splitEntries("").empty());

    std::vector<const char*> environment;
    for (const std::string& e : splitEntries(text)) {
        // Each string is copied because splitEntries returns a temporary list that is gone after
        // this loop; pointers into it would dangle by the time the parser reads them.
        environment.push_back(strdup(e.c_str()));
    }
    environment.push_back(nullptr);
    BoardConfig config;
    std::string error;
    // The entry BOARDSIM_LOG travels in the same list and must be passed over here, not refused as
    // an unknown setting.
    EXPECT_TRUE(parseSettings(environment.data(), config, error)) << error;
    EXPECT_EQ(config.logPath, "/w/a=b");
    for (const char* e : environment) {
        // The last element is the null end mark, which free accepts and ignores. The cast is
        // needed because the list holds pointers to const, as the parser wants them.
        free(const_cast<char*>(e));
    }
}

// The suggestions in the error messages depend on this balance: close enough to help, but silent
// when a guess would mislead.
TEST(NearestWord, OnlyWhenItLooksLikeATypo)
{
    const std::vector<std::string> known = {"--passes", "--pcap", "--device", "--dump"};
    // One missing letter is close enough, and --passes is preferred to the other known words.
    EXPECT_EQ(nearestWord("--pases", known), "--passes");
    EXPECT_EQ(nearestWord("--devcie", known), "--device");  // two letters swapped
    EXPECT_EQ(nearestWord("--pcpa", known), "--pcap");
    // An empty result means that there is nothing to suggest.
    EXPECT_EQ(nearestWord("--frobnicate", known), "");
    EXPECT_EQ(nearestWord("--passes", known), "");  // not a typo at all
}

}  // namespace
}  // namespace boardrt::sim
