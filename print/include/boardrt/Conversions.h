// SPDX-License-Identifier: MIT
// Conversions between 32-bit integers and text, radix 2 to 36.
//
// unsignedToText and signedToText write an integer's digits and a zero
// terminator into a buffer the caller provides, with no size passed:
// exactly the digits (most significant first, no leading zeros; 0 gives "0")
// and the terminator are written, nothing behind them. TextString builds
// its integers with them. parseDecimal reads a decimal integer from the
// start of a text. None of them allocates or keeps state, so they may be
// used from any thread.
//
// Buffer sizes: the digits of 4294967295 in the radix and the terminator
// for unsignedToText, one byte more (the sign) for signedToText: 33 and 34
// bytes in radix 2, 11 and 12 in radix 10, 9 and 10 in radix 16. 34 bytes
// are enough for every radix.
//
// Radix: an int. 0 means 10; 2..36 are accepted; anything else (1, 37 and
// up, any negative radix) is refused, as is a null buffer: the call returns
// null and writes nothing, not even a sign. Digits above 9 are lowercase
// letters.
//
// Compatibility: kept on purpose because programs written against this
// interface rely on them: the three names outside any namespace; lowercase
// letters, unlike Print's uppercase; a '-' and the magnitude for a negative
// value in every radix (-255 in radix 16 is "-ff", not a bit pattern);
// radix 0 meaning 10 while radix 1 is refused (printInBase takes 1 as 10);
// 32-bit values on every host; parseDecimal wrapping modulo 2^32 rather than
// saturating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <boardrt/detail/DecimalPairs.h>

// The inline fast path of radix 10 and 16, and the out-of-line rest. An
// implementation detail, here only because the calls below are inline; not
// for applications, and free to change.
namespace boardrt_detail {

// Every radix and every refusal (Conversions.cpp).
char* unsignedToTextAnyRadix(uint32_t value, char* buffer, int radix);
char* signedToTextAnyRadix(int32_t value, char* buffer, int radix);

// Index of the top set bit of value (0 for 0 and 1); 31 ^ clz rather than
// 31 - clz, which x86 compilers turn into the one bit-scan instruction.
inline unsigned topBit(uint32_t value)
{
    return 31u ^ static_cast<unsigned>(__builtin_clz(value | 1u));
}

// Decimal digit counts by the index of the top bit: a value whose top bit is
// b has fewest digits, or one more from the power of ten `step` on. Entry b
// holds fewest * 2^32 + 2^32 - step (no second term when the step lies
// beyond 32 bits), so adding the value carries into the upper half exactly
// when it reaches the step.
struct DecimalCounts {
    uint64_t entries[32];
    constexpr DecimalCounts() : entries{}
    {
        for (unsigned b = 0; b < 32; ++b) {
            uint64_t fewest = 1, step = 10;
            while (step <= (uint64_t{1} << b)) {
                step *= 10;
                ++fewest;
            }
            const uint64_t carry = step > UINT32_MAX ? 0 : (uint64_t{1} << 32) - step;
            entries[b] = (fewest << 32) + carry;
        }
    }
};
inline constexpr DecimalCounts decimalCounts;

// Number of decimal digits of value (1 for 0).
inline unsigned decimalDigits(uint32_t value)
{
    return static_cast<unsigned>((value + decimalCounts.entries[topBit(value)]) >> 32);
}

// Writes the decimal digits of value so that they end just before `end`,
// two at a time from the back, and returns where they begin. The one
// decimal digit writer of the conversions and the print families.
__attribute__((always_inline)) inline char* decimalDigitsBefore(uint32_t value, char* end)
{
    char* pos = end;
    while (value >= 100u) {
        pos -= 2;
        memcpy(pos, decimalPairs.text + size_t{value % 100u} * 2, 2);
        value /= 100u;
    }
    if (value >= 10u) {
        pos -= 2;
        memcpy(pos, decimalPairs.text + size_t{value} * 2, 2);
    } else {
        *--pos = static_cast<char>('0' + value);
    }
    return pos;
}

// Writes the decimal digits of value and a terminator at out, most
// significant first: counts them, then fills them in from the back.
inline void writeDecimal(uint32_t value, char* out)
{
    char* end = out + decimalDigits(value);
    *end = '\0';
    decimalDigitsBefore(value, end);
}

// "00", "01", ... "ff": two hexadecimal digits per step.
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text{}
    {
        for (int i = 0; i < 512; ++i) {
            text[i] = "0123456789abcdef"[(i & 1) ? (i >> 1) & 0xF : i >> 5];
        }
    }
};
inline constexpr HexPairs hexPairs;

// Writes the lowercase hexadecimal digits of value and a terminator at out.
inline void writeHex(uint32_t value, char* out)
{
    char* pos = out + topBit(value) / 4u + 1u;
    *pos = '\0';
    while (value >= 0x100u) {
        pos -= 2;
        memcpy(pos, hexPairs.text + size_t{value & 0xFFu} * 2, 2);
        value >>= 8;
    }
    if (value >= 0x10u) {
        memcpy(pos - 2, hexPairs.text + size_t{value} * 2, 2);
    } else {
        pos[-1] = hexPairs.text[value * 2 + 1];
    }
}

}  // namespace boardrt_detail

// Writes the digits of `value` (lowercase letters) and a terminator into
// `buffer`, which must hold 33 bytes for radix 2, 11 for radix 10, 9 for
// radix 16 (see above). A radix of 0 means 10. Returns `buffer`, or null
// with nothing written for a null buffer or a radix outside 2..36.
//
// Radix 10 and 16 are written here, inline: a call with the radix as a
// run-time argument costs about as much as forming the digits.
inline char* unsignedToText(uint32_t value, char* buffer, int radix)
{
    if (buffer != nullptr && radix == 10) {
        boardrt_detail::writeDecimal(value, buffer);
        return buffer;
    }
    if (buffer != nullptr && radix == 16) {
        boardrt_detail::writeHex(value, buffer);
        return buffer;
    }
    return boardrt_detail::unsignedToTextAnyRadix(value, buffer, radix);
}

// As unsignedToText, with a leading '-' and then the digits of the
// magnitude for a negative value, in every radix; -2^31 gives the digits of
// 2^31. The buffer must hold 34 bytes for radix 2, 12 for radix 10, 10 for
// radix 16. A refused call writes no sign either.
inline char* signedToText(int32_t value, char* buffer, int radix)
{
    if (buffer == nullptr || (radix != 10 && radix != 16)) {
        return boardrt_detail::signedToTextAnyRadix(value, buffer, radix);
    }
    char* out = buffer;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;  // wraps: -2^31 gives 2^31
    }
    if (radix == 10) {
        boardrt_detail::writeDecimal(magnitude, out);
    } else {
        boardrt_detail::writeHex(magnitude, out);
    }
    return buffer;
}

// The value of the decimal integer at the start of `text` (not null):
// leading white space (isspace of each byte taken as unsigned: space, \t,
// \n, \v, \f and \r in the default locale), at most one '+' or '-' with
// nothing between it and the digits, then the digits '0'..'9' up to the
// first other character. Text without digits gives 0; "12abc" gives 12.
// Wraps modulo 2^32 on purpose, with no overflow detection: "4294967295"
// gives -1, "4294967296" gives 0 (readDecimal in DecimalReading.h saturates).
int32_t parseDecimal(const char* text);
