// SPDX-License-Identifier: MIT
// The fixture of rtc-test's hooks on the simulated board: the board's base
// fixture (BoardFixture.h), a command line, and what setup and loop print.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/BoardRuntime.h>

#include "BoardFixture.h"
#include "RtcClock.h"

class AppTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        twelveHourClock = false;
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

    Output runSetup(const std::vector<std::string>& args)
    {
        setCommandLine(args);
        return outputOf(setup);
    }

    Output runLoop() { return outputOf(loop); }

    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// AppTest with one case of a table as its parameter.
template <typename Case>
using AppCaseTest = CaseTest<AppTest, Case>;
