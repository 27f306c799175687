// SPDX-License-Identifier: MIT
// The settings and device-description parser: every BOARD_* variable of an
// environment read into a BoardConfig, each value checked, each device
// description made once by its model to see that it describes a chip. A
// pure function of the environment it is given: the command checks a run
// with it before starting the program, the preload sets up each process
// from it.
#pragma once

#include <string>
#include <vector>

#include "BoardConfig.h"

namespace boardrt::sim {

// The bus this build plays (BOARDRT_I2C_DEVICE): the default of BOARD_BUS.
const char* configuredBus();

// Every BOARD_* name the board knows, in the order boardsim(1) lists them.
const std::vector<std::string>& settingNames();

// Of `known`, the word nearest to `word` when it looks like a typo of it
// (a few letters off); "" when none is near.
std::string nearestWord(const std::string& word, const std::vector<std::string>& known);

// One device description and where it came from, for messages: the
// problem is reported as "WHERE: PROBLEM".
struct DeviceText {
    std::string text;   // "[BUS:]ADDRESS=MODEL[,KEY=VALUE...]"
    std::string where;  // "--device 0x50=eeprom", "board.txt:3", ...
};

// The descriptions in a text of lines (BOARD_DEVICES, a board file), with
// their line numbers from 1; blank lines and lines whose first non-blank
// character is '#' are left out, blanks around a description too.
std::vector<std::pair<int, std::string>> descriptionLines(const std::string& text);

// Reads the BOARD_* entries of `environment` (NAME=VALUE strings ending
// with a null pointer, as `environ`) into `out`. `devices`, when given,
// stands for BOARD_DEVICES, with each description's origin. False, with
// one line in `error` naming the setting or description and what it
// allows, when anything is not right; `out` is then not to be used.
bool parseSettings(const char* const* environment, BoardConfig& out, std::string& error,
                   const std::vector<DeviceText>* devices = nullptr);

}  // namespace boardrt::sim
