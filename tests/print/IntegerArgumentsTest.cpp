// SPDX-License-Identifier: MIT
// The public calls of Print, Stream and TextString with the integer literals
// programs write (0, '0', 0u, 0L): each picks one overload, though a literal
// 0 is also a null text, and the integer writes send one byte through slot 0.
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include <boardrt/TextString.h>

#include "RecordingPrint.h"

namespace {

// The values have to be pasted in as literals: a literal 0 of any integer type converts to a null
// pointer, which a variable holding 0 would not. '0' is a char of value 48 and has no such
// conversion.
#define BOARDRT_EACH_LITERAL(CHECK) \
    CHECK(0)                        \
    CHECK('0')                      \
    CHECK(0u)                       \
    CHECK(0L)                       \
    CHECK(0UL)

// Gives an lvalue of T for use inside decltype only. No object is built, and a call that was
// really evaluated would not compile, because std::declval has no usable definition.
template <typename T>
T& some()
{
    return std::declval<T&>();
}

// An ambiguous overload makes the decltype ill-formed, so a failure here stops the build and no
// test has to run. write is asked of the derived classes as well as of Print, since a class that
// declares its own write hides the inherited ones unless a using declaration brings them back.
#define BOARDRT_PRINT_CALLS(v)                                                               \
    static_assert(std::is_same_v<decltype(some<RecordingPrint>().write(v)), size_t>);        \
    static_assert(std::is_same_v<decltype(some<CountingStream>().write(v)), size_t>);        \
    static_assert(std::is_same_v<decltype(some<Print>().write(v)), size_t>);                 \
    static_assert(std::is_same_v<decltype(some<Print>().print(v)), size_t>);                 \
    static_assert(std::is_same_v<decltype(some<Print>().print(v, 16)), size_t>);             \
    static_assert(std::is_same_v<decltype(some<Print>().println(v)), size_t>);               \
    static_assert(std::is_same_v<decltype(some<Print>().println(v, 16)), size_t>);           \
    static_assert(std::is_same_v<decltype(some<Print>().printInBase(v, 16)), size_t>);       \
    static_assert(std::is_same_v<decltype(some<Print>().printReal(v, 2)), size_t>);          \
    static_assert(std::is_same_v<decltype(TextString(v)), TextString>);                      \
    static_assert(std::is_same_v<decltype(TextString(v, 16)), TextString>);                  \
    static_assert(std::is_same_v<decltype(some<TextString>().concat(v)), bool>);             \
    static_assert(std::is_same_v<decltype(some<TextString>().indexOf(v)), int>);             \
    static_assert(std::is_same_v<decltype(some<TextString>().indexOf(v, v)), int>);          \
    static_assert(std::is_same_v<decltype(some<TextString>().lastIndexOf(v, v)), int>);      \
    static_assert(std::is_same_v<decltype(some<TextString>().substring(v, v)), TextString>); \
    static_assert(std::is_same_v<decltype(some<TextString>().charAt(v)), char>);             \
    static_assert(std::is_same_v<decltype(some<TextString>().replace(v, v)), void>);
// Five literals times eighteen assertions gives ninety checks.
BOARDRT_EACH_LITERAL(BOARDRT_PRINT_CALLS)
#undef BOARDRT_PRINT_CALLS
#undef BOARDRT_EACH_LITERAL

struct IntegerWrite {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    size_t (*write)(Print&);
    char byte;
};

// Only the low byte goes out: 0x142 leaves 0x42, which is 'B', 0xFFFFFF43 leaves 0x43, which is
// 'C', and -1 leaves 0xFF.
const IntegerWrite integerWrites[] = {
    {"zero", [](Print& p) { return p.write(0); }, '\0'},
    {"character", [](Print& p) { return p.write('0'); }, '0'},
    {"unsigned", [](Print& p) { return p.write(0x41u); }, 'A'},
    {"long_low_byte", [](Print& p) { return p.write(0x142L); }, 'B'},
    {"unsigned_long", [](Print& p) { return p.write(0xFFFFFF43UL); }, 'C'},
    {"minus_one", [](Print& p) { return p.write(-1); }, '\xFF'},
};

TEST(PrintWriteInteger, OneByteThroughSlotZero)
{
    for (const IntegerWrite& c : integerWrites) {
        SCOPED_TRACE(c.what);
        RecordingPrint p;
        EXPECT_EQ(c.write(p), 1u);
        EXPECT_EQ(p.bytes, std::string(1, c.byte));
        EXPECT_TRUE(p.runs.empty());  // never a text
        // The same call is repeated with its own byte refused, so the count must drop from 1 to 0.
        p.refuse = std::string(1, c.byte);
        EXPECT_EQ(c.write(p), 0u);  // slot 0's refusal is the result
    }
}

TEST(PrintWriteInteger, TextsAndNullTextAreUnchanged)
{
    RecordingPrint p;
    EXPECT_EQ(p.write(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(p.write(nullptr), 0u);
    EXPECT_EQ(p.slot0Calls, 0u);
    EXPECT_EQ(p.write("0"), 1u);
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0], "0");
}

TEST(TextStringInteger, LongAndUnsignedLongRenderTheir32Bits)
{
    EXPECT_TRUE(TextString(0L).equals("0"));
    // TextString writes a sign and the magnitude in lowercase, unlike Print, which gives the two's
    // complement in uppercase for a negative value in base 16.
    EXPECT_TRUE(TextString(-255L, 16).equals("-ff"));
    EXPECT_TRUE(TextString(0UL).equals("0"));
    EXPECT_TRUE(TextString(4294967295UL, 16).equals("ffffffff"));
    TextString s("n=");
    EXPECT_TRUE(s.concat(-7L));
    EXPECT_TRUE(s.concat(8UL));
    // "n=", then "-7", then "8": each number is appended with nothing between them.
    EXPECT_TRUE(s.equals("n=-78"));
}

}  // namespace
