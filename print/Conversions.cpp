// SPDX-License-Identifier: MIT
// Conversions between 32-bit integers and text: every radix, and parsing.
//
// Each conversion first counts its digits and then writes them back to front
// straight into the caller's buffer, so exactly the digits and the
// terminator are written, most significant digit first, as a digit-by-digit
// recursion would produce them. Each radix gets its own instantiation with
// the radix as a constant, so the compiler divides by multiplying with a
// reciprocal (the board's core has no divide instruction). The digit count
// comes from the bit width and one comparison. Radix 10, 16 and 36 form two
// digits per step from a table, radix 2 four, the other radices two per
// division by the radix squared. Radix 10 and 16 are written inline by the
// header (Conversions.h); only radix 0, which means 10, and the refusals
// bring them here.
#include <cctype>
#include <cstring>

#include <boardrt/Conversions.h>

#include "DecimalPrefix.h"

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digit counts by bit width: a value of w significant bits has either
// fewest[w] digits or one more, the latter when it reaches next[w], the
// radix to the power fewest[w] (above 2^32 - 1 when that cannot happen).
template <unsigned Radix>
struct DigitCounts {
    uint8_t fewest[33];
    uint64_t next[33];
    constexpr DigitCounts() : fewest{}, next{}
    {
        for (unsigned w = 1; w <= 32; ++w) {
            const uint64_t smallest = uint64_t{1} << (w - 1);
            unsigned digits = 1;
            uint64_t power = Radix;
            while (power <= smallest) {
                power *= Radix;
                ++digits;
            }
            fewest[w] = static_cast<uint8_t>(digits);
            next[w] = power;
        }
    }
};

template <unsigned Radix>
constexpr DigitCounts<Radix> kDigitCounts{};

// Number of significant bits of value (1 for 0).
inline unsigned bitWidth(uint32_t value)
{
    return boardrt_detail::topBit(value) + 1u;
}

using boardrt_detail::writeDecimal;
using boardrt_detail::writeHex;

// Number of digits of value in Radix (1 for 0), without a loop.
template <unsigned Radix>
inline unsigned digitCount(uint32_t value)
{
    const unsigned w = bitWidth(value);
    return kDigitCounts<Radix>.fewest[w] + (value >= kDigitCounts<Radix>.next[w] ? 1u : 0u);
}

// Radix 2: four digits per step from a table of the sixteen nibbles.
inline void writeBinary(uint32_t value, char* out)
{
    static const char nibbles[16][4] = {
        {'0', '0', '0', '0'}, {'0', '0', '0', '1'}, {'0', '0', '1', '0'}, {'0', '0', '1', '1'},
        {'0', '1', '0', '0'}, {'0', '1', '0', '1'}, {'0', '1', '1', '0'}, {'0', '1', '1', '1'},
        {'1', '0', '0', '0'}, {'1', '0', '0', '1'}, {'1', '0', '1', '0'}, {'1', '0', '1', '1'},
        {'1', '1', '0', '0'}, {'1', '1', '0', '1'}, {'1', '1', '1', '0'}, {'1', '1', '1', '1'},
    };
    const unsigned count = bitWidth(value);
    char* pos = out + count;
    *pos = '\0';
    while (pos - out >= 4) {
        pos -= 4;
        memcpy(pos, nibbles[value & 0xFu], 4);
        value >>= 4;
    }
    while (pos != out) {
        *--pos = static_cast<char>('0' + (value & 1u));
        value >>= 1;
    }
}

// Radix 4, 8, 32: digits of `Shift` bits each.
template <unsigned Shift>
inline void writePowerOfTwo(uint32_t value, char* out)
{
    constexpr uint32_t mask = (1u << Shift) - 1u;
    const unsigned count = (bitWidth(value) + Shift - 1u) / Shift;
    char* pos = out + count;
    *pos = '\0';
    do {
        *--pos = kDigits[value & mask];
        value >>= Shift;
    } while (value != 0);
}

// Any other radix: count the digits, then write them back to front in place,
// two per division by Radix^2. The radix is a constant, so every division is
// a multiplication.
template <unsigned Radix>
inline void writeGeneric(uint32_t value, char* out)
{
    constexpr uint32_t square = Radix * Radix;
    char* pos = out + digitCount<Radix>(value);
    *pos = '\0';
    while (value >= square) {
        const uint32_t two = value % square;
        value /= square;
        pos -= 2;
        pos[0] = kDigits[two / Radix];
        pos[1] = kDigits[two % Radix];
    }
    if (value >= Radix) {
        pos[-2] = kDigits[value / Radix];
        pos[-1] = kDigits[value % Radix];
    } else {
        pos[-1] = kDigits[value];
    }
}

// Radix 36, the widest: the pairs of digits from a table, as for radix 10.
struct Base36Pairs {
    char text[2 * 36 * 36];
    constexpr Base36Pairs() : text{}
    {
        for (int i = 0; i < 36 * 36; ++i) {
            text[2 * i] = kDigits[i / 36];
            text[2 * i + 1] = kDigits[i % 36];
        }
    }
};
constexpr Base36Pairs kBase36Pairs;

inline void writeBase36(uint32_t value, char* out)
{
    char* pos = out + digitCount<36>(value);
    *pos = '\0';
    while (value >= 36u * 36u) {
        const uint32_t pair = (value % (36u * 36u)) * 2u;
        value /= 36u * 36u;
        pos -= 2;
        memcpy(pos, kBase36Pairs.text + pair, 2);
    }
    if (value >= 36u) {
        memcpy(pos - 2, kBase36Pairs.text + value * 2u, 2);
    } else {
        pos[-1] = kDigits[value];
    }
}

template <unsigned Radix>
void writeRadix(uint32_t value, char* out)
{
    if constexpr (Radix == 10) {
        writeDecimal(value, out);
    } else if constexpr (Radix == 2) {
        writeBinary(value, out);
    } else if constexpr (Radix == 16) {
        writeHex(value, out);
    } else if constexpr (Radix == 36) {
        writeBase36(value, out);
    } else if constexpr ((Radix & (Radix - 1)) == 0) {
        writePowerOfTwo<static_cast<unsigned>(__builtin_ctz(Radix))>(value, out);
    } else {
        writeGeneric<Radix>(value, out);
    }
}

using Writer = void (*)(uint32_t, char*);

template <unsigned... R>
struct WriterTable {
    Writer entries[sizeof...(R)] = {&writeRadix<R>...};
};

// Indexed by radix - 2.
const WriterTable<2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                  24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36>
    kWriters;

// Radix 0 means ten; anything else outside 2..36 is refused.
inline bool acceptRadix(int& radix)
{
    if (radix == 0) {
        radix = 10;
    }
    return radix >= 2 && radix <= 36;
}

// The common radices inline, the others through the table.
__attribute__((always_inline)) inline void writeUnsigned(uint32_t value, char* out, int radix)
{
    switch (radix) {
    case 10:
        writeDecimal(value, out);
        break;
    case 2:
        writeBinary(value, out);
        break;
    case 36:
        writeBase36(value, out);
        break;
    default:
        kWriters.entries[radix - 2](value, out);
        break;
    }
}

}  // namespace

char* boardrt_detail::unsignedToTextAnyRadix(uint32_t value, char* buffer, int radix)
{
    if (!acceptRadix(radix) || buffer == nullptr) {
        return nullptr;
    }
    writeUnsigned(value, buffer, radix);
    return buffer;
}

char* boardrt_detail::signedToTextAnyRadix(int32_t value, char* buffer, int radix)
{
    if (!acceptRadix(radix) || buffer == nullptr) {
        return nullptr;
    }
    char* out = buffer;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        // Wrapping unsigned arithmetic: -2^31 gives 2^31.
        magnitude = 0u - magnitude;
    }
    writeUnsigned(magnitude, out, radix);
    return buffer;
}

int32_t parseDecimal(const char* text)
{
    bool negative = false;
    const unsigned char* p = boardrt_detail::skipBlanksAndSign(text, negative);
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (negative) {
        value = 0u - value;
    }
    // Two's-complement reinterpretation of the wrapped 32-bit result.
    return static_cast<int32_t>(value);
}
