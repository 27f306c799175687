// SPDX-License-Identifier: MIT
// The preload's clock: board time is the program's time.
//
// Every clock a program reads for the time of day (CLOCK_REALTIME, its
// coarse and alarm forms, CLOCK_TAI, time, gettimeofday, ftime,
// timespec_get) reads the board's wall clock; every monotonic clock
// (CLOCK_MONOTONIC, CLOCK_BOOTTIME, their coarse, raw and alarm forms)
// reads board time since the run started, counted on from the host's
// monotonic clock at that start (FakeBoard::setMonotonicStart). CLOCK_TAI
// is the wall clock itself, as on a board whose TAI offset nobody set. The
// CPU-time clocks, and ids the board does not know, are the host's.
//
// Every way to sleep (usleep, nanosleep, sleep, thrd_sleep,
// clock_nanosleep) moves that time: a sleep returns at once and moves
// board time and the wall clock by what was asked, rounded up to a whole µs
// (with BOARD_REAL_SLEEP the process sleeps that long on the host too). An
// absolute sleep lasts until the clock it names reads that time. select,
// pselect, poll, ppoll, epoll_wait, epoll_pwait and epoll_pwait2 that wait
// on no descriptor with a timeout are sleeps too; with a descriptor, or
// without a timeout, they are the host's calls, after which board time has
// moved by the whole timeout when it ran out, else by as long as the call
// waited. The C library's timed waits (condition variables, semaphores)
// wait on the host toward the board's deadline and then move board time
// the same way. Durations past the end of board time stop there
// (BoardTime.h).
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "BoardTime.h"
#include "FakeBoard.h"
#include "Preload.h"
#include "UserMemory.h"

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
using boardrt::sim::inUserMemory;
using boardrt::sim::preload::next;
using boardrt::sim::preload::say;
using boardrt::sim::preload::settings;

FakeBoard* sim()
{
    return boardrt::sim::preload::board();
}

// The calls that only read a clock.
enum Reader {
    readClockGettime,
    readTime,
    readGettimeofday,
    readFtime,
    readTimespecGet,
    readClockGettime64,
    readTime64,
    readTimespecGet64,
    readGettimeofday64,
    readerCount
};

// Where a program's call of each reader lands (a sanitizer's interceptor
// when its runtime is loaded first), found once at load: a look-up later
// could come from inside the sanitizer's allocator, where it must not
// allocate.
uintptr_t readerFronts[readerCount] = {};

__attribute__((constructor)) void findReaderFronts()
{
    constexpr const char* names[readerCount] = {
        "clock_gettime",     "time",     "gettimeofday",     "ftime",           "timespec_get",
        "__clock_gettime64", "__time64", "__timespec_get64", "__gettimeofday64"};
    for (int i = 0; i < readerCount; ++i) {
        readerFronts[i] = reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, names[i]));
    }
}

// The board for `reader`, called by code at `caller`. A sanitizer's runtime
// reads the clock inside its allocator, with its own lock held: the board is
// not set up from there (setting it up allocates, and would wait for that
// lock for ever), and until it is, such a reader gets the host's clock,
// which the board's clocks start from. Any other reader sets the board up,
// as every other call does; that includes the runtime's interceptor of the
// same call, which passes on the program's own reading (`caller` in the code
// the program's call lands in, or in the parts the compiler split off beside
// it).
bool inSanitizerRuntime(const void* caller, Reader reader)
{
    Dl_info where;
    if (caller == nullptr || dladdr(caller, &where) == 0 || where.dli_fname == nullptr) {
        return false;
    }
    const char* name = strrchr(where.dli_fname, '/');
    name = name != nullptr ? name + 1 : where.dli_fname;
    bool runtime = false;
    for (const char* library : {"libasan.", "libubsan.", "libtsan.", "liblsan.", "libhwasan."}) {
        runtime = runtime || strncmp(name, library, strlen(library)) == 0;
    }
    if (!runtime) {
        return false;
    }
    constexpr uintptr_t nearby = 2048;
    const auto at = reinterpret_cast<uintptr_t>(caller);
    const uintptr_t front = readerFronts[reader];
    return front == 0 || (at > front ? at - front : front - at) >= nearby;
}

FakeBoard* readersBoard(const void* caller, Reader reader)
{
    if (FakeBoard* board = boardrt::sim::preload::boardIfSetUp()) {
        return board;
    }
    return inSanitizerRuntime(caller, reader) ? nullptr : sim();
}

// A timespec or timeval, whatever the width of its fields; `nanos` holds
// nanoseconds (a timeval's µs times 1000).
struct Span {
    int64_t seconds;
    int64_t nanos;

    bool valid() const { return seconds >= 0 && nanos >= 0 && nanos < 1000000000; }
    uint64_t micros() const { return boardrt::sim::durationMicrosUp(seconds, nanos); }
};

template <typename Timespec>
Span spanOf(const Timespec* t)
{
    return {static_cast<int64_t>(t->tv_sec), static_cast<int64_t>(t->tv_nsec)};
}

template <typename Timeval>
Span spanOfTimeval(const Timeval* t)
{
    const auto micros = static_cast<int64_t>(t->tv_usec);
    // µs outside 0..999999 make the span invalid, as the kernel finds it.
    const int64_t nanos = micros >= 0 && micros < 1000000 ? micros * 1000 : -1;
    return {static_cast<int64_t>(t->tv_sec), nanos};
}

// Which time a clock id reads on the board.
enum class ClockKind { wall, monotonic, host };

ClockKind kindOf(clockid_t clock)
{
    switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_REALTIME_ALARM:
    case CLOCK_TAI:
        return ClockKind::wall;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME:
    case CLOCK_BOOTTIME_ALARM:
        return ClockKind::monotonic;
    default:
        return ClockKind::host;  // the CPU-time clocks, and ids Linux refuses
    }
}

// Clocks Linux cannot sleep on: clock_nanosleep answers ENOTSUP.
bool cannotSleepOn(clockid_t clock)
{
    return clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_REALTIME_COARSE ||
           clock == CLOCK_MONOTONIC_COARSE;
}

// What a clock of `kind` (not host) reads now.
Span reading(FakeBoard& board, ClockKind kind)
{
    if (kind == ClockKind::wall) {
        const int64_t wall = board.wallClock();
        return {boardrt::sim::wholeSeconds(wall), boardrt::sim::microsWithin(wall) * 1000};
    }
    const uint64_t micros = board.monotonicClock();
    return {static_cast<int64_t>(micros / 1000000u),
            static_cast<int64_t>(micros % 1000000u) * 1000};
}

// Stores `span` in `out`: 0, or EOVERFLOW when its seconds do not fit (a
// 32-bit time_t past 2038).
template <typename Timespec>
int store(const Span& span, Timespec* out)
{
    using Seconds = decltype(out->tv_sec);
    if (span.seconds < static_cast<int64_t>(std::numeric_limits<Seconds>::min()) ||
        span.seconds > static_cast<int64_t>(std::numeric_limits<Seconds>::max())) {
        return EOVERFLOW;
    }
    out->tv_sec = static_cast<Seconds>(span.seconds);
    out->tv_nsec = static_cast<decltype(out->tv_nsec)>(span.nanos);
    return 0;
}

// clock_gettime of a board clock: 0, or -1 with errno.
template <typename Timespec>
int readClock(FakeBoard& board, ClockKind kind, Timespec* out)
{
    if (!inUserMemory(out, sizeof *out)) {
        errno = EFAULT;
        return -1;
    }
    const int error = store(reading(board, kind), out);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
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

// clock_nanosleep on a board clock: 0, or the error number.
int sleepOn(FakeBoard& board, clockid_t clock, int flags, const Span* asked)
{
    if (cannotSleepOn(clock)) {
        return ENOTSUP;
    }
    if (asked == nullptr) {
        return EFAULT;
    }
    if (!asked->valid()) {
        return EINVAL;  // as Linux: negative seconds too, relative or not
    }
    if ((flags & TIMER_ABSTIME) == 0) {
        sleptFor(board, asked->micros());
        return 0;
    }
    const bool real = settings().realSleep;
    if (kindOf(clock) == ClockKind::wall) {
        const int64_t deadline = boardrt::sim::wallClockMicrosUp(asked->seconds, asked->nanos);
        if (real) {
            sleepOnHost(boardrt::sim::wallClockGap(board.wallClock(), deadline));
        }
        board.passTimeUntil(deadline);
        return 0;
    }
    const uint64_t deadline = boardrt::sim::durationMicrosUp(asked->seconds, asked->nanos);
    if (real) {
        const uint64_t now = board.monotonicClock();
        sleepOnHost(deadline > now ? deadline - now : 0);
    }
    board.passTimeUntilMonotonic(deadline);
    return 0;
}

template <typename Timespec>
void noneLeft(Timespec* left)
{
    if (left != nullptr && inUserMemory(left, sizeof *left)) {
        left->tv_sec = 0;
        left->tv_nsec = 0;
    }
}

// clock_nanosleep in any timespec width: the board's sleep, or nullopt for
// the host's.
template <typename Timespec>
std::optional<int> boardClockSleep(clockid_t clock, int flags, const Timespec* asked,
                                   Timespec* left)
{
    FakeBoard* board = kindOf(clock) == ClockKind::host ? nullptr : sim();
    if (board == nullptr) {
        return std::nullopt;
    }
    Span span{};
    const bool readable = asked != nullptr && inUserMemory(asked, sizeof *asked);
    if (readable) {
        span = spanOf(asked);
    }
    const int result = sleepOn(*board, clock, flags, readable ? &span : nullptr);
    if (result == 0 && (flags & TIMER_ABSTIME) == 0) {
        noneLeft(left);
    }
    return result;
}

// --- waits on no descriptor -------------------------------------------------

// True when the first `count` bits of each set given are clear: select then
// waits on nothing. False too when a set is not the program's to read (the
// host's call then answers EFAULT).
bool noneSelected(int count, const fd_set* sets[3])
{
    const size_t bytes = (static_cast<size_t>(count) + 7) / 8;
    for (int i = 0; i < 3; ++i) {
        if (sets[i] == nullptr) {
            continue;
        }
        if (!inUserMemory(sets[i], bytes)) {
            return false;
        }
        const auto* bits = reinterpret_cast<const uint8_t*>(sets[i]);
        for (int fd = 0; fd < count; ++fd) {
            if ((bits[fd / 8] & (1u << (fd % 8))) != 0) {
                return false;
            }
        }
    }
    return true;
}

// select or pselect with a timeout and no descriptor in its sets: 0 after
// the board's sleep, -1 with errno for a bad timeout, nullopt for the
// host's call.
std::optional<int> selectSleep(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                               const Span* timeout)
{
    if (timeout == nullptr || count < 0) {
        return std::nullopt;
    }
    const fd_set* sets[3] = {readSet, writeSet, errorSet};
    if (!noneSelected(count, sets)) {
        return std::nullopt;
    }
    FakeBoard* board = sim();
    if (board == nullptr) {
        return std::nullopt;
    }
    if (!timeout->valid()) {
        errno = EINVAL;
        return -1;
    }
    sleptFor(*board, timeout->micros());
    return 0;
}

// poll's descriptors: true when none is one the kernel would wait on (each
// negative, which poll skips), their answers then cleared.
bool noneToPoll(struct pollfd* fds, nfds_t count)
{
    if (count == 0) {
        return true;
    }
    if (count > std::numeric_limits<size_t>::max() / sizeof *fds ||
        !inUserMemory(fds, static_cast<size_t>(count) * sizeof *fds)) {
        return false;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd >= 0) {
            return false;
        }
    }
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
    }
    return true;
}

std::optional<int> pollSleep(struct pollfd* fds, nfds_t count, const Span& timeout)
{
    if (!noneToPoll(fds, count)) {
        return std::nullopt;
    }
    FakeBoard* board = sim();
    if (board == nullptr) {
        return std::nullopt;
    }
    sleptFor(*board, timeout.micros());
    return 0;
}

// True when `epfd` is an epoll instance that watches no descriptor, as its
// entry in /proc/self/fdinfo shows (one "tfd:" line for each watched
// descriptor). Read through syscall(2): the C library's open and read are
// the board's.
bool epollWatchesNothing(int epfd)
{
    if (epfd < 0) {
        return false;
    }
    // The paths on the stack: an event loop calls this at every wait.
    char path[48];
    snprintf(path, sizeof path, "/proc/self/fd/%d", epfd);
    char target[64] = {};
    const long length = syscall(SYS_readlinkat, AT_FDCWD, path, target, sizeof target - 1);
    if (length < 0 || std::strcmp(target, "anon_inode:[eventpoll]") != 0) {
        return false;
    }
    snprintf(path, sizeof path, "/proc/self/fdinfo/%d", epfd);
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The lines before the first "tfd:" are few and short.
    char text[1024] = {};
    long got = 0;
    while (got < static_cast<long>(sizeof text) - 1) {
        const long n = syscall(SYS_read, fd, text + got, sizeof text - 1 - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    syscall(SYS_close, fd);
    return got > 0 && std::strstr(text, "tfd:") == nullptr;
}

std::optional<int> epollSleep(int epfd, struct epoll_event* events, int most, const Span& timeout)
{
    if (most <= 0 ||
        static_cast<size_t>(most) > std::numeric_limits<size_t>::max() / sizeof *events ||
        !inUserMemory(events, static_cast<size_t>(most) * sizeof *events) ||
        !epollWatchesNothing(epfd)) {
        return std::nullopt;  // the host's call answers, or refuses
    }
    FakeBoard* board = sim();
    if (board == nullptr) {
        return std::nullopt;
    }
    sleptFor(*board, timeout.micros());
    return 0;
}

Span millisecondSpan(int millis)
{
    return {millis / 1000, static_cast<int64_t>(millis % 1000) * 1000000};
}

// ppoll, pselect and epoll_pwait2's timespec, when the program's to read:
// the span, else nullopt (the host's call then answers).
template <typename Timespec>
std::optional<Span> timeoutOf(const Timespec* timeout)
{
    if (timeout == nullptr || !inUserMemory(timeout, sizeof *timeout)) {
        return std::nullopt;
    }
    return spanOf(timeout);
}

template <typename Timespec>
std::optional<int> ppollSleep(struct pollfd* fds, nfds_t count, const Timespec* timeout)
{
    const std::optional<Span> span = timeoutOf(timeout);
    if (!span || !span->valid() || (span->seconds == 0 && span->nanos == 0)) {
        return std::nullopt;  // forever, at once, or refused: the host's call
    }
    return pollSleep(fds, count, *span);
}

template <typename Timespec>
std::optional<int> epollSleep2(int epfd, struct epoll_event* events, int most,
                               const Timespec* timeout)
{
    const std::optional<Span> span = timeoutOf(timeout);
    if (!span || !span->valid() || (span->seconds == 0 && span->nanos == 0)) {
        return std::nullopt;
    }
    return epollSleep(epfd, events, most, *span);
}

// select's timeval: the span, or nullopt when there is none to read.
template <typename Timeval>
std::optional<Span> timevalOf(const Timeval* timeout)
{
    if (timeout == nullptr || !inUserMemory(timeout, sizeof *timeout)) {
        return std::nullopt;
    }
    return spanOfTimeval(timeout);
}

template <typename Timeval>
std::optional<int> selectWithTimeval(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                                     Timeval* timeout)
{
    const std::optional<Span> span = timevalOf(timeout);
    if (!span) {
        return std::nullopt;
    }
    const std::optional<int> result = selectSleep(count, readSet, writeSet, errorSet, &*span);
    if (result && *result == 0) {
        timeout->tv_sec = 0;  // as Linux does: the time left
        timeout->tv_usec = 0;
    }
    return result;
}

// µs of the host's monotonic clock.
uint64_t hostMonotonicMicros()
{
    using Fn = int (*)(clockid_t, struct timespec*);
    static Fn fn = next<Fn>("clock_gettime");
    struct timespec now = {};
    fn(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// A wait of the host's on descriptors with a timeout of `timeoutMicros` (0:
// none, or at once): board time moves by its whole timeout when it timed
// out, else by the whole ms it waited on the host (none for one that
// returned at once), so that an event loop whose deadlines come from the
// board's clock sees them pass.
template <typename Wait>
int waitedOnHost(uint64_t timeoutMicros, Wait wait)
{
    FakeBoard* board = timeoutMicros == 0 ? nullptr : sim();
    if (board == nullptr) {
        return wait();
    }
    const uint64_t start = hostMonotonicMicros();
    const int result = wait();
    const int error = errno;
    const uint64_t waited =
        result == 0 ? timeoutMicros : (hostMonotonicMicros() - start) / 1000u * 1000u;
    board->passTime(waited < timeoutMicros ? waited : timeoutMicros);
    errno = error;
    return result;
}

// The µs of a finite timeout, for waitedOnHost: 0 for none or a bad one.
template <typename Timespec>
uint64_t timeoutMicros(const Timespec* timeout)
{
    const std::optional<Span> span = timeoutOf(timeout);
    return span && span->valid() ? span->micros() : 0;
}

template <typename Timeval>
uint64_t timevalMicros(const Timeval* timeout)
{
    const std::optional<Span> span = timevalOf(timeout);
    return span && span->valid() ? span->micros() : 0;
}

uint64_t millisecondMicros(int millis)
{
    return millis > 0 ? static_cast<uint64_t>(millis) * 1000u : 0;
}

// --- the C library's timed waits ---------------------------------------------

// A timed wait's deadline on a board clock, as the host's clock of the same
// kind must read it: the host's now plus what is left of board time.
struct HostDeadline {
    clockid_t clock;  // CLOCK_REALTIME or CLOCK_MONOTONIC
    Span at;
    uint64_t left;  // µs of board time until the deadline
};

template <typename Timespec>
std::optional<HostDeadline> hostDeadline(FakeBoard& board, clockid_t clock,
                                         const Timespec* deadline)
{
    const ClockKind kind = kindOf(clock);
    if (kind == ClockKind::host || deadline == nullptr ||
        !inUserMemory(deadline, sizeof *deadline)) {
        return std::nullopt;
    }
    const Span asked = spanOf(deadline);
    if (!asked.valid()) {
        return std::nullopt;  // the host's call refuses it
    }
    HostDeadline out{kind == ClockKind::wall ? CLOCK_REALTIME : CLOCK_MONOTONIC, {}, 0};
    if (kind == ClockKind::wall) {
        out.left = boardrt::sim::wallClockGap(
            board.wallClock(), boardrt::sim::wallClockMicrosUp(asked.seconds, asked.nanos));
    } else {
        const uint64_t until = boardrt::sim::durationMicrosUp(asked.seconds, asked.nanos);
        const uint64_t now = board.monotonicClock();
        out.left = until > now ? until - now : 0;
    }
    using Fn = int (*)(clockid_t, struct timespec*);
    static Fn fn = next<Fn>("clock_gettime");
    struct timespec hostNow = {};
    fn(out.clock, &hostNow);
    // Held within what a time_t holds: a wait that long is one forever.
    constexpr auto longest = static_cast<uint64_t>(std::numeric_limits<time_t>::max() / 2);
    const uint64_t leftSeconds = out.left / 1000000u;
    int64_t nanos = hostNow.tv_nsec + static_cast<int64_t>(out.left % 1000000u) * 1000;
    int64_t seconds = static_cast<int64_t>(hostNow.tv_sec) +
                      static_cast<int64_t>(leftSeconds > longest ? longest : leftSeconds);
    if (nanos >= 1000000000) {
        nanos -= 1000000000;
        ++seconds;
    }
    out.at = {seconds, nanos};
    return out;
}

// After a timed wait on the host toward `deadline`: board time moves by what
// was left of it when the wait timed out, else by the whole ms it waited.
void afterTimedWait(FakeBoard& board, const HostDeadline& deadline, bool timedOut,
                    uint64_t startedMicros)
{
    uint64_t moved = deadline.left;
    if (!timedOut) {
        const uint64_t waited = (hostMonotonicMicros() - startedMicros) / 1000u * 1000u;
        moved = waited < moved ? waited : moved;
    }
    board.passTime(moved);
}

// A timed wait whose deadline is on `clock`: `wait` gets the deadline to
// pass the host's call (the program's own when the board has nothing to
// say), and answers whether the call timed out.
template <typename Timespec, typename Wait>
int timedWait(clockid_t clock, const Timespec* deadline, Wait wait)
{
    // (The C library waits on these two clocks only; it refuses others.)
    const bool boardClock = clock == CLOCK_REALTIME || clock == CLOCK_MONOTONIC;
    FakeBoard* board = boardClock ? sim() : nullptr;
    const std::optional<HostDeadline> host =
        board != nullptr ? hostDeadline(*board, clock, deadline) : std::nullopt;
    if (!host) {
        return wait(deadline).first;
    }
    Timespec translated = {};
    using Seconds = decltype(translated.tv_sec);
    using Nanos = decltype(translated.tv_nsec);
    if (host->at.seconds > static_cast<int64_t>(std::numeric_limits<Seconds>::max())) {
        translated.tv_sec = std::numeric_limits<Seconds>::max();  // past 2038: forever
        translated.tv_nsec = static_cast<Nanos>(999999999);
    } else {
        translated.tv_sec = static_cast<Seconds>(host->at.seconds);
        translated.tv_nsec = static_cast<Nanos>(host->at.nanos);
    }
    const uint64_t started = hostMonotonicMicros();
    const std::pair<int, bool> result = wait(&translated);
    const int error = errno;
    afterTimedWait(*board, *host, result.second, started);
    errno = error;
    return result.first;
}

// The clock a condition variable times its waits on (its attribute's):
// glibc keeps "monotonic" in bit 1 of the waiter count.
clockid_t clockOf(const pthread_cond_t* cond)
{
    return (cond->__data.__wrefs & 2u) != 0 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

// The wall clock's whole seconds for time(): -1 with EOVERFLOW when a
// time_t cannot hold them.
template <typename Seconds>
Seconds wallSeconds(FakeBoard& board, Seconds* out)
{
    const int64_t seconds = boardrt::sim::wholeSeconds(board.wallClock());
    if (seconds < static_cast<int64_t>(std::numeric_limits<Seconds>::min()) ||
        seconds > static_cast<int64_t>(std::numeric_limits<Seconds>::max())) {
        errno = EOVERFLOW;
        return static_cast<Seconds>(-1);
    }
    if (out != nullptr) {
        *out = static_cast<Seconds>(seconds);
    }
    return static_cast<Seconds>(seconds);
}

// struct timeb of <sys/timeb.h>, which the C library still exports ftime
// for but no longer declares.
struct TimeB {
    time_t time;
    unsigned short millitm;
    short timezone;
    short dstflag;
};

}  // namespace

extern "C" {

// --- the clocks --------------------------------------------------------------

BOARD_EXPORT int clock_gettime(clockid_t clock, struct timespec* now)
{
    const ClockKind kind = kindOf(clock);
    FakeBoard* board = kind == ClockKind::host
                           ? nullptr
                           : readersBoard(__builtin_return_address(0), readClockGettime);
    if (board == nullptr) {
        using Fn = int (*)(clockid_t, struct timespec*);
        static Fn fn = next<Fn>("clock_gettime");
        return fn(clock, now);
    }
    return readClock(*board, kind, now);
}

BOARD_EXPORT time_t time(time_t* out)
{
    FakeBoard* board = readersBoard(__builtin_return_address(0), readTime);
    if (board == nullptr) {
        using Fn = time_t (*)(time_t*);
        static Fn fn = next<Fn>("time");
        return fn(out);
    }
    return wallSeconds(*board, out);
}

BOARD_EXPORT int gettimeofday(struct timeval* tv, void* zone)
{
    FakeBoard* board = readersBoard(__builtin_return_address(0), readGettimeofday);
    if (board == nullptr) {
        using Fn = int (*)(struct timeval*, void*);
        static Fn fn = next<Fn>("gettimeofday");
        return fn(tv, zone);
    }
    return board->gettimeofday(tv);
}

BOARD_EXPORT int ftime(TimeB* out)
{
    FakeBoard* board = readersBoard(__builtin_return_address(0), readFtime);
    if (board == nullptr) {
        using Fn = int (*)(TimeB*);
        static Fn fn = next<Fn>("ftime");
        return fn(out);
    }
    const Span now = reading(*board, ClockKind::wall);
    if (now.seconds < static_cast<int64_t>(std::numeric_limits<time_t>::min()) ||
        now.seconds > static_cast<int64_t>(std::numeric_limits<time_t>::max())) {
        errno = EOVERFLOW;
        return -1;
    }
    out->time = static_cast<time_t>(now.seconds);
    out->millitm = static_cast<unsigned short>(now.nanos / 1000000);
    out->timezone = 0;
    out->dstflag = 0;
    return 0;
}

BOARD_EXPORT int timespec_get(struct timespec* now, int base)
{
    FakeBoard* board =
        base == TIME_UTC ? readersBoard(__builtin_return_address(0), readTimespecGet) : nullptr;
    if (board == nullptr) {
        using Fn = int (*)(struct timespec*, int);
        static Fn fn = next<Fn>("timespec_get");
        return fn(now, base);
    }
    return store(reading(*board, ClockKind::wall), now) == 0 ? base : 0;
}

// --- the sleeps --------------------------------------------------------------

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
    const bool readable = asked != nullptr && inUserMemory(asked, sizeof *asked);
    if (readable) {
        span = spanOf(asked);
    }
    const int result = sleepFor(*board, readable ? &span : nullptr);
    if (result == 0) {
        noneLeft(left);
    }
    return result;
}

BOARD_EXPORT int clock_nanosleep(clockid_t clock, int flags, const struct timespec* asked,
                                 struct timespec* left)
{
    if (std::optional<int> result = boardClockSleep(clock, flags, asked, left)) {
        return *result;
    }
    using Fn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
    static Fn fn = next<Fn>("clock_nanosleep");
    return fn(clock, flags, asked, left);
}

// C11's sleep: 0, or -2 for a time it cannot sleep (the C library reaches
// its own clock_nanosleep past the board's).
BOARD_EXPORT int thrd_sleep(const struct timespec* asked, struct timespec* left)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(const struct timespec*, struct timespec*);
        static Fn fn = next<Fn>("thrd_sleep");
        return fn(asked, left);
    }
    return nanosleep(asked, left) == 0 ? 0 : -2;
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

// --- waits that wait on no descriptor ----------------------------------------

BOARD_EXPORT int select(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                        struct timeval* timeout)
{
    if (std::optional<int> result =
            selectWithTimeval(count, readSet, writeSet, errorSet, timeout)) {
        return *result;
    }
    using Fn = int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
    static Fn fn = next<Fn>("select");
    return waitedOnHost(timevalMicros(timeout),
                        [&] { return fn(count, readSet, writeSet, errorSet, timeout); });
}

BOARD_EXPORT int pselect(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                         const struct timespec* timeout, const sigset_t* mask)
{
    if (std::optional<Span> span = timeoutOf(timeout)) {
        if (std::optional<int> result = selectSleep(count, readSet, writeSet, errorSet, &*span)) {
            return *result;
        }
    }
    using Fn = int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*);
    static Fn fn = next<Fn>("pselect");
    return waitedOnHost(timeoutMicros(timeout),
                        [&] { return fn(count, readSet, writeSet, errorSet, timeout, mask); });
}

BOARD_EXPORT int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    if (timeout > 0) {
        if (std::optional<int> result = pollSleep(fds, count, millisecondSpan(timeout))) {
            return *result;
        }
    }
    using Fn = int (*)(struct pollfd*, nfds_t, int);
    static Fn fn = next<Fn>("poll");
    return waitedOnHost(millisecondMicros(timeout), [&] { return fn(fds, count, timeout); });
}

BOARD_EXPORT int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                       const sigset_t* mask)
{
    if (std::optional<int> result = ppollSleep(fds, count, timeout)) {
        return *result;
    }
    using Fn = int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    static Fn fn = next<Fn>("ppoll");
    return waitedOnHost(timeoutMicros(timeout), [&] { return fn(fds, count, timeout, mask); });
}

BOARD_EXPORT int epoll_wait(int epfd, struct epoll_event* events, int most, int timeout)
{
    if (timeout > 0) {
        if (std::optional<int> result = epollSleep(epfd, events, most, millisecondSpan(timeout))) {
            return *result;
        }
    }
    using Fn = int (*)(int, struct epoll_event*, int, int);
    static Fn fn = next<Fn>("epoll_wait");
    return waitedOnHost(millisecondMicros(timeout),
                        [&] { return fn(epfd, events, most, timeout); });
}

BOARD_EXPORT int epoll_pwait(int epfd, struct epoll_event* events, int most, int timeout,
                             const sigset_t* mask)
{
    if (timeout > 0) {
        if (std::optional<int> result = epollSleep(epfd, events, most, millisecondSpan(timeout))) {
            return *result;
        }
    }
    using Fn = int (*)(int, struct epoll_event*, int, int, const sigset_t*);
    static Fn fn = next<Fn>("epoll_pwait");
    return waitedOnHost(millisecondMicros(timeout),
                        [&] { return fn(epfd, events, most, timeout, mask); });
}

BOARD_EXPORT int epoll_pwait2(int epfd, struct epoll_event* events, int most,
                              const struct timespec* timeout, const sigset_t* mask)
{
    if (std::optional<int> result = epollSleep2(epfd, events, most, timeout)) {
        return *result;
    }
    using Fn = int (*)(int, struct epoll_event*, int, const struct timespec*, const sigset_t*);
    static Fn fn = next<Fn>("epoll_pwait2");
    return waitedOnHost(timeoutMicros(timeout),
                        [&] { return fn(epfd, events, most, timeout, mask); });
}

// --- the C library's timed waits, on the board's clocks -----------------------

BOARD_EXPORT int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                        const struct timespec* deadline)
{
    using Fn = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
    static Fn fn = next<Fn>("pthread_cond_timedwait");
    return timedWait(clockOf(cond), deadline, [&](const struct timespec* at) {
        const int result = fn(cond, mutex, at);
        return std::make_pair(result, result == ETIMEDOUT);
    });
}

BOARD_EXPORT int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                        clockid_t clock, const struct timespec* deadline)
{
    using Fn = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
    static Fn fn = next<Fn>("pthread_cond_clockwait");
    return timedWait(clock, deadline, [&](const struct timespec* at) {
        const int result = fn(cond, mutex, clock, at);
        return std::make_pair(result, result == ETIMEDOUT);
    });
}

BOARD_EXPORT int sem_timedwait(sem_t* semaphore, const struct timespec* deadline)
{
    using Fn = int (*)(sem_t*, const struct timespec*);
    static Fn fn = next<Fn>("sem_timedwait");
    return timedWait(CLOCK_REALTIME, deadline, [&](const struct timespec* at) {
        const int result = fn(semaphore, at);
        return std::make_pair(result, result != 0 && errno == ETIMEDOUT);
    });
}

BOARD_EXPORT int sem_clockwait(sem_t* semaphore, clockid_t clock, const struct timespec* deadline)
{
    using Fn = int (*)(sem_t*, clockid_t, const struct timespec*);
    static Fn fn = next<Fn>("sem_clockwait");
    return timedWait(clock, deadline, [&](const struct timespec* at) {
        const int result = fn(semaphore, clock, at);
        return std::make_pair(result, result != 0 && errno == ETIMEDOUT);
    });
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

BOARD_EXPORT int __clock_gettime64(clockid_t clock, Timespec64* now)
{
    const ClockKind kind = kindOf(clock);
    FakeBoard* board = kind == ClockKind::host
                           ? nullptr
                           : readersBoard(__builtin_return_address(0), readClockGettime64);
    if (board == nullptr) {
        using Fn = int (*)(clockid_t, Timespec64*);
        static Fn fn = next<Fn>("__clock_gettime64");
        return fn(clock, now);
    }
    if (inUserMemory(now, sizeof *now)) {
        now->padding = 0;
    }
    return readClock(*board, kind, now);
}

BOARD_EXPORT int64_t __time64(int64_t* out)
{
    FakeBoard* board = readersBoard(__builtin_return_address(0), readTime64);
    if (board == nullptr) {
        using Fn = int64_t (*)(int64_t*);
        static Fn fn = next<Fn>("__time64");
        return fn(out);
    }
    return wallSeconds(*board, out);
}

BOARD_EXPORT int __timespec_get64(Timespec64* now, int base)
{
    FakeBoard* board =
        base == TIME_UTC ? readersBoard(__builtin_return_address(0), readTimespecGet64) : nullptr;
    if (board == nullptr) {
        using Fn = int (*)(Timespec64*, int);
        static Fn fn = next<Fn>("__timespec_get64");
        return fn(now, base);
    }
    now->padding = 0;
    return store(reading(*board, ClockKind::wall), now) == 0 ? base : 0;
}

BOARD_EXPORT int __nanosleep64(const Timespec64* asked, Timespec64* left)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(const Timespec64*, Timespec64*);
        static Fn fn = next<Fn>("__nanosleep64");
        return fn(asked, left);
    }
    Span span{};
    const bool readable = asked != nullptr && inUserMemory(asked, sizeof *asked);
    if (readable) {
        span = spanOf(asked);
    }
    const int result = sleepFor(*board, readable ? &span : nullptr);
    if (result == 0) {
        noneLeft(left);
    }
    return result;
}

BOARD_EXPORT int __thrd_sleep64(const Timespec64* asked, Timespec64* left)
{
    FakeBoard* board = sim();
    if (board == nullptr) {
        using Fn = int (*)(const Timespec64*, Timespec64*);
        static Fn fn = next<Fn>("__thrd_sleep64");
        return fn(asked, left);
    }
    return __nanosleep64(asked, left) == 0 ? 0 : -2;
}

BOARD_EXPORT int __clock_nanosleep_time64(clockid_t clock, int flags, const Timespec64* asked,
                                          Timespec64* left)
{
    if (std::optional<int> result = boardClockSleep(clock, flags, asked, left)) {
        return *result;
    }
    using Fn = int (*)(clockid_t, int, const Timespec64*, Timespec64*);
    static Fn fn = next<Fn>("__clock_nanosleep_time64");
    return fn(clock, flags, asked, left);
}

BOARD_EXPORT int __gettimeofday64(Timeval64* tv, void* zone)
{
    FakeBoard* board = readersBoard(__builtin_return_address(0), readGettimeofday64);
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

BOARD_EXPORT int __select64(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                            Timeval64* timeout)
{
    if (std::optional<int> result =
            selectWithTimeval(count, readSet, writeSet, errorSet, timeout)) {
        return *result;
    }
    using Fn = int (*)(int, fd_set*, fd_set*, fd_set*, Timeval64*);
    static Fn fn = next<Fn>("__select64");
    return waitedOnHost(timevalMicros(timeout),
                        [&] { return fn(count, readSet, writeSet, errorSet, timeout); });
}

BOARD_EXPORT int __pselect64(int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet,
                             const Timespec64* timeout, const sigset_t* mask)
{
    if (std::optional<Span> span = timeoutOf(timeout)) {
        if (std::optional<int> result = selectSleep(count, readSet, writeSet, errorSet, &*span)) {
            return *result;
        }
    }
    using Fn = int (*)(int, fd_set*, fd_set*, fd_set*, const Timespec64*, const sigset_t*);
    static Fn fn = next<Fn>("__pselect64");
    return waitedOnHost(timeoutMicros(timeout),
                        [&] { return fn(count, readSet, writeSet, errorSet, timeout, mask); });
}

BOARD_EXPORT int __ppoll64(struct pollfd* fds, nfds_t count, const Timespec64* timeout,
                           const sigset_t* mask)
{
    if (std::optional<int> result = ppollSleep(fds, count, timeout)) {
        return *result;
    }
    using Fn = int (*)(struct pollfd*, nfds_t, const Timespec64*, const sigset_t*);
    static Fn fn = next<Fn>("__ppoll64");
    return waitedOnHost(timeoutMicros(timeout), [&] { return fn(fds, count, timeout, mask); });
}

BOARD_EXPORT int __epoll_pwait2_time64(int epfd, struct epoll_event* events, int most,
                                       const Timespec64* timeout, const sigset_t* mask)
{
    if (std::optional<int> result = epollSleep2(epfd, events, most, timeout)) {
        return *result;
    }
    using Fn = int (*)(int, struct epoll_event*, int, const Timespec64*, const sigset_t*);
    static Fn fn = next<Fn>("__epoll_pwait2_time64");
    return waitedOnHost(timeoutMicros(timeout),
                        [&] { return fn(epfd, events, most, timeout, mask); });
}

BOARD_EXPORT int __pthread_cond_timedwait64(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                            const Timespec64* deadline)
{
    using Fn = int (*)(pthread_cond_t*, pthread_mutex_t*, const Timespec64*);
    static Fn fn = next<Fn>("__pthread_cond_timedwait64");
    return timedWait(clockOf(cond), deadline, [&](const Timespec64* at) {
        const int result = fn(cond, mutex, at);
        return std::make_pair(result, result == ETIMEDOUT);
    });
}

BOARD_EXPORT int __pthread_cond_clockwait64(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                            clockid_t clock, const Timespec64* deadline)
{
    using Fn = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const Timespec64*);
    static Fn fn = next<Fn>("__pthread_cond_clockwait64");
    return timedWait(clock, deadline, [&](const Timespec64* at) {
        const int result = fn(cond, mutex, clock, at);
        return std::make_pair(result, result == ETIMEDOUT);
    });
}

BOARD_EXPORT int __sem_timedwait64(sem_t* semaphore, const Timespec64* deadline)
{
    using Fn = int (*)(sem_t*, const Timespec64*);
    static Fn fn = next<Fn>("__sem_timedwait64");
    return timedWait(CLOCK_REALTIME, deadline, [&](const Timespec64* at) {
        const int result = fn(semaphore, at);
        return std::make_pair(result, result != 0 && errno == ETIMEDOUT);
    });
}

BOARD_EXPORT int __sem_clockwait64(sem_t* semaphore, clockid_t clock, const Timespec64* deadline)
{
    using Fn = int (*)(sem_t*, clockid_t, const Timespec64*);
    static Fn fn = next<Fn>("__sem_clockwait64");
    return timedWait(clock, deadline, [&](const Timespec64* at) {
        const int result = fn(semaphore, clock, at);
        return std::make_pair(result, result != 0 && errno == ETIMEDOUT);
    });
}

}  // extern "C"

#endif  // BOARDSIM_TIME64_FORMS
