// SPDX-License-Identifier: MIT
// One board for a whole run: the board's changing state in a block of
// memory that every process the boardsim command starts maps (a memory file
// the command keeps open, reached as /proc/PID/fd/N), with a lock that is
// shared between processes and threads alike.
//
// Each process builds the same board from the same settings; the block
// holds what changes (the chips' registers and memory, board time, fault
// counts), and a generation number tells a process when another one has
// changed it since its own last call.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace boardrt::sim {

struct BoardLock {
    pthread_mutex_t mutex;
    uint64_t generation;
    uint64_t size;    // bytes of state after the header
    uint64_t layout;  // hash of the state's layout (FakeBoard::stateLayout)
    bool shared;      // false: one process's own block (nothing to load or save)
    // The errno of the first capture record a process of the run could not
    // write whole (0 while every one went out): the command reports it.
    int captureError;

    uint8_t* state() { return reinterpret_cast<uint8_t*>(this) + header(); }
    static size_t header() { return (sizeof(BoardLock) + 63) / 64 * 64; }
};

// A block for this process alone.
BoardLock* makePrivateLock(size_t stateSize);
// A block to share: a memory file, left open (not closed on exec) so that
// it can be reached as /proc/<pid>/fd/<fd>. `path` gets that name.
BoardLock* makeSharedLock(size_t stateSize, uint64_t layout, std::string& path, std::string& error);
// The block another process made; its size must be `stateSize` and its
// layout `layout`.
BoardLock* attachSharedLock(const std::string& path, size_t stateSize, uint64_t layout,
                            std::string& error);

void lockBoard(BoardLock* lock);
void unlockBoard(BoardLock* lock);
// In the child of a fork made while this process held `lock`: the child's
// own (private) lock is made free again; a shared one is the parent's to free.
void lockAfterFork(BoardLock* lock);

// The environment variable that names the shared block.
constexpr char sharedBoardVariable[] = "BOARDSIM_SHARED";

struct BoardConfig;

// The boardsim command's side of a run: makes the board `config` describes
// and its shared block, opens the log and the capture for the whole run,
// starts `argv` (with the preload already in LD_PRELOAD) as a child, passes
// it the stop signals a process sends the command (a terminal's reach the
// program by themselves), waits for it, then writes --dump and what the
// chips keep in files. Returns the status a shell would show:
// the program's exit status, or 128 + the signal that ended it; 125 with a
// line on standard error when the board cannot be set up, 126 or 127 when
// the program cannot be started.
int runOnBoard(const BoardConfig& config, char** argv);

}  // namespace boardrt::sim
