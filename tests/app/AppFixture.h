// One fixture for rtc-test's hooks on the simulated board: a fresh board
// and bus, a command line, and what setup and loop print.
#pragma once

#include <boardrt/BoardRuntime.h>
#include "FakeBoard.h"
#include "RtcClock.h"
#include <boardrt/TwoWire.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Trace = std::vector<std::string>;

struct Output {
    std::string out;
    std::string err;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        b.reset();
        TwoWire::i2c_handle = 0;
        TwoWire::rxBufferIndex = TwoWire::rxBufferLength = 0;
        TwoWire::txBufferIndex = TwoWire::txBufferLength = 0;
        TwoWire::transmitting = 0;
        setCommandLine({});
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

    template <typename Hook>
    Output outputOf(Hook hook)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        hook();
        fflush(stdout);
        Output o;
        o.out = ::testing::internal::GetCapturedStdout();
        o.err = ::testing::internal::GetCapturedStderr();
        return o;
    }

    Output runSetup(const std::vector<std::string>& args)
    {
        setCommandLine(args);
        return outputOf(setup);
    }

    Output runLoop() { return outputOf(loop); }

    boardrt::sim::FakeBoard& b = boardrt::sim::theBoard();
    std::vector<std::string> words;
    std::vector<char*> pointers;
};
