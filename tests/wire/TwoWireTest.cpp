// SPDX-License-Identifier: MIT
// TwoWire over the simulated board's configured bus: the exact system calls
// of every call (Wire's rules at the level of transactions are in
// WireRulesTest, the transport's results in I2cTransportTest).
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <tuple>
#include <type_traits>

#include "AbortedEnd.h"
#include "WireFixture.h"

namespace {

// Compared whole with what finishTransmission() prints when a write fails, line ending included; a
// write that goes through prints nothing.
const std::string i2cFailed = "i2c transaction failed\r\n";

}  // namespace

// --- the class-wide state and the object ----------------------------------

static_assert(std::is_same_v<decltype(TwoWire::i2c_handle), int32_t>);
// The comparison is of exact types, array bound included, so another buffer size or a wider index
// stops the build here.
static_assert(std::is_same_v<decltype(TwoWire::rxBuffer), uint8_t[32]>);
static_assert(std::is_same_v<decltype(TwoWire::txBuffer), uint8_t[32]>);
static_assert(std::is_same_v<decltype(TwoWire::rxBufferIndex), uint8_t>);
static_assert(std::is_same_v<decltype(TwoWire::rxBufferLength), uint8_t>);
static_assert(std::is_same_v<decltype(TwoWire::txBufferIndex), uint8_t>);
static_assert(std::is_same_v<decltype(TwoWire::txBufferLength), uint8_t>);
static_assert(std::is_same_v<decltype(TwoWire::transmitting), uint8_t>);
// No state of its own per object, and nothing to run for Wire at exit.
static_assert(sizeof(TwoWire) == sizeof(Stream));
static_assert(std::is_trivially_destructible_v<TwoWire>);

// --- before begin() and the entry points that do nothing -------------------

TEST_F(WireTest, BeforeBeginNothingReachesTheSystem)
{
    // Without an open bus this call leaves transmitting at 0, so the write() below takes the path
    // for bytes outside a transmission: it answers 1 and queues nothing.
    Wire.startTransmission(0x68);
    EXPECT_EQ(Wire.write(uint8_t{0x12}), 1u);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    EXPECT_EQ(TwoWire::transmitting, 0);
    // Status 0 here does not mean that anything was sent, as the empty trace at the end shows.
    EXPECT_EQ(Wire.finishTransmission(), 0);
    EXPECT_EQ(Wire.receiveFrom(0x68, 7), 0);
    EXPECT_EQ(Wire.available(), 0);
    EXPECT_EQ(Wire.read(), -1);
    EXPECT_EQ(b.trace(), Trace{});
}

TEST_F(WireTest, DeviceRoleEntryPointsDoNothing)
{
    begin();
    Wire.startTransmission(0x68);
    Wire.write(uint8_t{7});
    // Set by hand because begin() without an argument would put it back to 0; the value 3 must
    // survive the calls below.
    TwoWire::rxBufferLength = 3;
    Wire.begin(uint8_t{0x10});
    Wire.begin(0x10);
    TwoWire::serviceIncoming(1, 2);
    TwoWire::serviceOutgoing();
    Wire.setIncomingHandler(5);
    Wire.setOutgoingHandler(6);
    EXPECT_EQ(TwoWire::txBufferLength, 1);
    EXPECT_EQ(TwoWire::transmitting, 1);
    EXPECT_EQ(TwoWire::rxBufferLength, 3);
    // The fixture's begin() cleared the record, so the selection made by startTransmission() is
    // all that may be in it.
    EXPECT_EQ(b.trace(), selectChip(0x68));
}

// --- begin() ---------------------------------------------------------------

TEST_F(WireTest, BeginOpensTheBusOnceAndEmptiesTheBuffers)
{
    // Called directly and not through the fixture's begin(), which would wipe the open from the
    // record.
    Wire.begin();
    EXPECT_EQ(b.trace(), Trace{openBus()});
    EXPECT_EQ(b.pathOf(TwoWire::i2c_handle), busPath());

    // Values other than 0, so that the second begin() has something to reset in each of the four
    // fields.
    TwoWire::rxBufferIndex = 2;
    TwoWire::rxBufferLength = 5;
    TwoWire::txBufferIndex = 4;
    TwoWire::txBufferLength = 4;
    TwoWire::transmitting = 1;
    Wire.begin();
    // Still the one open from before: with i2c_handle set, begin() only empties the buffers.
    EXPECT_EQ(b.trace(), Trace{openBus()});
    EXPECT_EQ(TwoWire::rxBufferIndex, 0);
    EXPECT_EQ(TwoWire::rxBufferLength, 0);
    EXPECT_EQ(TwoWire::txBufferIndex, 0);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    // An open transmission stays open across begin(), so bytes written afterwards are still
    // queued.
    EXPECT_EQ(TwoWire::transmitting, 1);
}

// Closes a real descriptor for the life of the object, so the board's next
// open takes that number as the kernel would hand it out.
class ClosedDescriptor {
public:
    // The copy must be taken before the close, or there would be nothing left to restore. In the
    // initializers fd is the parameter, so saved does not depend on the order of the members.
    explicit ClosedDescriptor(int fd) : fd(fd), saved(dup(fd)) { close(fd); }
    ~ClosedDescriptor()
    {
        // dup2() closes whatever holds the number by now and puts the saved file back there; only
        // then can the copy go.
        dup2(saved, fd);
        close(saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    ClosedDescriptor(const ClosedDescriptor&) = delete;
    ClosedDescriptor& operator=(const ClosedDescriptor&) = delete;

private:
    int fd;
    int saved;
};

// An i2c_handle of 0 means not opened, so a bus left on descriptor 0 would look closed to each
// later call. The trace shows the way out: the open returns 0, the bus is duplicated to a higher
// number, and the first descriptor is closed.
TEST_F(WireTest, BeginMovesADescriptorZeroAboveZero)
{
    ClosedDescriptor input(0);
    Wire.begin();
    EXPECT_EQ(b.trace(), (Trace{openBus() + returned(0), duplicateBus(1), closeBus()}));
    EXPECT_GT(TwoWire::i2c_handle, 0);
    EXPECT_EQ(b.pathOf(TwoWire::i2c_handle), busPath());
    EXPECT_FALSE(b.owns(0));
    EXPECT_EQ(Wire.receiveFrom(0x68, 7), 7);  // the device works

    // The moved handle counts as open, so a second begin() adds no further open.
    Wire.begin();
    EXPECT_EQ(b.trace(boardrt::sim::Op::Open).size(), 1u);
}

namespace {

// The error is what the board's open fails with, and expected is the pattern for the standard
// error of the process that dies.
struct MissingBus {
    const char* what;
    int error;
    const char* expected;
};

// The text after the colon is the system's wording for the error number, so each row ties one
// errno to one message.
const MissingBus missingBuses[] = {
    {"absent", ENOENT, "^can't open device: No such file or directory\n" ABORTED_END},
    {"not permitted", EACCES, "^can't open device: Permission denied\n" ABORTED_END},
};

}  // namespace

using BeginWithoutTheBus = WireCaseTest<MissingBus>;

TEST_P(BeginWithoutTheBus, EndsTheProcess)
{
    b.makeAbsent(busPath(), GetParam().error);
    // The statement runs in a child process, so the abort ends only the child and the test program
    // goes on.
    EXPECT_EXIT(Wire.begin(), ::testing::KilledBySignal(SIGABRT), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, BeginWithoutTheBus, ::testing::ValuesIn(missingBuses),
                         boardrt::test::CaseName());

// --- device selection ------------------------------------------------------

namespace {

// The transfer is stored as a function because it may run only after begin(); selection lists the
// ioctl calls it must make, in order.
struct Selection {
    const char* what;
    std::function<void()> transfer;
    Trace selection;
};

// The rows sit on both sides of the limits: 127 is still a 7-bit address, 128 to 1023 ask for
// ten-bit mode. The value decides and not the argument's type, so uint8_t{200} is ten-bit as well.
const Selection selections[] = {
    {"7-bit", [] { Wire.startTransmission(0x68); }, {tenBit(0), selectAddress(0x68)}},
    {"7-bit read", [] { Wire.receiveFrom(0x68, 7); }, {tenBit(0), selectAddress(0x68)}},
    {"address 0", [] { Wire.startTransmission(0); }, {tenBit(0), selectAddress(0)}},
    {"address 127", [] { Wire.receiveFrom(127, 1); }, {tenBit(0), selectAddress(127)}},
    {"address 128", [] { Wire.startTransmission(128); }, {tenBit(1), selectAddress(128)}},
    {"address 1023", [] { Wire.receiveFrom(1023, 1); }, {tenBit(1), selectAddress(1023)}},
    {"8-bit 200", [] { Wire.startTransmission(uint8_t{200}); }, {tenBit(1), selectAddress(200)}},
    {"8-bit read 200",
     [] { Wire.receiveFrom(uint8_t{200}, uint8_t{1}); },
     {tenBit(1), selectAddress(200)}},
    {"same address twice",
     [] {
         // Selecting the same address again repeats both requests; nothing is skipped because the
         // device is already selected.
         Wire.startTransmission(0x68);
         Wire.startTransmission(0x68);
     },
     {tenBit(0), selectAddress(0x68), tenBit(0), selectAddress(0x68)}},
};

}  // namespace

using EveryTransfer = WireCaseTest<Selection>;

TEST_P(EveryTransfer, SelectsTheDeviceAnew)
{
    begin();
    GetParam().transfer();
    // Only the ioctl calls are compared, so the read that receiveFrom() goes on to make does not
    // count.
    EXPECT_EQ(b.trace(boardrt::sim::Op::Ioctl), GetParam().selection);
}

INSTANTIATE_TEST_SUITE_P(Wire, EveryTransfer, ::testing::ValuesIn(selections),
                         boardrt::test::CaseName());

namespace {

// With refused set, the board answers that request with error. With 0 the test programs no
// refusal, and error is not used.
struct RefusedSelection {
    const char* what;
    unsigned long refused;  // 0: none, the board refuses on its own
    int error;
    int address;
    const char* expected;
};

// The patterns must match the printed text letter for letter, spelling included. The message names
// the step that failed: 7-bit mode, 10-bit mode or the address itself.
const RefusedSelection refusedSelections[] = {
    {"7-bit flag refused", requestTenBit, EINVAL, 0x68,
     "^Set I2C 7-bits addres flag fail: Invalid argument\n" ABORTED_END},
    {"10-bit flag busy", requestTenBit, EBUSY, 200,
     "^Set I2C 10-bits addres flag fail: Device or resource busy\n" ABORTED_END},
    {"address busy", requestSelect, EBUSY, 0x68,
     "^Set I2C slave addres fail: Device or resource busy\n" ABORTED_END},
    // No mode request above 1023, and no bus takes such an address.
    {"address 1024", 0, 0, 1024, "^Set I2C slave addres fail: Invalid argument\n" ABORTED_END},
    {"address minus 1", 0, 0, -1, "^Set I2C slave addres fail: Invalid argument\n" ABORTED_END},
};

}  // namespace

// A refused selection, on the way to a write (false) or a read (true).
using ARefusedSelection = WireCaseTest<std::tuple<RefusedSelection, bool>>;

TEST_P(ARefusedSelection, EndsTheProcess)
{
    const RefusedSelection& c = std::get<0>(GetParam());
    const bool reading = std::get<1>(GetParam());
    begin();
    if (c.refused != 0) {
        b.refuseIoctl(c.refused, c.error);
    }
    // A selection that fails ends the process on both paths; neither call returns a status for it.
    EXPECT_EXIT(
        {
            if (reading) {
                Wire.receiveFrom(c.address, 1);
            } else {
                Wire.startTransmission(c.address);
            }
        },
        ::testing::KilledBySignal(SIGABRT), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, ARefusedSelection,
                         ::testing::Combine(::testing::ValuesIn(refusedSelections),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<ARefusedSelection::ParamType>& info) {
                             // Each row runs twice, five rows giving ten tests, and the suffix
                             // keeps the two names of a pair apart, since test names must be
                             // unique.
                             return boardrt::test::caseName(std::get<0>(info.param).what) +
                                    (std::get<1>(info.param) ? "_read" : "_write");
                         });

TEST_F(WireTest, AddressAbove1023MakesNoModeRequest)
{
    begin();
    // Leaves the bus in ten-bit mode, so the next call starts from a mode that was really set.
    Wire.startTransmission(200);
    // The record made in the child is lost when it dies, so each call is printed to standard
    // error, where the pattern can see it. Its leading ^ demands that the selection of 1024 is the
    // first call, with no mode request before it.
    b.onCall = [](const boardrt::sim::Call& call) { fprintf(stderr, "%s\n", call.text().c_str()); };
    EXPECT_EXIT(Wire.startTransmission(1024), ::testing::KilledBySignal(SIGABRT),
                "^" + literally(selectAddress(1024) + failedWith(EINVAL)) +
                    "\n"
                    "Set I2C slave addres fail: Invalid argument\n" ABORTED_END);
}

// --- write transfers -------------------------------------------------------

TEST_F(WireTest, OneWriteCarriesTheWholeQueue)
{
    begin();
    Wire.startTransmission(0x68);
    EXPECT_EQ(Wire.write(uint8_t{0x00}), 1u);
    // The count is 2, so the terminating null is not queued.
    EXPECT_EQ(Wire.write("\x07\x05"), 2u);  // a text goes to the same queue
    EXPECT_EQ(TwoWire::transmitting, 1);
    std::string out = stdoutOf([&] { EXPECT_EQ(Wire.finishTransmission(), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68), chipWrite({0x00, 0x07, 0x05})}));
    EXPECT_EQ(TwoWire::transmitting, 0);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
}

TEST_F(WireTest, AnEmptyQueueIsAWriteOfZeroBytes)
{
    begin();
    Wire.startTransmission(0x68);
    EXPECT_EQ(Wire.finishTransmission(), 0);
    // The write is made even with nothing queued, so finishing an empty transmission still reaches
    // the device.
    EXPECT_EQ(b.trace().back(), chipWrite({}));
    EXPECT_EQ(b.trace(boardrt::sim::Op::Write).size(), 1u);
}

TEST_F(WireTest, AReadInsideATransmissionLeavesTheQueueButMovesTheTarget)
{
    begin();
    Wire.startTransmission(0x68);
    Wire.write(uint8_t{0x00});
    // The selection belongs to the open bus and not to the transmission: after this call the
    // queued byte is bound for 0x50, although startTransmission() named 0x68.
    Wire.receiveFrom(0x50, 1);  // no chip there
    EXPECT_EQ(TwoWire::transmitting, 1);
    EXPECT_EQ(TwoWire::txBufferLength, 1);
    // Starts at 0, so the 4 below can only come from the call.
    uint8_t status = 0;
    EXPECT_EQ(stdoutOf([&] { status = Wire.finishTransmission(); }), i2cFailed);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(b.trace().back(), chipWrite({0x00}, 0x50) + failedWith(ENXIO));
}

// --- read transfers --------------------------------------------------------

TEST_F(WireTest, OneReadFillsTheReceiveBuffer)
{
    begin();
    b.rtc().setRegisters({0x07, 0x05, 0x09, 0x04, 0x14, 0x03, 0x24});
    EXPECT_EQ(Wire.receiveFrom(0x68, 7), 7);
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68),
                                chipRead(7, {0x07, 0x05, 0x09, 0x04, 0x14, 0x03, 0x24})}));
    EXPECT_EQ(Wire.available(), 7);
    // The next byte is 0x07, yet peek() answers 0, and it does so again once the buffer is used
    // up. Only available() and the -1 from read() tell whether there is data.
    EXPECT_EQ(Wire.peek(), 0);
    EXPECT_EQ(Wire.available(), 7);
    for (int expectedByte : {0x07, 0x05, 0x09, 0x04, 0x14, 0x03, 0x24}) {
        EXPECT_EQ(Wire.read(), expectedByte);
    }
    EXPECT_EQ(Wire.read(), -1);
    EXPECT_EQ(Wire.peek(), 0);
}
