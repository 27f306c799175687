// SPDX-License-Identifier: MIT
// readWholeNumber: a command-line number in decimal or as 0x hexadecimal,
// whole or refused.
#include <gtest/gtest.h>

#include <boardrt/DecimalReading.h>

namespace {

struct Reading {
    const char* text;
    bool taken;
    int32_t value;
};

const Reading readings[] = {
    {"80", true, 80},
    {"0x50", true, 0x50},
    {"0X5a", true, 0x5A},
    {"0xfF", true, 255},
    {"0x0", true, 0},
    {"0x00000050", true, 0x50},  // leading zeros add nothing
    {"0x7FFFFFFF", true, 2147483647},
    {"010", true, 10},  // never octal
    {" -7", true, -7},  // the decimal form keeps its white space and sign
    {"0", true, 0},
    {"0x80000000", false, 0},  // past the signed 32-bit range
    {"0x100000000", false, 0},
    {"0x", false, 0},
    {"0x5g", false, 0},
    {"0x50 ", false, 0},
    {" 0x50", false, 0},
    {"-0x50", false, 0},
    {"x50", false, 0},
    {"", false, 0},
    {"80 ", false, 0},
};

TEST(ReadWholeNumber, DecimalOrHexadecimalAndNothingElse)
{
    for (const Reading& r : readings) {
        SCOPED_TRACE(std::string("'") + r.text + "'");
        int32_t value = -12345;
        EXPECT_EQ(boardrt::readWholeNumber(r.text, value), r.taken);
        EXPECT_EQ(value, r.taken ? r.value : -12345);  // set only when taken
    }
}

}  // namespace
