// SPDX-License-Identifier: MIT
// Running out of memory: every allocating operation is run again and again,
// failing its 1st, 2nd, ... allocation call until it completes without a
// failure. After each failure the string must be in the state promised for
// that operation: assignment and construction end without storage, appending
// and growing keep the old text, block and capacity and report false.
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <boardrt/TextString.h>

#include "AllocationSeam.h"
#include "TestSupport.h"

namespace {

enum class OnFailure {
    NoStorage,  // the string ends without storage
    Unchanged,  // false, and the string is exactly as before
};

struct Operation {
    const char* what;
    const char* start;  // the string before the operation; null: no storage
    // Runs the operation on a string it may create itself (constructors
    // replace `s`); returns the operation's bool result, true for those
    // without one.
    std::function<bool(std::unique_ptr<TextString>& s)> run;
    OnFailure onFailure;
    const char* text;  // after success
};

struct Snapshot {
    const char* buffer;
    unsigned capacity;
    std::string text;
    bool storage;
};

Snapshot snapshot(const TextString& s)
{
    return {s.buffer, s.capacity, s.buffer ? std::string(s.buffer, s.textLength) : std::string(),
            s.buffer != nullptr};
}

template <typename... Args>
bool construct(std::unique_ptr<TextString>& s, Args... args)
{
    s = std::make_unique<TextString>(args...);
    return true;
}

const TextString& sourceString()
{
    static const TextString source("source");
    return source;
}

const Operation kOperations[] = {
    {"construct from text", nullptr, [](auto& s) { return construct(s, "hello"); },
     OnFailure::NoStorage, "hello"},
    {"construct from empty text", nullptr, [](auto& s) { return construct(s, ""); },
     OnFailure::NoStorage, ""},
    {"copy construct", nullptr,
     [](auto& s) {
         s = std::make_unique<TextString>(sourceString());
         return true;
     },
     OnFailure::NoStorage, "source"},
    {"construct from char", nullptr, [](auto& s) { return construct(s, 'q'); },
     OnFailure::NoStorage, "q"},
    {"construct from u8", nullptr,
     [](auto& s) {
         return construct(s, static_cast<unsigned char>(255), static_cast<unsigned char>(2));
     },
     OnFailure::NoStorage, "11111111"},
    {"construct from int", nullptr,
     [](auto& s) { return construct(s, -255, static_cast<unsigned char>(16)); },
     OnFailure::NoStorage, "-ff"},
    {"construct from uint", nullptr,
     [](auto& s) { return construct(s, 4294967295u, static_cast<unsigned char>(10)); },
     OnFailure::NoStorage, "4294967295"},
    {"copy assignment", "ab",
     [](auto& s) {
         *s = sourceString();
         return true;
     },
     OnFailure::NoStorage, "source"},
    {"assign text", "ab",
     [](auto& s) {
         *s = "longer text";
         return true;
     },
     OnFailure::NoStorage, "longer text"},
    {"assign text to no storage", nullptr,
     [](auto& s) {
         *s = "x";
         return true;
     },
     OnFailure::NoStorage, "x"},
    {"assignText", "ab",
     [](auto& s) {
         s->assignText("abcdefgh", 8);
         return true;
     },
     OnFailure::NoStorage, "abcdefgh"},
    {"assign own tail with larger count", "abcdef",
     [](auto& s) {
         s->assignText(s->buffer + 2, 20);
         return true;
     },
     OnFailure::NoStorage, "cdef"},
    {"reserve", "ab", [](auto& s) { return s->reserve(40); }, OnFailure::Unchanged, "ab"},
    {"reserve on no storage", nullptr, [](auto& s) { return s->reserve(0); }, OnFailure::Unchanged,
     ""},
    {"resizeStorage", "ab", [](auto& s) { return s->resizeStorage(9); }, OnFailure::Unchanged,
     "ab"},
    {"concat string", "ab", [](auto& s) { return s->concat(sourceString()); }, OnFailure::Unchanged,
     "absource"},
    {"concat itself", "ab", [](auto& s) { return s->concat(*s); }, OnFailure::Unchanged, "abab"},
    {"concat text and count", "ab", [](auto& s) { return s->concat("cdef", 3); },
     OnFailure::Unchanged, "abcde"},
    {"concat text", "ab", [](auto& s) { return s->concat("cd"); }, OnFailure::Unchanged, "abcd"},
    {"concat text to no storage", nullptr, [](auto& s) { return s->concat("cd"); },
     OnFailure::Unchanged, "cd"},
    {"concat empty text with storage", "", [](auto& s) { return s->concat("z"); },
     OnFailure::Unchanged, "z"},
    {"concat char", "ab", [](auto& s) { return s->concat('!'); }, OnFailure::Unchanged, "ab!"},
    {"concat u8", "ab", [](auto& s) { return s->concat(static_cast<unsigned char>(200)); },
     OnFailure::Unchanged, "ab200"},
    {"concat int", "ab", [](auto& s) { return s->concat(INT32_MIN); }, OnFailure::Unchanged,
     "ab-2147483648"},
    {"concat uint", "ab", [](auto& s) { return s->concat(4294967295u); }, OnFailure::Unchanged,
     "ab4294967295"},
    {"three appends", "a", [](auto& s) { return s->concat("b") && s->concat('c') && s->concat(7); },
     OnFailure::Unchanged, "abc7"},
};

class AnOperation : public ::testing::TestWithParam<Operation> {};

TEST_P(AnOperation, EndsAsPromisedWhenEachAllocationFailsInTurn)
{
    const Operation& op = GetParam();
    sourceString();  // built before any seam counts
    unsigned failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE(std::string(op.what) + ", failing allocation call " + std::to_string(failAt));
        auto s = std::make_unique<TextString>(op.start);
        const Snapshot before = snapshot(*s);

        AllocationSeam seam;
        seam.failCall(failAt);
        const bool result = op.run(s);
        const bool failed = seam.failures() > 0;

        if (!failed) {
            // Ran to the end with every allocation granted.
            EXPECT_TRUE(result);
            ASSERT_NE(s->buffer, nullptr);
            EXPECT_STREQ(s->buffer, op.text);
            EXPECT_EQ(s->buffer[s->textLength], '\0');
            break;
        }
        if (op.onFailure == OnFailure::NoStorage) {
            EXPECT_EQ(s->buffer, nullptr);
            EXPECT_EQ(s->capacity, 0u);
            EXPECT_EQ(s->textLength, 0u);
            continue;
        }
        EXPECT_FALSE(result);
        if (failAt == 1) {
            // The first allocation failed: nothing at all changed.
            const Snapshot after = snapshot(*s);
            EXPECT_EQ(after.buffer, before.buffer);
            EXPECT_EQ(after.capacity, before.capacity);
            EXPECT_EQ(after.text, before.text);
            EXPECT_EQ(after.storage, before.storage);
        } else {
            // A later step failed: the steps before it stand and the
            // string is still a valid string with storage.
            ASSERT_NE(s->buffer, nullptr);
            EXPECT_LE(s->textLength, s->capacity);
            EXPECT_EQ(s->buffer[s->textLength], '\0');
            EXPECT_EQ(std::string(op.text).rfind(s->buffer, 0), 0u);
        }
    }
    EXPECT_GE(failAt, 2u) << op.what << " never allocated";
}

INSTANTIATE_TEST_SUITE_P(TextStringOutOfMemory, AnOperation, ::testing::ValuesIn(kOperations),
                         boardrt::test::CaseName());

// A failed append keeps the block itself, not only a copy of the text.
TEST(TextStringOutOfMemory, FailedAppendKeepsBlockAndCapacity)
{
    TextString s("abc");
    char* block = s.buffer;
    AllocationSeam seam;
    seam.failAll(true);
    EXPECT_FALSE(s.concat("def"));
    EXPECT_FALSE(s.concat(s));
    EXPECT_FALSE(s.reserve(10));
    EXPECT_EQ(s.buffer, block);
    EXPECT_EQ(s.capacity, 3u);
    EXPECT_STREQ(s.buffer, "abc");
    // What still fits needs no allocation and succeeds.
    s = "xy";
    EXPECT_STREQ(s.buffer, "xy");
    EXPECT_TRUE(s.concat('z'));
    EXPECT_STREQ(s.buffer, "xyz");
}

TEST(TextStringOutOfMemory, FailedAssignmentDropsTheOldText)
{
    TextString s("abc");
    AllocationSeam seam;
    seam.failAll(true);
    s = "a longer text";
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.charAt(0), 0);
}

}  // namespace
