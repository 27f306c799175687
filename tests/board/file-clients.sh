#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The board's device and sysfs files as users look for them before opening
# a bus: Python's os and pathlib and glob, the shell's test and globbing,
# ls and stat, a shell's read of a sysfs file, get-edid's walk over the
# buses. Each case is a test of its own.
#
#   file-clients.sh CASE BOARDSIM BUS PRELOAD   runs one case (all: every case)
#   file-clients.sh --list                      names the cases, one a line
# shellcheck disable=SC2016 # the programs' shells expand their arguments
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: file-clients.sh CASE|all BOARDSIM BUS PRELOAD, or file-clients.sh --list'
python=/usr/bin/python3

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    not_ok "$1 is not installed (Debian package $2; scripts/bootstrap.sh host installs it)"
    return 1
  fi
}

# Runs "$@" under the boardsim command, its scratch files in $work/tmp.
board() {
  TMPDIR=$work/tmp timeout 20 "$boardsim" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# The same on the preload alone.
alone() {
  TMPDIR=$work/tmp LD_PRELOAD=$preload timeout 20 "$@" >"$work/out" 2>"$work/err"
  status=$?
}

expect_nothing_left() {
  expect_eq "nothing left in TMPDIR" "" "$(ls -A "$work/tmp")"
}

# Python finds the bus as a character device 89:N, lists it in /dev and
# globs it, and reads sysfs; /proc/bus/i2c is not there.
case_python_finds_the_bus() {
  if ! [ -x "$python" ]; then
    skip "no $python"
    return
  fi
  board -- "$python" -c '
import glob, os, pathlib, stat, sys
bus = sys.argv[1]
name = os.path.basename(bus)
s = os.stat(bus)
print(os.path.exists(bus), stat.S_ISCHR(s.st_mode), os.major(s.st_rdev), os.minor(s.st_rdev))
print(os.access(bus, os.R_OK | os.W_OK), os.access(bus, os.X_OK))
print(bus in glob.glob("/dev/i2c-*"), name in os.listdir("/dev"))
print(pathlib.Path(bus).is_char_device(), [p.name for p in pathlib.Path("/sys/class/i2c-dev").iterdir()])
print(pathlib.Path("/sys/class/i2c-dev", name, "dev").read_text().strip())
print(os.readlink("/sys/class/i2c-dev/%s/device" % name), os.path.exists("/proc/bus/i2c"))
' "$bus"
  expect_status 0
  expect_lines "what Python sees" "$work/out" "True True 89 $number" "True False" "True True" \
    "True ['i2c-$number']" "89:$number" "../../../i2c-$number False"
  expect_empty "nothing on standard error" "$work/err"
}

# The shell's test and globbing, ls and ls -l of the bus.
case_shell_finds_the_bus() {
  board -- bash -c 'test -c "$1" && echo char; echo /dev/i2c-*; ls /dev/i2c-*
ls -l "$1" | cut -d" " -f1,5,6' sh "$bus"
  expect_status 0
  expect_lines "test -c, the glob, ls and ls -l" "$work/out" char "$bus" "$bus" \
    "crw------- 89, $number"
  expect_empty "nothing on standard error" "$work/err"
}

# ls and stat of sysfs, a shell's read of its files (under the command and
# on the preload alone, leaving nothing behind), and no /proc/bus/i2c.
case_sysfs_from_the_shell() {
  local node=/sys/class/i2c-dev/i2c-$number
  mkdir -p "$work/tmp"
  STEP="under the command"
  board -- sh -c 'ls /sys/class/i2c-dev; ls "$1"; stat -c %F "$1/name"; read n <"$1/dev"
echo "$n"; cat /proc/bus/i2c 2>/dev/null || echo "no /proc/bus/i2c"' sh "$node"
  expect_status 0
  expect_lines "ls, stat, read and cat" "$work/out" "i2c-$number" \
    dev device name power subsystem uevent "regular file" "89:$number" "no /proc/bus/i2c"
  expect_nothing_left
  STEP="on the preload alone"
  alone sh -c 'read n <"$1/dev"; echo "$n"; while read -r line; do echo "$line"; done <"$1/uevent"
ls "$2"' sh "$node" "$work/tmp"
  expect_status 0
  expect_lines "reads of dev and uevent, no folder for them" "$work/out" "89:$number" \
    "MAJOR=89" "MINOR=$number" "DEVNAME=i2c-$number"
  alone sh -c 'ls "$1" >/dev/null' sh "$node"
  expect_status 0
  expect_nothing_left
}

# get-edid without -b tries /dev/i2c-0, 1, ... until one is missing: with
# the buses below the configured one described, it tries each of them.
case_get_edid_tries_the_buses() {
  need get-edid read-edid || return
  local buses=() expected=() n
  for ((n = 0; n < number; n++)); do
    buses+=(--bus "$n")
    expected+=("No EDID on bus $n")
  done
  expected+=("No EDID on bus $number")
  board "${buses[@]}" -- get-edid
  expect_eq "get-edid finds no EDID" 1 "$status"
  grep '^No EDID on bus' "$work/err" >"$work/tried"
  expect_lines "each bus tried" "$work/tried" "${expected[@]}"
}

harness_list_when_asked "$@"
if [ $# -ne 4 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
boardsim=$2
bus=$3
preload=$4
number=${bus##*-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
HARNESS_WORK=$work
harness_run
summary
