// SPDX-License-Identifier: MIT
// Reading decimal integers from text with 32-bit saturation.
#include <cctype>

#include <boardrt/DecimalReading.h>

#include "DecimalPrefix.h"

namespace boardrt {

DecimalReading readDecimal(const char* text)
{
    bool negative = false;
    const unsigned char* p = boardrt_detail::skipBlanksAndSign(text, negative);
    if (!isdigit(*p)) {
        return {0, text, false};
    }
    // Magnitudes stop growing at the limit of their sign: saturation.
    const int64_t limit = negative ? INT64_C(2147483648) : INT64_C(2147483647);
    int64_t magnitude = 0;
    for (; isdigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) {
            magnitude = limit;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return {static_cast<int32_t>(value), reinterpret_cast<const char*>(p), true};
}

bool readWholeDecimal(const char* text, int32_t& value)
{
    DecimalReading reading = readDecimal(text);
    if (!reading.hasDigits || *reading.end != '\0') {
        return false;
    }
    value = reading.value;
    return true;
}

}  // namespace boardrt
