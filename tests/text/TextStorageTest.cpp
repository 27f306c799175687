// SPDX-License-Identifier: MIT
// TextString storage, construction, assignment, appending and character
// access. The allocation seam counts the blocks asked for, so exact fit is
// checked by the sizes of the calls, not only by `capacity`.
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include <boardrt/TextString.h>

#include "AllocationSeam.h"
#include "TestSupport.h"

namespace {

// Capacity 0 alone does not mean no storage, because a one-byte block has it too; the null buffer
// is what tells the two apart.
bool hasNoStorage(const TextString& s)
{
    return s.buffer == nullptr && s.capacity == 0 && s.textLength == 0;
}

// A string with storage whose block holds exactly `text` and its zero.
void expectText(const TextString& s, const std::string& text)
{
    // A failed ASSERT leaves only this helper, so the lines below never read through a null
    // buffer, but the calling test goes on.
    ASSERT_NE(s.buffer, nullptr);
    EXPECT_EQ(s.length(), text.size());
    // Spare room is accepted here; tests that want an exact fit compare the capacity themselves.
    EXPECT_LE(s.textLength, s.capacity);
    // Building the string from textLength keeps embedded zeros in the comparison, where a C string
    // compare would stop at the first one.
    EXPECT_EQ(std::string(s.buffer, s.textLength), text);
    EXPECT_EQ(s.buffer[s.textLength], '\0');
}

TEST(TextStringStates, NullTextHasNoStorageAndReadsAsEmpty)
{
    // The seam has to exist before the string, or the constructor's own allocations would not be
    // counted.
    AllocationSeam seam;
    TextString s(static_cast<const char*>(nullptr));
    EXPECT_TRUE(hasNoStorage(s));
    EXPECT_EQ(seam.calls(), 0u);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.charAt(0), 0);
    // The cast selects the const index operator; on a non-const string the writable one would run,
    // which answers a miss with a reference to spareChar.
    EXPECT_EQ(static_cast<const TextString&>(s)[0], 0);

    TextString byDefault;
    EXPECT_TRUE(hasNoStorage(byDefault));
}

TEST(TextStringStates, EmptyTextGetsAOneByteBlock)
{
    AllocationSeam seam;
    TextString s("");
    ASSERT_EQ(seam.calls(), 1u);
    EXPECT_EQ(seam.size(0), 1u);
    expectText(s, "");
    // Capacity leaves out the terminator, so the block of one byte counts as capacity 0.
    EXPECT_EQ(s.capacity, 0u);
}

TEST(TextStringStates, AppendingEmptyTextKeepsNoStorageThenOneCharacterGetsTwoBytes)
{
    AllocationSeam seam;
    TextString s(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.concat(""));
    EXPECT_TRUE(hasNoStorage(s));
    EXPECT_EQ(seam.calls(), 0u);
    // The first real character brings the first block: 1 character + 1 zero = 2 bytes, in a single
    // call.
    EXPECT_TRUE(s.concat("a"));
    expectText(s, "a");
    EXPECT_EQ(s.capacity, 1u);
    ASSERT_EQ(seam.calls(), 1u);
    EXPECT_EQ(seam.size(0), 2u);
}

TEST(TextStringStates, DiscardFreesAndReturnsToNoStorage)
{
    TextString s("abc");
    s.discard();
    EXPECT_TRUE(hasNoStorage(s));
    s.discard();  // twice is harmless
    EXPECT_TRUE(hasNoStorage(s));
}

struct ConstructorCase {
    const char* what;
    std::function<TextString()> make;
    const char* text;  // null: the string has no storage
};

// INT32_MIN is the hard row: its magnitude 2^31 does not fit a 32-bit int, and in radix 2 it is a
// minus sign, a 1 and 31 zeros. Radix 0 gives decimal, so -42 reads "-42". Radix 36 is accepted
// and uses digits up to z, while 1 and 37 are refused.
const ConstructorCase kConstructorCases[] = {
    {"text", [] { return TextString("hello"); }, "hello"},
    {"char x", [] { return TextString('x'); }, "x"},
    {"char zero", [] { return TextString('\0'); }, ""},
    {"copy",
     [] {
         // Returning a itself would let the compiler leave out the copy; TextString(a) makes the
         // copy constructor run.
         TextString a("copy me");
         return TextString(a);
     },
     "copy me"},
    {"copy of no storage",
     [] {
         TextString a;
         return TextString(a);
     },
     nullptr},
    {"u8 255 radix 16", [] { return TextString(static_cast<unsigned char>(255), 16); }, "ff"},
    {"u8 255 radix 2", [] { return TextString(static_cast<unsigned char>(255), 2); }, "11111111"},
    {"u8 0", [] { return TextString(static_cast<unsigned char>(0)); }, "0"},
    {"int -255 radix 16", [] { return TextString(-255, 16); }, "-ff"},
    {"int min radix 10", [] { return TextString(INT32_MIN, 10); }, "-2147483648"},
    {"int min radix 2", [] { return TextString(INT32_MIN, 2); },
     "-10000000000000000000000000000000"},
    {"int radix 0", [] { return TextString(-42, 0); }, "-42"},
    {"int radix 36", [] { return TextString(35, 36); }, "z"},
    {"uint max radix 2", [] { return TextString(4294967295u, 2); },
     "11111111111111111111111111111111"},
    {"uint radix 0", [] { return TextString(4294967295u, 0); }, "4294967295"},
    // Radices the conversion refuses leave the string without storage.
    {"u8 radix 1", [] { return TextString(static_cast<unsigned char>(7), 1); }, nullptr},
    {"int radix 37", [] { return TextString(7, 37); }, nullptr},
    {"uint radix 255", [] { return TextString(7u, 255); }, nullptr},
};

class AConstructor : public ::testing::TestWithParam<ConstructorCase> {};

TEST_P(AConstructor, GivesItsText)
{
    const ConstructorCase& c = GetParam();
    AllocationSeam seam;
    TextString s = c.make();
    // Leaving here also keeps the null text away from expectText and strlen below, neither of
    // which can take it.
    if (c.text == nullptr) {
        EXPECT_TRUE(hasNoStorage(s));
        return;
    }
    expectText(s, c.text);
    EXPECT_EQ(s.capacity, strlen(c.text));  // exact fit
}

INSTANTIATE_TEST_SUITE_P(TextStringConstruction, AConstructor,
                         ::testing::ValuesIn(kConstructorCases), boardrt::test::CaseName());

// The radix is judged before memory is asked for, in the int, unsigned int and unsigned char
// constructors alike: 1, 40 and 200 all end with a count of zero calls.
TEST(TextStringConstruction, RefusedRadixAllocatesNothing)
{
    AllocationSeam seam;
    TextString a(-5, 1);
    TextString b(5u, 40);
    TextString c(static_cast<unsigned char>(5), 200);
    EXPECT_EQ(seam.calls(), 0u);
}

// The result and the text are separate expectations because true does not imply storage: appending
// zero characters to a string without storage succeeds and still leaves it without a block.
struct ConcatCase {
    const char* what;
    const char* start;  // null: start without storage
    std::function<bool(TextString&)> op;
    bool result;
    const char* text;  // expected text afterwards; null: no storage
};

const TextString& noStorage()
{
    static const TextString none;
    return none;
}

// This has length 0 just like noStorage(), but it owns a block. The table relies on that
// difference: concat refuses a source without storage with false and accepts this one with true,
// though neither changes "abc".
const TextString& emptyWithStorage()
{
    static const TextString empty("");
    return empty;
}

// Numbers are appended as decimal digits, so the unsigned char 200 adds the three characters "200"
// and not the one character with that code. The rows that expect false also expect the start text
// back, since a refused append may not touch the string.
const ConcatCase kConcatCases[] = {
    {"text", "abc", [](TextString& s) { return s.concat("def"); }, true, "abcdef"},
    {"text and count", "abc", [](TextString& s) { return s.concat("defgh", 2); }, true, "abcde"},
    {"string", "abc", [](TextString& s) { return s.concat(TextString("xyz")); }, true, "abcxyz"},
    {"char", "abc", [](TextString& s) { return s.concat('A'); }, true, "abcA"},
    {"u8 200", "n=", [](TextString& s) { return s.concat(static_cast<unsigned char>(200)); }, true,
     "n=200"},
    {"int min", "", [](TextString& s) { return s.concat(INT32_MIN); }, true, "-2147483648"},
    {"int 0", "", [](TextString& s) { return s.concat(0); }, true, "0"},
    {"uint max", "", [](TextString& s) { return s.concat(4294967295u); }, true, "4294967295"},
    {"onto no storage", nullptr, [](TextString& s) { return s.concat("ab"); }, true, "ab"},
    {"empty onto no storage", nullptr, [](TextString& s) { return s.concat(""); }, true, nullptr},
    {"zero count onto no storage", nullptr, [](TextString& s) { return s.concat("ab", 0); }, true,
     nullptr},
    {"null text", "abc", [](TextString& s) { return s.concat(static_cast<const char*>(nullptr)); },
     false, "abc"},
    {"null text with count", "abc", [](TextString& s) { return s.concat(nullptr, 3); }, false,
     "abc"},
    {"string without storage", "abc", [](TextString& s) { return s.concat(noStorage()); }, false,
     "abc"},
    {"no storage to no storage", nullptr, [](TextString& s) { return s.concat(noStorage()); },
     false, nullptr},
    {"empty string with storage", "abc", [](TextString& s) { return s.concat(emptyWithStorage()); },
     true, "abc"},
};

class AConcat : public ::testing::TestWithParam<ConcatCase> {};

TEST_P(AConcat, AppendsItsText)
{
    const ConcatCase& c = GetParam();
    TextString s(c.start);
    EXPECT_EQ(c.op(s), c.result);
    if (c.text == nullptr) {
        EXPECT_TRUE(hasNoStorage(s));
    } else {
        expectText(s, c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(TextStringConcat, AConcat, ::testing::ValuesIn(kConcatCases),
                         boardrt::test::CaseName());

// Each block is sized for the text and its zero with no slack: 3 + 1 = 4 bytes for "abc", then 6 +
// 1 = 7 for "abcdef".
TEST(TextStringConcat, AbcPlusDefFillsASevenByteBlock)
{
    AllocationSeam seam;
    TextString s("abc");
    ASSERT_TRUE(s.concat("def"));
    expectText(s, "abcdef");
    EXPECT_EQ(s.capacity, 6u);
    ASSERT_EQ(seam.calls(), 2u);
    EXPECT_EQ(seam.size(0), 4u);
    EXPECT_EQ(seam.size(1), 7u);
}

TEST(TextStringConcat, PiecesGrowOneByOneUnlessReserved)
{
    AllocationSeam seam;
    TextString grown;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(grown.concat("12345678"));
    }
    // The default constructor asks for nothing, so the four calls belong to the four appends.
    ASSERT_EQ(seam.calls(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        // The requests are 9, 17, 25 and 33 bytes: the text so far plus one zero, without growing
        // ahead.
        EXPECT_EQ(seam.size(i), 8u * (i + 1) + 1);
    }

    seam.resetCount();
    TextString reserved;
    ASSERT_TRUE(reserved.reserve(32));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(reserved.concat("12345678"));
    }
    // 4 * 8 = 32 characters fit the reserved capacity exactly, so the one call is reserve's own,
    // for 32 + 1 bytes.
    EXPECT_EQ(seam.calls(), 1u);
    EXPECT_EQ(seam.size(0), 33u);
    EXPECT_EQ(std::string(reserved.buffer), std::string(grown.buffer));
}

TEST(TextStringConcat, ZeroCharacterRaisesLengthAndStoresAZero)
{
    TextString s("ab");
    // A zero character is a character like the others here and not an empty text: the length goes
    // from 2 to 3, buffer[2] is the stored zero and buffer[3] the terminator.
    ASSERT_TRUE(s.concat('\0'));
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.buffer[2], '\0');
    EXPECT_EQ(s.buffer[3], '\0');
    // Appending goes by the stored length, not by the first zero; otherwise 'c' would land at
    // index 2 instead of 3.
    ASSERT_TRUE(s.concat('c'));
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(s.charAt(3), 'c');
}

TEST(TextStringConcat, CountBeyondTheTextLeavesZerosUpToTheNewLength)
{
    TextString s("ab");
    ASSERT_TRUE(s.concat("x", 3));  // the text holds fewer characters than counted
    EXPECT_EQ(s.length(), 5u);
    // The length is 2 + 3 = 5: 'x' at index 2, zeros at 3 and 4, the terminator at 5. The source
    // array is only two bytes long, so the copy has to stop at its zero. memcmp is needed because
    // a text compare would end at index 3.
    EXPECT_EQ(0, memcmp(s.buffer, "abx\0\0\0", 6));
}

TEST(TextStringAssignment, SelfAssignmentChangesNothing)
{
    AllocationSeam seam;
    TextString s("abc");
    char* block = s.buffer;
    // Going through a reference avoids the compiler warning that a plain s = s can give.
    TextString& self = s;
    s = self;
    EXPECT_EQ(s.buffer, block);
    expectText(s, "abc");
    // The one call is the construction of s; the assignment itself adds none.
    EXPECT_EQ(seam.calls(), 1u);
}

TEST(TextStringAssignment, FromNoStorageOrNullFreesTheBlock)
{
    TextString s("abc");
    s = TextString();
    EXPECT_TRUE(hasNoStorage(s));

    TextString t("abc");
    t = static_cast<const char*>(nullptr);
    EXPECT_TRUE(hasNoStorage(t));
}

TEST(TextStringAssignment, ShorterKeepsTheBlockLongerResizesExactly)
{
    AllocationSeam seam;
    TextString s("abcdef");
    char* block = s.buffer;
    // From here on the count covers the assignments only, not the construction of s.
    seam.resetCount();

    s = "xy";
    EXPECT_EQ(seam.calls(), 0u);
    EXPECT_EQ(s.buffer, block);
    // The capacity describes the block and not the text, so it stays 6 while the length drops to
    // 2.
    EXPECT_EQ(s.capacity, 6u);
    expectText(s, "xy");

    s = TextString("");  // empty with storage: keeps the block too
    EXPECT_EQ(s.capacity, 6u);
    expectText(s, "");

    // The temporary above asked for a block of its own, which must not count towards the next
    // assignment.
    seam.resetCount();
    // Ten characters exceed the capacity of 6, so the block is resized once, to 10 + 1 = 11 bytes.
    s.assignText("0123456789", 10);
    ASSERT_EQ(seam.calls(), 1u);
    EXPECT_EQ(seam.size(0), 11u);
    EXPECT_EQ(s.capacity, 10u);
    expectText(s, "0123456789");
}

TEST(TextStringAssignment, CopiesOwnTheirBlock)
{
    TextString a("abc");
    TextString b(a);
    TextString c;
    c = a;
    EXPECT_NE(a.buffer, b.buffer);
    EXPECT_NE(a.buffer, c.buffer);
    // Changing a after both copies exist would show up in b or c if either shared its block.
    a.setChar(0, 'z');
    expectText(b, "abc");
    expectText(c, "abc");
}

TEST(TextStringStorage, ReserveGrowsOnlyWhenNeeded)
{
    AllocationSeam seam;
    TextString s("ab");
    seam.resetCount();
    ASSERT_TRUE(s.reserve(10));
    ASSERT_EQ(seam.calls(), 1u);
    EXPECT_EQ(seam.size(0), 11u);
    EXPECT_EQ(s.capacity, 10u);
    expectText(s, "ab");

    // A request at or below the capacity changes nothing. In particular reserve(1) neither shrinks
    // the block nor cuts the two-character text.
    EXPECT_TRUE(s.reserve(1));
    EXPECT_TRUE(s.reserve(10));
    EXPECT_EQ(seam.calls(), 1u);
    EXPECT_EQ(s.capacity, 10u);

    TextString none;
    seam.resetCount();
    // A string without storage already has capacity 0, so comparing capacities alone would skip
    // this request. The null buffer has to be looked at as well, and a one-byte block with the
    // empty text results.
    ASSERT_TRUE(none.reserve(0));
    ASSERT_EQ(seam.calls(), 1u);
    EXPECT_EQ(seam.size(0), 1u);
    expectText(none, "");
}

TEST(TextStringStorage, ResizeStorageSetsTheExactBlock)
{
    AllocationSeam seam;
    TextString s("abc");
    seam.resetCount();
    ASSERT_TRUE(s.resizeStorage(5));
    // Room for 5 characters means a request of 6 bytes; the caller passes a capacity and never
    // counts the zero.
    EXPECT_EQ(seam.size(0), 6u);
    EXPECT_EQ(s.capacity, 5u);
    expectText(s, "abc");

    TextString fresh;
    ASSERT_TRUE(fresh.resizeStorage(4));
    EXPECT_EQ(fresh.capacity, 4u);
    expectText(fresh, "");  // a fresh block holds the empty text

    // A block too small for the text and its zero is refused.
    seam.resetCount();
    // Room for 2 characters is less than the length of 3. The refusal comes before the allocator
    // is reached, so the text and its block survive.
    ASSERT_FALSE(s.resizeStorage(2));
    ASSERT_EQ(seam.calls(), 0u);
    expectText(s, "abc");
}

// Sizes whose + 1 or whose sum with the length wraps 32 bits must fail
// before anything is allocated or written. Each step stops the test when it
// fails: a size let through leaves a block of 4 GiB that the next step would
// fill.
TEST(TextStringStorage, SizesThatWrapFailAndChangeNothing)
{
    struct Step {
        const char* name;
        std::function<bool(TextString&)> op;
    };
    // In 32 bits, 2^32-1 plus the zero's byte wraps to 0, and 3 + (2^32-1) wraps to 2, which would
    // seem to fit the capacity of 3 and start a huge copy. In the last step 3 + (2^32-4) = 2^32-1
    // does not wrap, only the + 1 for the block does, so checking the sum alone is not enough.
    const Step steps[] = {
        {"reserve 2^32-1", [](TextString& s) { return s.reserve(UINT32_MAX); }},
        {"resizeStorage 2^32-1", [](TextString& s) { return s.resizeStorage(UINT32_MAX); }},
        {"3 + count wraps to 2", [](TextString& s) { return s.concat("x", UINT32_MAX); }},
        {"3 + count wraps to 0", [](TextString& s) { return s.concat("x", UINT32_MAX - 2); }},
        {"new length 2^32-1: block size wraps",
         [](TextString& s) { return s.concat("x", UINT32_MAX - 3); }},
    };
    AllocationSeam seam;
    TextString s("abc");
    char* block = s.buffer;
    seam.resetCount();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // ASSERT also protects the steps after this one: they share s, and each relies on the
        // length of 3 for its sum to wrap as named.
        ASSERT_FALSE(step.op(s));
        ASSERT_EQ(seam.calls(), 0u);
        ASSERT_EQ(s.buffer, block);
        ASSERT_EQ(s.capacity, 3u);
        ASSERT_EQ(s.length(), 3u);
        expectText(s, "abc");
    }

    TextString none;
    // There is no old block to fall back on here; the wrapped size must not turn into a request
    // for 0 bytes.
    ASSERT_FALSE(none.reserve(UINT32_MAX));
    EXPECT_EQ(seam.calls(), 0u);
    EXPECT_TRUE(hasNoStorage(none));
}

TEST(TextStringAccess, ReadsOutOfRangeGiveZero)
{
    const TextString s("abc");
    EXPECT_EQ(s.charAt(0), 'a');
    EXPECT_EQ(s[2], 'c');
    EXPECT_EQ(s.charAt(3), 0);
    // Index 3 finds the terminator even without a range check, so it is the largest index that
    // shows the check exists.
    EXPECT_EQ(s[UINT32_MAX], 0);
}

TEST(TextStringAccess, WritableIndexHandsOutSpareCharOutOfRange)
{
    TextString s("abc");
    s[1] = 'B';
    expectText(s, "aBc");

    // The writable operator must return a reference even on a miss, so it hands out the static
    // spareChar. All strings share that one character, and references from different misses refer
    // to the same place.
    char& spare = s[3];
    EXPECT_EQ(&spare, &TextString::spareChar);
    EXPECT_EQ(spare, 0);
    // The write goes to spareChar, so the terminator at buffer[3] stays zero.
    spare = 'z';
    expectText(s, "aBc");
    EXPECT_EQ(s[100], 0);  // zeroed again on the next miss

    TextString none;
    EXPECT_EQ(&none[0], &TextString::spareChar);
}

TEST(TextStringAccess, SetCharWritesOnlyInsideTheText)
{
    TextString s("abc");
    s.setChar(0, 'z');
    expectText(s, "zbc");
    // Index 3 is the terminator's place; a write there would leave the text without an end, so it
    // is ignored.
    s.setChar(3, 'q');
    expectText(s, "zbc");
    s.setChar(1, '\0');  // length and terminator stay
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s.charAt(2), 'c');
    EXPECT_EQ(s.buffer[3], '\0');

    TextString none;
    // With no storage every index is out of range, and nothing is written through the null buffer
    // or allocated.
    none.setChar(0, 'x');
    EXPECT_TRUE(hasNoStorage(none));
}

// Sources that lie inside the string's own block. moveBlocks makes every
// reallocation hand out a new block and free the old one, so a copy that
// read from the old block is caught by the address sanitizer and by the
// expected text.
struct AliasCase {
    const char* what;
    const char* start;
    // The operation takes its source pointer from s.buffer when it runs, since the block's address
    // is not known when the table is built.
    std::function<void(TextString&)> op;
    const char* text;
};

// reserve(room), then the own text from `offset` on appended. With room for
// it the copy stays in the block (which must not move, even when blocks
// move) and overlaps its source, the zero included; one byte short of room
// it grows the block first.
std::function<void(TextString&)> ownTextAfterReserve(unsigned room, unsigned offset,
                                                     bool staysInPlace)
{
    // The lambda lives on in the table after this function returns, so it has to capture its
    // values by copy.
    return [=](TextString& s) {
        ASSERT_TRUE(s.reserve(room));
        // The address is taken after reserve, which may itself have moved the block.
        char* block = s.buffer;
        // For "abc" with offset 0 the copy starts at index 3, on the source's own zero. A copy
        // that looked for that zero as it went would overwrite it first and not stop, so the
        // length has to be known before the first byte is written.
        EXPECT_TRUE(s.concat(s.buffer + offset));
        if (staysInPlace) {
            EXPECT_EQ(s.buffer, block);
            // Room 6 is the exact limit for "abc" twice: 6 characters and a zero fill the 7 bytes.
            // Room 5 gives 6 bytes, one too few, and the append has to grow.
            EXPECT_EQ(s.capacity, room);
        }
    };
}

// A source pointer goes stale when its block is replaced, so its place must be found again in the
// new one. In "concat own tail" the source is offset 3 of "abcdef"; the text grows to 9
// characters, and "def" has to come from offset 3 of whichever block is then current.
const AliasCase kAliasCases[] = {
    {"concat itself", "abc", [](TextString& s) { EXPECT_TRUE(s.concat(s)); }, "abcabc"},
    {"concat itself twice", "ab",
     [](TextString& s) {
         EXPECT_TRUE(s.concat(s));
         // The second round doubles the new text: the length goes from 2 to 4 to 8, and each time
         // the source length has to be the one from before the append.
         EXPECT_TRUE(s.concat(s));
     },
     "abababab"},
    {"concat own tail", "abcdef", [](TextString& s) { EXPECT_TRUE(s.concat(s.buffer + 3)); },
     "abcdefdef"},
    {"concat own piece with count", "abcdef",
     [](TextString& s) { EXPECT_TRUE(s.concat(s.buffer + 1, 2)); }, "abcdefbc"},
    {"concat own terminator", "abc", [](TextString& s) { EXPECT_TRUE(s.concat(s.buffer + 3)); },
     "abc"},
    {"assign own tail", "abcdef", [](TextString& s) { s = s.buffer + 2; }, "cdef"},
    {"assign own whole text", "abcdef", [](TextString& s) { s = s.buffer; }, "abcdef"},
    {"assignText own piece", "abcdef", [](TextString& s) { s.assignText(s.buffer + 4, 2); }, "ef"},
    // A count beyond the own text grows the block before the copy.
    {"assignText own tail, larger count", "abcdef",
     [](TextString& s) { s.assignText(s.buffer + 4, 10); }, "ef"},
    {"concat own tail, larger count", "abcdef",
     [](TextString& s) { EXPECT_TRUE(s.concat(s.buffer + 4, 10)); }, "abcdefef"},
    {"concat own text after reserve", "abc", ownTextAfterReserve(20, 0, true), "abcabc"},
    {"concat own text, room for it and its zero exactly", "abc", ownTextAfterReserve(6, 0, true),
     "abcabc"},
    {"concat own text, one byte short of room", "abc", ownTextAfterReserve(5, 0, false), "abcabc"},
    {"concat own tail after reserve", "abcdef", ownTextAfterReserve(20, 4, true), "abcdefef"},
    {"concat itself after reserve", "abc",
     [](TextString& s) {
         ASSERT_TRUE(s.reserve(20));
         // This takes the overload for a string, where ownTextAfterReserve goes through the one
         // for plain text; 6 characters fit the reserved 20, so no growth is needed.
         EXPECT_TRUE(s.concat(s));
     },
     "abcabc"},
};

// A case with the allocator as it is (false), and with a new block handed
// out on every reallocation (true).
class ASourceInsideTheOwnBlock : public ::testing::TestWithParam<std::tuple<AliasCase, bool>> {};

TEST_P(ASourceInsideTheOwnBlock, GivesItsText)
{
    const AliasCase& c = std::get<0>(GetParam());
    AllocationSeam seam;
    // This is set before the string is built, so its later growth runs in the chosen mode.
    seam.moveBlocks(std::get<1>(GetParam()));
    TextString s(c.start);
    c.op(s);
    ASSERT_NE(s.buffer, nullptr);
    // The comparison stops at the first zero on purpose: rows whose count exceeds the source can
    // have a length that includes zeros behind the visible text, which expectText would reject.
    EXPECT_STREQ(s.buffer, c.text);
    EXPECT_EQ(s.buffer[s.textLength], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    TextStringAliasing, ASourceInsideTheOwnBlock,
    ::testing::Combine(::testing::ValuesIn(kAliasCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<ASourceInsideTheOwnBlock::ParamType>& info) {
        // Each case is run twice, and test names within a suite must be unique, so the moving run
        // gets a suffix.
        return boardrt::test::caseName(std::get<0>(info.param).what) +
               (std::get<1>(info.param) ? "_blocks_move" : "");
    });

TEST(TextStringAliasing, StaleBytesBehindAShorterTextStayInsideTheBlock)
{
    TextString s("abcdefgh");
    s = "ab";  // block of 9 bytes holds "ab\0defgh\0"
    // The source is "defgh" at indices 3 to 7, behind the current text of length 2 but still in
    // the block. The copy goes to indices 2 to 6, and the new length 2 + 5 = 7 fits the capacity
    // of 8. Source and destination overlap by four bytes, so the copy has to behave like memmove.
    ASSERT_TRUE(s.concat(s.buffer + 3, 5));
    EXPECT_STREQ(s.buffer, "abdefgh");
    EXPECT_EQ(s.length(), 7u);
}

}  // namespace
