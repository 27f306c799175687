// SPDX-License-Identifier: MIT
// The print and println families: the bytes, the counts and which slot each
// piece goes through.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/TextString.h>

#include "AllocationSeam.h"
#include "RecordingPrint.h"
#include "TestSupport.h"

namespace {

using Runs = std::vector<std::string>;

// The output and the runs differ wherever a piece goes through slot 0: -123 has the output "-123"
// but the single run "123", because its sign is sent as a byte.
struct PrintCase {
    const char* what;
    std::function<size_t(Print&)> op;
    std::string output;
    size_t result;
    Runs runs;  // the write(text) calls, in order
};

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Only base 10 prints a sign; any other base shows the 32-bit two's complement, so -1000 in base
// 266 gives 4294967296 - 1000 = 4294966296. Base 0 sends the low byte: 321 - 256 and -191 + 256
// are both 65, 'A'. Reals round half away from zero at the last digit asked for, so 0.999 with 2
// digits carries into "1.00". The sign depends on the value being below zero before rounding:
// -0.001 gives "-0.00" but -0.0 gives "0.00". A digit count of 258 wraps to 2.
const PrintCase kCases[] = {
    // Integers.
    {"0 base 10", [](Print& p) { return p.print(0, 10); }, "0", 1, {"0"}},
    {"0 base 2", [](Print& p) { return p.print(0, 2); }, "0", 1, {"0"}},
    {"minus 123", [](Print& p) { return p.print(-123, 10); }, "-123", 4, {"123"}},
    {"most negative long",
     [](Print& p) { return p.print(static_cast<long>(INT32_MIN), 10); },
     "-2147483648",
     11,
     {"2147483648"}},
    {"minus 1 base 16", [](Print& p) { return p.print(-1, 16); }, "FFFFFFFF", 8, {"FFFFFFFF"}},
    {"255 base 16", [](Print& p) { return p.print(255, 16); }, "FF", 2, {"FF"}},
    {"35 base 36", [](Print& p) { return p.print(35u, 36); }, "Z", 1, {"Z"}},
    {"minus 1 base 8", [](Print& p) { return p.print(-1, 8); }, "37777777777", 11, {"37777777777"}},
    {"ulong max base 2",
     [](Print& p) { return p.print(4294967295ul, 2); },
     std::string(32, '1'),
     32,
     {std::string(32, '1')}},
    {"uint 4000000000",
     [](Print& p) { return p.print(4000000000u, 10); },
     "4000000000",
     10,
     {"4000000000"}},
    {"65 base 0", [](Print& p) { return p.print(65, 0); }, "A", 1, {}},
    {"321 base 0", [](Print& p) { return p.print(321, 0); }, "A", 1, {}},
    {"minus 191 base 0", [](Print& p) { return p.print(-191, 0); }, "A", 1, {}},
    {"ulong 321 base 0", [](Print& p) { return p.print(321ul, 0); }, "A", 1, {}},
    {"10 base 1", [](Print& p) { return p.print(10, 1); }, "10", 2, {"10"}},
    {"ulong base 256", [](Print& p) { return p.print(10ul, 256); }, "10", 2, {"10"}},
    {"minus 5 long base 256",
     [](Print& p) { return p.print(-5L, 256); },
     "4294967291",
     10,
     {"4294967291"}},
    {"minus 1000 long base 266",
     [](Print& p) { return p.print(-1000L, 266); },
     "4294966296",
     10,
     {"4294966296"}},
    {"42 long base 266", [](Print& p) { return p.print(42L, 266); }, "42", 2, {"42"}},
    {"u8 200 base 16",
     [](Print& p) { return p.print(static_cast<unsigned char>(200), 16); },
     "C8",
     2,
     {"C8"}},
    {"u8 65 base 10",
     [](Print& p) { return p.print(static_cast<unsigned char>(65), 10); },
     "65",
     2,
     {"65"}},
    {"u8 65 base 0",
     [](Print& p) { return p.print(static_cast<unsigned char>(65), 0); },
     "A",
     1,
     {}},
    // Past 'Z' the digits carry on in character-code order.
    {"36 base 37", [](Print& p) { return p.print(36u, 37); }, "[", 1, {"["}},
    // ...and a digit of 201 is a zero byte, which ends the text.
    {"201 base 202", [](Print& p) { return p.print(201u, 202); }, "", 0, {""}},

    // Characters and texts.
    {"char A", [](Print& p) { return p.print('A'); }, "A", 1, {}},
    {"char 0xFF", [](Print& p) { return p.print(static_cast<char>(0xFF)); }, "\xff", 1, {}},
    {"text", [](Print& p) { return p.print("abc"); }, "abc", 3, {"abc"}},
    {"null text", [](Print& p) { return p.print(static_cast<const char*>(nullptr)); }, "", 0, {}},
    {"println()", [](Print& p) { return p.println(); }, "\r\n", 2, {}},
    {"println text", [](Print& p) { return p.println("abc"); }, "abc\r\n", 5, {"abc"}},
    {"println null text",
     [](Print& p) { return p.println(static_cast<const char*>(nullptr)); },
     "\r\n",
     2,
     {}},

    // Reals: one write(text) for the whole part, the point, and each digit.
    {"3.14159, 2", [](Print& p) { return p.print(3.14159, 2); }, "3.14", 4, {"3", ".", "1", "4"}},
    {"0.999, 2", [](Print& p) { return p.print(0.999, 2); }, "1.00", 4, {"1", ".", "0", "0"}},
    {"12.345, 2", [](Print& p) { return p.print(12.345, 2); }, "12.35", 5, {"12", ".", "3", "5"}},
    {"2.5, 0", [](Print& p) { return p.print(2.5, 0); }, "3", 1, {"3"}},
    {"minus 2.5, 0", [](Print& p) { return p.print(-2.5, 0); }, "-3", 2, {"3"}},
    {"minus 1.25, 1", [](Print& p) { return p.print(-1.25, 1); }, "-1.3", 4, {"1", ".", "3"}},
    {"0.125, 2", [](Print& p) { return p.print(0.125, 2); }, "0.13", 4, {"0", ".", "1", "3"}},
    {"minus 0.0, 2", [](Print& p) { return p.print(-0.0, 2); }, "0.00", 4, {"0", ".", "0", "0"}},
    {"minus 0.001, 2",
     [](Print& p) { return p.print(-0.001, 2); },
     "-0.00",
     5,
     {"0", ".", "0", "0"}},
    {"largest, 2",
     [](Print& p) { return p.print(4294967040.0, 2); },
     "4294967040.00",
     13,
     {"4294967040", ".", "0", "0"}},
    {"most negative, 0",
     [](Print& p) { return p.print(-4294967040.0, 0); },
     "-4294967040",
     11,
     {"4294967040"}},
    {"just above largest", [](Print& p) { return p.print(4294967040.5, 0); }, "ovf", 3, {"ovf"}},
    {"just below most negative",
     [](Print& p) { return p.print(-4294967041.0, 2); },
     "ovf",
     3,
     {"ovf"}},
    {"nan", [](Print& p) { return p.print(kNan, 2); }, "nan", 3, {"nan"}},
    {"inf", [](Print& p) { return p.print(kInf, 2); }, "inf", 3, {"inf"}},
    {"minus inf", [](Print& p) { return p.print(-kInf, 2); }, "inf", 3, {"inf"}},
    {"digits modulo 256",
     [](Print& p) { return p.print(100.0, 258); },
     "100.00",
     6,
     {"100", ".", "0", "0"}},
    {"println real", [](Print& p) { return p.println(1.5, 1); }, "1.5\r\n", 5, {"1", ".", "5"}},
};

class APrintCall : public ::testing::TestWithParam<PrintCase> {};

// The call comes first because it fills the recorder that the next two checks read. Comparing the
// runs as well catches output that has the right bytes but is cut into other pieces.
TEST_P(APrintCall, GivesItsBytesCountAndRuns)
{
    const PrintCase& c = GetParam();
    RecordingPrint p;
    EXPECT_EQ(c.op(p), c.result);
    EXPECT_EQ(p.bytes, c.output);
    EXPECT_EQ(p.runs, c.runs);
}

// Each row becomes a test of its own, so one failing row does not keep the others from running.
INSTANTIATE_TEST_SUITE_P(PrintFamilies, APrintCall, ::testing::ValuesIn(kCases),
                         boardrt::test::CaseName());

// 255 is the largest digit count that does not wrap modulo 256. The result is 1 byte of whole
// part, 1 point and 255 digits, 257 in all, each sent as a run of its own.
TEST(PrintFamilies, ManyFractionDigits)
{
    RecordingPrint p;
    EXPECT_EQ(p.print(0.5, 255), 257u);
    EXPECT_EQ(p.bytes.substr(0, 4), "0.50");
    EXPECT_EQ(p.runs.size(), 257u);  // whole part, point, 255 digits
}

// On a host where long is 64 bits only the low 32 bits count, as on the board.
TEST(PrintFamilies, LongIsThirtyTwoBitsEverywhere)
{
    // Where long has 32 bits the casts below would already drop the upper half, leaving nothing to
    // tell apart, so the test is skipped there.
    if constexpr (sizeof(long) > 4) {
        RecordingPrint p;
        // Cutting to the low 32 bits turns 0x100000005 into 5 and 0x1FFFFFFFF into 0xFFFFFFFF,
        // which is -1 when read as signed. 0x700000007 becomes 7, 0x80000000 becomes the most
        // negative value, and 0x141 in base 0 leaves the byte 0x41, 'A'.
        p.print(static_cast<long>(INT64_C(0x100000005)), 10);
        p.print(',');
        p.print(static_cast<long>(INT64_C(0x1FFFFFFFF)), 10);
        p.print(',');
        p.print(static_cast<unsigned long>(UINT64_C(0x700000007)), 16);
        p.print(',');
        p.print(static_cast<long>(INT64_C(0x80000000)), 10);
        p.print(',');
        p.print(static_cast<long>(INT64_C(0x141)), 0);
        EXPECT_EQ(p.bytes, "5,-1,7,-2147483648,A");
    } else {
        GTEST_SKIP() << "long is 32 bits here";
    }
}

TEST(PrintFamilies, EveryPrintlnIsItsPrintThenTheLineEnd)
{
    const TextString text("str");
    // The first of each pair prints and the second is the println with the same arguments. Two of
    // the lambdas hold text by reference, so it must outlive the list.
    const std::vector<std::pair<std::function<size_t(Print&)>, std::function<size_t(Print&)>>>
        pairs = {
            {[&](Print& p) { return p.print(text); }, [&](Print& p) { return p.println(text); }},
            {[](Print& p) { return p.print("t"); }, [](Print& p) { return p.println("t"); }},
            {[](Print& p) { return p.print('c'); }, [](Print& p) { return p.println('c'); }},
            {[](Print& p) { return p.print(static_cast<unsigned char>(9), 2); },
             [](Print& p) { return p.println(static_cast<unsigned char>(9), 2); }},
            {[](Print& p) { return p.print(-7, 10); }, [](Print& p) { return p.println(-7, 10); }},
            {[](Print& p) { return p.print(7u, 16); }, [](Print& p) { return p.println(7u, 16); }},
            {[](Print& p) { return p.print(-7L, 16); },
             [](Print& p) { return p.println(-7L, 16); }},
            {[](Print& p) { return p.print(7ul, 0); }, [](Print& p) { return p.println(7ul, 0); }},
            {[](Print& p) { return p.print(-7.25, 1); },
             [](Print& p) { return p.println(-7.25, 1); }},
        };
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        // Two recorders, so that the bytes and runs of one call do not mix with those of the
        // other.
        RecordingPrint plain;
        RecordingPrint line;
        const size_t plainCount = pairs[i].first(plain);
        EXPECT_EQ(pairs[i].second(line), plainCount + 2);
        EXPECT_EQ(line.bytes, plain.bytes + "\r\n");
        // Equal runs mean that the line end went out byte by byte through slot 0 and added no run.
        EXPECT_EQ(line.runs, plain.runs);
    }
}

// Counts add up what was accepted; a refused piece does not stop the rest.
struct RefusedCase {
    const char* what;
    std::string refuse;
    std::function<size_t(Print&)> op;
    size_t result;
    std::string accepted;
};

const RefusedCase kRefusedCases[] = {
    {"sign refused", "-", [](Print& p) { return p.print(-123, 10); }, 3, "123"},
    {"payload refused", "abc", [](Print& p) { return p.println("abc"); }, 2, "\r\n"},
    {"carriage return refused", "\r", [](Print& p) { return p.println(); }, 1, "\n"},
    {"point refused", ".", [](Print& p) { return p.print(3.14159, 2); }, 3, "314"},
    {"some digits refused", "1", [](Print& p) { return p.print(-1.125, 3); }, 4, "-.25"},
    {"word refused", "n", [](Print& p) { return p.print(kInf, 2); }, 2, "if"},
    {"string characters refused", "b", [](Print& p) { return p.println(TextString("abba")); }, 4,
     "aa\r\n"},
};

class ARefusedPiece : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ARefusedPiece, AddsNothingAndTheRestCarriesOn)
{
    const RefusedCase& c = GetParam();
    RecordingPrint p;
    // This has to be set before the call, since the recorder decides on each byte as it arrives.
    p.refuse = c.refuse;
    EXPECT_EQ(c.op(p), c.result);
    EXPECT_EQ(p.accepted, c.accepted);
}

INSTANTIATE_TEST_SUITE_P(PrintFamilies, ARefusedPiece, ::testing::ValuesIn(kRefusedCases),
                         boardrt::test::CaseName());

// A TextString goes out character by character, while the same characters as a plain text would be
// one run and leave its mark in runs.
TEST(PrintTextString, OneSlotZeroCallPerCharacter)
{
    RecordingPrint p;
    EXPECT_EQ(p.print(TextString("hello")), 5u);
    EXPECT_EQ(p.slot0Calls, 5u);
    EXPECT_TRUE(p.runs.empty());
    EXPECT_EQ(p.bytes, "hello");
}

TEST(PrintTextString, EmbeddedZeroAndNoStorage)
{
    TextString s("ab");
    // The zero is appended as a character, so printing has to follow the string's length and not
    // stop at the first zero byte.
    s.concat('\0');
    s.concat('c');
    RecordingPrint p;
    EXPECT_EQ(p.print(s), 4u);
    // The explicit length of 4 is needed because std::string built from the bare literal would end
    // at the embedded zero.
    EXPECT_EQ(p.bytes, std::string("ab\0c", 4));

    RecordingPrint none;
    EXPECT_EQ(none.print(TextString()), 0u);
    EXPECT_EQ(none.slot0Calls, 0u);
}

// More characters than a 16-bit index can count: every one is printed.
TEST(PrintTextString, LongerThan65535Characters)
{
    // Keeps only a sum and a call count, so 70000 characters need no recording.
    struct CountingPrint : Print {
        using Print::write;
        size_t write(uint8_t byte) override
        {
            sum += byte;
            ++calls;
            return 1;
        }
        uint64_t sum = 0;
        uint32_t calls = 0;
    } p;
    const unsigned length = 70000;
    TextString s;
    // Room for the whole text is asked for first, so that a lack of memory fails here and is not
    // mistaken for a printing fault.
    ASSERT_TRUE(s.reserve(length));
    for (unsigned i = 0; i < length; ++i) {
        ASSERT_TRUE(s.concat(static_cast<char>('a' + i % 26)));
    }
    // A 16-bit index would wrap to 0 after 65535 and never reach 70000.
    EXPECT_EQ(p.print(s), length);
    EXPECT_EQ(p.calls, length);
    uint64_t expected = 0;
    for (unsigned i = 0; i < length; ++i) {
        expected += 'a' + i % 26;
    }
    // The count alone would not notice wrong characters being printed; the sum compares their
    // values too, though not their order.
    EXPECT_EQ(p.sum, expected);
}

// Every family member runs without taking heap memory (the seam counts
// malloc, calloc, realloc and operator new).
TEST(PrintFamilies, NothingAllocates)
{
    // The sink stores into a fixed array, because a std::string or std::vector growing here would
    // take heap memory and be counted against the print calls.
    struct MemoryPrint : Print {
        using Print::write;
        size_t write(uint8_t byte) override
        {
            // A full buffer refuses the byte by returning 0, which keeps the returned counts equal
            // to used and prevents a write past the array.
            if (used == sizeof text) {
                return 0;
            }
            text[used++] = static_cast<char>(byte);
            return 1;
        }
        char text[4096];
        size_t used = 0;
    } p;
    // Built before the seam exists, so that its own storage is not counted.
    const TextString s("a string");
    size_t total = 0;
    unsigned allocations = 0;
    {
        AllocationSeam seam;
        seam.countNew(true);
        // The rows are taken by reference, since copying one would copy its strings and its vector
        // and could allocate.
        for (const PrintCase& c : kCases) {
            total += c.op(p);
        }
        // These calls add the overloads that the table leaves out, such as the println forms with
        // a default base and the direct calls of printInBase and printReal.
        total += p.print(s) + p.println(s) + p.println() + p.println('x');
        total += p.println(static_cast<unsigned char>(1)) + p.println(-1) + p.println(1u);
        total += p.println(-1L) + p.println(1ul) + p.println(2.75);
        total += p.printInBase(123456789u, 7) + p.printReal(-2.5, 3);
        // Read while the seam is still alive and checked after it has ended, so that the test
        // library's own allocations stay out of the tally.
        allocations = seam.calls();
    }
    EXPECT_EQ(allocations, 0u);
    // Every byte counted by the calls must have landed in the buffer, which also shows that the
    // calls produced output.
    EXPECT_EQ(total, p.used);
}

}  // namespace
