// SPDX-License-Identifier: MIT
// Raw-byte files of the chip models, through system calls of their own.
#include "ModelFile.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace boardrt::sim {

namespace {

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

}  // namespace

bool readModelFile(const std::string& path, std::vector<uint8_t>& out, size_t limit, int& error)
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

bool writeModelFile(const std::string& path, const uint8_t* bytes, size_t count, int& error)
{
    int fd = kernelOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t done = 0;
    while (done < count) {
        long put = syscall(SYS_write, fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            kernelClose(fd);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    // A full disk can show only at close (network file systems).
    if (syscall(SYS_close, fd) != 0 && errno != EINTR) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace boardrt::sim
