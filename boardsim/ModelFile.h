// SPDX-License-Identifier: MIT
// Whole files of raw bytes that chip models read at make and write at the
// end of a run (an EEPROM's contents, initial registers).
//
// They go straight to the kernel, past the board's own open, read and
// write: under the preload those are the board's entry points, and a model
// runs while the board is busy with a call.
//
// A run reads each file once: the boardsim command reads it (every later
// read in that process gives the same bytes, so a pipe is not drained by a
// second look), and the run's other processes take the chips' contents from
// the shared block without opening the file at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace boardrt::sim {

// How readModelFile reads in this process.
enum class ModelFileReads {
    everyTime,  // from the file at each call (the default)
    once,       // from the file at the first call for a path, the same bytes after it
    none,       // not at all: the contents come from the run's shared block
};
void setModelFileReads(ModelFileReads how);
ModelFileReads modelFileReads();

// The whole file into `out`. False with the errno in `error`; at most
// `limit` bytes are read (more gives EFBIG). Under ModelFileReads::none,
// true with nothing read.
bool readModelFile(const std::string& path, std::vector<uint8_t>& out, size_t limit, int& error);

// The whole file into `out` whatever ModelFileReads says (the run's own
// files); as readModelFile otherwise.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit, int& error);

// `count` bytes as the whole new contents of the file: written into a new
// file beside it and renamed over it, so that the file holds either its old
// contents or the new ones, never a part. A symbolic link is followed (the
// file it names is replaced, the link stays); an existing file keeps its
// permission bits, a new one is made 0666 less the umask. False with the
// errno in `error` (the old contents are then untouched).
bool writeModelFile(const std::string& path, const uint8_t* bytes, size_t count, int& error);

// The file `path` names once every symbolic link is followed, the last one
// too when the file it points to is not there yet; "" with the errno in
// `error` when a folder on the way is missing or the links loop.
std::string resolvedPath(const std::string& path, int& error);

// Whether writeModelFile could replace the file: a new file can be made in
// its folder (it is made and removed again), and an existing file is a
// writable regular one. False with the errno in `error` (EISDIR for a
// folder, EINVAL for something other than a regular file).
bool canReplaceFile(const std::string& path, int& error);

}  // namespace boardrt::sim
