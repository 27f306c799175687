// SPDX-License-Identifier: MIT
// The base fixture of the tests on the simulated board's link seam: a fresh
// board and TwoWire's class-wide state as at program start; at the end, no
// board file left open but the bus Wire holds.
#pragma once

#include <cstddef>

#include <gtest/gtest.h>

#include <boardrt/TwoWire.h>

#include "BusTrace.h"
#include "FakeBoard.h"
#include "TestSupport.h"
#include "WireState.h"

// The expected call lines and faults (BusTrace.h), the output capture and
// case names (TestSupport.h).
using namespace boardrt::test;

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.reset();
        resetWireState();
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

    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
};

// `Fixture` with one case of a table as its parameter.
template <typename Fixture, typename Case>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case> {
};
