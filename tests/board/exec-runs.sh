#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every program a run starts stays on the board: started by a shell, by
# each of the C library's exec and spawn calls, by system() and popen(), in
# an emptied environment (env -i) or one that names other settings; a
# program that cannot take the preload (static, another machine, set-ID, a
# script whose interpreter is one) is refused with boardsim's line and 126
# instead of running on the host. And the sysfs view's scratch folder lasts
# exactly as long as the run. Each case is a test of its own.
#
#   exec-runs.sh CASE BOARDSIM BUS STATIC_PROGRAM EXEC_WAYS PRELOAD   runs one case (all: every case)
#   exec-runs.sh --list                                               names the cases, one a line
#
# BUS is the bus this build plays; STATIC_PROGRAM a statically linked
# program, or - when the build has none (its cases then skip); EXEC_WAYS
# the program that starts another by a way it is given; PRELOAD the
# LD_PRELOAD that puts the board into a program without the command.
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: exec-runs.sh CASE|all BOARDSIM BUS STATIC_PROGRAM EXEC_WAYS PRELOAD, or exec-runs.sh --list'
# Debian's i2c-tools live in /usr/sbin; Debian's python3 is /usr/bin/python3.
PATH=/usr/sbin:/usr/bin:$PATH
python=/usr/bin/python3

# Every way exec_ways knows, and those that take an environment of their
# own or use a cleared one (-i).
ways='execve execv execvp execvpe execl execlp execle fexecve execveat posix_spawn posix_spawnp system popen'
ways_with_environment='execve execv execvp execvpe execl execlp execle fexecve execveat posix_spawn posix_spawnp'

# run STEP ARGS...: one boardsim command; leaves out, err and status.
run() {
  STEP=$1
  shift
  TMPDIR=$work timeout 20 "$boardsim" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# alone STEP COMMAND...: COMMAND on the preload alone (no boardsim command),
# with the clock chip's register 0 at 0x42.
alone() {
  STEP=$1
  shift
  TMPDIR=$work LD_PRELOAD=$preload BOARD_RTC_REGS=0x42 timeout 20 "$@" >"$work/out" 2>"$work/err"
  status=$?
}

need_static() {
  if [ "$static_program" = - ]; then
    skip "no static program in this build (static libc missing)"
    return 1
  fi
}

need_i2cget() {
  if ! command -v i2cget >/dev/null 2>&1; then
    not_ok "i2cget is not installed (Debian package i2c-tools; scripts/bootstrap.sh host installs it)"
    return 1
  fi
}

# refused_line LINE: the run ended with 126, printed nothing, and its first
# line on standard error is boardsim's (a shell may add its own after it).
refused_line() {
  expect_status 126
  expect_empty "nothing on standard output" "$work/out"
  head -n 1 "$work/err" >"$work/first"
  expect_lines "boardsim's line first on standard error" "$work/first" "boardsim: $1"
}

static_line() {
  printf '%s is statically linked: the board module cannot be preloaded into it (link it dynamically, or build it on the board'"'"'s link seam)' "$1"
}

# The chip's byte: register 0 of the clock chip, set to 0x42 by the run.
expect_chip_byte() {
  expect_status 0
  expect_lines "the chip's byte, not the host's device" "$work/out" 0x42
}

# No sysfs view's folder left in the run's TMPDIR.
expect_no_folder() {
  local left
  left=$(find "$work" -maxdepth 1 -name 'boardsim-sysfs-*' | wc -l)
  expect_eq "no sysfs folder left behind" 0 "$left"
}

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

# A static program started by a script, or named as a script's
# interpreter, never runs on the host.
case_static_from_a_shell() {
  need_static || return
  run "sh -c static" -- sh -c "$static_program"
  refused_line "$(static_line "$static_program")"
  printf '#!%s\n' "$static_program" >"$work/script"
  chmod +x "$work/script"
  run "a script whose interpreter is static, from a shell" -- sh -c "$work/script"
  refused_line "$(static_line "$static_program")"
  run "a script whose interpreter is static, started by boardsim" -- "$work/script"
  expect_status 126
  expect_lines "the command's line" "$work/err" "boardsim: $(static_line "$static_program")"
}

# Each exec and spawn call of the C library, and system() and popen()
# (whose /bin/sh takes the preload and checks its own exec), refuses it.
case_static_by_every_way() {
  need_static || return
  local way
  for way in $ways; do
    run "$way" -- "$exec_ways" "$way" "$static_program"
    refused_line "$(static_line "$static_program")"
  done
}

# Programs of another machine and set-ID programs, started inside a run.
case_foreign_and_set_id_from_a_shell() {
  local machine other
  cp "$(command -v touch)" "$work/foreign"
  machine=$(od -An -tu2 -j18 -N2 "$work/foreign" | tr -d ' ')
  if [ "$machine" = 40 ]; then other='\076\000'; else other='\050\000'; fi
  # shellcheck disable=SC2059 # the bytes are the format
  printf "$other" | dd of="$work/foreign" bs=1 seek=18 conv=notrunc status=none
  run "another machine" -- sh -c "$work/foreign $work/ran"
  expect_status 126
  head -n 1 "$work/err" >"$work/first"
  expect_match "boardsim's line first" "$work/first" \
    "boardsim: $work/foreign is built for [^,]+, not for this [^ ]+ machine: the board module cannot be loaded into it"
  cp "$(command -v touch)" "$work/set-uid"
  chmod u+s "$work/set-uid"
  run "set-user-ID" -- sh -c "$work/set-uid $work/ran"
  refused_line "$work/set-uid is set-user-ID: the dynamic loader ignores LD_PRELOAD for it, so it would run without the board"
  if [ -e "$work/ran" ]; then not_ok "neither program ran"; else ok "neither program ran"; fi
}

# The dynamic loader run as a program names no loader of its own, yet it
# reads LD_PRELOAD: not taken for a static program.
case_loader_as_a_program() {
  need_i2cget || return
  local number=${bus##*-} loader
  loader=$(grep -m 1 -o '/[^ ]*/ld-[^ /]*\.so[.0-9]*$' /proc/self/maps)
  if [ -z "$loader" ]; then
    skip "no dynamic loader found in /proc/self/maps"
    return
  fi
  run "from a shell" --regs 0x42 -- sh -c "$loader $(command -v i2cget) -y $number 0x68 0x00"
  expect_chip_byte
  run "started by boardsim" --regs 0x42 -- "$loader" "$(command -v i2cget)" -y "$number" 0x68 0x00
  expect_chip_byte
}

# A program started with an emptied environment still meets the board:
# env -i, an empty envp by every way that takes one, a cleared environ.
case_empty_environment() {
  need_i2cget || return
  local number=${bus##*-} i2cget way
  i2cget=$(command -v i2cget)
  run "env -i" --regs 0x42 -- env -i "$i2cget" -y "$number" 0x68 0x00
  expect_chip_byte
  run "env -i from a shell" --regs 0x42 -- sh -c "env -i $i2cget -y $number 0x68 0x00"
  expect_chip_byte
  for way in $ways_with_environment; do
    run "$way -i" --regs 0x42 -- "$exec_ways" "$way" -i "$i2cget" -y "$number" 0x68 0x00
    expect_chip_byte
  done
  alone "env -i on the preload alone" env -i "$i2cget" -y "$number" 0x68 0x00
  expect_chip_byte
}

# A bus descriptor the starting program addressed is inherited by every way
# still addressed: a script writes a register through descriptor 3.
case_inherited_descriptor_by_every_way() {
  need_i2cget || return
  local number=${bus##*-} way
  printf '#!/bin/sh\nprintf '"'"'\\003\\132'"'"' >&3\n' >"$work/write-3"
  chmod +x "$work/write-3"
  for way in $ways; do
    run "$way" --device 0x40=regs,size=16 -- sh -c \
      "$exec_ways $way -a $bus 0x40 $work/write-3 && i2cget -y $number 0x40 0x03"
    expect_status 0
    expect_lines "the register the script wrote" "$work/out" 0x5a
  done
}

# system() and popen() of an i2cget: on the board.
case_system_and_popen() {
  need_i2cget || return
  local number=${bus##*-} way
  for way in system popen; do
    run "$way" --regs 0x42 -- "$exec_ways" "$way" i2cget -y "$number" 0x68 0x00
    expect_chip_byte
  done
}

# Within a run the board's settings are the run's: a program that names
# other values for its child does not get another board; a caller's own
# LD_PRELOAD keeps its entries, the board module after them. A boardsim
# command inside the run starts a board of its own.
case_run_settings_kept() {
  need_i2cget || return
  local number=${bus##*-} first
  alone "another BOARD_ value on the preload alone" \
    sh -c "BOARD_RTC_REGS=0x11 i2cget -y $number 0x68 0x00"
  expect_chip_byte
  run "another BOARD_ value under boardsim" --regs 0x42 -- \
    env BOARD_RTC_REGS=0x11 i2cget -y "$number" 0x68 0x00
  expect_chip_byte
  first=$(grep -m 1 -o '/[^ ]*/libc\.so[.0-9]*$' /proc/self/maps)
  # shellcheck disable=SC2016 # the program's shell expands it
  run "a caller's LD_PRELOAD" -- env LD_PRELOAD="$first" sh -c 'echo "$LD_PRELOAD"'
  expect_status 0
  # (A sanitizer's runtime the run preloads stays first.)
  expect_match "the caller's entry, then the module" "$work/out" "([^:]*:)?$first:$module"
  run "a run inside the run" --regs 0x42 -- "$boardsim" --regs 0x11 -- \
    i2cget -y "$number" 0x68 0x00
  expect_status 0
  expect_lines "the inner run's chip" "$work/out" 0x11
}

# Under boardsim the sysfs view's folder is there for the whole run (a
# subshell's exit does not take it) and gone after it, also after the
# program was killed.
case_sysfs_folder_for_the_run() {
  local n=${bus##*-}
  run "a subshell" -- bash -c "echo /sys/class/i2c-dev/*; (echo /sys/class/i2c-dev/*); \
echo /sys/class/i2c-dev/*; cat /sys/class/i2c-dev/i2c-$n/name"
  expect_status 0
  expect_lines "the view before and after the subshell" "$work/out" \
    "/sys/class/i2c-dev/i2c-$n" "/sys/class/i2c-dev/i2c-$n" "/sys/class/i2c-dev/i2c-$n" \
    "boardsim $bus"
  expect_no_folder
  run "SIGKILL" -- bash -c "echo /sys/class/i2c-dev/*; kill -KILL \$\$"
  expect_status 137
  expect_no_folder
}

# On the preload alone, only the process that made the folder removes it,
# when it ends (by exit or _exit) or execs; reading a bus's name alone
# makes none.
case_sysfs_folder_preload_alone() {
  local n=${bus##*-}
  alone "a subshell" bash -c "echo /sys/class/i2c-dev/*; (echo /sys/class/i2c-dev/*); \
echo /sys/class/i2c-dev/*"
  expect_status 0
  expect_lines "the view before and after the subshell" "$work/out" \
    "/sys/class/i2c-dev/i2c-$n" "/sys/class/i2c-dev/i2c-$n" "/sys/class/i2c-dev/i2c-$n"
  expect_no_folder
  alone "exec" bash -c "echo /sys/class/i2c-dev/* >/dev/null; exec true"
  expect_status 0
  expect_no_folder
  alone "a name read" sh -c "read name </sys/class/i2c-dev/i2c-$n/name; echo \"\$name\"; \
find \"\$TMPDIR\" -maxdepth 1 -name 'boardsim-sysfs-*'"
  expect_lines "the name, and no folder made for it" "$work/out" "boardsim $bus"
  if [ -x "$python" ]; then
    alone "os._exit" "$python" -c "import os; os.listdir('/sys/class/i2c-dev'); os._exit(0)"
    expect_status 0
    expect_no_folder
  else
    skip "no $python for os._exit"
  fi
}

# --- the command line --------------------------------------------------------

harness_list_when_asked "$@"
if [ $# -ne 6 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
boardsim=$2
bus=$3
static_program=$4
exec_ways=$5
preload=$6
module=$(cd "$(dirname "$boardsim")" && pwd -P)/libboardsim.so

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work

harness_run
summary
