// SPDX-License-Identifier: MIT
// The start of a decimal integer in text, as the C library's atoi reads it.
#pragma once

#include <cctype>

namespace boardrt_detail {

// Skips leading white space and an optional sign; says whether it was '-'.
// Shared by parseDecimal (which wraps) and readDecimal (which saturates).
inline const unsigned char* skipBlanksAndSign(const char* text, bool& negative)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isspace(*p)) {
        ++p;
    }
    negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    return p;
}

}  // namespace boardrt_detail
