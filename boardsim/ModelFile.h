// SPDX-License-Identifier: MIT
// Whole files of raw bytes that chip models read at make and write at the
// end of a run (an EEPROM's contents, initial registers).
//
// They go straight to the kernel, past the board's own open, read and
// write: under the preload those are the board's entry points, and a model
// runs while the board is busy with a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace boardrt::sim {

// The whole file into `out`. False with the errno in `error`; at most
// `limit` bytes are read (more gives EFBIG).
bool readModelFile(const std::string& path, std::vector<uint8_t>& out, size_t limit, int& error);
// `count` bytes as the whole new contents of the file (made 0666 less the
// umask when missing). False with the errno in `error`.
bool writeModelFile(const std::string& path, const uint8_t* bytes, size_t count, int& error);

}  // namespace boardrt::sim
