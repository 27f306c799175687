// SPDX-License-Identifier: MIT
// The print and println families: characters, texts, strings, integers in
// any base and fixed-point reals, all sent through slot 0 or write(text).
//
// Integers are formatted as 32-bit values whatever the width of `long` on
// the machine, so a 64-bit host prints exactly what the 32-bit board prints.
// Nothing here allocates: digits are formed in a buffer on the stack.
// Decimal digits, the ones printed most, are formed inline where they are
// written (sendDecimal), each number still in its one slot-1 call.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <boardrt/Conversions.h>
#include <boardrt/Print.h>
#include <boardrt/TextString.h>

namespace {

// Digit characters: '0'..'9', then 'A' onwards in character-code order, kept
// to 8 bits (so a digit of 201 in a base above 201 becomes a zero byte).
inline char digitChar(uint32_t digit)
{
    return static_cast<char>(static_cast<uint8_t>(digit < 10u ? 48u + digit : 55u + digit));
}

// The decimal digits of value, formed back to front in a buffer on the
// stack, then sent most significant first in one slot-1 call, as
// printInBase(value, 10) sends them.
__attribute__((always_inline)) inline size_t sendDecimal(Print& out, uint32_t value)
{
    char digits[10];
    char* const end = digits + sizeof digits;
    const char* pos = boardrt_detail::decimalDigitsBefore(value, end);
    return out.write(reinterpret_cast<const uint8_t*>(pos), static_cast<size_t>(end - pos));
}

// println(x): print(x), then the line end; the counts add up.
template <typename... Args>
size_t thenLineEnd(Print& out, const Args&... args)
{
    size_t total = out.print(args...);
    return total + out.println();
}

}  // namespace

size_t Print::printInBase(uint32_t value, uint8_t base)
{
    if (base < 2 || base == 10) {
        return sendDecimal(*this, value);
    }
    char digits[33];
    char* pos = digits + sizeof digits - 1;
    *pos = '\0';
    if (base == 16) {
        do {
            *--pos = digitChar(value & 0xFu);
            value >>= 4;
        } while (value != 0);
    } else {
        do {
            *--pos = digitChar(value % base);
            value /= base;
        } while (value != 0);
    }
    // One slot-1 call with the text and its length. Only a base above 201
    // can yield a zero byte, which ends the text there.
    if (base > 201) {
        return write(pos);
    }
    const char* end = digits + sizeof digits - 1;
    return write(reinterpret_cast<const uint8_t*>(pos), static_cast<size_t>(end - pos));
}

size_t Print::printReal(double x, uint8_t digits)
{
    if (std::isnan(x)) {
        return print("nan");
    }
    if (std::isinf(x)) {
        return print("inf");
    }
    if (x > 4294967040.0 || x < -4294967040.0) {
        return print("ovf");
    }

    size_t total = 0;
    if (x < 0.0) {
        total += print('-');
        x = -x;
    }

    double rounding = 0.5;
    for (uint8_t i = 0; i < digits; ++i) {
        rounding /= 10.0;
    }
    x += rounding;

    const uint32_t whole = static_cast<uint32_t>(x);
    double remainder = x - static_cast<double>(whole);
    total += sendDecimal(*this, whole);  // print(whole, 10)

    if (digits > 0) {
        total += print(".");
    }
    while (digits-- > 0) {
        remainder *= 10.0;
        const int32_t d = static_cast<int32_t>(remainder);
        // The remainder stays in [0, 1), so d is a digit 0..9 and needs no
        // sign test: print(d, 10).
        total += sendDecimal(*this, static_cast<uint32_t>(d));
        remainder -= d;
    }
    return total;
}

size_t Print::print(const TextString& s)
{
    size_t total = 0;
    // A 32-bit index, so strings of any length are printed in full.
    for (uint32_t i = 0; i < s.length(); ++i) {
        total += write(static_cast<uint8_t>(s.charAt(i)));
    }
    return total;
}

size_t Print::print(const char* text)
{
    return write(text);
}

size_t Print::print(char c)
{
    return write(static_cast<uint8_t>(c));
}

size_t Print::print(unsigned char b, int base)
{
    return print(static_cast<unsigned long>(b), base);
}

size_t Print::print(int n, int base)
{
    return print(static_cast<long>(n), base);
}

size_t Print::print(unsigned int n, int base)
{
    return print(static_cast<unsigned long>(n), base);
}

size_t Print::print(long n, int base)
{
    // The board's long is 32 bits: keep only those.
    const uint32_t bits = static_cast<uint32_t>(static_cast<unsigned long>(n));
    const int32_t value = static_cast<int32_t>(bits);
    if (base == 10) {  // the common case first
        if (value < 0) {
            const size_t sign = print('-');
            return sign + sendDecimal(*this, 0u - bits);
        }
        return sendDecimal(*this, bits);
    }
    if (base == 0) {
        return write(static_cast<uint8_t>(bits));
    }
    return printInBase(bits, static_cast<uint8_t>(base));
}

size_t Print::print(unsigned long n, int base)
{
    const uint32_t bits = static_cast<uint32_t>(n);
    if (base == 0) {
        return write(static_cast<uint8_t>(bits));
    }
    if (base == 10) {
        return sendDecimal(*this, bits);
    }
    return printInBase(bits, static_cast<uint8_t>(base));
}

size_t Print::print(double x, int digits)
{
    return printReal(x, static_cast<uint8_t>(digits));
}

size_t Print::println()
{
    size_t total = print('\r');
    total += print('\n');
    return total;
}

size_t Print::println(const TextString& s)
{
    return thenLineEnd(*this, s);
}

size_t Print::println(const char* text)
{
    return thenLineEnd(*this, text);
}

size_t Print::println(char c)
{
    return thenLineEnd(*this, c);
}

size_t Print::println(unsigned char b, int base)
{
    return thenLineEnd(*this, b, base);
}

size_t Print::println(int n, int base)
{
    return thenLineEnd(*this, n, base);
}

size_t Print::println(unsigned int n, int base)
{
    return thenLineEnd(*this, n, base);
}

size_t Print::println(long n, int base)
{
    return thenLineEnd(*this, n, base);
}

size_t Print::println(unsigned long n, int base)
{
    return thenLineEnd(*this, n, base);
}

size_t Print::println(double x, int digits)
{
    return thenLineEnd(*this, x, digits);
}
