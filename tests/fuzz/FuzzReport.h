// SPDX-License-Identifier: MIT
// How a fuzz target reports a mismatch: the message on standard error, then
// abort, so that libFuzzer keeps the input that caused it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "MISMATCH: ");
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
    va_end(args);
    abort();
}

// Bytes as a quoted text, anything outside printable ASCII as \xNN.
inline std::string shown(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

}  // namespace fuzz
