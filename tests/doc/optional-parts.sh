#!/bin/sh
# SPDX-License-Identifier: MIT
# The rule of the optional parts (cmake/BoardrtOptionalParts.cmake), on
# fresh configures of the project with GoogleTest and Google Benchmark
# hidden from find_package: by default each is left out with one configure
# line; asked for with ON, the configure stops and names what is missing.
# usage: optional-parts.sh SOURCE WORK GENERATOR
set -u
src=$1 work=$2 generator=$3
failed=0
rm -rf "$work" && mkdir -p "$work" || exit 1
hide="-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"

check() {  # WHAT STATUS-WANTED LOG PATTERN COUNT-WANTED
    got=$(grep -c -- "$4" "$3")
    if [ "$2" = "$status" ] && [ "$got" = "$5" ]; then
        echo "ok - $1"
    else
        echo "not ok - $1: status $status (wanted $2), $got line(s) matching '$4' (wanted $5)"
        sed 's/^/    /' "$3"
        failed=1
    fi
}

# shellcheck disable=SC2086 # $hide is two words
cmake -S "$src" -B "$work/default" -G "$generator" $hide >"$work/default.log" 2>&1
status=$?
check "by default, no GoogleTest: one line" 0 "$work/default.log" "GoogleTest not found: the tests left out" 1
check "by default, no Google Benchmark: one line" 0 "$work/default.log" \
    "Google Benchmark not found: the benchmarks left out" 1

# shellcheck disable=SC2086
cmake -S "$src" -B "$work/bench-on" -G "$generator" $hide -DBOARDRT_BUILD_TESTS=OFF \
    -DBOARDRT_BUILD_BENCH=ON >"$work/bench-on.log" 2>&1
status=$?
check "BOARDRT_BUILD_BENCH=ON without Google Benchmark stops" 1 "$work/bench-on.log" \
    "BOARDRT_BUILD_BENCH=ON asks for the benchmarks, but" 1

# shellcheck disable=SC2086
cmake -S "$src" -B "$work/off" -G "$generator" $hide -DBOARDRT_BUILD_TESTS=OFF \
    -DBOARDRT_BUILD_BENCH=OFF >"$work/off.log" 2>&1
status=$?
check "both OFF: not a word about them" 0 "$work/off.log" " not found: the " 0
exit $failed
