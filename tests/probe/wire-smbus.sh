#!/bin/sh
# SPDX-License-Identifier: MIT
# Programs on the runtime (Wire and the transport) on an SMBus-only bus whose
# chips at 0x48, 0x51 and 0x68 are plain register files: the kernel's
# i2c-stub on the emulated board, an adapter=smbus bus under boardsim. The
# registers are set with i2c-tools first, then read and written by
# rtc-test, i2c-registers, i2c-transport and sensor-and-eeprom. One
# "NAME: result" line a step, as i2c-probe prints, for probe-compare.sh.
#
#   wire-smbus.sh BUS [DIR...]
#
# BUS is the number of the bus the programs were built for; the DIRs, when
# given, go ahead of PATH (the host's build folders). A result is what the
# program printed on standard output, then after "|" on standard error,
# each with its lines joined by " / ", and its status.

BUS=${1:?usage: wire-smbus.sh BUS [DIR...]}
shift
for dir in "$@"; do
    PATH=$dir:$PATH
done
export PATH
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# joined FILE: its lines joined by " / ". The runtime's line about the
# board's GPIO files is left out: the emulated board has none of them, and
# the simulated board serves them.
joined() {
    grep -v '^open /sys/devices/virtual/misc/gpio/' "$1" | tr -d '\r' |
        awk '{ printf "%s%s", n++ ? " / " : "", $0 }'
}

# run NAME COMMAND...: one line.
run() {
    name=$1
    shift
    "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
    status=$?
    out=$(joined "$WORK/out")
    err=$(joined "$WORK/err")
    echo "$name: ${out:+$out }| ${err:+$err }(status $status)"
}

# bytes ADDRESS FIRST LAST: the chip's registers FIRST..LAST, one byte-data
# read each (i2cdump's bytes without the rows' labels and the text column).
bytes() {
    i2cdump -y -r "$2-$3" "$BUS" "$1" b 2>/dev/null |
        awk '/^[0-9a-f]0:/ { for (i = 2; i <= 17 && $i ~ /^([0-9a-f][0-9a-f]|XX)$/; i++) printf "%s%s", n++ ? " " : "", $i }'
}

# rtc-test runs until it is killed: its first LINES lines of standard
# output, then it is ended (20 s at most).
rtc_test() {
    want=$1
    shift
    rtc-test "$@" >"$WORK/out" 2>"$WORK/err" </dev/null &
    pid=$!
    i=0
    while kill -0 "$pid" 2>/dev/null && [ "$(grep -vc gpio "$WORK/out")" -lt "$want" ] &&
        [ $i -lt 100 ]; do
        sleep 0.2
        i=$((i + 1))
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    grep -v '^open /sys/devices/virtual/misc/gpio/' "$WORK/out" | head -n "$want" >"$WORK/first"
    # Every pass fails alike: its lines once each, after the banner.
    sort -u "$WORK/err" >"$WORK/err.once"
    echo "rtc-test: $(joined "$WORK/first") | $(joined "$WORK/err.once")"
}

# The clock's registers as a DS1307 would hold 09:05:07 on Thursday
# 2024-03-14 (an I2C block write), the sensor's 25.5 C (0x1980, MSB first).
i2cset -y "$BUS" 0x68 0x00 0x07 0x05 0x09 0x04 0x14 0x03 0x24 i
i2cset -y "$BUS" 0x48 0x00 0x19
i2cset -y "$BUS" 0x48 0x01 0x80
echo "set: $(bytes 0x68 0x00 0x06) $(bytes 0x48 0x00 0x01)"

# Wire: the register number as a send byte, then a read of its own: one
# byte goes as a receive byte, more have no SMBus transfer.
run i2c-registers.one i2c-registers 0x68 2 1
run i2c-registers.seven i2c-registers 0x68 0 7
run i2c-registers.absent i2c-registers 0x31 0 1
# The transport alone: plain messages when the adapter has them, here the
# SMBus I2C block read that carries the same bytes.
run i2c-transport i2c-transport 0x68 0 7
# rtc-test reads the clock that way too: nothing is written back.
rtc_test 5 24 3 14 9 5 7
echo "rtc-test.registers: $(bytes 0x68 0x00 0x06)"
# The combined reads (a repeated start) as I2C block reads, the page as an
# I2C block write, the empty write polled after it as a quick write.
run sensor-and-eeprom.one-address-byte sensor-and-eeprom 0x48 0x51 1
echo "sensor-and-eeprom.page: $(bytes 0x51 0x10 0x17)"
# Two address bytes: the write still goes (the first as the command), the
# combined read of two bytes out has no SMBus transfer.
run sensor-and-eeprom.two-address-bytes sensor-and-eeprom 0x48 0x51 2
echo "sensor-and-eeprom.two-address-bytes.page: $(bytes 0x51 0x00 0x09)"
