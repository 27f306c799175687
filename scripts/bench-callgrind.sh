#!/usr/bin/env bash
# Instruction counts of the benchmark pairs under valgrind's callgrind, which
# repeat from run to run where times on a busy machine do not.
#
#   scripts/bench-callgrind.sh [BUILD_DIR] [FILTER]
#
# BUILD_DIR defaults to build/host (configure and build it with the host
# preset first); FILTER is a regular expression on benchmark names (default:
# all). Each benchmark runs twice with a fixed number of iterations
# (BOARDRT_BENCH_ITERATIONS); the difference of the two counts divided by
# the difference of the iterations is the count per iteration, free of the
# start-up cost. Prints one line per pair: ours, peer and their ratio.
set -euo pipefail

build=${1:-build/host}
filter=${2:-.}
low=${BOARDRT_CALLGRIND_LOW:-100}
high=${BOARDRT_CALLGRIND_HIGH:-600}

command -v valgrind >/dev/null || { echo "valgrind is needed (scripts/install-deps.sh)" >&2; exit 1; }

collected() {  # EXE NAME ITERATIONS -> instructions of the whole run
    BOARDRT_BENCH_ITERATIONS=$3 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        "$1" --benchmark_filter="^$2(/iterations:[0-9]+)?\$" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

per_iteration() {  # EXE NAME
    local a b
    a=$(collected "$1" "$2" "$low")
    b=$(collected "$1" "$2" "$high")
    echo $(( (b - a) / (high - low) ))
}

printf '%-34s %14s %14s %8s\n' pair ours peer ratio
shopt -s nullglob
for exe in "$build"/bench/bench_*; do
    [ -x "$exe" ] || continue
    "$exe" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null | sed -n 's|/ours$||p' |
        while read -r key; do
            ours=$(per_iteration "$exe" "$key/ours")
            peer=$(per_iteration "$exe" "$key/peer")
            ratio=$(awk -v o="$ours" -v p="$peer" 'BEGIN { if (p > 0) printf "%.3f", o / p; else print "-" }')
            printf '%-34s %14s %14s %7sx\n' "$key" "$ours" "$peer" "$ratio"
        done
done
