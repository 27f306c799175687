// SPDX-License-Identifier: MIT
// The packed-BCD conversions of the clock fields.
#include <gtest/gtest.h>

#include "RtcClock.h"

// Checks the conversions between plain numbers and packed BCD, and between the hours register and
// hours 0 to 23. Tables give the expected results, also for bytes that are not decimal and for
// numbers too large for two digits. A full round trip then covers the hundred decimal bytes.
TEST(Bcd, PlainNumbersToPackedBcd)
{
    // From 100 on the tens no longer fit one nibble and are cut to 8 bits: 232 has 23 tens, 0x17,
    // which shifted is 0x170 and keeps 0x70, so with 2 units it gives 0x72.
    struct Case {
        int value, byte;
    } cases[] = {{0, 0x00},   {9, 0x09},   {10, 0x10},  {59, 0x59},  {99, 0x99}, {100, 0xA0},
                 {159, 0xF9}, {160, 0x00}, {165, 0x05}, {232, 0x72}, {255, 0x95}};
    for (const Case& c : cases) {
        EXPECT_EQ(toBcd(static_cast<uint8_t>(c.value)), c.byte) << c.value;
    }
}

TEST(Bcd, PackedBcdToPlainNumbers)
{
    // A nibble above 9 still counts at its full value: 0x1A is 1 * 10 + 10 = 20, and 0xFF is 15 *
    // 10 + 15 = 165.
    struct Case {
        int byte, value;
    } cases[] = {{0x00, 0},  {0x07, 7},  {0x59, 59},  {0x99, 99}, {0x1A, 20},
                 {0x3F, 45}, {0x7F, 85}, {0xA0, 100}, {0xFF, 165}};
    for (const Case& c : cases) {
        EXPECT_EQ(fromBcd(static_cast<uint8_t>(c.byte)), c.value) << std::hex << c.byte;
    }
}

TEST(Bcd, DecimalBytesSurviveTheRoundTrip)
{
    // Only decimal nibbles survive both ways; 0x1A would read as 20 and come back as 0x20.
    for (int tens = 0; tens <= 9; ++tens) {
        for (int units = 0; units <= 9; ++units) {
            uint8_t byte = static_cast<uint8_t>(tens << 4 | units);
            EXPECT_EQ(fromBcd(byte), tens * 10 + units);
            EXPECT_EQ(toBcd(fromBcd(byte)), byte);
        }
    }
}

// The hours register in both forms, as the chip's data sheet gives them.
TEST(HoursRegister, ReadsEitherFormAsZeroToTwentyThree)
{
    // Bit 6 marks the 12-hour form and bit 5 then means PM: 0x65 is 5 PM, so 5 + 12 = 17, while 12
    // AM (0x52) is 0 and 12 PM (0x72) stays 12.
    struct Case {
        int byte, hour;
    } cases[] = {
        {0x00, 0},  {0x09, 9},  {0x23, 23}, {0x89, 9},  {0x25, 25},  // 24-hour, bit 7 dropped
        {0x52, 0},  {0x41, 1},  {0x51, 11}, {0x72, 12}, {0x61, 13},  // 12-hour: AM, then PM
        {0x65, 17}, {0x71, 23}, {0xC9, 9},  {0x40, 0},  {0x7F, 13},  // bit 7, then no decimal
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hourFromRegister(static_cast<uint8_t>(c.byte)), c.hour) << std::hex << c.byte;
    }
}

TEST(HoursRegister, WritesTheFormItWasFoundIn)
{
    struct Case {
        int hour, twentyFour, twelve;
    } cases[] = {
        {0, 0x00, 0x52},  {1, 0x01, 0x41},  {11, 0x11, 0x51},
        {12, 0x12, 0x72}, {13, 0x13, 0x61}, {23, 0x23, 0x71},
    };
    for (const Case& c : cases) {
        uint8_t hour = static_cast<uint8_t>(c.hour);
        EXPECT_EQ(hourToRegister(hour, false), c.twentyFour) << c.hour;
        EXPECT_EQ(hourToRegister(hour, true), c.twelve) << c.hour;
        // The reader gets no flag for the form, since bit 6 of the byte carries it.
        EXPECT_EQ(hourFromRegister(static_cast<uint8_t>(c.twelve)), c.hour);
    }
}
