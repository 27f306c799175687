// One fixture for the I2C master on the simulated board: a fresh board and
// the class-wide state of TwoWire as at program start.
#pragma once

#include "FakeBoard.h"
#include <boardrt/TwoWire.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Trace = std::vector<std::string>;

class WireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.reset();
        TwoWire::i2c_handle = 0;
        memset(TwoWire::rxBuffer, 0, sizeof TwoWire::rxBuffer);
        memset(TwoWire::txBuffer, 0, sizeof TwoWire::txBuffer);
        TwoWire::rxBufferIndex = 0;
        TwoWire::rxBufferLength = 0;
        TwoWire::txBufferIndex = 0;
        TwoWire::txBufferLength = 0;
        TwoWire::transmitting = 0;
        Wire.writeError = 0;
    }

    // Wire.begin() on a board that has the bus, then a clean record.
    void begin()
    {
        Wire.begin();
        ASSERT_TRUE(b.owns(TwoWire::i2c_handle));
        b.calls.clear();
    }

    // What `action` printed on standard output.
    template <typename Action>
    std::string stdoutOf(Action action)
    {
        ::testing::internal::CaptureStdout();
        action();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
};
