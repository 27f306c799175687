// SPDX-License-Identifier: MIT
// The shared block of a run's board and its lock.
#include "SharedBoard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace boardrt::sim {

namespace {

// Straight to the kernel: in a preloaded program open, close and fcntl are
// the board's own, which this code runs beneath.
int systemOpen(const char* path, int flags)
{
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, 0));
}

int systemClose(int fd)
{
    return static_cast<int>(syscall(SYS_close, fd));
}

int systemDuplicateAbove(int fd, int lowest)
{
    return static_cast<int>(syscall(SYS_fcntl, fd, F_DUPFD, lowest));
}

void initialise(BoardLock* lock, size_t stateSize, bool shared)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Not recursive: a call never takes the lock twice, and a signal handler
    // that reaches the board while its thread holds the lock is kept out by
    // the signal mask the board holds meanwhile (FakeBoard::CallScope).
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_NORMAL);
    if (shared) {
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        // A process killed inside a call must not stop the others.
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    }
    pthread_mutex_init(&lock->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    lock->generation = 0;
    lock->size = stateSize;
    lock->layout = 0;
    lock->shared = shared;
    lock->captureError = 0;
}

}  // namespace

BoardLock* makePrivateLock(size_t stateSize)
{
    void* memory = calloc(1, BoardLock::header() + stateSize);
    if (memory == nullptr) {
        abort();
    }
    auto* lock = static_cast<BoardLock*>(memory);
    initialise(lock, stateSize, false);
    return lock;
}

BoardLock* makeSharedLock(size_t stateSize, uint64_t layout, std::string& path, std::string& error)
{
    const size_t bytes = BoardLock::header() + stateSize;
    int fd = memfd_create("boardsim-board", 0);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        error = std::string("cannot make the shared board: ") + strerror(errno);
        return nullptr;
    }
    // Out of the low numbers, so that programs get the descriptors they
    // would get without the board.
    int high = systemDuplicateAbove(fd, 200);
    if (high >= 0) {
        systemClose(fd);
        fd = high;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        error = std::string("cannot map the shared board: ") + strerror(errno);
        return nullptr;
    }
    auto* lock = static_cast<BoardLock*>(memory);
    initialise(lock, stateSize, true);
    lock->layout = layout;
    path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    return lock;
}

BoardLock* attachSharedLock(const std::string& path, size_t stateSize, uint64_t layout,
                            std::string& error)
{
    int fd = systemOpen(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot reach the shared board " + path + ": " + strerror(errno) +
                " (the boardsim command that started the run has ended)";
        return nullptr;
    }
    struct stat status;
    const size_t bytes = BoardLock::header() + stateSize;
    if (fstat(fd, &status) != 0 || static_cast<size_t>(status.st_size) != bytes) {
        systemClose(fd);
        error = "the shared board " + path +
                " does not match this process's settings (BOARD_* changed within the run)";
        return nullptr;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    systemClose(fd);
    if (memory == MAP_FAILED) {
        error = std::string("cannot map the shared board: ") + strerror(errno);
        return nullptr;
    }
    auto* lock = static_cast<BoardLock*>(memory);
    if (lock->layout != layout) {
        // The same size, other fields: a chip model of another build.
        munmap(memory, bytes);
        error = "the shared board " + path +
                " is laid out otherwise than this process's (a boardsim of another build)";
        return nullptr;
    }
    return lock;
}

void lockBoard(BoardLock* lock)
{
    if (pthread_mutex_lock(&lock->mutex) == EOWNERDEAD) {
        pthread_mutex_consistent(&lock->mutex);
    }
}

void unlockBoard(BoardLock* lock)
{
    pthread_mutex_unlock(&lock->mutex);
}

void lockAfterFork(BoardLock* lock)
{
    if (!lock->shared) {
        // The child's copy of a lock its parent's thread held: free again.
        initialise(lock, lock->size, false);
    }
    // A shared lock stays as it is: the parent holds it over the fork and
    // lets it go in its own after-fork handler.
}

}  // namespace boardrt::sim
