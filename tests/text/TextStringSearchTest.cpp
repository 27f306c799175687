// SPDX-License-Identifier: MIT
// Comparison and search of TextString.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/TextString.h>

#include "TextBytes.h"

namespace {

// Checks that TextString's comparisons, searches and copyOut give exact results, mostly through
// tables of inputs and expected values. Three kinds of string recur because they behave
// differently: one with text, an empty one with storage, and one without storage. Strings with
// embedded zeros, built by bytesOf, separate operations that go by the stored length from those
// that stop at the first zero. The sign helper reduces a comparison result to -1, 0 or 1 where its
// size is of no interest.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(TextStringCompare, StorageAgainstNone)
{
    const TextString none;
    const TextString empty("");
    const TextString abc("abc");
    // Against a string without storage the result is the other side's first byte, negated when the
    // missing one is on the left: 'a' is 97. An empty string's first byte is its terminator, hence
    // 0.
    EXPECT_EQ(none.compare(abc), -97);
    EXPECT_EQ(abc.compare(none), 97);
    EXPECT_EQ(none.compare(empty), 0);
    EXPECT_EQ(empty.compare(none), 0);
    EXPECT_EQ(none.compare(TextString()), 0);
    // Bytes compare as unsigned values.
    EXPECT_EQ(none.compare(TextString("\xe9")), -0xe9);
    // 0xe9 is 233 and 'z' is 122. Read as a signed char, 0xe9 would be -23 and sort first.
    EXPECT_GT(TextString("\xe9").compare(TextString("z")), 0);
}

// A proper prefix sorts before the longer text, but the first differing byte outweighs length: "b"
// comes after "abc".
TEST(TextStringCompare, OrderingOperators)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "abd", -1}, {"abc", "ab", 1}, {"abc", "abc", 0}, {"", "a", -1}, {"b", "abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        TextString a(c.a), b(c.b);
        // Just the sign is compared, so the table does not depend on how large a difference
        // compare returns.
        EXPECT_EQ(sign(a.compare(b)), c.sign);
        EXPECT_EQ(a < b, c.sign < 0);
        EXPECT_EQ(a > b, c.sign > 0);
        EXPECT_EQ(a <= b, c.sign <= 0);
        EXPECT_EQ(a >= b, c.sign >= 0);
    }
}

TEST(TextStringEquals, Strings)
{
    // No storage and an empty text count as equal, in either order.
    EXPECT_TRUE(TextString().equals(TextString("")));
    EXPECT_TRUE(TextString("").equals(TextString()));
    EXPECT_TRUE(TextString().equalsNoCase(TextString("")));
    EXPECT_TRUE(TextString("abc").equals(TextString("abc")));
    EXPECT_FALSE(TextString("abc").equals(TextString("abd")));
    // Lengths are compared first: the text behind an embedded zero counts.
    EXPECT_FALSE(bytesOf(std::string("ab\0c", 4)).equals(TextString("ab")));
}

// Comparison with a plain C text. A null text equals a string whose first byte is zero, even one
// of length 2 such as "\0x", and a string without storage.
TEST(TextStringEquals, Texts)
{
    struct Case {
        TextString s;
        const char* text;
        bool equal;
    } cases[] = {
        {TextString(), nullptr, true},
        {TextString(), "", true},
        {TextString(), "a", false},
        {TextString(""), nullptr, true},
        {TextString("abc"), nullptr, false},
        {TextString("abc"), "abc", true},
        {TextString("abc"), "ab", false},
        {bytesOf(std::string("\0x", 2)), nullptr, true},
        // The lengths are not compared: the embedded zero ends the text.
        {bytesOf(std::string("ab\0c", 4)), "ab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(c.s.equals(c.text), c.equal);
    }
}

TEST(TextStringEquals, NoCase)
{
    TextString hello("hello");
    EXPECT_TRUE(TextString("HeLLo").equalsNoCase(hello));
    EXPECT_FALSE(TextString("abc").equalsNoCase(TextString("abcd")));
    EXPECT_FALSE(TextString("hellp").equalsNoCase(hello));
    EXPECT_TRUE(hello.equalsNoCase(hello));
    // Only A..Z and a..z fold.
    EXPECT_FALSE(TextString("\xc9").equalsNoCase(TextString("\xe9")));
    // These two lie just below 'A' and 'a' and, like 0xc9 and 0xe9 above, differ by 0x20, the
    // distance between upper and lower case. Folding by that bit without a range check would make
    // them equal.
    EXPECT_FALSE(TextString("@").equalsNoCase(TextString("`")));
}

TEST(TextStringPrefix, StartsAndEnds)
{
    const TextString s("abcdef");
    const TextString none;
    const TextString empty("");
    EXPECT_TRUE(s.startsWith(TextString("abc")));
    EXPECT_FALSE(s.startsWith(TextString("abd")));
    EXPECT_TRUE(s.startsWith(TextString("cde"), 2));
    // At offset 3 three characters remain, so the length fits and the text "def" decides.
    EXPECT_FALSE(s.startsWith(TextString("cde"), 3));
    // The offset is past the end of the six characters and must be refused before anything is read
    // there.
    EXPECT_FALSE(s.startsWith(TextString("f"), 7));
    EXPECT_TRUE(s.startsWith(TextString("f"), 5));
    // Seven characters cannot fit into six at any offset. In unsigned arithmetic 6 - 7 wraps to a
    // huge value, so a guard that looked at the difference alone would accept the offset.
    for (unsigned offset = 0; offset < 8; ++offset) {
        EXPECT_FALSE(s.startsWith(TextString("abcdefg"), offset)) << offset;
    }
    // An empty prefix fits at the length itself, where zero characters remain, but not one
    // position further.
    EXPECT_TRUE(s.startsWith(empty, 6));
    EXPECT_FALSE(s.startsWith(empty, 7));
    // A missing prefix is not an empty one: it matches nowhere, with or without an offset, and a
    // string without storage has no prefix or suffix either.
    EXPECT_FALSE(s.startsWith(none));
    EXPECT_FALSE(s.startsWith(none, 0));
    EXPECT_FALSE(none.startsWith(empty));
    EXPECT_FALSE(none.startsWith(none));

    EXPECT_TRUE(s.endsWith(TextString("def")));
    EXPECT_TRUE(s.endsWith(empty));
    EXPECT_TRUE(s.endsWith(s));
    // A suffix longer than the text would have to start before index 0.
    EXPECT_FALSE(s.endsWith(TextString("xabcdef")));
    EXPECT_FALSE(s.endsWith(TextString("dee")));
    EXPECT_FALSE(s.endsWith(none));
    EXPECT_FALSE(none.endsWith(empty));
}

// The size includes the terminator: size 4 from index 1 copies three characters, "bcd". Size 1 has
// room for the terminator alone, and size 0 writes nothing. An index at or past the end gives an
// empty text.
TEST(TextStringCopyOut, SlicesAlwaysTerminated)
{
    struct Case {
        unsigned size;
        unsigned index;
        const char* expected;  // null: nothing written
    } cases[] = {
        {4, 1, "bcd"}, {10, 4, "ef"},   {10, 6, ""},      {10, 100, ""},
        {1, 0, ""},    {0, 0, nullptr}, {7, 0, "abcdef"},
    };
    const TextString s("abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " index " << c.index);
        char dest[12];
        // The filler makes stray writes visible. The buffer is larger than the largest size
        // passed, 10, so a write just past the limit is still caught within it.
        memset(dest, '#', sizeof dest);
        s.copyOut(dest, c.size, c.index);
        std::string expected(12, '#');
        if (c.expected) {
            // The text and its zero replace the front of the filler and the rest must stay '#'.
            // For size 10 and index 4 that is 'e', 'f', zero and nine '#', so no padding up to the
            // size is expected.
            expected.replace(0, strlen(c.expected) + 1, c.expected, strlen(c.expected) + 1);
        }
        EXPECT_EQ(std::string(dest, 12), expected);
    }
    s.copyOut(nullptr, 4, 0);  // a null buffer is ignored
}

TEST(TextStringCopyOut, EmbeddedZeroFillsTheRest)
{
    char dest[6];
    memset(dest, '#', sizeof dest);
    // Five bytes are in range, but copying ends at the zero after 'a' and the remaining places are
    // zeroed. The "bcd" behind it does not come through, and no '#' survives.
    bytesOf(std::string("a\0bcd", 5)).copyOut(dest, 6, 0);
    EXPECT_EQ(std::string(dest, 6), std::string("a\0\0\0\0\0", 6));
}

TEST(TextStringSearch, CharactersAndTexts)
{
    const TextString hello("hello");
    // The searches run while the table is being built; the loop below compares the stored results.
    // A forward search for zero finds the terminator, at 5. Backward from 1 the text counts as
    // ending behind index 1, so a search for zero gives 2, although an 'l' stands there. A
    // backward character search from 10 is refused, not cut to the last position.
    struct Case {
        int found;
        int expected;
    } cases[] = {
        {hello.indexOf('l'), 2},
        {hello.indexOf('l', 3), 3},
        {hello.indexOf('l', 4), -1},
        {hello.indexOf('h', 5), -1},
        {hello.indexOf('\0'), 5},
        {hello.indexOf(TextString("ll")), 2},
        {hello.indexOf(TextString("lo"), 4), -1},
        {hello.indexOf(TextString("lo"), 3), 3},
        {hello.indexOf(TextString(""), 2), 2},
        {hello.indexOf(TextString("hellos")), -1},
        {hello.lastIndexOf('l'), 3},
        {hello.lastIndexOf('l', 2), 2},
        {hello.lastIndexOf('l', 1), -1},
        {hello.lastIndexOf('o', 10), -1},
        {hello.lastIndexOf('\0'), 5},
        {hello.lastIndexOf('\0', 1), 2},
        {TextString().lastIndexOf('a'), -1},
        {TextString("").lastIndexOf('\0'), -1},
        {TextString().indexOf('\0'), -1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // The failing row is named by its index, because the call itself is not kept in the table.
        EXPECT_EQ(cases[i].found, cases[i].expected) << "case " << i;
    }
}

// The from-position guards of every search: a start at the last position,
// at the length, one past it and the largest value, on a text, on an empty
// string with storage and on a string without storage. The forward searches
// find nothing from the length on (not even the terminator or an empty
// needle); the backward character search finds nothing from the length on;
// the backward text search clamps its start to the last position.
TEST(TextStringSearch, FromPositionGuards)
{
    const TextString hello("hello");
    const TextString empty("");
    const TextString none;
    const TextString o("o"), lo("lo"), whole("hello"), nothing(""), a("a");
    // A needle of length 2 whose text ends at once: found at the start itself.
    const TextString zeroFirst = bytesOf(std::string("\0x", 2));
    // Adding one to this value already wraps to 0, so a guard that adds to the start before
    // comparing would let it through.
    constexpr unsigned kHuge = UINT32_MAX;

    // The values index formNames, so both lists must keep the same order.
    enum Form { IndexOfChar, IndexOfText, LastIndexOfChar, LastIndexOfText };
    const char* const formNames[] = {"indexOf(char)", "indexOf(text)", "lastIndexOf(char)",
                                     "lastIndexOf(text)"};
    struct Case {
        const char* string;
        // A reference, as the needle is a pointer: the strings above must outlive the table. The
        // needle is a pointer because the character forms have none.
        const TextString& s;
        Form form;
        char c;                    // for the character forms
        const TextString* needle;  // for the text forms
        unsigned from;
        int expected;
    } cases[] = {
        {"hello", hello, IndexOfChar, 'o', nullptr, 4, 4},
        {"hello", hello, IndexOfChar, '\0', nullptr, 4, 5},
        {"hello", hello, IndexOfChar, '\0', nullptr, 5, -1},
        {"hello", hello, IndexOfChar, 'o', nullptr, 5, -1},
        {"hello", hello, IndexOfChar, '\0', nullptr, 6, -1},
        {"hello", hello, IndexOfChar, '\0', nullptr, kHuge, -1},
        {"empty", empty, IndexOfChar, '\0', nullptr, 0, -1},
        {"empty", empty, IndexOfChar, '\0', nullptr, kHuge, -1},
        {"none", none, IndexOfChar, '\0', nullptr, 0, -1},
        {"none", none, IndexOfChar, 'a', nullptr, kHuge, -1},

        {"hello", hello, IndexOfText, 0, &o, 4, 4},
        {"hello", hello, IndexOfText, 0, &nothing, 4, 4},
        {"hello", hello, IndexOfText, 0, &nothing, 5, -1},
        {"hello", hello, IndexOfText, 0, &o, 5, -1},
        {"hello", hello, IndexOfText, 0, &nothing, 6, -1},
        {"hello", hello, IndexOfText, 0, &nothing, kHuge, -1},
        {"empty", empty, IndexOfText, 0, &nothing, 0, -1},
        {"empty", empty, IndexOfText, 0, &nothing, kHuge, -1},
        {"none", none, IndexOfText, 0, &nothing, 0, -1},
        {"none", none, IndexOfText, 0, &a, kHuge, -1},

        {"hello", hello, LastIndexOfChar, 'o', nullptr, 4, 4},
        {"hello", hello, LastIndexOfChar, '\0', nullptr, 4, 5},
        {"hello", hello, LastIndexOfChar, 'o', nullptr, 5, -1},
        {"hello", hello, LastIndexOfChar, '\0', nullptr, 5, -1},
        {"hello", hello, LastIndexOfChar, 'o', nullptr, 6, -1},
        {"hello", hello, LastIndexOfChar, 'o', nullptr, kHuge, -1},
        {"empty", empty, LastIndexOfChar, '\0', nullptr, 0, -1},
        {"empty", empty, LastIndexOfChar, '\0', nullptr, kHuge, -1},
        {"none", none, LastIndexOfChar, 'a', nullptr, 0, -1},
        {"none", none, LastIndexOfChar, '\0', nullptr, 0, -1},
        {"none", none, LastIndexOfChar, 'a', nullptr, kHuge, -1},

        {"hello", hello, LastIndexOfText, 0, &o, 4, 4},
        {"hello", hello, LastIndexOfText, 0, &lo, 4, 3},
        {"hello", hello, LastIndexOfText, 0, &zeroFirst, 4, 4},
        {"hello", hello, LastIndexOfText, 0, &o, 5, 4},
        {"hello", hello, LastIndexOfText, 0, &zeroFirst, 5, 4},
        {"hello", hello, LastIndexOfText, 0, &zeroFirst, 6, 4},
        {"hello", hello, LastIndexOfText, 0, &zeroFirst, kHuge, 4},
        {"hello", hello, LastIndexOfText, 0, &o, kHuge, 4},
        {"hello", hello, LastIndexOfText, 0, &whole, 0, 0},
        {"hello", hello, LastIndexOfText, 0, &whole, kHuge, 0},
        {"hello", hello, LastIndexOfText, 0, &nothing, 4, -1},
        {"empty", empty, LastIndexOfText, 0, &nothing, 0, -1},
        {"empty", empty, LastIndexOfText, 0, &a, kHuge, -1},
        {"none", none, LastIndexOfText, 0, &a, 0, -1},
        {"none", none, LastIndexOfText, 0, &zeroFirst, kHuge, -1},
    };
    for (const Case& c : cases) {
        // The character is printed as a number so that a zero shows up as 0 instead of an
        // unprintable byte.
        SCOPED_TRACE(testing::Message()
                     << c.string << "." << formNames[c.form] << " from " << c.from
                     << (c.needle ? " needle of length " : " char code ")
                     << (c.needle ? c.needle->length() : static_cast<unsigned>(c.c)));
        int found = 0;
        switch (c.form) {
        case IndexOfChar:
            found = c.s.indexOf(c.c, c.from);
            break;
        case IndexOfText:
            found = c.s.indexOf(*c.needle, c.from);
            break;
        case LastIndexOfChar:
            found = c.s.lastIndexOf(c.c, c.from);
            break;
        case LastIndexOfText:
            // The needle that starts with a zero matches wherever the search begins, so its result
            // shows the start actually used: 4 for starts of 4, 5, 6 and the largest value. An
            // empty needle is not found at all, although the forward search finds it at 4.
            found = c.s.lastIndexOf(*c.needle, c.from);
            break;
        }
        EXPECT_EQ(found, c.expected);
    }
}

// The forms without a start on the smallest strings: the backward searches
// start at the last position, which wraps for an empty string.
TEST(TextStringSearch, FormsWithoutAStartOnEmptyStrings)
{
    const TextString hello("hello");
    const TextString empty("");
    const TextString none;
    const TextString nothing(""), a("a");
    // Both strings must give the same answers: even a zero or an empty needle is not found,
    // although the empty string's block holds a terminator.
    for (const TextString* s : {&empty, &none}) {
        SCOPED_TRACE(s->buffer ? "empty" : "none");
        EXPECT_EQ(s->indexOf('\0'), -1);
        EXPECT_EQ(s->indexOf('a'), -1);
        EXPECT_EQ(s->indexOf(nothing), -1);
        EXPECT_EQ(s->lastIndexOf('\0'), -1);
        EXPECT_EQ(s->lastIndexOf('a'), -1);
        EXPECT_EQ(s->lastIndexOf(nothing), -1);
        EXPECT_EQ(s->lastIndexOf(a), -1);
    }
    // Counterpart with text: the default start is the last position, 4, and a match there or at 0
    // is within reach.
    EXPECT_EQ(hello.lastIndexOf('o'), 4);
    EXPECT_EQ(hello.lastIndexOf(TextString("o")), 4);
    EXPECT_EQ(hello.lastIndexOf(TextString("hello")), 0);
}

TEST(TextStringSearch, LastIndexOfText)
{
    const TextString s("abcabc");
    EXPECT_EQ(s.lastIndexOf(TextString("abc")), 3);
    // "abc" stands at 0 and 3. The start limits where an occurrence may begin, so from 2 the one
    // at 3 is out and 0 is found.
    EXPECT_EQ(s.lastIndexOf(TextString("abc"), 2), 0);
    // The first "bc" begins at 1, beyond the start.
    EXPECT_EQ(s.lastIndexOf(TextString("bc"), 0), -1);
    // A start past the end is cut to the last position, so the occurrence at 3 is found.
    EXPECT_EQ(s.lastIndexOf(TextString("abc"), 100), 3);
    EXPECT_EQ(s.lastIndexOf(TextString("")), -1);
    EXPECT_EQ(s.lastIndexOf(TextString()), -1);
    EXPECT_EQ(s.lastIndexOf(TextString("abcabcx")), -1);
    EXPECT_EQ(TextString().lastIndexOf(TextString("a")), -1);
    // Overlapping occurrences count.
    EXPECT_EQ(TextString("aaaa").lastIndexOf(TextString("aa")), 2);
    // An occurrence may start at `from` and run past it.
    EXPECT_EQ(s.lastIndexOf(TextString("cab"), 2), 2);
}

TEST(TextStringSearch, NeedleWithoutStorageIsNotFound)
{
    const TextString s("abc");
    const TextString none;
    // A missing needle is not found from any start, whereas an empty one is found by the forward
    // search.
    EXPECT_EQ(s.indexOf(none), -1);
    EXPECT_EQ(s.indexOf(none, 1), -1);
    EXPECT_EQ(s.lastIndexOf(none), -1);
}

TEST(TextStringSearch, EmbeddedZeroEndsTheSearch)
{
    const TextString s = bytesOf(std::string("ab\0ab", 5));
    EXPECT_EQ(s.indexOf('\0'), 2);
    EXPECT_EQ(s.indexOf('b', 3), 4);  // a search that starts behind the zero
    // From 1 the search sees "b" and then the zero; the "ab" at 3 lies behind it. The next line
    // starts behind the zero and does find it.
    EXPECT_EQ(s.indexOf(TextString("ab"), 1), -1);
    EXPECT_EQ(s.indexOf(TextString("ab"), 3), 3);
    // The backward searches also take the first zero as the end, so they give 1 and 0 here, not 4
    // and 3 from the second half.
    EXPECT_EQ(s.lastIndexOf('b'), 1);
    EXPECT_EQ(s.lastIndexOf('\0'), 2);
    EXPECT_EQ(s.lastIndexOf(TextString("ab")), 0);
}

TEST(TextStringSearch, ReadOnlySearchesLeaveTheBlockAsItWas)
{
    const TextString s = bytesOf(std::string("he\0llo", 6));
    // The searches are const, but one that ends the text early by writing a zero for a moment
    // would have to put the byte back. Comparing the whole block shows whether it did, including
    // the bytes behind the embedded zero.
    const std::vector<char> before = blockOf(s);
    const TextString needles[] = {TextString("l"), TextString("lo"), TextString(""), TextString()};
    // The length is 6, so the starts cover every position, the length itself and one past it.
    for (unsigned from = 0; from < 8; ++from) {
        for (char c : {'l', 'h', '\0', 'x'}) {
            // The results are dropped on purpose, since this test looks at the block alone. The
            // characters include some that are found and one, 'x', that is not, so both outcomes
            // are run.
            s.lastIndexOf(c, from);
            s.indexOf(c, from);
        }
        for (const TextString& n : needles) {
            s.lastIndexOf(n, from);
            s.indexOf(n, from);
            s.startsWith(n, from);
        }
        ASSERT_EQ(blockOf(s), before) << "from " << from;
    }
}

}  // namespace
