#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole runs of the example programs, their standard output and error byte
# for byte against expected/CASE.out and CASE.err, their exit status, and
# the bus calls they make (the I2C lines of the board's log, against
# CASE.calls). A missing expected file means nothing is expected there;
# /dev/i2c-@BUS@ in an expected file stands for the configured bus.
#
#   example-runs.sh CASE|all BINDIR BOARDSIM [BUS]
#                                              on the simulated board
#   example-runs.sh --bare CASE|all BINDIR [EMULATOR...]
#                                              without the board (e.g. ARM
#                                              programs under qemu-arm-static)
#   example-runs.sh --list                     names the cases, one a line
#
# BINDIR holds the built examples; BUS is the bus they were built for and
# the board plays (/dev/i2c-2, the default build's, when not given).
# Without the board only the cases that need none of it run (no board
# option, no bus call), and standard error starts with the runtime's line
# for the GPIO files it did not find. A run where every case chosen needs
# the board shows nothing: it ends with status 77, never 0.
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: example-runs.sh CASE|all BINDIR BOARDSIM [BUS], example-runs.sh --bare CASE|all BINDIR [EMULATOR...], or example-runs.sh --list'
expected=$(cd "$(dirname "$0")" && pwd)/expected
no_gpio='open /sys/devices/virtual/misc/gpio/pin/gpio0 failed'

# CASE STATUS [BOARD OPTION...] -- PROGRAM [ARGUMENT...]
# (143: stopped by the board's SIGTERM after its passes)
cases='
heartbeat                       143 --passes 2 -- heartbeat
heartbeat-arguments             143 --passes 1 -- heartbeat one two three
print-numbers                     0 -- print-numbers
text-strings                      0 -- text-strings
i2c-registers                     0 --rtc 2024-03-14T09:05:07 -- i2c-registers 104 0 7
i2c-registers-from-the-middle     0 --rtc 2024-03-14T09:05:07 -- i2c-registers 104 4 3
i2c-registers-no-chip             1 --fault no-chip -- i2c-registers 104 0 7
i2c-registers-not-a-number        2 -- i2c-registers 104 x 7
i2c-registers-hexadecimal         0 --rtc 2024-03-14T09:05:07 -- i2c-registers 0x68 0x00 0x07
i2c-registers-bad-hexadecimal     2 -- i2c-registers 0x6g 0 7
i2c-registers-trailing-letters    2 -- i2c-registers 104 0 7x
i2c-registers-negative            2 -- i2c-registers -1 0 7
i2c-registers-address-too-large   2 -- i2c-registers 1024 0 7
i2c-registers-first-too-large     2 -- i2c-registers 104 256 7
i2c-registers-count-zero          2 -- i2c-registers 104 0 0
i2c-registers-count-too-large     2 -- i2c-registers 104 0 33
i2c-registers-two-arguments       2 -- i2c-registers 104 0
sensor-and-eeprom                 0 --device 0x48=regs,size=4,width=2,auto-increment=no,init=1980 --device 0x51=eeprom,part=24c32 -- sensor-and-eeprom 72 81 2
sensor-and-eeprom-one-address-byte 0 --device 0x48=regs,size=4,width=2,auto-increment=no,init=e700 --device 0x50=eeprom,part=24c02 -- sensor-and-eeprom 72 80 1
sensor-and-eeprom-no-sensor       1 --device 0x51=eeprom,part=24c32 -- sensor-and-eeprom 72 81 2
sensor-and-eeprom-no-eeprom       1 --device 0x48=regs,size=4,width=2,auto-increment=no,init=1980 -- sensor-and-eeprom 72 81 2
sensor-and-eeprom-address-bytes-3 2 -- sensor-and-eeprom 72 81 3
eeprom-page                       0 --device 0x50=eeprom,part=24c02 -- eeprom-page 0x50 1
eeprom-page-decimal               0 --device 0x50=eeprom,part=24c02 -- eeprom-page 80 1
eeprom-page-two-address-bytes     0 --device 0x51=eeprom,part=24c32 -- eeprom-page 0x51 2
eeprom-page-no-chip               1 -- eeprom-page 0x50 1
i2c-transport                     0 --rtc 2024-03-14T09:05:07 -- i2c-transport 104 0 7
i2c-transport-from-the-middle     0 --rtc 2024-03-14T09:05:07 -- i2c-transport 104 4 3
i2c-transport-no-chip             1 --fault no-chip -- i2c-transport 104 0 7
'

# The cases are the table's.
harness_cases() {
  awk 'NF { print $1 }' <<<"$cases"
}

harness_run_case() {
  local words
  read -ra words <<<"$(awk -v name="$1" '$1 == name' <<<"$cases")"
  run_case "${words[@]}"
}

# expect_stream WHAT FILE: $work/FILE against expected/CASE.FILE (empty
# when there is none); in bare mode standard error has the GPIO line first.
expect_stream() {
  if [ "$2" != err ] || [ "$bare" = 0 ]; then
    expect_output "$1" "$work/$2" "$expected/$CASE.$2"
    return
  fi
  {
    printf '%s\n' "$no_gpio"
    if [ -f "$expected/$CASE.$2" ]; then
      harness_expected "$expected/$CASE.$2"
    fi
  } >"$work/want"
  expect_same "$1 (the GPIO line, then $CASE.$2)" "$work/want" "$work/$2"
}

# run_case CASE STATUS [OPTION...] -- PROGRAM [ARGUMENT...]
run_case() {
  local want_status=$2
  shift 2
  local options=()
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  local program=$bindir/$1
  shift
  if [ "$bare" = 1 ]; then
    if [ ${#options[@]} -ne 0 ] || [ -s "$expected/$CASE.calls" ]; then
      skip "needs the board"
      return 0
    fi
    # (the group keeps the shell's own notices out of the output)
    { timeout 20 "${emulator[@]}" "$program" "$@" >"$work/out" 2>"$work/err"; } 2>/dev/null
  else
    rm -f "$work/log"
    { timeout 20 "$boardsim" --log "$work/log" "${options[@]}" -- "$program" "$@" \
      >"$work/out" 2>"$work/err"; } 2>/dev/null
  fi
  status=$?
  expect_status "$want_status"
  expect_stream "standard output" out
  expect_stream "standard error" err
  if [ "$bare" = 0 ]; then
    grep ' /dev/i2c-' "$work/log" >"$work/calls"
    expect_stream "bus calls" calls
  fi
}

# --- the command line --------------------------------------------------------

harness_list_when_asked "$@"
bare=0
bus=/dev/i2c-2
if [ "${1:-}" = --bare ]; then
  bare=1
  shift
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  chosen=$1
  bindir=$2
  shift 2
  emulator=("$@")
else
  [ $# -eq 3 ] || [ $# -eq 4 ] || { echo "$usage" >&2; exit 2; }
  chosen=$1
  bindir=$2
  boardsim=$3
  bus=${4:-$bus}
fi
harness_choose "$chosen" || exit 2
harness_substitute /dev/i2c-@BUS@ "$bus"

# Settings of the caller's own board runs stay out of these.
while IFS= read -r setting; do
  unset "$setting"
done < <(compgen -e | grep '^BOARD_')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work

# In bare mode a run of only the cases that need the board ends with 77
# (every check skipped): nothing was shown.
harness_run
summary
