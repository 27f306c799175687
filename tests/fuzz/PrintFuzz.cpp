// SPDX-License-Identifier: MIT
// Fuzzing of the print families and the integer/text conversions against
// the C library and against invariants of their interface.
//
// Each operation of the input prints one value (or converts or reads one).
// A print is made four times: print and println, each with the default
// slot 1 (which offers each byte of a run to slot 0) and with a slot 1 that
// takes the run whole; slot 0 may refuse one chosen byte value. Checked:
// - the count returned is the number of bytes that reached the device and
//   were not refused;
// - the default slot 1 offers exactly the bytes of each run to slot 0, in
//   order, and the bytes that reach the device are the same with either
//   slot 1;
// - println writes what print writes, then "\r\n";
// - characters, texts and strings arrive as they are;
// - integers against the C library: snprintf for decimal (a sign only in
//   base 10), octal and uppercase hexadecimal of the 32-bit value (a 64-bit
//   long wrapped to 32 bits), std::to_chars in every other base up to 36
//   (the base taken from its low 8 bits, below 2 meaning 10), the low byte
//   itself in base 0;
// - reals read back with strtod within half a unit of the last printed
//   digit, with as many fraction digits as asked for;
// - conversions against std::to_chars, writing exactly their text and
//   terminator into a buffer of that size and reading back with
//   strtol/strtoul; nothing written into a buffer they refuse;
// - parseDecimal against strtoull, modulo 2^32, for texts whose digits fit
//   in 64 bits.
//
// Set FUZZ_TRACE=1 to print what each operation printed.
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <boardrt/Conversions.h>
#include <boardrt/Print.h>
#include <boardrt/TextString.h>

#include "FuzzInput.h"
#include "FuzzReport.h"

namespace {

using fuzz::fail;
using fuzz::shown;

bool trace = false;

// One byte through slot 0, or one run through slot 1.
struct Event {
    bool run;
    std::string bytes;
};

// Records every slot call. Slot 0 refuses one chosen byte value (or none).
// Slot 1 either records the run and passes it to the inherited default,
// which offers each byte to slot 0, or takes the run whole.
class Recorder : public Print {
public:
    Recorder(bool wholeRuns, int refused) : wholeRuns(wholeRuns), refused(refused) {}

    std::vector<Event> events;
    const bool wholeRuns;
    const int refused;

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

    // The bytes of `text` that slot 0 (or the whole-run slot 1) accepts.
    size_t accepted(const std::string& text) const
    {
        size_t n = 0;
        for (char c : text) {
            n += static_cast<uint8_t>(c) == refused ? 0 : 1;
        }
        return n;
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

// --- the print invariants ------------------------------------------------------

// One print of a decoded value: print(...) or println(...) on `p`.
template <typename Op>
std::string printedBy(const Op& op, int refused, unsigned code)
{
    std::string plain[2];  // per slot 1 kind, what print wrote
    for (bool wholeRuns : {false, true}) {
        std::string outputs[2];
        for (bool line : {false, true}) {
            Recorder r(wholeRuns, refused);
            const size_t got = op(r, line);
            const std::string out = r.output();
            if (got != r.accepted(out)) {
                fail("operation %u%s: returned %zu for %s, slot 0 refusing %d", code,
                     line ? " (println)" : "", got, shown(out).c_str(), refused);
            }
            if (!wholeRuns) {
                // Each run, then its bytes one by one through slot 0.
                for (size_t i = 0; i < r.events.size(); ++i) {
                    if (!r.events[i].run) {
                        continue;
                    }
                    const std::string& run = r.events[i].bytes;
                    for (size_t k = 0; k < run.size(); ++k) {
                        const size_t at = i + 1 + k;
                        if (at >= r.events.size() || r.events[at].run ||
                            r.events[at].bytes[0] != run[k]) {
                            fail(
                                "operation %u: the default slot 1 did not offer the run %s byte "
                                "by byte",
                                code, shown(run).c_str());
                        }
                    }
                    i += run.size();
                }
            }
            outputs[line] = out;
        }
        if (outputs[1] != outputs[0] + "\r\n") {
            fail("operation %u: println wrote %s, print %s", code, shown(outputs[1]).c_str(),
                 shown(outputs[0]).c_str());
        }
        plain[wholeRuns] = outputs[0];
    }
    if (plain[0] != plain[1]) {
        fail("operation %u: %s through the default slot 1, %s through a whole-run slot 1", code,
             shown(plain[0]).c_str(), shown(plain[1]).c_str());
    }
    if (trace) {
        fprintf(stderr, "operation %u: %s\n", code, shown(plain[0]).c_str());
    }
    return plain[0];
}

// --- the C library as the reference ----------------------------------------------

// `bits` in `base` (2 to 36) with std::to_chars, uppercase.
std::string digitsOf(uint32_t bits, int base)
{
    char text[40];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, bits, base);
    std::string out(text, r.ptr);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// An integer printed in `base`: the base as a whole int for base 0 (the low
// byte itself) and 10 (with a sign for signed types), else its low 8 bits
// (below 2 meaning 10) for the 32-bit pattern.
void checkInteger(const std::string& out, uint32_t bits, bool isSigned, int base)
{
    std::string expected;
    char text[40];
    const int low = base & 0xFF;
    const int effective = low < 2 ? 10 : low;
    if (base == 0) {
        expected = std::string(1, static_cast<char>(bits & 0xFF));
    } else if (base == 10 && isSigned) {
        snprintf(text, sizeof text, "%d", static_cast<int32_t>(bits));
        expected = text;
    } else if (effective == 10) {
        snprintf(text, sizeof text, "%u", bits);
        expected = text;
    } else if (effective == 16) {
        snprintf(text, sizeof text, "%X", bits);
        expected = text;
    } else if (effective == 8) {
        snprintf(text, sizeof text, "%o", bits);
        expected = text;
    } else if (effective <= 36) {
        expected = digitsOf(bits, effective);
    } else {
        return;  // digits past 'Z': no reference
    }
    if (out != expected) {
        fail("printed %s for %u in base %d, the C library gives %s", shown(out).c_str(), bits, base,
             shown(expected).c_str());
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

// Radix 0 (meaning 10) and 2 to 36 are converted; anything else refused.
bool convertible(int radix)
{
    return radix == 0 || (radix >= 2 && radix <= 36);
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
    char digits[40];
    const std::to_chars_result made =
        isSigned ? std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(value), r)
                 : std::to_chars(digits, digits + sizeof digits, value, r);
    const std::string expected(digits, made.ptr);
    // A buffer of exactly the text and its terminator.
    std::vector<char> buffer(expected.size() + 1, 0x5A);
    char* got = isSigned ? signedToText(static_cast<int32_t>(value), buffer.data(), radix)
                         : unsignedToText(value, buffer.data(), radix);
    if (got != buffer.data() || memcmp(buffer.data(), expected.c_str(), expected.size() + 1) != 0) {
        fail("conversion of %u in radix %d: %s, std::to_chars gives %s", value, radix,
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

    const int32_t got = parseDecimal(text.c_str());
    if (trace) {
        fprintf(stderr, "parseDecimal %s: %d\n", shown(text).c_str(), got);
    }
    // The same white space, one sign and decimal digits; a negative value
    // comes back negated modulo 2^64, so its low 32 bits are the wrapped
    // value too.
    errno = 0;
    const unsigned long long reference = strtoull(text.c_str(), nullptr, 10);
    if (errno != ERANGE && static_cast<uint32_t>(reference) != static_cast<uint32_t>(got)) {
        fail("parseDecimal(%s) is %d, strtoull gives %llu", shown(text).c_str(), got, reference);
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
    // Bit 2: a refused byte value follows; the other bits are not used (each
    // print is made with print and println, and both kinds of slot 1).
    const uint8_t how = in.byte();
    const int refused = (how & 4) ? in.byte() : -1;

    switch (op) {
    case 0: {
        const char c = in.character();
        const std::string out = printedBy(
            [=](Print& p, bool line) { return line ? p.println(c) : p.print(c); }, refused, op);
        if (out != std::string(1, c)) {
            fail("print(char %d) wrote %s", c, shown(out).c_str());
        }
        break;
    }
    case 1: {
        const bool null = in.byte() % 4 == 0;
        const std::string t = in.bytes(24);
        const char* text = null ? nullptr : t.c_str();
        const std::string out =
            printedBy([=](Print& p, bool line) { return line ? p.println(text) : p.print(text); },
                      refused, op);
        if (out != (null ? std::string() : std::string(text))) {
            fail("print(text %s) wrote %s", null ? "null" : shown(text).c_str(),
                 shown(out).c_str());
        }
        break;
    }
    case 2: {
        const unsigned char b = static_cast<unsigned char>(integer(in));
        const int n = base(in);
        checkInteger(
            printedBy([=](Print& p, bool line) { return line ? p.println(b, n) : p.print(b, n); },
                      refused, op),
            b, false, n);
        break;
    }
    case 3: {
        const int v = static_cast<int>(static_cast<int32_t>(integer(in)));
        const int n = base(in);
        checkInteger(
            printedBy([=](Print& p, bool line) { return line ? p.println(v, n) : p.print(v, n); },
                      refused, op),
            static_cast<uint32_t>(v), true, n);
        break;
    }
    case 4: {
        const unsigned v = static_cast<unsigned>(integer(in));
        const int n = base(in);
        checkInteger(
            printedBy([=](Print& p, bool line) { return line ? p.println(v, n) : p.print(v, n); },
                      refused, op),
            v, false, n);
        break;
    }
    case 5: {
        // A host long is 64 bits; the board's is 32 and wraps.
        const long v = static_cast<long>(integer(in));
        const int n = base(in);
        checkInteger(
            printedBy([=](Print& p, bool line) { return line ? p.println(v, n) : p.print(v, n); },
                      refused, op),
            static_cast<uint32_t>(v), true, n);
        break;
    }
    case 6: {
        const unsigned long v = static_cast<unsigned long>(integer(in));
        const int n = base(in);
        checkInteger(
            printedBy([=](Print& p, bool line) { return line ? p.println(v, n) : p.print(v, n); },
                      refused, op),
            static_cast<uint32_t>(v), false, n);
        break;
    }
    case 7: {
        const double x = real(in);
        const int d = digitCount(in);
        checkReal(
            printedBy([=](Print& p, bool line) { return line ? p.println(x, d) : p.print(x, d); },
                      refused, op),
            x, d);
        break;
    }
    case 8: {
        // A string with storage (zeros inside come in as characters), or
        // one without.
        TextString s;
        const std::string bytes = in.bytes(40);
        const bool storage = in.byte() % 4 != 0;
        if (storage) {
            s = "";
            for (char c : bytes) {
                s.concat(c);
            }
        }
        const std::string out = printedBy(
            [&](Print& p, bool line) { return line ? p.println(s) : p.print(s); }, refused, op);
        if (out != (storage ? bytes : std::string())) {
            fail("print(TextString %s) wrote %s", shown(bytes).c_str(), shown(out).c_str());
        }
        break;
    }
    default: {  // 9
        Recorder r(false, refused);
        const size_t got = r.println();
        if (r.output() != "\r\n" || got != r.accepted("\r\n")) {
            fail("println() wrote %s and returned %zu", shown(r.output()).c_str(), got);
        }
        break;
    }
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
