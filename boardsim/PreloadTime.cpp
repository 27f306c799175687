// SPDX-License-Identifier: MIT
// The preload's clock: the sleeps and time calls of a program, on board time.
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>

#include "FakeBoard.h"
#include "Preload.h"

namespace {

using boardrt::sim::preload::next;
using boardrt::sim::preload::say;
using boardrt::sim::preload::settings;

using UsleepFn = int (*)(useconds_t);

boardrt::sim::FakeBoard* sim()
{
    return boardrt::sim::preload::board();
}

// A sleep that is not the runtime's: the board's time moves, no pass is
// counted.
void sleptFor(uint64_t micros, const struct timespec* asked, int (*real)(const struct timespec*))
{
    boardrt::sim::FakeBoard* board = sim();
    if (settings().realSleep || board == nullptr) {
        real(asked);
    }
    if (board != nullptr) {
        board->passTime(micros);
    }
}

int realNanosleep(const struct timespec* asked)
{
    using Fn = int (*)(const struct timespec*, struct timespec*);
    static Fn fn = next<Fn>("nanosleep");
    return fn(asked, nullptr);
}

uint64_t microsOf(const struct timespec* t)
{
    if (t == nullptr || t->tv_sec < 0 || t->tv_nsec < 0) {
        return 0;
    }
    return static_cast<uint64_t>(t->tv_sec) * 1000000u + static_cast<uint64_t>(t->tv_nsec) / 1000u;
}

}  // namespace

extern "C" {

// The runtime's sleep: it counts the passes that --passes and --exit-after
// stop after.
BOARD_EXPORT int usleep(useconds_t micros)
{
    boardrt::sim::FakeBoard* board = sim();
    if (board == nullptr) {
        static UsleepFn fn = next<UsleepFn>("usleep");
        return fn(micros);
    }
    const boardrt::sim::BoardConfig& config = settings();
    if (config.exitAfter >= 0 && board->sleepCount() >= static_cast<uint64_t>(config.exitAfter)) {
        say("# ended after " + std::to_string(config.exitAfter) + " passes");
        exit(0);
    }
    if (config.passes >= 0 && board->sleepCount() >= static_cast<uint64_t>(config.passes)) {
        say("# stopped after " + std::to_string(config.passes) + " passes");
        raise(config.stopSignal);
    }
    if (config.realSleep) {
        static UsleepFn fn = next<UsleepFn>("usleep");
        fn(micros);
    }
    return board->usleep(micros);
}

BOARD_EXPORT int nanosleep(const struct timespec* asked, struct timespec* left)
{
    if (asked == nullptr || asked->tv_nsec < 0 || asked->tv_nsec >= 1000000000) {
        errno = EINVAL;
        return -1;
    }
    sleptFor(microsOf(asked), asked, realNanosleep);
    if (left != nullptr) {
        *left = {0, 0};
    }
    return 0;
}

BOARD_EXPORT int clock_nanosleep(clockid_t clock, int flags, const struct timespec* asked,
                                 struct timespec* left)
{
    if (asked == nullptr || asked->tv_nsec < 0 || asked->tv_nsec >= 1000000000) {
        return EINVAL;
    }
    uint64_t micros = microsOf(asked);
    if ((flags & TIMER_ABSTIME) != 0) {
        // Until a time of that clock: the host's clock says how far it is.
        struct timespec now;
        clock_gettime(clock, &now);
        const uint64_t nowMicros = microsOf(&now);
        micros = micros > nowMicros ? micros - nowMicros : 0;
    }
    struct timespec relative = {static_cast<time_t>(micros / 1000000u),
                                static_cast<long>(micros % 1000000u) * 1000};
    sleptFor(micros, &relative, realNanosleep);
    if (left != nullptr && (flags & TIMER_ABSTIME) == 0) {
        *left = {0, 0};
    }
    return 0;
}

BOARD_EXPORT unsigned int sleep(unsigned int seconds)
{
    struct timespec asked = {static_cast<time_t>(seconds), 0};
    sleptFor(static_cast<uint64_t>(seconds) * 1000000u, &asked, realNanosleep);
    return 0;
}

BOARD_EXPORT int gettimeofday(struct timeval* tv, void*)
{
    if (boardrt::sim::FakeBoard* board = sim()) {
        return board->gettimeofday(tv);
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    return 0;
}

}  // extern "C"
