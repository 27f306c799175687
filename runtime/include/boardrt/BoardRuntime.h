// The runtime's services for applications: the command line, the hooks,
// time and delay, and the end of the process on an unrecoverable error.
//
// The runtime owns `main`: it keeps the command line in `argc` and `argv`,
// opens the board's device files, calls `setup` once and then `loop` for
// ever, each pass followed by `serialEventRun` when the program defines it.
#pragma once

#include <cstdint>

// main's argument count and vector (not copied). 0 and null until main runs.
extern int argc;
extern char** argv;

// Application hooks. Every application defines setup and loop;
// serialEventRun is optional.
void setup();
void loop();
void serialEventRun();

// Wall-clock milliseconds and microseconds since the epoch, low 32 bits.
uint32_t currentMillis();
uint32_t currentMicros();

// One usleep each; the microsecond count is computed in 32 bits.
void sleepMillis(uint32_t ms);
void sleepMicros(uint32_t us);

// perror(message), then abort.
[[noreturn]] void abortWithError(const char* message);

namespace boardrt {

// Whether standard descriptor `fd` (0, 1 or 2) was closed when the process
// started. main opens /dev/null there before any device, so output written
// to it since reached no one.
bool startedWithout(int fd);

}  // namespace boardrt
