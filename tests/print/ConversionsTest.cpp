// SPDX-License-Identifier: MIT
// Integer/text conversions. The fast conversions are checked against a
// plain recursive rendering (digits of value / radix, then the digit of
// value % radix) over many values and every radix, the inline radices 10 and
// 16 also against snprintf at every power of the radix, and all for writing
// nothing but the digits and their terminator.
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/Conversions.h>

#include "TestSupport.h"

namespace {

std::string recursiveDigits(uint32_t value, uint32_t radix)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value < radix) {
        return std::string(1, digits[value]);
    }
    return recursiveDigits(value / radix, radix) + digits[value % radix];
}

constexpr char kSentinel = '\x5a';
constexpr size_t kRoom = 40;

struct Buffer {
    Buffer() { memset(bytes, kSentinel, sizeof bytes); }
    // Nothing written behind the terminator.
    bool untouchedFrom(size_t at) const
    {
        for (size_t i = at; i < sizeof bytes; ++i) {
            if (bytes[i] != kSentinel) {
                return false;
            }
        }
        return true;
    }
    char bytes[kRoom];
};

std::vector<uint32_t> sampleValues()
{
    std::vector<uint32_t> values = {
        0,          1,           2,           9,           10,         11,     35,
        36,         37,          99,          100,         101,        255,    256,
        999,        1000,        65535,       65536,       99999,      100000, 999999999,
        1000000000, 2147483647u, 2147483648u, 4294967294u, 4294967295u};
    // Each power of two and its neighbours, and a spread of others.
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t p = 1u << bit;
        values.insert(values.end(), {p - 1u, p, p + 1u});
    }
    uint32_t x = 12345u;
    for (int i = 0; i < 500; ++i) {
        x = x * 1664525u + 1013904223u;
        values.push_back(x >> (i % 32));
    }
    return values;
}

TEST(UnsignedToText, MatchesTheRecursiveRenderingInEveryRadix)
{
    for (int radix = 2; radix <= 36; ++radix) {
        for (uint32_t value : sampleValues()) {
            Buffer b;
            const std::string expected = recursiveDigits(value, static_cast<uint32_t>(radix));
            ASSERT_EQ(unsignedToText(value, b.bytes, radix), b.bytes)
                << value << " radix " << radix;
            ASSERT_EQ(std::string(b.bytes), expected) << value << " radix " << radix;
            ASSERT_TRUE(b.untouchedFrom(expected.size() + 1)) << value << " radix " << radix;
        }
    }
}

TEST(SignedToText, MatchesTheRecursiveRenderingInEveryRadix)
{
    for (int radix = 2; radix <= 36; ++radix) {
        for (uint32_t bits : sampleValues()) {
            const int32_t value = static_cast<int32_t>(bits);
            const uint32_t magnitude = value < 0 ? 0u - bits : bits;
            const std::string expected =
                (value < 0 ? "-" : "") + recursiveDigits(magnitude, static_cast<uint32_t>(radix));
            Buffer b;
            ASSERT_EQ(signedToText(value, b.bytes, radix), b.bytes) << value << " radix " << radix;
            ASSERT_EQ(std::string(b.bytes), expected) << value << " radix " << radix;
            ASSERT_TRUE(b.untouchedFrom(expected.size() + 1)) << value << " radix " << radix;
        }
    }
}

// Radix 10 and 16 are formed inline, the digit count from a table indexed by
// the top bit; a count one off shows at each power of the radix, where the
// number of digits steps up. Every power, its predecessor and its successor,
// both signed and unsigned, against the C library's rendering.
TEST(Conversions, InlineRadicesAtEveryPowerAgreeWithSnprintf)
{
    struct Radix {
        int radix;
        const char* format;  // of the magnitude
    };
    for (const Radix& r : {Radix{10, "%" PRIu32}, Radix{16, "%" PRIx32}}) {
        std::vector<uint32_t> values = {0u, UINT32_MAX - 1u, UINT32_MAX, 2147483647u, 2147483648u};
        for (uint64_t power = 1; power <= UINT32_MAX; power *= static_cast<uint64_t>(r.radix)) {
            for (uint64_t v : {power - 1u, power, power + 1u}) {
                if (v <= UINT32_MAX) {
                    values.push_back(static_cast<uint32_t>(v));
                }
            }
        }
        for (uint32_t magnitude : values) {
            char expected[16];
            snprintf(expected, sizeof expected, r.format, magnitude);
            SCOPED_TRACE(std::string(expected) + " radix " + std::to_string(r.radix));

            Buffer u;
            ASSERT_EQ(unsignedToText(magnitude, u.bytes, r.radix), u.bytes);
            EXPECT_STREQ(u.bytes, expected);
            EXPECT_TRUE(u.untouchedFrom(strlen(expected) + 1));

            // The value and its negation, where they fit in 32 bits.
            for (int64_t value :
                 {static_cast<int64_t>(magnitude), -static_cast<int64_t>(magnitude)}) {
                if (value < INT32_MIN || value > INT32_MAX) {
                    continue;
                }
                // The C library has no signed hexadecimal: a sign and the magnitude.
                char text[16];
                if (r.radix == 10) {
                    snprintf(text, sizeof text, "%" PRId32, static_cast<int32_t>(value));
                } else {
                    snprintf(text, sizeof text, "%s%s", value < 0 ? "-" : "", expected);
                }
                Buffer b;
                ASSERT_EQ(signedToText(static_cast<int32_t>(value), b.bytes, r.radix), b.bytes);
                EXPECT_STREQ(b.bytes, text);
                EXPECT_TRUE(b.untouchedFrom(strlen(text) + 1));
            }
        }
    }
}

struct NamedCase {
    const char* what;
    int64_t value;  // rendered signed when negative or when `isSigned`
    bool isSigned;
    int radix;
    const char* text;
};

const NamedCase kNamedCases[] = {
    {"zero", 0, false, 10, "0"},
    {"255 radix 16 in lowercase", 255, false, 16, "ff"},
    {"35 radix 36", 35, false, 36, "z"},
    {"unsigned max radix 2", 4294967295, false, 2, "11111111111111111111111111111111"},
    {"unsigned radix 0 is decimal", 4294967295, false, 0, "4294967295"},
    {"minus 255 radix 16 is a sign and the magnitude", -255, true, 16, "-ff"},
    {"signed radix 0 is decimal", -1, true, 0, "-1"},
    {"int min radix 10", INT32_MIN, true, 10, "-2147483648"},
    {"int min radix 2", INT32_MIN, true, 2, "-10000000000000000000000000000000"},
    {"int max radix 36", INT32_MAX, true, 36, "zik0zj"},
    {"signed zero radix 2", 0, true, 2, "0"},
};

class AConversion : public ::testing::TestWithParam<NamedCase> {};

TEST_P(AConversion, WritesItsTextAndNothingBehindIt)
{
    const NamedCase& c = GetParam();
    Buffer b;
    const char* result = c.isSigned
                             ? signedToText(static_cast<int32_t>(c.value), b.bytes, c.radix)
                             : unsignedToText(static_cast<uint32_t>(c.value), b.bytes, c.radix);
    ASSERT_EQ(result, b.bytes);
    EXPECT_STREQ(b.bytes, c.text);
    EXPECT_TRUE(b.untouchedFrom(strlen(c.text) + 1));
}

INSTANTIATE_TEST_SUITE_P(Conversions, AConversion, ::testing::ValuesIn(kNamedCases),
                         boardrt::test::CaseName());

TEST(Conversions, RefusedArgumentsWriteNothing)
{
    for (int radix : {1, -1, -10, 37, 40, 255, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(radix);
        Buffer b;
        EXPECT_EQ(unsignedToText(5u, b.bytes, radix), nullptr);
        EXPECT_EQ(signedToText(-5, b.bytes, radix), nullptr);  // not even the sign
        EXPECT_TRUE(b.untouchedFrom(0));
    }
    EXPECT_EQ(unsignedToText(5u, nullptr, 10), nullptr);
    EXPECT_EQ(signedToText(-5, nullptr, 10), nullptr);
    EXPECT_EQ(unsignedToText(5u, nullptr, 0), nullptr);
}

struct DecimalCase {
    const char* what;
    const char* text;
    int32_t value;
};

const DecimalCase kDecimalCases[] = {
    {"white space and a plus sign", " \t\n+17xyz", 17},
    {"vertical tab, form feed and carriage return are white space", "\v\f\r42", 42},
    {"empty text", "", 0},
    {"no digits", "abc", 0},
    {"two minus signs", "--5", 0},
    {"space behind the sign", "- 5", 0},
    {"plus then minus", "+-5", 0},
    {"minus zero", "-0", 0},
    {"digits end at a letter", "12abc", 12},
    {"negative", "-42", -42},
    {"leading zeros", "007", 7},
    {"int max", "2147483647", INT32_MAX},
    {"unsigned max wraps to minus 1", "4294967295", -1},
    {"int max plus 1 wraps to int min", "2147483648", INT32_MIN},
    {"int min", "-2147483648", INT32_MIN},
    {"2 to the 32 wraps to 0", "4294967296", 0},
    {"2 to the 32 plus 1 wraps to 1", "4294967297", 1},
    {"eleven nines wrap modulo 2 to the 32", "99999999999", 1215752191},
    {"byte 160 is not white space",
     "\xa0"
     "5",
     0},
};

class ParseDecimalOf : public ::testing::TestWithParam<DecimalCase> {};

// Signs, digits and wrapping modulo 2^32.
TEST_P(ParseDecimalOf, GivesItsValue)
{
    EXPECT_EQ(parseDecimal(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Conversions, ParseDecimalOf, ::testing::ValuesIn(kDecimalCases),
                         boardrt::test::CaseName());

}  // namespace
