// SPDX-License-Identifier: MIT
// print(long, 10) and print(double, 2) into a memory-backed Print beside
// snprintf("%ld") and snprintf("%.2f") into a buffer, and beside {fmt}
// formatting into a buffer and handing the text to the same Print in one
// write.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <boardrt/Print.h>

#include "BenchPairs.h"

#ifdef BOARDRT_BENCH_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#endif

namespace {

// Collects the bytes in a fixed buffer; a run is copied at once.
class MemoryPrint : public Print {
public:
    size_t write(uint8_t byte) override
    {
        if (used == sizeof text) {
            return 0;
        }
        text[used++] = static_cast<char>(byte);
        return 1;
    }
    size_t write(const uint8_t* bytes, size_t count) override
    {
        if (count > sizeof text - used) {
            count = sizeof text - used;
        }
        memcpy(text + used, bytes, count);
        used += count;
        return count;
    }
    using Print::write;

    char text[64];
    size_t used = 0;
};

const long kLongs[10] = {7,       -42,     615,       -9134,     27182,
                         -314159, 2718281, -14142135, 173205080, -2147483647L - 1};
const double kDoubles[8] = {0.0, 3.14159, -2.5, 12.345, 999.999, -0.001, 65535.875, 4294967040.0};
// The same kinds of value, with the last two off the short binary fractions
// for which {fmt} takes its exact, slow path.
const double kFastDoubles[8] = {0.0,     3.14159, -2.5,     12.345,
                                999.999, -0.001,  65535.87, 2718281828.459};

// A real as the compiler cannot know it. DoNotOptimize on a double itself
// loses the value with g++ (its "+m,r" constraint may put the double in a
// general register), so every side reads it through a pointer it hides.
double opaque(const double& v)
{
    const double* at = &v;
    benchmark::DoNotOptimize(at);
    return *at;
}

void oursLong(benchmark::State& state)
{
    MemoryPrint out;
    for (auto _ : state) {
        for (long v : kLongs) {
            benchmark::DoNotOptimize(v);
            out.used = 0;
            out.print(v, 10);
            benchmark::DoNotOptimize(out.text);
            benchmark::ClobberMemory();
        }
    }
}

void peerLong(benchmark::State& state)
{
    char text[64];
    for (auto _ : state) {
        for (long v : kLongs) {
            benchmark::DoNotOptimize(v);
            snprintf(text, sizeof text, "%ld", v);
            benchmark::DoNotOptimize(text);
            benchmark::ClobberMemory();
        }
    }
}

template <const double (&Values)[8]>
void oursDouble(benchmark::State& state)
{
    MemoryPrint out;
    for (auto _ : state) {
        for (const double& value : Values) {
            const double v = opaque(value);
            out.used = 0;
            out.print(v, 2);
            benchmark::DoNotOptimize(out.text);
            benchmark::ClobberMemory();
        }
    }
}

void peerDouble(benchmark::State& state)
{
    char text[64];
    for (auto _ : state) {
        for (const double& value : kDoubles) {
            const double v = opaque(value);
            snprintf(text, sizeof text, "%.2f", v);
            benchmark::DoNotOptimize(text);
            benchmark::ClobberMemory();
        }
    }
}

#ifdef BOARDRT_BENCH_FMT
// The sink as the library sees it: a Print whose type the caller does not
// know, so its writes go through the virtual slots as print's do.
Print* opaqueSink(MemoryPrint& out)
{
    Print* sink = &out;
    benchmark::DoNotOptimize(sink);
    return sink;
}

// The board's long is 32 bits, and print formats 32 bits on every machine:
// the peer formats the same 32-bit value.
void fmtLong(benchmark::State& state)
{
    MemoryPrint out;
    Print* sink = opaqueSink(out);
    for (auto _ : state) {
        for (long v : kLongs) {
            benchmark::DoNotOptimize(v);
            out.used = 0;
            const fmt::format_int text(static_cast<int32_t>(v));
            sink->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            benchmark::DoNotOptimize(out.text);
            benchmark::ClobberMemory();
        }
    }
}

// The same with the host's 64-bit long, for information.
void fmtLongWide(benchmark::State& state)
{
    MemoryPrint out;
    Print* sink = opaqueSink(out);
    for (auto _ : state) {
        for (long v : kLongs) {
            benchmark::DoNotOptimize(v);
            out.used = 0;
            const fmt::format_int text(v);
            sink->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            benchmark::DoNotOptimize(out.text);
            benchmark::ClobberMemory();
        }
    }
}

// {fmt}'s digits sent as print must send them: the sign of a negative
// number through slot 0 on its own, then the digits in one slot-1 write.
void fmtLongSameWrites(benchmark::State& state)
{
    MemoryPrint out;
    Print* sink = opaqueSink(out);
    for (auto _ : state) {
        for (long v : kLongs) {
            benchmark::DoNotOptimize(v);
            out.used = 0;
            const int32_t value = static_cast<int32_t>(v);
            uint32_t magnitude = static_cast<uint32_t>(value);
            if (value < 0) {
                sink->write(static_cast<uint8_t>('-'));
                magnitude = 0u - magnitude;
            }
            const fmt::format_int text(magnitude);
            sink->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            benchmark::DoNotOptimize(out.text);
            benchmark::ClobberMemory();
        }
    }
}

template <const double (&Values)[8]>
void fmtDouble(benchmark::State& state)
{
    MemoryPrint out;
    Print* sink = opaqueSink(out);
    char text[64];
    for (auto _ : state) {
        for (const double& value : Values) {
            const double v = opaque(value);
            out.used = 0;
            const char* end = fmt::format_to(text, FMT_COMPILE("{:.2f}"), v);
            sink->write(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(end - text));
            benchmark::DoNotOptimize(out.text);
            benchmark::ClobberMemory();
        }
    }
}
#endif

}  // namespace

BOARDRT_BENCH_PAIR("print_long_10", 0.3, oursLong, peerLong);
BOARDRT_BENCH_PAIR("print_double_2", 1.0, oursDouble<kDoubles>, peerDouble);
#ifdef BOARDRT_BENCH_FMT
BOARDRT_BENCH_PAIR("print_long_10/fmt", 1.0, oursLong, fmtLong);
BOARDRT_BENCH_PAIR("print_long_10/fmt_same_writes", 1.0, oursLong, fmtLongSameWrites);
BOARDRT_BENCH_PAIR("print_long_10/fmt_long64", 0, oursLong, fmtLongWide);
BOARDRT_BENCH_PAIR("print_double_2/fmt", 1.0, oursDouble<kDoubles>, fmtDouble<kDoubles>);
BOARDRT_BENCH_PAIR("print_double_2_fast/fmt", 1.0, oursDouble<kFastDoubles>,
                   fmtDouble<kFastDoubles>);
#endif
