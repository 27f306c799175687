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

const std::string i2cFailed = "i2c transaction failed\r\n";
using Log = std::vector<std::string>;

}  // namespace

// The board holds the bus Wire opens; every transfer goes to the fake.
class WireRulesTest : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        TwoWire::useTransport(&fake);
    }

    void TearDown() override
    {
        TwoWire::useTransport(nullptr);
        for (const std::string& line : b.trace()) {
            EXPECT_TRUE(line == openBus() || line == closeBus())
                << "reached the board past the transport: " << line;
        }
        WireTest::TearDown();
    }

    void begin()
    {
        Wire.begin();
        fake.log.clear();
    }

    // The bus closed and Wire's state as at start, then begin() again.
    void reopen()
    {
        if (TwoWire::i2c_handle != 0) {
            close(TwoWire::i2c_handle);
        }
        resetWireState();
        Wire.begin();
    }

    // A transmission of `bytes` to `address`, ended with or without a stop.
    uint8_t transmit(int address, const Bytes& bytes, bool stop = true)
    {
        Wire.startTransmission(address);
        for (uint8_t byte : bytes) {
            Wire.write(byte);
        }
        return Wire.finishTransmission(stop);
    }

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
    other.write(uint8_t{0x00});
    Wire.write(uint8_t{0x01});
    EXPECT_EQ(other.finishTransmission(), 0);
    EXPECT_EQ(fake.log.back(), "write 0x68: 00 01");

    fake.chip = {0x11, 0x22};
    other.receiveFrom(0x68, 2);
    EXPECT_EQ(Wire.available(), 2);
    EXPECT_EQ(Wire.read(), 0x11);
    EXPECT_EQ(other.read(), 0x22);
}

TEST_F(WireRulesTest, BeginDuringATransmissionKeepsQueueing)
{
    begin();
    Wire.startTransmission(0x68);
    Wire.write(uint8_t{0x05});
    Wire.begin();
    Wire.write(uint8_t{0x00});
    Wire.write(uint8_t{0x42});
    EXPECT_EQ(Wire.finishTransmission(), 0);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x68", "write 0x68: 00 42"}));
}

// --- selection --------------------------------------------------------------

namespace {

struct RuleSelection {
    const char* what;
    std::function<void()> call;
    Log expected;
};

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
    begin();
    (c.mode ? fake.tenBitAnswers : fake.addressAnswers).push_back({c.error});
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
        ASSERT_EQ(Wire.write(static_cast<uint8_t>(i)), 1u) << i;
    }
    EXPECT_EQ(Wire.writeError, 0);
    EXPECT_EQ(Wire.write(uint8_t{0xEE}), 0u);
    EXPECT_EQ(Wire.writeError, 1);
    EXPECT_EQ(Wire.finishTransmission(), 0);
    std::string all = "write 0x68:";
    for (int i = 0; i < 32; ++i) {
        char piece[4];
        snprintf(piece, sizeof piece, " %02x", i);
        all += piece;
    }
    EXPECT_EQ(fake.log.back(), all);

    // A run past the end: the first 32 go, the count comes back whole.
    uint8_t run[40];
    for (int i = 0; i < 40; ++i) {
        run[i] = static_cast<uint8_t>(0x80 + i);
    }
    Wire.writeError = 0;
    Wire.startTransmission(0x68);
    EXPECT_EQ(Wire.write(run, sizeof run), 40u);
    EXPECT_EQ(Wire.writeError, 1);
    EXPECT_EQ(TwoWire::txBufferLength, 32);
    EXPECT_EQ(Wire.finishTransmission(), 0);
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
    Wire.flush();
    EXPECT_EQ(TwoWire::txBufferLength, 1);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x68"}));
}

namespace {

struct WriteOutcome {
    const char* what;
    FakeTransport::Answer answer;
    uint8_t status;
};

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
    uint8_t status = 0xFF;
    const std::string out = stdoutOf([&] { status = transmit(0x68, {0x00, 0x07, 0x05}); });
    EXPECT_EQ(status, GetParam().status);
    EXPECT_EQ(out, GetParam().status == 0 ? "" : i2cFailed);
    EXPECT_EQ(TwoWire::transmitting, 0);
    EXPECT_EQ(TwoWire::txBufferIndex, 0);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    EXPECT_EQ(fake.log.back(), "write 0x68: 00 07 05");
}

INSTANTIATE_TEST_SUITE_P(Wire, AWriteOutcome, ::testing::ValuesIn(writeOutcomes),
                         boardrt::test::CaseName());

// --- reads --------------------------------------------------------------------

namespace {

struct Quantity {
    const char* what;
    int quantity;
    uint8_t asked;
};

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
    TwoWire::rxBufferLength = 4;
    EXPECT_EQ(Wire.receiveFrom(0x68, c.quantity), c.asked);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x68", "read 0x68 " + std::to_string(c.asked)}));
    EXPECT_EQ(Wire.available(), static_cast<int>(c.asked));
}

INSTANTIATE_TEST_SUITE_P(Wire, TheQuantity, ::testing::ValuesIn(quantities),
                         boardrt::test::CaseName());

TEST_F(WireRulesTest, BytesAbove127ReadAsPositive)
{
    begin();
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
    fake.readAnswers.push_back({0, 5});
    EXPECT_EQ(Wire.receiveFrom(0x68, 7), 5);
    EXPECT_EQ(Wire.available(), 5);
    for (int expected = 1; expected <= 5; ++expected) {
        EXPECT_EQ(Wire.read(), expected);
    }
    EXPECT_EQ(Wire.read(), -1);
    EXPECT_EQ(TwoWire::rxBufferIndex, 5);
    EXPECT_EQ(Wire.available(), 0);
}

TEST_F(WireRulesTest, AFailedReadLeavesTheBufferEmptyAndSaysNothing)
{
    for (int error : {EIO, ENXIO}) {
        SCOPED_TRACE(error);
        begin();
        Wire.receiveFrom(0x68, 3);  // something in the buffer before
        fake.readAnswers.push_back({error});
        uint8_t count = 0xFF;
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
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(transmit(0x48, {0x00}, false), 0); }), "");
    EXPECT_EQ(TwoWire::transmitting, 0);
    EXPECT_EQ(TwoWire::txBufferLength, 1);  // kept, not sent
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48"}));
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 2);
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
    Wire.receiveFrom(0x50, 1);  // moves the target, leaves the queue
    Wire.finishTransmission(false);
    fake.log.clear();
    Wire.receiveFrom(0x50, 2);
    EXPECT_EQ(fake.log, (Log{"functionality", "combined 0x50: 03 / 2"}));

    // Ten-bit: the combined transfer carries the address as it is.
    transmit(300, {0x04}, false);
    fake.log.clear();
    Wire.receiveFrom(300, 1);
    EXPECT_EQ(fake.log, (Log{"combined 0x12c: 04 / 1"}));
}

TEST_F(WireRulesTest, WithoutPlainMessagesKeptBytesAndTheReadAreTwoTransactions)
{
    for (int refused : {0, EOPNOTSUPP}) {
        SCOPED_TRACE(refused);
        reopen();
        boardrt::test::FakeTransport smbusOnly;
        smbusOnly.adapter = {0x0FFF0000UL, refused};  // SMBus only, or no answer
        TwoWire::useTransport(&smbusOnly);
        Wire.begin();
        smbusOnly.chip = {0x19, 0x00, 0x18, 0x80};
        smbusOnly.log.clear();
        transmit(0x48, {0x00}, false);
        EXPECT_EQ(Wire.receiveFrom(0x48, 2), 2);
        EXPECT_EQ(Wire.read(), 0x19);
        transmit(0x48, {0x00}, false);
        EXPECT_EQ(Wire.receiveFrom(0x48, 2), 2);
        EXPECT_EQ(Wire.read(), 0x18);
        EXPECT_EQ(smbusOnly.log,
                  (Log{"mode 7", "select 0x48", "functionality", "write 0x48: 00", "mode 7",
                       "select 0x48", "read 0x48 2", "mode 7", "select 0x48", "write 0x48: 00",
                       "mode 7", "select 0x48", "read 0x48 2"}));
        EXPECT_EQ(smbusOnly.questions, 1);
        TwoWire::useTransport(&fake);
    }
}

TEST_F(WireRulesTest, ANewOpenAsksTheAdapterAgain)
{
    begin();
    transmit(0x48, {0x00}, false);
    Wire.receiveFrom(0x48, 2);
    reopen();
    transmit(0x48, {0x00}, false);
    Wire.receiveFrom(0x48, 2);
    EXPECT_EQ(fake.questions, 2);
}

namespace {

struct CombinedFailure {
    const char* what;
    FakeTransport::Answer answer;
};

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
    Wire.receiveFrom(0x48, 3);  // something in the buffer before
    transmit(0x48, {0x00}, false);
    fake.combinedAnswers.push_back(GetParam().answer);
    uint8_t count = 0xFF;
    EXPECT_EQ(stdoutOf([&] { count = Wire.receiveFrom(0x48, 2); }), i2cFailed);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Wire.available(), 0);
    EXPECT_EQ(Wire.read(), -1);
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    // Nothing is left kept: the next transmission is a plain one.
    fake.log.clear();
    EXPECT_EQ(transmit(0x48, {0x01}), 0);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "write 0x48: 01"}));
}

INSTANTIATE_TEST_SUITE_P(Wire, ACombinedTransferThatFails, ::testing::ValuesIn(combinedFailures),
                         boardrt::test::CaseName());

namespace {

struct KeptThenOther {
    const char* what;
    std::function<void()> call;
    Log after;  // what follows the kept bytes' own write
};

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
    const bool finishing = std::string(GetParam().what) == "finishTransmission";
    EXPECT_EQ(stdoutOf([&] {
                  if (finishing) {
                      EXPECT_EQ(Wire.finishTransmission(), 4);
                  } else {
                      GetParam().call();
                  }
              }),
              i2cFailed);
    EXPECT_EQ(fake.log.size(), 3u + GetParam().after.size());
}

INSTANTIATE_TEST_SUITE_P(Wire, KeptBytesBeforeAnotherOperation, ::testing::ValuesIn(keptThenOthers),
                         boardrt::test::CaseName());

TEST_F(WireRulesTest, KeptBytesOutlastWhatMakesNoTransfer)
{
    begin();
    transmit(0x48, {0x00}, false);
    fake.log.clear();
    EXPECT_EQ(Wire.write(uint8_t{0x55}), 1u);  // outside a transmission: dropped
    Wire.read();
    Wire.available();
    Wire.peek();
    Wire.flush();
    Wire.begin(0x10);
    EXPECT_EQ(Wire.finishTransmission(false), 0);  // kept still
    Wire.setBusFrequency(9999);  // refused; a rate taken leaves them too (BusClockTest)
    EXPECT_EQ(fake.log, Log{});
    EXPECT_EQ(TwoWire::txBufferLength, 1);
    Wire.receiveFrom(0x48, 2);
    EXPECT_EQ(fake.log, (Log{"functionality", "combined 0x48: 00 / 2"}));
}

TEST_F(WireRulesTest, AnEmptyKeptQueueIsAnEmptyWriteMessage)
{
    begin();
    Wire.startTransmission(0x48);
    Wire.finishTransmission(false);
    Wire.receiveFrom(0x48, 1);
    EXPECT_EQ(fake.log.back(), "combined 0x48: / 1");
}

TEST_F(WireRulesTest, KeptBytesWithoutAKnownDeviceGoOnTheirOwn)
{
    begin();
    Wire.finishTransmission(false);  // nothing selected since the bus opened
    Wire.receiveFrom(0x48, 1);
    EXPECT_EQ(fake.log, (Log{"write 0xffffffff:", "mode 7", "select 0x48", "read 0x48 1"}));
}

TEST_F(WireRulesTest, KeptBytesAreDroppedWithTheirDescriptor)
{
    begin();
    transmit(0x48, {0x00}, false);
    const int32_t opened = TwoWire::i2c_handle;
    TwoWire::i2c_handle = 0;  // reads as not opened
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 0);
    TwoWire::i2c_handle = opened;
    fake.log.clear();
    Wire.receiveFrom(0x48, 2);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "read 0x48 2"}));

    transmit(0x48, {0x00}, false);
    TwoWire::i2c_handle += 1;  // another descriptor
    fake.log.clear();
    Wire.receiveFrom(0x48, 2);
    EXPECT_EQ(fake.log, (Log{"mode 7", "select 0x48", "read 0x48 2"}));
    EXPECT_EQ(TwoWire::txBufferLength, 0);
    TwoWire::i2c_handle -= 1;
}

TEST_F(WireRulesTest, BeforeBeginKeepingDoesNothing)
{
    Wire.startTransmission(0x48);
    EXPECT_EQ(Wire.finishTransmission(false), 0);
    EXPECT_EQ(Wire.receiveFrom(0x48, 2), 0);
    EXPECT_EQ(fake.log, Log{});
    EXPECT_EQ(b.trace(), Trace{});
}
