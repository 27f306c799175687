// SPDX-License-Identifier: MIT
// The capture writer: pcap records of link type 209, one write(2) each.
#include "Capture.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace boardrt::sim {

namespace {

constexpr uint16_t messageRead = 0x0001;    // I2C_M_RD
constexpr uint16_t messageTenBit = 0x0010;  // I2C_M_TEN

constexpr size_t fileHeaderSize = 24;
constexpr size_t recordHeaderSize = 16;
// Bus number and flags before the address.
constexpr size_t linkHeaderSize = 5;
// Records up to this size are put together on the stack.
constexpr size_t smallRecord = 512;

#ifdef O_LARGEFILE
constexpr int largeFile = O_LARGEFILE;
#else
constexpr int largeFile = 0;
#endif

uint8_t* putLittle32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
}

uint8_t* putLittle16(uint8_t* out, uint16_t value)
{
    *out++ = static_cast<uint8_t>(value);
    *out++ = static_cast<uint8_t>(value >> 8);
    return out;
}

uint8_t* putBig32(uint8_t* out, uint32_t value)
{
    for (int i = 3; i >= 0; --i) {
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
}

long closeDescriptor(int fd)
{
    return syscall(SYS_close, fd);
}

// `fd` moved to `lowest` or above, close-on-exec; the old number closed.
// -1 with errno when no such number is free.
int moveUp(int fd, int lowest)
{
    const long moved = syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, lowest);
    if (moved < 0) {
        return -1;
    }
    closeDescriptor(fd);
    return static_cast<int>(moved);
}

// Takes the last `count` bytes written through `fd` (at its offset) off the
// end of the file. The board's lock keeps other processes from appending in
// between.
void cutBack(int fd, size_t count)
{
#ifdef SYS__llseek
    loff_t end = 0;
    if (syscall(SYS__llseek, fd, 0L, 0L, &end, SEEK_CUR) != 0) {
        return;
    }
#else
    const long end = syscall(SYS_lseek, fd, 0L, SEEK_CUR);
#endif
    if (end >= static_cast<long long>(count)) {
        // Nothing more to do when even that fails: the failure is reported.
        const int cut = ftruncate64(fd, static_cast<off64_t>(end) - static_cast<off64_t>(count));
        static_cast<void>(cut);
    }
}

}  // namespace

Capture::~Capture()
{
    close();
}

void Capture::close()
{
    if (fd_ >= 0) {
        closeDescriptor(fd_);
        fd_ = -1;
    }
}

bool Capture::open(const std::string& path, bool create, std::string& error)
{
    close();
    writeError_.clear();
    const int flags =
        O_WRONLY | O_APPEND | O_CLOEXEC | largeFile | (create ? O_CREAT | O_TRUNC : 0);
    const long opened = syscall(SYS_openat, AT_FDCWD, path.c_str(), flags, 0666);
    if (opened < 0) {
        error = std::strerror(errno);
        return false;
    }
    int fd = static_cast<int>(opened);
    // Above the numbers a program opens and closes (a closed standard
    // descriptor taken by the capture would get the program's output);
    // under a low descriptor limit, at least above 0, 1 and 2.
    if (fd < lowestDescriptor) {
        int moved = moveUp(fd, lowestDescriptor);
        if (moved < 0 && fd <= STDERR_FILENO) {
            moved = moveUp(fd, STDERR_FILENO + 1);
        }
        if (moved >= 0) {
            fd = moved;
        } else if (fd <= STDERR_FILENO) {
            error = std::strerror(errno);
            closeDescriptor(fd);
            return false;
        }
    }
    fd_ = fd;
    if (create) {
        uint8_t header[fileHeaderSize];
        uint8_t* out = putLittle32(header, 0xa1b2c3d4u);  // microsecond time stamps
        out = putLittle16(out, 2);                        // version 2.4
        out = putLittle16(out, 4);
        out = putLittle32(out, 0);  // time zone: UTC
        out = putLittle32(out, 0);  // accuracy
        out = putLittle32(out, snapLength);
        putLittle32(out, linkType);
        if (!writeAll(header, sizeof header)) {
            error = writeError_;
            close();
            return false;
        }
    }
    return true;
}

void Capture::message(int bus, uint16_t address, uint16_t flags, const uint8_t* data, size_t length,
                      int64_t wallMicros)
{
    if (fd_ < 0) {
        return;
    }
    const bool read = (flags & messageRead) != 0;
    uint8_t addressBytes[2];
    size_t addressLength = 1;
    if ((flags & messageTenBit) != 0) {
        addressBytes[0] = static_cast<uint8_t>(0xf0u | ((address >> 7) & 0x06u) | (read ? 1u : 0u));
        addressBytes[1] = static_cast<uint8_t>(address);
        addressLength = 2;
    } else {
        addressBytes[0] = static_cast<uint8_t>(((address & 0x7fu) << 1) | (read ? 1u : 0u));
    }

    const uint64_t whole = linkHeaderSize + addressLength + static_cast<uint64_t>(length);
    const size_t kept = whole > snapLength ? snapLength : static_cast<size_t>(whole);
    const size_t keptData = kept - linkHeaderSize - addressLength;
    const size_t recordSize = recordHeaderSize + kept;

    uint8_t small[smallRecord];
    std::vector<uint8_t> large;
    uint8_t* record = small;
    if (recordSize > sizeof small) {
        large.resize(recordSize);
        record = large.data();
    }

    // pcap's seconds are unsigned 32 bits: a time before 1970 is its start.
    const int64_t seconds = wallMicros < 0 ? 0 : wallMicros / 1000000;
    const int64_t micros = wallMicros < 0 ? 0 : wallMicros % 1000000;
    uint8_t* out = putLittle32(
        record, seconds > INT64_C(0xffffffff) ? UINT32_MAX : static_cast<uint32_t>(seconds));
    out = putLittle32(out, static_cast<uint32_t>(micros));
    out = putLittle32(out, static_cast<uint32_t>(kept));
    out = putLittle32(out, whole > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(whole));
    *out++ = static_cast<uint8_t>(bus & 0x7f);
    out = putBig32(out, flags);
    for (size_t i = 0; i < addressLength; ++i) {
        *out++ = addressBytes[i];
    }
    if (keptData != 0) {
        std::memcpy(out, data, keptData);
    }
    writeAll(record, recordSize);
}

void Capture::failed(int error)
{
    if (writeError_.empty()) {
        writeError_ = std::strerror(error);
    }
    if (firstError_ != nullptr) {
        int none = 0;
        __atomic_compare_exchange_n(firstError_, &none, error, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
    }
}

bool Capture::writeAll(const uint8_t* bytes, size_t count)
{
    if (firstError_ != nullptr && __atomic_load_n(firstError_, __ATOMIC_SEQ_CST) != 0) {
        return false;  // the capture already ends at a failure
    }
    // One write for the whole record: O_APPEND puts it at the end of the
    // file in one piece, whoever else appends. A short write (a signal, a
    // nearly full disk) is finished; when the rest cannot go out, the part
    // that did is cut off again, so the file ends after a whole record.
    size_t done = 0;
    while (done < count) {
        const long written = syscall(SYS_write, fd_, bytes + done, count - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int why = written < 0 ? errno : EIO;
            if (done != 0) {
                cutBack(fd_, done);
            }
            failed(why);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace boardrt::sim
