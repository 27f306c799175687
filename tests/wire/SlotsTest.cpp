// SPDX-License-Identifier: MIT
// The dispatch of Print and Stream: six slots in a fixed order and nothing
// else, so code built against the slot layout reaches the right operation.
// The slots are called by their index in the object's table, as compiled
// code does.
#include <type_traits>

#include "WireFixture.h"

namespace {

// Slot `index` of the dispatch table of `object`, as a plain function.
template <typename Fn>
Fn slot(const void* object, int index)
{
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[index]);
}

using WriteByte = size_t (*)(Stream*, uint8_t);
using WriteRun = size_t (*)(Stream*, const uint8_t*, size_t);
using Query = int (*)(Stream*);
using Action = void (*)(Stream*);

// A stream that names the operation each call reached, with one more
// virtual operation after those of Stream.
class RecordingStream : public Stream {
public:
    size_t write(uint8_t byte) override
    {
        log += "write(" + std::to_string(byte) + ")";
        return 1;
    }
    using Print::write;
    int available() override { return log += "available", 2; }
    int read() override { return log += "read", 3; }
    int peek() override { return log += "peek", 4; }
    void flush() override { log += "flush"; }
    virtual int extra() { return log += "extra", 6; }

    std::string log;
};

}  // namespace

static_assert(!std::has_virtual_destructor_v<Print>);
static_assert(!std::has_virtual_destructor_v<Stream>);
static_assert(!std::has_virtual_destructor_v<TwoWire>);
static_assert(std::is_abstract_v<Print> && std::is_abstract_v<Stream>);

TEST_F(WireTest, StreamSlotsComeInTheirOrder)
{
    RecordingStream s;
    EXPECT_EQ(s.writeError, 0);
    EXPECT_EQ(s.timeout, 1000u);
    const uint8_t run[2] = {0x80, 0xFF};

    EXPECT_EQ(slot<WriteByte>(&s, 0)(&s, 7), 1u);
    EXPECT_EQ(slot<WriteRun>(&s, 1)(&s, run, 2), 2u);  // Print's default
    EXPECT_EQ(slot<Query>(&s, 2)(&s), 2);
    EXPECT_EQ(slot<Query>(&s, 3)(&s), 3);
    EXPECT_EQ(slot<Query>(&s, 4)(&s), 4);
    slot<Action>(&s, 5)(&s);
    EXPECT_EQ(slot<Query>(&s, 6)(&s), 6);  // the first slot after Stream's six
    EXPECT_EQ(s.log, "write(7)write(128)write(255)availablereadpeekflushextra");
}

TEST_F(WireTest, WireFillsTheSixSlots)
{
    begin();
    Wire.startTransmission(0x68);
    const uint8_t run[2] = {0x01, 0x02};
    EXPECT_EQ(slot<WriteByte>(&Wire, 0)(&Wire, 0x00), 1u);
    EXPECT_EQ(slot<WriteRun>(&Wire, 1)(&Wire, run, 2), 2u);
    EXPECT_EQ(TwoWire::txBufferLength, 3);
    slot<Action>(&Wire, 5)(&Wire);
    EXPECT_EQ(TwoWire::txBufferLength, 3);
    Wire.finishTransmission();

    Wire.receiveFrom(0x68, 2);
    EXPECT_EQ(slot<Query>(&Wire, 2)(&Wire), 2);
    EXPECT_EQ(slot<Query>(&Wire, 4)(&Wire), 0);
    EXPECT_EQ(slot<Query>(&Wire, 3)(&Wire), b.rtc().regs[2]);  // after the two written
    EXPECT_EQ(slot<Query>(&Wire, 2)(&Wire), 1);
}
