# SPDX-License-Identifier: MIT
# The harness of the shell-facing tests (runs of rtc-test, the examples,
# boardsim, the I2C clients, the emulated board's cases): sourced by bash
# scripts on the host and by busybox sh scripts on the board, so POSIX sh
# with `local` only.
#
# Each check prints "ok - CASE: WHAT" or "not ok - CASE: WHAT" followed by
# what was expected and what came, indented; `summary` prints the plan line
# "1..N" (the output reads as TAP), the totals, and gives the status: 0 when
# every check passed, 77 when every check was skipped, 1 otherwise (a run
# with no check at all among them: it cannot have shown anything).
#
# Cases are functions case_NAME (NAME with _ for -), found in the script
# itself; a script may define harness_cases and harness_run_case instead.
#   harness_list            --list: the names, one a line (none: failure)
#   harness_choose NAME...  the cases to run (all: every case); an unknown
#                           name or none at all is a failure
#   harness_run             runs them; a case that made no check fails
# Checks (WHAT names the check; files are paths):
#   expect_eq WHAT WANT GOT          expect_status WANT [GOT (default $status)]
#   expect_file WHAT GOT EXPECTED    GOT holds EXPECTED's bytes, with the
#                                    substitutions of harness_substitute
#   expect_output WHAT GOT EXPECTED  the same, a missing EXPECTED meaning
#                                    GOT is empty
#   expect_text WHAT GOT FORMAT [ARG...]   GOT holds printf FORMAT's bytes
#   expect_lines WHAT GOT [LINE...]  GOT holds exactly these lines
#   expect_empty WHAT GOT            expect_match WHAT GOT ERE (one line)
#   expect_same WHAT WANT GOT        two files, byte for byte
#   ok WHAT, not_ok WHAT, skip WHY   the lines themselves
# A case of several steps names the one it is at in STEP (the lines then
# read "CASE: STEP: WHAT"); harness_run clears it for each case.
# Scratch files go to $HARNESS_WORK (set it first; default $TMPDIR or /tmp).
# shellcheck shell=sh
# shellcheck disable=SC3043 # local: bash and busybox sh both have it

HARNESS_PASSED=0
HARNESS_FAILED=0
HARNESS_SKIPPED=0
HARNESS_CHOSEN=
HARNESS_SED=
HARNESS_NAME=${0##*/}
CASE=
STEP=

ok() {
    HARNESS_PASSED=$((HARNESS_PASSED + 1))
    echo "ok - $CASE${STEP:+: $STEP}: $1"
}

not_ok() {
    HARNESS_FAILED=$((HARNESS_FAILED + 1))
    echo "not ok - $CASE${STEP:+: $STEP}: $1"
}

# skip WHY: the case cannot run here (a TAP skip, counted apart).
skip() {
    HARNESS_SKIPPED=$((HARNESS_SKIPPED + 1))
    echo "ok - $CASE${STEP:+: $STEP}: # SKIP $1"
}

# Lines indented under the check they explain.
harness_indent() {
    sed 's/^/    | /'
}

# harness_show [FILE]: the file (standard input without one) with its
# carriage returns (^M) and line ends ($) made visible.
harness_show() {
    cat -A "$@" | harness_indent
}

harness_tmp() {
    echo "${HARNESS_WORK:-${TMPDIR:-/tmp}}/harness.$1"
}

# harness_substitute PLACEHOLDER VALUE: expected files name VALUE as
# PLACEHOLDER (the bus as /dev/i2c-@BUS@, say).
harness_substitute() {
    local value
    value=$(printf '%s' "$2" | sed 's/[&|\\]/\\&/g')
    HARNESS_SED="${HARNESS_SED}s|$1|$value|g
"
}

# harness_expected FILE: FILE as expected here (its placeholders replaced).
harness_expected() {
    sed "$HARNESS_SED" "$1"
}

summary() {
    local checks=$((HARNESS_PASSED + HARNESS_FAILED + HARNESS_SKIPPED)) skipped=
    if [ "$checks" -eq 0 ]; then
        CASE=${HARNESS_NAME}
        STEP=
        not_ok "no check ran"
        checks=1
    fi
    [ "$HARNESS_SKIPPED" -eq 0 ] || skipped=", $HARNESS_SKIPPED skipped"
    echo "1..$checks"
    echo "summary: $HARNESS_PASSED ok, $HARNESS_FAILED not ok$skipped"
    [ "$HARNESS_FAILED" -eq 0 ] || return 1
    [ "$HARNESS_PASSED" -gt 0 ] || return 77
    return 0
}

# --- checks ------------------------------------------------------------------

expect_eq() {
    if [ "$2" = "$3" ]; then
        ok "$1"
    else
        not_ok "$1"
        echo "    expected: $2"
        echo "    got:      $3"
    fi
}

expect_status() {
    # shellcheck disable=SC2154 # $status is the caller's
    expect_eq "exit status $1" "$1" "${2-$status}"
}

# expect_same WHAT WANT GOT
expect_same() {
    if cmp -s "$2" "$3"; then
        ok "$1"
        return
    fi
    not_ok "$1"
    if [ ! -e "$3" ]; then
        echo "    no file $3"
    elif command -v diff >/dev/null 2>&1; then
        echo "    (- expected, + got; ^M a carriage return, \$ a line end)"
        diff -U 3 "$2" "$3" | tail -n +3 | harness_show
    else
        echo "    expected:"
        harness_show "$2"
        echo "    got:"
        harness_show "$3"
    fi
}

expect_file() {
    local want
    want=$(harness_tmp want)
    if [ ! -f "$3" ]; then
        not_ok "$1"
        echo "    no expected file $3"
        return
    fi
    harness_expected "$3" >"$want"
    expect_same "$1 (as ${3##*/})" "$want" "$2"
}

expect_output() {
    if [ -f "$3" ]; then
        expect_file "$@"
    else
        expect_empty "$1 (empty: no ${3##*/})" "$2"
    fi
}

expect_text() {
    local what="$1" got="$2" format="$3" want
    shift 3
    want=$(harness_tmp want)
    # shellcheck disable=SC2059 # FORMAT is the format: its escapes are the point
    printf "$format" "$@" >"$want"
    expect_same "$what" "$want" "$got"
}

expect_lines() {
    local what="$1" got="$2" want
    shift 2
    want=$(harness_tmp want)
    if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi >"$want"
    expect_same "$what" "$want" "$got"
}

expect_empty() {
    if [ -s "$2" ]; then
        not_ok "$1"
        harness_show "$2" | head -n 20
    else
        ok "$1"
    fi
}

# expect_match WHAT GOT ERE: GOT is one line that ERE matches whole.
expect_match() {
    if [ "$(wc -l <"$2")" -eq 1 ] && grep -Eqx -- "$3" "$2"; then
        ok "$1"
    else
        not_ok "$1"
        echo "    expected one line matching: $3"
        harness_show "$2"
    fi
}

# --- cases -------------------------------------------------------------------

# The cases: the functions case_NAME defined at the start of a line of the
# script, in their order.
harness_cases() {
    sed -n 's/^case_\([A-Za-z0-9_]*\) *() *{.*/\1/p' "$0" | tr _ -
}

harness_run_case() {
    "case_$(printf '%s' "$1" | tr - _)"
}

harness_list() {
    local names
    names=$(harness_cases)
    if [ -z "$names" ]; then
        echo "$HARNESS_NAME: no cases" >&2
        return 1
    fi
    printf '%s\n' "$names"
}

harness_choose() {
    local names name
    names=$(harness_list) || return 2
    HARNESS_CHOSEN=
    if [ $# -eq 0 ]; then
        echo "$HARNESS_NAME: no case chosen; the cases are:" >&2
        printf '%s\n' "$names" >&2
        return 2
    fi
    for name in "$@"; do
        if [ "$name" = all ]; then
            HARNESS_CHOSEN="$HARNESS_CHOSEN $(printf '%s' "$names" | tr '\n' ' ')"
        elif printf '%s\n' "$names" | grep -qxF -- "$name"; then
            HARNESS_CHOSEN="$HARNESS_CHOSEN $name"
        else
            echo "$HARNESS_NAME: no case '$name'; the cases are:" >&2
            printf '%s\n' "$names" >&2
            return 2
        fi
    done
}

harness_run() {
    local name checks
    for name in $HARNESS_CHOSEN; do
        CASE=$name
        STEP=
        checks=$((HARNESS_PASSED + HARNESS_FAILED + HARNESS_SKIPPED))
        harness_run_case "$name"
        if [ $((HARNESS_PASSED + HARNESS_FAILED + HARNESS_SKIPPED)) -eq "$checks" ]; then
            CASE=$name
            STEP=
            not_ok "the case made no check"
        fi
    done
}

# harness_list_when_asked ARGUMENT...: with --list first, names the cases
# and ends the script (with status 1 when there are none).
harness_list_when_asked() {
    if [ "${1:-}" = --list ]; then
        harness_list
        exit
    fi
}

# harness_main [CASE...]: the whole command line of a script that takes only
# case names (all of them when none is given): --list, or the chosen cases
# run and their summary.
harness_main() {
    harness_list_when_asked "$@"
    [ $# -gt 0 ] || set -- all
    harness_choose "$@" || exit 2
    harness_run
    summary
}
