#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real I2C clients on the simulated board: Debian's i2c-tools (i2cdetect,
# i2cget, i2cset, i2cdump, i2ctransfer) and Python's smbus2 under Debian's
# own python3, against the regs, eeprom and rtc models, their output
# compared byte for byte with the files in expected/ (@BUS@ there stands
# for the bus number, @OTHER@ for that of a further bus), and a capture of a run read back by tshark. Each
# case is a test of its own.
#
#   client-runs.sh CASE BOARDSIM BUS RTC_TEST_PAGE RTC_TEST   runs one case (all: every case)
#   client-runs.sh --list                                     names the cases, one a line
#
# BUS is the configured bus (/dev/i2c-N); RTC_TEST_PAGE the configured
# rtc-test(1), whose i2ctransfer example is run as written; RTC_TEST the
# program.
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

usage='usage: client-runs.sh CASE|all BOARDSIM BUS RTC_TEST_PAGE RTC_TEST, or client-runs.sh --list'
here=$(cd "$(dirname "$0")" && pwd)
expected_dir=$here/expected
# Debian's i2c-tools live in /usr/sbin; Debian's python3 is /usr/bin/python3
# (a python3 earlier on PATH may lack the system's smbus2).
PATH=/usr/sbin:/usr/bin:$PATH
python=/usr/bin/python3

# need COMMAND PACKAGE: the client is there, or the case fails saying how
# to install it.
need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    not_ok "$1 is not installed (Debian package $2; scripts/bootstrap.sh host installs it)"
    return 1
  fi
}

need_smbus2() {
  if ! [ -x "$python" ] || ! "$python" -c 'import smbus2' 2>/dev/null; then
    not_ok "$python cannot import smbus2 (Debian package python3-smbus2; scripts/bootstrap.sh host installs it)"
    return 1
  fi
}

# board ARGS... -- COMMAND...: one run of COMMAND under boardsim with the
# board options ARGS; leaves out, err and status in $work.
board() {
  timeout 30 "$boardsim" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# in_shell <<'EOF' SCRIPT EOF: arguments for board that run SCRIPT with sh,
# the bus number in $1 and that of a further bus in $2: one board for every
# program the script starts.
in_shell() {
  shell_args=(sh -c "$(cat)" sh "$bus" "$other_bus")
}

# expect_run NAME: standard output is expected/NAME.out, standard error
# expected/NAME.err (empty when there is no such file), status 0.
expect_run() {
  expect_status 0
  expect_file "standard output" "$work/out" "$expected_dir/$1.out"
  expect_output "standard error" "$work/err" "$expected_dir/$1.err"
}

# The chips of most cases: a register file of 16 bytes at 0x40 (register
# 0x0e read-only), four word registers at 0x48 (a temperature sensor's
# layout), a 24C02 at 0x50 holding 00..3f then erased bytes, and the clock
# at 0x68 at 2024-03-14 09:05:07 (a Thursday).
regs=0x40=regs,size=16,init=00112233445566778899aabbccddeeff,readonly=0x0e
words=0x48=regs,size=4,width=2,init=190000004b005000
eeprom_init=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
eeprom_init+=202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f
eeprom=0x50=eeprom,part=24c02,init=$eeprom_init
chips=(--device "$regs" --device "$words" --device "$eeprom" --rtc 2024-03-14T09:05:07)

# --- the cases: case_NAME runs the case NAME (with '-' for '_') -------------

# A scan of the bus: each chip answers, a device a kernel driver holds
# shows as UU, nothing else answers.
case_i2cdetect_scan() {
  need i2cdetect i2c-tools || return
  board "${chips[@]}" --device 0x20=regs,size=4,fault=busy -- i2cdetect -y "$bus"
  expect_run i2cdetect-scan
}

# What the bus can do, as the tools ask it (I2C_FUNCS).
case_i2cdetect_functions() {
  need i2cdetect i2c-tools || return
  board -- i2cdetect -F "$bus"
  expect_run i2cdetect-functions
}

# The buses the board presents (found in its sysfs): the configured one and
# one named by a device. i2cdetect pads the type to 10 columns and the
# name to 32.
case_i2cdetect_list() {
  need i2cdetect i2c-tools || return
  board --device "/dev/i2c-$other_bus:0x20=regs,size=4" -- i2cdetect -l
  local line='i2c-%s\ti2c       \t%-32s\tI2C adapter\n'
  expect_status 0
  expect_text "standard output" "$work/out" "$line$line" "$bus" "boardsim /dev/i2c-$bus" \
    "$other_bus" "boardsim /dev/i2c-$other_bus"
  expect_empty "nothing on standard error" "$work/err"
}

# Byte registers: i2cset then i2cget in one shell see one board; a write
# through a mask, a read-back, a read-only register, a current-register read
# after the pointer wrapped, write-then-read and I2C block reads.
case_i2cget_i2cset_bytes() {
  need i2cget i2c-tools || return
  in_shell <<'EOF'
  i2cset -y "$1" 0x40 0x05 0x42
  i2cget -y "$1" 0x40 0x05
  i2cset -y -m 0x0f "$1" 0x40 0x06 0xff
  i2cget -y "$1" 0x40 0x06
  i2cset -y -r "$1" 0x40 0x07 0x99
  i2cset -y -r "$1" 0x40 0x0e 0x01
  i2cget -y "$1" 0x40 0x0f
  i2cget -y "$1" 0x40
  i2cget -y "$1" 0x40 0x03 c
  i2cget -y "$1" 0x40 0x02 i 4
  i2cget -y "$1" 0x40 0x00 i
EOF
  board "${chips[@]}" -- "${shell_args[@]}"
  expect_run i2cget-i2cset-bytes
}

# Word registers kept MSB first, read and written as SMBus words (LSB
# first on the wire), and the same bytes through i2ctransfer.
case_i2cget_i2cset_words() {
  need i2cget i2c-tools || return
  in_shell <<'EOF'
  i2cget -y "$1" 0x48 0x00 w
  i2cget -y "$1" 0x48 0x02 w
  i2cset -y "$1" 0x48 0x03 0x5500 w
  i2cget -y "$1" 0x48 0x03 w
  i2ctransfer -y "$1" w1@0x48 0x03 r2
  i2ctransfer -y "$1" w1@0x48 0x00 r4
EOF
  board "${chips[@]}" -- "${shell_args[@]}"
  expect_run i2cget-i2cset-words
}

# The EEPROM dumped with 256 byte-data reads and with I2C block reads (of
# 32 bytes, the size-6 form): the same table.
case_i2cdump_eeprom() {
  need i2cdump i2c-tools || return
  local mode
  for mode in b i; do
    STEP="mode $mode"
    board "${chips[@]}" -- i2cdump -y "$bus" 0x50 "$mode"
    expect_run i2cdump-eeprom
  done
}

# The clock's 64 registers: the time in packed BCD, the rest zero.
case_i2cdump_rtc() {
  need i2cdump i2c-tools || return
  board "${chips[@]}" -- i2cdump -y -r 0x00-0x3f "$bus" 0x68 b
  expect_run i2cdump-rtc
}

# rtc-test(1)'s way to read the chip, run as the page writes it.
case_rtc_test_page_example() {
  need i2ctransfer i2c-tools || return
  local line
  line=$(sed -n 's/^\.B \(i2ctransfer .*\)/\1/p' "$rtc_test_page" | sed 's/\\-/-/g')
  if [ -z "$line" ]; then
    not_ok "an i2ctransfer example in $rtc_test_page"
    return
  fi
  case $line in
    "i2ctransfer -y $bus "*) ok "the page's example is for this build's bus $bus" ;;
    *) not_ok "the page's example is for this build's bus $bus"
       echo "    the example: $line" ;;
  esac
  local words
  read -ra words <<<"$line"
  board --rtc 2024-03-14T09:05:07 -- "${words[@]}"
  expect_status 0
  expect_text "standard output" "$work/out" '0x07 0x05 0x09 0x04 0x14 0x03 0x24\n'
  expect_empty "nothing on standard error" "$work/err"
}

# EEPROM writes and reads through combined transfers: a sequential read
# rolls over at the end of memory; a page write past the end of its page
# rolls over to the page's start; during the write cycle the chip does not
# acknowledge, after it (board time moves with sleep) it has the bytes.
case_eeprom_pages() {
  need i2ctransfer i2c-tools || return
  in_shell <<'EOF'
  i2ctransfer -y "$1" w1@0x50 0xfe r4
  i2ctransfer -y "$1" w6@0x50 0x06 0x11 0x22 0x33 0x44 0x55
  i2ctransfer -y "$1" w1@0x50 0x00 r8 || echo "polled: busy"
  sleep 0.01
  i2ctransfer -y "$1" w1@0x50 0x00 r8
  i2cget -y "$1" 0x50
EOF
  board "${chips[@]}" -- "${shell_args[@]}"
  expect_run eeprom-pages
}

# The contents of an EEPROM with a file outlive the run: the next run,
# another board, reads what the first one wrote.
case_eeprom_file() {
  need i2cset i2c-tools || return
  STEP="the writing run"
  board --device "0x50=eeprom,part=24c02,file=$work/mem.bin" -- i2cset -y "$bus" 0x50 0x10 0xab
  expect_status 0
  expect_empty "nothing on standard error" "$work/err"
  STEP="the reading run"
  board --device "0x50=eeprom,part=24c02,file=$work/mem.bin" -- i2cget -y "$bus" 0x50 0x10
  expect_status 0
  expect_text "standard output" "$work/out" '0xab\n'
  expect_empty "nothing on standard error" "$work/err"
  STEP=
  {
    head -c 16 /dev/zero | tr '\0' '\377'
    printf '\253'
    head -c 239 /dev/zero | tr '\0' '\377'
  } >"$work/mem.expected"
  od -An -tx1 -v "$work/mem.expected" >"$work/mem.want"
  od -An -tx1 -v "$work/mem.bin" >"$work/mem.got"
  expect_same "the file: 256 erased bytes with 0xab at 0x10" "$work/mem.want" "$work/mem.got"
}

# Python's smbus2: byte, word and I2C block calls, a combined transfer
# (i2c_rdwr), the EEPROM busy in its write cycle until time.sleep moves
# board time, an address nobody answers.
case_smbus2() {
  need_smbus2 || return
  cat >"$work/client.py" <<'EOF'
import sys
import time

from smbus2 import SMBus, i2c_msg

with SMBus(int(sys.argv[1])) as bus:
    print(hex(bus.read_byte_data(0x40, 0x03)))
    bus.write_byte_data(0x40, 0x05, 0x42)
    print(bus.read_i2c_block_data(0x40, 0x00, 8))
    print(hex(bus.read_word_data(0x48, 0x00)))
    bus.write_word_data(0x48, 0x01, 0x1234)
    print(hex(bus.read_word_data(0x48, 0x01)))
    bus.write_i2c_block_data(0x50, 0x08, [1, 2, 3, 4])
    try:
        bus.read_byte(0x50)
        print("write cycle: answered")
    except OSError as e:
        print("write cycle:", e.errno)
    time.sleep(0.01)
    write, read = i2c_msg.write(0x50, [0x08]), i2c_msg.read(0x50, 5)
    bus.i2c_rdwr(write, read)
    print(list(read))
    write, read = i2c_msg.write(0x68, [0x00]), i2c_msg.read(0x68, 7)
    bus.i2c_rdwr(write, read)
    print(bytes(read).hex(" "))
    try:
        bus.write_quick(0x33)
        print("0x33: answered")
    except OSError as e:
        print("0x33:", e.errno, e.strerror)
EOF
  board "${chips[@]}" -- "$python" "$work/client.py" "$bus"
  expect_run smbus2
}

# The capture of a run of several programs: each message in order, its
# bus, address, flags and bytes, as tshark decodes them, time-stamped with
# the board's wall clock (from --time).
case_capture() {
  need i2ctransfer i2c-tools || return
  need tshark tshark || return
  in_shell <<'EOF'
  i2cset -y "$1" 0x50 0x10 0xab
  sleep 0.01
  i2ctransfer -y "$1" w1@0x50 0x10 r2
  i2cget -y "$1" 0x68 0x00
  i2cget -y "$1" 0x48 0x00 w
  i2cget -y "$2" 0x20 0x01
EOF
  board "${chips[@]}" --device "/dev/i2c-$other_bus:0x20=regs,size=4,init=a0a1a2a3" \
    --time 1700000000 --pcap "$work/bus.pcap" -- "${shell_args[@]}"
  expect_run capture
  # (tshark's own notes, such as running as root, go to its standard error)
  if ! tshark -r "$work/bus.pcap" -T fields -e i2c.bus -e i2c.addr -e i2c.flags -e data.data \
    >"$work/decoded" 2>"$work/tshark-errors"; then
    not_ok "tshark reads the capture"
    harness_show "$work/tshark-errors"
    return
  fi
  expect_file "the capture as tshark decodes it" "$work/decoded" "$expected_dir/capture.tshark"
  # One board time for every process: the records never go back in time.
  tshark -r "$work/bus.pcap" -T fields -e frame.time_epoch 2>/dev/null >"$work/times"
  if sort -n -c "$work/times" 2>/dev/null; then
    ok "the capture's time stamps never go back"
  else
    not_ok "the capture's time stamps never go back"
    echo "    $(tr '\n' ' ' <"$work/times")"
  fi
  # The first message at the clock's start, the next after the 10 ms sleep.
  sed -n '1,2s/\([0-9]*\.0[0-9]\).*/\1/p' "$work/times" >"$work/seconds"
  expect_lines "the wall clock's time stamps" "$work/seconds" 1700000000.00 1700000000.01
}

# --- buses as described: one without chips, an SMBus adapter -----------------

# A bus described with no chip on it: the tools open it and find nobody.
case_bus_without_chips() {
  need i2cdetect i2c-tools || return
  board --bus "$other_bus" -- i2cdetect -y "$other_bus"
  expect_run i2cdetect-empty
}

# The configured bus as an SMBus adapter (a PC's SMBus controller): what it
# says it can do, SMBus transfers of every kind the tools make, the scan by
# quick writes, PEC asked for and left out (the tool says so and goes on),
# and i2ctransfer refused with the tool's own line, as on such an adapter.
case_smbus_adapter() {
  need i2ctransfer i2c-tools || return
  in_shell <<'EOF'
  i2cdetect -F "$1"
  i2cdetect -y "$1"
  i2cset -y "$1" 0x40 0x05 0x42
  i2cget -y "$1" 0x40 0x05
  i2cget -y "$1" 0x48 0x00 w
  i2cget -y "$1" 0x40 0x02 i 4
  i2cget -y "$1" 0x40 0x05 bp
  i2ctransfer -y "$1" w1@0x40 0x05 r1 || echo "i2ctransfer: status $?"
EOF
  board --bus "$bus,adapter=smbus" "${chips[@]}" -- "${shell_args[@]}"
  expect_run smbus-adapter
}

# The SMBus adapter narrowed by its mask (byte data only, as the kernel's
# SMBus simulator's functionality= narrows it): the tools see the rest
# missing and refuse it themselves; the kernel's own refusal of a transfer
# outside the mask is EOPNOTSUPP, and an absent address may answer ENODEV
# as that simulator does.
case_smbus_adapter_narrowed() {
  need i2cget i2c-tools || return
  need_smbus2 || return
  cat >"$work/client.py" <<'EOF'
import sys

from smbus2 import SMBus

with SMBus(int(sys.argv[1])) as bus:
    print(hex(bus.read_byte_data(0x40, 0x03)))
    for what, call in (("word", lambda: bus.read_word_data(0x48, 0x00)),
                       ("absent", lambda: bus.read_byte_data(0x33, 0x00))):
        try:
            call()
            print(what + ": answered")
        except OSError as e:
            print(what + ":", e.errno, e.strerror)
EOF
  in_shell <<'EOF'
  i2cdetect -F "$1"
  i2cget -y "$1" 0x48 0x00 w || echo "i2cget: status $?"
  /usr/bin/python3 "$3" "$1"
EOF
  shell_args+=("$work/client.py")
  board --bus "$bus,adapter=smbus,functionality=0x00180000,nak-error=ENODEV" "${chips[@]}" -- \
    "${shell_args[@]}"
  expect_run smbus-adapter-narrowed
}

# Wire on an SMBus adapter, through rtc-test: its register number goes as
# a send byte, but a read of seven bytes on its own has no SMBus transfer,
# so each pass fails with Wire's line, never silently.
case_wire_on_smbus() {
  board --bus "$bus,adapter=smbus" --rtc 2024-03-14T09:05:07 --exit-after 1 --log "$work/log" \
    -- "$rtc_test"
  expect_run wire-on-smbus
  grep -v -e gpio -e /proc/adc "$work/log" >"$work/calls"
  expect_file "the board's calls" "$work/calls" "$expected_dir/wire-on-smbus.calls"
}

# --- the command line --------------------------------------------------------

harness_list_when_asked "$@"
if [ $# -ne 5 ]; then
  echo "$usage" >&2
  exit 2
fi
harness_choose "$1" || exit 2
boardsim=$2
bus=${3#/dev/i2c-}
rtc_test_page=$4
rtc_test=$5
case $bus in
  '' | *[!0-9]*)
    echo "client-runs.sh: '$3' is not a bus /dev/i2c-N" >&2
    exit 2
    ;;
esac
# A second bus that some cases name in a device description.
other_bus=7
[ "$bus" != 7 ] || other_bus=8
harness_substitute @BUS@ "$bus"
harness_substitute @OTHER@ "$other_bus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work

harness_run
summary
