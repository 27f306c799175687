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

// A device description with the value of every file option (file=,
// init-file=: a KEY ending in "file") and a chip library's relative path
// made absolute from `folder`; the rest as it was.
std::string withAbsoluteFiles(const std::string& description, const std::string& folder);

// --- the run's settings file --------------------------------------------------
// The boardsim command hands every process of a run the same settings in a
// file of the run: a sealed memory file it keeps open, named by the
// environment variable runSettingsVariable (/proc/PID/fd/N). It holds
// NAME=VALUE entries, each ending with a NUL: the BOARD_* settings as the
// command checked them (paths absolute), and the run's own entries: the
// shared block (sharedBoardVariable, SharedBoard.h) and the log
// (runLogEntry). A process of the run is set up from it alone: its
// environment has no room for a large board, and may hold leftovers.
constexpr char runSettingsVariable[] = "BOARDSIM_SETTINGS";
// "FD DEVICE INODE": the run's log, open as FD in every process; a process
// whose FD is another file (closed and reused) opens the log again.
constexpr char runLogEntry[] = "BOARDSIM_LOG";

std::string joinEntries(const std::vector<std::string>& entries);
std::vector<std::string> splitEntries(const std::string& text);
// The value of the first NAME= entry, or nullptr.
const char* entryValue(const std::vector<std::string>& entries, const char* name);
// The entries of the settings file at `path`. False with a line in `error`.
bool readRunSettings(const std::string& path, std::vector<std::string>& entries,
                     std::string& error);

// Reads the BOARD_* entries of `environment` (NAME=VALUE strings ending
// with a null pointer, as `environ`) into `out`. `devices`, when given,
// stands for BOARD_DEVICES, with each description's origin. False, with
// one line in `error` naming the setting or description and what it
// allows, when anything is not right; `out` is then not to be used.
bool parseSettings(const char* const* environment, BoardConfig& out, std::string& error,
                   const std::vector<DeviceText>* devices = nullptr);

}  // namespace boardrt::sim
