// SPDX-License-Identifier: MIT
// The board model as a preloadable library: LD_PRELOAD=libboardsim.so puts
// these definitions of the OS calls in front of the C library's, so any
// dynamically linked program on the runtime meets a simulated board. Calls
// that are not the board's go on to the next definition (dlsym RTLD_NEXT).
// The board is set up from BOARD_* environment variables on first use; see
// README.md next to this file.
#include "FakeBoard.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

template <typename Fn>
Fn next(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        fprintf(stderr, "board-sim: no %s in the C library\n", name);
        abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

using OpenFn = int (*)(const char*, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using IoctlFn = int (*)(int, unsigned long, ...);
using FcntlFn = int (*)(int, int, ...);
using UsleepFn = int (*)(useconds_t);

ssize_t realWrite(int fd, const void* buffer, size_t count)
{
    static WriteFn fn = next<WriteFn>("write");
    return fn(fd, buffer, count);
}

int logFd = -1;
long passes = -1;  // sleeps allowed before the stop; -1: no limit
int stopSignal = SIGTERM;
bool realSleep = false;

// One line into the log, when there is one.
void say(const std::string& text)
{
    if (logFd >= 0) {
        std::string line = text + "\n";
        realWrite(logFd, line.data(), line.size());
    }
}

[[noreturn]] void badSetting(const char* name, const char* value)
{
    fprintf(stderr, "board-sim: bad %s: '%s'\n", name, value);
    _exit(125);
}

std::vector<std::string> split(const std::string& text, const char* separators)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

bool toNumber(const std::string& text, long& out, int base = 0)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    out = strtol(text.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

// "ERRNO[:SKIP]" or "N[:SKIP]" into a fault; `count` says which.
void parseFault(const char* name, const char* value, boardrt::sim::Fault& fault, bool count)
{
    std::vector<std::string> parts = split(value, ":");
    long skip = 0;
    if (parts.empty() || parts.size() > 2 || (parts.size() == 2 && !toNumber(parts[1], skip))) {
        badSetting(name, value);
    }
    fault.skip = static_cast<int>(skip);
    fault.times = -1;
    if (count) {
        long limit = 0;
        if (!toNumber(parts[0], limit) || limit < 0) {
            badSetting(name, value);
        }
        fault.limit = static_cast<size_t>(limit);
    } else {
        fault.error = boardrt::sim::errorNumber(parts[0]);
        if (fault.error <= 0) {
            badSetting(name, value);
        }
    }
}

// Day of week 1 (Monday) to 7 (Sunday) of a Gregorian date.
int isoWeekday(int y, int m, int d)
{
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) {
        --y;
    }
    int sunday0 = (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + d) % 7;
    return sunday0 == 0 ? 7 : sunday0;
}

void configure(boardrt::sim::FakeBoard& board)
{
    board.keepCalls = false;
    if (const char* log = getenv("BOARD_LOG")) {
        if (strcmp(log, "-") == 0) {
            logFd = 2;
        } else {
            static OpenFn realOpen = next<OpenFn>("open");
            int fd = realOpen(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0) {
                badSetting("BOARD_LOG", log);
            }
            // Kept out of the low numbers, so that the program's own opens
            // get the descriptors they would get without the log.
            static FcntlFn realFcntl = next<FcntlFn>("fcntl");
            static CloseFn realClose = next<CloseFn>("close");
            logFd = realFcntl(fd, F_DUPFD_CLOEXEC, 100);
            realClose(fd);
            if (logFd < 0) {
                badSetting("BOARD_LOG", log);
            }
        }
        board.onCall = [](const boardrt::sim::Call& call) { say(call.text()); };
    }

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    board.setWallClock(now.tv_sec, now.tv_nsec / 1000);
    if (const char* value = getenv("BOARD_TIME")) {
        long seconds = 0;
        if (!toNumber(value, seconds, 10)) {
            badSetting("BOARD_TIME", value);
        }
        board.setWallClock(seconds, 0);
    }

    if (const char* value = getenv("BOARD_RTC")) {
        int y, mo, d, h, mi, s;
        char end;
        if (sscanf(value, "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end) != 6 ||
            y < 2000 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
            s > 59 || h < 0 || mi < 0 || s < 0) {
            badSetting("BOARD_RTC", value);
        }
        board.rtc().setTime(y % 100, mo, d, h, mi, s, isoWeekday(y, mo, d));
    }
    if (const char* value = getenv("BOARD_RTC_REGS")) {
        std::vector<uint8_t> bytes;
        for (const std::string& part : split(value, " ,")) {
            long byte = 0;
            if (!toNumber(part, byte, 16) || byte < 0 || byte > 255) {
                badSetting("BOARD_RTC_REGS", value);
            }
            bytes.push_back(static_cast<uint8_t>(byte));
        }
        if (bytes.size() > boardrt::sim::RtcChip::registerCount) {
            badSetting("BOARD_RTC_REGS", value);
        }
        board.rtc().setRegisters(bytes);
    }
    if (const char* value = getenv("BOARD_RTC_ABSENT")) {
        board.rtc().present = strcmp(value, "0") == 0;
    }

    if (const char* value = getenv("BOARD_ABSENT")) {
        for (const std::string& entry : split(value, ":")) {
            size_t equals = entry.find('=');
            int error = ENOENT;
            if (equals != std::string::npos) {
                error = boardrt::sim::errorNumber(entry.substr(equals + 1));
                if (error <= 0) {
                    badSetting("BOARD_ABSENT", value);
                }
            }
            board.makeAbsent(entry.substr(0, equals), error);
        }
    }
    if (const char* value = getenv("BOARD_IOCTL_FAIL")) {
        for (const std::string& entry : split(value, ",")) {
            std::vector<std::string> parts = split(entry, ":");
            long request = 0;
            long skip = 0;
            int error = parts.size() >= 2 ? boardrt::sim::errorNumber(parts[1]) : -1;
            if (parts.size() < 2 || parts.size() > 3 || !toNumber(parts[0], request) ||
                error <= 0 || (parts.size() == 3 && !toNumber(parts[2], skip))) {
                badSetting("BOARD_IOCTL_FAIL", value);
            }
            board.refuseIoctl(static_cast<unsigned long>(request), error, static_cast<int>(skip));
        }
    }
    if (const char* value = getenv("BOARD_READ_FAIL")) {
        parseFault("BOARD_READ_FAIL", value, board.readFault, false);
    }
    if (const char* value = getenv("BOARD_WRITE_FAIL")) {
        parseFault("BOARD_WRITE_FAIL", value, board.writeFault, false);
    }
    if (const char* value = getenv("BOARD_SHORT_READ")) {
        parseFault("BOARD_SHORT_READ", value, board.readFault, true);
    }
    if (const char* value = getenv("BOARD_SHORT_WRITE")) {
        parseFault("BOARD_SHORT_WRITE", value, board.writeFault, true);
    }

    if (const char* value = getenv("BOARD_PASSES")) {
        if (!toNumber(value, passes, 10) || passes < 0) {
            badSetting("BOARD_PASSES", value);
        }
    }
    if (const char* value = getenv("BOARD_STOP_SIGNAL")) {
        static const struct {
            const char* name;
            int number;
        } names[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"KILL", SIGKILL}, {"HUP", SIGHUP}};
        long number = 0;
        stopSignal = 0;
        for (const auto& n : names) {
            if (strcmp(value, n.name) == 0) {
                stopSignal = n.number;
            }
        }
        if (stopSignal == 0 && (!toNumber(value, number, 10) || number <= 0 || number >= NSIG)) {
            badSetting("BOARD_STOP_SIGNAL", value);
        }
        if (stopSignal == 0) {
            stopSignal = static_cast<int>(number);
        }
    }
    if (const char* value = getenv("BOARD_REAL_SLEEP")) {
        realSleep = strcmp(value, "0") != 0;
    }
}

}  // namespace

namespace boardrt::sim {

FakeBoard& theBoard()
{
    // Never destroyed: calls may come late in the process's end.
    static FakeBoard* board = new FakeBoard(
        HostCalls{next<OpenFn>("open"), next<CloseFn>("close"), next<FcntlFn>("fcntl")});
    return *board;
}

}  // namespace boardrt::sim

namespace {

boardrt::sim::FakeBoard& sim()
{
    static boardrt::sim::FakeBoard& board = []() -> boardrt::sim::FakeBoard& {
        boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
        configure(b);
        return b;
    }();
    return board;
}

int openWith(const char* name, const char* path, int flags, unsigned mode)
{
    if (auto fd = sim().open(path, flags)) {
        return *fd;
    }
    return next<OpenFn>(name)(path, flags, mode);
}

int fcntlWith(const char* name, int fd, int command, long arg)
{
    if (auto result = sim().fcntl(fd, command, arg)) {
        return *result;
    }
    return next<FcntlFn>(name)(fd, command, arg);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openWith("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openWith("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int close(int fd)
{
    if (auto result = sim().close(fd)) {
        return *result;
    }
    static CloseFn fn = next<CloseFn>("close");
    return fn(fd);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t count)
{
    if (auto result = sim().read(fd, buffer, count)) {
        return *result;
    }
    static ReadFn fn = next<ReadFn>("read");
    return fn(fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count)
{
    if (auto result = sim().write(fd, buffer, count)) {
        return *result;
    }
    return realWrite(fd, buffer, count);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    unsigned long arg = va_arg(args, unsigned long);
    va_end(args);
    if (auto result = sim().ioctl(fd, request, arg)) {
        return *result;
    }
    static IoctlFn fn = next<IoctlFn>("ioctl");
    return fn(fd, request, arg);
}

__attribute__((visibility("default"))) int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    long arg = va_arg(args, long);
    va_end(args);
    return fcntlWith("fcntl", fd, command, arg);
}

__attribute__((visibility("default"))) int fcntl64(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    long arg = va_arg(args, long);
    va_end(args);
    return fcntlWith("fcntl64", fd, command, arg);
}

__attribute__((visibility("default"))) int usleep(useconds_t micros)
{
    boardrt::sim::FakeBoard& board = sim();
    if (passes >= 0 && board.sleepCount() >= static_cast<uint32_t>(passes)) {
        say("# stopped after " + std::to_string(passes) + " passes");
        raise(stopSignal);
    }
    if (realSleep) {
        static UsleepFn fn = next<UsleepFn>("usleep");
        fn(micros);
    }
    return board.usleep(micros);
}

__attribute__((visibility("default"))) int gettimeofday(struct timeval* tv, void*)
{
    return sim().gettimeofday(tv);
}

}  // extern "C"
