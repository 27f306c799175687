#!/bin/sh
# SPDX-License-Identifier: MIT
# The run scripts' settings: one name for each (BOARDRT_PASSES on both
# boards), and a misspelt or foreign name refused at once in one line with
# status 2, before anything is installed or built.
# usage: run-script-settings.sh SOURCE
set -u
root=$1
failed=0

# expect WHAT STATUS LINE -- ENV... -- SCRIPT
expect() {
    what=$1 want_status=$2 want_line=$3
    shift 4
    set -- env -u BOARDRT_PASSES -u BOARDRT_JOBS -u BOARDRT_BOARD_OPTIONS -u BOARD_PASSES "$@"
    got=$(timeout 20 "$@" 24 </dev/null 2>&1 >/dev/null)
    status=$?
    if [ "$status" = "$want_status" ] && [ "$got" = "$want_line" ]; then
        echo "ok - $what"
    else
        printf 'not ok - %s\n    wanted status %s and: %s\n    got status %s and: %s\n' \
            "$what" "$want_status" "$want_line" "$status" "$got"
        failed=1
    fi
}

sim=$root/scripts/run-simulated.sh
emu=$root/scripts/run-emulated-board.sh
expect "run-simulated.sh refuses a misspelt BOARDRT_ name" 2 \
    "run-simulated: unknown setting BOARDRT_PASSE (its settings: BOARDRT_PASSES BOARDRT_JOBS)" \
    -- BOARDRT_PASSE=2 "$sim"
expect "run-simulated.sh takes its passes as BOARDRT_PASSES, not BOARD_PASSES" 2 \
    "run-simulated: the passes are BOARDRT_PASSES here (as on the emulated board), not BOARD_PASSES" \
    -- BOARD_PASSES=2 "$sim"
expect "run-simulated.sh checks BOARDRT_PASSES as run-emulated-board.sh does" 2 \
    "run-simulated: BOARDRT_PASSES must be a decimal number of passes from 0 to 10000, not '0x10'" \
    -- BOARDRT_PASSES=0x10 "$sim"
expect "run-simulated.sh leaves another script's setting alone (the board's cache)" 2 \
    "run-simulated: BOARDRT_PASSES must be a decimal number of passes from 0 to 10000, not '0x10'" \
    -- BOARDRT_BOARD_CACHE=/nowhere BOARDRT_PASSES=0x10 "$sim"
expect "run-emulated-board.sh refuses the emulated board's misspelt name" 2 \
    "run-emulated-board: unknown setting BOARDRT_BOARD_OPTION (its settings: BOARDRT_PASSES BOARDRT_BOARD_OPTIONS BOARDRT_BOARD_CACHE BOARDRT_JOBS BOARDRT_I2C_DEVICE)" \
    -- BOARDRT_BOARD_OPTION=--no-chip "$emu"
exit $failed
