// The realloc seam: counts, fails or moves blocks while a ReallocSeam lives.
#include "FailingRealloc.h"

#include <cstdlib>
#include <cstring>

// Linking with --wrap=realloc sends calls of realloc to __wrap_realloc and makes __real_realloc
// the allocator's own function. C linkage keeps both names unmangled, as the linker needs them.
extern "C" void* __real_realloc(void* block, size_t size);
extern "C" void* __wrap_realloc(void* block, size_t size);

namespace {

struct SeamState {
    bool active = false;
    bool failEvery = false;
    bool move = false;
    unsigned failAt = 0;
    unsigned calls = 0;
    unsigned failures = 0;
    size_t sizes[ReallocSeam::kKeptSizes] = {};
};

SeamState state;

}  // namespace

extern "C" void* __wrap_realloc(void* block, size_t size)
{
    if (!state.active) {
        return __real_realloc(block, size);
    }
    const unsigned call = ++state.calls;
    // Calls count from 1, so call 1 lands in sizes[0] and call 64 in sizes[63]; later calls are
    // only counted.
    if (call <= ReallocSeam::kKeptSizes) {
        state.sizes[call - 1] = size;
    }
    // A failAt of 0 matches nothing, as the first call is number 1. Returning before the real
    // realloc leaves the old block valid, as a genuine failure does.
    if (state.failEvery || call == state.failAt) {
        ++state.failures;
        return nullptr;
    }
    void* grown = __real_realloc(block, size);
    if (!state.move || grown == nullptr || size == 0) {
        return grown;
    }
    // Allocating while grown is still held guarantees a different address, even when realloc grew
    // the block in place.
    void* fresh = malloc(size);
    if (fresh == nullptr) {
        return grown;
    }
    memcpy(fresh, grown, size);
    free(grown);
    return fresh;
}

ReallocSeam::ReallocSeam()
{
    state = SeamState{};
    state.active = true;
}

ReallocSeam::~ReallocSeam()
{
    state = SeamState{};
}

void ReallocSeam::failCall(unsigned n)
{
    state.failAt = n;
}

void ReallocSeam::failAll(bool fail)
{
    state.failEvery = fail;
}

void ReallocSeam::moveBlocks(bool move)
{
    state.move = move;
}

void ReallocSeam::resetCount()
{
    state.calls = 0;
    state.failures = 0;
    for (size_t& s : state.sizes) {
        s = 0;
    }
}

unsigned ReallocSeam::calls() const
{
    return state.calls;
}

unsigned ReallocSeam::failures() const
{
    return state.failures;
}

size_t ReallocSeam::size(unsigned i) const
{
    return i < kKeptSizes ? state.sizes[i] : 0;
}
