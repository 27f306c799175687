// SPDX-License-Identifier: MIT
// Raw-byte files of the chip models, through system calls of their own.
#include "ModelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>

namespace boardrt::sim {

namespace {

// Set through setModelFileReads and consulted only by readModelFile; readWholeFile goes to the
// disk whatever it holds.
ModelFileReads reads = ModelFileReads::everyTime;

// What a path gave at its first read, under ModelFileReads::once. Never
// destroyed: a process may read late in its end.
struct FirstRead {
    bool ok = false;
    int error = 0;
    std::vector<uint8_t> bytes;
};

// The map is made at the first call, so it is there even when another file's constructor reads
// before this file's globals are set up.
std::map<std::string, FirstRead>& firstReads()
{
    static auto* made = new std::map<std::string, FirstRead>;
    return *made;
}

// Calls openat directly, so a library that wraps the C library's open is not entered from here.
// O_CLOEXEC keeps the descriptor out of programs started by exec. Gives -1 with errno set on
// failure.
int kernelOpen(const std::string& path, int flags, unsigned mode)
{
    long fd;
    do {
        fd = syscall(SYS_openat, AT_FDCWD, path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

void kernelClose(int fd)
{
    syscall(SYS_close, fd);
}

// Replaces what `out` held. `error` is written only on failure, and `out` may then hold the part
// read before it.
bool readWhole(const std::string& path, std::vector<uint8_t>& out, size_t limit, int& error)
{
    out.clear();
    int fd = kernelOpen(path, O_RDONLY, 0);
    if (fd < 0) {
        error = errno;
        return false;
    }
    uint8_t chunk[4096];
    for (;;) {
        long got = syscall(SYS_read, fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            kernelClose(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        // Checked before the append, so `out` never grows past `limit`, and a file of exactly
        // `limit` bytes passes: with limit 8192, two full chunks fit and one more byte gives
        // EFBIG.
        if (out.size() + static_cast<size_t>(got) > limit) {
            error = EFBIG;
            kernelClose(fd);
            return false;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    kernelClose(fd);
    return true;
}

bool writeWhole(int fd, const uint8_t* bytes, size_t count, int& error)
{
    size_t done = 0;
    while (done < count) {
        long put = syscall(SYS_write, fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno and would loop forever, so it counts as EIO.
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The folder part and the last part of a path ("." for a bare name).
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    // A slash at index 0 would leave an empty folder, so "/rom.bin" gives "/" and "rom.bin", while
    // "/tmp/rom.bin" gives "/tmp" and "rom.bin".
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A new file beside `path` (".NAME.boardsim-XXXXXX" in its folder), for
// writing; its name in `made`. -1 with errno when none can be made.
int makeBeside(const std::string& path, std::string& made)
{
    const auto [folder, name] = splitPath(path);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The counter changes with each attempt, so a retry gets another name even if the clock
        // has not moved.
        const unsigned long tag = static_cast<unsigned long>(now.tv_nsec) ^
                                  (static_cast<unsigned long>(getpid()) << 12) ^ ++counter;
        made = folder + "/." + name + ".boardsim-" + std::to_string(tag % 1000000000ul);
        const int fd = kernelOpen(made, O_WRONLY | O_CREAT | O_EXCL, 0666);
        // O_EXCL makes a taken name fail with EEXIST, the one error worth another try; a missing
        // or read-only folder would fail the same way each time.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void setModelFileReads(ModelFileReads how)
{
    reads = how;
}

ModelFileReads modelFileReads()
{
    return reads;
}

bool readModelFile(const std::string& path, std::vector<uint8_t>& out, size_t limit, int& error)
{
    switch (reads) {
    case ModelFileReads::none:
        out.clear();
        return true;
    case ModelFileReads::once: {
        // Keyed by the path as spelled, so two spellings of one file are read separately. A failed
        // read is kept too, and later calls repeat its error.
        auto [it, fresh] = firstReads().try_emplace(path);
        FirstRead& first = it->second;
        if (fresh) {
            first.ok = readWhole(path, first.bytes, limit, first.error);
        }
        // The kept bytes passed the first caller's limit, but this caller's may be smaller: 200
        // bytes kept and a limit of 128 gives EFBIG.
        if (first.ok && first.bytes.size() > limit) {
            error = EFBIG;
            return false;
        }
        out = first.bytes;
        error = first.error;
        return first.ok;
    }
    case ModelFileReads::everyTime:
        break;
    }
    return readWhole(path, out, limit, error);
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit, int& error)
{
    return readWhole(path, out, limit, error);
}

// Follows links to the real absolute path, also for a file that does not exist yet, as long as its
// folder does. Returns an empty string with `error` set on failure.
std::string resolvedPath(const std::string& path, int& error)
{
    if (path.empty()) {
        error = ENOENT;
        return "";
    }
    std::string current = path;
    for (int links = 0; links < 40; ++links) {
        char real[PATH_MAX];
        if (realpath(current.c_str(), real) != nullptr) {
            return real;
        }
        // ENOENT covers both a missing file and a link whose target is missing; the steps below
        // tell them apart.
        if (errno != ENOENT) {
            error = errno;
            return "";
        }
        const auto [folder, name] = splitPath(current);
        struct stat link;
        if (lstat(current.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to a file not made yet: on to where it points.
            char target[PATH_MAX];
            // readlink writes no terminator, so one byte is held back for it.
            const ssize_t n = readlink(current.c_str(), target, sizeof target - 1);
            if (n < 0) {
                error = errno;
                return "";
            }
            target[n] = '\0';
            // A relative target counts from the link's own folder: /data/rom.bin pointing to
            // img/a.bin continues as /data/img/a.bin.
            current = target[0] == '/' ? std::string(target) : folder + "/" + target;
            continue;
        }
        if (realpath(folder.c_str(), real) == nullptr) {
            error = errno;
            return "";
        }
        const std::string base = real;
        return base + (base == "/" ? "" : "/") + name;
    }
    error = ELOOP;
    return "";
}

bool canReplaceFile(const std::string& path, int& error)
{
    const std::string file = resolvedPath(path, error);
    if (file.empty()) {
        return false;
    }
    struct stat status;
    if (stat(file.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = EISDIR;
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = EINVAL;
            return false;
        }
        // Replacing by rename needs rights on the folder only, so a read-only file has to be
        // refused by a check of its own.
        if (access(file.c_str(), W_OK) != 0) {
            error = errno;
            return false;
        }
    } else if (errno != ENOENT) {
        error = errno;
        return false;
    }
    std::string probe;
    // Whether the folder accepts new files is found out by making one, the same way writeModelFile
    // will, and removing it.
    const int fd = makeBeside(file, probe);
    if (fd < 0) {
        error = errno;
        return false;
    }
    kernelClose(fd);
    unlink(probe.c_str());
    return true;
}

bool writeModelFile(const std::string& path, const uint8_t* bytes, size_t count, int& error)
{
    // The rename must land on the real file; on a link's own name it would replace the link and
    // leave its target unchanged.
    const std::string file = resolvedPath(path, error);
    if (file.empty()) {
        return false;
    }
    struct stat old;
    const bool exists = stat(file.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        error = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    std::string made;
    // All bytes go to the new file, so the old contents stay whole until the rename.
    const int fd = makeBeside(file, made);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool ok = writeWhole(fd, bytes, count, error);
    // The new file got its mode from 0666 and the umask; an existing file's permission bits are
    // carried over.
    if (ok && exists && fchmod(fd, old.st_mode & 07777) != 0) {
        error = errno;
        ok = false;
    }
    // On the disk before the rename, so that a crash leaves one or the other.
    if (ok && fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    // A full disk can show only at close (network file systems).
    if (syscall(SYS_close, fd) != 0 && errno != EINTR && ok) {
        error = errno;
        ok = false;
    }
    if (ok && rename(made.c_str(), file.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    // Covers a failed rename too, so no failure path skips removing the temporary file.
    if (!ok) {
        unlink(made.c_str());
    }
    return ok;
}

}  // namespace boardrt::sim
