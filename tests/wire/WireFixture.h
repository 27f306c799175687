// SPDX-License-Identifier: MIT
// The fixture of the I2C master on the simulated board: the board's base
// fixture (BoardFixture.h) and Wire.begin() with a clean record.
#pragma once

#include <gtest/gtest.h>

#include <boardrt/TwoWire.h>

#include "BoardFixture.h"

class WireTest : public BoardTest {
protected:
    // Wire.begin() on a board that has the bus, then a clean record.
    void begin()
    {
        Wire.begin();
        ASSERT_TRUE(b.owns(TwoWire::i2c_handle));
        b.calls.clear();
    }
};

// WireTest with one case of a table as its parameter.
template <typename Case>
using WireCaseTest = CaseTest<WireTest, Case>;
