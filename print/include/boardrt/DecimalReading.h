// SPDX-License-Identifier: MIT
// Reading decimal integers from text as the board's atoi and atol do, with
// 32-bit saturation, and a strict form for command-line arguments.
//
// Compatibility: the rules are the board's C library's: leading white space,
// an optional sign, then decimal digits up to the first other character;
// a value beyond the signed 32-bit range gives the nearest end of it. (The
// conversions' parseDecimal wraps modulo 2^32 instead, on purpose.)
#pragma once

#include <cstdint>

namespace boardrt {

struct DecimalReading {
    int32_t value;    // 0 when there are no digits
    const char* end;  // the first character not read (the text itself when no digits)
    bool hasDigits;
};

// Reads the integer at the start of `text` (not null).
DecimalReading readDecimal(const char* text);

// True when the whole of `text` is one such integer, with at least one digit
// and nothing after it; `value` is set only then.
bool readWholeDecimal(const char* text, int32_t& value);

}  // namespace boardrt
