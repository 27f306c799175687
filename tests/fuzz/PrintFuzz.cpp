// SPDX-License-Identifier: MIT
// Differential fuzzing of the print families and the integer/text
// conversions.
//
// Each operation of the input prints one value (or converts one) and is
// checked three ways:
// - against a reference written from the documented rules: the exact
//   sequence of slot-0 bytes and slot-1 runs, and the returned count when
//   slot 0 refuses a chosen byte value (with the default slot 1, and with a
//   slot 1 that takes the whole run);
// - against the C library where the rules agree with it: snprintf for
//   decimal, octal and uppercase hexadecimal text of the 32-bit value (a
//   64-bit long wrapped to 32 bits), strtoul/strtol read-back in every
//   radix, strtod read-back of real numbers within half a unit of the last
//   printed digit, strtoll for decimal reading of texts whose digits fit;
// - conversions write exactly their text and terminator into a buffer of
//   that size, and nothing into a buffer they refuse.
//
// Set FUZZ_TRACE=1 to print what each operation printed.
#include <boardrt/Conversions.h>
#include "FuzzInput.h"
#include "FuzzReport.h"
#include <boardrt/Print.h>
#include <boardrt/TextString.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz::fail;
using fuzz::shown;

bool trace = false;

// One byte through slot 0, or one run through slot 1.
struct Event {
    bool run;
    std::string bytes;
    bool operator==(const Event& o) const { return run == o.run && bytes == o.bytes; }
};

std::string shown(const std::vector<Event>& events)
{
    std::string out;
    for (const Event& e : events) {
        out += (e.run ? " run " : " byte ") + shown(e.bytes);
    }
    return out;
}

// Records every slot call. Slot 0 refuses one chosen byte value (or none).
// Slot 1 either records the run and passes it to the inherited default,
// which offers each byte to slot 0, or takes the run whole.
class Recorder : public Print {
public:
    std::vector<Event> events;
    bool wholeRuns = false;
    int refused = -1;

    size_t write(uint8_t byte) override
    {
        events.push_back({false, std::string(1, static_cast<char>(byte))});
        return byte == refused ? 0 : 1;
    }

    size_t write(const uint8_t* bytes, size_t count) override
    {
        events.push_back({true, std::string(reinterpret_cast<const char*>(bytes), count)});
        if (!wholeRuns) {
            return Print::write(bytes, count);
        }
        size_t accepted = 0;
        for (size_t i = 0; i < count; ++i) {
            accepted += bytes[i] == refused ? 0 : 1;
        }
        return accepted;
    }

    using Print::write;

    // The bytes that reached the device, in order.
    std::string output() const
    {
        std::string out;
        for (const Event& e : events) {
            if (e.run == wholeRuns || !e.run) {
                out += e.bytes;
            }
        }
        return out;
    }
};

// --- the reference, written from the rules --------------------------------------

struct Expected {
    std::vector<Event> events;

    void byte(uint8_t b) { events.push_back({false, std::string(1, static_cast<char>(b))}); }
    void run(const std::string& s) { events.push_back({true, s}); }

    // The events a recorder sees: runs followed by their bytes with the
    // default slot 1.
    std::vector<Event> seenBy(const Recorder& r) const
    {
        std::vector<Event> out;
        for (const Event& e : events) {
            out.push_back(e);
            if (e.run && !r.wholeRuns) {
                for (char c : e.bytes) {
                    out.push_back({false, std::string(1, c)});
                }
            }
        }
        return out;
    }

    size_t count(const Recorder& r) const
    {
        size_t n = 0;
        for (const Event& e : events) {
            for (char c : e.bytes) {
                n += static_cast<uint8_t>(c) == r.refused ? 0 : 1;
            }
        }
        return n;
    }

    void text(const char* t)
    {
        if (t != nullptr) {
            run(t);
        }
    }

    // Digits 0-9 then code 55 + digit ('A' for 10), kept to 8 bits; the
    // text is written as a zero-terminated text, so a zero digit ends it.
    void inBase(uint32_t value, uint8_t base)
    {
        if (base < 2) {
            base = 10;
        }
        std::string digits;
        do {
            const uint32_t d = value % base;
            value /= base;
            digits.insert(digits.begin(),
                          static_cast<char>(static_cast<uint8_t>(d < 10 ? 48 + d : 55 + d)));
        } while (value != 0);
        run(digits.substr(0, digits.find('\0')));
    }

    void signed32(int32_t n, int base)
    {
        if (base == 0) {
            byte(static_cast<uint8_t>(n));
        } else if (base == 10) {
            if (n < 0) {
                byte('-');
                inBase(0u - static_cast<uint32_t>(n), 10);
            } else {
                inBase(static_cast<uint32_t>(n), 10);
            }
        } else {
            inBase(static_cast<uint32_t>(n), static_cast<uint8_t>(base));
        }
    }

    void unsigned32(uint32_t n, int base)
    {
        if (base == 0) {
            byte(static_cast<uint8_t>(n));
        } else {
            inBase(n, static_cast<uint8_t>(base));
        }
    }

    void real(double x, uint8_t digits)
    {
        if (x != x) {
            run("nan");
            return;
        }
        if (x == INFINITY || x == -INFINITY) {
            run("inf");
            return;
        }
        if (x > 4294967040.0 || x < -4294967040.0) {
            run("ovf");
            return;
        }
        if (x < 0) {
            byte('-');
            x = -x;
        }
        double rounding = 0.5;
        for (unsigned i = 0; i < digits; ++i) {
            rounding /= 10.0;
        }
        x += rounding;
        const uint32_t whole = static_cast<uint32_t>(x);
        double rest = x - static_cast<double>(whole);
        unsigned32(whole, 10);
        if (digits > 0) {
            run(".");
        }
        for (unsigned i = 0; i < digits; ++i) {
            rest *= 10.0;
            const int32_t d = static_cast<int32_t>(rest);
            signed32(d, 10);
            rest -= d;
        }
    }

    void lineEnd()
    {
        byte('\r');
        byte('\n');
    }
};

// --- inputs ----------------------------------------------------------------------

uint64_t integer(FuzzInput& in)
{
    static const uint64_t kValues[] = {
        0,
        1,
        9,
        10,
        99,
        100,
        255,
        256,
        0x7FFFFFFF,
        0x80000000,
        0xFFFFFFFF,
        0x100000000ull,
        UINT64_MAX,
        0x8000000000000000ull,
        0xFFFFFFFF80000000ull,
        0xFFFFFFFF7FFFFFFFull,
        1000000000,
        4294967295ull - 999,
        0x123456789ull,
    };
    const uint8_t how = in.byte();
    if (how < 64) {
        return kValues[how % (sizeof kValues / sizeof kValues[0])];
    }
    if (how < 128) {
        return in.u32();
    }
    return in.u64();
}

int base(FuzzInput& in)
{
    static const int kBases[] = {0,   1,   2,   8,   10, 16,  36,   37,        201,      202,
                                 255, 256, 258, 266, -1, -10, -246, INT32_MIN, INT32_MAX};
    const uint8_t how = in.byte();
    if (how < 96) {
        return kBases[how % (sizeof kBases / sizeof kBases[0])];
    }
    if (how < 224) {
        return how % 40;
    }
    return static_cast<int>(in.u32());
}

double real(FuzzInput& in)
{
    static const double kValues[] = {
        0.0,
        -0.0,
        0.5,
        2.5,
        -2.5,
        0.125,
        0.999,
        3.14159,
        12.345,
        -1.25,
        -0.001,
        4294967040.0,
        -4294967040.0,
        4294967040.5,
        4294967040.000001,
        4294967295.0,
        1e300,
        -1e-300,
        NAN,
        -NAN,
        INFINITY,
        -INFINITY,
        0.49999999999999994,
        1.0 / 3.0,
        2147483647.5,
    };
    const uint8_t how = in.byte();
    if (how < 64) {
        return kValues[how % (sizeof kValues / sizeof kValues[0])];
    }
    if (how < 160) {
        // A decimal value with a few fraction digits, as printed values are.
        const int32_t whole = static_cast<int32_t>(in.u32());
        const unsigned scale = in.byte() % 10;
        return whole / std::pow(10.0, scale);
    }
    const uint64_t bits = in.u64();
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

int digitCount(FuzzInput& in)
{
    const uint8_t how = in.byte();
    if (how < 200) {
        return how % 12;
    }
    static const int kCounts[] = {255, 256, 258, -1, 300, 20, 17};
    return kCounts[how % (sizeof kCounts / sizeof kCounts[0])];
}

// --- checks against the C library -----------------------------------------------------

void checkPrintf(const std::string& out, uint32_t bits, bool isSigned, int base)
{
    char text[40];
    if (base == 10 && isSigned) {
        snprintf(text, sizeof text, "%d", static_cast<int32_t>(bits));
    } else if (base == 10) {
        snprintf(text, sizeof text, "%u", bits);
    } else if (base == 16) {
        snprintf(text, sizeof text, "%X", bits);
    } else if (base == 8) {
        snprintf(text, sizeof text, "%o", bits);
    } else if (base >= 2 && base <= 36) {
        // Every radix: read back with strtoul, uppercase letters, no
        // leading zero.
        char* end = nullptr;
        const unsigned long v = strtoul(out.c_str(), &end, base);
        const bool upper = out.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
        if (v != bits || *end != 0 || !upper || (out.size() > 1 && out[0] == '0')) {
            fail("%s in base %d does not read back as %u", shown(out).c_str(), base, bits);
        }
        return;
    } else {
        return;
    }
    if (out != text) {
        fail("printed %s, the C library gives %s", shown(out).c_str(), text);
    }
}

void checkReal(const std::string& out, double x, int digits)
{
    if (x != x || std::isinf(x) || std::fabs(x) > 4294967040.0 || digits < 0 || digits > 9) {
        return;
    }
    char* end = nullptr;
    const double v = strtod(out.c_str(), &end);
    const double a = std::fabs(x) + 1;
    const double allowed =
        0.5 * std::pow(10.0, -digits) + 4 * (std::nextafter(a, INFINITY) - a) + 1e-12;
    if (*end != 0 || std::fabs(v - x) > allowed) {
        fail("printed %s for %.17g with %d digits", shown(out).c_str(), x, digits);
    }
    const size_t dot = out.find('.');
    if ((digits == 0) != (dot == std::string::npos) ||
        (dot != std::string::npos && out.size() - dot - 1 != static_cast<size_t>(digits))) {
        fail("printed %s with %d digits", shown(out).c_str(), digits);
    }
}

// Lowercase digits of the radix (0 meaning 10), or false when refused.
bool convertible(int radix)
{
    return radix == 0 || (radix >= 2 && radix <= 36);
}

std::string lowerDigits(uint32_t value, int radix)
{
    std::string out;
    do {
        out.insert(out.begin(),
                   "0123456789abcdefghijklmnopqrstuvwxyz"[value % static_cast<unsigned>(radix)]);
        value /= static_cast<unsigned>(radix);
    } while (value != 0);
    return out;
}

void checkConversion(FuzzInput& in, bool isSigned)
{
    const uint32_t value = static_cast<uint32_t>(integer(in));
    const int radix = base(in);
    if (!convertible(radix)) {
        char canary[40];
        memset(canary, 0x5A, sizeof canary);
        char* got = isSigned ? signedToText(static_cast<int32_t>(value), canary, radix)
                             : unsignedToText(value, canary, radix);
        for (char c : canary) {
            if (c != 0x5A || got != nullptr) {
                fail("conversion of %u in refused radix %d wrote or returned something", value,
                     radix);
            }
        }
        return;
    }
    const int r = radix == 0 ? 10 : radix;
    std::string expected;
    if (isSigned && static_cast<int32_t>(value) < 0) {
        expected = "-" + lowerDigits(0u - value, r);
    } else {
        expected = lowerDigits(value, r);
    }
    // A buffer of exactly the text and its terminator.
    std::vector<char> buffer(expected.size() + 1, 0x5A);
    char* got = isSigned ? signedToText(static_cast<int32_t>(value), buffer.data(), radix)
                         : unsignedToText(value, buffer.data(), radix);
    if (got != buffer.data() || memcmp(buffer.data(), expected.c_str(), expected.size() + 1) != 0) {
        fail("conversion of %u in radix %d: %s, expected %s", value, radix,
             shown(std::string(buffer.data(), buffer.size())).c_str(), shown(expected).c_str());
    }
    char* end = nullptr;
    const long back = isSigned ? strtol(buffer.data(), &end, r)
                               : static_cast<long>(strtoul(buffer.data(), &end, r));
    const long want =
        isSigned ? static_cast<long>(static_cast<int32_t>(value)) : static_cast<long>(value);
    if (back != want || *end != 0) {
        fail("conversion %s does not read back as %ld in radix %d", buffer.data(), want, r);
    }
    if (isSigned ? signedToText(0, nullptr, radix) : unsignedToText(0, nullptr, radix)) {
        fail("conversion into a null buffer did not refuse");
    }
}

void checkParse(FuzzInput& in)
{
    std::string text = in.bytes(6);
    const uint8_t how = in.byte();
    if (how % 3 == 0) {
        text += "+-"[how % 2];
    }
    if (how & 0x80) {
        const uint64_t v = integer(in);
        text += std::to_string((how & 0x40) ? v : static_cast<uint32_t>(v));
    }
    text += in.bytes(4);
    text = text.substr(0, text.find('\0'));

    // The rules: white space, one sign, digits wrapping modulo 2^32.
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) {
        ++p;
    }
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    uint32_t value = 0;
    size_t digits = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p, ++digits) {
        value = value * 10u + static_cast<uint32_t>(text[p] - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    const int32_t got = parseDecimal(text.c_str());
    if (trace) {
        fprintf(stderr, "parseDecimal %s: %d\n", shown(text).c_str(), got);
    }
    if (got != static_cast<int32_t>(value)) {
        fail("parseDecimal(%s) is %d, expected %d", shown(text).c_str(), got,
             static_cast<int32_t>(value));
    }
    if (digits <= 18 &&
        static_cast<uint32_t>(strtoll(text.c_str(), nullptr, 10)) != static_cast<uint32_t>(got)) {
        fail("parseDecimal(%s) is %d, strtoll gives %lld", shown(text).c_str(), got,
             strtoll(text.c_str(), nullptr, 10));
    }
}

constexpr unsigned kMaxOps = 128;

void runOne(FuzzInput& in)
{
    const uint8_t op = in.byte() % 13;
    if (op == 10 || op == 11) {
        checkConversion(in, op == 11);
        return;
    }
    if (op == 12) {
        checkParse(in);
        return;
    }
    Recorder r;
    const uint8_t how = in.byte();
    const bool line = how & 1;
    r.wholeRuns = (how & 2) != 0;
    if (how & 4) {
        r.refused = in.byte();
    }
    Expected e;
    size_t got = 0;
    std::string plain;  // what the C library is asked about, when anything
    bool cInteger = false;
    int cBase = 0;
    bool cSigned = false;
    uint32_t cBits = 0;
    double cReal = 0;
    int cDigits = -1;

    switch (op) {
    case 0: {
        const char c = in.character();
        got = line ? r.println(c) : r.print(c);
        e.byte(static_cast<uint8_t>(c));
        break;
    }
    case 1: {
        const bool null = in.byte() % 4 == 0;
        const std::string t = in.bytes(24);
        const char* text = null ? nullptr : t.c_str();
        got = line ? r.println(text) : r.print(text);
        e.text(text);
        break;
    }
    case 2: {
        const unsigned char b = static_cast<unsigned char>(integer(in));
        const int n = base(in);
        got = line ? r.println(b, n) : r.print(b, n);
        e.unsigned32(b, n);
        cInteger = true, cBase = n, cBits = b;
        break;
    }
    case 3: {
        const int v = static_cast<int>(static_cast<int32_t>(integer(in)));
        const int n = base(in);
        got = line ? r.println(v, n) : r.print(v, n);
        e.signed32(v, n);
        cInteger = true, cBase = n, cBits = static_cast<uint32_t>(v), cSigned = true;
        break;
    }
    case 4: {
        const unsigned v = static_cast<unsigned>(integer(in));
        const int n = base(in);
        got = line ? r.println(v, n) : r.print(v, n);
        e.unsigned32(v, n);
        cInteger = true, cBase = n, cBits = v;
        break;
    }
    case 5: {
        // A host long is 64 bits; the board's is 32 and wraps.
        const long v = static_cast<long>(integer(in));
        const int n = base(in);
        got = line ? r.println(v, n) : r.print(v, n);
        e.signed32(static_cast<int32_t>(static_cast<uint32_t>(v)), n);
        cInteger = true, cBase = n, cBits = static_cast<uint32_t>(v), cSigned = true;
        break;
    }
    case 6: {
        const unsigned long v = static_cast<unsigned long>(integer(in));
        const int n = base(in);
        got = line ? r.println(v, n) : r.print(v, n);
        e.unsigned32(static_cast<uint32_t>(v), n);
        cInteger = true, cBase = n, cBits = static_cast<uint32_t>(v);
        break;
    }
    case 7: {
        const double x = real(in);
        const int d = digitCount(in);
        got = line ? r.println(x, d) : r.print(x, d);
        e.real(x, static_cast<uint8_t>(d));
        cReal = x, cDigits = d;
        break;
    }
    case 8: {
        // A string with storage (zeros inside come in as characters), or
        // one without.
        TextString s;
        const std::string bytes = in.bytes(40);
        if (in.byte() % 4 != 0) {
            s = "";
            for (char c : bytes) {
                s.concat(c);
            }
        }
        got = line ? r.println(s) : r.print(s);
        for (unsigned i = 0; i < s.length(); ++i) {
            e.byte(static_cast<uint8_t>(bytes[i]));
        }
        break;
    }
    default:  // 9
        got = r.println();
        break;
    }
    if (line || op == 9) {
        e.lineEnd();
    }

    const std::vector<Event> expected = e.seenBy(r);
    if (r.events != expected) {
        fail("operation %u: slot calls%s, expected%s", op, shown(r.events).c_str(),
             shown(expected).c_str());
    }
    if (got != e.count(r)) {
        fail("operation %u: returned %zu, expected %zu", op, got, e.count(r));
    }
    std::string out = r.output();
    if (trace) {
        fprintf(stderr, "operation %u: %s, count %zu\n", op, shown(out).c_str(), got);
    }
    if (line || op == 9) {
        out.resize(out.size() - 2);
    }
    if (cInteger && cBase != 0) {
        // A sign only in base 10 as a whole int; otherwise the 32-bit
        // pattern in the base that the low 8 bits pick (below 2 meaning 10).
        const bool withSign = cSigned && cBase == 10;
        const int effective = (cBase & 0xFF) < 2 ? 10 : (cBase & 0xFF);
        checkPrintf(out, cBits, withSign, effective);
    }
    if (cDigits >= 0) {
        checkReal(out, cReal, cDigits);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    trace = getenv("FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    for (unsigned n = 0; n < kMaxOps && !in.empty(); ++n) {
        runOne(in);
    }
    return 0;
}
