// SPDX-License-Identifier: MIT
// One fixture for the I2C master on the simulated board: a fresh board and
// the class-wide state of TwoWire as at program start; at the end, no board
// file left open but the bus Wire holds.
#pragma once

#include "BusTrace.h"
#include "FakeBoard.h"
#include "TestSupport.h"
#include "WireState.h"
#include <boardrt/TwoWire.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The expected call lines and faults (BusTrace.h), and the output capture.
using namespace boardrt::test;

class WireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.reset();
        boardrt::test::resetWireState();
    }

    // Wire keeps its bus open by design; any other board file still open
    // (the bus-clock device above all) was leaked.
    void TearDown() override
    {
        const size_t held = b.owns(TwoWire::i2c_handle) ? 1 : 0;
        EXPECT_EQ(b.openCount(), held) << "board files left open";
        if (held != 0) {
            EXPECT_EQ(b.pathOf(TwoWire::i2c_handle), busPath());
        }
    }

    // Wire.begin() on a board that has the bus, then a clean record.
    void begin()
    {
        Wire.begin();
        ASSERT_TRUE(b.owns(TwoWire::i2c_handle));
        b.calls.clear();
    }

    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
};

// WireTest with one case of a table as its parameter.
template <typename Case>
class WireCaseTest : public WireTest, public ::testing::WithParamInterface<Case> {
};
