#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instruction counts of the benchmark pairs under valgrind's callgrind, which
# repeat from run to run where times on a busy machine do not.
#
#   scripts/bench-callgrind.sh [BUILD_DIR] [FILTER]
#
# BUILD_DIR defaults to build/host (configure and build it with the host
# preset first); FILTER is an extended regular expression on pair keys
# (default: all). Each benchmark runs twice with a fixed number of iterations
# (BOARDRT_BENCH_ITERATIONS); the difference of the two counts divided by
# the difference of the iterations is the count per iteration, free of the
# start-up cost. Prints one line per pair: ours and peer in instructions per
# iteration, their ratio, and the goal when the pair has one.
set -euo pipefail

build=${1:-build/host}
filter=${2:-.}
low=${BOARDRT_CALLGRIND_LOW:-100}
high=${BOARDRT_CALLGRIND_HIGH:-600}

command -v valgrind >/dev/null || { echo "valgrind is needed (scripts/bootstrap.sh host)" >&2; exit 1; }

collected() {  # EXE NAME ITERATIONS -> instructions of the whole run
    BOARDRT_BENCH_ITERATIONS=$3 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        "$1" --benchmark_filter="^$2(/iterations:[0-9]+)?\$" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

per_iteration() {  # EXE NAME
    local a b top=$high
    a=$(collected "$1" "$2" "$low")
    # Heavy benchmarks (the million-byte replacement) take a second run of
    # only twice the iterations: the count per iteration is large enough.
    if [ "$a" -gt 200000000 ]; then top=$(( 2 * low )); fi
    b=$(collected "$1" "$2" "$top")
    echo $(( (b - a) / (top - low) ))
}

printf '%-34s %14s %14s %8s %8s\n' pair ours peer ratio goal
shopt -s nullglob
for exe in "$build"/bench/bench_*; do
    [ -x "$exe" ] || continue
    BOARDRT_BENCH_GOALS=1 "$exe" | awk -v f="$filter" '$1 ~ f' |
        while read -r key goal; do
            ours=$(per_iteration "$exe" "$key/ours")
            peer=$(per_iteration "$exe" "$key/peer")
            awk -v k="$key" -v o="$ours" -v p="$peer" -v g="$goal" 'BEGIN {
                r = p > 0 ? o / p : 0
                if (g > 0) printf "%-34s %14d %14d %7.3fx %7.2fx %s\n", k, o, p, r, g, (r <= g ? "met" : "NOT MET")
                else       printf "%-34s %14d %14d %7.3fx %8s\n", k, o, p, r, "-"
            }'
        done
done
