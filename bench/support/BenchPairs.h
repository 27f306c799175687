// SPDX-License-Identifier: MIT
// Pairs of benchmarks: one of ours beside a peer, the standard library's,
// {fmt}'s (keys with "/fmt") or the least that the work can cost ("/floor").
//
// A bench file registers each pair with a key, the goal for the ratio
// ours / peer, and two functions in the usual benchmark form:
//
//     static void oursFoo(benchmark::State& state) { for (auto _ : state) ...; }
//     static void peerFoo(benchmark::State& state) { for (auto _ : state) ...; }
//     BOARDRT_BENCH_PAIR("foo", 1.2, oursFoo, peerFoo);
//
// The benchmarks are named "<key>/ours" and "<key>/peer". The shared main
// (BenchMain.cpp) runs them in the same process and prints a table of the
// ratios of their CPU times, with the goal beside each. Plain BENCHMARK()
// registrations run as well; any two whose names end in "/ours" and
// "/peer" with the same stem are paired in the table too.
//
// With the environment variable BOARDRT_BENCH_ITERATIONS=N every pair runs
// exactly N iterations (for instruction counts, scripts/bench-callgrind.sh);
// with BOARDRT_BENCH_GOALS set the program only lists each pair's key and
// goal.
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace boardrt_bench {

struct Pair {
    std::string key;
    double goal;  // 0: no goal, reported for information
    void (*ours)(benchmark::State&);
    void (*peer)(benchmark::State&);
};

std::vector<Pair>& pairs();

struct PairRegistrar {
    PairRegistrar(const char* key, double goal, void (*ours)(benchmark::State&),
                  void (*peer)(benchmark::State&))
    {
        pairs().push_back({key, goal, ours, peer});
    }
};

}  // namespace boardrt_bench

#define BOARDRT_BENCH_CONCAT2(a, b) a##b
#define BOARDRT_BENCH_CONCAT(a, b) BOARDRT_BENCH_CONCAT2(a, b)
#define BOARDRT_BENCH_PAIR(key, goal, ours, peer)                                               \
    static const ::boardrt_bench::PairRegistrar BOARDRT_BENCH_CONCAT(pairRegistrar_, __LINE__)( \
        key, goal, ours, peer)
