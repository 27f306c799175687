// SPDX-License-Identifier: MIT
// One fixture for rtc-test's hooks on the simulated board: a fresh board
// and bus, a command line, and what setup and loop print; at the end, no
// board file left open but the bus Wire holds.
#pragma once

#include <boardrt/BoardRuntime.h>
#include "BusTrace.h"
#include "FakeBoard.h"
#include "RtcClock.h"
#include "TestSupport.h"
#include "WireState.h"
#include <boardrt/TwoWire.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The expected call lines and faults (BusTrace.h), the output capture.
using namespace boardrt::test;

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.reset();
        boardrt::test::resetWireState();
        twelveHourClock = false;
        setCommandLine({});
    }

    // The hooks keep Wire's bus open by design; any other board file still
    // open was leaked.
    void TearDown() override
    {
        const size_t held = b.owns(TwoWire::i2c_handle) ? 1 : 0;
        EXPECT_EQ(b.openCount(), held) << "board files left open";
        if (held != 0) {
            EXPECT_EQ(b.pathOf(TwoWire::i2c_handle), busPath());
        }
    }

    // argv[0] is "rtc-test", followed by `args`.
    void setCommandLine(const std::vector<std::string>& args)
    {
        words = args;
        words.insert(words.begin(), "rtc-test");
        pointers.clear();
        for (std::string& word : words) {
            pointers.push_back(word.data());
        }
        pointers.push_back(nullptr);
        argc = static_cast<int>(words.size());
        argv = pointers.data();
    }

    Output runSetup(const std::vector<std::string>& args)
    {
        setCommandLine(args);
        return boardrt::test::outputOf(setup);
    }

    Output runLoop() { return boardrt::test::outputOf(loop); }

    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// AppTest with one case of a table as its parameter.
template <typename Case>
class AppCaseTest : public AppTest, public ::testing::WithParamInterface<Case> {
};
