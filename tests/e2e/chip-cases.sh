#!/bin/sh
# SPDX-License-Identifier: MIT
# End-to-end cases on a board whose bus carries a DS1307-family clock chip at
# 0x68 behind /dev/i2c-2: the real rtc-test on the real kernel, checked from
# its output and from what the chip holds afterwards.
#
#   chip-cases.sh [CASE...|all]   (default: all, in this order)
#   chip-cases.sh --list          names the cases: target-tests set
#                                 closed-descriptors no-arguments bad-arguments
#                                 pipe kernel-driver twelve-hour
#
# Runs as root beside checks.sh; exits non-zero when a check fails. Where
# the simulated board's case gives the same output (the help, an argument
# that is not a number, a kernel driver on 0x68) the output is checked
# against its expected file (tests/app/expected, put beside this script);
# the others depend on the time and on QEMU's chip, and are checked here.
#
# Inside the emulated board the chip is QEMU's model, which keeps the
# fraction of the running second across a write and the weekday as an offset
# from the moment register 3 was written; a real chip restarts its second
# when register 0 is written and keeps the weekday as written. The checks
# assert only what both do: times with one second of slack, and no weekday.
# shellcheck disable=SC3043 # busybox sh, the board's shell, has local
. "$(dirname "$0")/checks.sh"

# The on-target GoogleTest program, nothing skipped.
case_target_tests() {
    target_tests 1
}

# Reading the chip, setting it from the arguments, then two-second passes.
case_set() {
    CASE="rtc-test 24 3 14 9 5 7"
    # rtc-test's write ends at register 6: the control register and the RAM
    # after it must come through as they were.
    i2ctransfer -y "$BUS" "w9@$CHIP" 0x08 0x5a 0xa5 0x3c 0xc3 0x0f 0xf0 0x96 0x69
    local beyond found after regs
    beyond=$(chip_regs 0x07 9)
    found=$(chip_line)
    watch_passes 5 24 3 14 9 5 7
    after=$(chip_line)
    regs=$(chip_regs 0 7)

    expect_eq "runs until killed" 143 "$status"
    expect_eq "banner" "RTC test code!" "$(line 1 "$WORK/out")"
    expect_later "line as found: the chip's time before the run" "$found" "$(line 2 "$WORK/out")" 0 1
    expect_later "first pass reads 9:5:9 on 3/14/24" "9:5:7  3/14/24." "$(line 3 "$WORK/out")" 2 3
    expect_ticks "a pass every two seconds" "$WORK/out" 3
    expect_stderr "standard error"
    expect_later "the chip keeps the time set" "$(line 5 "$WORK/out")" "$after" 0 2
    # Minute, hour (24-hour form), day of month, month, year as sent.
    expect_eq "registers 1, 2, 4, 5, 6 afterwards" "0x05 0x09 0x14 0x03 0x24" \
        "$(echo "$regs" | awk '{ print $2, $3, $5, $6, $7 }')"
    expect_eq "registers 7 to 0x0f untouched" "$beyond" "$(chip_regs 0x07 9)"
}

# Started with standard input, output and error closed: the runtime puts
# /dev/null on them before it opens the bus, so /dev/i2c-2 cannot land on
# standard output and what rtc-test prints never reaches the chip.
case_closed_descriptors() {
    CASE="rtc-test 24 3 14 9 5 7 <&- >&- 2>&-"
    local pid start fd target regs elapsed
    start=$(date +%s)
    rtc-test 24 3 14 9 5 7 <&- >&- 2>&- &
    pid=$!
    sleep 1
    if command -v readlink >/dev/null; then
        for fd in 0 1 2; do
            target=$(readlink "/proc/$pid/fd/$fd" 2>/dev/null) || target="(closed)"
            expect_eq "descriptor $fd on /dev/null" /dev/null "$target"
        done
    fi
    # The setting at start, then passes at about 2 and 4 seconds.
    sleep 4
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    regs=$(chip_regs 0 7)
    elapsed=$(($(date +%s) - start))

    expect_eq "runs until killed" 143 "$status"
    expect_eq "registers 1, 2, 4, 5, 6 as set" "0x05 0x09 0x14 0x03 0x24" \
        "$(echo "$regs" | awk '{ print $2, $3, $5, $6, $7 }')"
    # Set at the start, read five seconds on at least: one second of slack
    # either side, as elsewhere.
    expect_later "the clock runs on from 9:5:7" "9:5:7  3/14/24." "$(chip_line)" \
        4 $((elapsed + 1))
}

# No arguments: the seven registers are written back as read, so the clock
# goes on from where it was. (Whether the write-back happened at all cannot
# be seen on the emulated chip; the unit tests check its bytes.)
case_no_arguments() {
    CASE="rtc-test without arguments"
    local before after
    before=$(chip_line)
    watch_passes 4
    after=$(chip_line)

    expect_eq "runs until killed" 143 "$status"
    expect_eq "banner" "RTC test code!" "$(line 1 "$WORK/out")"
    expect_later "line as found: the chip's time before the run" "$before" "$(line 2 "$WORK/out")" 0 1
    expect_later "first pass two seconds on" "$(line 2 "$WORK/out")" "$(line 3 "$WORK/out")" 2 3
    expect_ticks "a pass every two seconds" "$WORK/out" 3
    expect_stderr "standard error"
    expect_later "the chip keeps its time" "$(line 4 "$WORK/out")" "$after" 0 2
}

# Arguments that are not numbers, and the help: nothing reaches the bus.
# STATUS|ARGUMENTS|LINE naming the argument, or @CASE: standard error as
# the simulated board's CASE.err (a missing one: nothing after the board-file
# line), standard output as its CASE.out (missing: empty).
case_bad_arguments() {
    local entry args want_status want_err before after shared
    for entry in "2|abc|@bad-argument-letters" \
                 "2|24 3 x|rtc-test: not a number: 'x'" \
                 "0|--help|@help"; do
        want_status=${entry%%|*}
        entry=${entry#*|}
        args=${entry%%|*}
        want_err=${entry#*|}
        CASE="rtc-test $args"
        before=$(chip_line)
        # shellcheck disable=SC2086 # one word per argument
        run $args
        after=$(chip_line)

        expect_eq "exit status" "$want_status" "$status"
        case $want_err in
            @*)
                shared=$EXPECTED/${want_err#@}
                if [ -f "$shared.out" ]; then
                    expect_file "standard output as on the simulated board" "$WORK/out" "$shared.out"
                else
                    expect_empty "no output" "$WORK/out"
                fi
                if [ -f "$shared.err" ]; then
                    expect_stderr_file "standard error as on the simulated board" "$shared.err"
                else
                    expect_stderr "standard error"
                fi
                ;;
            *)
                expect_lines "no output" "$WORK/out"
                expect_stderr "standard error names the argument" "$want_err" "$USAGE"
                ;;
        esac
        expect_later "the clock untouched" "$before" "$after" 0 1
    done
}

# Killed while its output goes to a pipe: every line printed so far has
# arrived at the reader (a buffer held back until exit would be lost).
case_pipe() {
    CASE="rtc-test | cat, killed"
    local job pid
    # pipefail: the pipeline's status is rtc-test's, not cat's. (The
    # subshell's own notice of the signal goes nowhere.)
    (
        # shellcheck disable=SC3040 # busybox sh has pipefail
        set -o pipefail
        rtc-test 24 3 14 9 5 7 2>"$WORK/err" | cat >"$WORK/piped"
    ) 2>/dev/null &
    job=$!
    # Banner and line as found at once, passes after about 2 and 4 seconds.
    sleep 5
    pid=$(pidof rtc-test)
    [ -n "$pid" ] && kill "$pid"
    wait "$job" 2>/dev/null
    status=$?

    expect_eq "ended by SIGTERM" 143 "$status"
    local lines records
    lines=$(wc -l <"$WORK/piped")
    records=$(awk 'END { print NR }' "$WORK/piped")
    if [ "$lines" -ge 4 ] && [ "$lines" -le 5 ]; then
        ok "banner, line as found and two passes arrived"
    else
        not_ok "banner, line as found and two passes arrived"
        harness_show "$WORK/piped"
    fi
    expect_eq "only whole lines" "$lines" "$records"
    expect_eq "banner" "RTC test code!" "$(line 1 "$WORK/piped")"
    expect_later "first pass reads 9:5:9 on 3/14/24" "9:5:7  3/14/24." "$(line 3 "$WORK/piped")" 2 3
    expect_ticks "a pass every two seconds" "$WORK/piped" 3
}

# The kernel's own RTC driver bound to 0x68, as on many real boards: the
# device selection is refused and the program ends through abort.
case_kernel_driver() {
    CASE="kernel RTC driver on 0x68"
    local adapter bus before after
    adapter=$(readlink /dev/i2c-2 || echo i2c-2)   # vexpress: a link to i2c-0
    bus=${adapter#i2c-}
    before=$(chip_line)
    echo ds1307 0x68 >"/sys/bus/i2c/devices/i2c-$bus/new_device"
    if [ -e "/sys/bus/i2c/devices/$bus-0068/driver" ]; then
        ok "driver bound"
    else
        not_ok "driver bound"
    fi
    run 24 3 14 9 5 7
    after=$(I2C_FORCE=-f chip_line)
    echo 0x68 >"/sys/bus/i2c/devices/i2c-$bus/delete_device"

    expect_eq "ends by SIGABRT" 134 "$status"
    # As the simulated board's address-busy case: the banner only, the
    # system's reason on standard error.
    expect_file "banner only" "$WORK/out" "$EXPECTED/address-busy.out"
    expect_stderr_file "standard error" "$EXPECTED/address-busy.err"
    expect_later "the clock not written" "$before" "$after" 0 1
}

# A chip keeping 12-hour time (hours register bit 6 set, bit 5 PM, 1..12 in
# BCD), run without arguments: rtc-test reads and prints the hour as 0..23
# and writes it back in the form it found. QEMU's model of the chip does not
# keep that form: it converts an hour written in 12-hour form and always
# reads back in 24-hour form (0x65, 5 PM, reads back as 0x17), so inside the
# emulated board rtc-test meets a 24-hour chip; a real chip reads back 0x65.
# The "#" lines show what this chip did. The checks hold on both: the chip
# holds 17 h in whichever form it reads back, rtc-test's line as found reads
# 17:30, the run leaves minute, hours (its form included), date, month and
# year byte for byte as they were, and the kernel's driver reads 17:30 too.
# That driver comes last: binding it puts a chip in 12-hour form into
# 24-hour form. The hour is left in 24-hour form for any case after this.
case_twelve_hour() {
    CASE="rtc-test without arguments, chip in 12-hour form (5 PM)"
    local before after hours adapter bus r rtc hwclock_line
    # 5:30:00 PM, day 5, 3/14/24.
    i2ctransfer -y "$BUS" "w8@$CHIP" 0x00 0x00 0x30 0x65 0x05 0x14 0x03 0x24
    before=$(chip_regs 0 7)
    hours=$(echo "$before" | awk '{ print $3 }')
    echo "# wrote registers 0 to 6: 0x00 0x30 0x65 0x05 0x14 0x03 0x24 (hours 0x65: 12-hour form, PM, 5)"
    echo "# read back: $before (hours $hours: $(form_of "$hours"))"
    expect_eq "the chip holds 17 h" 17 "$(hour_of "$hours")"

    watch_passes 4
    after=$(chip_regs 0 7)
    echo "# after rtc-test: $after"
    expect_eq "runs until killed" 143 "$status"
    expect_eq "banner" "RTC test code!" "$(line 1 "$WORK/out")"
    expect_later "line as found reads 17:30 on 3/14/24" "17:30:0  3/14/24." "$(line 2 "$WORK/out")" 0 2
    expect_ticks "a pass every two seconds" "$WORK/out" 3
    expect_stderr "standard error"
    expect_eq "registers 1, 2, 4, 5, 6 written back as read, the hours in their form" \
        "$(echo "$before" | awk '{ print $2, $3, $5, $6, $7 }')" \
        "$(echo "$after" | awk '{ print $2, $3, $5, $6, $7 }')"

    # The kernel's driver, bound as in the kernel-driver case; the chip is the
    # RTC whose name ends in BUS-0068.
    adapter=$(readlink /dev/i2c-2 || echo i2c-2)
    bus=${adapter#i2c-}
    echo ds1307 0x68 >"/sys/bus/i2c/devices/i2c-$bus/new_device"
    rtc=
    for r in /sys/class/rtc/rtc*; do
        case $(cat "$r/name" 2>/dev/null) in
            *" $bus-0068") rtc=${r##*/} ;;
        esac
    done
    hwclock_line=$(hwclock -r -f "/dev/${rtc:-rtc-missing}" 2>&1)
    echo "# hwclock -r -f /dev/$rtc: $hwclock_line"
    echo "# after the driver bound: $(I2C_FORCE=-f chip_regs 0 7)"
    echo 0x68 >"/sys/bus/i2c/devices/i2c-$bus/delete_device"
    case $hwclock_line in
        *" Mar 14 17:30:"[0-5][0-9]" 2024"*) ok "hwclock reads 17:30 on 14 March 2024" ;;
        *) not_ok "hwclock reads 17:30 on 14 March 2024"
           echo "    got: $hwclock_line" ;;
    esac
    i2ctransfer -y "$BUS" "w2@$CHIP" 0x02 0x17
}

harness_main "$@"
