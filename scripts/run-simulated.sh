#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs rtc-test on the simulated board (no board, no emulator: the board
# model is preloaded into the host build). The arguments are rtc-test's.
#
#   scripts/run-simulated.sh 24 3 14 9 5 7
#
# The run stops after BOARD_PASSES two-second passes (default 4) and shows
# them at real pace unless BOARD_REAL_SLEEP=0. Every BOARD_* setting of
# boardsim/README.md applies (BOARD_LOG=- shows each board call).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

# What the host build needs, installed once.
scripts/bootstrap.sh host
cmake --preset host >/dev/null
cmake --build --preset host -j"$(build_jobs)" --target rtc-test boardsim >/dev/null

export BOARD_PASSES=${BOARD_PASSES:-4}
export BOARD_STOP_SIGNAL=${BOARD_STOP_SIGNAL:-INT}
export BOARD_REAL_SLEEP=${BOARD_REAL_SLEEP:-1}
status=0
build/host/boardsim/boardsim -- build/host/app/rtc-test "$@" || status=$?
# The board's stop after the passes is the normal end of the run.
if [ "$status" -eq $((128 + 2)) ] && [ "$BOARD_STOP_SIGNAL" = INT ]; then
  status=0
fi
exit "$status"
