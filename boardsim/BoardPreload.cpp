// SPDX-License-Identifier: MIT
// The board model as a preloadable library: LD_PRELOAD=libboardsim.so puts
// these definitions of the OS calls in front of the C library's, so any
// dynamically linked program meets a simulated board. Calls that are not the
// board's (other paths, other descriptors) go on to the next definition
// (dlsym RTLD_NEXT).
//
// The board is set up from the BOARD_* environment variables when the
// library is loaded (see README.md next to this file). Started by the
// boardsim command, every process of the run shares one board: the command
// made it, and BOARDSIM_SHARED names it. Every way a program reaches a file
// is covered: open, open64, openat and their fortified forms, fopen, dup,
// dup2, dup3 and fcntl's duplicates.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "BoardPaths.h"
#include "Capture.h"
#include "FakeBoard.h"
#include "ModelFile.h"
#include "Preload.h"
#include "Settings.h"
#include "SharedBoard.h"
#include "SysfsView.h"

extern char** environ;

namespace {

using boardrt::sim::preload::next;

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using IoctlFn = int (*)(int, unsigned long, ...);
using FcntlFn = int (*)(int, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);

// Straight to the kernel, for the board's own log and set-up: nothing of
// it may come back into the board.
ssize_t systemWrite(int fd, const void* buffer, size_t count)
{
    return syscall(SYS_write, fd, buffer, count);
}

int logFd = -1;
int startingStandardError = -1;  // see keepStandardError

// Made on first use, never destroyed: the board is set up from a
// constructor that may run before this file's other globals are built, and
// calls may come late in the process's end.
boardrt::sim::BoardConfig& settings()
{
    static auto* made = new boardrt::sim::BoardConfig;
    return *made;
}

boardrt::sim::Capture& theCapture()
{
    static auto* made = new boardrt::sim::Capture;
    return *made;
}

// One line into the log, when there is one.
void say(const std::string& text)
{
    if (logFd >= 0) {
        std::string line = text + "\n";
        systemWrite(logFd, line.data(), line.size());
    }
}

[[noreturn]] void setupFailed(const std::string& message)
{
    std::string line = "boardsim: " + message + "\n";
    systemWrite(2, line.data(), line.size());
    _exit(125);
}

// A descriptor above the low numbers a program counts on.
int keptHigh(int fd, bool closeOnExec)
{
    int high =
        static_cast<int>(syscall(SYS_fcntl, fd, closeOnExec ? F_DUPFD_CLOEXEC : F_DUPFD, 100));
    if (high < 0) {
        return fd;
    }
    syscall(SYS_close, fd);
    return high;
}

// The log: under the boardsim command, the descriptor it opened for the
// whole run (`runLog`: "FD DEVICE INODE"), when FD is still that file; else
// BOARD_LOG opened here (appended to under the command, which started it).
// Nothing else names a log: a descriptor number left in the environment is
// not taken for one.
void openLog(const char* runLog)
{
    const boardrt::sim::BoardConfig& config = settings();
    if (config.logPath.empty()) {
        return;
    }
    if (runLog != nullptr) {
        int fd = -1;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        struct stat status;
        if (sscanf(runLog, "%d %llu %llu", &fd, &device, &inode) == 3 && fd >= 0 &&
            fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode) {
            logFd = fd;
            return;
        }
    }
    int fd = -1;
    if (config.logPath == "-") {
        fd = startingStandardError;
        errno = EBADF;  // standard error was closed when the program started
    } else {
        const int truncate = runLog != nullptr ? 0 : O_TRUNC;
        fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, config.logPath.c_str(),
                                      O_WRONLY | O_CREAT | truncate | O_APPEND | O_CLOEXEC, 0644));
        if (fd >= 0) {
            fd = keptHigh(fd, true);
        }
    }
    if (fd < 0) {
        setupFailed("cannot open the log BOARD_LOG='" + config.logPath + "': " + strerror(errno));
    }
    logFd = fd;
}

// The board is set up once, by the first thread that needs it; calls that
// the set-up itself makes (a model reading its file) pass to the C library.
pthread_mutex_t setupLock = PTHREAD_MUTEX_INITIALIZER;
thread_local bool settingUp = false;
boardrt::sim::FakeBoard* ready = nullptr;

// A fork takes the board whole: no other thread is inside a call while it
// is made, and the child's locks are free.
void beforeFork()
{
    pthread_mutex_lock(&setupLock);
    if (ready != nullptr) {
        ready->beforeFork();
    }
}

void afterForkInParent()
{
    if (ready != nullptr) {
        ready->afterForkInParent();
    }
    pthread_mutex_unlock(&setupLock);
}

void afterForkInChild()
{
    if (ready != nullptr) {
        ready->afterForkInChild();
    }
    setupLock = PTHREAD_MUTEX_INITIALIZER;
    boardrt::sim::preload::setBoardProcess();
}

void setUp()
{
    using namespace boardrt::sim;
    FakeBoard& board = theBoard();
    BoardConfig& config = settings();
    Capture& capture = theCapture();
    std::string error;
    // Under the boardsim command the run's settings file holds the settings
    // (the environment's BOARD_* are not this run's), and the shared block
    // the chips' contents: their files are not read again here.
    const char* runSettings = getenv(runSettingsVariable);
    std::vector<std::string> run;
    std::vector<const char*> runEnvironment;
    if (runSettings != nullptr) {
        if (!readRunSettings(runSettings, run, error)) {
            setupFailed(error);
        }
        for (const std::string& entry : run) {
            runEnvironment.push_back(entry.c_str());
        }
        runEnvironment.push_back(nullptr);
    }
    setModelFileReads(runSettings != nullptr ? ModelFileReads::none : ModelFileReads::once);
    if (!parseSettings(runSettings != nullptr ? runEnvironment.data() : environ, config, error)) {
        setupFailed(error);
    }
    if (!board.configure(config, error)) {
        setupFailed(error);
    }
    board.keepCalls = false;
    openLog(runSettings != nullptr ? entryValue(run, runLogEntry) : nullptr);
    if (logFd >= 0) {
        board.onCall = [](const Call& call) { say(call.text()); };
        setChipLog([](const std::string& line) { say(line); });
    }
    // (Under the command the shared block's clocks replace these.)
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);  // the host's: the board is not up yet
    board.setWallClock(config.wallSeconds ? *config.wallSeconds : now.tv_sec,
                       config.wallSeconds ? 0 : now.tv_nsec / 1000);
    clock_gettime(CLOCK_MONOTONIC, &now);
    board.setMonotonicStart(static_cast<uint64_t>(now.tv_sec) * 1000000u +
                            static_cast<uint64_t>(now.tv_nsec / 1000));
    const char* shared =
        runSettings != nullptr ? entryValue(run, sharedBoardVariable) : getenv(sharedBoardVariable);
    if (!config.capturePath.empty() &&
        !capture.open(config.capturePath, shared == nullptr, error)) {
        setupFailed("cannot write the capture BOARD_PCAP='" + config.capturePath + "': " + error);
    }
    if (capture.isOpen()) {
        for (I2cBus* bus : board.buses()) {
            bus->onMessage = [&board, &capture](const I2cBus& on, const I2cMessage& m) {
                capture.message(on.number(), m.address, m.flags, m.data, m.length,
                                board.wallClockInTransfer());
            };
        }
    }
    if (shared != nullptr) {
        BoardLock* lock = attachSharedLock(shared, board.stateSize(), board.stateLayout(), error);
        if (lock == nullptr) {
            setupFailed(error);
        }
        board.share(lock, false);
        capture.shareFailures(&lock->captureError);
    }
    // The board's own descriptors stay out of the program's way.
    preload::keepOwnDescriptor(&logFd);
    preload::keepOwnDescriptor(&startingStandardError);
    if (capture.isOpen()) {
        preload::keepOwnDescriptor(capture.descriptor());
    }
    preload::setBoardProcess();
    // Board descriptors a program before exec left open are this one's too.
    board.adoptInherited();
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

// The board, or nullptr while it is being set up (the call is then not the
// board's).
boardrt::sim::FakeBoard* sim()
{
    if (ready != nullptr) {
        return ready;
    }
    if (settingUp) {
        return nullptr;
    }
    pthread_mutex_lock(&setupLock);
    if (ready == nullptr) {
        settingUp = true;
        setUp();
        settingUp = false;
        __atomic_store_n(&ready, &boardrt::sim::theBoard(), __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&setupLock);
    return ready;
}

// The standard error the program was started with, taken at load: a log
// to "-" goes there even when the program closes descriptor 2 and a board
// file takes its number. (The board itself is set up at its first call,
// once every part of this library is built.)
__attribute__((constructor)) void keepStandardError()
{
    // From the start, so that a fork made while another thread sets the
    // board up waits for it to be done.
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    startingStandardError = static_cast<int>(syscall(SYS_fcntl, 2, F_DUPFD_CLOEXEC, 100));
    if (startingStandardError < 0) {  // a descriptor limit below 100
        startingStandardError = static_cast<int>(syscall(SYS_fcntl, 2, F_DUPFD_CLOEXEC, 3));
    }
}

std::string sysfsPath(const char* path);
int sysfsViewFile(const char* path, int flags);

// What an open of `path` from `dir` with `flags` reaches, resolved as the
// kernel resolves it into `out` (pathBytes long): Host when it is none of
// the board's, and the call then goes on with the path as it was given.
boardrt::sim::BoardPathKind boardPath(int dir, const char* path, int flags, char* out)
{
    // O_NOFOLLOW, and O_CREAT with O_EXCL, leave the last name unfollowed.
    const bool followLast =
        (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    if (!boardrt::sim::resolvePath(dir, path, followLast, out, boardrt::sim::pathBytes)) {
        return boardrt::sim::BoardPathKind::Host;
    }
    return boardrt::sim::classifyBoardPath(out);
}

// An open the board answers (its files, its sysfs view, the folders it
// lacks), or std::nullopt for the host's.
std::optional<int> boardOpen(int dir, const char* path, int flags, unsigned mode)
{
    using boardrt::sim::BoardPathKind;
    boardrt::sim::FakeBoard* board = sim();
    if (board == nullptr) {
        return std::nullopt;
    }
    char resolved[boardrt::sim::pathBytes];
    switch (boardPath(dir, path, flags, resolved)) {
    case BoardPathKind::Host:
        break;
    case BoardPathKind::Sysfs: {
        if (const int fd = sysfsViewFile(resolved, flags); fd != -2) {
            return boardrt::sim::preload::handedOut(fd);
        }
        // Without its scratch folder the board cannot show its view (errno
        // says why); the host's is never shown in its place.
        const std::string scratch = sysfsPath(resolved);
        return scratch.empty() ? -1
                               : boardrt::sim::preload::handedOut(next<OpenAtFn>("openat")(
                                     AT_FDCWD, scratch.c_str(), flags, mode));
    }
    case BoardPathKind::Absent:
        errno = ENOENT;
        return -1;
    case BoardPathKind::Device:
    case BoardPathKind::BusFolder:
        return board->open(resolved, flags);
    }
    return std::nullopt;
}

int openWith(const char* name, const char* path, int flags, unsigned mode)
{
    if (auto fd = boardOpen(AT_FDCWD, path, flags, mode)) {
        return *fd;
    }
    return boardrt::sim::preload::handedOut(next<OpenFn>(name)(path, flags, mode));
}

int openAtWith(const char* name, int dir, const char* path, int flags, unsigned mode)
{
    if (auto fd = boardOpen(dir, path, flags, mode)) {
        return *fd;
    }
    return boardrt::sim::preload::handedOut(next<OpenAtFn>(name)(dir, path, flags, mode));
}

int fcntlWith(const char* name, int fd, int command, long arg)
{
    if (boardrt::sim::FakeBoard* board = sim()) {
        if (auto result = board->fcntl(fd, command, arg)) {
            return *result;
        }
    }
    const int result = next<FcntlFn>(name)(fd, command, arg);
    if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) {
        boardrt::sim::preload::handedOut(result);
    }
    return result;
}

// The board's part of /sys as the kernel shows it (SysfsView), in a scratch
// folder standing for /sys that the paths are turned to: the run's, which
// the boardsim command made for the whole run and names in BOARDSIM_SYSFS,
// or else one this process makes at its first look and removes when it
// ends or execs. Only the process that made it removes it: a subshell or
// another child uses its parent's while it is there.
const char sysfsRoot[] = "/sys";

struct SysfsFolder {
    std::string run;              // the run's folder, or ""
    boardrt::sim::SysfsView own;  // this process's, without the run's
    pid_t maker = 0;              // the process that made `own`
    bool removedAtExit = false;
};

SysfsFolder& sysfs()
{
    static auto* made = new SysfsFolder;
    return *made;
}

// Two threads' first looks make one folder.
pthread_mutex_t makingSysfs = PTHREAD_MUTEX_INITIALIZER;

// The run's folder, taken before the program can change its environment
// (and the record made here, so that _exit never allocates it).
__attribute__((constructor)) void takeRunSysfs()
{
    SysfsFolder& view = sysfs();
    if (const char* folder = getenv("BOARDSIM_SYSFS"); folder != nullptr && folder[0] == '/') {
        view.run = folder;
    }
    // A fork's child may have been made while another thread held it.
    pthread_atfork(nullptr, nullptr, [] { makingSysfs = PTHREAD_MUTEX_INITIALIZER; });
}

pid_t thisProcess()
{
    return static_cast<pid_t>(syscall(SYS_getpid));
}

// Removes this process's own folder, when it made it (nothing allocated:
// also from _exit, which a signal handler may call).
void removeScratchSysfs()
{
    SysfsFolder& view = sysfs();
    if (view.maker == thisProcess()) {
        view.own.remove();
    }
}

// The folder standing for /sys/class/i2c-dev, or "" (errno set) when none
// can be made.
std::string scratchSysfs()
{
    SysfsFolder& view = sysfs();
    if (!view.run.empty()) {
        return view.run;
    }
    pthread_mutex_lock(&makingSysfs);
    const pid_t self = thisProcess();
    if (!view.own.folder().empty() && view.maker != self &&
        syscall(SYS_faccessat, AT_FDCWD, view.own.folder().c_str(), F_OK) != 0) {
        view.own.forget();  // the parent's, gone with it
    }
    if (view.own.folder().empty()) {
        std::string error;
        if (view.own.make(sim()->buses(), error)) {
            view.maker = self;
            if (!view.removedAtExit) {
                view.removedAtExit = true;
                atexit(removeScratchSysfs);
            }
        }
    }
    std::string folder = view.own.folder();
    pthread_mutex_unlock(&makingSysfs);
    return folder;
}

// A file of the view read while no folder is there (the preload alone): a
// memory file holding it, so that reading `name`, `dev` or `uevent` leaves
// nothing on disk. -2 when `path` (resolved) is no such read.
int sysfsViewFile(const char* path, int flags)
{
    const SysfsFolder& view = sysfs();
    std::string text;
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_DIRECTORY | O_CREAT)) != 0 ||
        !view.run.empty() || !view.own.folder().empty() ||
        !boardrt::sim::sysfsFileText(sim()->buses(), path, text)) {
        return -2;
    }
    const int fd = memfd_create("sysfs", (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0);
    if (fd >= 0) {
        systemWrite(fd, text.data(), text.size());
        syscall(SYS_lseek, fd, 0, SEEK_SET);
    }
    return fd;
}

// The scratch path for `path` (resolved, the board's part of /sys), or ""
// with errno when no folder can be had.
std::string sysfsPath(const char* path)
{
    const size_t length = sizeof sysfsRoot - 1;
    if (path == nullptr || strncmp(path, sysfsRoot, length) != 0 ||
        (path[length] != '\0' && path[length] != '/')) {
        errno = ENOENT;
        return "";
    }
    const std::string& folder = scratchSysfs();
    if (folder.empty()) {
        return "";
    }
    return folder + (path + length);
}

// fopen of a board file: the board opens it and stdio works on that
// descriptor; what stdio writes there past write() reaches the board too.
FILE* fopenWith(const char* name, const char* path, const char* mode)
{
    using boardrt::sim::BoardPathKind;
    boardrt::sim::FakeBoard* board = sim();
    if (board != nullptr && path != nullptr && mode != nullptr) {
        const bool plus = strchr(mode, '+') != nullptr;
        int flags = mode[0] == 'r' ? (plus ? O_RDWR : O_RDONLY)
                                   : (plus ? O_RDWR : O_WRONLY) | O_CREAT |
                                         (mode[0] == 'a' ? O_APPEND : O_TRUNC);
        char resolved[boardrt::sim::pathBytes];
        const BoardPathKind kind =
            boardPath(AT_FDCWD, path, flags | O_EXCL * (strchr(mode, 'x') != nullptr), resolved);
        if (kind == BoardPathKind::Absent) {
            errno = ENOENT;
            return nullptr;
        }
        if (kind == BoardPathKind::Sysfs) {
            if (const int fd = sysfsViewFile(resolved, flags | O_CLOEXEC); fd != -2) {
                return fd >= 0 ? fdopen(fd, mode) : nullptr;
            }
            const std::string scratch = sysfsPath(resolved);
            return scratch.empty() ? nullptr : next<FopenFn>(name)(scratch.c_str(), mode);
        }
        if (kind == BoardPathKind::Device || kind == BoardPathKind::BusFolder) {
            if (auto fd = board->open(resolved, flags | O_CLOEXEC * (strchr(mode, 'e') != nullptr),
                                      true)) {
                if (*fd < 0) {
                    return nullptr;
                }
                FILE* file = boardrt::sim::preload::boardStream(*fd, mode);
                if (file == nullptr) {
                    board->close(*fd);
                }
                return file;
            }
        }
    }
    return next<FopenFn>(name)(path, mode);
}

}  // namespace

namespace boardrt::sim::preload {

FakeBoard* board()
{
    return ::sim();
}

const BoardConfig& settings()
{
    return ::settings();
}

void say(const std::string& text)
{
    ::say(text);
}

void leaveSysfs()
{
    ::removeScratchSysfs();
}

BoardPathKind boardPath(int dir, const char* path, int flags, char* out)
{
    return ::boardPath(dir, path, flags, out);
}

std::string sysfsFolderPath(const char* resolved)
{
    return ::sysfsPath(resolved);
}

std::string sysfsShownPath(const std::string& inFolder)
{
    // The folder there is, none made for the question.
    const SysfsFolder& view = ::sysfs();
    pthread_mutex_lock(&::makingSysfs);
    const std::string folder = !view.run.empty() ? view.run : view.own.folder();
    pthread_mutex_unlock(&::makingSysfs);
    if (!folder.empty() && inFolder.compare(0, folder.size(), folder) == 0 &&
        (inFolder.size() == folder.size() || inFolder[folder.size()] == '/')) {
        return sysfsRoot + inFolder.substr(folder.size());
    }
    return inFolder;
}

FakeBoard* boardIfSetUp()
{
    return __atomic_load_n(&::ready, __ATOMIC_ACQUIRE);
}

}  // namespace boardrt::sim::preload

extern "C" {

BOARD_EXPORT int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openWith("open", path, flags, mode);
}

// creat is open for writing, made or cut to nothing; the C library's own
// calls the kernel past the interposed open.
BOARD_EXPORT int creat(const char* path, mode_t mode)
{
    return openWith("open", path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

BOARD_EXPORT int creat64(const char* path, mode_t mode)
{
    return openWith("open64", path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

BOARD_EXPORT int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openWith("open64", path, flags, mode);
}

BOARD_EXPORT int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openAtWith("openat", dir, path, flags, mode);
}

BOARD_EXPORT int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const unsigned mode = boardrt::sim::openMode(flags, args);
    va_end(args);
    return openAtWith("openat64", dir, path, flags, mode);
}

// The forms _FORTIFY_SOURCE calls when the flags are not constant.
BOARD_EXPORT int __open_2(const char* path, int flags)
{
    return openWith("open", path, flags, 0);
}

BOARD_EXPORT int __open64_2(const char* path, int flags)
{
    return openWith("open64", path, flags, 0);
}

BOARD_EXPORT int __openat_2(int dir, const char* path, int flags)
{
    return openAtWith("openat", dir, path, flags, 0);
}

BOARD_EXPORT int __openat64_2(int dir, const char* path, int flags)
{
    return openAtWith("openat64", dir, path, flags, 0);
}

BOARD_EXPORT FILE* fopen(const char* path, const char* mode)
{
    return fopenWith("fopen", path, mode);
}

BOARD_EXPORT FILE* fopen64(const char* path, const char* mode)
{
    return fopenWith("fopen64", path, mode);
}

BOARD_EXPORT int close(int fd)
{
    if (boardrt::sim::FakeBoard* board = sim()) {
        if (boardrt::sim::preload::isOwnDescriptor(fd)) {
            return 0;  // the board's own log and capture stay open for the run
        }
        if (board->owns(fd) && !boardrt::sim::preload::inVforkChild()) {
            if (auto result = board->close(fd)) {
                return *result;
            }
        }
    }
    static CloseFn fn = next<CloseFn>("close");
    return fn(fd);
}

BOARD_EXPORT ssize_t read(int fd, void* buffer, size_t count)
{
    if (boardrt::sim::FakeBoard* board = sim()) {
        if (auto result = board->read(fd, buffer, count)) {
            return *result;
        }
    }
    static ReadFn fn = next<ReadFn>("read");
    return fn(fd, buffer, count);
}

BOARD_EXPORT ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size)
{
    if (count > size) {
        fprintf(stderr, "*** buffer overflow detected ***: terminated\n");
        abort();
    }
    return read(fd, buffer, count);
}

BOARD_EXPORT ssize_t write(int fd, const void* buffer, size_t count)
{
    if (boardrt::sim::FakeBoard* board = sim()) {
        if (auto result = board->write(fd, buffer, count)) {
            return *result;
        }
    }
    static WriteFn fn = next<WriteFn>("write");
    return fn(fd, buffer, count);
}

BOARD_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    unsigned long arg = va_arg(args, unsigned long);
    va_end(args);
    if (boardrt::sim::FakeBoard* board = sim()) {
        if (auto result = board->ioctl(fd, request, arg)) {
            return *result;
        }
    }
    static IoctlFn fn = next<IoctlFn>("ioctl");
    return fn(fd, request, arg);
}

BOARD_EXPORT int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    long arg = va_arg(args, long);
    va_end(args);
    return fcntlWith("fcntl", fd, command, arg);
}

BOARD_EXPORT int fcntl64(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    long arg = va_arg(args, long);
    va_end(args);
    return fcntlWith("fcntl64", fd, command, arg);
}

BOARD_EXPORT int dup(int fd)
{
    if (boardrt::sim::FakeBoard* board = sim()) {
        if (board->owns(fd) && !boardrt::sim::preload::inVforkChild()) {
            if (auto result = board->duplicate(fd, -1, 0)) {
                return *result;
            }
        }
    }
    static CloseFn fn = next<CloseFn>("dup");
    return boardrt::sim::preload::handedOut(fn(fd));
}

namespace {

// dup2 and dup3: a board descriptor's duplicate shares its open file; the
// board's own descriptor at `newFd` moves out of the way first; a vfork
// child's duplicates are its own (it runs in its parent's memory).
int duplicateOnto(int fd, int newFd, int flags, bool three)
{
    if (three && (fd == newFd || (flags & ~O_CLOEXEC) != 0)) {
        errno = EINVAL;  // the kernel's first checks of dup3, before the descriptors
        return -1;
    }
    if (boardrt::sim::FakeBoard* board = sim()) {
        if (boardrt::sim::preload::inVforkChild()) {
            return static_cast<int>(
                three ? syscall(SYS_dup3, fd, newFd, flags)
                      : (fd == newFd
                             ? syscall(SYS_fcntl, fd, F_GETFD) < 0 ? (errno = EBADF, -1L) : long(fd)
                             : syscall(SYS_dup3, fd, newFd, 0)));
        }
        if (fd != newFd && boardrt::sim::preload::isOwnDescriptor(newFd)) {
            boardrt::sim::preload::moveOwnDescriptor(newFd);
        }
        if (auto result = board->duplicate(fd, newFd, flags)) {
            return *result;
        }
    }
    if (three) {
        using Fn = int (*)(int, int, int);
        static Fn fn = next<Fn>("dup3");
        return fn(fd, newFd, flags);
    }
    using Fn = int (*)(int, int);
    static Fn fn = next<Fn>("dup2");
    return fn(fd, newFd);
}

}  // namespace

BOARD_EXPORT int dup2(int fd, int newFd)
{
    return duplicateOnto(fd, newFd, 0, false);
}

BOARD_EXPORT int dup3(int fd, int newFd, int flags)
{
    return duplicateOnto(fd, newFd, flags, true);
}

}  // extern "C"
