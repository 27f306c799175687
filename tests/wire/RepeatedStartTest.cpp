// SPDX-License-Identifier: MIT
// finishTransmission(false) on the simulated board's configured bus: the
// exact system calls of a kept write joined to a read by a repeated start,
// of the two transactions an adapter that will not say gets, of the SMBus
// transfers an SMBus adapter gets, of kept bytes sent by the operation that
// follows, and of the failures.
#include <cerrno>

#include "WireFixture.h"

namespace {

const std::string i2cFailed = "i2c transaction failed\r\n";

constexpr unsigned long requestFunctionality = 0x705;  // I2C_FUNCS

std::string hexByte(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "%02x", value);
    return text;
}

std::string address(int value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

// "ioctl /dev/i2c-N 0x705 -> 0x0fff800d": the adapter's functionality
// asked; `answer` the bits as the board gives them.
std::string askFunctionality(const std::string& answer)
{
    return "ioctl " + busPath() + " 0x705 -> " + answer;
}

// "ioctl /dev/i2c-N 0x707 2 [w@0x68 00, r@0x68 7: 07 05 ...]": one
// combined transfer of `written` to `device`, then `asked` bytes read
// (`delivered` when it went through).
std::string combined(int device, const Bytes& written, size_t asked, const Bytes* delivered)
{
    std::string line = "ioctl " + busPath() + " 0x707 2 [w@" + address(device);
    for (uint8_t byte : written) {
        line += " " + hexByte(byte);
    }
    line += ", r@" + address(device) + " " + std::to_string(asked);
    if (delivered != nullptr) {
        line += ":";
        for (uint8_t byte : *delivered) {
            line += " " + hexByte(byte);
        }
    }
    return line + "]";
}

}  // namespace

class RepeatedStartTest : public WireTest {
protected:
    // The board's functionality bits, as its first answer shows them.
    std::string functionality()
    {
        for (const boardrt::sim::Call& call : b.calls) {
            if (call.op == boardrt::sim::Op::Ioctl && call.request == requestFunctionality) {
                return call.note.substr(3);
            }
        }
        return "(not asked)";
    }

    void keep(int device, const Bytes& bytes)
    {
        Wire.startTransmission(device);
        for (uint8_t byte : bytes) {
            Wire.write(byte);
        }
        EXPECT_EQ(Wire.finishTransmission(false), 0);
    }
};

TEST_F(RepeatedStartTest, AKeptWriteAndTheReadAreOneCombinedTransfer)
{
    begin();
    b.rtc().setRegisters({0x07, 0x05, 0x09, 0x04, 0x14, 0x03, 0x24});
    keep(0x68, {0x00});
    EXPECT_EQ(b.trace(), selectChip(0x68));  // nothing sent yet
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(Wire.receiveFrom(0x68, 7), 7); }), "");
    const Bytes clock{0x07, 0x05, 0x09, 0x04, 0x14, 0x03, 0x24};
    Trace expected = selectChip(0x68);
    expected.push_back(askFunctionality(functionality()));
    expected.push_back(combined(0x68, {0x00}, 7, &clock));
    EXPECT_EQ(b.trace(), expected);
    EXPECT_EQ(b.trace(boardrt::sim::Op::Ioctl).size(), 4u);
    EXPECT_TRUE(b.trace(boardrt::sim::Op::Write).empty());
    EXPECT_TRUE(b.trace(boardrt::sim::Op::Read).empty());
    for (uint8_t byte : clock) {
        EXPECT_EQ(Wire.read(), byte);
    }

    // The adapter is asked once; from register 4 this time.
    b.calls.clear();
    keep(0x68, {0x04});
    Wire.receiveFrom(0x68, 3);
    const Bytes date{0x14, 0x03, 0x24};
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68), combined(0x68, {0x04}, 3, &date)}));
    EXPECT_EQ(Wire.read(), 0x14);
}

TEST_F(RepeatedStartTest, WhenTheAdapterWillNotSayItIsTwoTransactions)
{
    begin();
    b.refuseIoctl(requestFunctionality, EOPNOTSUPP);
    b.rtc().setRegisters({0x07, 0x05, 0x09});
    keep(0x68, {0x01});
    EXPECT_EQ(Wire.receiveFrom(0x68, 2), 2);
    keep(0x68, {0x00});
    EXPECT_EQ(Wire.receiveFrom(0x68, 1), 1);
    EXPECT_EQ(b.trace(),
              (Trace{tenBit(0), selectAddress(0x68),
                     "ioctl " + busPath() + " 0x705 0" + failedWith(EOPNOTSUPP), chipWrite({0x01}),
                     tenBit(0), selectAddress(0x68), chipRead(2, {0x05, 0x09}), tenBit(0),
                     selectAddress(0x68), chipWrite({0x00}), tenBit(0), selectAddress(0x68),
                     chipRead(1, {0x07})}));
}

// An SMBus adapter (no plain I2C messages): the kept register number and
// the read are one I2C block read, the adapter asked only once; a write
// the adapter refuses goes again as the SMBus write of the same bytes, and
// a read no SMBus transfer carries fails with the line.
TEST_F(RepeatedStartTest, AnSmbusAdapterGetsTheSmbusTransferOfTheSameBytes)
{
    b.bus().setAdapter(boardrt::sim::AdapterKind::smbus);
    begin();
    b.rtc().setRegisters({0x07, 0x05, 0x09});
    keep(0x68, {0x01});
    EXPECT_EQ(Wire.receiveFrom(0x68, 2), 2);
    EXPECT_EQ(Wire.read(), 0x05);
    keep(0x68, {0x02});
    EXPECT_EQ(Wire.receiveFrom(0x68, 1), 1);
    EXPECT_EQ(Wire.read(), 0x09);
    EXPECT_EQ(
        b.trace(),
        (Trace{tenBit(0), selectAddress(0x68), askFunctionality("0x0fff8000"),
               "ioctl " + busPath() + " 0x720 read i2c-block 0x01 [w@0x68 01, r@0x68 2: 05 09]",
               tenBit(0), selectAddress(0x68),
               "ioctl " + busPath() + " 0x720 read i2c-block 0x02 [w@0x68 02, r@0x68 1: 09]"}));
}

TEST_F(RepeatedStartTest, OnAnSmbusAdapterARefusedWriteGoesAsSmbus)
{
    b.bus().setAdapter(boardrt::sim::AdapterKind::smbus);
    begin();
    uint8_t status = 0xFF;
    EXPECT_EQ(stdoutOf([&] {
                  Wire.startTransmission(0x68);
                  Wire.write(uint8_t{0x08});
                  Wire.write(uint8_t{0x5A});
                  status = Wire.finishTransmission();
              }),
              "");
    EXPECT_EQ(status, TwoWire::transmissionSent);
    EXPECT_EQ(b.rtc().regs[8], 0x5A);
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(Wire.receiveFrom(0x68, 7), 0); }), i2cFailed);
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68),
                                chipWrite({0x08, 0x5A}) + failedWith(EOPNOTSUPP),
                                askFunctionality("0x0fff8000"),
                                "ioctl " + busPath() + " 0x720 write i2c-block 0x08 [w@0x68 08 5a]",
                                tenBit(0), selectAddress(0x68)}));
}

TEST_F(RepeatedStartTest, KeptBytesGoOnTheirOwnBeforeAnotherTransfer)
{
    begin();
    keep(0x68, {0x08, 0x5A});
    Wire.startTransmission(0x68);
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68), chipWrite({0x08, 0x5A}), tenBit(0),
                                selectAddress(0x68)}));
    EXPECT_EQ(b.rtc().regs[8], 0x5A);

    b.calls.clear();
    keep(0x68, {0x09, 0x33});
    EXPECT_EQ(Wire.receiveFrom(0x50, 1), 0);  // no chip there
    EXPECT_EQ(b.trace(),
              (Trace{tenBit(0), selectAddress(0x68), chipWrite({0x09, 0x33}), tenBit(0),
                     selectAddress(0x50), "read " + busPath() + "@0x50 1" + failedWith(ENXIO)}));

    b.calls.clear();
    keep(0x68, {0x0A, 0x44});
    EXPECT_EQ(Wire.finishTransmission(), 0);
    Wire.begin();
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68), chipWrite({0x0A, 0x44})}));

    b.calls.clear();
    keep(0x68, {0x0B, 0x55});
    Wire.begin();
    Wire.setBusFrequency(100000);  // the bus clock only: they stay kept
    EXPECT_EQ(b.trace(), (Trace{tenBit(0), selectAddress(0x68), chipWrite({0x0B, 0x55}),
                                openBusClock(), setBusClock(100000), closeBusClock()}));
}

TEST_F(RepeatedStartTest, KeptBytesOutlastTheBusClock)
{
    begin();
    keep(0x68, {0x00});
    Wire.setBusFrequency(400000);
    b.calls.clear();
    Wire.receiveFrom(0x68, 1);
    const Bytes seconds{b.rtc().regs[0]};
    ASSERT_EQ(b.trace().size(), 2u);
    EXPECT_EQ(b.trace().back(), combined(0x68, {0x00}, 1, &seconds));
}

TEST_F(RepeatedStartTest, ACombinedTransferNobodyAnswersFails)
{
    begin();
    keep(0x50, {0x00});
    uint8_t count = 0xFF;
    EXPECT_EQ(stdoutOf([&] { count = Wire.receiveFrom(0x50, 2); }), i2cFailed);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Wire.available(), 0);
    EXPECT_EQ(b.trace().back(), combined(0x50, {0x00}, 2, nullptr) + failedWith(ENXIO));
}

TEST_F(RepeatedStartTest, KeptBytesThatFailAloneSayWhatFinishTransmissionSays)
{
    begin();
    keep(0x68, {0x00});
    b.writeFault = failsOnce(EIO);
    EXPECT_EQ(stdoutOf([&] { Wire.startTransmission(0x68); }), i2cFailed);
    keep(0x68, {0x00});
    b.writeFault = cutOnceTo(0);
    uint8_t status = 0;
    EXPECT_EQ(stdoutOf([&] { status = Wire.finishTransmission(); }), i2cFailed);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(b.trace(boardrt::sim::Op::Write).size(), 2u);
}
