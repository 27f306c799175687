// SPDX-License-Identifier: MIT
// The runtime's services for applications: the command line, the hooks,
// time and delay, and the end of the process on an unrecoverable error.
//
// The runtime owns `main`. Before anything else it stores the command line
// in `argc` and `argv`; it makes standard output line-buffered and opens
// /dev/null on any of descriptors 0, 1 and 2 that the process was started
// without (so no device can take them); it opens the board's GPIO and ADC
// files (BoardDevices.h), calls `setup` once and then `loop` for ever, each
// pass followed by `serialEventRun` when the program defines one. main never
// returns: the process ends by a signal or through abortWithError.
//
// Compatibility: kept on purpose because programs written against this
// interface rely on them: `argc` and `argv` as plain globals outside any
// namespace; the hooks as plain functions without parameters; the 32-bit
// clocks that wrap (they are not relative to the program's start); one
// usleep per sleep call, its count computed in 32 bits.
#pragma once

#include <cstdint>

// main's argument count and vector (not copied). 0 and null until main runs.
extern int argc;
extern char** argv;

// Application hooks. Every application defines setup and loop;
// serialEventRun is optional (a weak reference: null when not defined).
void setup();
void loop();
void serialEventRun();

// Wall-clock milliseconds since the epoch, low 32 bits: seconds * 1000 +
// microseconds / 1000 from gettimeofday, wrapping every 2^32 ms (49.7 days)
// and jumping when the system clock is set. A failed reading is not seen.
uint32_t currentMillis();
// The same in microseconds: wraps every 2^32 us (71.6 minutes).
uint32_t currentMicros();

// One usleep of ms * 1000 computed in 32 bits: counts up to 4294967 ms are
// exact, larger ones wrap (4294968 ms sleeps 704 us). A sleep cut short by
// a signal returns early without notice.
void sleepMillis(uint32_t ms);
// One usleep(us); its result is ignored.
void sleepMicros(uint32_t us);

// perror(message) (the message, ": ", the system's text for errno and a line
// end on standard error), then abort: the process ends by SIGABRT, with no
// clean-up of its own.
[[noreturn]] void abortWithError(const char* message);

namespace boardrt {

// Whether standard descriptor `fd` (0, 1 or 2) was closed when the process
// started. main opens /dev/null there before any device, so output written
// to it since reached no one.
bool startedWithout(int fd);

}  // namespace boardrt
