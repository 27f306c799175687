#!/bin/sh
# SPDX-License-Identifier: MIT
# End-to-end cases of the examples on a board whose bus carries QEMU's
# models of the chips they use: a tmp105 at 0x48 (25.5 C) and an
# at24c-eeprom at 0x51 (4096 bytes, two address bytes), beside the clock.
# The expected output is the one the simulated board gives
# (tests/examples/expected), put on the board beside the program.
#
#   example-cases.sh [CASE...|all]   (default: all)
#   example-cases.sh --list          names the cases: sensor-and-eeprom
#
# Runs as root beside checks.sh; exits non-zero when a check fails.
# shellcheck disable=SC3043 # busybox sh, the board's shell, has local
. "$(dirname "$0")/checks.sh"

# A temperature register read with a repeated start, an EEPROM page written,
# polled through its write cycle and read back with a repeated start.
case_sensor_and_eeprom() {
    CASE="sensor-and-eeprom 72 81 2"
    sensor-and-eeprom 72 81 2 >"$WORK/out" 2>"$WORK/err"
    status=$?
    expect_eq "exit status" 0 "$status"
    expect_file "output as on the simulated board" "$WORK/out" "$EXPECTED/sensor-and-eeprom.out"
    # Nothing after the board-file line, as on the simulated board.
    expect_stderr "standard error"
    # The page is in the chip: read it back past the program.
    expect_eq "the page in the chip" "0x72 0x65 0x70 0x65 0x61 0x74 0x65 0x64" \
        "$(i2ctransfer -y "$BUS" w2@0x51 0x00 0x10 r8)"
}

harness_main "$@"
