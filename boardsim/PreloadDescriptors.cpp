// SPDX-License-Identifier: MIT
// The preload's descriptor bookkeeping: every way a program closes a
// descriptor without the interposed close (fclose, closefrom, close_range)
// and every call that hands out a new one for something else (pipes,
// sockets, event and timer descriptors), so that a number the board counted
// as its own is never taken for a board file once it is something else; the
// board's own descriptors (its log, the capture) kept out of the program's
// way; board descriptors passed over a socket taken up by the receiver;
// sendfile, splice and copy_file_range refused on a bus, as the kernel
// refuses them; and the signal handlers a program installs, which tell the
// board to block signals over its calls.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "FakeBoard.h"
#include "Preload.h"

namespace boardrt::sim::preload {

namespace {

constexpr int maxOwn = 8;
int* own[maxOwn];
std::atomic<int> ownCount{0};
std::atomic<pid_t> boardPid{0};

}  // namespace

void keepOwnDescriptor(int* fd)
{
    const int n = ownCount.load();
    if (n < maxOwn) {
        own[n] = fd;
        ownCount.store(n + 1);
    }
}

bool isOwnDescriptor(int fd)
{
    const int n = ownCount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (fd >= 0 && *own[i] == fd) {
            return true;
        }
    }
    return false;
}

void moveOwnDescriptor(int fd)
{
    const int n = ownCount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        if (fd < 0 || *own[i] != fd) {
            continue;
        }
        // The next free number above it; close-on-exec kept as it was.
        const long flags = syscall(SYS_fcntl, fd, F_GETFD);
        const long moved = syscall(
            SYS_fcntl, fd, flags > 0 && (flags & FD_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, fd + 1);
        if (moved >= 0) {
            *own[i] = static_cast<int>(moved);
            syscall(SYS_close, fd);
        }
    }
}

void setBoardProcess()
{
    boardPid.store(static_cast<pid_t>(syscall(SYS_getpid)));
}

bool inVforkChild()
{
    // A child of vfork (or of posix_spawn, which clones the same way) runs
    // in its parent's memory until it execs: it must not change the
    // parent's board. A child of fork has its own copy, and fork's handler
    // has made it the board's process.
    const pid_t pid = boardPid.load(std::memory_order_relaxed);
    return pid != 0 && static_cast<pid_t>(syscall(SYS_getpid)) != pid;
}

// The kernel closed first..last: the board forgets them. A vfork child's
// closes are its own table's, not the parent's.
void closedRange(int first, int last)
{
    if (FakeBoard* b = board(); b != nullptr && !inVforkChild()) {
        b->forget(first, last);
    }
}

// A new descriptor of the host's.
int handedOut(int fd)
{
    if (fd >= 0) {
        if (FakeBoard* b = board(); b != nullptr && !inVforkChild()) {
            b->released(fd);
        }
    }
    return fd;
}

namespace {

// close_range over first..last that leaves the board's own descriptors
// alone: the range is closed in the gaps between them.
int closeRangeAround(unsigned first, unsigned last, int flags)
{
    uint64_t kept[maxOwn];
    int count = 0;
    const int n = ownCount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        const int fd = *own[i];
        if (fd >= 0 && static_cast<unsigned>(fd) >= first && static_cast<unsigned>(fd) <= last) {
            kept[count++] = static_cast<uint64_t>(fd);
        }
    }
    // In order (a handful at most; a plain insertion sort keeps the
    // optimiser's array-bounds warning of std::sort on small arrays away).
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && kept[j - 1] > kept[j]; --j) {
            const uint64_t swapped = kept[j];
            kept[j] = kept[j - 1];
            kept[j - 1] = swapped;
        }
    }
    uint64_t from = first;
    for (int i = 0; i <= count; ++i) {
        const uint64_t end = i < count ? kept[i] : uint64_t(last) + 1;  // one past the gap
        if (end > from && syscall(SYS_close_range, static_cast<unsigned>(from),
                                  static_cast<unsigned>(end - 1), flags) != 0) {
            return -1;
        }
        from = end + 1;
    }
    return 0;
}

// The descriptors an SCM_RIGHTS message carries: their count, each handed
// to `each` when given.
int passedDescriptors(const struct msghdr* message, void (*each)(int fd))
{
    if (message == nullptr || message->msg_control == nullptr ||
        message->msg_controllen < sizeof(struct cmsghdr)) {
        return 0;
    }
    int count = 0;
    auto* m = const_cast<struct msghdr*>(message);
    for (struct cmsghdr* c = CMSG_FIRSTHDR(m); c != nullptr; c = CMSG_NXTHDR(m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (each != nullptr) {
                each(fd);
            }
            ++count;
        }
    }
    return count;
}

void tookDescriptors(const struct msghdr* message)
{
    if (passedDescriptors(message, nullptr) == 0 || inVforkChild()) {
        return;
    }
    if (FakeBoard* b = board()) {
        passedDescriptors(message, [](int fd) { handedOut(fd); });
        b->adoptInherited();
    }
}

bool eitherIsBus(int in, int out)
{
    FakeBoard* b = board();
    return b != nullptr && (b->ownsBus(in) || b->ownsBus(out));
}

bool isHandler(void (*handler)(int))
{
    return handler != SIG_DFL && handler != SIG_IGN && handler != SIG_ERR;
}

// Set once this library's constructors run: from then on a signal handler
// is the program's (a sanitizer's runtime installs its own before that,
// while nothing can be set up).
std::atomic<bool> loaded{false};

__attribute__((constructor)) void noteLoaded()
{
    loaded.store(true);
}

// A program's handler may make the first board call of all, and setting the
// board up allocates: in a handler that interrupted malloc it would wait for
// malloc's lock for ever. The board is set up now instead, outside any
// handler.
void handlerInstalled()
{
    FakeBoard::handlersInstalled.store(true);
    if (loaded.load()) {
        board();
    }
}

}  // namespace

}  // namespace boardrt::sim::preload

using boardrt::sim::preload::closedRange;
using boardrt::sim::preload::handedOut;
using boardrt::sim::preload::next;

extern "C" {

BOARD_EXPORT int fclose(FILE* stream)
{
    using Fn = int (*)(FILE*);
    static Fn fn = next<Fn>("fclose");
    // A board stream closes its descriptor through the board; any other
    // stream on a number the board counted (a stream the board did not make)
    // was closed past it. Only that open file is forgotten, never one
    // another thread has made on the number since.
    const int fd = stream != nullptr ? fileno(stream) : -1;
    boardrt::sim::FakeBoard* b = boardrt::sim::preload::board();
    const uint64_t before =
        b != nullptr && fd >= 0 && !boardrt::sim::preload::inVforkChild() ? b->openFileOf(fd) : 0;
    if (before != 0 && fd <= 2) {
        // A standard stream on a board file: what it holds goes to the
        // board before the C library closes the number past it.
        fflush(stream);
        b->takeBytesWrittenPast();
    }
    const int result = fn(stream);
    if (before != 0) {
        b->forgetIfStill(fd, before);
    }
    return result;
}

// At exit the C library flushes stdio's buffers after the libraries'
// destructors, with no board call after them: a standard stream's bytes for
// a board file at its number are flushed and delivered here instead.
__attribute__((destructor)) static void flushStandardStreams()
{
    boardrt::sim::FakeBoard* b = boardrt::sim::preload::boardIfSetUp();
    if (b == nullptr || boardrt::sim::preload::inVforkChild()) {
        return;
    }
    bool flushed = false;
    for (FILE* stream : {stdout, stderr}) {
        if (b->owns(fileno(stream))) {
            fflush(stream);
            flushed = true;
        }
    }
    if (flushed) {
        b->takeBytesWrittenPast();
    }
}

BOARD_EXPORT int fcloseall()
{
    using Fn = int (*)();
    static Fn fn = next<Fn>("fcloseall");
    const int result = fn();
    // Every stream is closed: the board's files of stdio with them. The
    // board's other descriptors stay, as the kernel's do.
    if (boardrt::sim::FakeBoard* b = boardrt::sim::preload::board()) {
        for (int fd = 0; fd < boardrt::sim::FakeBoard::maxDescriptors; ++fd) {
            if (b->owns(fd) && syscall(SYS_fcntl, fd, F_GETFD) < 0) {
                closedRange(fd, fd);
            }
        }
    }
    return result;
}

BOARD_EXPORT int close_range(unsigned first, unsigned last, int flags)
{
    boardrt::sim::preload::board();  // set up, so the board's own are known
    if (first > last) {
        errno = EINVAL;
        return -1;
    }
    if (boardrt::sim::preload::closeRangeAround(first, last, flags) != 0) {
        return -1;
    }
    if ((flags & CLOSE_RANGE_CLOEXEC) == 0) {
        closedRange(static_cast<int>(std::min<unsigned>(first, 0x7fffffff)),
                    static_cast<int>(std::min<unsigned>(last, 0x7fffffff)));
    }
    return 0;
}

BOARD_EXPORT void closefrom(int lowest)
{
    boardrt::sim::preload::board();
    if (lowest < 0) {
        lowest = 0;
    }
    boardrt::sim::preload::closeRangeAround(static_cast<unsigned>(lowest), ~0u, 0);
    closedRange(lowest, 0x7fffffff);
}

// --- calls that hand out descriptors of the host's ---

BOARD_EXPORT int pipe(int fds[2])
{
    using Fn = int (*)(int*);
    static Fn fn = next<Fn>("pipe");
    const int result = fn(fds);
    if (result == 0) {
        handedOut(fds[0]);
        handedOut(fds[1]);
    }
    return result;
}

BOARD_EXPORT int pipe2(int fds[2], int flags)
{
    using Fn = int (*)(int*, int);
    static Fn fn = next<Fn>("pipe2");
    const int result = fn(fds, flags);
    if (result == 0) {
        handedOut(fds[0]);
        handedOut(fds[1]);
    }
    return result;
}

BOARD_EXPORT int socketpair(int domain, int type, int protocol, int fds[2])
{
    using Fn = int (*)(int, int, int, int*);
    static Fn fn = next<Fn>("socketpair");
    const int result = fn(domain, type, protocol, fds);
    if (result == 0) {
        handedOut(fds[0]);
        handedOut(fds[1]);
    }
    return result;
}

BOARD_EXPORT int socket(int domain, int type, int protocol)
{
    using Fn = int (*)(int, int, int);
    static Fn fn = next<Fn>("socket");
    return handedOut(fn(domain, type, protocol));
}

BOARD_EXPORT int accept(int fd, struct sockaddr* address, socklen_t* length)
{
    using Fn = int (*)(int, struct sockaddr*, socklen_t*);
    static Fn fn = next<Fn>("accept");
    return handedOut(fn(fd, address, length));
}

BOARD_EXPORT int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags)
{
    using Fn = int (*)(int, struct sockaddr*, socklen_t*, int);
    static Fn fn = next<Fn>("accept4");
    return handedOut(fn(fd, address, length, flags));
}

// Descriptors passed over a socket (SCM_RIGHTS): the sender's board files
// leave their settings in their memory files, as before an exec, and the
// receiver takes the ones it gets as its own board files (the rest are the
// host's, numbers the board no longer counts).
BOARD_EXPORT ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    using Fn = ssize_t (*)(int, const struct msghdr*, int);
    static Fn fn = next<Fn>("sendmsg");
    if (boardrt::sim::preload::passedDescriptors(message, nullptr) > 0) {
        if (boardrt::sim::FakeBoard* b = boardrt::sim::preload::boardIfSetUp()) {
            b->keepForExec();
        }
    }
    return fn(fd, message, flags);
}

BOARD_EXPORT ssize_t recvmsg(int fd, struct msghdr* message, int flags)
{
    using Fn = ssize_t (*)(int, struct msghdr*, int);
    static Fn fn = next<Fn>("recvmsg");
    const ssize_t result = fn(fd, message, flags);
    if (result >= 0) {
        boardrt::sim::preload::tookDescriptors(message);
    }
    return result;
}

BOARD_EXPORT int eventfd(unsigned initial, int flags)
{
    using Fn = int (*)(unsigned, int);
    static Fn fn = next<Fn>("eventfd");
    return handedOut(fn(initial, flags));
}

BOARD_EXPORT int memfd_create(const char* name, unsigned flags)
{
    using Fn = int (*)(const char*, unsigned);
    static Fn fn = next<Fn>("memfd_create");
    return handedOut(fn(name, flags));
}

BOARD_EXPORT int epoll_create(int size)
{
    using Fn = int (*)(int);
    static Fn fn = next<Fn>("epoll_create");
    return handedOut(fn(size));
}

BOARD_EXPORT int epoll_create1(int flags)
{
    using Fn = int (*)(int);
    static Fn fn = next<Fn>("epoll_create1");
    return handedOut(fn(flags));
}

BOARD_EXPORT int signalfd(int fd, const sigset_t* mask, int flags)
{
    using Fn = int (*)(int, const sigset_t*, int);
    static Fn fn = next<Fn>("signalfd");
    return handedOut(fn(fd, mask, flags));
}

BOARD_EXPORT int timerfd_create(int clock, int flags)
{
    using Fn = int (*)(int, int);
    static Fn fn = next<Fn>("timerfd_create");
    return handedOut(fn(clock, flags));
}

BOARD_EXPORT int inotify_init()
{
    using Fn = int (*)();
    static Fn fn = next<Fn>("inotify_init");
    return handedOut(fn());
}

BOARD_EXPORT int inotify_init1(int flags)
{
    using Fn = int (*)(int);
    static Fn fn = next<Fn>("inotify_init1");
    return handedOut(fn(flags));
}

// --- sendfile, splice, copy_file_range: i2c-dev has no splice handlers and
// is no regular file, so the kernel refuses each with a bus at either end
// (EINVAL) instead of moving bytes; the memory file behind a bus would take
// them and the chip never see them ---

BOARD_EXPORT ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    using Fn = ssize_t (*)(int, int, off_t*, size_t);
    static Fn fn = next<Fn>("sendfile");
    if (boardrt::sim::preload::eitherIsBus(in, out)) {
        errno = EINVAL;
        return -1;
    }
    return fn(out, in, offset, count);
}

BOARD_EXPORT ssize_t sendfile64(int out, int in, off64_t* offset, size_t count)
{
    using Fn = ssize_t (*)(int, int, off64_t*, size_t);
    static Fn fn = next<Fn>("sendfile64");
    if (boardrt::sim::preload::eitherIsBus(in, out)) {
        errno = EINVAL;
        return -1;
    }
    return fn(out, in, offset, count);
}

BOARD_EXPORT ssize_t splice(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t count,
                            unsigned flags)
{
    using Fn = ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned);
    static Fn fn = next<Fn>("splice");
    if (boardrt::sim::preload::eitherIsBus(in, out)) {
        errno = EINVAL;
        return -1;
    }
    return fn(in, inOffset, out, outOffset, count, flags);
}

BOARD_EXPORT ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset,
                                     size_t count, unsigned flags)
{
    using Fn = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned);
    static Fn fn = next<Fn>("copy_file_range");
    if (boardrt::sim::preload::eitherIsBus(in, out)) {
        errno = EINVAL;
        return -1;
    }
    return fn(in, inOffset, out, outOffset, count, flags);
}

// --- signal handlers ---

BOARD_EXPORT int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    using Fn = int (*)(int, const struct sigaction*, struct sigaction*);
    static Fn fn = next<Fn>("sigaction");
    if (action != nullptr && ((action->sa_flags & SA_SIGINFO) != 0 ||
                              boardrt::sim::preload::isHandler(action->sa_handler))) {
        boardrt::sim::preload::handlerInstalled();
    }
    return fn(signal, action, old);
}

BOARD_EXPORT sighandler_t signal(int number, sighandler_t handler)
{
    using Fn = sighandler_t (*)(int, sighandler_t);
    static Fn fn = next<Fn>("signal");
    if (boardrt::sim::preload::isHandler(handler)) {
        boardrt::sim::preload::handlerInstalled();
    }
    return fn(number, handler);
}

BOARD_EXPORT sighandler_t sysv_signal(int number, sighandler_t handler)
{
    using Fn = sighandler_t (*)(int, sighandler_t);
    static Fn fn = next<Fn>("sysv_signal");
    if (boardrt::sim::preload::isHandler(handler)) {
        boardrt::sim::preload::handlerInstalled();
    }
    return fn(number, handler);
}

BOARD_EXPORT sighandler_t bsd_signal(int number, sighandler_t handler)
{
    using Fn = sighandler_t (*)(int, sighandler_t);
    static Fn fn = next<Fn>("bsd_signal");
    if (boardrt::sim::preload::isHandler(handler)) {
        boardrt::sim::preload::handlerInstalled();
    }
    return fn(number, handler);
}

BOARD_EXPORT sighandler_t sigset(int number, sighandler_t handler)
{
    using Fn = sighandler_t (*)(int, sighandler_t);
    static Fn fn = next<Fn>("sigset");
    if (boardrt::sim::preload::isHandler(handler)) {
        boardrt::sim::preload::handlerInstalled();
    }
    return fn(number, handler);
}

}  // extern "C"
