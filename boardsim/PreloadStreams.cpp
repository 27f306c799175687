// SPDX-License-Identifier: MIT
// The preload's vectored, positioned and stdio calls on the board's files.
//
// A bus is a character device without vectored handlers, as i2c-dev's:
// readv and writev are its read and write once per segment, each a transfer
// of its own; the positioned calls are read and write with the offset
// ignored (i2c-dev is not opened non-seekable), and lseek fails with ESPIPE. The board's other files keep what they did before: readv and
// writev through the board's read and write, the rest passed on to the
// memory file behind them. A stream (fopen, fdopen) on a board file reads,
// writes and closes through the board, so stdio's buffered bytes reach the
// chip when the C library would hand them to the kernel.
#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "FakeBoard.h"
#include "Preload.h"
#include "UserMemory.h"

// The C library's calls that take an offset are defined here under their
// symbol names, so that the offset's width is the symbol's whatever
// _FILE_OFFSET_BITS this file is built with: off_t is a long, off64_t 64
// bits.
using Offset = long;
using Offset64 = int64_t;

extern "C" {

BOARD_EXPORT ssize_t streamsPread(int, void*, size_t, Offset) __asm__("pread");
BOARD_EXPORT ssize_t streamsPread64(int, void*, size_t, Offset64) __asm__("pread64");
BOARD_EXPORT ssize_t streamsPwrite(int, const void*, size_t, Offset) __asm__("pwrite");
BOARD_EXPORT ssize_t streamsPwrite64(int, const void*, size_t, Offset64) __asm__("pwrite64");
BOARD_EXPORT ssize_t streamsPreadChk(int, void*, size_t, Offset, size_t) __asm__("__pread_chk");
BOARD_EXPORT ssize_t streamsPread64Chk(int, void*, size_t, Offset64,
                                       size_t) __asm__("__pread64_chk");
BOARD_EXPORT ssize_t streamsPreadv(int, const struct iovec*, int, Offset) __asm__("preadv");
BOARD_EXPORT ssize_t streamsPreadv64(int, const struct iovec*, int, Offset64) __asm__("preadv64");
BOARD_EXPORT ssize_t streamsPwritev(int, const struct iovec*, int, Offset) __asm__("pwritev");
BOARD_EXPORT ssize_t streamsPwritev64(int, const struct iovec*, int, Offset64) __asm__("pwritev64");
BOARD_EXPORT ssize_t streamsPreadv2(int, const struct iovec*, int, Offset, int) __asm__("preadv2");
BOARD_EXPORT ssize_t streamsPreadv64v2(int, const struct iovec*, int, Offset64,
                                       int) __asm__("preadv64v2");
BOARD_EXPORT ssize_t streamsPwritev2(int, const struct iovec*, int, Offset,
                                     int) __asm__("pwritev2");
BOARD_EXPORT ssize_t streamsPwritev64v2(int, const struct iovec*, int, Offset64,
                                        int) __asm__("pwritev64v2");
BOARD_EXPORT Offset streamsLseek(int, Offset, int) __asm__("lseek");
BOARD_EXPORT Offset64 streamsLseek64(int, Offset64, int) __asm__("lseek64");

}  // extern "C"

namespace {

using boardrt::sim::FakeBoard;
using boardrt::sim::preload::next;

FakeBoard* sim()
{
    return boardrt::sim::preload::board();
}

// The board, when `fd` is one of its descriptors.
FakeBoard* boardOf(int fd)
{
    FakeBoard* board = sim();
    return board != nullptr && board->owns(fd) ? board : nullptr;
}

bool isBus(int fd)
{
    FakeBoard* board = sim();
    return board != nullptr && board->ownsBus(fd);
}

// The most one call moves (the kernel's MAX_RW_COUNT: INT_MAX less a page).
constexpr size_t maxCallBytes = 0x7ffff000u;

// A segment array as the kernel takes it in: at most IOV_MAX segments, the
// array and each segment in user space, no length negative as a ssize_t.
// The total, capped as the kernel caps it; -errno when refused.
long long totalOf(const struct iovec* segments, int count)
{
    if (count == 0) {
        return 0;
    }
    if (count < 0 || count > IOV_MAX) {
        return -EINVAL;
    }
    if (!boardrt::sim::inUserMemory(segments, static_cast<size_t>(count) * sizeof *segments)) {
        return -EFAULT;
    }
    for (int i = 0; i < count; ++i) {
        if (static_cast<ssize_t>(segments[i].iov_len) < 0) {
            return -EINVAL;
        }
    }
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        // Only the top of user space is checked here (the kernel's
        // access_ok); a low pointer faults when its own segment is moved.
        const uintptr_t start = reinterpret_cast<uintptr_t>(segments[i].iov_base);
        const size_t length = segments[i].iov_len;
        if (length > 0 &&
            (start >= boardrt::sim::userSpaceTop || length > boardrt::sim::userSpaceTop - start)) {
            return -EFAULT;
        }
        total += std::min(segments[i].iov_len, maxCallBytes - total);
    }
    return static_cast<long long>(total);
}

// readv or writev on a board descriptor: the board's read or write once per
// segment in order, as the kernel loops over a device without vectored
// handlers. The first segment is passed even when empty (the kernel hands
// the device a zero-length call for it), later empty ones are skipped. The
// loop stops at the first short or failed segment; an error is returned
// only when nothing moved. std::nullopt: the descriptor was not the board's
// after all (closed meanwhile) and nothing moved.
template <typename Transfer>
std::optional<ssize_t> eachSegment(const struct iovec* segments, int count, Transfer transfer)
{
    const long long total = totalOf(segments, count);
    if (total <= 0) {
        if (total < 0) {
            errno = static_cast<int>(-total);
            return -1;
        }
        return 0;
    }
    const int savedErrno = errno;
    size_t left = static_cast<size_t>(total);
    ssize_t moved = 0;
    for (int i = 0; i < count && left > 0; ++i) {
        const size_t length = std::min(segments[i].iov_len, left);
        if (length == 0 && i > 0) {
            continue;
        }
        std::optional<long> done = transfer(segments[i].iov_base, length);
        if (!done || *done < 0) {
            if (moved == 0) {
                return done ? std::optional<ssize_t>(-1) : std::nullopt;
            }
            break;
        }
        moved += *done;
        left -= static_cast<size_t>(*done);
        if (static_cast<size_t>(*done) != length) {
            break;
        }
    }
    errno = savedErrno;  // bytes moved: the call succeeded
    return moved;
}

std::optional<ssize_t> boardReadv(FakeBoard* board, int fd, const struct iovec* segments, int count)
{
    return eachSegment(segments, count, [board, fd](void* base, size_t length) {
        return board->read(fd, base, length);
    });
}

std::optional<ssize_t> boardWritev(FakeBoard* board, int fd, const struct iovec* segments,
                                   int count)
{
    return eachSegment(segments, count, [board, fd](void* base, size_t length) {
        return board->write(fd, base, length);
    });
}

// A positioned call on a bus. i2c-dev does not open its files
// non-seekable, so the kernel takes pread and pwrite (and their vectored
// forms) as read and write: the offset, once checked (a negative one is
// EINVAL), is ignored, since a bus has no position. Only lseek is refused.
template <typename Call>
ssize_t offsetIgnored(long long offset, Call call)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    std::optional<ssize_t> result = call(sim());
    if (!result) {
        errno = EBADF;  // closed by another thread meanwhile
        return -1;
    }
    return *result;
}

// The flags of preadv2 and pwritev2 that a device without vectored
// handlers takes (RWF_HIPRI, ignored); any other is EOPNOTSUPP.
constexpr int acceptedRwFlags = 0x1;

// preadv2 or pwritev2 at the current position (offset -1) on a board file:
// readv or writev with flags.
template <typename Vectored>
ssize_t atCurrentPosition(FakeBoard* board, int fd, const struct iovec* segments, int count,
                          int flags, Vectored vectored)
{
    const long long total = totalOf(segments, count);
    if (total < 0) {
        errno = static_cast<int>(-total);
        return -1;
    }
    if (total > 0 && (flags & ~acceptedRwFlags) != 0 && board->ownsBus(fd)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (auto result = vectored(board, fd, segments, count)) {
        return *result;
    }
    errno = EBADF;  // closed while the call began
    return -1;
}

// preadv2 and pwritev2, of either offset width: an offset of -1 is the
// current position (readv and writev with flags); on a bus any other offset
// is ignored as well, once checked; everything else is `host`'s.
template <typename Position, typename Vectored>
ssize_t withFlags(ssize_t (*host)(int, const struct iovec*, int, Position, int), int fd,
                  const struct iovec* segments, int count, Position offset, int flags,
                  Vectored vectored)
{
    if (FakeBoard* board = boardOf(fd)) {
        if (offset == -1 || board->ownsBus(fd)) {
            if (offset < -1) {
                errno = EINVAL;
                return -1;
            }
            return atCurrentPosition(board, fd, segments, count, flags, vectored);
        }
    }
    return host(fd, segments, count, offset, flags);
}

// --- streams ---

// Stdio's buffer for a board file: the size the C library gives a stream
// on a character device (its block size, one page), so the chip sees the
// reads and writes it would see on the board.
constexpr size_t streamBufferBytes = 4096;

struct Stream {
    int fd;
    FILE* file;
    Stream* next;  // in `streams`
    char buffer[streamBufferBytes];
};

// The board streams still open, so that freopen can tell one (a cookie
// stream, which the C library's freopen cannot take as it is).
Stream* streams = nullptr;
pthread_mutex_t streamsLock = PTHREAD_MUTEX_INITIALIZER;

void listStream(Stream* stream)
{
    pthread_mutex_lock(&streamsLock);
    stream->next = streams;
    streams = stream;
    pthread_mutex_unlock(&streamsLock);
}

// The board stream behind `file`, taken off the list (nullptr: none).
Stream* unlistStream(const FILE* file)
{
    pthread_mutex_lock(&streamsLock);
    Stream* found = nullptr;
    for (Stream** at = &streams; *at != nullptr; at = &(*at)->next) {
        if ((*at)->file == file) {
            found = *at;
            *at = found->next;
            break;
        }
    }
    pthread_mutex_unlock(&streamsLock);
    return found;
}

// Through the interposed read, write and close: the board while the
// descriptor is its own, the C library's otherwise, as the kernel would.
ssize_t streamRead(void* cookie, char* buffer, size_t size)
{
    return read(static_cast<Stream*>(cookie)->fd, buffer, size);
}

// As the C library's own file write: a short write is followed by another
// for the rest, until all is written or one fails.
ssize_t streamWrite(void* cookie, const char* buffer, size_t size)
{
    const int fd = static_cast<Stream*>(cookie)->fd;
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(fd, buffer + done, size - done);
        if (wrote <= 0) {
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    return static_cast<ssize_t>(done);
}

int streamSeek(void* cookie, off64_t* offset, int whence)
{
    const off64_t at = streamsLseek64(static_cast<Stream*>(cookie)->fd, *offset, whence);
    if (at < 0) {
        return -1;
    }
    *offset = at;
    return 0;
}

int streamClose(void* cookie)
{
    Stream* stream = static_cast<Stream*>(cookie);
    const int result = close(stream->fd);
    unlistStream(stream->file);
    delete stream;
    return result;
}

// The access fdopen's mode asks for, against the descriptor's: EINVAL when
// the descriptor does not allow it.
bool modeFits(const char* mode, int flags)
{
    const int access = flags & O_ACCMODE;
    const bool plus = strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        return plus ? access == O_RDWR : access == O_RDONLY || access == O_RDWR;
    case 'w':
    case 'a':
        return plus ? access == O_RDWR : access == O_WRONLY || access == O_RDWR;
    default:
        return false;
    }
}

}  // namespace

namespace boardrt::sim::preload {

FILE* boardStream(int fd, const char* mode)
{
    Stream* stream = new (std::nothrow) Stream;
    if (stream == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    stream->fd = fd;
    FILE* file = fopencookie(
        stream, mode, cookie_io_functions_t{streamRead, streamWrite, streamSeek, streamClose});
    if (file == nullptr) {
        delete stream;
        return nullptr;
    }
    // fileno() answers a stream's _fileno field (a public member of the C
    // library's FILE); a cookie stream has none of its own, and a program
    // takes the number from fileno() for its ioctl calls.
    file->_fileno = fd;
    setvbuf(file, stream->buffer, _IOFBF, sizeof stream->buffer);
    stream->file = file;
    listStream(stream);
    return file;
}

}  // namespace boardrt::sim::preload

extern "C" {

BOARD_EXPORT ssize_t readv(int fd, const struct iovec* segments, int count)
{
    if (FakeBoard* board = boardOf(fd)) {
        if (auto result = boardReadv(board, fd, segments, count)) {
            return *result;
        }
    }
    using Fn = ssize_t (*)(int, const struct iovec*, int);
    static Fn fn = next<Fn>("readv");
    return fn(fd, segments, count);
}

BOARD_EXPORT ssize_t writev(int fd, const struct iovec* segments, int count)
{
    if (FakeBoard* board = boardOf(fd)) {
        if (auto result = boardWritev(board, fd, segments, count)) {
            return *result;
        }
    }
    using Fn = ssize_t (*)(int, const struct iovec*, int);
    static Fn fn = next<Fn>("writev");
    return fn(fd, segments, count);
}

// --- one buffer at an offset ---

ssize_t streamsPread(int fd, void* buffer, size_t count, Offset offset)
{
    if (isBus(fd)) {
        return offsetIgnored(offset,
                             [&](FakeBoard* board) { return board->read(fd, buffer, count); });
    }
    using Fn = ssize_t (*)(int, void*, size_t, Offset);
    static Fn fn = next<Fn>("pread");
    return fn(fd, buffer, count, offset);
}

ssize_t streamsPread64(int fd, void* buffer, size_t count, Offset64 offset)
{
    if (isBus(fd)) {
        return offsetIgnored(offset,
                             [&](FakeBoard* board) { return board->read(fd, buffer, count); });
    }
    using Fn = ssize_t (*)(int, void*, size_t, Offset64);
    static Fn fn = next<Fn>("pread64");
    return fn(fd, buffer, count, offset);
}

ssize_t streamsPwrite(int fd, const void* buffer, size_t count, Offset offset)
{
    if (isBus(fd)) {
        return offsetIgnored(offset,
                             [&](FakeBoard* board) { return board->write(fd, buffer, count); });
    }
    using Fn = ssize_t (*)(int, const void*, size_t, Offset);
    static Fn fn = next<Fn>("pwrite");
    return fn(fd, buffer, count, offset);
}

ssize_t streamsPwrite64(int fd, const void* buffer, size_t count, Offset64 offset)
{
    if (isBus(fd)) {
        return offsetIgnored(offset,
                             [&](FakeBoard* board) { return board->write(fd, buffer, count); });
    }
    using Fn = ssize_t (*)(int, const void*, size_t, Offset64);
    static Fn fn = next<Fn>("pwrite64");
    return fn(fd, buffer, count, offset);
}

// The forms _FORTIFY_SOURCE calls when the buffer's size is known.
ssize_t streamsPreadChk(int fd, void* buffer, size_t count, Offset offset, size_t size)
{
    if (count > size) {
        fprintf(stderr, "*** buffer overflow detected ***: terminated\n");
        abort();
    }
    return streamsPread(fd, buffer, count, offset);
}

ssize_t streamsPread64Chk(int fd, void* buffer, size_t count, Offset64 offset, size_t size)
{
    if (count > size) {
        fprintf(stderr, "*** buffer overflow detected ***: terminated\n");
        abort();
    }
    return streamsPread64(fd, buffer, count, offset);
}

// --- segments at an offset ---

ssize_t streamsPreadv(int fd, const struct iovec* segments, int count, Offset offset)
{
    if (isBus(fd)) {
        return offsetIgnored(
            offset, [&](FakeBoard* board) { return boardReadv(board, fd, segments, count); });
    }
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset);
    static Fn fn = next<Fn>("preadv");
    return fn(fd, segments, count, offset);
}

ssize_t streamsPreadv64(int fd, const struct iovec* segments, int count, Offset64 offset)
{
    if (isBus(fd)) {
        return offsetIgnored(
            offset, [&](FakeBoard* board) { return boardReadv(board, fd, segments, count); });
    }
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset64);
    static Fn fn = next<Fn>("preadv64");
    return fn(fd, segments, count, offset);
}

ssize_t streamsPwritev(int fd, const struct iovec* segments, int count, Offset offset)
{
    if (isBus(fd)) {
        return offsetIgnored(
            offset, [&](FakeBoard* board) { return boardWritev(board, fd, segments, count); });
    }
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset);
    static Fn fn = next<Fn>("pwritev");
    return fn(fd, segments, count, offset);
}

ssize_t streamsPwritev64(int fd, const struct iovec* segments, int count, Offset64 offset)
{
    if (isBus(fd)) {
        return offsetIgnored(
            offset, [&](FakeBoard* board) { return boardWritev(board, fd, segments, count); });
    }
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset64);
    static Fn fn = next<Fn>("pwritev64");
    return fn(fd, segments, count, offset);
}

ssize_t streamsPreadv2(int fd, const struct iovec* segments, int count, Offset offset, int flags)
{
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset, int);
    static Fn fn = next<Fn>("preadv2");
    return withFlags(fn, fd, segments, count, offset, flags, boardReadv);
}

ssize_t streamsPreadv64v2(int fd, const struct iovec* segments, int count, Offset64 offset,
                          int flags)
{
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset64, int);
    static Fn fn = next<Fn>("preadv64v2");
    return withFlags(fn, fd, segments, count, offset, flags, boardReadv);
}

ssize_t streamsPwritev2(int fd, const struct iovec* segments, int count, Offset offset, int flags)
{
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset, int);
    static Fn fn = next<Fn>("pwritev2");
    return withFlags(fn, fd, segments, count, offset, flags, boardWritev);
}

ssize_t streamsPwritev64v2(int fd, const struct iovec* segments, int count, Offset64 offset,
                           int flags)
{
    using Fn = ssize_t (*)(int, const struct iovec*, int, Offset64, int);
    static Fn fn = next<Fn>("pwritev64v2");
    return withFlags(fn, fd, segments, count, offset, flags, boardWritev);
}

// --- lseek: a bus has no position to move; an unknown whence is refused
// before that (EINVAL), as the kernel checks it first ---

Offset streamsLseek(int fd, Offset offset, int whence)
{
    if (isBus(fd)) {
        errno = whence < 0 || whence > SEEK_HOLE ? EINVAL : ESPIPE;
        return -1;
    }
    using Fn = Offset (*)(int, Offset, int);
    static Fn fn = next<Fn>("lseek");
    return fn(fd, offset, whence);
}

Offset64 streamsLseek64(int fd, Offset64 offset, int whence)
{
    if (isBus(fd)) {
        errno = whence < 0 || whence > SEEK_HOLE ? EINVAL : ESPIPE;
        return -1;
    }
    using Fn = Offset64 (*)(int, Offset64, int);
    static Fn fn = next<Fn>("lseek64");
    return fn(fd, offset, whence);
}

// --- fdopen of a board descriptor: a stream through the board ---

// --- freopen: the C library closes the stream's descriptor and opens the
// new file itself, past the board ---

namespace {

// The open flags of a stdio mode, as fopen takes them.
static int modeFlags(const char* mode)
{
    int flags = strchr(mode, '+') != nullptr ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    flags |= mode[0] == 'w' ? O_CREAT | O_TRUNC : mode[0] == 'a' ? O_CREAT | O_APPEND : 0;
    flags |= strchr(mode, 'e') != nullptr ? O_CLOEXEC : 0;
    flags |= strchr(mode, 'x') != nullptr ? O_EXCL : 0;
    return flags;
}

static bool namesBoardFile(const char* path, int flags)
{
    char resolved[boardrt::sim::pathBytes];
    return path != nullptr && boardrt::sim::preload::boardPath(AT_FDCWD, path, flags, resolved) !=
                                  boardrt::sim::BoardPathKind::Host;
}

static FILE* reopenWith(const char* name, const char* path, const char* mode, FILE* file)
{
    using Fn = FILE* (*)(const char*, const char*, FILE*);
    Fn fn = boardrt::sim::preload::next<Fn>(name);
    FakeBoard* board = boardrt::sim::preload::board();
    // A board file as the new file: the C library would open its path on
    // the host. The board opens it, the stream is reopened on /dev/null (a
    // plain stream at its number again) and the board file put at that
    // number. A standard stream's buffered bytes then reach the board as
    // any written past it do; the stream itself reads nothing.
    int boardFile = -1;
    if (board != nullptr && mode != nullptr && namesBoardFile(path, modeFlags(mode))) {
        boardFile = open(path, modeFlags(mode), 0666);
        if (boardFile < 0) {
            const int error = errno;
            if (file != nullptr && (file = fn("/dev/null", "r", file)) != nullptr) {
                close(fileno(file));  // closed, as a failed freopen leaves it
            }
            errno = error;
            return nullptr;
        }
        path = "/dev/null";
        mode = strchr(mode, 'e') != nullptr ? "r+e" : "r+";
    }
    const int fd = file != nullptr ? fileno(file) : -1;
    const uint64_t before = board != nullptr && fd >= 0 && !boardrt::sim::preload::inVforkChild()
                                ? board->openFileOf(fd)
                                : 0;
    Stream* stream = unlistStream(file);
    if (stream != nullptr) {
        // A board stream: its buffered bytes go to the chip first. The C
        // library's freopen keeps the number, puts the new file there and
        // never calls the cookie's close; it takes the stream as a plain
        // file stream once it has no wide-character part (a cookie stream
        // has a placeholder there it would write through).
        fflush(file);
        file->_wide_data = nullptr;
    }
    FILE* result = fn(path, mode, file);
    delete stream;  // the stream no longer uses its buffer
    if (before != 0) {
        board->forgetIfStill(fd, before);  // the number is the new file's, or closed
    }
    if (boardFile >= 0) {
        const int error = errno;
        if (result != nullptr && dup3(boardFile, fileno(result),
                                      (modeFlags(mode) & O_CLOEXEC) != 0 ? O_CLOEXEC : 0) < 0) {
            result = nullptr;
        }
        close(boardFile);
        errno = result != nullptr ? error : errno;
    }
    return result;
}

}  // namespace

BOARD_EXPORT FILE* freopen(const char* path, const char* mode, FILE* file)
{
    return reopenWith("freopen", path, mode, file);
}

BOARD_EXPORT FILE* freopen64(const char* path, const char* mode, FILE* file)
{
    return reopenWith("freopen64", path, mode, file);
}

BOARD_EXPORT FILE* fdopen(int fd, const char* mode)
{
    if (mode != nullptr && boardOf(fd) != nullptr) {
        // The C library asks the descriptor's flags (F_GETFL), as here.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0) {
            return nullptr;
        }
        if (!modeFits(mode, flags)) {
            errno = EINVAL;
            return nullptr;
        }
        if (strchr(mode, 'e') != nullptr && fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
            return nullptr;
        }
        return boardrt::sim::preload::boardStream(fd, mode);
    }
    using Fn = FILE* (*)(int, const char*);
    static Fn fn = next<Fn>("fdopen");
    return fn(fd, mode);
}

}  // extern "C"
