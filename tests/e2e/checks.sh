# SPDX-License-Identifier: MIT
# Helpers for the end-to-end cases that run inside the emulated board (or on
# a real board) under busybox sh; sourced by the case scripts beside it.
#
# The checks and the choice of cases are the shared harness's
# (tests/support/harness.sh; on the board it lies beside this file, as do
# the expected files of the simulated board's cases that these share, under
# their own names: help.out, no-device.err, ...). Here: the board's own
# checks (times with their slack, the chip's registers, rtc-test's standard
# error after the runtime's line for missing board files).
# shellcheck shell=sh
# shellcheck disable=SC3043 # busybox sh, the board's shell, has local

here=$(dirname "$0")
harness=$here/harness.sh
[ -f "$harness" ] || harness=$here/../support/harness.sh
# shellcheck source=../support/harness.sh
. "$harness"

BUS=2                  # /dev/i2c-2, the bus rtc-test uses
CHIP=0x68
# shellcheck disable=SC2034 # for the case scripts
CR=$(printf '\r')
# shellcheck disable=SC2034 # for the case scripts
USAGE='usage: rtc-test [year [month [day [hour [minute [second]]]]]]'
# The expected files shared with the simulated board.
# shellcheck disable=SC2034 # for the case scripts
EXPECTED=$here
WORK=${TMPDIR:-/tmp}/e2e
mkdir -p "$WORK"
HARNESS_WORK=$WORK
harness_substitute /dev/i2c-@BUS@ "/dev/i2c-$BUS"

# The line the runtime's start-up prints for the first board file missing
# here (GPIO value and mode files, then ADC files); empty when all exist.
# The emulated boards have none: "open .../gpio/pin/gpio0 failed".
board_files_line() {
    local i=0 f
    while [ $i -lt 24 ]; do
        for f in /sys/devices/virtual/misc/gpio/pin/gpio$i /sys/devices/virtual/misc/gpio/mode/gpio$i; do
            [ -e "$f" ] || { echo "open $f failed"; return; }
        done
        i=$((i + 1))
    done
    i=0
    while [ $i -lt 6 ]; do
        [ -e /proc/adc$i ] || { echo "open /proc/adc$i failed"; return; }
        i=$((i + 1))
    done
}
BOARD_FILES_LINE=$(board_files_line)

# expect_stderr WHAT LINE...: rtc-test's standard error ($WORK/err) is the
# board-file line, then these lines.
expect_stderr() {
    local what="$1"
    shift
    if [ -n "$BOARD_FILES_LINE" ]; then
        set -- "$BOARD_FILES_LINE" "$@"
    fi
    expect_lines "$what" "$WORK/err" "$@"
}

# expect_stderr_file WHAT FILE: standard error is the board-file line, then
# what FILE (an expected file of the simulated board) holds.
expect_stderr_file() {
    {
        if [ -n "$BOARD_FILES_LINE" ]; then echo "$BOARD_FILES_LINE"; fi
        harness_expected "$2"
    } >"$WORK/want-err"
    expect_same "$1 (as ${2##*/}, after the board-file line)" "$WORK/want-err" "$WORK/err"
}

# line N FILE: line N of the file, without its line feed.
line() {
    sed -n "$1p" "$2"
}

# The seconds of the day of a line "H:M:S  m/d/y.", empty when it is not one.
secs_of() {
    echo "$1" | awk -F'[: /.]+' '
        /^[0-9]+:[0-9]+:[0-9]+  [0-9]+\/[0-9]+\/[0-9]+\.$/ { print $1 * 3600 + $2 * 60 + $3 }'
}

# The date "m/d/y" of such a line.
date_of() {
    echo "$1" | sed -n 's/^[0-9]*:[0-9]*:[0-9]*  \([0-9]*\/[0-9]*\/[0-9]*\)\.$/\1/p'
}

# later_by EARLIER LATER MIN MAX: both are time lines of the same date, LATER
# MIN to MAX seconds after EARLIER.
later_by() {
    local a b
    a=$(secs_of "$1")
    b=$(secs_of "$2")
    [ -n "$a" ] && [ -n "$b" ] && [ "$(date_of "$1")" = "$(date_of "$2")" ] &&
        [ $((b - a)) -ge "$3" ] && [ $((b - a)) -le "$4" ]
}

# expect_later WHAT EARLIER LATER MIN MAX
expect_later() {
    if later_by "$2" "$3" "$4" "$5"; then
        ok "$1"
    else
        not_ok "$1"
        echo "    '$3' is not $4 to $5 s after '$2' on its date"
    fi
}

# expect_ticks WHAT FILE FIRST: from line FIRST on, every time line is two
# seconds after the one before, with one second of slack.
expect_ticks() {
    local prev='' cur bad='' count=0
    tail -n "+$3" "$2" >"$WORK/ticks"
    while IFS= read -r cur; do
        if [ -n "$prev" ] && ! later_by "$prev" "$cur" 2 3; then
            bad="'$prev' then '$cur'"
            break
        fi
        prev=$cur
        count=$((count + 1))
    done <"$WORK/ticks"
    if [ -z "$bad" ] && [ "$count" -ge 2 ]; then
        ok "$1"
    else
        not_ok "$1"
        echo "    ${bad:-fewer than two time lines}"
        harness_show "$2"
    fi
}

bcd() {
    echo $((($1 >> 4) * 10 + ($1 & 15)))
}

# hour_of BYTE: the hour 0..23 that an hours register holds, in either of the
# chip's forms: bit 6 clear, 24-hour form (0..23 in BCD); bit 6 set, 12-hour
# form (bit 5 PM, 1..12 in BCD, 12 AM being 0 h).
hour_of() {
    local h
    if [ $(($1 & 0x40)) -eq 0 ]; then
        bcd $(($1 & 0x3f))
        return
    fi
    h=$(($(bcd $(($1 & 0x1f))) % 12))
    [ $(($1 & 0x20)) -eq 0 ] || h=$((h + 12))
    echo "$h"
}

# form_of BYTE: the form of an hours register, in words.
form_of() {
    if [ $(($1 & 0x40)) -eq 0 ]; then
        echo "24-hour form"
    elif [ $(($1 & 0x20)) -eq 0 ]; then
        echo "12-hour form, AM"
    else
        echo "12-hour form, PM"
    fi
}

# chip_regs FIRST COUNT: COUNT registers of the chip from FIRST, as hex bytes.
# I2C_FORCE=-f reaches the chip while a kernel driver holds it.
chip_regs() {
    i2ctransfer ${I2C_FORCE:+"$I2C_FORCE"} -y "$BUS" "w1@$CHIP" "$1" "r$2"
}

# The chip's time and date as rtc-test prints them.
chip_line() {
    # shellcheck disable=SC2046 # one word per register
    set -- $(chip_regs 0 7)
    if [ $# -ne 7 ]; then
        echo "(chip unreadable)"
        return
    fi
    echo "$(hour_of "$3"):$(bcd "$2"):$(bcd $(($1 & 0x7f)))  $(bcd "$6")/$(bcd "$5")/$(bcd "$7")."
}

# Whether process PID is still running (not ended, not a zombie).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# watch_passes LINES ARGS...: runs rtc-test ARGS with its output in $WORK/out and
# $WORK/err until its standard output holds LINES lines (20 s at most), then
# ends it with SIGTERM. Its exit status is left in $status.
watch_passes() {
    local want="$1" pid i=0
    shift
    rtc-test "$@" >"$WORK/out" 2>"$WORK/err" &
    pid=$!
    while running "$pid" && [ "$(wc -l <"$WORK/out")" -lt "$want" ] && [ $i -lt 100 ]; do
        sleep 0.2
        i=$((i + 1))
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    # shellcheck disable=SC2034 # the result, for the case scripts
    status=$?
}

# run ARGS...: rtc-test ARGS, expected to end by itself (10 s at most:
# timeout's 124 otherwise); output in $WORK/out and $WORK/err, status in
# $status.
# (In the background: a foreground command's "Aborted" notice from the shell
# would land in the command's own redirected standard error.)
run() {
    timeout 10 rtc-test "$@" >"$WORK/out" 2>"$WORK/err" &
    wait $! 2>/dev/null
    # shellcheck disable=SC2034 # the result, for the case scripts
    status=$?
}

# target_tests CHIP_EXPECTED: the on-target GoogleTest program; with the chip
# on the bus none of its tests may be skipped.
target_tests() {
    local failed_before="$HARNESS_FAILED"
    CASE="boardrt-target-tests"
    boardrt-target-tests >"$WORK/gtest" 2>&1
    expect_eq "exit status" 0 "$?"
    if [ "$1" = 1 ]; then
        if grep -q '^\[  SKIPPED \]' "$WORK/gtest"; then
            not_ok "nothing skipped with the chip on the bus"
        else
            ok "nothing skipped with the chip on the bus"
        fi
    fi
    [ "$HARNESS_FAILED" -eq "$failed_before" ] || harness_indent <"$WORK/gtest"
}
