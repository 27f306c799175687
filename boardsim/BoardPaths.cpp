// SPDX-License-Identifier: MIT
// Path resolution for the board's entry points: a walk over the components
// as the kernel's lookup makes it, asking the host only through system
// calls, in fixed buffers.
#include "BoardPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FakeBoard.h"
#include "SysfsView.h"

namespace boardrt::sim {

namespace {

constexpr int maxLinks = 40;     // the kernel's limit before ELOOP
constexpr size_t maxName = 255;  // NAME_MAX

// Puts errno back as it was when the resolution began.
struct KeptErrno {
    int saved = errno;
    ~KeptErrno() { errno = saved; }
};

bool startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// `text` is `folder` or lies below it.
bool isUnder(const char* text, const char* folder)
{
    const size_t n = strlen(folder);
    return strncmp(text, folder, n) == 0 && (text[n] == '\0' || text[n] == '/');
}

// The folders above the board's files: the board has them whatever the
// host has, and a name below them that the host lacks may still be one of
// the board's.
const char* const boardAncestors[] = {
    "/dev",
    "/proc",
    "/proc/bus",
    "/sys",
    "/sys/bus",
    "/sys/class",
    "/sys/devices",
    "/sys/devices/platform",
    "/sys/devices/virtual",
    "/sys/devices/virtual/misc",
};

// What a prefix of a path is during the walk.
enum class Node {
    Host,   // the host's: its symlinks are followed
    Above,  // a folder above the board's files
    Board,  // a folder of the board's: only the board's names below it
    Leaf,   // a board file, or the board's absent /dev/i2c: nothing below it
};

// The GPIO folder, or its pin or mode folder.
bool isGpioFolder(const char* prefix)
{
    const size_t n = sizeof gpioDir - 2;  // without the closing '/'
    if (strncmp(prefix, gpioDir, n) != 0) {
        return false;
    }
    const char* below = prefix + n;
    return *below == '\0' || strcmp(below, "/pin") == 0 || strcmp(below, "/mode") == 0;
}

Node nodeOf(const char* prefix)
{
    for (const char* folder : boardAncestors) {
        if (strcmp(prefix, folder) == 0) {
            return Node::Above;
        }
    }
    if (isGpioFolder(prefix)) {
        return Node::Board;
    }
    switch (classifyBoardPath(prefix)) {
    case BoardPathKind::Host:
        return Node::Host;
    case BoardPathKind::Sysfs:
        return Node::Board;
    case BoardPathKind::Device:
    case BoardPathKind::BusFolder:
    case BoardPathKind::Absent:
        break;
    }
    return Node::Leaf;
}

// Appends "/name" to the path of `length` bytes in `out`.
bool append(char* out, size_t outSize, size_t& length, const char* name, size_t nameLength)
{
    const size_t slash = length == 1 ? 0 : 1;  // the root has its slash
    if (length + slash + nameLength + 1 > outSize) {
        return false;
    }
    if (slash != 0) {
        out[length] = '/';
    }
    memcpy(out + length + slash, name, nameLength);
    length += slash + nameLength;
    out[length] = '\0';
    return true;
}

// ".." of a resolved path: its folder ("/" stays).
void goUp(char* out, size_t& length)
{
    while (length > 1 && out[length - 1] != '/') {
        --length;
    }
    if (length > 1) {
        --length;
    }
    out[length] = '\0';
}

// The folder a relative path starts from: the working folder, or the one
// the descriptor `dir` is open on.
bool startOf(int dir, char* out, size_t outSize, size_t& length)
{
    if (dir == AT_FDCWD) {
        // A working folder removed, or outside the process's root, has no
        // path ("(unreachable)..." or ENOENT).
        if (syscall(SYS_getcwd, out, outSize) <= 0 || out[0] != '/') {
            return false;
        }
        length = strlen(out);
        return true;
    }
    if (dir < 0) {
        return false;
    }
    struct statx about;
    if (syscall(SYS_statx, dir, "", AT_EMPTY_PATH, STATX_TYPE | STATX_NLINK, &about) != 0 ||
        !S_ISDIR(about.stx_mode) || about.stx_nlink == 0) {
        return false;  // not a folder (ENOTDIR), or one removed
    }
    char link[32] = "/proc/self/fd/";
    size_t at = strlen(link);
    char digits[12];
    size_t count = 0;
    for (unsigned value = static_cast<unsigned>(dir); count == 0 || value != 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    while (count > 0) {
        link[at++] = digits[--count];
    }
    link[at] = '\0';
    const long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, outSize);
    if (n <= 0 || static_cast<size_t>(n) >= outSize || out[0] != '/') {
        return false;  // no /proc, or not a folder of this file system tree
    }
    length = static_cast<size_t>(n);
    out[length] = '\0';
    return true;
}

// What follows a board file (or the absent /dev/i2c), kept as written but
// for "//" and "/./": the board answers for it.
bool keepLexically(const char* rest, char* out, size_t outSize, size_t& length)
{
    const size_t leaf = length;
    bool endsInSlash = false;
    while (*rest != '\0') {
        while (*rest == '/') {
            ++rest;
        }
        const char* name = rest;
        while (*rest != '\0' && *rest != '/') {
            ++rest;
        }
        const size_t nameLength = static_cast<size_t>(rest - name);
        endsInSlash = nameLength == 0 || (nameLength == 1 && name[0] == '.');
        if (endsInSlash) {
            continue;
        }
        if (nameLength > maxName || !append(out, outSize, length, name, nameLength)) {
            return false;
        }
    }
    if (endsInSlash || length == leaf) {
        if (length + 2 > outSize) {
            return false;
        }
        out[length++] = '/';
        out[length] = '\0';
    }
    return true;
}

}  // namespace

bool resolvePath(int dir, const char* path, bool followLast, char* out, size_t outSize)
{
    KeptErrno keep;
    if (path == nullptr || out == nullptr || outSize < 2) {
        return false;
    }
    const size_t given = strnlen(path, pathBytes);
    if (given == 0 || given >= pathBytes) {
        return false;  // ENOENT, ENAMETOOLONG
    }

    // What is left to walk sits at the end of `rest`, from `at` on; a
    // symlink's target is read into the room in front of it and joined.
    char rest[pathBytes];
    const size_t end = pathBytes - 1;
    size_t at = end - given;
    memcpy(rest + at, path, given);
    rest[end] = '\0';

    size_t length = 0;
    if (path[0] == '/') {
        out[0] = '/';
        out[1] = '\0';
        length = 1;
    } else if (!startOf(dir, out, outSize, length)) {
        return false;
    }

    int links = 0;
    for (;;) {
        while (at < end && rest[at] == '/') {
            ++at;
        }
        if (at == end) {
            break;
        }
        const char* name = rest + at;
        while (at < end && rest[at] != '/') {
            ++at;
        }
        const size_t nameLength = static_cast<size_t>(rest + at - name);
        const bool last = at == end;  // nothing follows, not even a slash
        if (nameLength == 1 && name[0] == '.') {
            continue;
        }
        if (nameLength == 2 && name[0] == '.' && name[1] == '.') {
            goUp(out, length);  // physical: `out` holds no symlink
            continue;
        }
        const size_t before = length;
        if (nameLength > maxName || !append(out, outSize, length, name, nameLength)) {
            return false;
        }
        const Node node = nodeOf(out);
        if (node == Node::Leaf) {
            return at == end || keepLexically(rest + at, out, outSize, length);
        }
        if (node == Node::Board || (last && !followLast)) {
            continue;
        }
        // The host's name: a symlink is replaced by its target, read into
        // the room before what is left (which `name` no longer needs).
        const long n = syscall(SYS_readlinkat, AT_FDCWD, out, rest, at);
        if (n > 0) {
            if (static_cast<size_t>(n) >= at || ++links > maxLinks) {
                return false;  // no room to join it, or ELOOP
            }
            at -= static_cast<size_t>(n);
            memmove(rest + at, rest, static_cast<size_t>(n));
            length = rest[at] == '/' ? 1 : before;  // absolute: from the root again
            out[length] = '\0';
            continue;
        }
        if (errno == EINVAL) {
            continue;  // there, and not a symlink
        }
        if (errno == ENOENT && (node == Node::Above || last)) {
            continue;  // kept as written
        }
        return false;  // the host answers: ENOENT, ENOTDIR, EACCES, ...
    }
    return true;
}

BoardPathKind classifyBoardPath(const char* resolved)
{
    if (resolved == nullptr) {
        return BoardPathKind::Host;
    }
    if (isUnder(resolved, "/sys/class/i2c-dev") || isUnder(resolved, "/sys/bus/i2c") ||
        isUnder(resolved, sysfsAdapters)) {
        return BoardPathKind::Sysfs;
    }
    if (isUnder(resolved, "/proc/bus/i2c")) {
        return BoardPathKind::Absent;
    }
    if (isUnder(resolved, "/dev/i2c")) {
        return BoardPathKind::BusFolder;
    }
    if (startsWith(resolved, "/dev/i2c-") || isUnder(resolved, i2cPath) ||
        isUnder(resolved, busClockPath) || startsWith(resolved, gpioDir) ||
        startsWith(resolved, adcPrefix)) {
        return BoardPathKind::Device;
    }
    return BoardPathKind::Host;
}

}  // namespace boardrt::sim
