#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bounded differential fuzzing of the text and print code with libFuzzer.
#
# Installs clang 14 and its fuzzer runtime when missing, builds the targets
# fuzz_text and fuzz_print (preset "fuzz", build/fuzz), then runs each one
# from a temporary copy of its seed corpus tests/fuzz/corpus/<name>/, so the
# repository is never changed. Exits non-zero on the first finding; the
# input that shows it is kept as build/fuzz/findings/<name>-crash-<hash> and
# replays with:  build/fuzz/tests/fuzz/fuzz_<name> <that file>
# (FUZZ_TRACE=1 in the environment prints each decoded operation).
#
# The default bound, a fixed number of runs per target (capped at 90 seconds
# each), keeps the whole script, build included, at about three minutes on
# two cores. Longer runs:
#   FUZZ_RUNS=20000000 scripts/fuzz.sh      # more executions per target
#   FUZZ_SECONDS=1200 scripts/fuzz.sh       # 20 minutes per target
#   FUZZ_TARGETS=text FUZZ_SECONDS=600 scripts/fuzz.sh
#   FUZZ_KEEP=dir scripts/fuzz.sh           # keep the grown corpora in dir/<name>
# FUZZ_SECONDS wins over FUZZ_RUNS. FUZZ_JOBS sets the build's parallel jobs
# (default 2). Each target runs as one process: the machine has two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=${FUZZ_TARGETS:-"text print"}
jobs=${FUZZ_JOBS:-2}

scripts/install-fuzz-deps.sh

cmake --preset fuzz >/dev/null
read -r -a target_names <<<"$targets"
cmake --build --preset fuzz -j"$jobs" --target "${target_names[@]/#/fuzz_}"

findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Default runs per target: about a minute each from the seeds.
default_runs() {
    case "$1" in
    text) echo 300000 ;;
    print) echo 350000 ;;
    *) echo 200000 ;;
    esac
}

status=0
for name in "${target_names[@]}"; do
    corpus="$work/$name"
    mkdir -p "$corpus"
    cp tests/fuzz/corpus/"$name"/* "$corpus"/
    if [ -n "${FUZZ_SECONDS:-}" ]; then
        bound=(-max_total_time="$FUZZ_SECONDS")
    elif [ -n "${FUZZ_RUNS:-}" ]; then
        bound=(-runs="$FUZZ_RUNS")
    else
        bound=(-runs="$(default_runs "$name")" -max_total_time=90)
    fi
    echo "=== fuzz_$name ${bound[*]}"
    if ! build/fuzz/tests/fuzz/fuzz_"$name" "${bound[@]}" -max_len=1024 -timeout=20 \
        -print_final_stats=1 -artifact_prefix="$findings/$name-" "$corpus" 2>"$work/$name.log"; then
        grep -E "MISMATCH|ERROR|SUMMARY|runtime error|Test unit written" "$work/$name.log" | head -20
        echo "fuzz_$name: FINDING (input kept in $findings/)"
        status=1
    else
        grep -E "^Done|stat::number_of_executed_units|stat::peak_rss" "$work/$name.log"
    fi
    if [ -n "${FUZZ_KEEP:-}" ]; then
        mkdir -p "$FUZZ_KEEP/$name"
        cp -r "$corpus"/. "$FUZZ_KEEP/$name"/
    fi
done
exit $status
