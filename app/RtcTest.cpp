// SPDX-License-Identifier: MIT
// rtc-test: sets the clock chip from the command line, then prints its time
// every two seconds.
//
//   rtc-test [year [month [day [hour [minute [second]]]]]]
//
// Each argument is an integer whose low 8 bits replace the field read from
// the chip; the fields not given are written back as read. The hour is 0..23
// whatever form the chip keeps it in; a chip in 12-hour form is written back
// in 12-hour form.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <boardrt/BoardRuntime.h>
#include <boardrt/DecimalReading.h>
#include <boardrt/TwoWire.h>
#include <boardrt/Version.h>

#include "RtcClock.h"

namespace {

const char usageLine[] = "usage: rtc-test [year [month [day [hour [minute [second]]]]]]";

void printUsage()
{
    printf(
        "%s\n"
        "       rtc-test --help | --version\n"
        "Reads the clock chip at 0x68 on %s, replaces the fields given\n"
        "(each an integer, kept modulo 256, no range check), writes all seven\n"
        "registers back, then prints the chip's time every two seconds:\n"
        "hour:minute:second  month/day/year. The hour is 0..23; a chip that keeps\n"
        "12-hour time is read as 0..23 and written back in its 12-hour form.\n"
        "Runs until it is killed. See rtc-test(1).\n",
        usageLine, boardrt::i2cDevicePath);
}

// Ends a run whose only job was to print (the usage, the version): status 0 only when
// every line reached standard output.
[[noreturn]] void exitAfterOutput()
{
    int error = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        error = errno != 0 ? errno : EIO;
    } else if (boardrt::startedWithout(1)) {
        error = EBADF;  // the lines went to /dev/null in its place
    }
    if (error != 0) {
        fprintf(stderr, "rtc-test: write error: %s\n", strerror(error));
        exit(1);
    }
    exit(0);
}

constexpr int fieldArguments = 6;
uint8_t* const argumentFields[fieldArguments] = {&year, &month,  &dayOfMonth,
                                                 &hour, &minute, &second};

// Checks the command line before anything touches the bus: a bad value
// would otherwise be written into the chip as 0.
void checkArguments(int32_t values[fieldArguments])
{
    if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        printUsage();
        exitAfterOutput();
    }
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("rtc-test (boardrt) %s\n", BOARDRT_VERSION);
        exitAfterOutput();
    }
    for (int i = 0; i < fieldArguments && i + 1 < argc; ++i) {
        // atoi's rules, but the whole argument must be the number: a bad
        // value would otherwise be written into the chip as 0. Values
        // beyond 32 bits saturate as the board's atoi does.
        if (!boardrt::readWholeDecimal(argv[i + 1], values[i])) {
            fprintf(stderr, "rtc-test: not a number: '%s'\n%s\n", argv[i + 1], usageLine);
            exit(2);
        }
    }
}

}  // namespace

void setup()
{
    int32_t values[fieldArguments] = {};
    checkArguments(values);

    puts("RTC test code!");
    Wire.begin();
    if (!readClock()) {
        // Writing back what never arrived would store 165s and 85s, and
        // 85 in the seconds register halts the chip's oscillator.
        fprintf(stderr, "rtc-test: clock not written: reading it failed\n");
        return;
    }
    for (int i = 0; i < fieldArguments && i + 1 < argc; ++i) {
        *argumentFields[i] = static_cast<uint8_t>(values[i]);
    }
    if (twelveHourClock && hour > 23) {
        // A 24-hour chip takes any hour as given; 12-hour form has no
        // place for one past 23.
        fprintf(stderr, "rtc-test: clock not written: hour %d has no 12-hour form\n", hour);
        return;
    }
    if (!writeClock()) {
        // The failure line alone on standard output is easily missed, and a
        // short write may have set the time but not the date.
        fprintf(stderr, "rtc-test: clock not written: writing it failed\n");
    }
}

void loop()
{
    sleepMillis(2000);
    readClock();
}
