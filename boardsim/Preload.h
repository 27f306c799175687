// SPDX-License-Identifier: MIT
// What the parts of the preload library share: the process's board (set up
// at its first use), its settings and log, and the C library's own
// definitions of the calls the preload puts itself in front of.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BoardConfig.h"
#include "BoardPaths.h"

namespace boardrt::sim {

class FakeBoard;

namespace preload {

// The board, or nullptr while it is being set up (a call the set-up makes
// is then not the board's: it goes on to the C library).
FakeBoard* board();
// The settings the board was set up from.
const BoardConfig& settings();
// One line into the run's log, when there is one.
void say(const std::string& text);
// Removes the sysfs view's scratch folder when this process made it (before
// an exec, at _exit); nothing allocated.
void leaveSysfs();
// The board when this process has set it up already, else nullptr (never
// sets it up).
FakeBoard* boardIfSetUp();

// What `path` from `dir`, opened with `flags` (O_NOFOLLOW: the last name
// unfollowed), reaches: resolved as the kernel resolves it into `out`
// (pathBytes long), Host when it is none of the board's.
BoardPathKind boardPath(int dir, const char* path, int flags, char* out);
// The board's part of /sys lives in a scratch folder: the path there of
// `resolved` (a Sysfs path), or "" with errno when there is no folder; and
// back, the path a program sees for one in the folder (others as given;
// no folder is made for it).
std::string sysfsFolderPath(const char* resolved);
std::string sysfsShownPath(const std::string& inFolder);

// The board's own descriptors in the program's process (its log, the
// capture): a program's close, closefrom or close_range leaves them open,
// and one that takes such a number (dup2) has it moved out of its way
// first. `fd` points to where its holder keeps the number.
void keepOwnDescriptor(int* fd);
bool isOwnDescriptor(int fd);
void moveOwnDescriptor(int fd);

// This process is the board's (at set-up, and in a fork's child); a child of
// vfork or posix_spawn, which runs in its parent's memory, is not, and only
// passes its calls on.
void setBoardProcess();
bool inVforkChild();
// The kernel closed first..last (the board forgets them), or handed out `fd`
// for something of the host's (returned as it came).
void closedRange(int first, int last);
int handedOut(int fd);

// A stream whose reads, writes and close go through the board, on the
// board descriptor `fd` (fopen and fdopen of a board file). nullptr with
// errno when it cannot be made; `fd` is then still open.
FILE* boardStream(int fd, const char* mode);

// The next definition of `name` after this library's (the C library's).
template <typename Fn>
Fn next(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        fprintf(stderr, "boardsim: no %s in the C library\n", name);
        abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace preload
}  // namespace boardrt::sim

// The entry points the preload exports.
#define BOARD_EXPORT __attribute__((visibility("default")))
