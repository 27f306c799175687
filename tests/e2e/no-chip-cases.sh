#!/bin/sh
# SPDX-License-Identifier: MIT
# End-to-end cases on a board with nothing at 0x68: the real rtc-test on the
# real kernel, first with nothing answering on /dev/i2c-2, then with the
# kernel's i2c-dev driver unloaded so that /dev/i2c-2 is gone.
#
#   no-chip-cases.sh [CASE...|all]   (default: all, in this order)
#   no-chip-cases.sh --list          names the cases: target-tests no-chip
#                                    no-i2c-dev
#
# Runs as root beside checks.sh; exits non-zero when a check fails. The
# last case unloads i2c-dev, so it comes last. Standard error, and the
# output without i2c-dev, are as in the simulated board's no-chip and
# no-device cases (their expected files, put beside this script); the
# output of the failed passes is checked here (more passes than there).
# shellcheck disable=SC3043 # busybox sh, the board's shell, has local
. "$(dirname "$0")/checks.sh"

# The on-target GoogleTest program, its chip tests skipped.
case_target_tests() {
    target_tests 0
}

# Every transfer fails: the failure line, then the reading of bytes that
# never arrived; the clock is not written.
case_no_chip() {
    CASE="rtc-test 24 3 14 9 5 7, no chip"
    local failure="i2c transaction failed$CR" reading="45:165:85  165/165/165."
    watch_passes 7 24 3 14 9 5 7
    head -n 7 "$WORK/out" >"$WORK/first"

    expect_eq "runs until killed" 143 "$status"
    expect_lines "banner, then a failed reading at start and in each pass" "$WORK/first" \
        "RTC test code!" "$failure" "$reading" "$failure" "$reading" "$failure" "$reading"
    expect_stderr_file "standard error: the clock not written" "$EXPECTED/no-chip.err"
}

# No i2c-dev driver, hence no /dev/i2c-2: the banner, then the end through
# abort with the system's text for a missing file.
case_no_i2c_dev() {
    CASE="rtc-test 24 3 14 9 5 7, no i2c-dev"
    rmmod i2c_dev
    if [ -e /dev/i2c-2 ]; then
        not_ok "/dev/i2c-2 gone with i2c-dev"
    else
        ok "/dev/i2c-2 gone with i2c-dev"
    fi
    run 24 3 14 9 5 7

    expect_eq "ends by SIGABRT" 134 "$status"
    expect_file "banner only" "$WORK/out" "$EXPECTED/no-device.out"
    expect_stderr_file "standard error" "$EXPECTED/no-device.err"
}

harness_main "$@"
