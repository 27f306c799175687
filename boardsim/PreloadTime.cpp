// SPDX-License-Identifier: MIT
// The preload's clock: the sleeps and time calls of a program, on board time.
//
// A sleep returns at once and moves board time by what was asked (with
// BOARD_REAL_SLEEP the process sleeps that long on the host too). An
// absolute sleep on CLOCK_REALTIME lasts until the board's wall clock (the
// one gettimeofday reports) reads that time; on the other clocks, which
// programs still read from the host (clock_gettime is not the board's), the
// host's clock says how far the time asked is. Durations past the end of
// board time stop there (BoardTime.h).
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "BoardTime.h"
#include "FakeBoard.h"
#include "Preload.h"

// glibc on 32-bit targets (armhf among them) has forms of these calls with
// a 64-bit time_t, which a program built with _TIME_BITS=64 calls instead.
#ifndef BOARDSIM_TIME64_FORMS
#if defined(__TIMESIZE) && __TIMESIZE == 32 && !defined(__USE_TIME_BITS64)
#define BOARDSIM_TIME64_FORMS 1
#else
#define BOARDSIM_TIME64_FORMS 0
#endif
#endif

namespace {

using boardrt::sim::FakeBoard;
using boardrt::sim::preload::next;
using boardrt::sim::preload::say;
using boardrt::sim::preload::settings;

FakeBoard* sim()
{
    return boardrt::sim::preload::board();
}

// A timespec, whatever the width of its fields.
struct Span {
    int64_t seconds;
    int64_t nanos;

    bool valid() const { return nanos >= 0 && nanos < 1000000000; }
    uint64_t micros() const { return boardrt::sim::durationMicros(seconds, nanos); }
};

template <typename Timespec>
Span spanOf(const Timespec* t)
{
    return {static_cast<int64_t>(t->tv_sec), static_cast<int64_t>(t->tv_nsec)};
}

// The host's own sleep of `micros` (BOARD_REAL_SLEEP), as long as a time_t
// allows.
void sleepOnHost(uint64_t micros)
{
    using Fn = int (*)(const struct timespec*, struct timespec*);
    static Fn fn = next<Fn>("nanosleep");
    constexpr auto longest = static_cast<uint64_t>(std::numeric_limits<time_t>::max());
    const uint64_t seconds = micros / 1000000u;
    struct timespec asked = {};
    asked.tv_sec = static_cast<time_t>(seconds > longest ? longest : seconds);
    asked.tv_nsec = static_cast<long>(micros % 1000000u) * 1000;
    fn(&asked, nullptr);
}

// A sleep that is not the runtime's: the board's time moves, no pass is
// counted.
void sleptFor(FakeBoard& board, uint64_t micros)
{
    if (settings().realSleep) {
        sleepOnHost(micros);
    }
    board.passTime(micros);
}

// A relative sleep (nanosleep): 0, or -1 with errno.
int sleepFor(FakeBoard& board, const Span* asked)
{
    if (asked == nullptr || !asked->valid()) {
        errno = asked == nullptr ? EFAULT : EINVAL;
        return -1;
    }
    sleptFor(board, asked->micros());
    return 0;
}

// clock_nanosleep: 0, or the error number.
int sleepOn(FakeBoard& board, clockid_t clock, int flags, const Span* asked)
{
    if (asked == nullptr) {
        return EFAULT;
    }
    if (!asked->valid()) {
        return EINVAL;
    }
    if ((flags & TIMER_ABSTIME) == 0) {
        sleptFor(board, asked->micros());
        return 0;
    }
    if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_ALARM) {
        const int64_t deadline = boardrt::sim::wallClockMicros(asked->seconds, asked->nanos);
        if (settings().realSleep) {
            sleepOnHost(boardrt::sim::wallClockGap(board.wallClock(), deadline));
        }
        board.passTimeUntil(deadline);
        return 0;
    }
    struct timespec now = {};
    clock_gettime(clock, &now);
    const uint64_t nowMicros = spanOf(&now).micros();
    const uint64_t until = asked->micros();
    sleptFor(board, until > nowMicros ? until - nowMicros : 0);
    return 0;
}

template <typename Timespec>
void noneLeft(Timespec* left)
{
    if (left != nullptr) {
        left->tv_sec = 0;
        left->tv_nsec = 0;
    }
}

}  // namespace

extern "C" {

// The runtime's sleep: it counts the passes that --passes and --exit-after
// stop after.
BOARD_EXPORT int usleep(useconds_t micros)
{
    using Fn = int (*)(useconds_t);
    FakeBoard* board = sim();
    if (board == nullptr) {
        static Fn fn = next<Fn>("usleep");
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
        static Fn fn = next<Fn>("usleep");
        fn(micros);
    }
    return board->usleep(micros);
}

BOARD_EXPORT int nanosleep(const struct timespec* asked, struct timespec* left)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(const struct timespec*, struct timespec*);
        static Fn fn = next<Fn>("nanosleep");
        return fn(asked, left);
    }
    Span span{};
    if (asked != nullptr) {
        span = spanOf(asked);
    }
    const int result = sleepFor(*board, asked != nullptr ? &span : nullptr);
    if (result == 0) {
        noneLeft(left);
    }
    return result;
}

BOARD_EXPORT int clock_nanosleep(clockid_t clock, int flags, const struct timespec* asked,
                                 struct timespec* left)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
        static Fn fn = next<Fn>("clock_nanosleep");
        return fn(clock, flags, asked, left);
    }
    Span span{};
    if (asked != nullptr) {
        span = spanOf(asked);
    }
    const int result = sleepOn(*board, clock, flags, asked != nullptr ? &span : nullptr);
    if (result == 0 && (flags & TIMER_ABSTIME) == 0) {
        noneLeft(left);
    }
    return result;
}

BOARD_EXPORT unsigned int sleep(unsigned int seconds)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = unsigned int (*)(unsigned int);
        static Fn fn = next<Fn>("sleep");
        return fn(seconds);
    }
    sleptFor(*board, static_cast<uint64_t>(seconds) * 1000000u);
    return 0;
}

BOARD_EXPORT int gettimeofday(struct timeval* tv, void* zone)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(struct timeval*, void*);
        static Fn fn = next<Fn>("gettimeofday");
        return fn(tv, zone);
    }
    return board->gettimeofday(tv);
}

}  // extern "C"

#if BOARDSIM_TIME64_FORMS

namespace {

// glibc's struct __timespec64 and struct __timeval64 on a 32-bit target:
// the nanoseconds in the half of their 64 bits that a long reads.
struct Timespec64 {
    int64_t tv_sec;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    int32_t padding;
    int32_t tv_nsec;
#else
    int32_t tv_nsec;
    int32_t padding;
#endif
};

struct Timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};

}  // namespace

extern "C" {

BOARD_EXPORT int __nanosleep64(const Timespec64* asked, Timespec64* left)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(const Timespec64*, Timespec64*);
        static Fn fn = next<Fn>("__nanosleep64");
        return fn(asked, left);
    }
    Span span{};
    if (asked != nullptr) {
        span = spanOf(asked);
    }
    const int result = sleepFor(*board, asked != nullptr ? &span : nullptr);
    if (result == 0) {
        noneLeft(left);
    }
    return result;
}

BOARD_EXPORT int __clock_nanosleep_time64(clockid_t clock, int flags, const Timespec64* asked,
                                          Timespec64* left)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(clockid_t, int, const Timespec64*, Timespec64*);
        static Fn fn = next<Fn>("__clock_nanosleep_time64");
        return fn(clock, flags, asked, left);
    }
    Span span{};
    if (asked != nullptr) {
        span = spanOf(asked);
    }
    const int result = sleepOn(*board, clock, flags, asked != nullptr ? &span : nullptr);
    if (result == 0 && (flags & TIMER_ABSTIME) == 0) {
        noneLeft(left);
    }
    return result;
}

BOARD_EXPORT int __gettimeofday64(Timeval64* tv, void* zone)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(Timeval64*, void*);
        static Fn fn = next<Fn>("__gettimeofday64");
        return fn(tv, zone);
    }
    if (tv == nullptr) {
        return board->gettimeofday(nullptr, nullptr);
    }
    return board->gettimeofday(&tv->tv_sec, &tv->tv_usec);
}

}  // extern "C"

#endif  // BOARDSIM_TIME64_FORMS
