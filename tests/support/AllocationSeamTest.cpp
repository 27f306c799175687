// SPDX-License-Identifier: MIT
// The allocation seam itself: each way of taking memory is counted with its
// size and can be failed, in whatever build type the tests are built.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AllocationSeam.h"

namespace {

// Keeps a block alive in the optimiser's eyes, so no call is left out.
void* volatile sink;

TEST(AllocationSeam, CountsEveryAllocatorCallWithItsSize)
{
    AllocationSeam seam;
    seam.countNew(true);
    sink = malloc(5);
    void* block = sink;
    sink = realloc(block, 9);
    free(sink);
    sink = realloc(nullptr, 3);  // a fresh block by realloc
    free(sink);
    sink = calloc(4, 6);
    free(sink);
    sink = ::operator new(7);
    ::operator delete(sink);
    ASSERT_EQ(seam.calls(), 5u);
    const size_t sizes[] = {5, 9, 3, 24, 7};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(seam.size(i), sizes[i]) << "call " << i;
    }
    EXPECT_EQ(seam.failures(), 0u);
}

TEST(AllocationSeam, FailsTheChosenCallOfAnyKind)
{
    for (unsigned failAt = 1; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        AllocationSeam seam;
        seam.countNew(true);
        seam.failCall(failAt);
        // Through the volatile sink, so that no compiler leaves a call out
        // (clang drops an allocation whose block is only tested and freed).
        void* a = sink = malloc(1);
        void* b = sink = calloc(1, 1);
        void* c = sink = realloc(nullptr, 1);
        bool threw = false;
        try {
            sink = ::operator new(1);
            ::operator delete(sink);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_EQ(a == nullptr, failAt == 1);
        EXPECT_EQ(b == nullptr, failAt == 2);
        EXPECT_EQ(c == nullptr, failAt == 3);
        EXPECT_EQ(threw, failAt == 4);
        EXPECT_EQ(seam.failures(), 1u);
        free(a);
        free(b);
        free(c);
    }
}

// Unless asked, the test's own strings and containers are neither counted
// nor failed, in a static link too.
TEST(AllocationSeam, OperatorNewIsLeftAloneUnlessAsked)
{
    AllocationSeam seam;
    seam.failAll(true);
    auto text = std::make_unique<std::string>(100, 'x');
    sink = ::operator new(7);
    ::operator delete(sink);
    EXPECT_EQ(text->size(), 100u);
    EXPECT_EQ(seam.calls(), 0u);
}

TEST(AllocationSeam, OtherThreadsAndClosedSeamsAreNotCounted)
{
    std::atomic<int> step{0};
    std::thread other([&step] {
        while (step.load() == 0) {
        }
        sink = malloc(8);
        free(sink);
        step.store(2);
    });
    unsigned calls = 0;
    {
        AllocationSeam seam;
        seam.failAll(true);
        step.store(1);
        while (step.load() != 2) {
        }
        calls = seam.calls();
    }
    other.join();
    EXPECT_EQ(calls, 0u);

    sink = malloc(8);  // no seam alive: passed on, not failed
    EXPECT_NE(sink, nullptr);
    free(sink);
}

}  // namespace
