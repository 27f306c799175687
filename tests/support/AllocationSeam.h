// SPDX-License-Identifier: MIT
// Link seam over malloc, calloc and realloc for tests of code that allocates.
//
// Link a test executable with the target `boardrt_allocation_seam` (it adds
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc), so every call of the C
// allocator made by code linked into the executable reaches the wrappers
// here, whichever of the three the compiler chose (an optimiser may turn
// realloc(nullptr, n) into malloc(n)). Calls made inside shared libraries,
// the sanitizer runtime's among them, are not wrapped and so never counted.
// Outside an AllocationSeam the wrappers only pass the
// call on. While an AllocationSeam object lives, the calls of the thread
// that made it are counted with their sizes, and the seam can fail a chosen
// call or move every block:
//
//     AllocationSeam seam;
//     seam.failCall(2);                 // the 2nd call from now returns null
//     TextString s("abc");              // call 1: succeeds, 4 bytes
//     bool ok = s.concat("def");        // call 2: fails, ok is false
//     EXPECT_EQ(seam.calls(), 2u);
//     EXPECT_EQ(seam.size(0), 4u);
//
// moveBlocks(true) makes every successful realloc of a block hand out a
// fresh block and free the old one, so code that keeps a pointer into the
// old block is caught by the address sanitizer. Only one seam may be alive
// at a time.
//
// The library also replaces the global operator new and delete, on the C
// allocator but past the wrappers: the test's own strings and containers are
// not counted, even where a static link would send the C++ library's
// operator new through the malloc wrapper. countNew(true) counts (and can
// fail, with std::bad_alloc) every operator new like a malloc call. A target
// that builds AllocationSeam.cpp alone (the fuzz target) keeps the operator
// new of its runtime, and countNew has no effect there.
#pragma once

#include <cstddef>

class AllocationSeam {
public:
    AllocationSeam();
    ~AllocationSeam();
    AllocationSeam(const AllocationSeam&) = delete;
    AllocationSeam& operator=(const AllocationSeam&) = delete;

    // Fails the n-th call (1-based) counted from the seam's start or the
    // last resetCount; 0 fails none.
    void failCall(unsigned n);
    // Fails every call from now on (true) or none (false).
    void failAll(bool fail);
    void moveBlocks(bool move);
    void countNew(bool count);

    // Restarts the count of calls and sizes (keeps the failure settings).
    void resetCount();
    unsigned calls() const;
    unsigned failures() const;
    // Bytes asked for by call i (0-based) since the last reset, count times
    // size for calloc; the first 64 calls are kept.
    size_t size(unsigned i) const;

    static constexpr unsigned kKeptSizes = 64;
};
