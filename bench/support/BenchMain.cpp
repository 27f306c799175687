// SPDX-License-Identifier: MIT
// The main of every benchmark program: registers the pairs, runs all
// benchmarks, then prints ours / peer for each pair beside its goal.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchPairs.h"

namespace boardrt_bench {

std::vector<Pair>& pairs()
{
    static std::vector<Pair> all;
    return all;
}

namespace {

// The console output as usual, and the CPU time per iteration of each run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            // Repetitions: keep the fastest, the least disturbed one.
            const double ns = run.GetAdjustedCPUTime();
            auto [at, fresh] = times.emplace(run.benchmark_name(), ns);
            if (!fresh && ns < at->second) {
                at->second = ns;
            }
        }
    }

    std::map<std::string, double> times;
};

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace
}  // namespace boardrt_bench

int main(int argc, char** argv)
{
    using namespace boardrt_bench;

    // The goal of every pair, one "key goal" line each, for the
    // instruction-count script; nothing runs.
    if (std::getenv("BOARDRT_BENCH_GOALS") != nullptr) {
        for (const Pair& p : pairs()) {
            std::printf("%s %g\n", p.key.c_str(), p.goal);
        }
        return 0;
    }

    const char* fixed = std::getenv("BOARDRT_BENCH_ITERATIONS");
    const long iterations = fixed ? std::strtol(fixed, nullptr, 10) : 0;
    std::map<std::string, double> goals;
    for (const Pair& p : pairs()) {
        auto* ours = benchmark::RegisterBenchmark((p.key + "/ours").c_str(), p.ours);
        auto* peer = benchmark::RegisterBenchmark((p.key + "/peer").c_str(), p.peer);
        if (iterations > 0) {
            ours->Iterations(iterations);
            peer->Iterations(iterations);
        }
        goals[p.key] = p.goal;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool header = false;
    for (const auto& [name, oursNs] : reporter.times) {
        if (!endsWith(name, "/ours")) {
            continue;
        }
        const std::string key = name.substr(0, name.size() - 5);
        const auto peer = reporter.times.find(key + "/peer");
        if (peer == reporter.times.end() || peer->second <= 0) {
            continue;
        }
        if (!header) {
            std::printf("\n%-34s %12s %12s %8s %8s\n", "pair", "ours", "peer", "ratio", "goal");
            header = true;
        }
        const double ratio = oursNs / peer->second;
        const auto goal = goals.find(key);
        if (goal != goals.end() && goal->second > 0) {
            std::printf("%-34s %12.2f %12.2f %7.3fx %7.2fx %s\n", key.c_str(), oursNs, peer->second,
                        ratio, goal->second, ratio <= goal->second ? "met" : "NOT MET");
        } else {
            std::printf("%-34s %12.2f %12.2f %7.3fx %8s\n", key.c_str(), oursNs, peer->second,
                        ratio, "-");
        }
    }
    return 0;
}
