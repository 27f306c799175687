#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test of the project, installing what it needs first:
#   1. the packages of every stage below (host, fuzzing, target); when they
#      cannot be installed the run stops here;
#   2. shellcheck on every shell script (scripts/lint-shell.sh), and the
#      house style of the C++ sources (scripts/check-format.sh);
#   3. host build with warnings as errors, all unit and black-box tests;
#   4. the same tests in a plain Release build (-O3);
#   5. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer;
#   6. the consumer test: boardrt installed, the examples built against it
#      out of the tree (scripts/test-consumer.sh); then the Debian packages
#      built, checked with dpkg-deb and lintian, and used
#      (scripts/test-packages.sh);
#   7. bounded fuzzing runs of the text and print code;
#   8. the armhf build, its unit tests under qemu-arm-static;
#   9. end-to-end tests on the emulated ARMv7 board (real kernel, real
#      i2c-dev driver, emulated clock chip), as CTest's board entries.
# Set SKIP_FUZZ=1 to skip stage 7 (and its packages), SKIP_TARGET=1 to skip
# stages 8 and 9 and the armhf part of stage 6. A stage whose script is missing fails. Ends
# with each stage's time, and status 1 naming the stages that failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh

jobs=$(build_jobs)

host_tests() {
    local preset="$1"
    cmake --preset "$preset" --fresh >/dev/null &&
        cmake --build --preset "$preset" -j"$jobs" &&
        ctest --preset "$preset" -j"$jobs"
}

# script FILE ARGS...: runs one of the project's scripts; a missing one is a
# failure of its stage, not a skip.
script() {
    if [ ! -x "$1" ]; then
        echo "test-all: $1 is missing or not executable" >&2
        return 1
    fi
    "$@"
}

# run_stage NAME COMMAND...: a stage whose failure is recorded, the run going on.
failed_stages=()
run_stage() {
    stage "$@" || failed_stages+=("$1")
}

# Every installer runs, so that all that is missing gets named.
install_all() {
    local rc=0
    script scripts/install-deps.sh || rc=1
    script scripts/install-package-deps.sh || rc=1
    if [ "${SKIP_FUZZ:-0}" != 1 ]; then
        script scripts/install-fuzz-deps.sh || rc=1
    fi
    if [ "${SKIP_TARGET:-0}" != 1 ]; then
        script scripts/install-target-deps.sh || rc=1
    fi
    return $rc
}

if ! stage "install packages" install_all; then
    print_stage_times
    echo "INSTALLING PACKAGES FAILED: no test was run"
    exit 1
fi
run_stage "shellcheck" script scripts/lint-shell.sh
run_stage "format (clang-format)" script scripts/check-format.sh
run_stage "host tests (-Werror)" host_tests ci
run_stage "release tests (-O3)" host_tests release
run_stage "sanitizer tests" host_tests sanitize
run_stage "consumer test" script scripts/test-consumer.sh
run_stage "debian packages" script scripts/test-packages.sh
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
    run_stage "fuzzing (bounded)" script scripts/fuzz.sh
fi
if [ "${SKIP_TARGET:-0}" != 1 ]; then
    run_stage "armhf tests (qemu-user)" script scripts/test-target.sh
    run_stage "emulated board" script scripts/test-emulated-board.sh
fi

print_stage_times
if [ ${#failed_stages[@]} -ne 0 ]; then
    printf 'FAILED STAGES:'
    printf ' "%s"' "${failed_stages[@]}"
    echo
    exit 1
fi
echo "all stages passed"
