// SPDX-License-Identifier: MIT
// The allocation seam: counts, fails or moves blocks while an AllocationSeam lives.
#include "AllocationSeam.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
void* __wrap_realloc(void* block, size_t size);
}

namespace {

struct SeamState {
    bool active = false;
    bool failEvery = false;
    bool move = false;
    bool countNew = false;
    unsigned failAt = 0;
    unsigned calls = 0;
    unsigned failures = 0;
    size_t sizes[AllocationSeam::kKeptSizes] = {};
};

SeamState state;
// Set on the thread that made the seam: another thread's calls (a runtime's
// helper thread) are not the code under test.
thread_local bool seamThread = false;

bool watching()
{
    return state.active && seamThread;
}

// Counts a call of `size` bytes; true when the call is to fail.
bool counted(size_t size)
{
    if (!watching()) {
        return false;
    }
    const unsigned call = ++state.calls;
    if (call <= AllocationSeam::kKeptSizes) {
        state.sizes[call - 1] = size;
    }
    if (state.failEvery || call == state.failAt) {
        ++state.failures;
        return true;
    }
    return false;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    return counted(size) ? nullptr : __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    const size_t bytes = (size != 0 && count > SIZE_MAX / size) ? SIZE_MAX : count * size;
    return counted(bytes) ? nullptr : __real_calloc(count, size);
}

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    if (counted(size)) {
        return nullptr;
    }
    void* grown = __real_realloc(block, size);
    if (!watching() || !state.move || grown == nullptr || size == 0) {
        return grown;
    }
    void* fresh = __real_malloc(size);
    if (fresh == nullptr) {
        return grown;
    }
    memcpy(fresh, grown, size);
    free(grown);
    return fresh;
}

// For the replaced operator new: takes a block past the wrappers, counted
// (and maybe refused) like a malloc call when the seam counts new.
void* allocationSeamNew(size_t size)
{
    return (state.countNew && counted(size)) ? nullptr : __real_malloc(size);
}

AllocationSeam::AllocationSeam()
{
    state = SeamState{};
    state.active = true;
    seamThread = true;
}

AllocationSeam::~AllocationSeam()
{
    state = SeamState{};
    seamThread = false;
}

void AllocationSeam::failCall(unsigned n)
{
    state.failAt = n;
}

void AllocationSeam::failAll(bool fail)
{
    state.failEvery = fail;
}

void AllocationSeam::moveBlocks(bool move)
{
    state.move = move;
}

void AllocationSeam::countNew(bool count)
{
    state.countNew = count;
}

void AllocationSeam::resetCount()
{
    state.calls = 0;
    state.failures = 0;
    for (size_t& s : state.sizes) {
        s = 0;
    }
}

unsigned AllocationSeam::calls() const
{
    return state.calls;
}

unsigned AllocationSeam::failures() const
{
    return state.failures;
}

size_t AllocationSeam::size(unsigned i) const
{
    return i < kKeptSizes ? state.sizes[i] : 0;
}
