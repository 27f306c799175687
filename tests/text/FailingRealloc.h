// Link seam over realloc for tests of code that allocates.
//
// Link a test executable with the target `boardrt_failing_realloc` (it adds
// -Wl,--wrap=realloc), so every realloc call of the code under test reaches
// __wrap_realloc. Outside a ReallocSeam it only passes the call on. While a
// ReallocSeam object lives, calls are counted with their sizes, and the
// seam can fail a chosen call or move every block:
//
//     ReallocSeam seam;
//     seam.failCall(2);                 // the 2nd call from now returns null
//     TextString s("abc");              // call 1: succeeds, 4 bytes
//     bool ok = s.concat("def");        // call 2: fails, ok is false
//     EXPECT_EQ(seam.calls(), 2u);
//     EXPECT_EQ(seam.size(0), 4u);
//
// moveBlocks(true) makes every successful call hand out a fresh block and
// free the old one, so code that keeps a pointer into the old block is
// caught by the address sanitizer. Only one seam may be alive at a time.
#pragma once

#include <cstddef>

class ReallocSeam {
public:
    ReallocSeam();
    ~ReallocSeam();
    ReallocSeam(const ReallocSeam&) = delete;
    ReallocSeam& operator=(const ReallocSeam&) = delete;

    // Fails the n-th call (1-based) counted from the seam's start or the
    // last resetCount; 0 fails none.
    void failCall(unsigned n);
    // Fails every call from now on (true) or none (false).
    void failAll(bool fail);
    void moveBlocks(bool move);

    // Restarts the count of calls and sizes (keeps the failure settings).
    void resetCount();
    unsigned calls() const;
    unsigned failures() const;
    // Size asked for by call i (0-based) since the last reset; the first
    // 64 calls are kept.
    size_t size(unsigned i) const;

    static constexpr unsigned kKeptSizes = 64;
};
