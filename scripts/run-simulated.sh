#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs rtc-test on the simulated board (no board, no emulator: the board
# model is preloaded into the host build). The arguments are rtc-test's.
#
#   scripts/run-simulated.sh 24 3 14 9 5 7
#   BOARDRT_PASSES=2 scripts/run-simulated.sh 24 3 14 9 5 7
#
# Settings (the same names as scripts/run-emulated-board.sh's):
#   BOARDRT_PASSES=N  two-second passes before the stop (0 to 10000, default 4)
#   BOARDRT_JOBS=N    parallel build jobs (1 to 256; default: processors, 4 at most)
# Every BOARD_* setting of boardsim/README.md reaches the board
# (BOARD_LOG=- shows each board call, BOARD_REAL_SLEEP=0 runs the passes
# without waiting), but for BOARD_PASSES: the passes are BOARDRT_PASSES.
# An unknown BOARDRT_* or BOARD_* name is refused, in one line.
#
# What it is doing goes to standard error, one line a step; rtc-test's
# output to standard output. Exit status: 0 when the stop after the passes
# ended rtc-test; otherwise rtc-test's (2 for a bad argument), or 2 for a bad
# setting of this script, 125 for one boardsim refuses.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

refuse_unknown_settings run-simulated BOARDRT_PASSES BOARDRT_JOBS
if [ -n "${BOARD_PASSES+set}" ]; then
  echo "run-simulated: the passes are BOARDRT_PASSES here (as on the emulated board), not BOARD_PASSES" >&2
  exit 2
fi
passes=$(decimal_in_range "${BOARDRT_PASSES:-4}" 0 10000) || {
  echo "run-simulated: BOARDRT_PASSES must be a decimal number of passes from 0 to 10000, not '$BOARDRT_PASSES'" >&2
  exit 2
}
if [ -n "${BOARDRT_JOBS:-}" ]; then
  BOARDRT_JOBS=$(decimal_in_range "$BOARDRT_JOBS" 1 256) || {
    echo "run-simulated: BOARDRT_JOBS must be a decimal number of build jobs from 1 to 256, not '$BOARDRT_JOBS'" >&2
    exit 2
  }
fi

# What the host build needs, installed once.
step run-simulated "checking the packages the host build needs (scripts/bootstrap.sh host)"
scripts/bootstrap.sh host >&2
step run-simulated "configuring build/host (cmake --preset host)"
cmake --preset host >/dev/null
step run-simulated "building rtc-test and boardsim in build/host (about 20 s the first time)"
cmake --build --preset host -j"$(build_jobs)" --target rtc-test boardsim >/dev/null

export BOARD_PASSES=$passes
export BOARD_STOP_SIGNAL=${BOARD_STOP_SIGNAL:-INT}
export BOARD_REAL_SLEEP=${BOARD_REAL_SLEEP:-1}
step run-simulated "running rtc-test${*:+ $*} on the simulated board: $passes two-second passes, then SIG$BOARD_STOP_SIGNAL"
status=0
build/host/boardsim/boardsim -- build/host/app/rtc-test "$@" || status=$?
# The board's stop after the passes is the normal end of the run.
if [ "$status" -eq $((128 + 2)) ] && [ "$BOARD_STOP_SIGNAL" = INT ]; then
  status=0
fi
exit "$status"
