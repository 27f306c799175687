#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Longer fuzzing of the text and print code with libFuzzer, by hand (the
# test command runs the bounded searches as CTest entries of the fuzz
# preset: cmake --workflow --preset fuzz).
#
# Builds the targets fuzz_text and fuzz_print (preset "fuzz", build/fuzz),
# then runs each one from a temporary copy of its seeds
# (tests/fuzz/bounded-run.sh), so the repository is never changed. Exits
# non-zero on a finding; the input that shows it is kept as
# build/fuzz/tests/fuzz/findings/<name>-crash-<hash> and replays with
# build/fuzz/tests/fuzz/fuzz_<name> <that file> (FUZZ_TRACE=1 prints each
# decoded operation).
#
#   scripts/fuzz.sh                         # the bounded searches of the test command
#   FUZZ_RUNS=20000000 scripts/fuzz.sh      # more executions per target
#   FUZZ_SECONDS=1200 scripts/fuzz.sh       # 20 minutes per target
#   FUZZ_TARGETS=text FUZZ_SECONDS=600 scripts/fuzz.sh
#   FUZZ_KEEP=dir scripts/fuzz.sh           # keep the grown corpora in dir/<name>
# FUZZ_SECONDS wins over FUZZ_RUNS. FUZZ_JOBS sets the build's parallel jobs
# (default 2). clang 14 and its fuzzer runtime: scripts/bootstrap.sh fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=${FUZZ_TARGETS:-"text print"}
jobs=${FUZZ_JOBS:-2}

if ! command -v clang++-14 >/dev/null; then
    echo "fuzz: clang++-14 is not installed (scripts/bootstrap.sh fuzz installs it)" >&2
    exit 1
fi
cmake --preset fuzz >/dev/null
read -r -a target_names <<<"$targets"
cmake --build --preset fuzz -j"$jobs" --target "${target_names[@]/#/fuzz_}"

status=0
for name in "${target_names[@]}"; do
    case $name in
    text) runs=300000 ;;
    print) runs=350000 ;;
    *) runs=200000 ;;
    esac
    tests/fuzz/bounded-run.sh build/fuzz/tests/fuzz/fuzz_"$name" tests/fuzz/corpus/"$name" \
        build/fuzz/tests/fuzz/findings "$runs" 90 || status=1
done
exit $status
