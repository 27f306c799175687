#!/bin/sh
# SPDX-License-Identifier: MIT
# A sequence of i2c-tools commands on an SMBus-only bus with chips at 0x50
# and 0x69 that nothing else has touched: busybox's tools on the emulated
# board (the kernel's i2c-stub), Debian's under boardsim (an adapter=smbus
# bus). One "NAME: result" line a step, as i2c-probe prints, so
# probe-compare.sh checks it the same way.
#
#   smbus-tools.sh BUS
#
# A result is what the command printed on standard output, its words joined
# by blanks (of a dump, only the bytes), and its status; what it said on
# standard error is left out, since busybox and Debian word their messages
# otherwise.

BUS=${1:?usage: smbus-tools.sh BUS}

# run NAME COMMAND...: one line.
run() {
    name=$1
    shift
    out=$("$@" 2>/dev/null)
    status=$?
    # shellcheck disable=SC2086,SC2116 # the words joined by blanks
    out=$(echo $out)
    echo "$name: ${out:+$out }(status $status)"
}

# The answering addresses in 0x08-0x77 (busybox also scans 0x03-0x07).
detected() {
    i2cdetect -y "$BUS" 2>/dev/null | awk '
        /^[0-7]0:/ {
            row = substr($1, 1, 1)
            line = substr($0, 5)
            for (i = 0; i < 16; i++) {
                cell = substr(line, i * 3 + 1, 2)
                a = row * 16 + i
                if (a >= 8 && a <= 119 && cell != "--" && cell != "  " && cell != "")
                    printf "0x%02x ", a
            }
        }'
}

# dump ARGS...: i2cdump's bytes without the rows' labels and the text column.
dump() {
    i2cdump "$@" | awk '/^[0-9a-f]0:/ { for (i = 2; i <= 17 && $i ~ /^([0-9a-f][0-9a-f]|XX)$/; i++) printf "%s ", $i }'
}

run detect detected
run byte-data.set i2cset -y "$BUS" 0x69 0x10 0x42
run byte-data.get i2cget -y "$BUS" 0x69 0x10
run word.set i2cset -y "$BUS" 0x69 0x12 0x1234 w
run word.get i2cget -y "$BUS" 0x69 0x12 w
run word.low-byte i2cget -y "$BUS" 0x69 0x12
run word.next-byte i2cget -y "$BUS" 0x69 0x13
run write-then-read i2cget -y "$BUS" 0x69 0x10 c
run receive-byte i2cget -y "$BUS" 0x69
run i2c-block.set i2cset -y "$BUS" 0x69 0x20 0x01 0x02 0x03 i
run i2c-block.bytes dump -y -r 0x20-0x23 "$BUS" 0x69 b
run block.set i2cset -y "$BUS" 0x69 0x30 0x0a 0x0b s
run block.bytes dump -y -r 0x30-0x31 "$BUS" 0x69 b
run pec.byte-data.get i2cget -y "$BUS" 0x69 0x10 b p
run eeprom.byte-data i2cget -y "$BUS" 0x50 0x00
run absent i2cget -y "$BUS" 0x31 0x00
run i2ctransfer i2ctransfer -y "$BUS" w1@0x69 0x10 r1
run dump dump -y -r 0x10-0x1f "$BUS" 0x69 b
