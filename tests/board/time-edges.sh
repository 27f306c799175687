#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Board time at its edges, as a program meets it through the C library on
# the preloaded board: the wall clock at the end of its range, the longest
# sleep a timespec holds, an absolute sleep on the wall clock, and the
# clock chip read after sleeps of a century and more. Each case is a test
# of its own.
#
#   time-edges.sh CASE BOARDSIM PRELOAD BUS   runs one case (all: every case)
#   time-edges.sh --list                      names the cases, one a line
#
# BOARDSIM is the boardsim command, PRELOAD its libboardsim.so; BUS the bus
# this build plays (/dev/i2c-N).
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: time-edges.sh CASE|all BOARDSIM PRELOAD BUS, or time-edges.sh --list'
python=/usr/bin/python3

# steps [VARIABLE=VALUE...] -- STEP...: one process on the preloaded board
# takes the steps in order; leaves out, err and status in $work.
#   now               prints the wall clock gettimeofday gives, S.UUUUUU
#   nanosleep S NS    nanosleep for S s and NS ns
#   until S NS        clock_nanosleep on CLOCK_REALTIME until S s NS ns
#   sleep S           sleep(3) for S s
#   clock             prints the clock chip's registers 0..6 read on BUS
steps() {
  local settings=()
  while [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  shift
  if ! [ -x "$python" ]; then
    not_ok "$python is not installed (Debian package python3)"
    status=127
    return
  fi
  env "${settings[@]}" "${sanitizer[@]}" LD_PRELOAD="$preload_list" \
    timeout 10 "$python" "$work/steps.py" "$bus" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

write_steps() {
  cat >"$work/steps.py" <<'EOF'
import ctypes
import fcntl
import os
import sys

libc = ctypes.CDLL(None, use_errno=True)


class Timespec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


class Timeval(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_usec", ctypes.c_long)]


def check(name, result):
    if result != 0:
        print(name, "failed:", os.strerror(ctypes.get_errno() if result < 0 else result))


bus, steps = sys.argv[1], sys.argv[2:]
while steps:
    step = steps.pop(0)
    if step == "now":
        tv = Timeval()
        check("gettimeofday", libc.gettimeofday(ctypes.byref(tv), None))
        print("%d.%06d" % (tv.tv_sec, tv.tv_usec))
    elif step == "nanosleep":
        asked = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        check("nanosleep", libc.nanosleep(ctypes.byref(asked), None))
    elif step == "until":
        asked = Timespec(int(steps.pop(0)), int(steps.pop(0)))
        check("clock_nanosleep", libc.clock_nanosleep(0, 1, ctypes.byref(asked), None))
    elif step == "sleep":
        libc.sleep(ctypes.c_uint(int(steps.pop(0))))
    elif step == "clock":
        fd = os.open(bus, os.O_RDWR)
        fcntl.ioctl(fd, 0x703, 0x68)
        os.write(fd, b"\0")
        print(os.read(fd, 7).hex(" "))
        os.close(fd)
    else:
        sys.exit("unknown step " + step)
EOF
}

# expect_steps LINE...: the lines on standard output, nothing else.
expect_steps() {
  expect_status 0
  expect_lines "standard output" "$work/out" "$@"
  expect_empty "nothing on standard error" "$work/err"
}

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

# The latest start BOARD_TIME takes: a sleep leaves the wall clock at its
# last µs, never before 1970.
case_wall_clock_end() {
  steps BOARD_TIME=9223372036854 -- now nanosleep 5 0 now
  expect_steps 9223372036854.000000 9223372036854.775807
}

# The longest sleeps a timespec holds, twice: board time stops at its end
# and the wall clock with it, neither moves back.
case_longest_sleep() {
  steps BOARD_TIME=0 -- nanosleep 18446744073709 999999999 now nanosleep 18446744073709 0 now
  expect_steps 9223372036854.775807 9223372036854.775807
}

# An absolute sleep on CLOCK_REALTIME lasts until the board's wall clock
# reads that time; one already past returns at once.
case_sleep_until() {
  steps BOARD_TIME=1000 -- until 1005 250000000 now until 1002 0 now
  expect_steps 1005.250000 1005.250000
}

# The clock chip after sleeps of 126 and 316 years (from 2024-01-01 00:00:00,
# a Monday; its calendar starts again after 2099) counts them at once.
case_clock_after_long_sleeps() {
  STEP="sleep 4000000000"
  steps -- sleep 4000000000 clock
  expect_steps "40 06 07 06 02 10 50"
  STEP="nanosleep 10000000000"
  steps -- nanosleep 10000000000 0 clock
  expect_steps "40 46 17 03 17 11 40"
}

# The same through the shell's sleep and i2ctransfer under the command:
# one board for both, whose lock the catch-up holds only briefly.
case_shell_sleep_then_clock() {
  if ! PATH=/usr/sbin:$PATH command -v i2ctransfer >/dev/null; then
    not_ok "i2ctransfer is not installed (Debian package i2c-tools)"
    return
  fi
  # shellcheck disable=SC2016 # the script's own $1, for sh
  PATH=/usr/sbin:$PATH timeout 10 "$boardsim" -- \
    sh -c 'sleep 4000000000; i2ctransfer -y "$1" w1@0x68 0x00 r7' sh "${bus#/dev/i2c-}" \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_steps "0x40 0x06 0x07 0x06 0x02 0x10 0x50"
}

# --- the command line --------------------------------------------------------

harness_list_when_asked "$@"
if [ $# -ne 4 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
boardsim=$2
preload=$3
bus=$4
# A preload built with the sanitizers runs with their runtime loaded first,
# as the boardsim command starts it (python itself is not built with them).
runtime=$(ldd "$preload" 2>/dev/null | awk '$1 ~ /^libasan/ { print $3 }')
preload_list=${runtime:+$runtime:}$preload
sanitizer=()
[ -z "$runtime" ] || sanitizer=(ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work
write_steps

harness_run
summary
