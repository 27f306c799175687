#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole runs of the real rtc-test binary on the preloaded simulated board:
# standard output and error byte for byte, how the process ends, and the
# calls that reach the board (the bytes written into the clock chip above
# all). Each case is a test of its own.
#
#   rtc-test-runs.sh CASE RTC_TEST BOARDSIM BUS   runs one case (all: every case)
#   rtc-test-runs.sh --list                       names the cases, one a line
#
# BUS is the configured bus (/dev/i2c-N), the one rtc-test opens and the
# board plays.
set -uo pipefail

usage='usage: rtc-test-runs.sh CASE|all RTC_TEST BOARDSIM BUS, or rtc-test-runs.sh --list'

failures=0
case_name=

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# run NAME [VAR=VALUE...] -- [ARGS...]: one run of rtc-test, stopped by the
# board after BOARD_PASSES sleeps (default 2). Leaves out, err, status and
# the call log (without the 48 GPIO and 6 ADC file calls) in $work.
run() {
  case_name=$1
  shift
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

# expect_file FILE TEXT: the file holds exactly TEXT (printf-style escapes).
expect_file() {
  # shellcheck disable=SC2059 # TEXT is the format: its escapes are the point
  printf "$2" >"$work/expected"
  if ! cmp -s "$work/$1" "$work/expected"; then
    fail "$1 differs"
    diff <(od -c "$work/expected") <(od -c "$work/$1") | sed 's/^/    /' >&2
  fi
}

expect_status() {
  [ "$status" = "$1" ] || fail "exit status $status, wanted $1"
}

# The writes that reach the chip, in order, one per line.
chip_writes() {
  sed -n "s|^write $bus_re@0x68 ||p" "$work/calls"
}

expect_chip_writes() {
  local got
  got=$(chip_writes)
  [ "$got" = "$1" ] || fail "chip writes were:
$got
wanted:
$1"
}

banner='RTC test code!\n'
terminated=143  # the board stops the loop with SIGTERM
aborted=134     # SIGABRT

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

# Six arguments set every field; the day of week is written back as read,
# and two simulated seconds later the chip shows the new time.
case_six_arguments() {
  run six-arguments BOARD_RTC=2023-12-31T23:58:59 -- 24 3 14 9 5 7
  expect_file out "$banner"'23:58:59  12/31/23.\n9:5:9  3/14/24.\n9:5:11  3/14/24.\n'
  expect_file err ''
  expect_status $terminated
  expect_chip_writes '00
00 07 05 09 07 14 03 24
00
00'
}

# Output into a pipe, the process ended by a signal: every line arrives.
case_pipe() {
  case_name=pipe
  { timeout 20 "$boardsim" --passes 3 --rtc 2024-01-10T12:00:00 -- "$rtc_test" | cat >"$work/out"; } 2>/dev/null
  expect_file out "$banner"'12:0:0  1/10/24.\n12:0:2  1/10/24.\n12:0:4  1/10/24.\n12:0:6  1/10/24.\n'
}

# No arguments: what was read is written back as decoded. Bit 7 of register
# 0 and of register 2 are masked off; 0x1A decodes to 20 and goes back as
# 0x20.
case_write_back() {
  run write-back BOARD_RTC_REGS='d9 1a a3 05 28 02 24' BOARD_PASSES=1 --
  expect_file out "$banner"'23:20:59  2/28/24.\n23:21:1  2/28/24.\n'
  expect_status $terminated
  expect_chip_writes '00
00 59 20 23 05 28 02 24
00'
}

# A chip keeping 12-hour time (bit 6 of the hours, bit 5 PM): shown as
# 0..23 and written back in its own form; the chip turns 11:59:59 PM into
# 12:00:00 AM of the next day, and 11:59:59 AM into 12:00:00 PM.
# twelve_hour NAME REGS OUT READ: after the write-back, the second pass reads
# READ from the chip.
twelve_hour() {
  run "$1" BOARD_RTC_REGS="$2" BOARD_PASSES=2 --
  expect_file out "$banner$3"
  expect_file err ''
  expect_chip_writes "00
00 $2
00
00"
  local reads
  reads=$(sed -n "s|^read $bus_re@0x68 7: ||p" "$work/calls" | tail -n 1)
  [ "$reads" = "$4" ] || fail "the last reading was '$reads', wanted '$4'"
}

case_twelve_hour_midnight() {
  twelve_hour twelve-hour-midnight '58 59 71 03 28 02 24' \
    '23:59:58  2/28/24.\n0:0:0  2/29/24.\n0:0:2  2/29/24.\n' '02 00 52 04 29 02 24'
}

case_twelve_hour_noon() {
  twelve_hour twelve-hour-noon '58 59 51 03 28 02 24' \
    '11:59:58  2/28/24.\n12:0:0  2/28/24.\n12:0:2  2/28/24.\n' '02 00 72 03 28 02 24'
}

# The hour argument is 0..23 on a 12-hour chip as well: 13 goes in as 1 PM.
case_twelve_hour_set() {
  run twelve-hour-set BOARD_RTC_REGS='00 00 52 01 01 01 24' BOARD_PASSES=1 -- 24 3 14 13 5 7
  expect_file out "$banner"'0:0:0  1/1/24.\n13:5:9  3/14/24.\n'
  expect_chip_writes '00
00 07 05 61 01 14 03 24
00'
}

# Fewer arguments replace only the leading fields; values keep their low
# 8 bits with no range check (232 and 255 go out as 23*16+2 and 25*16+5,
# cut to a byte), and beyond 32 bits they saturate.
case_low_bits() {
  run low-bits BOARD_RTC=2024-01-10T12:00:00 BOARD_PASSES=0 -- 2024 -1 ' +13'
  expect_chip_writes '00
00 00 00 12 03 13 95 72'
}

case_saturation() {
  run saturation BOARD_RTC=2024-01-10T12:00:00 BOARD_PASSES=0 -- 99999999999 -99999999999
  expect_chip_writes '00
00 00 00 12 03 10 00 95'
}

# A chip that never answers: each transfer reports the failure, the fields
# keep their marks, and nothing is written into the chip.
case_no_chip() {
  run no-chip BOARD_RTC_ABSENT=1 BOARD_PASSES=1 -- 24 3 14 9 5 7
  expect_file out "$banner"'i2c transaction failed\r\n45:165:85  165/165/165.\ni2c transaction failed\r\n45:165:85  165/165/165.\n'
  expect_file err 'rtc-test: clock not written: reading it failed\n'
  expect_status $terminated
  expect_chip_writes '00 -> ENXIO
00 -> ENXIO'
}

# A read that fails after the register pointer was set: not written either.
case_failed_read() {
  run failed-read BOARD_READ_FAIL=EIO BOARD_PASSES=0 -- 24
  expect_file err 'rtc-test: clock not written: reading it failed\n'
  expect_chip_writes '00'
}

# A short read (fewer than seven bytes) is a failed reading too.
case_short_read() {
  run short-read BOARD_SHORT_READ=3 BOARD_PASSES=0 -- 24
  expect_file err 'rtc-test: clock not written: reading it failed\n'
  expect_chip_writes '00'
}

# No bus device: the banner, then the system's reason, ended by SIGABRT.
case_no_device() {
  run no-device BOARD_ABSENT="$bus" -- 24 3 14 9 5 7
  expect_file out "$banner"
  expect_file err "can't open device: No such file or directory\n"
  expect_status $aborted
}

# A kernel driver holds the address.
case_address_busy() {
  run address-busy BOARD_IOCTL_FAIL=0x703:EBUSY --
  expect_file out "$banner"
  expect_file err 'Set I2C slave addres fail: Device or resource busy\n'
  expect_status $aborted
}

# Started with standard input, output and error closed, as a daemon may
# be: no board file may take descriptor 0, 1 or 2, or the clock lines would
# be written into it (the chip itself when there are no GPIO files). The
# chip receives the clock's two transfer shapes and nothing else, and no
# other board file is written.
closed_standard_descriptors() {
  local gpio=$1
  case_name="closed-standard-descriptors, GPIO files $gpio"
  local absent=
  [ "$gpio" = absent ] && absent=/sys/devices/virtual/misc/gpio/
  { env BOARD_PASSES=2 BOARD_LOG="$work/log" BOARD_RTC=2024-01-10T08:30:00 BOARD_ABSENT="$absent" \
      timeout 20 "$boardsim" -- "$rtc_test" 24 3 14 9 5 7 <&- >&- 2>&-; } 2>/dev/null
  status=$?
  grep -v -e '^open /sys/' -e '^open /proc/adc' "$work/log" >"$work/calls" || true
  expect_status $terminated
  expect_chip_writes '00
00 07 05 09 03 14 03 24
00
00'
  local reads
  reads=$(grep -c "^read $bus_re@0x68 7: " "$work/calls")
  [ "$reads" = 3 ] || fail "$reads seven-byte reads of the chip, wanted 3"
  grep -v -e "^open $bus_re O_RDWR\$" -e "^ioctl $bus_re 0x70[34] " \
      -e "^write $bus_re@0x68 " -e "^read $bus_re@0x68 7: " -e '^usleep ' -e '^# stopped' \
      "$work/calls" >"$work/other" || true
  [ -s "$work/other" ] && fail "other board calls: $(head -c 300 "$work/other")"
}

case_closed_standard_descriptors_gpio_present() {
  closed_standard_descriptors present
}

case_closed_standard_descriptors_gpio_absent() {
  closed_standard_descriptors absent
}

# A write-back cut short sets the time but not the date: said on stderr too.
case_short_write_back() {
  run short-write-back BOARD_SHORT_WRITE=5:1 BOARD_RTC=2024-01-10T08:30:00 BOARD_PASSES=0 -- 24 3 14 9 5 7
  expect_file out "$banner"'8:30:0  1/10/24.\ni2c transaction failed\r\n'
  expect_file err 'rtc-test: clock not written: writing it failed\n'
  expect_chip_writes '00
00 07 05 09 03 14 03 24 -> 5'
}

# The usage is the only output of --help: a failed write ends with status 1.
# to_a_full_device OPTION: rtc-test OPTION into /dev/full ends with status 1
# and the write-error line.
to_a_full_device() {
  case_name=$1-to-a-full-device
  "$boardsim" --passes 0 -- "$rtc_test" "--$1" >/dev/full 2>"$work/err"
  status=$?
  expect_status 1
  expect_file err 'rtc-test: write error: No space left on device\n'
}

case_help_to_a_full_device() {
  to_a_full_device help
}

case_help_with_stdout_closed() {
  case_name=help-with-stdout-closed
  "$boardsim" --passes 0 -- "$rtc_test" --help >&- 2>"$work/err"
  status=$?
  expect_status 1
  expect_file err 'rtc-test: write error: Bad file descriptor\n'
}

# --version: one line, nothing on the bus; a failed write ends with status 1.
case_version() {
  run version BOARD_PASSES=0 -- --version
  expect_status 0
  grep -Eqx 'rtc-test \(boardrt\) [0-9]+\.[0-9]+\.[0-9]+' "$work/out" ||
    fail "version line: $(cat "$work/out")"
  expect_file err ''
  grep -qF -- "$bus" "$work/calls" && fail "the bus was touched"
}

case_version_to_a_full_device() {
  to_a_full_device version
}

# Help and bad arguments: nothing touches the bus, not even the open.
case_help() {
  run help BOARD_PASSES=0 -- --help
  expect_status 0
  head -n 1 "$work/out" >"$work/first"
  expect_file first 'usage: rtc-test [year [month [day [hour [minute [second]]]]]]\n'
  expect_file err ''
  grep -qF -- "$bus" "$work/calls" && fail "the bus was touched"
}

bad_argument() {
  local bad=$1
  run "bad-argument '$bad'" BOARD_PASSES=0 -- 24 3 "$bad"
  expect_status 2
  expect_file out ''
  expect_file err "rtc-test: not a number: '$bad'\nusage: rtc-test [year [month [day [hour [minute [second]]]]]]\n"
  grep -qF -- "$bus" "$work/calls" && fail "the bus was touched"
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
  run seventh-ignored BOARD_RTC=2024-01-10T12:00:00 BOARD_PASSES=0 -- 24 3 14 9 5 7 junk
  expect_chip_writes '00
00 07 05 09 03 14 03 24'
}

# --- choosing the cases ------------------------------------------------------

list_cases() {
  declare -F | sed -n 's/^declare -f case_//p' | tr _ -
}

if [ "${1:-}" = --list ]; then
  list_cases
  exit 0
fi
if [ $# -ne 4 ]; then
  echo "$usage" >&2
  exit 2
fi
chosen=$1
rtc_test=$2
boardsim=$3
bus=$4
# The bus as a regular expression that matches only itself.
bus_re=$(printf '%s' "$bus" | sed 's/[][\.*^$]/\\&/g')

if [ "$chosen" = all ]; then
  mapfile -t names < <(list_cases)
else
  names=("$chosen")
fi
for name in "${names[@]}"; do
  if ! declare -F "case_${name//-/_}" >/dev/null; then
    echo "rtc-test-runs.sh: no case '$name'; the cases are:" >&2
    list_cases >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in "${names[@]}"; do
  "case_${name//-/_}"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "rtc-test runs as expected: ${names[*]}"
