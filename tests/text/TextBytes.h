// SPDX-License-Identifier: MIT
// Building and inspecting TextString blocks byte for byte in tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boardrt/TextString.h>

// A string that holds the given bytes exactly, embedded zeros included.
inline TextString bytesOf(const std::string& bytes)
{
    TextString s("");
    if (!s.reserve(static_cast<unsigned>(bytes.size()))) {
        ADD_FAILURE() << "no block for " << bytes.size() << " bytes";
        return s;  // nothing copied into a block that is not there
    }
    memcpy(s.buffer, bytes.data(), bytes.size() + 1);
    s.textLength = static_cast<unsigned>(bytes.size());
    return s;
}

// The whole block, terminator included.
inline std::vector<char> blockOf(const TextString& s)
{
    return std::vector<char>(s.buffer, s.buffer + s.capacity + 1);
}
