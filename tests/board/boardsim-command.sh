#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The boardsim command itself: what it refuses before a program starts (a
# bad setting or option, a command line without --, a program that cannot
# take the preload, a module path the loader would split), its --version
# and --help, and the LD_PRELOAD it hands on. Each case is a test of its own.
#
#   boardsim-command.sh CASE BOARDSIM BUS STATIC_PROGRAM   runs one case (all: every case)
#   boardsim-command.sh --list                             names the cases, one a line
#
# BUS is the bus this build plays; STATIC_PROGRAM a statically linked
# program, or - when the build has none (its case then exits with 77).
set -uo pipefail

usage='usage: boardsim-command.sh CASE|all BOARDSIM BUS STATIC_PROGRAM, or boardsim-command.sh --list'

failures=0
case_name=
skipped=77

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# run NAME ARGS...: one boardsim command; leaves out, err and status.
run() {
  case_name=$1
  shift
  timeout 20 "$boardsim" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# expect_file FILE TEXT: the file holds exactly TEXT and a newline.
expect_file() {
  printf '%s\n' "$2" >"$work/expected"
  if ! cmp -s "$work/$1" "$work/expected"; then
    fail "$1 differs"
    diff "$work/expected" "$work/$1" | sed 's/^/    /' >&2
  fi
}

expect_empty() {
  [ -s "$work/$1" ] && fail "$1 is not empty: $(head -c 300 "$work/$1")"
}

expect_status() {
  [ "$status" = "$1" ] || fail "exit status $status, wanted $1"
}

# refused STATUS LINE: nothing on standard output, one line on standard error.
refused() {
  expect_status "$1"
  expect_empty out
  expect_file err "boardsim: $2"
}

# A program that leaves a mark when it runs: a copy of touch.
marker_program() {
  cp "$(command -v touch)" "$work/$1"
  rm -f "$work/ran"
}

expect_not_run() {
  [ -e "$work/ran" ] && fail "the program ran"
}

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

case_setting_typo() {
  run setting-typo --set BOARD_PASES=1 -- true
  refused 125 'unknown setting BOARD_PASES (did you mean BOARD_PASSES?)'
  case_name=setting-typo-in-the-environment
  BOARD_PASES=1 timeout 20 "$boardsim" -- true >"$work/out" 2>"$work/err"
  status=$?
  refused 125 'unknown setting BOARD_PASES (did you mean BOARD_PASSES?)'
}

# A number past 32 bits is refused, named as the option was written.
case_setting_range() {
  run setting-range --passes 4294967296 -- true
  refused 125 '--passes 4294967296: not a count of sleeps in 0..2147483647'
  run setting-range-inline --exit-after=-1 -- true
  refused 125 '--exit-after -1: not a count of sleeps in 0..2147483647'
  run setting-range-rtc --rtc 2023-02-31T23:00:00 -- true
  refused 125 '--rtc 2023-02-31T23:00:00: not a date and time YYYY-MM-DDTHH:MM:SS in 2000..2099'
  run setting-range-signal --signal 19 -- true
  refused 125 '--signal 19: signal 19 stops a process without ending it: the stop signal must end the program'
}

case_unknown_option() {
  run unknown-option --pases 3 -- true
  refused 125 "unknown option '--pases' (did you mean --passes?)"
  run unknown-option-far --frobnicate -- true
  refused 125 "unknown option '--frobnicate' (boardsim --help lists them)"
  run unknown-fault --fault no-chp -- true
  refused 125 '--fault no-chp: not one of no-chip, no-device, no-gpio, busy, read-fail, write-fail (did you mean no-chip?)'
}

# Without --, the program's name is not taken for an option's value or
# lost: the line says how to write it.
case_missing_separator() {
  marker_program touch-copy
  run missing-separator "$work/touch-copy" "$work/ran"
  refused 125 "'$work/touch-copy' is not an option: write -- before the program, as in boardsim [OPTION...] -- $work/touch-copy [ARGUMENT...]"
  run missing-separator-after-options --passes 3 ./prog
  refused 125 "'./prog' is not an option: write -- before the program, as in boardsim [OPTION...] -- ./prog [ARGUMENT...]"
  run missing-separator-after-regs --regs 00 01 ./prog
  refused 125 "'./prog' is not an option: write -- before the program, as in boardsim [OPTION...] -- ./prog [ARGUMENT...]"
  run no-program --passes 3
  refused 125 'no program to run: write it after --, as in boardsim [OPTION...] -- PROGRAM [ARGUMENT...]'
  run nothing-after-separator --passes 3 --
  refused 125 'no program after --: write it as boardsim [OPTION...] -- PROGRAM [ARGUMENT...]'
  run option-without-value --passes
  refused 125 '--passes needs a value'
  expect_not_run
}

case_version() {
  run version --version
  expect_status 0
  expect_empty err
  grep -Eqx 'boardsim \(boardrt\) [0-9]+\.[0-9]+\.[0-9]+' "$work/out" ||
    fail "version line: $(cat "$work/out")"
}

# --help and --version into a full device or a closed standard output:
# status 1 and the write error, never silence.
case_output_errors() {
  local option
  for option in --help --version; do
    case_name="$option to a full device"
    "$boardsim" "$option" >/dev/full 2>"$work/err"
    status=$?
    expect_status 1
    expect_file err 'boardsim: write error: No space left on device'
    case_name="$option with standard output closed"
    "$boardsim" "$option" >&- 2>"$work/err"
    status=$?
    expect_status 1
    expect_file err 'boardsim: write error: Bad file descriptor'
  done
  run help --help
  expect_status 0
  expect_empty err
  head -n 1 "$work/out" >"$work/first"
  expect_file first 'usage: boardsim [OPTION...] -- PROGRAM [ARGUMENT...]'
  grep -q -- "$bus" "$work/out" || fail "--help does not name the bus $bus"
}

# Device descriptions: a problem named where it was written.
case_device_descriptions() {
  run device-unknown-model --device 0x50=eprom -- true
  refused 125 "--device 0x50=eprom: unknown model 'eprom' (did you mean eeprom?) (known: rtc, regs, eeprom, none)"
  run device-address --device 0x80=regs -- true
  refused 125 "--device 0x80=regs: address '0x80': not a 7-bit address in 0x03..0x77 (decimal or 0x hex)"
  printf '# two chips\n\n0x51=regs,size=4\n  0x50=regs\n' >"$work/board.txt"
  run device-taken-twice --device 0x50=regs --board "$work/board.txt" -- true
  refused 125 "$work/board.txt:4: 0x50 on $bus taken twice (also --device 0x50=regs)"
  printf '0x50=regs\n0x51=eprom,size=4\n' >"$work/board.txt"
  run board-file-line --board "$work/board.txt" -- true
  refused 125 "$work/board.txt:2: unknown model 'eprom' (did you mean eeprom?) (known: rtc, regs, eeprom, none)"
  run board-file-missing --board "$work/no-such-board.txt" -- true
  refused 125 "--board $work/no-such-board.txt: No such file or directory"
  run device-in-the-environment --set BOARD_DEVICES=0x50=regs,fault=asleep -- true
  refused 125 '--set BOARD_DEVICES: 0x50=regs,fault=asleep: fault=asleep: not one of no-chip, busy, read-fail, write-fail'
}

# A program linked statically would meet the host's devices, not the board.
case_static_program() {
  case_name=static-program
  if [ "$static_program" = - ]; then
    echo "no static program in this build (static libc missing)"
    [ "$chosen" = all ] && return
    exit $skipped
  fi
  run static-program -- "$static_program"
  refused 126 "$static_program is statically linked: the board module cannot be preloaded into it (link it dynamically, or build it on the board's link seam)"
}

# A program of another machine: its ELF header names another e_machine.
case_foreign_architecture() {
  marker_program foreign
  local machine other
  machine=$(od -An -tu2 -j18 -N2 "$work/foreign" | tr -d ' ')
  if [ "$machine" = 40 ]; then other='\076\000'; else other='\050\000'; fi
  # shellcheck disable=SC2059 # the bytes are the format
  printf "$other" | dd of="$work/foreign" bs=1 seek=18 conv=notrunc status=none
  run foreign-architecture -- "$work/foreign" "$work/ran"
  expect_status 126
  expect_empty out
  grep -Eqx "boardsim: $work/foreign is built for [^,]+, not for this [^ ]+ machine: the board module cannot be loaded into it" \
    "$work/err" || fail "line: $(cat "$work/err")"
  expect_not_run
}

# Set-user-ID and set-group-ID programs: the loader drops LD_PRELOAD.
case_set_id_program() {
  marker_program set-uid
  chmod u+s "$work/set-uid"
  run set-user-id -- "$work/set-uid" "$work/ran"
  refused 126 "$work/set-uid is set-user-ID: the dynamic loader ignores LD_PRELOAD for it, so it would run without the board"
  expect_not_run
  marker_program set-gid
  chmod g+xs "$work/set-gid"
  run set-group-id -- "$work/set-gid" "$work/ran"
  refused 126 "$work/set-gid is set-group-ID: the dynamic loader ignores LD_PRELOAD for it, so it would run without the board"
  expect_not_run
}

case_program_not_found() {
  run program-not-found -- "$work/no-such-program"
  refused 127 "cannot run $work/no-such-program: No such file or directory"
}

# A script is not looked into: its interpreter takes the preload. The
# program's own status comes back.
case_script() {
  # shellcheck disable=SC2016 # the script expands it, not this shell
  printf '#!/bin/sh\necho "$LD_PRELOAD"\nexit 3\n' >"$work/script"
  chmod +x "$work/script"
  run script -- "$work/script"
  expect_status 3
  expect_empty err
  grep -q 'libboardsim\.so$' "$work/out" || fail "LD_PRELOAD was '$(cat "$work/out")'"
}

# The user's LD_PRELOAD entries stay first (a sanitizer runtime must be
# the first library), the board comes after them and is loaded.
case_preload_order() {
  local first
  first=$(grep -m 1 -o '/[^ ]*/libc\.so[.0-9]*$' /proc/self/maps)
  [ -n "$first" ] || fail "no C library found in /proc/self/maps"
  case_name=preload-order
  # shellcheck disable=SC2016 # the program's shell expands them
  LD_PRELOAD=$first timeout 20 "$boardsim" -- sh -c 'echo "$LD_PRELOAD"; grep -c libboardsim /proc/$$/maps' \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_empty err
  local module
  module=$(head -n 1 "$work/out")
  module=${module#"$first:"}
  case "$module" in
    /*libboardsim.so) ;;
    *) fail "LD_PRELOAD was '$(head -n 1 "$work/out")', wanted $first first, then the module" ;;
  esac
  [ "$(sed -n 2p "$work/out")" -ge 1 ] 2>/dev/null || fail "the board module is not loaded"
}

# Installed under a folder with a blank or a colon: the loader would split
# the module's path and run the program without the board.
case_module_path_split() {
  local folder
  for folder in 'with space' 'with:colon'; do
    mkdir -p "$work/$folder"
    cp "$boardsim" "$(dirname "$boardsim")/libboardsim.so" "$work/$folder/"
    marker_program touch-copy
    case_name="module path $folder"
    timeout 20 "$work/$folder/boardsim" -- "$work/touch-copy" "$work/ran" >"$work/out" 2>"$work/err"
    status=$?
    refused 125 "the board module's path '$work/$folder/libboardsim.so' holds a blank or a colon, where the dynamic loader splits LD_PRELOAD: the program would run without the board (install boardsim under a path without them, or set BOARDSIM_LIBRARY to a copy at one)"
    expect_not_run
  done
}

# The log on standard error goes to the standard error the run started
# with: a program that closes descriptor 2 and then opens the bus (which
# takes number 2) gets none of the log's lines into the chip.
case_log_with_standard_error_closed() {
  case_name=log-with-standard-error-closed
  local number=${bus##*-}
  timeout 20 "$boardsim" --device 0x40=regs,size=16 --log - --dump "$work/dump" -- \
    sh -c "exec 2>&-; exec i2cset -y $number 0x40 0x01 0x55" >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  grep -q "^ioctl $bus 0x720 write byte-data 0x01 \[w@0x40 01 55\]\$" "$work/err" ||
    fail "the log did not reach standard error: $(head -c 300 "$work/err")"
  sed -n '/ 0x40 regs$/,+1p' "$work/dump" >"$work/regs"
  expect_file regs "$bus 0x40 regs
00: 00 55 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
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
boardsim=$2
bus=$3
static_program=$4

if [ "$chosen" = all ]; then
  mapfile -t names < <(list_cases)
else
  names=("$chosen")
fi
for name in "${names[@]}"; do
  if ! declare -F "case_${name//-/_}" >/dev/null; then
    echo "boardsim-command.sh: no case '$name'; the cases are:" >&2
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
echo "boardsim command as expected: ${names[*]}"
