// SPDX-License-Identifier: MIT
// The link seam: test executables are linked with -Wl,--wrap=NAME for the
// OS calls below, so every reference to NAME in the program (the product
// code, but also the test framework) lands here. Calls on the board's own
// paths and descriptors go to the board model; all others go on to the C
// library through __real_NAME. usleep and gettimeofday always belong to the
// board: time only passes when the program sleeps.
#include <sys/time.h>
#include <sys/types.h>

#include <cstdarg>

#include "FakeBoard.h"

extern "C" {

int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_fcntl(int fd, int command, ...);
int __real_fcntl64(int fd, int command, ...);

}  // extern "C"

namespace {

// open and open64 alike: the board's paths to the board, the others on to
// the C library's function of that name, with the mode when one was passed.
int openVia(int (*real)(const char*, int, ...), const char* path, int flags, unsigned mode)
{
    if (auto fd = boardrt::sim::theBoard().open(path, flags)) {
        return *fd;
    }
    return real(path, flags, mode);
}

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openVia(__real_open, path, flags, mode);
}

int __wrap_open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openVia(__real_open64, path, flags, mode);
}

int __wrap_close(int fd)
{
    if (auto result = boardrt::sim::theBoard().close(fd)) {
        return *result;
    }
    return __real_close(fd);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count)
{
    if (auto result = boardrt::sim::theBoard().read(fd, buffer, count)) {
        return *result;
    }
    return __real_read(fd, buffer, count);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count)
{
    if (auto result = boardrt::sim::theBoard().write(fd, buffer, count)) {
        return *result;
    }
    return __real_write(fd, buffer, count);
}

int __wrap_ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    unsigned long arg = va_arg(args, unsigned long);
    va_end(args);
    if (auto result = boardrt::sim::theBoard().ioctl(fd, request, arg)) {
        return *result;
    }
    return __real_ioctl(fd, request, arg);
}

}  // extern "C"

namespace {

// fcntl and fcntl64 alike: the board's descriptors to the board, the others
// on to the C library's function of that name.
int fcntlVia(int (*real)(int, int, ...), int fd, int command, long arg)
{
    if (auto result = boardrt::sim::theBoard().fcntl(fd, command, arg)) {
        return *result;
    }
    return real(fd, command, arg);
}

}  // namespace

extern "C" {

int __wrap_fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    long arg = va_arg(args, long);
    va_end(args);
    return fcntlVia(__real_fcntl, fd, command, arg);
}

int __wrap_fcntl64(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    long arg = va_arg(args, long);
    va_end(args);
    return fcntlVia(__real_fcntl64, fd, command, arg);
}

}  // extern "C"

namespace boardrt::sim {

FakeBoard& theBoard()
{
    // Never destroyed: calls may come late in the process's end.
    static FakeBoard* board = new FakeBoard(HostCalls{__real_open, __real_close, __real_fcntl});
    return *board;
}

}  // namespace boardrt::sim

extern "C" {

int __wrap_usleep(useconds_t micros)
{
    return boardrt::sim::theBoard().usleep(micros);
}

int __wrap_gettimeofday(struct timeval* tv, void*)
{
    return boardrt::sim::theBoard().gettimeofday(tv);
}

}  // extern "C"
