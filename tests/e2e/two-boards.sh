#!/bin/sh
# SPDX-License-Identifier: MIT
# One sequence of i2c-tools commands for both boards: run under boardsim on
# the host (Debian's i2c-tools, the simulated chips) and inside the emulated
# board (busybox's i2c tools, QEMU's chips on the real kernel); the two
# outputs are compared by two-boards-compare.sh.
#
#   two-boards.sh [BUS]   (default 2)
#
# The chips: a tmp105 at 0x48 reading 25.5 C, a 256-byte EEPROM with two
# address bytes at 0x51, erased to 0x00, the clock chip at 0x68, and
# something answering at 0x39 and 0x50 (the emulated board's own display
# bridge and EDID memory; stand-ins on the simulated board).
#
# Each step prints "== NAME: WHAT" and then what its commands printed
# (standard error too). A NAME ending in "!" marks behaviour the two boards'
# models do not share (boardsim/COMPARED.md says why); the others must
# print the same on both. Output is reduced to data where busybox's tools
# lay it out otherwise than Debian's: i2cdetect as the list of answering
# addresses, no trailing blanks.
# shellcheck disable=SC3043 # busybox sh, the board's shell, has local

BUS=${1:-2}

step() {
    echo "== $1: $2"
}

# Debian's i2cdetect scans 0x08-0x77 and pads its first row otherwise than
# busybox's (0x03-0x77): the addresses that answered (or are busy) in 0x08-0x77.
detected() {
    i2cdetect -y "$BUS" 2>&1 | awk '
        /^[0-7]0:/ {
            row = substr($1, 1, 1)
            line = substr($0, 5)
            for (i = 0; i < 16; i++) {
                cell = substr(line, i * 3 + 1, 2)
                a = row * 16 + i
                if (a >= 8 && a <= 119 && cell != "--" && cell != "  " && cell != "")
                    printf "0x%02x %s\n", a, cell
            }
        }'
}

# Without trailing blanks (busybox's i2cdump ends its rows otherwise).
trimmed() {
    "$@" 2>&1 | awk '{ sub(/[ \t]+$/, ""); print }'
}

# i2ctransfer's output with the one byte named by its 1-based place POS
# replaced by "SS" when it is V or V + 1 in BCD (a clock's seconds may tick
# between the write and the read).
seconds_at() {
    local pos="$1" v="$2"
    shift 2
    "$@" 2>&1 | awk -v pos="$pos" -v v="$v" '{
        s = sprintf("0x%02x", v); t = sprintf("0x%02x", v + 1)
        if ($pos == s || $pos == t) $pos = "SS"
        print
    }'
}

step scan "i2cdetect -y, the addresses that answer"
detected

# tmp105 at 0x48: 16-bit registers MSB first, the pointer's low two bits
# choose the register.
step tmp105-word "i2cget w of the temperature (SMBus word, LSB first)"
i2cget -y "$BUS" 0x48 0x00 w 2>&1
step tmp105-combined "the temperature in one combined transfer: w1 then r2"
i2ctransfer -y "$BUS" w1@0x48 0x00 r2 2>&1
step tmp105-limits "T_low and T_high at power-on"
i2ctransfer -y "$BUS" w1@0x48 0x02 r2 2>&1
i2ctransfer -y "$BUS" w1@0x48 0x03 r2 2>&1
step tmp105-config "i2cset of the configuration byte, read back"
i2cset -y "$BUS" 0x48 0x01 0x60 2>&1
i2cget -y "$BUS" 0x48 0x01 2>&1
step tmp105-limit-write "T_low written MSB first, read back"
i2ctransfer -y "$BUS" w3@0x48 0x02 0x1e 0x80 2>&1
i2ctransfer -y "$BUS" w1@0x48 0x02 r2 2>&1
step tmp105-pointer-kept "a read without a pointer write reads the register last pointed at"
i2ctransfer -y "$BUS" r2@0x48 2>&1
step tmp105-dump "i2cdump -r 0x00-0x03 b: each register's first byte"
trimmed i2cdump -y -r 0x00-0x03 "$BUS" 0x48 b

# The EEPROM at 0x51: two address bytes, high first.
step eeprom-erased "a combined transfer from address 0: w2 then r8"
i2ctransfer -y "$BUS" w2@0x51 0x00 0x00 r8 2>&1
step eeprom-write "four bytes written at 0x0010, read back"
i2ctransfer -y "$BUS" w6@0x51 0x00 0x10 0xde 0xad 0xbe 0xef 2>&1
i2ctransfer -y "$BUS" w2@0x51 0x00 0x10 r4 2>&1
step eeprom-current-address "reads without an address go on after the last byte"
i2ctransfer -y "$BUS" w10@0x51 0x00 0x20 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 2>&1
i2ctransfer -y "$BUS" w2@0x51 0x00 0x20 r2 2>&1
i2cget -y "$BUS" 0x51 2>&1
i2ctransfer -y "$BUS" r2@0x51 2>&1
step eeprom-end-of-memory "a write and a read over the end of memory go on at 0"
i2ctransfer -y "$BUS" w6@0x51 0x00 0xfe 0x11 0x22 0x33 0x44 2>&1
i2ctransfer -y "$BUS" w2@0x51 0x00 0xfc r8 2>&1
step eeprom-repeated-start! "data bytes, then a repeated start: stored or not"
i2ctransfer -y "$BUS" w3@0x51 0x00 0x40 0x99 r1@0x51 2>&1
i2ctransfer -y "$BUS" w2@0x51 0x00 0x40 r1 2>&1

# The clock at 0x68: 64 registers, the pointer wrapping from 0x3f to 0.
step clock-set "17:30:10, day 5, 14 March 2024, read back from register 1 (seconds tick)"
i2ctransfer -y "$BUS" w8@0x68 0x00 0x10 0x30 0x17 0x05 0x14 0x03 0x24 2>&1
i2ctransfer -y "$BUS" w1@0x68 0x01 r2 2>&1
i2ctransfer -y "$BUS" w1@0x68 0x04 r3 2>&1
step clock-ram "RAM written in one transfer, dumped"
i2ctransfer -y "$BUS" w9@0x68 0x08 0x5a 0xa5 0x3c 0xc3 0x0f 0xf0 0x96 0x69 2>&1
i2cset -y "$BUS" 0x68 0x3e 0x42 2>&1
trimmed i2cdump -y -r 0x08-0x3f "$BUS" 0x68 b
step clock-wrap "a write from 0x3f goes on at register 0"
i2ctransfer -y "$BUS" w3@0x68 0x3f 0x66 0x20 2>&1
seconds_at 2 0x20 i2ctransfer -y "$BUS" w1@0x68 0x3f r3
step clock-halt! "the clock-halt bit (register 0, bit 7) read back"
i2ctransfer -y "$BUS" w2@0x68 0x00 0x90 2>&1
halt=$(i2cget -y "$BUS" 0x68 0x00 2>&1)
case $halt in
    0x*) printf 'bit 7: 0x%02x\n' $((halt & 0x80)) ;;
    *) echo "$halt" ;;
esac
step clock-12-hour! "hours written in 12-hour form (0x65, 5 PM), read back"
i2cset -y "$BUS" 0x68 0x02 0x65 2>&1
i2cget -y "$BUS" 0x68 0x02 2>&1
step tmp105-past-register! "four bytes read from the temperature register"
i2ctransfer -y "$BUS" w1@0x48 0x00 r4 2>&1
step tmp105-register-4! "register 4 (beyond the four registers)"
i2cget -y "$BUS" 0x48 0x04 2>&1
echo "== end"
