// Conversions between 32-bit integers and text.
//
// The digits are formed back to front in a small local array and then copied
// to the caller's buffer in one piece, most significant first, so the caller
// sees exactly the digits and the terminator and nothing else is written.
// Each radix gets its own instantiation with the radix as a constant, so the
// compiler divides by multiplying with a reciprocal (the board's core has no
// divide instruction); radix 10 forms two digits per step from a table and
// the powers of two use shifts and masks.
#include "Conversions.h"

#include <cctype>
#include <cstring>

namespace {

const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// "00", "01", ... "99": two decimal digits per division.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text{}
    {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

// Number of decimal digits of value (1 for 0).
inline unsigned decimalDigits(uint32_t value)
{
    if (value < 100000u) {
        if (value < 100u) {
            return value < 10u ? 1 : 2;
        }
        return value < 1000u ? 3 : (value < 10000u ? 4 : 5);
    }
    if (value < 10000000u) {
        return value < 1000000u ? 6 : 7;
    }
    if (value < 1000000000u) {
        return value < 100000000u ? 8 : 9;
    }
    return 10;
}

// Writes the decimal digits and the terminator at out; returns the end.
inline char* writeDecimal(uint32_t value, char* out)
{
    unsigned count = decimalDigits(value);
    char* pos = out + count;
    *pos = '\0';
    while (value >= 100u) {
        unsigned pair = (value % 100u) * 2u;
        value /= 100u;
        pos -= 2;
        memcpy(pos, kPairs.text + pair, 2);
    }
    if (value >= 10u) {
        memcpy(pos - 2, kPairs.text + value * 2u, 2);
    } else {
        pos[-1] = static_cast<char>('0' + value);
    }
    return out + count;
}

// Radix 2, 4, 8, 16, 32: digits of `shift` bits each.
template <unsigned Shift>
inline void writePowerOfTwo(uint32_t value, char* out)
{
    constexpr uint32_t mask = (1u << Shift) - 1u;
    unsigned bits = 32u - static_cast<unsigned>(__builtin_clz(value | 1u));
    unsigned count = (bits + Shift - 1u) / Shift;
    char* pos = out + count;
    *pos = '\0';
    do {
        *--pos = kDigits[value & mask];
        value >>= Shift;
    } while (value != 0);
}

// Any other radix: back to front into a scratch array, then one copy.
template <unsigned Radix>
inline void writeGeneric(uint32_t value, char* out)
{
    char scratch[32];
    char* end = scratch + sizeof scratch;
    char* pos = end;
    do {
        *--pos = kDigits[value % Radix];
        value /= Radix;
    } while (value != 0);
    size_t count = static_cast<size_t>(end - pos);
    memcpy(out, pos, count);
    out[count] = '\0';
}

template <unsigned Radix>
void writeRadix(uint32_t value, char* out)
{
    if constexpr (Radix == 10) {
        writeDecimal(value, out);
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
const WriterTable<2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                  20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36>
    kWriters;

// Radix 0 means ten; anything else outside 2..36 is refused.
inline bool acceptRadix(int& radix)
{
    if (radix == 0) {
        radix = 10;
    }
    return radix >= 2 && radix <= 36;
}

inline void writeUnsigned(uint32_t value, char* out, int radix)
{
    if (radix == 10) {
        writeDecimal(value, out);
    } else {
        kWriters.entries[radix - 2](value, out);
    }
}

}  // namespace

char* unsignedToText(uint32_t value, char* buffer, int radix)
{
    if (!acceptRadix(radix) || buffer == nullptr) {
        return nullptr;
    }
    writeUnsigned(value, buffer, radix);
    return buffer;
}

char* signedToText(int32_t value, char* buffer, int radix)
{
    if (!acceptRadix(radix) || buffer == nullptr) {
        return nullptr;
    }
    if (value < 0) {
        buffer[0] = '-';
        // Magnitude in wrapping unsigned arithmetic: -2^31 gives 2^31.
        writeUnsigned(0u - static_cast<uint32_t>(value), buffer + 1, radix);
    } else {
        writeUnsigned(static_cast<uint32_t>(value), buffer, radix);
    }
    return buffer;
}

int32_t parseDecimal(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (isspace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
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
