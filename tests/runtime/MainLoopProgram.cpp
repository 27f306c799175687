// SPDX-License-Identifier: MIT
// A small application on the real entry point. It records the order in
// which the runtime calls its hooks, checks what the runtime promised by
// the time setup runs, and ends the process at the fourth pass of loop:
// status 0 when everything held, 1 otherwise (the log says what failed).
//
// Built twice: with DEFINE_SERIAL_EVENT_RUN the program defines the
// optional hook serialEventRun, without it the program has none. With
// MAIN_LOOP_NO_GPIO set, the board has no GPIO files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <boardrt/BoardDevices.h>
#include <boardrt/BoardRuntime.h>
#include <boardrt/TwoWire.h>

#include "FakeBoard.h"

namespace {

std::string events;
bool failed = false;

void check(bool ok, const char* what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        failed = true;
    }
}

const bool noGpio = [] {
    bool absent = getenv("MAIN_LOOP_NO_GPIO") != nullptr;
    if (absent) {
        boardrt::sim::theBoard().makeAbsent(boardrt::sim::gpioDir);
    }
    return absent;
}();

}  // namespace

void setup()
{
    events += "setup";
    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();

    check(argc == 3 && strcmp(argv[1], "first") == 0 && strcmp(argv[2], "second") == 0 &&
              argv[3] == nullptr,
          "argc and argv hold the command line");
    if (noGpio) {
        check(b.trace(boardrt::sim::Op::Open).size() == 1 && gpio_pin_fd[0] == -1 &&
                  gpio_mode_fd[0] == 0 && adc_fd[0] == 0,
              "board set-up stopped at the first GPIO file");
    } else {
        check(b.trace(boardrt::sim::Op::Open).size() == 54 && b.owns(adc_fd[5]),
              "the board files are open before setup");
    }
    check(b.trace().size() == b.trace(boardrt::sim::Op::Open).size(),
          "nothing but the board files is touched before setup");
    check(TwoWire::i2c_handle == 0, "no I2C device is open before begin");

    // Wire is a constructed object by now: it dispatches to TwoWire.
    Stream& stream = Wire;
    check(Wire.timeout == 1000 && Wire.writeError == 0, "Wire is constructed");
    check(stream.read() == -1 && stream.available() == 0 && stream.write(uint8_t{1}) == 1,
          "Wire dispatches to TwoWire");
}

void loop()
{
    static int passes = 0;
    events += " loop";
    if (++passes < 4) {
        return;
    }
#ifdef DEFINE_SERIAL_EVENT_RUN
    const char* expected = "setup loop serial loop serial loop serial loop";
#else
    const char* expected = "setup loop loop loop loop";
#endif
    check(events == expected, "the hooks ran in order");
    printf("%s\n", events.c_str());
    exit(failed ? 1 : 0);
}

#ifdef DEFINE_SERIAL_EVENT_RUN
void serialEventRun()
{
    events += " serial";
}
#endif
