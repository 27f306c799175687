// SPDX-License-Identifier: MIT
// The board's files as a program looks at them without opening them: the
// stat and access families, readlink, realpath, extended attributes, a
// working folder (chdir, getcwd), and the listings of folders (opendir and
// readdir, scandir, glob).
//
// Each simulated bus N is /dev/i2c-N, a character device 89:N owned by the
// user running the program, mode 0600 (what devtmpfs makes for i2c-dev);
// the host's own /dev/i2c-* and a /dev/i2c folder are never seen. A listing
// of /dev shows the host's entries, then the board's buses. The board's
// part of /sys lies in the sysfs view's scratch folder (SysfsView.h), and
// every call on such a path is made on the folder's.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BoardPaths.h"
#include "FakeBoard.h"
#include "Preload.h"

namespace {

using boardrt::sim::BoardPathKind;
using boardrt::sim::FakeBoard;
using boardrt::sim::I2cBus;
using boardrt::sim::preload::next;

constexpr unsigned i2cDevMajor = 89;
constexpr char devFolder[] = "/dev";

// What a path is to the board.
struct Seen {
    enum class What {
        Host,    // the host's: the call goes on as it was made
        Bus,     // one of the board's buses: `bus` is its number
        Folder,  // the board's part of /sys: `path` in the scratch folder
        Error,   // the board's answer is `error`
    };
    What what = What::Host;
    int bus = -1;
    std::string path;  // Folder: in the scratch folder; Bus: the bus's path
    int error = 0;
    std::string resolved;  // the path resolved, when it could be
};

// `path` names a folder, whatever its last name is (a trailing "/" or
// "/."): a link there is followed.
bool namesFolder(const char* path)
{
    const size_t n = strlen(path);
    return (n > 0 && path[n - 1] == '/') || (n > 1 && path[n - 1] == '.' && path[n - 2] == '/');
}

// The bus whose device is `path`, or nullptr.
const I2cBus* busAtPath(FakeBoard& board, const char* path)
{
    for (const I2cBus* bus : board.buses()) {
        if (bus->number() >= 0 && bus->path() == path) {
            return bus;
        }
    }
    return nullptr;
}

// `path` from `dir` as the kernel resolves it (the last name followed when
// `followLast`), to the board.
Seen see(int dir, const char* path, bool followLast)
{
    Seen seen;
    FakeBoard* board = boardrt::sim::preload::board();
    if (board == nullptr || path == nullptr) {
        return seen;
    }
    char resolved[boardrt::sim::pathBytes];
    resolved[0] = '\0';
    const BoardPathKind kind =
        boardrt::sim::preload::boardPath(dir, path, followLast ? 0 : O_NOFOLLOW, resolved);
    seen.resolved = resolved;
    switch (kind) {
    case BoardPathKind::Host:
        return seen;
    case BoardPathKind::BusFolder:
    case BoardPathKind::Absent:
        seen.what = Seen::What::Error;
        seen.error = ENOENT;
        return seen;
    case BoardPathKind::Sysfs:
        seen.path = boardrt::sim::preload::sysfsFolderPath(resolved);
        seen.what = seen.path.empty() ? Seen::What::Error : Seen::What::Folder;
        seen.error = errno;
        if (!seen.path.empty() && namesFolder(path)) {
            seen.path += '/';
        }
        return seen;
    case BoardPathKind::Device:
        break;
    }
    if (const I2cBus* bus = busAtPath(*board, resolved)) {
        seen.what = Seen::What::Bus;
        seen.bus = bus->number();
        seen.path = resolved;
        return seen;
    }
    for (const I2cBus* bus : board->buses()) {
        const std::string& at = bus->path();
        if (bus->number() >= 0 && strncmp(resolved, at.c_str(), at.size()) == 0 &&
            resolved[at.size()] == '/') {
            seen.what = Seen::What::Error;
            seen.error = ENOTDIR;  // "/dev/i2c-2/": a device is no folder
            return seen;
        }
    }
    if (strncmp(resolved, "/dev/i2c-", 9) == 0) {
        seen.what = Seen::What::Error;  // a bus the board does not have
        seen.error = ENOENT;
    }
    return seen;  // the other device files: the host's, as before
}

// The bus behind a board descriptor, or -1.
int busOfDescriptor(int fd)
{
    FakeBoard* board = boardrt::sim::preload::board();
    if (board == nullptr || !board->ownsBus(fd)) {
        return -1;
    }
    const I2cBus* bus = busAtPath(*board, board->pathOf(fd).c_str());
    return bus != nullptr ? bus->number() : -1;
}

// The descriptor in an fstatat or statx with AT_EMPTY_PATH and no path.
bool emptyPath(const char* path, int flags)
{
    return (flags & AT_EMPTY_PATH) != 0 && (path == nullptr || path[0] == '\0');
}

int failWith(int error)
{
    errno = error;
    return -1;
}

// --- the device's status ----------------------------------------------------

// The device number of the host's /dev, which the board's nodes sit in.
dev_t devDevice()
{
    static std::atomic<unsigned long long> kept{0};
    unsigned long long device = kept.load(std::memory_order_relaxed);
    if (device == 0) {
        struct statx about;
        const int saved = errno;
        if (syscall(SYS_statx, AT_FDCWD, devFolder, 0, STATX_BASIC_STATS, &about) == 0) {
            device = makedev(about.stx_dev_major, about.stx_dev_minor);
            kept.store(device, std::memory_order_relaxed);
        }
        errno = saved;
    }
    return static_cast<dev_t>(device);
}

// The node's inode number: the same in stat and in a listing's entry.
unsigned long inodeOf(int bus)
{
    return 0x890000UL + static_cast<unsigned long>(bus);
}

// When the node was made: a second before the run began on the board's
// wall clock (on a board, the nodes are there before any program runs).
struct timespec madeAt()
{
    struct timespec at = {};
    if (FakeBoard* board = boardrt::sim::preload::board()) {
        const int64_t micros =
            board->wallClock() - static_cast<int64_t>(board->boardMicros()) - 1000000;
        at.tv_sec = static_cast<time_t>(micros / 1000000);
        at.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
    }
    return at;
}

template <typename Status>
int deviceStatus(int bus, Status* out)
{
    if (out == nullptr) {
        return failWith(EFAULT);
    }
    memset(out, 0, sizeof *out);
    out->st_dev = devDevice();
    out->st_ino = inodeOf(bus);
    out->st_mode = S_IFCHR | 0600;
    out->st_nlink = 1;
    out->st_uid = geteuid();
    out->st_gid = getegid();
    out->st_rdev = makedev(i2cDevMajor, static_cast<unsigned>(bus));
    out->st_blksize = 4096;
    const struct timespec at = madeAt();
    out->st_atim = at;
    out->st_mtim = at;
    out->st_ctim = at;
    return 0;
}

int deviceStatx(int bus, struct statx* out)
{
    if (out == nullptr) {
        return failWith(EFAULT);
    }
    memset(out, 0, sizeof *out);
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_blksize = 4096;
    out->stx_nlink = 1;
    out->stx_uid = geteuid();
    out->stx_gid = getegid();
    out->stx_mode = S_IFCHR | 0600;
    out->stx_ino = inodeOf(bus);
    const struct timespec at = madeAt();
    const struct statx_timestamp stamp = {static_cast<int64_t>(at.tv_sec),
                                          static_cast<uint32_t>(at.tv_nsec), 0};
    out->stx_atime = stamp;
    out->stx_ctime = stamp;
    out->stx_mtime = stamp;
    out->stx_rdev_major = i2cDevMajor;
    out->stx_rdev_minor = static_cast<uint32_t>(bus);
    out->stx_dev_major = major(devDevice());
    out->stx_dev_minor = minor(devDevice());
    return 0;
}

// stat, lstat and fstatat of a path: the board's answer, or the host's
// call `host` made on the path it should see.
template <typename Status, typename Host>
int statusOf(int dir, const char* path, int flags, Status* out, Host host)
{
    if (emptyPath(path, flags)) {
        const int bus = busOfDescriptor(dir);
        return bus >= 0 ? deviceStatus(bus, out) : host(dir, path, flags);
    }
    const Seen seen = see(dir, path, (flags & AT_SYMLINK_NOFOLLOW) == 0);
    switch (seen.what) {
    case Seen::What::Host:
        break;
    case Seen::What::Bus:
        return deviceStatus(seen.bus, out);
    case Seen::What::Folder:
        return host(AT_FDCWD, seen.path.c_str(), flags);
    case Seen::What::Error:
        return failWith(seen.error);
    }
    return host(dir, path, flags);
}

// --- listings of /dev ---------------------------------------------------------

// A listing of /dev the board adds its buses to, after the host's entries.
struct Listing {
    DIR* dir = nullptr;
    bool boardPart = false;  // past the host's entries
    size_t next = 0;         // the board's entry to give next
    long hostEnd = 0;        // the host's position at its end
    struct dirent entry;
    struct dirent64 entry64;
};

// Listings of /dev open at once that show the board's buses (a program
// with more sees the host's entries only in the others).
constexpr size_t maxListings = 64;
Listing listings[maxListings];
std::atomic<int> listingCount{0};
pthread_mutex_t listingLock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((constructor)) void freeListingsInChild()
{
    pthread_atfork(nullptr, nullptr, [] { listingLock = PTHREAD_MUTEX_INITIALIZER; });
}

void track(DIR* dir)
{
    if (dir == nullptr) {
        return;
    }
    pthread_mutex_lock(&listingLock);
    for (Listing& listing : listings) {
        if (listing.dir == nullptr) {
            listing = Listing{};
            listing.dir = dir;
            listingCount.fetch_add(1);
            break;
        }
    }
    pthread_mutex_unlock(&listingLock);
}

Listing* listingOf(DIR* dir)
{
    if (dir == nullptr || listingCount.load() == 0) {
        return nullptr;
    }
    Listing* found = nullptr;
    pthread_mutex_lock(&listingLock);
    for (Listing& listing : listings) {
        if (listing.dir == dir) {
            found = &listing;
            break;
        }
    }
    pthread_mutex_unlock(&listingLock);
    return found;
}

void untrack(DIR* dir)
{
    pthread_mutex_lock(&listingLock);
    for (Listing& listing : listings) {
        if (listing.dir == dir) {
            listing.dir = nullptr;
            listingCount.fetch_sub(1);
        }
    }
    pthread_mutex_unlock(&listingLock);
}

// A name of the host's that the board hides: its buses and /dev/i2c.
bool hidden(const char* name)
{
    return strcmp(name, "i2c") == 0 || strncmp(name, "i2c-", 4) == 0;
}

// The numbers of the board's buses that are /dev/i2c-N.
std::vector<int> busesInDev()
{
    std::vector<int> numbers;
    if (FakeBoard* board = boardrt::sim::preload::board()) {
        for (const I2cBus* bus : board->buses()) {
            if (bus->number() >= 0 && bus->path() == "/dev/i2c-" + std::to_string(bus->number())) {
                numbers.push_back(bus->number());
            }
        }
    }
    return numbers;
}

// A board entry's position for telldir: below any the host gives.
long boardPosition(size_t index)
{
    return -2 - static_cast<long>(index);
}

template <typename Entry>
Entry* boardEntry(Listing& listing, Entry& entry)
{
    const std::vector<int> numbers = busesInDev();
    if (listing.next >= numbers.size()) {
        return nullptr;  // the end, errno as it was
    }
    const int bus = numbers[listing.next++];
    memset(&entry, 0, sizeof entry);
    entry.d_ino = inodeOf(bus);
    entry.d_off = boardPosition(listing.next);
    entry.d_reclen = sizeof entry;
    entry.d_type = DT_CHR;
    snprintf(entry.d_name, sizeof entry.d_name, "i2c-%d", bus);
    return &entry;
}

template <typename Entry>
Entry* readListing(DIR* dir, const char* name, Entry Listing::*slot)
{
    using Fn = Entry* (*)(DIR*);
    Fn host = next<Fn>(name);
    Listing* listing = listingOf(dir);
    if (listing == nullptr) {
        return host(dir);
    }
    while (!listing->boardPart) {
        const int saved = errno;
        errno = 0;
        Entry* entry = host(dir);
        if (entry != nullptr) {
            errno = saved;
            if (!hidden(entry->d_name)) {
                return entry;
            }
            continue;
        }
        if (errno != 0) {
            return nullptr;  // the host's error
        }
        errno = saved;
        using TellFn = long (*)(DIR*);
        static TellFn tell = next<TellFn>("telldir");
        listing->hostEnd = tell(dir);
        listing->boardPart = true;
        listing->next = 0;
    }
    return boardEntry(*listing, listing->*slot);
}

template <typename Entry>
int readListingInto(DIR* dir, Entry* into, Entry** result, Entry* (*readOne)(DIR*))
{
    const int saved = errno;
    errno = 0;
    Entry* entry = readOne(dir);
    const int error = errno;
    errno = saved;
    if (entry == nullptr) {
        *result = nullptr;
        return error;
    }
    memcpy(into, entry, sizeof *into);
    *result = into;
    return 0;
}

// scandir's work on a listing: the entries `keep` takes, in `order`.
template <typename Entry>
int scanListing(DIR* dir, Entry*** list, int (*keep)(const Entry*),
                int (*order)(const Entry**, const Entry**), Entry* (*readOne)(DIR*),
                int (*closeOne)(DIR*))
{
    if (dir == nullptr) {
        return -1;
    }
    Entry** kept = nullptr;
    size_t count = 0;
    size_t room = 0;
    int error = 0;
    for (;;) {
        errno = 0;
        Entry* entry = readOne(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (keep != nullptr && keep(entry) == 0) {
            continue;
        }
        if (count == room) {
            room = room == 0 ? 16 : room * 2;
            // An array of pointers: room for `room` of them.
            auto** more = static_cast<Entry**>(
                realloc(kept, room * sizeof *kept));  // NOLINT(bugprone-sizeof-expression)
            if (more == nullptr) {
                error = ENOMEM;
                break;
            }
            kept = more;
        }
        auto* copy = static_cast<Entry*>(malloc(sizeof(Entry)));
        if (copy == nullptr) {
            error = ENOMEM;
            break;
        }
        memcpy(copy, entry, sizeof(Entry));
        kept[count++] = copy;
    }
    closeOne(dir);
    if (error != 0 || count > INT_MAX) {
        for (size_t i = 0; i < count; ++i) {
            free(kept[i]);
        }
        free(kept);
        return failWith(error != 0 ? error : EOVERFLOW);
    }
    if (order != nullptr && count > 1) {
        qsort(kept, count, sizeof *kept,  // NOLINT(bugprone-sizeof-expression): pointers
              reinterpret_cast<int (*)(const void*, const void*)>(order));
    }
    *list = kept;
    return static_cast<int>(count);
}

// /dev itself, as a descriptor names it.
bool isDevDescriptor(int fd)
{
    char link[40];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[sizeof devFolder + 1];
    const int saved = errno;
    const long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target);
    errno = saved;
    return n == static_cast<long>(sizeof devFolder - 1) && memcmp(target, devFolder, n) == 0;
}

// The path a program sees for the host's answer `real` of a realpath made
// in the scratch folder, put where the caller asked.
char* shownRealPath(const char* real, char* out)
{
    const std::string shown = boardrt::sim::preload::sysfsShownPath(real);
    if (shown.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (out == nullptr) {
        return strdup(shown.c_str());
    }
    memcpy(out, shown.c_str(), shown.size() + 1);
    return out;
}

// The device's answer: its owner may read and write it, nobody run it.
int deviceAccess(int mode)
{
    return (mode & X_OK) != 0 ? failWith(EACCES) : 0;
}

template <typename Host>
int accessOf(int dir, const char* path, int mode, int flags, Host host)
{
    const Seen seen = see(dir, path, (flags & AT_SYMLINK_NOFOLLOW) == 0);
    switch (seen.what) {
    case Seen::What::Host:
        break;
    case Seen::What::Bus:
        return deviceAccess(mode);
    case Seen::What::Folder:
        return host(AT_FDCWD, seen.path.c_str());
    case Seen::What::Error:
        return failWith(seen.error);
    }
    return host(dir, path);
}

// readlink: a board device is no link (EINVAL); the board's sysfs links
// answer their relative targets, as the kernel's.
template <typename Host>
ssize_t linkOf(int dir, const char* path, Host host)
{
    const Seen seen = see(dir, path, false);
    switch (seen.what) {
    case Seen::What::Host:
        break;
    case Seen::What::Bus:
        return failWith(EINVAL);
    case Seen::What::Folder:
        return host(AT_FDCWD, seen.path.c_str());
    case Seen::What::Error:
        return failWith(seen.error);
    }
    return host(dir, path);
}

[[noreturn]] void overflowed()
{
    fprintf(stderr, "*** buffer overflow detected ***: terminated\n");
    abort();
}

template <typename Host>
ssize_t attributeOf(const char* path, bool followLast, ssize_t onDevice, int deviceError, Host host)
{
    const Seen seen = see(AT_FDCWD, path, followLast);
    switch (seen.what) {
    case Seen::What::Host:
        break;
    case Seen::What::Bus:
        return deviceError != 0 ? failWith(deviceError) : onDevice;
    case Seen::What::Folder:
        return host(seen.path.c_str());
    case Seen::What::Error:
        return failWith(seen.error);
    }
    return host(path);
}

// The folder `path` from `dir` as a listing (the board's opens and
// fdopendir answer for it).
DIR* listingAt(int dir, const char* path)
{
    const int fd = openat(dir, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        const int why = errno;
        close(fd);
        errno = why;
    }
    return listing;
}

}  // namespace

extern "C" {

// --- the stat family ----------------------------------------------------------

BOARD_EXPORT int stat(const char* path, struct stat* out) noexcept
{
    using Fn = int (*)(const char*, struct stat*);
    static Fn fn = next<Fn>("stat");
    return statusOf(AT_FDCWD, path, 0, out,
                    [out](int, const char* at, int) { return fn(at, out); });
}

BOARD_EXPORT int stat64(const char* path, struct stat64* out) noexcept
{
    using Fn = int (*)(const char*, struct stat64*);
    static Fn fn = next<Fn>("stat64");
    return statusOf(AT_FDCWD, path, 0, out,
                    [out](int, const char* at, int) { return fn(at, out); });
}

BOARD_EXPORT int lstat(const char* path, struct stat* out) noexcept
{
    using Fn = int (*)(const char*, struct stat*);
    static Fn fn = next<Fn>("lstat");
    return statusOf(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, out,
                    [out](int, const char* at, int) { return fn(at, out); });
}

BOARD_EXPORT int lstat64(const char* path, struct stat64* out) noexcept
{
    using Fn = int (*)(const char*, struct stat64*);
    static Fn fn = next<Fn>("lstat64");
    return statusOf(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, out,
                    [out](int, const char* at, int) { return fn(at, out); });
}

BOARD_EXPORT int fstatat(int dir, const char* path, struct stat* out, int flags) noexcept
{
    using Fn = int (*)(int, const char*, struct stat*, int);
    static Fn fn = next<Fn>("fstatat");
    return statusOf(dir, path, flags, out,
                    [out](int d, const char* at, int f) { return fn(d, at, out, f); });
}

BOARD_EXPORT int fstatat64(int dir, const char* path, struct stat64* out, int flags) noexcept
{
    using Fn = int (*)(int, const char*, struct stat64*, int);
    static Fn fn = next<Fn>("fstatat64");
    return statusOf(dir, path, flags, out,
                    [out](int d, const char* at, int f) { return fn(d, at, out, f); });
}

// fstat of a bus descriptor: the device, not the memory file behind it.
BOARD_EXPORT int fstat(int fd, struct stat* out) noexcept
{
    using Fn = int (*)(int, struct stat*);
    static Fn fn = next<Fn>("fstat");
    const int bus = busOfDescriptor(fd);
    return bus >= 0 ? deviceStatus(bus, out) : fn(fd, out);
}

BOARD_EXPORT int fstat64(int fd, struct stat64* out) noexcept
{
    using Fn = int (*)(int, struct stat64*);
    static Fn fn = next<Fn>("fstat64");
    const int bus = busOfDescriptor(fd);
    return bus >= 0 ? deviceStatus(bus, out) : fn(fd, out);
}

BOARD_EXPORT int statx(int dir, const char* path, int flags, unsigned mask,
                       struct statx* out) noexcept
{
    using Fn = int (*)(int, const char*, int, unsigned, struct statx*);
    static Fn fn = next<Fn>("statx");
    if (emptyPath(path, flags)) {
        const int bus = busOfDescriptor(dir);
        return bus >= 0 ? deviceStatx(bus, out) : fn(dir, path, flags, mask, out);
    }
    const Seen seen = see(dir, path, (flags & AT_SYMLINK_NOFOLLOW) == 0);
    switch (seen.what) {
    case Seen::What::Host:
        break;
    case Seen::What::Bus:
        return deviceStatx(seen.bus, out);
    case Seen::What::Folder:
        return fn(AT_FDCWD, seen.path.c_str(), flags, mask, out);
    case Seen::What::Error:
        return failWith(seen.error);
    }
    return fn(dir, path, flags, mask, out);
}

// The forms programs built against a C library before 2.33 call; the C
// library's own are the calls above with a version check.
BOARD_EXPORT int __xstat(int, const char* path, struct stat* out)
{
    return stat(path, out);
}

BOARD_EXPORT int __xstat64(int, const char* path, struct stat64* out)
{
    return stat64(path, out);
}

BOARD_EXPORT int __lxstat(int, const char* path, struct stat* out)
{
    return lstat(path, out);
}

BOARD_EXPORT int __lxstat64(int, const char* path, struct stat64* out)
{
    return lstat64(path, out);
}

BOARD_EXPORT int __fxstat(int, int fd, struct stat* out)
{
    return fstat(fd, out);
}

BOARD_EXPORT int __fxstat64(int, int fd, struct stat64* out)
{
    return fstat64(fd, out);
}

BOARD_EXPORT int __fxstatat(int, int dir, const char* path, struct stat* out, int flags)
{
    return fstatat(dir, path, out, flags);
}

BOARD_EXPORT int __fxstatat64(int, int dir, const char* path, struct stat64* out, int flags)
{
    return fstatat64(dir, path, out, flags);
}

// --- the access family --------------------------------------------------------

BOARD_EXPORT int access(const char* path, int mode) noexcept
{
    using Fn = int (*)(const char*, int);
    static Fn fn = next<Fn>("access");
    return accessOf(AT_FDCWD, path, mode, 0, [mode](int, const char* at) { return fn(at, mode); });
}

BOARD_EXPORT int faccessat(int dir, const char* path, int mode, int flags) noexcept
{
    using Fn = int (*)(int, const char*, int, int);
    static Fn fn = next<Fn>("faccessat");
    return accessOf(dir, path, mode, flags,
                    [mode, flags](int d, const char* at) { return fn(d, at, mode, flags); });
}

BOARD_EXPORT int euidaccess(const char* path, int mode) noexcept
{
    using Fn = int (*)(const char*, int);
    static Fn fn = next<Fn>("euidaccess");
    return accessOf(AT_FDCWD, path, mode, 0, [mode](int, const char* at) { return fn(at, mode); });
}

BOARD_EXPORT int eaccess(const char* path, int mode) noexcept
{
    return euidaccess(path, mode);
}

// --- links and real paths -------------------------------------------------------

BOARD_EXPORT ssize_t readlink(const char* path, char* buffer, size_t size) noexcept
{
    using Fn = ssize_t (*)(const char*, char*, size_t);
    static Fn fn = next<Fn>("readlink");
    return linkOf(AT_FDCWD, path,
                  [buffer, size](int, const char* at) { return fn(at, buffer, size); });
}

BOARD_EXPORT ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) noexcept
{
    using Fn = ssize_t (*)(int, const char*, char*, size_t);
    static Fn fn = next<Fn>("readlinkat");
    return linkOf(dir, path,
                  [buffer, size](int d, const char* at) { return fn(d, at, buffer, size); });
}

// The forms _FORTIFY_SOURCE calls when the buffer's size is known.
BOARD_EXPORT ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t room)
{
    if (size > room) {
        overflowed();
    }
    return readlink(path, buffer, size);
}

BOARD_EXPORT ssize_t __readlinkat_chk(int dir, const char* path, char* buffer, size_t size,
                                      size_t room)
{
    if (size > room) {
        overflowed();
    }
    return readlinkat(dir, path, buffer, size);
}

BOARD_EXPORT char* realpath(const char* path, char* out) noexcept
{
    using Fn = char* (*)(const char*, char*);
    static Fn fn = next<Fn>("realpath");
    const Seen seen = see(AT_FDCWD, path, true);
    switch (seen.what) {
    case Seen::What::Host:
        break;
    case Seen::What::Bus:
        return shownRealPath(seen.path.c_str(), out);
    case Seen::What::Folder: {
        char real[PATH_MAX];
        return fn(seen.path.c_str(), real) != nullptr ? shownRealPath(real, out) : nullptr;
    }
    case Seen::What::Error:
        errno = seen.error;
        return nullptr;
    }
    return fn(path, out);
}

BOARD_EXPORT char* __realpath_chk(const char* path, char* out, size_t room)
{
    if (room < PATH_MAX) {
        overflowed();
    }
    return realpath(path, out);
}

BOARD_EXPORT char* canonicalize_file_name(const char* path) noexcept
{
    return realpath(path, nullptr);
}

// A working folder in the board's sysfs is the scratch folder's; getcwd
// names it as the program went there.
BOARD_EXPORT int chdir(const char* path) noexcept
{
    using Fn = int (*)(const char*);
    static Fn fn = next<Fn>("chdir");
    const Seen seen = see(AT_FDCWD, path, true);
    switch (seen.what) {
    case Seen::What::Host:
        break;
    case Seen::What::Bus:
        return failWith(ENOTDIR);
    case Seen::What::Folder:
        return fn(seen.path.c_str());
    case Seen::What::Error:
        return failWith(seen.error);
    }
    return fn(path);
}

BOARD_EXPORT char* getcwd(char* buffer, size_t size) noexcept
{
    using Fn = char* (*)(char*, size_t);
    static Fn fn = next<Fn>("getcwd");
    char* folder = fn(buffer, size);
    if (folder != nullptr && boardrt::sim::preload::board() != nullptr) {
        const std::string shown = boardrt::sim::preload::sysfsShownPath(folder);
        if (shown.size() < strlen(folder)) {
            memcpy(folder, shown.c_str(), shown.size() + 1);  // shorter: it fits
        }
    }
    return folder;
}

BOARD_EXPORT char* __getcwd_chk(char* buffer, size_t size, size_t room)
{
    if (size > room) {
        overflowed();
    }
    return getcwd(buffer, size);
}

// --- extended attributes (ls -l asks for a security label and ACLs) ------------

BOARD_EXPORT ssize_t getxattr(const char* path, const char* name, void* value, size_t size) noexcept
{
    using Fn = ssize_t (*)(const char*, const char*, void*, size_t);
    static Fn fn = next<Fn>("getxattr");
    return attributeOf(path, true, 0, ENODATA,
                       [=](const char* at) { return fn(at, name, value, size); });
}

BOARD_EXPORT ssize_t lgetxattr(const char* path, const char* name, void* value,
                               size_t size) noexcept
{
    using Fn = ssize_t (*)(const char*, const char*, void*, size_t);
    static Fn fn = next<Fn>("lgetxattr");
    return attributeOf(path, false, 0, ENODATA,
                       [=](const char* at) { return fn(at, name, value, size); });
}

BOARD_EXPORT ssize_t listxattr(const char* path, char* list, size_t size) noexcept
{
    using Fn = ssize_t (*)(const char*, char*, size_t);
    static Fn fn = next<Fn>("listxattr");
    return attributeOf(path, true, 0, 0, [=](const char* at) { return fn(at, list, size); });
}

BOARD_EXPORT ssize_t llistxattr(const char* path, char* list, size_t size) noexcept
{
    using Fn = ssize_t (*)(const char*, char*, size_t);
    static Fn fn = next<Fn>("llistxattr");
    return attributeOf(path, false, 0, 0, [=](const char* at) { return fn(at, list, size); });
}

// --- listings ------------------------------------------------------------------

BOARD_EXPORT DIR* opendir(const char* path)
{
    using Fn = DIR* (*)(const char*);
    static Fn fn = next<Fn>("opendir");
    const Seen seen = see(AT_FDCWD, path, true);
    switch (seen.what) {
    case Seen::What::Host: {
        DIR* dir = fn(path);
        if (dir != nullptr && seen.resolved == devFolder) {
            track(dir);
        }
        return dir;
    }
    case Seen::What::Bus:
        errno = ENOTDIR;
        return nullptr;
    case Seen::What::Folder:
        return fn(seen.path.c_str());
    case Seen::What::Error:
        errno = seen.error;
        return nullptr;
    }
    return fn(path);
}

BOARD_EXPORT DIR* fdopendir(int fd)
{
    using Fn = DIR* (*)(int);
    static Fn fn = next<Fn>("fdopendir");
    DIR* dir = fn(fd);
    if (dir != nullptr && boardrt::sim::preload::board() != nullptr && isDevDescriptor(fd)) {
        track(dir);
    }
    return dir;
}

BOARD_EXPORT int closedir(DIR* dir)
{
    using Fn = int (*)(DIR*);
    static Fn fn = next<Fn>("closedir");
    if (listingOf(dir) != nullptr) {
        untrack(dir);
    }
    return fn(dir);
}

BOARD_EXPORT struct dirent* readdir(DIR* dir)
{
    return readListing(dir, "readdir", &Listing::entry);
}

BOARD_EXPORT struct dirent64* readdir64(DIR* dir)
{
    return readListing(dir, "readdir64", &Listing::entry64);
}

BOARD_EXPORT int readdir_r(DIR* dir, struct dirent* into, struct dirent** result)
{
    if (listingOf(dir) == nullptr) {
        using Fn = int (*)(DIR*, struct dirent*, struct dirent**);
        static Fn fn = next<Fn>("readdir_r");
        return fn(dir, into, result);
    }
    return readListingInto(dir, into, result, readdir);
}

BOARD_EXPORT int readdir64_r(DIR* dir, struct dirent64* into, struct dirent64** result)
{
    if (listingOf(dir) == nullptr) {
        using Fn = int (*)(DIR*, struct dirent64*, struct dirent64**);
        static Fn fn = next<Fn>("readdir64_r");
        return fn(dir, into, result);
    }
    return readListingInto(dir, into, result, readdir64);
}

BOARD_EXPORT void rewinddir(DIR* dir) noexcept
{
    using Fn = void (*)(DIR*);
    static Fn fn = next<Fn>("rewinddir");
    if (Listing* listing = listingOf(dir)) {
        listing->boardPart = false;
        listing->next = 0;
    }
    fn(dir);
}

BOARD_EXPORT long telldir(DIR* dir) noexcept
{
    using Fn = long (*)(DIR*);
    static Fn fn = next<Fn>("telldir");
    if (Listing* listing = listingOf(dir); listing != nullptr && listing->boardPart) {
        return boardPosition(listing->next);
    }
    return fn(dir);
}

BOARD_EXPORT void seekdir(DIR* dir, long position) noexcept
{
    using Fn = void (*)(DIR*, long);
    static Fn fn = next<Fn>("seekdir");
    Listing* listing = listingOf(dir);
    if (listing == nullptr) {
        fn(dir, position);
        return;
    }
    listing->boardPart = position <= boardPosition(0);
    listing->next = listing->boardPart ? static_cast<size_t>(boardPosition(0) - position) : 0;
    fn(dir, listing->boardPart ? listing->hostEnd : position);
}

// scandir and its kin: the C library's reads its folder past opendir and
// readdir, so the listing is made here from them.
BOARD_EXPORT int scandir(const char* path, struct dirent*** list, int (*keep)(const struct dirent*),
                         int (*order)(const struct dirent**, const struct dirent**))
{
    if (boardrt::sim::preload::board() == nullptr) {
        using Fn = int (*)(const char*, struct dirent***, int (*)(const struct dirent*),
                           int (*)(const struct dirent**, const struct dirent**));
        static Fn fn = next<Fn>("scandir");
        return fn(path, list, keep, order);
    }
    return scanListing(opendir(path), list, keep, order, readdir, closedir);
}

BOARD_EXPORT int scandir64(const char* path, struct dirent64*** list,
                           int (*keep)(const struct dirent64*),
                           int (*order)(const struct dirent64**, const struct dirent64**))
{
    if (boardrt::sim::preload::board() == nullptr) {
        using Fn = int (*)(const char*, struct dirent64***, int (*)(const struct dirent64*),
                           int (*)(const struct dirent64**, const struct dirent64**));
        static Fn fn = next<Fn>("scandir64");
        return fn(path, list, keep, order);
    }
    return scanListing(opendir(path), list, keep, order, readdir64, closedir);
}

BOARD_EXPORT int scandirat(int dir, const char* path, struct dirent*** list,
                           int (*keep)(const struct dirent*),
                           int (*order)(const struct dirent**, const struct dirent**))
{
    return scanListing(listingAt(dir, path), list, keep, order, readdir, closedir);
}

BOARD_EXPORT int scandirat64(int dir, const char* path, struct dirent64*** list,
                             int (*keep)(const struct dirent64*),
                             int (*order)(const struct dirent64**, const struct dirent64**))
{
    return scanListing(listingAt(dir, path), list, keep, order, readdir64, closedir);
}

// glob: the C library's reads folders past opendir and readdir too; given
// them as its alternative folder functions, it sees what they see.
BOARD_EXPORT int glob(const char* pattern, int flags, int (*onError)(const char*, int),
                      glob_t* found) noexcept
{
    using Fn = int (*)(const char*, int, int (*)(const char*, int), glob_t*);
    static Fn fn = next<Fn>("glob");
    if ((flags & GLOB_ALTDIRFUNC) != 0 || found == nullptr ||
        boardrt::sim::preload::board() == nullptr) {
        return fn(pattern, flags, onError, found);
    }
    found->gl_opendir = [](const char* path) -> void* { return opendir(path); };
    found->gl_readdir = [](void* dir) { return readdir(static_cast<DIR*>(dir)); };
    found->gl_closedir = [](void* dir) { closedir(static_cast<DIR*>(dir)); };
    found->gl_stat = stat;
    found->gl_lstat = lstat;
    const int result = fn(pattern, flags | GLOB_ALTDIRFUNC, onError, found);
    found->gl_flags &= ~GLOB_ALTDIRFUNC;
    return result;
}

BOARD_EXPORT int glob64(const char* pattern, int flags, int (*onError)(const char*, int),
                        glob64_t* found) noexcept
{
    using Fn = int (*)(const char*, int, int (*)(const char*, int), glob64_t*);
    static Fn fn = next<Fn>("glob64");
    if ((flags & GLOB_ALTDIRFUNC) != 0 || found == nullptr ||
        boardrt::sim::preload::board() == nullptr) {
        return fn(pattern, flags, onError, found);
    }
    found->gl_opendir = [](const char* path) -> void* { return opendir(path); };
    found->gl_readdir = [](void* dir) { return readdir64(static_cast<DIR*>(dir)); };
    found->gl_closedir = [](void* dir) { closedir(static_cast<DIR*>(dir)); };
    found->gl_stat = stat64;
    found->gl_lstat = lstat64;
    const int result = fn(pattern, flags | GLOB_ALTDIRFUNC, onError, found);
    found->gl_flags &= ~GLOB_ALTDIRFUNC;
    return result;
}

}  // extern "C"
