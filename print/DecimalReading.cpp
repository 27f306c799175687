// SPDX-License-Identifier: MIT
// Reading decimal integers from text with 32-bit saturation, and whole
// numbers in decimal or hexadecimal.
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

bool readWholeNumber(const char* text, int32_t& value)
{
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return readWholeDecimal(text, value);
    }
    const char* p = text + 2;
    if (*p == '\0') {
        return false;
    }
    uint32_t total = 0;
    for (; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        if (total > 0x7FFFFFFFu >> 4) {
            return false;  // another digit would pass 0x7FFFFFFF
        }
        total = total << 4 | digit;
    }
    value = static_cast<int32_t>(total);
    return true;
}

}  // namespace boardrt
