#!/usr/bin/env bash
# Runs every test of the project, installing what it needs first:
#   1. host build with warnings as errors, all unit and black-box tests;
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. bounded fuzzing runs of the text and print code;
#   4. the armhf build, its unit tests under qemu-arm-static;
#   5. end-to-end tests on the emulated ARMv7 board (real kernel, real
#      i2c-dev driver, emulated clock chip).
# Set SKIP_TARGET=1 to skip stages 4 and 5, SKIP_FUZZ=1 to skip stage 3.
set -uo pipefail
cd "$(dirname "$0")/.."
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

stage "install packages" scripts/install-deps.sh || failed=1
stage "host tests (-Werror)" host_tests ci || failed=1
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
