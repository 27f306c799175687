#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What sharing one board between the processes of a run costs: rtc-test for
# N passes on a board of its own (the preload alone, as before the board was
# shared) and on the shared board of the boardsim command, side by side in
# one run, best of three each.
#
#   scripts/bench-boardsim.sh [BUILD_DIR] [PASSES]
#
# BUILD_DIR defaults to build/host (configure and build it with the host
# preset first); PASSES to 1000000. Prints the seconds of each and their
# ratio; the goal is a ratio of at most 3.
set -euo pipefail

build=${1:-build/host}
passes=${2:-1000000}
rtc_test=$build/app/rtc-test
module=$build/boardsim/libboardsim.so
boardsim=$build/boardsim/boardsim
for file in "$rtc_test" "$module" "$boardsim"; do
    [ -x "$file" ] || { echo "bench-boardsim: $file not built (cmake --build --preset host)" >&2; exit 1; }
done
case $passes in '' | *[!0-9]*) echo "bench-boardsim: PASSES must be a number" >&2; exit 2 ;; esac

# seconds COMMAND...: the best wall time of three runs, in seconds.
seconds() {
    local best="" start end took
    for _ in 1 2 3; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        took=$((end - start))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.2f", ns / 1e9 }'
}

own=$(seconds env BOARD_EXIT_AFTER="$passes" LD_PRELOAD="$module" "$rtc_test")
shared=$(seconds "$boardsim" --exit-after "$passes" -- "$rtc_test")
printf '%-28s %8s s\n' "board of its own" "$own" "shared board (boardsim)" "$shared"
awk -v a="$own" -v b="$shared" 'BEGIN { printf "ratio %.2f (goal: at most 3)\n", b / a }'
