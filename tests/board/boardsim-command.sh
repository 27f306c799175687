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

# --- the files a run writes ----------------------------------------------------

# A file of `count` bytes of `byte` (two hex digits): bytes_file FILE COUNT BYTE.
bytes_file() {
  head -c "$2" /dev/zero | tr '\0' "\\$(printf '%03o' "0x$3")" >"$1"
}

# Every file the run will write is checked before the program starts: a
# missing folder, a folder, one file named twice (by two paths, a link, a
# hard link), the run's own standard output as the capture, a FIFO as an
# EEPROM's file, a folder as the board. Nothing runs, nothing is written.
case_outputs_checked_first() {
  marker_program touch-copy
  mkdir -p "$work/folder"
  printf 'old capture\n' >"$work/bus.pcap"
  ln -sf bus.pcap "$work/link-to-capture"
  ln -sf not-yet.pcap "$work/link-to-new"
  ln -f "$work/bus.pcap" "$work/hard-link"
  rm -f "$work/fifo" && mkfifo "$work/fifo"
  local eeprom="0x50=eeprom,part=24c02"
  local step args line
  while IFS='|' read -r step args line; do
    # shellcheck disable=SC2086 # the options are words
    run "$step" $args -- "$work/touch-copy" "$work/ran"
    refused 125 "$line"
    expect_not_run
  done <<TABLE
dump-folder-missing|--dump $work/no-such-folder/dump|--dump $work/no-such-folder/dump: No such file or directory
dump-a-folder|--dump $work/folder|--dump $work/folder: Is a directory
capture-and-dump-one-file|--pcap $work/bus.pcap --dump $work/bus.pcap|--dump $work/bus.pcap: the same file as --pcap $work/bus.pcap
dump-a-link-to-the-capture|--pcap $work/bus.pcap --dump $work/link-to-capture|--dump $work/link-to-capture: the same file as --pcap $work/bus.pcap
dump-a-hard-link-to-the-capture|--pcap $work/bus.pcap --dump $work/hard-link|--dump $work/hard-link: the same file as --pcap $work/bus.pcap
eeprom-file-a-link-to-a-new-capture|--pcap $work/not-yet.pcap --device $eeprom,file=$work/link-to-new|file=$work/link-to-new: the same file as --pcap $work/not-yet.pcap
log-and-dump-one-file|--log $work/log --dump $work/log|--dump $work/log: the same file as --log $work/log
capture-on-standard-output|--pcap /dev/stdout|--pcap /dev/stdout: the run's standard output, where the program's own output goes
eeprom-file-a-fifo|--device $eeprom,file=$work/fifo|--device $eeprom,file=$work/fifo: file=$work/fifo: not a regular file (a FIFO)
board-a-folder|--board $work/folder|--board $work/folder: Is a directory
TABLE
  STEP=
  expect_lines "the old capture untouched" "$work/bus.pcap" "old capture"
  if [ -e "$work/not-yet.pcap" ] || [ -e "$work/log" ]; then
    not_ok "no file made"
  else
    ok "no file made"
  fi
}

# No file left beside the run's files (a new one not renamed over).
expect_nothing_beside() {
  find "$work" -name '.*.boardsim-*' >"$work/beside"
  expect_empty "nothing left beside them" "$work/beside"
}

# The program lowers the command's file size limit (standing in for a full
# disk) before it ends: every file the run writes at the end fails, each
# says so on a line of its own, each keeps its old contents and leaves
# nothing beside it. A dump into /dev/full alone fails, the EEPROM's file
# is still written. The program's own status wins over 1.
case_outputs_written_whole() {
  local number=${bus##*-}
  local eeprom="0x50=eeprom,part=24c256,file=$work/mem.bin"
  local limit="import resource, sys; resource.prlimit(int(sys.argv[1]), resource.RLIMIT_FSIZE, (1000, 1000))"
  bytes_file "$work/mem.bin" 32768 11
  cp "$work/mem.bin" "$work/mem.old"
  printf 'old dump\n' >"$work/dump"
  STEP=full-disk
  (
    trap '' XFSZ
    timeout 20 "$boardsim" --device "$eeprom" --dump "$work/dump" -- sh -c \
      "i2cset -y $number 0x50 0x00 0x00 0x42 i && /usr/bin/python3 -c '$limit' \$PPID"
  ) >"$work/out" 2>"$work/err"
  status=$?
  expect_status 1
  expect_empty "nothing on standard output" "$work/out"
  expect_lines "a line for each file" "$work/err" "boardsim: --dump $work/dump: File too large" \
    "boardsim: file=$work/mem.bin: File too large"
  expect_lines "the old dump kept" "$work/dump" "old dump"
  expect_same "the old EEPROM contents kept" "$work/mem.old" "$work/mem.bin"
  expect_nothing_beside

  STEP=dump-to-a-full-device
  timeout 20 "$boardsim" --device "$eeprom" --dump /dev/full -- sh -c \
    "i2cset -y $number 0x50 0x00 0x00 0x42 i; exit 3" >"$work/out" 2>"$work/err"
  status=$?
  refused 3 "--dump /dev/full: No space left on device"
  od -An -tx1 -N3 "$work/mem.bin" | tr -d ' ' >"$work/first"
  expect_lines "the EEPROM's file written all the same" "$work/first" 421111
  expect_nothing_beside
}

# Runs one after another rewriting an EEPROM's file while something reads
# it: every look finds the whole file, never a cut one.
case_file_replaced_while_read() {
  local eeprom="0x50=eeprom,part=24c256,file=$work/mem.bin" run=0 reader
  bytes_file "$work/mem.bin" 32768 00
  rm -f "$work/stop" "$work/short"
  (
    while [ ! -e "$work/stop" ]; do
      size=$(wc -c <"$work/mem.bin")
      [ "$size" = 32768 ] || echo "$size" >>"$work/short"
    done
  ) &
  reader=$!
  while [ $run -lt 30 ]; do
    timeout 20 "$boardsim" --device "$eeprom" -- true || break
    run=$((run + 1))
  done
  touch "$work/stop"
  wait "$reader"
  expect_eq "runs" 30 "$run"
  touch "$work/short"
  expect_empty "no look found it cut" "$work/short"
}

# --dump - and --dump /dev/stdout: the dump comes after what the program
# wrote there, which stays (here a file appended to); --log /dev/stdout
# keeps what was there too.
case_dump_to_standard_output() {
  local target
  for target in - /dev/stdout; do
    STEP="--dump $target"
    printf 'before the run\n' >"$work/out"
    timeout 20 "$boardsim" --dump "$target" -- echo 'the program' >>"$work/out" 2>"$work/err"
    status=$?
    expect_status 0
    expect_empty "nothing on standard error" "$work/err"
    head -n 4 "$work/out" >"$work/head"
    expect_lines "the program's output, then the dump" "$work/head" 'before the run' \
      'the program' "$bus 0x68 rtc" '00: 00 00 00 01 01 01 24 00 00 00 00 00 00 00 00 00'
  done
  if [ -e ./- ] || [ -e "$work/-" ]; then not_ok "no file named -"; else ok "no file named -"; fi
  STEP="--log /dev/stdout"
  printf 'before the run\n' >"$work/out"
  timeout 20 "$boardsim" --log /dev/stdout -- i2cget -y "${bus##*-}" 0x68 0x00 >>"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  head -n 1 "$work/out" >"$work/head"
  expect_lines "what was there stays" "$work/head" 'before the run'
  if grep -q "^ioctl $bus 0x703 104\$" "$work/out"; then ok "the log follows"; else not_ok "the log follows"; fi
}

# A capture cut short by a full disk (a file size limit in the program's
# processes): the run ends with 1 and names the capture; the file ends
# after a whole record, and no process wrote a record after the failure.
case_capture_cut_short() {
  local number=${bus##*-}
  timeout 20 "$boardsim" --device 0x40=regs --pcap "$work/bus.pcap" --dump "$work/dump" -- sh -c \
    "trap '' XFSZ; ulimit -f 2; i2cdump -y $number 0x40 b >/dev/null; i2cset -y $number 0x40 0x01 0x55" \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 1
  expect_lines "the capture named" "$work/err" "boardsim: --pcap $work/bus.pcap: File too large"
  /usr/bin/python3 - "$work/bus.pcap" >"$work/records" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, records, last = 24, 0, None
while at + 16 <= len(data):
    kept = struct.unpack_from("<I", data, at + 8)[0]
    if at + 16 + kept > len(data):
        break
    last = data[at + 16 + 5:at + 16 + kept]
    at += 16 + kept
    records += 1
print("whole records" if at == len(data) and records > 0 else "cut at %d of %d" % (at, len(data)))
print("a record after the failure" if last == bytes([0x80, 0x01, 0x55]) else "none after the failure")
PYTHON
  expect_lines "the capture ends after a whole record" "$work/records" "whole records" \
    "none after the failure"
  if grep -q '^00: 00 55' "$work/dump"; then
    ok "the dump written all the same"
  else
    not_ok "the dump written all the same"
  fi
}

# Files are found where boardsim started, and each is read once: the
# program may change folder and rewrite the EEPROM's file before another
# process of it starts, and a register file's contents may come from a pipe.
case_files_read_once() {
  local number=${bus##*-}
  mkdir -p "$work/here" "$work/elsewhere"
  bytes_file "$work/here/mem.bin" 256 41
  STEP=relative-eeprom-file
  (cd "$work/here" && timeout 20 "$boardsim" --device 0x50=eeprom,file=mem.bin -- sh -c \
    "printf abc >mem.bin; cd $work/elsewhere && printf abc >mem.bin && i2cget -y $number 0x50 0x00") \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  expect_lines "the contents read at the start" "$work/out" 0x41
  expect_eq "the file written back whole" 256 "$(wc -c <"$work/here/mem.bin")"
  STEP=registers-from-a-pipe
  timeout 20 "$boardsim" --device "0x40=regs,size=4,init-file="<(printf '\022\064') \
    -- i2cget -y "$number" 0x40 0x01 >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  expect_lines "the byte from the pipe" "$work/out" 0x34
}

# A board file larger than one environment variable may hold (128 KiB):
# the settings travel in a file of the run.
case_large_board_file() {
  local number=${bus##*-}
  {
    printf '0x40=regs,addr-width=2,size=65536,init='
    head -c 65536 /dev/zero | od -An -v -tx1 | tr -d ' \n'
    printf '\n0x41=regs,addr-width=2,size=4096,init='
    head -c 4096 /dev/zero | od -An -v -tx1 | tr -d ' \n'
    printf '\n0x42=regs,size=4,init=12345678\n'
  } >"$work/board.txt"
  run large-board-file --board "$work/board.txt" -- i2cget -y "$number" 0x42 0x01
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  expect_lines "the chip answers" "$work/out" 0x34
}

# boardsim inside a run: the inner run is a board of its own, and leaves
# the outer one as it was.
case_nested_run() {
  local number=${bus##*-}
  run nested-run --device 0x40=regs,size=16 --dump "$work/outer" -- \
    "$boardsim" --device 0x41=regs,size=16 --dump "$work/inner" -- sh -c \
    "i2cset -y $number 0x41 0x01 0x55 && i2cget -y $number 0x41 0x01 && ! i2cget -y $number 0x40 0x01 2>/dev/null"
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  expect_lines "the inner board's chip" "$work/out" 0x55
  grep -A1 ' 0x4[01] regs$' "$work/inner" >"$work/chips"
  expect_lines "the inner dump" "$work/chips" "$bus 0x41 regs" \
    "00: 00 55 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
  grep -A1 ' 0x4[01] regs$' "$work/outer" >"$work/chips"
  expect_lines "the outer dump" "$work/chips" "$bus 0x40 regs" \
    "00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
}

# --time under the command: the program's clock starts there.
case_wall_clock() {
  run wall-clock --time 1000 -- /usr/bin/python3 -c '
import ctypes
class TimeVal(ctypes.Structure):
    _fields_ = [("seconds", ctypes.c_long), ("micros", ctypes.c_long)]
now = TimeVal()
ctypes.CDLL(None).gettimeofday(ctypes.byref(now), None)
print(now.seconds)'
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  expect_lines "gettimeofday's seconds" "$work/out" 1000
}

# A log descriptor left in the environment (by an earlier run, say) is not
# the run's: without --log no line goes anywhere, with the command or with
# the preload alone.
case_leftover_log_descriptor() {
  local number=${bus##*-}
  STEP=under-the-command
  BOARDSIM_LOG_FD=1 timeout 20 "$boardsim" --device 0x40=regs -- i2cget -y "$number" 0x40 0x00 \
    >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_lines "only the program's output" "$work/out" 0x00
  STEP=preload-alone
  # A sanitized module wants the sanitizer's runtime before it.
  local module runtime
  module=$(dirname "$boardsim")/libboardsim.so
  runtime=$(ldd "$module" | sed -n 's/.*=> \(\/[^ ]*libasan[^ ]*\) .*/\1/p')
  [ -z "$runtime" ] || module=$runtime:$module
  BOARDSIM_LOG_FD=1 BOARD_DEVICES=0x40=regs ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD=$module \
    timeout 20 i2cget -y "$number" 0x40 0x00 >"$work/out" 2>"$work/err"
  status=$?
  expect_status 0
  expect_lines "only the program's output" "$work/out" 0x00
}

# One Ctrl-C on the run's terminal reaches the program once (the terminal
# sends it to the whole foreground group); a SIGINT sent to the command
# alone is passed on, once.
case_interrupt_once() {
  cat >"$work/count.py" <<'PYTHON'
import select, signal
count = 0
def note(number, frame):
    global count
    count += 1
signal.signal(signal.SIGINT, note)
print("ready", flush=True)
ticks = 0
while ticks < 100 and (count == 0 or ticks < 5):
    select.select([], [], [], 0.1)
    ticks = ticks + 1 if count else 0
print("SIGINT", count, flush=True)
PYTHON
  cat >"$work/on-a-terminal.py" <<'PYTHON'
import os, pty, re, select, sys, time
try:
    pid, fd = pty.fork()
except OSError:
    sys.exit(77)  # no pseudo-terminal here
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
out = b""
def take(until, seconds, start=0):
    global out
    end = time.monotonic() + seconds
    while until not in out[start:] and time.monotonic() < end:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                piece = os.read(fd, 1024)
            except OSError:
                return
            if not piece:
                return
            out += piece
take(b"ready", 10)
os.write(fd, b"\x03")
take(b"SIGINT", 10)
take(b"\n", 2, out.find(b"SIGINT"))  # the count's line end, which may come in a later read
os.waitpid(pid, 0)
counts = re.findall(r"SIGINT [0-9]+", out.decode(errors="replace"))
print(counts[-1] if counts else "no count")
PYTHON
  STEP=ctrl-c-on-the-terminal
  timeout 20 /usr/bin/python3 "$work/on-a-terminal.py" "$boardsim" -- /usr/bin/python3 "$work/count.py" \
    >"$work/out" 2>"$work/err"
  if [ $? -eq 77 ]; then
    skip "no pseudo-terminal"
  else
    expect_lines "the program got one SIGINT" "$work/out" "SIGINT 1"
  fi
  STEP=kill-to-the-command
  # Not under timeout(1), which would signal the whole group itself; the
  # program gives up waiting by itself.
  "$boardsim" -- /usr/bin/python3 "$work/count.py" >"$work/out" 2>"$work/err" &
  local pid=$! tries=0
  while ! grep -q ready "$work/out" 2>/dev/null && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -INT "$pid"
  wait "$pid"
  sed -n 2p "$work/out" >"$work/line"
  expect_lines "the program got one SIGINT" "$work/line" "SIGINT 1"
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
