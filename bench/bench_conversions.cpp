// unsignedToText / signedToText beside std::to_chars, in radix 10, 2, 16
// and 36. Each iteration converts ten values of 1 to 10 decimal digits;
// both sides write the terminator.
#include "BenchPairs.h"
#include "Conversions.h"

#include <charconv>
#include <cstdint>

namespace {

const uint32_t kUnsigned[10] = {7u,       42u,       615u,       9134u,       27182u,
                                314159u,  2718281u,  14142135u,  173205080u,  4294967295u};
const int32_t kSigned[10] = {-7,      42,       -615,      9134,       -27182,
                             314159,  -2718281, 14142135,  -173205080, INT32_MIN};

template <int Radix>
void oursUnsigned(benchmark::State& state)
{
    char buffer[34];
    for (auto _ : state) {
        for (uint32_t v : kUnsigned) {
            benchmark::DoNotOptimize(v);
            unsignedToText(v, buffer, Radix);
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
}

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

}  // namespace

BOARDRT_BENCH_PAIR("unsignedToText/radix10", 1.2, oursUnsigned<10>, peerUnsigned<10>);
BOARDRT_BENCH_PAIR("signedToText/radix10", 1.2, oursSigned<10>, peerSigned<10>);
BOARDRT_BENCH_PAIR("unsignedToText/radix2", 1.5, oursUnsigned<2>, peerUnsigned<2>);
BOARDRT_BENCH_PAIR("unsignedToText/radix16", 1.5, oursUnsigned<16>, peerUnsigned<16>);
BOARDRT_BENCH_PAIR("unsignedToText/radix36", 1.5, oursUnsigned<36>, peerUnsigned<36>);
BOARDRT_BENCH_PAIR("signedToText/radix16", 1.5, oursSigned<16>, peerSigned<16>);
