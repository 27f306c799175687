#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole runs of the real rtc-test binary on the preloaded simulated board:
# standard output and error byte for byte against expected/CASE.out and
# CASE.err, how the process ends, and the calls that reach the board (the
# board's log without the GPIO and ADC file calls, against CASE.calls: the
# bytes written into the clock chip above all). A missing expected file
# means nothing is expected there; /dev/i2c-@BUS@ in an expected file
# stands for the configured bus. Each case is a test of its own.
#
#   rtc-test-runs.sh CASE|all RTC_TEST BOARDSIM BUS   runs one case (all: every case)
#   rtc-test-runs.sh --list                           names the cases, one a line
#
# BUS is the configured bus (/dev/i2c-N), the one rtc-test opens and the
# board plays. Some expected files are shared with the emulated board's
# cases (tests/e2e/CMakeLists.txt puts them on the board).
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: rtc-test-runs.sh CASE|all RTC_TEST BOARDSIM BUS, or rtc-test-runs.sh --list'
expected=$(cd "$(dirname "$0")" && pwd)/expected

# run [VAR=VALUE...] -- [ARGS...]: one run of rtc-test, stopped by the
# board after BOARD_PASSES sleeps (default 2). Leaves out, err, status and
# the call log (without the 48 GPIO and 6 ADC file calls) in $work.
run() {
  local settings=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  shift
  # (the group keeps the shell's own "Terminated" notices out of the output)
  { env BOARD_PASSES=2 "${settings[@]}" \
    timeout 20 "$boardsim" --log "$work/log" -- "$rtc_test" "$@" >"$work/out" 2>"$work/err"; } 2>/dev/null
  status=$?
  grep -v -e ' /sys/' -e ' /proc/adc' "$work/log" >"$work/calls" || true
}

# expect_stream WHAT FILE: $work/FILE against expected/CASE.FILE, or empty
# when there is none.
expect_stream() {
  expect_output "$1" "$work/$2" "$expected/$CASE.$2"
}

# expect_run STATUS: the status, standard output and error, and the calls.
expect_run() {
  expect_status "$1"
  expect_stream "standard output" out
  expect_stream "standard error" err
  expect_stream "calls" calls
}

terminated=143  # the board stops the loop with SIGTERM
aborted=134     # SIGABRT

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

# Six arguments set every field; the day of week is written back as read,
# and two simulated seconds later the chip shows the new time.
case_six_arguments() {
  run BOARD_RTC=2023-12-31T23:58:59 -- 24 3 14 9 5 7
  expect_run $terminated
}

# Output into a pipe, the process ended by a signal: every line arrives.
case_pipe() {
  { timeout 20 "$boardsim" --passes 3 --rtc 2024-01-10T12:00:00 -- "$rtc_test" 2>"$work/err" |
    cat >"$work/out"; } 2>/dev/null
  expect_stream "standard output through the pipe" out
  expect_stream "standard error" err
}

# No arguments: what was read is written back as decoded. Bit 7 of register
# 0 and of register 2 are masked off; 0x1A decodes to 20 and goes back as
# 0x20.
case_write_back() {
  run BOARD_RTC_REGS='d9 1a a3 05 28 02 24' BOARD_PASSES=1 --
  expect_run $terminated
}

# A chip keeping 12-hour time (bit 6 of the hours, bit 5 PM): shown as
# 0..23 and written back in its own form; the chip turns 11:59:59 PM into
# 12:00:00 AM of the next day, and 11:59:59 AM into 12:00:00 PM.
# twelve_hour REGS READ: after the write-back, the second pass reads READ
# from the chip.
twelve_hour() {
  run BOARD_RTC_REGS="$1" BOARD_PASSES=2 --
  expect_run $terminated
  expect_eq "the last reading" "$2" "$(sed -n "s|^read $bus_re@0x68 7: ||p" "$work/calls" | tail -n 1)"
}

case_twelve_hour_midnight() {
  twelve_hour '58 59 71 03 28 02 24' '02 00 52 04 29 02 24'
}

case_twelve_hour_noon() {
  twelve_hour '58 59 51 03 28 02 24' '02 00 72 03 28 02 24'
}

# The hour argument is 0..23 on a 12-hour chip as well: 13 goes in as 1 PM.
case_twelve_hour_set() {
  run BOARD_RTC_REGS='00 00 52 01 01 01 24' BOARD_PASSES=1 -- 24 3 14 13 5 7
  expect_run $terminated
}

# Fewer arguments replace only the leading fields; values keep their low
# 8 bits with no range check (232 and 255 go out as 23*16+2 and 25*16+5,
# cut to a byte), and beyond 32 bits they saturate.
case_low_bits() {
  run BOARD_RTC=2024-01-10T12:00:00 BOARD_PASSES=0 -- 2024 -1 ' +13'
  expect_run $terminated
}

case_saturation() {
  run BOARD_RTC=2024-01-10T12:00:00 BOARD_PASSES=0 -- 99999999999 -99999999999
  expect_run $terminated
}

# A chip that never answers: each transfer reports the failure, the fields
# keep their marks, and nothing is written into the chip.
case_no_chip() {
  run BOARD_RTC_ABSENT=1 BOARD_PASSES=1 -- 24 3 14 9 5 7
  expect_run $terminated
}

# A read that fails after the register pointer was set: not written either.
case_failed_read() {
  run BOARD_READ_FAIL=EIO BOARD_PASSES=0 -- 24
  expect_run $terminated
}

# A short read (fewer than seven bytes) is a failed reading too.
case_short_read() {
  run BOARD_SHORT_READ=3 BOARD_PASSES=0 -- 24
  expect_run $terminated
}

# No bus device: the banner, then the system's reason, ended by SIGABRT.
case_no_device() {
  run BOARD_ABSENT="$bus" -- 24 3 14 9 5 7
  expect_run $aborted
}

# A kernel driver holds the address.
case_address_busy() {
  run BOARD_IOCTL_FAIL=0x703:EBUSY --
  expect_run $aborted
}

# Started with standard input, output and error closed, as a daemon may
# be: no board file may take descriptor 0, 1 or 2, or the clock lines would
# be written into it (the chip itself when there are no GPIO files). The
# chip receives the clock's two transfer shapes and nothing else (three
# seven-byte reads: closed-standard-descriptors.calls, the same with GPIO
# files and without), and no other board file is written.
closed_standard_descriptors() {
  local absent=
  [ "$1" = absent ] && absent=/sys/devices/virtual/misc/gpio/
  { env BOARD_PASSES=2 BOARD_LOG="$work/log" BOARD_RTC=2024-01-10T08:30:00 BOARD_ABSENT="$absent" \
      timeout 20 "$boardsim" -- "$rtc_test" 24 3 14 9 5 7 <&- >&- 2>&-; } 2>/dev/null
  status=$?
  grep -v -e ' /sys/' -e ' /proc/adc' "$work/log" >"$work/calls" || true
  expect_status $terminated
  expect_file "calls" "$work/calls" "$expected/closed-standard-descriptors.calls"
  grep -v -e '^open /sys/' -e '^open /proc/adc' \
      -e "^open $bus_re O_RDWR\$" -e "^ioctl $bus_re 0x70[34] " \
      -e "^write $bus_re@0x68 " -e "^read $bus_re@0x68 7: " -e '^usleep ' -e '^# stopped' \
      "$work/log" >"$work/other" || true
  expect_empty "no other board calls" "$work/other"
}

case_closed_standard_descriptors_gpio_present() {
  closed_standard_descriptors present
}

case_closed_standard_descriptors_gpio_absent() {
  closed_standard_descriptors absent
}

# A write-back cut short sets the time but not the date: said on stderr too.
case_short_write_back() {
  run BOARD_SHORT_WRITE=5:1 BOARD_RTC=2024-01-10T08:30:00 BOARD_PASSES=0 -- 24 3 14 9 5 7
  expect_run $terminated
}

# The usage is the only output of --help: a failed write ends with status 1.
# to_a_full_device OPTION: rtc-test OPTION into /dev/full ends with status 1
# and the write-error line.
to_a_full_device() {
  "$boardsim" --passes 0 -- "$rtc_test" "--$1" >/dev/full 2>"$work/err"
  status=$?
  expect_status 1
  expect_stream "standard error" err
}

case_help_to_a_full_device() {
  to_a_full_device help
}

case_help_with_stdout_closed() {
  "$boardsim" --passes 0 -- "$rtc_test" --help >&- 2>"$work/err"
  status=$?
  expect_status 1
  expect_stream "standard error" err
}

# --version: one line, nothing on the bus; a failed write ends with status 1.
case_version() {
  run BOARD_PASSES=0 -- --version
  expect_status 0
  expect_match "the version line" "$work/out" 'rtc-test \(boardrt\) [0-9]+\.[0-9]+\.[0-9]+'
  expect_stream "standard error" err
  expect_stream "calls (none: the bus untouched)" calls
}

case_version_to_a_full_device() {
  to_a_full_device version
}

# Help and bad arguments: nothing touches the bus, not even the open.
case_help() {
  run BOARD_PASSES=0 -- --help
  expect_run 0
}

bad_argument() {
  run BOARD_PASSES=0 -- 24 3 "$1"
  expect_run 2
}

case_bad_argument_letters() {
  bad_argument abc
}

case_bad_argument_trailing_letters() {
  bad_argument 12abc
}

case_bad_argument_empty() {
  bad_argument ''
}

case_bad_argument_sign_then_space() {
  bad_argument '- 5'
}

# Arguments after the sixth are not looked at.
case_seventh_ignored() {
  run BOARD_RTC=2024-01-10T12:00:00 BOARD_PASSES=0 -- 24 3 14 9 5 7 junk
  expect_run $terminated
}

# --- the command line --------------------------------------------------------

harness_list_when_asked "$@"
if [ $# -ne 4 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
rtc_test=$2
boardsim=$3
bus=$4
# The bus as a regular expression that matches only itself.
bus_re=$(printf '%s' "$bus" | sed 's/[][\.*^$]/\\&/g')
harness_substitute /dev/i2c-@BUS@ "$bus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work

harness_run
summary
