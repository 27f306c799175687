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
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: boardsim-command.sh CASE|all BOARDSIM BUS STATIC_PROGRAM, or boardsim-command.sh --list'

# run STEP ARGS...: one boardsim command; leaves out, err and status.
run() {
  STEP=$1
  [ "$STEP" != "$CASE" ] || STEP=
  shift
  timeout 20 "$boardsim" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# refused STATUS LINE: nothing on standard output, one line on standard error.
refused() {
  expect_status "$1"
  expect_empty "nothing on standard output" "$work/out"
  expect_lines "the line on standard error" "$work/err" "boardsim: $2"
}

# A program that leaves a mark when it runs: a copy of touch.
marker_program() {
  cp "$(command -v touch)" "$work/$1"
  rm -f "$work/ran"
}

expect_not_run() {
  if [ -e "$work/ran" ]; then not_ok "the program did not run"; else ok "the program did not run"; fi
}

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

case_setting_typo() {
  run setting-typo --set BOARD_PASES=1 -- true
  refused 125 'unknown setting BOARD_PASES (did you mean BOARD_PASSES?)'
  STEP=setting-typo-in-the-environment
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
  expect_empty "nothing on standard error" "$work/err"
  expect_match "the version line" "$work/out" 'boardsim \(boardrt\) [0-9]+\.[0-9]+\.[0-9]+'
}

# --help and --version into a full device or a closed standard output:
# status 1 and the write error, never silence.
case_output_errors() {
  local option
  for option in --help --version; do
    STEP="$option to a full device"
    "$boardsim" "$option" >/dev/full 2>"$work/err"
    status=$?
    expect_status 1
    expect_lines "the write error" "$work/err" 'boardsim: write error: No space left on device'
    STEP="$option with standard output closed"
    "$boardsim" "$option" >&- 2>"$work/err"
    status=$?
    expect_status 1
    expect_lines "the write error" "$work/err" 'boardsim: write error: Bad file descriptor'
  done
  run help --help
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  head -n 1 "$work/out" >"$work/first"
  expect_lines "the usage line first" "$work/first" 'usage: boardsim [OPTION...] -- PROGRAM [ARGUMENT...]'
  if grep -q -- "$bus" "$work/out"; then ok "names the bus $bus"; else not_ok "names the bus $bus"; fi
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
  if [ "$static_program" = - ]; then
    skip "no static program in this build (static libc missing)"
    return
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
  expect_empty "nothing on standard output" "$work/out"
  expect_match "the line on standard error" "$work/err" \
    "boardsim: $work/foreign is built for [^,]+, not for this [^ ]+ machine: the board module cannot be loaded into it"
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
  expect_empty "nothing on standard error" "$work/err"
  expect_match "LD_PRELOAD ends with the board module" "$work/out" '.*libboardsim\.so'
}

# The user's LD_PRELOAD entries stay first (a sanitizer runtime must be
# the first library), the board comes after them and is loaded.
case_preload_order() {
  local first
  first=$(grep -m 1 -o '/[^ ]*/libc\.so[.0-9]*$' /proc/self/maps)
  [ -n "$first" ] || not_ok "no C library found in /proc/self/maps"
  # A command built with the sanitizers needs their runtime first itself.
  local runtime
  runtime=$(ldd "$boardsim" | sed -n 's/.*=> \(\/[^ ]*libasan[^ ]*\) .*/\1/p')
  [ -z "$runtime" ] || first=$(realpath "$runtime"):$first
  # shellcheck disable=SC2016 # the program's shell expands them
  LD_PRELOAD=$first timeout 20 "$boardsim" -- sh -c 'echo "$LD_PRELOAD"; grep -c libboardsim /proc/$$/maps' \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  local module
  module=$(head -n 1 "$work/out")
  module=${module#"$first:"}
  case "$module" in
    /*libboardsim.so) ok "LD_PRELOAD: $first first, then the module" ;;
    *) not_ok "LD_PRELOAD: $first first, then the module"
       echo "    got: $(head -n 1 "$work/out")" ;;
  esac
  if [ "$(sed -n 2p "$work/out")" -ge 1 ] 2>/dev/null; then
    ok "the board module is loaded"
  else
    not_ok "the board module is loaded"
  fi
}

# Installed under a folder with a blank or a colon: the loader would split
# the module's path and run the program without the board.
case_module_path_split() {
  local folder
  for folder in 'with space' 'with:colon'; do
    mkdir -p "$work/$folder"
    cp "$boardsim" "$(dirname "$boardsim")/libboardsim.so" "$work/$folder/"
    marker_program touch-copy
    STEP="module path $folder"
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
  local number=${bus##*-}
  timeout 20 "$boardsim" --device 0x40=regs,size=16 --log - --dump "$work/dump" -- \
    sh -c "exec 2>&-; exec i2cset -y $number 0x40 0x01 0x55" >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  if grep -q "^ioctl $bus 0x720 write byte-data 0x01 \[w@0x40 01 55\]\$" "$work/err"; then
    ok "the log reached standard error"
  else
    not_ok "the log reached standard error"
    head -c 300 "$work/err" | harness_show
  fi
  sed -n '/ 0x40 regs$/,+1p' "$work/dump" >"$work/regs"
  expect_lines "the chip holds only the byte written" "$work/regs" "$bus 0x40 regs" \
    "00: 00 55 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
}

# Under a descriptor limit below 100 (where the board keeps its own
# descriptors) the log and the capture still open, and a log that cannot be
# opened is named with the system's reason.
case_low_descriptor_limit() {
  local number=${bus##*-}
  (ulimit -n 90 && timeout 20 "$boardsim" --device 0x40=regs,size=16 --log "$work/log" \
    --pcap "$work/bus.pcap" -- i2cset -y "$number" 0x40 0x01 0x55) >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  if grep -q "^ioctl $bus 0x720 write byte-data 0x01 " "$work/log"; then
    ok "the log was written"
  else
    not_ok "the log was written"
  fi
  if [ -s "$work/bus.pcap" ]; then
    ok "the capture was written"
  else
    not_ok "the capture was written"
  fi
  (ulimit -n 90 && timeout 20 "$boardsim" --log "$work/no-such-folder/log" -- true) \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 125
  expect_lines "the reason named" "$work/err" \
    "boardsim: cannot open the log BOARD_LOG='$work/no-such-folder/log': No such file or directory"
}

# --- the command line --------------------------------------------------------

harness_list_when_asked "$@"
if [ $# -ne 4 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
boardsim=$2
bus=$3
static_program=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work

# A case skipped alone (the static program missing) ends with 77.
harness_run
summary
