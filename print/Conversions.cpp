// Conversions between 32-bit integers and text.
//
// Each conversion first counts its digits and then writes them back to front
// straight into the caller's buffer, so exactly the digits and the
// terminator are written, most significant digit first, as a digit-by-digit
// recursion would produce them. Each radix gets its own instantiation with
// the radix as a constant, so the compiler divides by multiplying with a
// reciprocal (the board's core has no divide instruction); radix 10 and 16
// form two digits per step from a table, radix 2 four.
#include "Conversions.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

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

// Number of significant bits of value (1 for 0).
inline unsigned bitWidth(uint32_t value)
{
    return 32u - static_cast<unsigned>(__builtin_clz(value | 1u));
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

// Radix 16: two digits per step from a table of the 256 bytes.
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text{}
    {
        for (int i = 0; i < 256; ++i) {
            text[2 * i] = kDigits[i >> 4];
            text[2 * i + 1] = kDigits[i & 0xF];
        }
    }
};
constexpr HexPairs kHexPairs;

inline void writeHex(uint32_t value, char* out)
{
    const unsigned count = (bitWidth(value) + 3u) / 4u;
    char* pos = out + count;
    *pos = '\0';
    while (value >= 0x100u) {
        pos -= 2;
        memcpy(pos, kHexPairs.text + (value & 0xFFu) * 2u, 2);
        value >>= 8;
    }
    if (value >= 0x10u) {
        memcpy(pos - 2, kHexPairs.text + value * 2u, 2);
    } else {
        pos[-1] = kDigits[value];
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

// Powers of a radix up to the largest that fits 32 bits: powers[i] is
// Radix^(i + 1), so a value has i + 2 digits or more when >= powers[i].
template <unsigned Radix>
struct Powers {
    static constexpr unsigned countFor()
    {
        unsigned n = 0;
        for (uint64_t p = Radix; p <= UINT32_MAX; p *= Radix) {
            ++n;
        }
        return n;
    }
    static constexpr unsigned size = countFor();
    uint32_t value[size];
    constexpr Powers() : value{}
    {
        uint64_t p = Radix;
        for (unsigned i = 0; i < size; ++i, p *= Radix) {
            value[i] = static_cast<uint32_t>(p);
        }
    }
};

template <unsigned Radix>
constexpr Powers<Radix> kPowers{};

// Any other radix: count the digits, then write them back to front in place.
// The radix is a constant, so each division is a multiplication.
template <unsigned Radix>
inline void writeGeneric(uint32_t value, char* out)
{
    constexpr const Powers<Radix>& powers = kPowers<Radix>;
    unsigned count = 1;
    while (count <= powers.size && value >= powers.value[count - 1]) {
        ++count;
    }
    char* pos = out + count;
    *pos = '\0';
    do {
        *--pos = kDigits[value % Radix];
        value /= Radix;
    } while (value != 0);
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

// The common radices inline, the others through the table.
inline void writeUnsigned(uint32_t value, char* out, int radix)
{
    switch (radix) {
    case 10:
        writeDecimal(value, out);
        break;
    case 16:
        writeHex(value, out);
        break;
    case 2:
        writeBinary(value, out);
        break;
    case 36:
        writeGeneric<36>(value, out);
        break;
    default:
        kWriters.entries[radix - 2](value, out);
        break;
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
