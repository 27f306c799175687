// SPDX-License-Identifier: MIT
// Whether a program can take the board's preload: LD_PRELOAD reaches only a
// dynamically linked program of this machine that does not change its user
// or group. Used by the boardsim command before a run and by the preload
// before every exec and spawn inside one. Nothing here allocates or calls a
// C library function the preload wraps (it may run in a vfork child).
#pragma once

#include <cstddef>

namespace boardrt::sim {

// Checks the program that an exec of (`dir`, `path`, `atFlags`) would start,
// as execveat takes them (AT_FDCWD, AT_EMPTY_PATH, AT_SYMLINK_NOFOLLOW); a
// "#!" script is checked through its interpreter. Returns true when the
// program takes the preload or when the file cannot be looked at (exec then
// decides what is wrong); false with the reason in `line` (no "boardsim: "
// and no line end; cut to `size`) when it would run without the board.
bool takesPreload(int dir, const char* path, int atFlags, char* line, size_t size);

// The file execvp would run for `name` along the folders of `searchPath`
// (a PATH value; nullptr: /bin:/usr/bin): `name` itself when it holds a
// slash, else the first executable regular file. False when there is none
// or it does not fit in `size`.
bool findProgram(const char* name, const char* searchPath, char* found, size_t size);

}  // namespace boardrt::sim
