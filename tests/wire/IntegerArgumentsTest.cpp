// SPDX-License-Identifier: MIT
// TwoWire's calls with integer literals as programs write them: 0, '0', 0u
// and 0L each choose one overload (a literal 0 is also a null text), and
// Wire.write(0x00) queues the byte 0.
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>

#include "WireFixture.h"

namespace {

// Each call compiles with each literal and gives the type it documents.
#define BOARDRT_EACH_LITERAL(CHECK) \
    CHECK(0)                        \
    CHECK('0')                      \
    CHECK(0u)                       \
    CHECK(0L)                       \
    CHECK(0UL)

#define BOARDRT_WIRE_CALLS(v)                                                                     \
    static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().write(v)), size_t>);           \
    static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().begin(v)), void>);             \
    static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().startTransmission(v)), void>); \
    static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().receiveFrom(v, v)), uint8_t>); \
    static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().receiveFrom(v, 2)), uint8_t>); \
    static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().receiveFrom(0x48, v)), uint8_t>);
BOARDRT_EACH_LITERAL(BOARDRT_WIRE_CALLS)
#undef BOARDRT_WIRE_CALLS
#undef BOARDRT_EACH_LITERAL

// The texts still go to write(const char*).
static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().write("ab")), size_t>);
static_assert(std::is_same_v<decltype(std::declval<TwoWire&>().write(nullptr)), size_t>);

}  // namespace

TEST_F(WireTest, WriteOfAnIntegerLiteralQueuesItsLowByte)
{
    begin();
    Wire.startTransmission(0x68);
    EXPECT_EQ(Wire.write(0x00), 1u);  // register 0, as every program writes it
    EXPECT_EQ(Wire.write(0x07u), 1u);
    EXPECT_EQ(Wire.write(0x1FFL), 1u);  // the low 8 bits
    EXPECT_EQ(Wire.write(-1), 1u);
    EXPECT_EQ(Wire.write('A'), 1u);
    EXPECT_EQ(Wire.write(0x80UL), 1u);
    EXPECT_EQ(Wire.write(static_cast<const char*>(nullptr)), 0u);  // a null text: nothing
    ASSERT_EQ(TwoWire::txBufferLength, 6);
    EXPECT_EQ(Wire.finishTransmission(), 0);
    EXPECT_EQ(b.trace().back(), chipWrite({0x00, 0x07, 0xFF, 0xFF, 'A', 0x80}));
}

TEST_F(WireTest, SelectionAndReadTakeEveryIntegerType)
{
    begin();
    b.rtc().setRegisters({0x07, 0x05, 0x09});
    const std::pair<const char*, std::function<uint8_t()>> calls[] = {
        {"startTransmission(0x68u)", [] { return Wire.startTransmission(0x68u), uint8_t{0}; }},
        {"startTransmission(0x68L)", [] { return Wire.startTransmission(0x68L), uint8_t{0}; }},
        {"receiveFrom(0x68u, 2u)", [] { return Wire.receiveFrom(0x68u, 2u); }},
        {"receiveFrom(uint8_t, int)", [] { return Wire.receiveFrom(uint8_t{0x68}, 3); }},
        {"receiveFrom(0x68L, 1L)", [] { return Wire.receiveFrom(0x68L, 1L); }},
    };
    const uint8_t received[] = {0, 0, 2, 3, 1};
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(calls[i].first);
        b.calls.clear();
        EXPECT_EQ(calls[i].second(), received[i]);
        Trace trace = b.trace();
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[0], tenBit(0));
        EXPECT_EQ(trace[1], selectAddress(0x68));
    }
}
