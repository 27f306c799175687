// SPDX-License-Identifier: MIT
// Substring, replacement, case, trim and integer reading of TextString.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/TextString.h>

#include "AllocationSeam.h"
#include "TestSupport.h"
#include "TextBytes.h"

namespace {

// Checks the editing side of TextString by running an operation and comparing the resulting text,
// length, capacity and block address with expected values. textOf copies length and bytes into a
// std::string, so embedded zeros take part in a comparison and a string without storage reads as
// empty. blockOf snapshots show that a source or a failed edit left the bytes alone. Where
// allocations matter, an AllocationSeam is created after the input strings, so that the counts and
// forced failures concern the operation under test and not the setup.
std::string textOf(const TextString& s)
{
    return s.buffer ? std::string(s.buffer, s.textLength) : std::string();
}

// Every occurrence found from the start, each search going on behind the
// previous one, replaced: the result the string must give.
std::string replacedAll(std::string text, const std::string& find, const std::string& with)
{
    std::string out;
    // r marks the first byte not yet copied out. For "aab", "ab" to "bbb": the match at 1 appends
    // "a" and "bbb", r becomes 3, and the rest is empty, giving "abbb". An empty find would match
    // at r forever, so callers must pass a non-empty one.
    size_t r = 0;
    for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, r)) {
        out.append(text, r, at - r).append(with);
        r = at + find.size();
    }
    return out.append(text, r, std::string::npos);
}

TEST(TextStringSubstring, BoundsAndSourceUnchanged)
{
    // Bounds given in the wrong order are swapped, and the upper one is cut to the length: 10, 2
    // reads as 2 to 10, then 2 to 5, which is "llo". A start at or past the end gives an empty
    // text.
    struct Case {
        unsigned from;
        unsigned to;
        const char* expected;
    } cases[] = {
        {1, 4, "ell"}, {4, 1, "ell"}, {3, 5, "lo"}, {1, 100, "ello"}, {10, 2, "llo"},
        {2, 2, ""},    {5, 5, ""},    {6, 6, ""},   {0, 5, "hello"},  {7, 100, ""},
    };
    const TextString hello("hello");
    const std::vector<char> before = blockOf(hello);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        TextString part = hello.substring(c.from, c.to);
        // Stops here on a null buffer, because the terminator check below reads through it.
        ASSERT_NE(part.buffer, nullptr);
        EXPECT_EQ(textOf(part), c.expected);
        EXPECT_EQ(part.capacity, part.length());  // one exact-fit block
        EXPECT_EQ(part.buffer[part.length()], 0);
        EXPECT_EQ(blockOf(hello), before);
    }
    EXPECT_EQ(textOf(hello.substring(3)), "lo");
    EXPECT_EQ(textOf(hello.substring(5)), "");
    // A start past the end still yields a string with storage, unlike a failed allocation.
    EXPECT_NE(hello.substring(6).buffer, nullptr);
}

TEST(TextStringSubstring, WithoutStorageOrPastAZero)
{
    // The source has no storage, yet the result has: an empty substring is a real empty string.
    TextString part = TextString().substring(0);
    EXPECT_NE(part.buffer, nullptr);
    EXPECT_EQ(part.length(), 0u);

    // The explicit count of 5 keeps the bytes behind the zero, which a plain literal conversion
    // would drop. The copied part ends at the first zero at or after the start, so 0 gives "ab"
    // and 3 gives "cd".
    const TextString s = bytesOf(std::string("ab\0cd", 5));
    EXPECT_EQ(textOf(s.substring(0)), "ab");
    EXPECT_EQ(textOf(s.substring(3)), "cd");
}

TEST(TextStringSubstring, FailedAllocationGivesNoStorage)
{
    const TextString hello("hello");
    AllocationSeam seam;
    seam.failCall(2);  // the first call builds the empty result
    // The second allocation is the one for the characters "ell". When it fails, the result gives
    // up its storage altogether instead of staying an empty string.
    TextString part = hello.substring(1, 4);
    EXPECT_EQ(part.buffer, nullptr);
    EXPECT_EQ(part.length(), 0u);
    EXPECT_EQ(textOf(hello), "hello");
}

TEST(TextStringReplaceChar, WalksUpToTheFirstZero)
{
    TextString s("hello");
    s.replace('l', 'L');
    EXPECT_EQ(textOf(s), "heLLo");

    s = "hello";
    s.replace('l', '\0');
    EXPECT_EQ(s.length(), 5u);
    EXPECT_EQ(textOf(s), std::string("he\0\0o", 5));  // a written zero does not stop the walk

    s = "hello";
    // Searching for zero changes nothing, and the terminator in particular must survive.
    s.replace('\0', 'x');
    EXPECT_EQ(textOf(s), "hello");

    // Here the zero is in the text beforehand, so the walk ends at index 2 and the second 'l'
    // keeps its value.
    TextString z = bytesOf(std::string("la\0la", 5));
    z.replace('l', 'x');
    EXPECT_EQ(textOf(z), std::string("xa\0la", 5));

    TextString none;
    none.replace('a', 'b');
    EXPECT_EQ(none.buffer, nullptr);

    // Bytes above 0x7f are negative where char is signed; they must still match. The 't' is no hex
    // digit, so it ends the first escape.
    TextString high("\xe9t\xe9");
    high.replace('\xe9', 'e');
    EXPECT_EQ(textOf(high), "ete");
}

struct ReplaceCase {
    const char* what;
    const char* text;
    const char* find;  // null: a string without storage
    const char* with;  // null: a string without storage
    const char* expected;
    // Calls made during the replacement itself; building the three strings is not counted.
    unsigned allocations;
};

// A result that is no longer than the text is edited in place; a longer one takes one new block.
// "banana" with "a" to "bb" has three occurrences growing by one byte, so 6 + 3 = 9 characters.
// Matches are taken from the left without overlap: "aaaaa" gives "aa", "aa" and a leftover "a",
// hence "bba". An empty or missing search text matches nothing, whereas an empty or missing
// replacement deletes.
const ReplaceCase kReplaceCases[] = {
    {"same length in place", "hello world", "o", "0", "hell0 w0rld", 0},
    {"shorter in place", "abcabc", "ab", "x", "xcxc", 0},
    {"longer in one exact block", "banana", "a", "bb", "bbbnbbnbb", 1},
    {"longer, a match behind a partial one", "aab", "ab", "bbb", "abbb", 1},
    {"longer, occurrences do not overlap", "aaaa", "aa", "aaa", "aaaaaa", 1},
    {"shorter, occurrences do not overlap", "aaaaa", "aa", "b", "bba", 0},
    {"replacement without storage removes", "abcab", "ab", nullptr, "c", 0},
    {"empty replacement removes", "abcab", "ab", "", "c", 0},
    {"no occurrence", "hello", "xyz", "abcdef", "hello", 0},
    {"empty text", "", "a", "b", "", 0},
    {"empty search text", "abc", "", "x", "abc", 0},
    {"search text without storage", "abc", nullptr, "x", "abc", 0},
    {"search text longer than the text", "abc", "abcd", "x", "abc", 0},
    {"whole text, same length", "abc", "abc", "xyz", "xyz", 0},
    {"whole text, longer", "abc", "abc", "wxyz", "wxyz", 1},
    {"longer at the end", "xa", "a", "yyy", "xyyy", 1},
    {"longer at the start", "ax", "a", "yyy", "yyyx", 1},
};

class AReplacement : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(AReplacement, GivesItsTextInTheBlockItNeeds)
{
    const ReplaceCase& c = GetParam();
    TextString s(c.text);
    const unsigned oldCapacity = s.capacity;
    const TextString find(c.find);
    const TextString with(c.with);
    AllocationSeam seam;
    s.replace(find, with);
    EXPECT_EQ(textOf(s), c.expected);
    EXPECT_EQ(seam.calls(), c.allocations);
    EXPECT_EQ(s.buffer[s.length()], 0);
    if (c.allocations == 0) {
        EXPECT_EQ(s.capacity, oldCapacity);
    } else {
        // The seam sees the terminator's byte, which capacity leaves out: nine characters need a
        // request of ten.
        EXPECT_EQ(seam.size(0), strlen(c.expected) + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(TextStringReplaceText, AReplacement, ::testing::ValuesIn(kReplaceCases),
                         boardrt::test::CaseName());

TEST(TextStringReplaceText, GrowingIntoRoomAlreadyThere)
{
    TextString s("banana");
    // The result needs 9 characters and 20 are reserved, so growth must shift the text within the
    // block and leave the pointer and the capacity alone.
    ASSERT_TRUE(s.reserve(20));
    const char* block = s.buffer;
    const TextString find("a"), with("bb");
    AllocationSeam seam;
    s.replace(find, with);
    EXPECT_EQ(textOf(s), "bbbnbbnbb");
    EXPECT_EQ(seam.calls(), 0u);
    EXPECT_EQ(s.buffer, block);
    EXPECT_EQ(s.capacity, 20u);
}

// Counts around the sizes at which the growing replacement keeps its
// occurrences in more than one level of checkpoints.
TEST(TextStringReplaceText, ManyOccurrencesMatchTheForwardCount)
{
    // The last shape puts the search text into its own replacement, so a search that looked at
    // replaced text again would not match the expected result. The third has a partial match
    // before the real one.
    struct Shape {
        const char* unit;
        const char* find;
        const char* with;
    } shapes[] = {{"xa", "a", "bb"}, {"aa", "aa", "aaa"}, {"aab", "ab", "bbbb"}, {"a", "a", "ab"}};
    for (const Shape& shape : shapes) {
        for (unsigned count : {1u, 511u, 512u, 513u, 1024u, 1025u, 70000u, 300000u}) {
            SCOPED_TRACE(testing::Message() << shape.unit << " x " << count);
            std::string text;
            for (unsigned i = 0; i < count; ++i) {
                text += shape.unit;
            }
            // "tail" holds an 'a' itself, so the two shapes that search for "a" have count + 1
            // occurrences: 511 units give 512.
            text += "tail";
            TextString s(text.c_str());
            const TextString find(shape.find), with(shape.with);
            AllocationSeam seam;
            s.replace(find, with);
            const std::string expected = replacedAll(text, shape.find, shape.with);
            // Length first, so that a wrong size ends the test before hundreds of thousands of
            // characters are compared and printed.
            ASSERT_EQ(s.length(), expected.size());
            ASSERT_EQ(textOf(s), expected);
            EXPECT_EQ(seam.calls(), 1u);
            EXPECT_EQ(s.capacity, expected.size());
        }
    }
}

TEST(TextStringReplaceText, FailedGrowthLeavesTheStringAsItWas)
{
    TextString s("banana");
    const char* block = s.buffer;
    const std::vector<char> before = blockOf(s);
    const TextString find("a"), with("bb");
    AllocationSeam seam;
    // Growing from 6 to 9 characters needs a new block. With every request refused, the old block
    // must still be in place and unedited, so no byte may change before the allocation succeeds.
    seam.failAll(true);
    s.replace(find, with);
    EXPECT_EQ(s.buffer, block);
    EXPECT_EQ(s.length(), 6u);
    EXPECT_EQ(blockOf(s), before);
}

TEST(TextStringReplaceText, NewLengthBeyond32BitsLeavesTheStringAsItWas)
{
    // 65536 occurrences, each growing by 65536 bytes: 2^32 more.
    const std::string text(65536, 'a');
    TextString s(text.c_str());
    // The true new length is 2^32 + 65536, which wraps to 65536 in 32 bits, exactly the old
    // length. A check on the wrapped sum would take it for a replacement that fits.
    const TextString find("a"), with(std::string(65537, 'b').c_str());
    AllocationSeam seam;
    s.replace(find, with);
    // Stop at a length let through: the text would not be where it claims.
    ASSERT_EQ(seam.calls(), 0u);
    ASSERT_EQ(s.length(), text.size());
    EXPECT_EQ(textOf(s), text);
}

TEST(TextStringReplaceText, SearchTextWithAZeroStaysWithinTheText)
{
    // "a" matches up to the needle's zero, but the whole needle would run past the end.
    const TextString find = bytesOf(std::string("a\0b", 3));
    // Replacements of equal, smaller and greater length than the three-byte needle, so the bound
    // is checked for each way of replacing.
    for (const TextString& with : {TextString("xyz"), TextString("x"), TextString("wxyz")}) {
        TextString s("xa");
        s.replace(find, with);
        EXPECT_EQ(textOf(s), "xa");
    }
    // Where it fits, the occurrence spans the needle's whole length.
    TextString t = bytesOf(std::string("xaqcd", 5));
    // The match at 1 is decided by "a" alone, since the needle's zero ends the comparison; then
    // three bytes, "aqc", are replaced.
    t.replace(find, TextString("Z"));
    EXPECT_EQ(textOf(t), "xZd");
}

TEST(TextStringReplaceText, ThisStringAsSearchTextOrReplacement)
{
    struct Case {
        const char* text;
        const char* other;
        bool selfIsFind;  // else the string is its own replacement
        const char* expected;
    } cases[] = {
        {"abc", "xy", true, "xy"},   {"abc", "wxyz", true, "wxyz"},    {"abc", "", true, ""},
        {"ab", "a", false, "abb"},   {"aaa", "a", false, "aaaaaaaaa"}, {"abc", "abc", false, "abc"},
        {"abc", "zz", false, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.other);
        TextString s(c.text);
        const TextString other(c.other);
        if (c.selfIsFind) {
            // Argument and target share one block here. Code that overwrote or released it while
            // still reading the argument would give a wrong text.
            s.replace(s, other);
        } else {
            s.replace(other, s);
        }
        EXPECT_EQ(textOf(s), c.expected);
        EXPECT_EQ(s.buffer[s.length()], 0);
    }
    TextString s("abc");
    s.replace(s, s);
    EXPECT_EQ(textOf(s), "abc");
    // Deleting the whole text leaves an empty string that keeps storage.
    s.replace(s, TextString());
    EXPECT_EQ(textOf(s), "");
    EXPECT_NE(s.buffer, nullptr);
}

TEST(TextStringCase, LettersOnlyUpToTheFirstZero)
{
    TextString s("HeLLo 123");
    s.lowerCase();
    EXPECT_EQ(textOf(s), "hello 123");
    s.upperCase();
    EXPECT_EQ(textOf(s), "HELLO 123");

    // The letters behind the zero keep their case in both directions.
    TextString z = bytesOf(std::string("Ab\0cD\xe9", 6));
    z.upperCase();
    EXPECT_EQ(textOf(z), std::string("AB\0cD\xe9", 6));
    z.lowerCase();
    EXPECT_EQ(textOf(z), std::string("ab\0cD\xe9", 6));

    TextString none;
    none.lowerCase();
    none.upperCase();
    EXPECT_EQ(none.buffer, nullptr);
}

TEST(TextStringTrim, KeepsTheBlock)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  ab \t\n", "ab"},    {"   ", ""},  {"ab", "ab"}, {"", ""},
        {"\v\f\ra b\r", "a b"}, {"x  ", "x"}, {"  x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextString s(c.text);
        // Trimming must move the text to the front of the same block, even when nothing is left of
        // it.
        const char* block = s.buffer;
        const unsigned capacity = s.capacity;
        s.trim();
        EXPECT_EQ(textOf(s), c.expected);
        EXPECT_EQ(s.buffer, block);
        EXPECT_EQ(s.capacity, capacity);
        EXPECT_EQ(s.buffer[s.length()], 0);
    }
    TextString none;
    none.trim();
    EXPECT_EQ(none.buffer, nullptr);
}

struct IntegerCase {
    const char* what;
    const char* text;  // null: a string without storage
    int32_t value;
};

// Out-of-range values stop at the nearest limit instead of wrapping: 4294967295 cut to 32 bits
// would read as -1. Overflow depends on the value, not on the number of digits, as the row of
// leading zeros shows. A sign must be followed directly by a digit, otherwise the result is 0.
const IntegerCase kIntegerCases[] = {
    {"white space, minus and digits up to a letter", " -42abc", -42},
    {"no digits", "abc", 0},
    {"empty text", "", 0},
    {"white space and a plus sign", "\t\n+17", 17},
    {"space behind the sign", "- 5", 0},
    {"two minus signs", "--5", 0},
    {"minus zero", "-0", 0},
    {"int max", "2147483647", 2147483647},
    {"int max plus 1 saturates", "2147483648", 2147483647},
    {"twenty nines saturate", "99999999999999999999", 2147483647},
    {"int min", "-2147483648", INT32_MIN},
    {"int min minus 1 saturates", "-2147483649", INT32_MIN},
    {"minus twenty nines saturate", "-99999999999999999999", INT32_MIN},
    {"unsigned max saturates", "4294967295", 2147483647},
    {"leading zeros beyond twenty digits", "000000000000000000012", 12},
    {"no storage", nullptr, 0},
};

class ToIntegerOf : public ::testing::TestWithParam<IntegerCase> {};

// A 32-bit atol: saturating at the ends of int32_t.
TEST_P(ToIntegerOf, GivesItsValue)
{
    EXPECT_EQ(TextString(GetParam().text).toInteger(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(TextStringToInteger, ToIntegerOf, ::testing::ValuesIn(kIntegerCases),
                         boardrt::test::CaseName());

}  // namespace
