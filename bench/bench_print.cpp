// print(long, 10) and print(double, 2) into a memory-backed Print beside
// snprintf("%ld") and snprintf("%.2f") into a buffer.
#include "BenchPairs.h"
#include "Print.h"

#include <cstdio>
#include <cstring>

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

const long kLongs[10] = {7, -42, 615, -9134, 27182, -314159, 2718281, -14142135, 173205080, -2147483647L - 1};
const double kDoubles[8] = {0.0, 3.14159, -2.5, 12.345, 999.999, -0.001, 65535.875, 4294967040.0};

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

void oursDouble(benchmark::State& state)
{
    MemoryPrint out;
    for (auto _ : state) {
        for (double v : kDoubles) {
            benchmark::DoNotOptimize(v);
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
        for (double v : kDoubles) {
            benchmark::DoNotOptimize(v);
            snprintf(text, sizeof text, "%.2f", v);
            benchmark::DoNotOptimize(text);
            benchmark::ClobberMemory();
        }
    }
}

}  // namespace

BOARDRT_BENCH_PAIR("print_long_10", 0.3, oursLong, peerLong);
BOARDRT_BENCH_PAIR("print_double_2", 1.0, oursDouble, peerDouble);
