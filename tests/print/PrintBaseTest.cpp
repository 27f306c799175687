// SPDX-License-Identifier: MIT
// The byte slots of Print and Stream and write(text).
#include <gtest/gtest.h>

#include "RecordingPrint.h"

namespace {

TEST(PrintWriteText, NullTextWritesNothing)
{
    RecordingPrint p;
    EXPECT_EQ(p.write(static_cast<const char*>(nullptr)), 0u);
    EXPECT_TRUE(p.runs.empty());
    EXPECT_EQ(p.slot0Calls, 0u);
}

// An empty text still reaches the run slot once with a length of 0, whereas a null text reaches
// neither slot.
TEST(PrintWriteText, EmptyTextIsOneRunOfNoBytes)
{
    RecordingPrint p;
    EXPECT_EQ(p.write(""), 0u);
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0], "");
    EXPECT_EQ(p.slot0Calls, 0u);
}

TEST(PrintWriteText, TextGoesOutInOneRunWithoutItsTerminator)
{
    RecordingPrint p;
    EXPECT_EQ(p.write("hello"), 5u);
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0], "hello");
    EXPECT_EQ(p.bytes, "hello");
}

TEST(PrintDefaultRun, RefusedByteDoesNotStopTheRun)
{
    RecordingPrint p;
    p.refuse = "b";
    const uint8_t data[] = {'a', 'b', 'c'};
    EXPECT_EQ(p.write(data, 3), 2u);
    // bytes holds everything offered and accepted only what was taken, so three bytes offered with
    // one refused count as 2.
    EXPECT_EQ(p.bytes, "abc");
    EXPECT_EQ(p.accepted, "ac");
}

TEST(PrintDefaultRun, HighBytesReachSlotZeroAsTheirValues)
{
    struct HighBytes : Print {
        using Print::write;
        // The values are kept as int so that a byte passed on with its sign would show up as -128
        // instead of 128.
        size_t write(uint8_t byte) override
        {
            values.push_back(byte);
            return 1;
        }
        std::vector<int> values;
    } p;
    EXPECT_EQ(p.write("\x80\xc3\xff"), 3u);
    EXPECT_EQ(p.values, (std::vector<int>{128, 195, 255}));
}

TEST(StreamBase, FreshObjectDispatchesToTheDerivedSlot)
{
    CountingStream s;
    EXPECT_EQ(s.writeError, 0);
    EXPECT_EQ(s.timeout, 1000u);
    // Calling through the base reference shows that the virtual slot is used: one call for the 7
    // and one each for 'x' and 'y' make three.
    Print& asPrint = s;
    EXPECT_EQ(asPrint.write(static_cast<uint8_t>(7)), 1u);
    EXPECT_EQ(asPrint.write("xy"), 2u);  // the Print default of slot 1
    EXPECT_EQ(s.calls, 3);
    EXPECT_EQ(s.last, 'y');
}

TEST(StreamBase, LastRecordedErrorWins)
{
    CountingStream s;
    s.recordWriteError(1);
    s.recordWriteError(5);
    EXPECT_EQ(s.writeError, 5);
}

}  // namespace
