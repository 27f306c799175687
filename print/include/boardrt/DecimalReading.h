// SPDX-License-Identifier: MIT
// Reading decimal integers from text as the board's atoi and atol do, with
// 32-bit saturation, and a strict form for command-line arguments.
//
// The rules: leading white space (isspace of each byte taken as unsigned:
// space, \t, \n, \v, \f and \r in the default locale), at most one '+' or
// '-' with nothing between it and the digits, then the digits '0'..'9' up to
// the first other character. TextString::toInteger reads its text with
// readDecimal; rtc-test checks its arguments with readWholeDecimal, the
// examples theirs with readWholeNumber (which also takes 0x50). Nothing
// allocates or keeps state.
//
// Compatibility: kept on purpose because programs written against this
// interface rely on them: the board's C library's rules above, and its
// saturation on every host: a value beyond the signed 32-bit range gives the
// nearest end of it ("99999999999" reads as 2147483647, "-99999999999" as
// -2147483648). The conversions' parseDecimal wraps modulo 2^32 instead,
// also on purpose.
#pragma once

#include <cstdint>

namespace boardrt {

struct DecimalReading {
    int32_t value;    // 0 when there are no digits
    const char* end;  // the first character not read (the text itself when no digits)
    bool hasDigits;
};

// Reads the integer at the start of `text` (not null). Saturates on purpose
// at -2^31 and 2^31 - 1 (parseDecimal in Conversions.h wraps). With no
// digits (also after white space or a sign) the reading is 0, `text`, false.
DecimalReading readDecimal(const char* text);

// True when the whole of `text` is one such integer, with at least one digit
// and nothing after it; `value` is set only then. Leading white space and a
// sign are allowed, trailing white space is not: " -7" is -7, "7 " is false.
bool readWholeDecimal(const char* text, int32_t& value);

// A number as people write one on a command line: readWholeDecimal's
// decimal ("80", " -7"), or "0x" or "0X" and one or more hexadecimal digits
// of either case up to 0x7FFFFFFF, with nothing before or after them
// ("0x50"). True and `value` set only for the whole text in one form; a
// leading zero keeps the text decimal ("010" is 10).
bool readWholeNumber(const char* text, int32_t& value);

}  // namespace boardrt
