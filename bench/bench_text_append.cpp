// 1000 appends of an 8-character text to an empty TextString beside
// std::string::append; and the same after reserving the room, for
// information.
#include "BenchPairs.h"
#include "TextString.h"

#include <string>

namespace {

const char kPiece[] = "abcdefgh";
constexpr int kAppends = 1000;

void oursAppend(benchmark::State& state)
{
    for (auto _ : state) {
        TextString s;
        for (int i = 0; i < kAppends; ++i) {
            s.concat(kPiece);
        }
        benchmark::DoNotOptimize(s.buffer);
    }
}

void peerAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kAppends; ++i) {
            s.append(kPiece);
        }
        benchmark::DoNotOptimize(s.data());
    }
}

void oursAppendReserved(benchmark::State& state)
{
    for (auto _ : state) {
        TextString s;
        s.reserve(8 * kAppends);
        for (int i = 0; i < kAppends; ++i) {
            s.concat(kPiece);
        }
        benchmark::DoNotOptimize(s.buffer);
    }
}

void peerAppendReserved(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        s.reserve(8 * kAppends);
        for (int i = 0; i < kAppends; ++i) {
            s.append(kPiece);
        }
        benchmark::DoNotOptimize(s.data());
    }
}

}  // namespace

BOARDRT_BENCH_PAIR("append_1000x8", 2.0, oursAppend, peerAppend);
BOARDRT_BENCH_PAIR("append_1000x8_reserved", 0, oursAppendReserved, peerAppendReserved);
