#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Board descriptors as shells and Python hold them: a descriptor a shell
# opens with `exec N<>` and hands to the programs it starts, Python's
# os.closerange, and a shell's redirection onto a number the board uses for
# its own log. Each case is a test of its own.
#
#   descriptor-clients.sh CASE BOARDSIM BUS   runs one case (all: every case)
#   descriptor-clients.sh --list              names the cases, one a line
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: descriptor-clients.sh CASE|all BOARDSIM BUS, or descriptor-clients.sh --list'
python=/usr/bin/python3

# The bus opened by the shell, used by a program it starts (Python's ioctl
# and os.write), which addresses the chip and writes a register.
case_shell_descriptor_inherited() {
  timeout 20 "$boardsim" --device 0x40=regs,size=16 -- bash -c '
    exec 3<>'"$bus"'
    '"$python"' -c "import fcntl, os; fcntl.ioctl(3, 0x703, 0x40); print(os.write(3, bytes([2, 0x42])))"
    i2cget -y '"${bus##*-}"' 0x40 0x02' >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_lines "the write through the inherited descriptor reached the chip" "$work/out" "2" "0x42"
  expect_empty "nothing on standard error" "$work/err"
}

# Python's subprocess (a vfork child that execs) hands an addressed bus to
# the new program, which writes to the chip without addressing it again.
case_python_subprocess_inherits() {
  timeout 20 "$boardsim" --device 0x40=regs,size=16 -- "$python" -c '
import fcntl, os, subprocess, sys
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.ioctl(fd, 0x703, 0x40)
subprocess.run([sys.executable, "-c", "import os; print(os.write(%d, bytes([5, 0x33])))" % fd],
               pass_fds=[fd], check=True)
os.write(fd, bytes([5]))
print(os.read(fd, 1).hex())
' "$bus" >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_lines "the child wrote to the chip the parent addressed" "$work/out" "2" "33"
}

# After os.closerange the number is a plain file's again.
case_python_closerange() {
  timeout 20 "$boardsim" --device 0x40=regs,size=16 -- "$python" -c '
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.ioctl(fd, 0x703, 0x40)
os.closerange(3, 65536)
try:
    os.write(fd, bytes([0, 1]))
    print("the closed descriptor still wrote")
except OSError as e:
    print(e.strerror)
f = os.open(sys.argv[2], os.O_RDWR | os.O_CREAT | os.O_TRUNC)
print(f <= fd, os.write(f, b"\0hello"))  # the number is free again
' "$bus" "$work/file" >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_lines "the closed descriptor is gone, its number a file's" "$work/out" \
    "Bad file descriptor" "True 6"
  expect_text "the file holds the bytes" "$work/file" '\0hello'
}

# A shell's `exec N>file` onto the number of the board's log: the file gets
# the shell's lines, the log keeps the board's.
case_redirection_onto_the_log() {
  # shellcheck disable=SC2016 # the program's shell expands them
  timeout 20 "$boardsim" --log "$work/log" -- bash -c '
    for n in $(ls /proc/$$/fd); do
      case "$(readlink /proc/$$/fd/$n)" in '"$work"'/log) log=$n ;; esac
    done
    eval "exec $log>'"$work"'/file"
    echo mine >&$log
    i2cget -y '"${bus##*-}"' 0x68 0x00 >/dev/null' >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  expect_lines "the shell's line went to its file" "$work/file" "mine"
  if grep -q "^ioctl $bus" "$work/log"; then
    ok "the board's log kept its lines"
  else
    not_ok "the board's log kept its lines"
  fi
}

harness_list_when_asked "$@"
if [ $# -ne 3 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
boardsim=$2
bus=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work
harness_run
summary
