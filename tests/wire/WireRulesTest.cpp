// SPDX-License-Identifier: MIT
// Wire's rules at the level of transactions, against a fake transport: what
// is selected, written, read and combined for each call, the queue and
// receive buffer limits, kept bytes and repeated starts, and what Wire
// makes of each failure the transport reports.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>

#include "AbortedEnd.h"
#include "FakeTransport.h"
#include "WireFixture.h"

namespace {

// Printed for a failed write, a failed combined transfer and a transfer that has no SMBus form. A
// plain read that fails prints nothing.
const std::string i2cFailed = "i2c transaction failed\r\n";
using Log = std::vector<std::string>;

}  // namespace

// The board holds the bus Wire opens; every transfer goes to the fake.
class WireRulesTest : public WireTest {
protected:
    // The base fixture sets the board up first; the fake is in place before the test body can call
    // begin().
    void SetUp() override
    {
        WireTest::SetUp();
        TwoWire::useTransport(&fake);
    }

    // The fake is a member of this fixture, so Wire must let go of it here, while it still exists.
    void TearDown() override
    {
        TwoWire::useTransport(nullptr);
        // The open and the close of the bus are the only calls that may go to the board directly;
        // a transfer in this record would have missed the fake.
        for (const std::string& line : b.trace()) {
            EXPECT_TRUE(line == openBus() || line == closeBus())
                << "reached the board past the transport: " << line;
        }
        WireTest::TearDown();
    }

    // Hides the fixture's begin(). It clears the fake's log but not the board's record, so the
    // open stays there for TearDown() to check.
    void begin()
    {
        Wire.begin();
        fake.log.clear();
    }

    // The bus closed and Wire's state as at start, then begin() again.
    void reopen()
    {
        // A handle of 0 means no bus is open, and closing it would close standard input. The close
        // comes before the reset, while the number is still known.
        if (TwoWire::i2c_handle != 0) {
            close(TwoWire::i2c_handle);
        }
        // The log is not cleared here, so a test that compares it whole has to clear it after
        // reopen().
        resetWireState();
        Wire.begin();
    }

    // A transmission of `bytes` to `address`, ended with or without a stop.
    uint8_t transmit(int address, const Bytes& bytes, bool stop = true)
    {
        // If bytes are still kept from an earlier call, this sends them first, so their write
        // comes before the new selection in the log.
        Wire.startTransmission(address);
        for (uint8_t byte : bytes) {
            Wire.write(byte);
        }
        return Wire.finishTransmission(stop);
    }

    // Each test gets a fresh fake. An answer pushed on one of its queues is used up by one later
    // call of that kind; with no answer queued, the call succeeds.
    boardrt::test::FakeTransport fake;
};

template <typename Case>
using WireRulesCaseTest = CaseTest<WireRulesTest, Case>;

// --- the transport is given i2c_handle -------------------------------------

TEST_F(WireRulesTest, TheTransportWorksOnI2cHandleAtEachUse)
{
    begin();
    EXPECT_EQ(fake.descriptor(), TwoWire::i2c_handle);
    const int32_t opened = TwoWire::i2c_handle;
    // The fake opens nothing, so any number will do here. What counts is that Wire hands over the
    // current value at each use and not the one begin() found.
    TwoWire::i2c_handle = opened + 40;  // anyone may write it
    Wire.receiveFrom(0x68, 1);
    EXPECT_EQ(fake.descriptor(), opened + 40);
    TwoWire::i2c_handle = opened;
    Wire.startTransmission(0x68);
    EXPECT_EQ(fake.descriptor(), opened);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x68", "read 0x68 1", "mode 7", "select 0x68"}));
}

TEST_F(WireRulesTest, EveryObjectSharesTheOneQueueAndBuffer)
{
    begin();
    TwoWire other;
    EXPECT_EQ(other.writeError, 0);
    EXPECT_EQ(other.timeout, 1000u);
    Wire.startTransmission(0x68);
    // The two writes go through different objects but land in one queue in the order of the calls,
    // and either object can finish the transmission.
    other.write(uint8_t{0x00});
    Wire.write(uint8_t{0x01});
    EXPECT_EQ(other.finishTransmission(), 0);
    EXPECT_EQ(fake.log.back(), "write 0x68: 00 01");

    fake.chip = {0x11, 0x22};
    other.receiveFrom(0x68, 2);
    EXPECT_EQ(Wire.available(), 2);
    // The read position is shared too: the byte taken through Wire is gone for the other object,
    // which gets the next one.
    EXPECT_EQ(Wire.read(), 0x11);
    EXPECT_EQ(other.read(), 0x22);
}

TEST_F(WireRulesTest, BeginDuringATransmissionKeepsQueueing)
{
    begin();
    Wire.startTransmission(0x68);
    Wire.write(uint8_t{0x05});
    // Drops the queued 0x05 but leaves the transmission open and the device selected, so only 00
    // 42 goes out and no new selection appears in the log.
    Wire.begin();
    Wire.write(uint8_t{0x00});
    Wire.write(uint8_t{0x42});
    EXPECT_EQ(Wire.finishTransmission(), 0);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x68", "write 0x68: 00 42"}));
}

// --- selection --------------------------------------------------------------

namespace {

// The call is stored as a function so that it runs after begin(); expected is the whole log, so an
// extra request fails the test too.
struct RuleSelection {
    const char* what;
    std::function<void()> call;
    Log expected;
};

// The fake takes any address, so what Wire asks for shows even where the board would refuse it. An
// address of -5 counts as below 128, hence 7-bit mode, and is logged as its 32-bit pattern
// 0xfffffffb; 300 is 0x12c and asks for ten-bit mode.
const RuleSelection ruleSelections[] = {
    {"7-bit", [] { Wire.startTransmission(0x68); }, {"mode 7", "select 0x68"}},
    {"negative", [] { Wire.startTransmission(-5); }, {"mode 7", "select 0xfffffffb"}},
    {"10-bit read", [] { Wire.receiveFrom(300, 1); }, {"mode 10", "select 0x12c", "read 0x12c 1"}},
    {"8-bit 200",
     [] { Wire.receiveFrom(uint8_t{200}, uint8_t{1}); },
     {"mode 10", "select 0xc8", "read 0xc8 1"}},
    // Above 1023 the mode is left as it was.
    {"1024", [] { Wire.startTransmission(1024); }, {"select 0x400"}},
};

}  // namespace

using RuleSelectionTest = WireRulesCaseTest<RuleSelection>;

TEST_P(RuleSelectionTest, AsksTheModeAndTheAddress)
{
    begin();
    GetParam().call();
    EXPECT_EQ(fake.log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, RuleSelectionTest, ::testing::ValuesIn(ruleSelections),
                         boardrt::test::CaseName());

namespace {

// The flag mode decides which of the fake's two queues gets the error: the one for the mode
// request or the one for the address.
struct RuleRefusal {
    const char* what;
    bool mode;  // the mode request refused (else the address)
    int address;
    int error;
    const char* expected;
};

const RuleRefusal ruleRefusals[] = {
    {"7-bit mode", true, 0x68, EIO,
     "^Set I2C 7-bits addres flag fail: Input/output error\n" ABORTED_END},
    {"10-bit mode", true, 300, EPERM,
     "^Set I2C 10-bits addres flag fail: Operation not permitted\n" ABORTED_END},
    {"address", false, 0x68, EBUSY,
     "^Set I2C slave addres fail: Device or resource busy\n" ABORTED_END},
};

}  // namespace

using ARefusalOfTheTransport = WireRulesCaseTest<RuleRefusal>;

TEST_P(ARefusalOfTheTransport, EndsTheProcessWithItsError)
{
    const RuleRefusal& c = GetParam();
    // The refusal is queued after this, so it meets the selection made by receiveFrom().
    begin();
    (c.mode ? fake.tenBitAnswers : fake.addressAnswers).push_back({c.error});
    // Unlike a transfer that fails, a refused selection does not come back as a count of 0: the
    // process ends with the error's text.
    EXPECT_EXIT(Wire.receiveFrom(c.address, 1), ::testing::KilledBySignal(SIGABRT), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, ARefusalOfTheTransport, ::testing::ValuesIn(ruleRefusals),
                         boardrt::test::CaseName());

// --- the queue --------------------------------------------------------------

TEST_F(WireRulesTest, TheQueueHolds32Bytes)
{
    begin();
    Wire.startTransmission(0x68);
    for (int i = 0; i < 32; ++i) {
        // Stops at the first refusal, since the counts after it would mean nothing.
        ASSERT_EQ(Wire.write(static_cast<uint8_t>(i)), 1u) << i;
    }
    EXPECT_EQ(Wire.writeError, 0);
    // The 33rd byte is refused with a count of 0 and sets writeError, but the 32 bytes already
    // queued stay and are sent as usual.
    EXPECT_EQ(Wire.write(uint8_t{0xEE}), 0u);
    EXPECT_EQ(Wire.writeError, 1);
    EXPECT_EQ(Wire.finishTransmission(), 0);
    std::string all = "write 0x68:";
    for (int i = 0; i < 32; ++i) {
        // Room for a space, two hex digits and the terminating null.
        char piece[4];
        snprintf(piece, sizeof piece, " %02x", i);
        all += piece;
    }
    EXPECT_EQ(fake.log.back(), all);

    // A run past the end: the first 32 go, the count comes back whole.
    uint8_t run[40];
    // The values run from 0x80 to 0xa7. The 32nd is 0x80 + 31 = 0x9f, so a log line ending in 9e
    // 9f shows that the last eight were dropped.
    for (int i = 0; i < 40; ++i) {
        run[i] = static_cast<uint8_t>(0x80 + i);
    }
    // Reset by hand, because the first overflow left it at 1 and the second could not be seen
    // otherwise.
    Wire.writeError = 0;
    Wire.startTransmission(0x68);
    // The count is that of the bytes offered and not of those queued, so a caller learns of the
    // loss from writeError alone.
    EXPECT_EQ(Wire.write(run, sizeof run), 40u);
    EXPECT_EQ(Wire.writeError, 1);
    EXPECT_EQ(TwoWire::txBufferLength, 32);
    EXPECT_EQ(Wire.finishTransmission(), 0);
    // Equal length means 32 bytes again: 11 characters up to the colon and three for each byte,
    // 107 in all.
    EXPECT_EQ(fake.log.back().size(), all.size());
    EXPECT_EQ(fake.log.back().substr(fake.log.back().size() - 6), " 9e 9f");

    // The error code is never cleared.
    Wire.startTransmission(0x68);
    Wire.write(uint8_t{0});
    EXPECT_EQ(Wire.finishTransmission(), 0);
    EXPECT_EQ(Wire.writeError, 1);
}

TEST_F(WireRulesTest, BytesOutsideATransmissionAreDiscarded)
{
    begin();
    const uint8_t run[3] = {1, 2, 3};
    // Here the count is whole and writeError stays 0, so nothing tells the caller that the bytes
    // went nowhere. An overflow at least sets the error.
    EXPECT_EQ(Wire.write(run, 3), 3u);
    EXPECT_EQ(Wire.write(uint8_t{4}), 1u);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    EXPECT_EQ(Wire.writeError, 0);
    EXPECT_EQ(fake.log, Log{});
}

TEST_F(WireRulesTest, FlushLeavesTheQueue)
{
    begin();
    Wire.startTransmission(0x68);
    Wire.write(uint8_t{0});
    // Neither sends the queued byte nor drops it; only finishTransmission() makes the write.
    Wire.flush();
    EXPECT_EQ(TwoWire::txBufferLength, 1);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x68"}));
}

namespace {

// The answer is what the transport reports for the one write of three bytes.
struct WriteOutcome {
    const char* what;
    FakeTransport::Answer answer;
    uint8_t status;
};

// An answer holds the error first and then the number of bytes written, so {0, 2} is a write
// without error that took two of the three bytes. An empty answer stands for full success.
const WriteOutcome writeOutcomes[] = {
    {"all sent", {}, 0},  {"short", {0, 2}, 4},      {"nothing written", {0, 0}, 4},
    {"failed", {EIO}, 4}, {"no answer", {ENXIO}, 4},
};

}  // namespace

using AWriteOutcome = WireRulesCaseTest<WriteOutcome>;

TEST_P(AWriteOutcome, GivesItsStatus)
{
    begin();
    fake.writeAnswers.push_back(GetParam().answer);
    // A value that no row expects, so a status that was not set would show.
    uint8_t status = 0xFF;
    const std::string out = stdoutOf([&] { status = transmit(0x68, {0x00, 0x07, 0x05}); });
    // A short write counts as a failure just like an error does, and the caller cannot tell an
    // absent device from any other cause: it is 4 in each case.
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(out, GetParam().status == 0 ? "" : i2cFailed);
    // The queue is emptied on failure too, so a caller who wants to try again has to write the
    // bytes again.
    EXPECT_EQ(TwoWire::transmitting, 0);
    EXPECT_EQ(TwoWire::txBufferIndex, 0);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    // The write is still the last entry after a short answer, so the remaining bytes are not sent
    // in a second one.
    EXPECT_EQ(fake.log.back(), "write 0x68: 00 07 05");
}

INSTANTIATE_TEST_SUITE_P(Wire, AWriteOutcome, ::testing::ValuesIn(writeOutcomes),
                         boardrt::test::CaseName());

// --- reads --------------------------------------------------------------------

namespace {

// The value asked is the length that reaches the transport, and with the fake's full answer also
// the count returned.
struct Quantity {
    const char* what;
    int quantity;
    uint8_t asked;
};

// Values are held between 0 and 32 before they are narrowed to eight bits. Otherwise 1000 would
// turn into 232 and -1 into 255.
const Quantity quantities[] = {
    {"33", 33, 32}, {"32", 32, 32},     {"1000", 1000, 32},
    {"0", 0, 0},    {"minus 1", -1, 0}, {"INT_MIN", INT_MIN, 0},
};

}  // namespace

using TheQuantity = WireRulesCaseTest<Quantity>;

TEST_P(TheQuantity, IsKeptWithinTheBuffer)
{
    const Quantity& c = GetParam();
    begin();
    // A leftover length, so that the rows asking for 0 bytes prove that it is replaced and not
    // just left alone.
    TwoWire::rxBufferLength = 4;
    EXPECT_EQ(Wire.receiveFrom(0x68, c.quantity), c.asked);
    // A quantity of 0 still selects the device and makes a read of no bytes.
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x68", "read 0x68 " + std::to_string(c.asked)}));
    EXPECT_EQ(Wire.available(), static_cast<int>(c.asked));
}

INSTANTIATE_TEST_SUITE_P(Wire, TheQuantity, ::testing::ValuesIn(quantities),
                         boardrt::test::CaseName());

TEST_F(WireRulesTest, BytesAbove127ReadAsPositive)
{
    begin();
    // Bytes with the top bit set: read through a signed type, 0xFF would become -1 and look like
    // the end of the data.
    fake.chip = {0x80, 0xFF};
    Wire.receiveFrom(0x68, 2);
    EXPECT_EQ(Wire.read(), 0x80);
    EXPECT_EQ(Wire.read(), 0xFF);
    EXPECT_EQ(Wire.read(), -1);
}

TEST_F(WireRulesTest, AShortReadDeliversWhatArrived)
{
    begin();
    fake.chip = {1, 2, 3, 4, 5, 6, 7};
    // No error, but only five of the seven bytes arrived. Unlike a short write this is no failure,
    // and the count tells how much is there.
    fake.readAnswers.push_back({0, 5});
    EXPECT_EQ(Wire.receiveFrom(0x68, 7), 5);
    EXPECT_EQ(Wire.available(), 5);
    for (int expected = 1; expected <= 5; ++expected) {
        EXPECT_EQ(Wire.read(), expected);
    }
    EXPECT_EQ(Wire.read(), -1);
    // The read() that answered -1 did not move the index past the length, so available() stays at
    // 0.
    EXPECT_EQ(TwoWire::rxBufferIndex, 5);
    EXPECT_EQ(Wire.available(), 0);
}

TEST_F(WireRulesTest, AFailedReadLeavesTheBufferEmptyAndSaysNothing)
{
    for (int error : {EIO, ENXIO}) {
        SCOPED_TRACE(error);
        // Run for each error, so the second round starts with empty buffers and an empty log.
        begin();
        Wire.receiveFrom(0x68, 3);  // something in the buffer before
        fake.readAnswers.push_back({error});
        uint8_t count = 0xFF;
        // A failed read shows only in its count of 0; no line is printed, whereas a failed write
        // prints one.
        EXPECT_EQ(stdoutOf([&] { count = Wire.receiveFrom(0x68, 7); }), "");
        EXPECT_EQ(count, 0);
        EXPECT_EQ(Wire.available(), 0);
        EXPECT_EQ(Wire.read(), -1);
    }
}

// --- kept bytes and the repeated start --------------------------------------------

TEST_F(WireRulesTest, KeptBytesAndTheReadAreOneCombinedTransfer)
{
    begin();
    fake.chip = {0x19, 0x80};
    // Ending without a stop makes no transfer. The status 0 says that the byte was kept, not that
    // the device took it.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(transmit(0x48, {0x00}, false), 0); }), "");
    EXPECT_EQ(TwoWire::transmitting, 0);
    EXPECT_EQ(TwoWire::txBufferLength, 1);  // kept, not sent
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48"}));
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 2);
    // The read of the same device sends the kept byte and fetches two in one transfer. No second
    // selection is logged, as the combined transfer names its device itself. The question about
    // functionality comes first, since the adapter must be able to do this.
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "functionality", "combined 0x48: 00 / 2"}));
    EXPECT_EQ(Wire.read(), 0x19);
    EXPECT_EQ(Wire.read(), 0x80);
    EXPECT_EQ(TwoWire::txBufferLength, 0);

    // The adapter was asked once; the next combined transfer asks nothing.
    fake.log.clear();
    transmit(0x48, {0x01, 0x02}, false);
    Wire.receiveFrom(0x48, 1);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "combined 0x48: 01 02 / 1"}));
    EXPECT_EQ(fake.questions, 1);
}

TEST_F(WireRulesTest, KeptBytesGoToTheDeviceSelectedLast)
{
    begin();
    Wire.startTransmission(0x48);
    Wire.write(uint8_t{0x03});
    // The kept byte follows the selection: from here on it belongs to 0x50, although the
    // transmission was begun for 0x48.
    Wire.receiveFrom(0x50, 1);  // moves the target, leaves the queue
    Wire.finishTransmission(false);
    fake.log.clear();
    Wire.receiveFrom(0x50, 2);
    EXPECT_EQ(fake.log, (Log{"functionality", "combined 0x50: 03 / 2"}));

    // Ten-bit: the combined transfer carries the address as it is.
    transmit(300, {0x04}, false);
    // Cleared after the transmission, so its own mode request and selection are not part of the
    // comparison.
    fake.log.clear();
    Wire.receiveFrom(300, 1);
    EXPECT_EQ(fake.log, (Log{"combined 0x12c: 04 / 1"}));
}

// An adapter that will not say what it can do: kept bytes and the read are
// two plain transactions, as the usual adapter takes them.
TEST_F(WireRulesTest, WhenTheAdapterWillNotSayKeptBytesAndTheReadAreTwoTransactions)
{
    reopen();
    // The first value holds the functionality bits, the second the error with which the question
    // itself fails.
    fake.adapter = {0, EOPNOTSUPP};
    // The fake hands these out one after another, so the second read of two begins at 0x18.
    fake.chip = {0x19, 0x00, 0x18, 0x80};
    fake.log.clear();
    transmit(0x48, {0x00}, false);
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 2);
    EXPECT_EQ(Wire.read(), 0x19);
    transmit(0x48, {0x00}, false);
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 2);
    EXPECT_EQ(Wire.read(), 0x18);
    // The kept byte is written without a new selection, since its device is still selected; the
    // read that follows selects again. The two transactions have a stop between them.
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "functionality", "write 0x48: 00", "mode 7",
                             "select 0x48", "read 0x48 2", "mode 7", "select 0x48",
                             "write 0x48: 00", "mode 7", "select 0x48", "read 0x48 2"}));
    // The failed question is remembered as well and not put again for the second read.
    EXPECT_EQ(fake.questions, 1);
}

// An adapter without plain messages (an SMBus controller): each transfer
// goes as the SMBus transfer that puts the same bytes on the bus, chosen
// from what the adapter has; where there is none, the transaction fails
// with its line, never silently.
struct SmbusCase {
    const char* what;
    unsigned long adapter;  // its functionality bits
    Bytes kept;             // sent with finishTransmission(false), then a read of `read`
    Bytes sent;             // else finishTransmission() of these ...
    int read;               // ... or (-1: no read) a read of this many without kept bytes
    std::string transfer;   // what the transport did after the selection ("": nothing)
    std::string printed;    // on standard output
    int result;             // finishTransmission's status, or the count received
};

// The suite below is given no name generator, so its tests are only numbered; this puts the row's
// description into the output of a failure.
std::ostream& operator<<(std::ostream& out, const SmbusCase& c)
{
    return out << c.what;
}

// Bit 0, I2C_FUNC_I2C, is clear in this mask and in the next, so neither adapter offers plain
// messages.
constexpr unsigned long everySmbus = 0x0FFF8000UL;
constexpr unsigned long byteDataOnly = 0x00180000UL;  // I2C_FUNC_SMBUS_BYTE_DATA

using WireOnSmbus = WireRulesCaseTest<SmbusCase>;

// A row takes one of three paths: kept bytes followed by a read, a read alone, or a write alone.
// The fields of the other paths stay empty or -1.
TEST_P(WireOnSmbus, UsesTheSmbusTransferOfTheSameBytes)
{
    const SmbusCase& c = GetParam();
    reopen();
    fake.adapter = {c.adapter, 0};
    fake.chip = {0x19, 0x80};
    // Asked directly on the fake after reopen(), because a new open forgets what was known of the
    // adapter.
    fake.functionality();  // known from the start: no plain transfer is tried
    fake.log.clear();
    int result = 0;
    const std::string printed = stdoutOf([&] {
        if (!c.kept.empty()) {
            transmit(0x48, c.kept, false);
            // The device is the one the bytes were kept for, so this must become a single transfer
            // after the one selection.
            result = Wire.receiveFrom(0x48, c.read);
        } else if (c.read >= 0) {
            result = Wire.receiveFrom(0x48, c.read);
        } else {
            result = transmit(0x48, c.sent);
        }
    });
    Log expected = {"mode 7", "select 0x48"};
    // An empty transfer means that the log ends with the selection: nothing was put on the bus.
    if (!c.transfer.empty()) {
        expected.push_back(c.transfer);
    }
    EXPECT_EQ(fake.log, expected);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(result, c.result);
}

// The first byte goes out as the SMBus command and the rest as its data, so {0x05, 1, 2, 3} is
// command 05 with a block of three. Byte data alone fits exactly two bytes, and a register number
// of two bytes fits no form. A read without a form prints the failure line, although a plain read
// that fails on the bus is silent.
INSTANTIATE_TEST_SUITE_P(
    Transfers, WireOnSmbus,
    testing::Values(SmbusCase{"no bytes: quick write",
                              everySmbus,
                              {},
                              {},
                              -1,
                              "smbus quick write 0x48 00:",
                              "",
                              TwoWire::transmissionSent},
                    SmbusCase{"one byte: send byte",
                              everySmbus,
                              {},
                              {0x05},
                              -1,
                              "smbus byte write 0x48 05:",
                              "",
                              TwoWire::transmissionSent},
                    SmbusCase{"a register write: I2C block write",
                              everySmbus,
                              {},
                              {0x05, 1, 2, 3},
                              -1,
                              "smbus i2c-block write 0x48 05: 01 02 03",
                              "",
                              TwoWire::transmissionSent},
                    SmbusCase{"a register write on byte data alone",
                              byteDataOnly,
                              {},
                              {0x05, 0x42},
                              -1,
                              "smbus byte-data write 0x48 05: 42",
                              "",
                              TwoWire::transmissionSent},
                    SmbusCase{"three bytes, no form for them",
                              byteDataOnly,
                              {},
                              {0x05, 1, 2},
                              -1,
                              "",
                              i2cFailed,
                              TwoWire::transmissionFailed},
                    SmbusCase{"one byte read: receive byte",
                              everySmbus,
                              {},
                              {},
                              1,
                              "smbus byte read 0x48 00 / 1",
                              "",
                              1},
                    SmbusCase{
                        "two bytes read alone: no form", everySmbus, {}, {}, 2, "", i2cFailed, 0},
                    SmbusCase{"the combined register read: I2C block read",
                              everySmbus,
                              {0x00},
                              {},
                              2,
                              "smbus i2c-block read 0x48 00 / 2",
                              "",
                              2},
                    SmbusCase{"the combined read on byte data alone",
                              byteDataOnly,
                              {0x00},
                              {},
                              1,
                              "smbus byte-data read 0x48 00 / 1",
                              "",
                              1},
                    SmbusCase{"a two-byte register number: no form",
                              everySmbus,
                              {0x00, 0x10},
                              {},
                              2,
                              "",
                              i2cFailed,
                              0}));

// Not yet known: a write or read the adapter refuses finds it out, goes as
// SMBus, and later transfers go so at once.
TEST_F(WireRulesTest, ARefusedPlainTransferFindsOutTheAdapter)
{
    reopen();
    fake.adapter = {everySmbus, 0};
    fake.log.clear();
    // With this error the write is not reported as failed: Wire asks the adapter and sends the
    // same two bytes again as an SMBus transfer.
    fake.writeAnswers.push_back({EOPNOTSUPP});
    EXPECT_EQ(transmit(0x48, {0x05, 0x42}), TwoWire::transmissionSent);
    // The adapter is known by now, so the plain write is not tried and only the SMBus transfer
    // appears.
    EXPECT_EQ(transmit(0x48, {0x06}), TwoWire::transmissionSent);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "write 0x48: 05 42", "functionality",
                             "smbus i2c-block write 0x48 05: 42", "mode 7", "select 0x48",
                             "smbus byte write 0x48 06:"}));

    // Forgets the adapter, so that the read has to find out for itself, starting with a plain
    // attempt.
    reopen();
    fake.log.clear();
    fake.chip = {0x77};
    fake.readAnswers.push_back({EOPNOTSUPP});
    EXPECT_EQ(Wire.receiveFrom(0x48, 1), 1);
    EXPECT_EQ(Wire.read(), 0x77);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "read 0x48 1", "functionality",
                             "smbus byte read 0x48 00 / 1"}));
}

// An SMBus transfer that fails says so as the plain one would.
TEST_F(WireRulesTest, AFailedSmbusTransferSaysWhatThePlainOneSays)
{
    reopen();
    fake.adapter = {everySmbus, 0};
    fake.functionality();
    // One refusal for each of the three transfers below: a write, a read alone and a combined
    // read.
    fake.smbusAnswers = {{ENXIO}, {ENXIO}, {ENXIO}};
    uint8_t status = 0;
    EXPECT_EQ(stdoutOf([&] { status = transmit(0x48, {0x05}); }), i2cFailed);
    EXPECT_EQ(status, TwoWire::transmissionFailed);
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(Wire.receiveFrom(0x48, 1), 0); }), "");  // as a read
    transmit(0x48, {0x00}, false);
    // A combined read that fails prints the line, because the kept bytes that finishTransmission()
    // had accepted were lost with it.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(Wire.receiveFrom(0x48, 2), 0); }), i2cFailed);
}

TEST_F(WireRulesTest, ANewOpenAsksTheAdapterAgain)
{
    begin();
    transmit(0x48, {0x00}, false);
    Wire.receiveFrom(0x48, 2);
    reopen();
    transmit(0x48, {0x00}, false);
    Wire.receiveFrom(0x48, 2);
    // One question for each open, both times at the first combined transfer: the answer is not
    // carried over to a bus opened anew.
    EXPECT_EQ(fake.questions, 2);
}

namespace {

// The answer is what the transport reports for the whole combined transfer, kept byte and read
// together.
struct CombinedFailure {
    const char* what;
    FakeTransport::Answer answer;
};

// The third value counts the messages done. A combined transfer has two, the write and the read,
// so 1 without an error means that the read is missing, and that is a failure as well.
const CombinedFailure combinedFailures[] = {
    {"no answer", {ENXIO}},
    {"failed", {EIO}},
    {"only the write done", {0, -1, 1}},
    {"nothing done", {0, -1, 0}},
};

}  // namespace

using ACombinedTransferThatFails = WireRulesCaseTest<CombinedFailure>;

TEST_P(ACombinedTransferThatFails, SaysSoAndReceivesNothing)
{
    begin();
    // Old bytes in the buffer, so that a failed transfer has to empty it and cannot leave them to
    // be read as new.
    Wire.receiveFrom(0x48, 3);  // something in the buffer before
    transmit(0x48, {0x00}, false);
    fake.combinedAnswers.push_back(GetParam().answer);
    uint8_t count = 0xFF;
    EXPECT_EQ(stdoutOf([&] { count = Wire.receiveFrom(0x48, 2); }), i2cFailed);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Wire.available(), 0);
    EXPECT_EQ(Wire.read(), -1);
    // The kept byte is dropped on failure, so it cannot slip into a later transfer.
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    // Nothing is left kept: the next transmission is a plain one.
    fake.log.clear();
    EXPECT_EQ(transmit(0x48, {0x01}), 0);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "write 0x48: 01"}));
}

INSTANTIATE_TEST_SUITE_P(Wire, ACombinedTransferThatFails, ::testing::ValuesIn(combinedFailures),
                         boardrt::test::CaseName());

namespace {

// The call must not be a read of 0x48 itself, which would combine with the kept bytes instead of
// sending them alone.
struct KeptThenOther {
    const char* what;
    std::function<void()> call;
    Log after;  // what follows the kept bytes' own write
};

// The kept write has to come before any new selection, or the bytes would go to the device
// selected next. The last two rows send the kept bytes and make no further request.
const KeptThenOther keptThenOthers[] = {
    {"startTransmission", [] { Wire.startTransmission(0x48); }, {"mode 7", "select 0x48"}},
    {"another address",
     [] { Wire.receiveFrom(0x50, 1); },
     {"mode 7", "select 0x50", "read 0x50 1"}},
    {"finishTransmission", [] { EXPECT_EQ(Wire.finishTransmission(), 0); }, {}},
    {"begin", [] { Wire.begin(); }, {}},
};

}  // namespace

using KeptBytesBeforeAnotherOperation = WireRulesCaseTest<KeptThenOther>;

TEST_P(KeptBytesBeforeAnotherOperation, GoOnTheirOwnFirst)
{
    begin();
    transmit(0x48, {0x01, 0x60}, false);
    fake.log.clear();
    GetParam().call();
    // The kept bytes go out in one write with no selection before it, since 0x48 is still
    // selected.
    Log expected{"write 0x48: 01 60"};
    expected.insert(expected.end(), GetParam().after.begin(), GetParam().after.end());
    EXPECT_EQ(fake.log, expected);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    // Sent once: a read of 0x48 now is a plain one.
    fake.log.clear();
    Wire.receiveFrom(0x48, 1);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "read 0x48 1"}));
}

TEST_P(KeptBytesBeforeAnotherOperation, FailToBeSentAsFinishTransmissionSays)
{
    begin();
    transmit(0x48, {0x01, 0x60}, false);
    fake.writeAnswers.push_back({ENXIO});
    // The table's own call expects status 0, which is wrong here, so this row is called separately
    // with 4. The comparison depends on the row's name in the table.
    const bool finishing = std::string(GetParam().what) == "finishTransmission";
    EXPECT_EQ(stdoutOf([&] {
                  if (finishing) {
                      EXPECT_EQ(Wire.finishTransmission(), 4);
                  } else {
                      GetParam().call();
                  }
              }),
              i2cFailed);
    // The three are the mode request, the selection and the failed write of the kept bytes. The
    // entries in after still follow, so the failure does not stop the operation itself.
    EXPECT_EQ(fake.log.size(), 3u + GetParam().after.size());
}

INSTANTIATE_TEST_SUITE_P(Wire, KeptBytesBeforeAnotherOperation, ::testing::ValuesIn(keptThenOthers),
                         boardrt::test::CaseName());

TEST_F(WireRulesTest, KeptBytesOutlastWhatMakesNoTransfer)
{
    begin();
    transmit(0x48, {0x00}, false);
    fake.log.clear();
    // The new byte must not join the kept one; the combined transfer at the end carries 00 alone.
    EXPECT_EQ(Wire.write(uint8_t{0x55}), 1u);  // outside a transmission: dropped
    Wire.read();
    Wire.available();
    Wire.peek();
    Wire.flush();
    // With an argument begin() does nothing, so the byte stays; without one it would send it.
    Wire.begin(0x10);
    EXPECT_EQ(Wire.finishTransmission(false), 0);  // kept still
    Wire.setBusFrequency(9999);  // refused; a rate taken leaves them too (BusClockTest)
    EXPECT_EQ(fake.log, Log{});
    EXPECT_EQ(TwoWire::txBufferLength, 1);
    // Only this read uses up the kept byte, and the adapter is first asked here because no
    // combined transfer came before.
    Wire.receiveFrom(0x48, 2);
    EXPECT_EQ(fake.log, (Log{"functionality", "combined 0x48: 00 / 2"}));
}

TEST_F(WireRulesTest, AnEmptyKeptQueueIsAnEmptyWriteMessage)
{
    begin();
    Wire.startTransmission(0x48);
    // Keeping an empty queue is not the same as keeping nothing: the read still becomes a combined
    // transfer with a write part of no bytes.
    Wire.finishTransmission(false);
    Wire.receiveFrom(0x48, 1);
    EXPECT_EQ(fake.log.back(), "combined 0x48: / 1");
}

TEST_F(WireRulesTest, KeptBytesWithoutAKnownDeviceGoOnTheirOwn)
{
    begin();
    Wire.finishTransmission(false);  // nothing selected since the bus opened
    Wire.receiveFrom(0x48, 1);
    // The address in the log is -1 as 32 bits. It does not equal 0x48, so the empty queue goes out
    // as a write of its own before the read selects its device.
    EXPECT_EQ(fake.log, (Log{"write 0xffffffff:", "mode 7", "select 0x48", "read 0x48 1"}));
}

TEST_F(WireRulesTest, KeptBytesAreDroppedWithTheirDescriptor)
{
    begin();
    transmit(0x48, {0x00}, false);
    const int32_t opened = TwoWire::i2c_handle;
    TwoWire::i2c_handle = 0;  // reads as not opened
    // With no bus open the read returns 0 and gives up the kept byte, so the read after the handle
    // is restored is a plain one.
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 0);
    TwoWire::i2c_handle = opened;
    fake.log.clear();
    Wire.receiveFrom(0x48, 2);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "read 0x48 2"}));

    transmit(0x48, {0x00}, false);
    // Kept bytes belong to the descriptor they were kept on. With another number in i2c_handle
    // they are neither sent nor combined, only dropped.
    TwoWire::i2c_handle += 1;  // another descriptor
    fake.log.clear();
    Wire.receiveFrom(0x48, 2);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "read 0x48 2"}));
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    // Only the number was changed; the bus is still open under the old one.
    TwoWire::i2c_handle -= 1;
}

TEST_F(WireRulesTest, BeforeBeginKeepingDoesNothing)
{
    Wire.startTransmission(0x48);
    // Status 0 with nothing kept: the read after it returns 0, and neither the fake nor the board
    // sees a call.
    EXPECT_EQ(Wire.finishTransmission(false), 0);
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 0);
    EXPECT_EQ(fake.log, Log{});
    EXPECT_EQ(b.trace(), Trace{});
}
