// SPDX-License-Identifier: MIT
// unsignedToText / signedToText beside std::to_chars in radix 10, 2, 16 and
// 36, and beside {fmt} in radix 10 and 16. Each iteration converts ten values
// of 1 to 10 decimal digits; every side writes the terminator.
#include <charconv>
#include <cstdint>

#include <boardrt/Conversions.h>

#include "BenchPairs.h"

#ifdef BOARDRT_BENCH_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#endif

namespace {

// The last value is the largest uint32_t, so it gives the longest text in every radix: 32 digits
// in radix 2, 8 in radix 16, 7 in radix 36.
const uint32_t kUnsigned[10] = {7u,      42u,      615u,      9134u,      27182u,
                                314159u, 2718281u, 14142135u, 173205080u, 4294967295u};
// The magnitudes of kUnsigned with alternating signs, except the last: INT32_MIN has the magnitude
// 2147483648, which does not fit an int32_t, so a plain negation would overflow.
const int32_t kSigned[10] = {-7,     42,       -615,     9134,       -27182,
                             314159, -2718281, 14142135, -173205080, INT32_MIN};

// The radix is a template argument, so both sides of a pair are compiled with it as a constant.
template <int Radix>
void oursUnsigned(benchmark::State& state)
{
    // Radix 2 needs the most room: 32 digits and the terminator take 33 bytes.
    char buffer[34];
    for (auto _ : state) {
        for (uint32_t v : kUnsigned) {
            // The table is constant; hiding v keeps the compiler from working out the conversion
            // at build time.
            benchmark::DoNotOptimize(v);
            unsignedToText(v, buffer, Radix);
            // Nothing reads the text, so the buffer is let escape and memory is marked as used;
            // otherwise the stores could be dropped as dead.
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
}

// std::to_chars writes no terminator but returns the end of the digits, where the zero is stored.
// The error code can go unchecked because 32 digits at most leave that end inside the buffer.
template <int Radix>
void peerUnsigned(benchmark::State& state)
{
    char buffer[34];
    for (auto _ : state) {
        for (uint32_t v : kUnsigned) {
            benchmark::DoNotOptimize(v);
            *std::to_chars(buffer, buffer + sizeof buffer, v, Radix).ptr = '\0';
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
}

template <int Radix>
void oursSigned(benchmark::State& state)
{
    char buffer[34];
    for (auto _ : state) {
        for (int32_t v : kSigned) {
            benchmark::DoNotOptimize(v);
            signedToText(v, buffer, Radix);
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
}

// For a negative value std::to_chars writes a minus and the magnitude in any radix: -27182 in
// radix 16 becomes -6a2e.
template <int Radix>
void peerSigned(benchmark::State& state)
{
    char buffer[34];
    for (auto _ : state) {
        for (int32_t v : kSigned) {
            benchmark::DoNotOptimize(v);
            *std::to_chars(buffer, buffer + sizeof buffer, v, Radix).ptr = '\0';
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
}

#ifdef BOARDRT_BENCH_FMT
// Decimal: format_int forms the digits and the terminator in a buffer of its
// own on the stack, the fastest decimal form {fmt} has.
template <typename T, size_t N>
void fmtDecimal(benchmark::State& state, const T (&values)[N])
{
    for (auto _ : state) {
        for (T v : values) {
            benchmark::DoNotOptimize(v);
            const fmt::format_int text(v);
            // Asking for c_str() rather than data() keeps the terminator part of the measured
            // work.
            benchmark::DoNotOptimize(text.c_str());
            benchmark::ClobberMemory();
        }
    }
}

// Hexadecimal: a format compiled at build time, written into the buffer.
template <typename T, size_t N>
void fmtHex(benchmark::State& state, const T (&values)[N])
{
    // format_to is given no bound; the longest text here is -80000000, nine characters before the
    // terminator.
    char buffer[34];
    for (auto _ : state) {
        for (T v : values) {
            benchmark::DoNotOptimize(v);
            *fmt::format_to(buffer, FMT_COMPILE("{:x}"), v) = '\0';
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
}

// The array passed here fixes both T and N of the template, leaving a function that takes the
// state alone, as the other side of its pair does.
void fmtUnsigned10(benchmark::State& state)
{
    fmtDecimal(state, kUnsigned);
}
void fmtSigned10(benchmark::State& state)
{
    fmtDecimal(state, kSigned);
}
void fmtUnsigned16(benchmark::State& state)
{
    fmtHex(state, kUnsigned);
}
void fmtSigned16(benchmark::State& state)
{
    fmtHex(state, kSigned);
}
#endif

}  // namespace

// Beside the standard library.
BOARDRT_BENCH_PAIR("unsignedToText/radix10", 1.2, oursUnsigned<10>, peerUnsigned<10>);
BOARDRT_BENCH_PAIR("signedToText/radix10", 1.2, oursSigned<10>, peerSigned<10>);
BOARDRT_BENCH_PAIR("unsignedToText/radix2", 1.5, oursUnsigned<2>, peerUnsigned<2>);
BOARDRT_BENCH_PAIR("unsignedToText/radix16", 1.5, oursUnsigned<16>, peerUnsigned<16>);
BOARDRT_BENCH_PAIR("unsignedToText/radix36", 1.5, oursUnsigned<36>, peerUnsigned<36>);
BOARDRT_BENCH_PAIR("signedToText/radix16", 1.5, oursSigned<16>, peerSigned<16>);

#ifdef BOARDRT_BENCH_FMT
// Beside {fmt}.
BOARDRT_BENCH_PAIR("unsignedToText/radix10/fmt", 1.0, oursUnsigned<10>, fmtUnsigned10);
BOARDRT_BENCH_PAIR("signedToText/radix10/fmt", 1.0, oursSigned<10>, fmtSigned10);
BOARDRT_BENCH_PAIR("unsignedToText/radix16/fmt", 1.0, oursUnsigned<16>, fmtUnsigned16);
BOARDRT_BENCH_PAIR("signedToText/radix16/fmt", 1.0, oursSigned<16>, fmtSigned16);
#endif
