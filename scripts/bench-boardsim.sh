#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the simulated board costs a whole program: rtc-test for N passes on
# a board of its own (the preload alone) and on the shared board of the
# boardsim command, side by side in one run with the same two on another
# build (the board before its state was shared, commit 25b2f6f, built in a
# scratch worktree: git worktree add /tmp/old 25b2f6f), best of three each.
#
#   scripts/bench-boardsim.sh [BUILD_DIR] [PASSES] [OLD_BUILD_DIR]
#
# BUILD_DIR defaults to build/host (configure and build it with the host
# preset first); PASSES to 1000000. Prints the seconds of each and the
# ratios; the goals: the shared board no slower than the older build's
# board, and at most 3 times the board of its own. Each run ends at the
# stop signal after PASSES sleeps (--passes, which the older build has too).
set -euo pipefail

build=${1:-build/host}
passes=${2:-1000000}
old=${3:-}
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

own=$(seconds env BOARD_PASSES="$passes" LD_PRELOAD="$module" "$rtc_test")
shared=$(seconds "$boardsim" --passes "$passes" -- "$rtc_test")
printf '%-36s %8s s\n' "board of its own" "$own" "shared board (boardsim)" "$shared"
awk -v a="$own" -v b="$shared" 'BEGIN { printf "ratio shared / own %.2f (goal: at most 3)\n", b / a }'
if [ -n "$old" ]; then
    for file in "$old/app/rtc-test" "$old/boardsim/libboardsim.so" "$old/boardsim/boardsim"; do
        [ -x "$file" ] || { echo "bench-boardsim: $file not built" >&2; exit 1; }
    done
    old_own=$(seconds env BOARD_PASSES="$passes" LD_PRELOAD="$old/boardsim/libboardsim.so" "$old/app/rtc-test")
    old_shared=$(seconds "$old/boardsim/boardsim" --passes "$passes" -- "$old/app/rtc-test")
    printf '%-36s %8s s\n' "older build, board of its own" "$old_own" \
        "older build, boardsim" "$old_shared"
    awk -v a="$old_shared" -v b="$shared" \
        'BEGIN { printf "ratio shared / older boardsim %.2f (goal: at most 1)\n", b / a }'
fi
