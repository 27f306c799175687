// SPDX-License-Identifier: MIT
// Command-line globals, time and delay services, and the end of the process
// on an unrecoverable error.
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <boardrt/BoardRuntime.h>

int argc;
char** argv;

// The clocks are 32-bit counts that wrap exactly as on the 32-bit board,
// whatever the width of the host's time_t and suseconds_t.
uint32_t currentMillis()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_usec) / 1000u;
}

uint32_t currentMicros()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(now.tv_sec) * 1000000u + static_cast<uint32_t>(now.tv_usec);
}

void sleepMillis(uint32_t ms)
{
    usleep(ms * 1000u);  // one request; counts above 4294967 ms wrap
}

void sleepMicros(uint32_t us)
{
    usleep(us);
}

void abortWithError(const char* message)
{
    perror(message);
    abort();
}
