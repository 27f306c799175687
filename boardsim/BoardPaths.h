// SPDX-License-Identifier: MIT
// Paths as the kernel resolves them, and which of them name the board's
// files: every spelling of a board file (a doubled slash, "/./", "..", a
// symlink, a path relative to the working folder or to a directory
// descriptor) reaches the board, and nothing else is taken for one.
#pragma once

#include <cstddef>

namespace boardrt::sim {

// Room for a resolved path (the kernel's PATH_MAX).
constexpr size_t pathBytes = 4096;

// Resolves `path` as an open relative to `dir` (AT_FDCWD: the working
// folder) would, into `out`: an absolute path with no "//", "." or "..",
// its symlinks followed through the host's file system, the last one only
// when `followLast` (no O_NOFOLLOW). Inside the board's own folders
// (/dev/i2c-N, /dev/i2c, /sys/class/i2c-dev, /sys/bus/i2c, ...) nothing of the host is
// looked at: the board's names hide the host's. A name the host does not
// have is kept as written when it is the last, or when the board's files
// lie below it.
//
// After a board file or the board's absent /dev/i2c, what follows is kept
// lexically ("/dev/i2c-2/" stays so, and the board answers ENOTDIR).
//
// False, with nothing to say, whenever the kernel itself would fail or the
// path cannot be resolved here (too long, more than 40 symlinks, a folder
// that cannot be searched, a descriptor that is no folder, no /proc): the
// call is then left to the host. Never allocates; makes only system calls
// (getcwd, readlinkat, statx), so it can run inside any entry point and a
// signal handler; leaves errno as it was.
bool resolvePath(int dir, const char* path, bool followLast, char* out, size_t outSize);

// What a resolved path is to the board.
enum class BoardPathKind {
    Host,       // not the board's: the call goes to the host as it was made
    Device,     // the board's device names: /dev/i2c-N, /dev/hwi2c, the GPIO and ADC files
    BusFolder,  // /dev/i2c and below: no such folder on the board (ENOENT)
    // /sys/class/i2c-dev, /sys/bus/i2c and the adapters' folder below
    // /sys/devices/platform: the board's view of its buses (SysfsView.h)
    Sysfs,
    Absent,  // /proc/bus/i2c and below: Linux 6.1 has none (ENOENT), whatever the host has
};

BoardPathKind classifyBoardPath(const char* resolved);

}  // namespace boardrt::sim
