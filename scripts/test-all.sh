#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test of the project, installing what it needs first:
#   1. the packages of every stage below (host, fuzzing, target); when they
#      cannot be installed the run stops here;
#   2. host build with warnings as errors, all unit and black-box tests;
#   3. the same tests in a plain Release build (-O3);
#   4. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   5. bounded fuzzing runs of the text and print code;
#   6. the armhf build, its unit tests under qemu-arm-static;
#   7. end-to-end tests on the emulated ARMv7 board (real kernel, real
#      i2c-dev driver, emulated clock chip).
# Set SKIP_FUZZ=1 to skip stage 5 (and its packages), SKIP_TARGET=1 to skip
# stages 6 and 7 (and theirs).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh

jobs=$(build_jobs)
failed=0

host_tests() {
    local preset="$1"
    cmake --preset "$preset" --fresh >/dev/null &&
        cmake --build --preset "$preset" -j"$jobs" &&
        ctest --preset "$preset" -j"$jobs"
}

run_if_present() {
    local script="$1"; shift
    if [ -x "$script" ]; then
        "$script" "$@"
    else
        echo "($script not present: skipped)"
    fi
}

# Every installer runs, so that all that is missing gets named.
install_all() {
    local rc=0
    scripts/install-deps.sh || rc=1
    if [ "${SKIP_FUZZ:-0}" != 1 ]; then
        scripts/install-fuzz-deps.sh || rc=1
    fi
    if [ "${SKIP_TARGET:-0}" != 1 ]; then
        scripts/install-target-deps.sh || rc=1
    fi
    return $rc
}

if ! stage "install packages" install_all; then
    print_stage_times
    echo "INSTALLING PACKAGES FAILED: no test was run"
    exit 1
fi
stage "host tests (-Werror)" host_tests ci || failed=1
stage "release tests (-O3)" host_tests release || failed=1
stage "sanitizer tests" host_tests sanitize || failed=1
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
    stage "fuzzing (bounded)" run_if_present scripts/fuzz.sh || failed=1
fi
if [ "${SKIP_TARGET:-0}" != 1 ]; then
    stage "armhf tests (qemu-user)" run_if_present scripts/test-target.sh || failed=1
    stage "emulated board" run_if_present scripts/test-emulated-board.sh || failed=1
fi

print_stage_times
if [ $failed -ne 0 ]; then
    echo "SOME STAGES FAILED"
    exit 1
fi
echo "all stages passed"
