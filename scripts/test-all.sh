#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every test of the project: first scripts/bootstrap.sh installs what
# the stages need (when it cannot, the run stops there), then each stage is
# one CMake workflow preset (CMakePresets.json), which also runs alone as
# `cmake --workflow --preset NAME`:
#   lint            shellcheck and clang-format over the sources
#   tidy            clang-tidy over the product code
#   ci              host build with warnings as errors, every unit, black-box,
#                   doc and fuzz-seed test
#   release         the same tests in a plain Release build (-O3)
#   other-bus       the same tests in a build for /dev/i2c-1 (BOARDRT_I2C_DEVICE)
#   sanitize        the same tests under AddressSanitizer and UBSan
#   consumer        boardrt installed, the examples built against it out of
#                   the tree (find_package, pkg-config) and run
#   packages        the Debian packages built, checked, used and installed
#                   side by side (packages-host with SKIP_TARGET=1)
#   fuzz            the fuzz seeds and a bounded libFuzzer search per target
#   armhf           the armhf build, its tests under qemu-arm-static
#   emulated-board  end-to-end tests on the emulated ARMv7 board
# SKIP_FUZZ=1 skips fuzz, SKIP_TARGET=1 armhf, emulated-board and the armhf
# packages: a skipped stage is listed as skipped, never as passed. Ends with
# each stage's time and status, and status 1 when a stage failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(build_jobs)}

stages=(lint tidy ci release other-bus sanitize consumer packages fuzz armhf emulated-board)
bootstrap=(host packages fuzz target board)
skipped=()
if [ "${SKIP_FUZZ:-0}" = 1 ]; then
    skipped+=("fuzz (SKIP_FUZZ=1)")
    bootstrap=("${bootstrap[@]/fuzz/}")
fi
if [ "${SKIP_TARGET:-0}" = 1 ]; then
    skipped+=("armhf (SKIP_TARGET=1)" "emulated-board (SKIP_TARGET=1)"
        "packages, armhf part (SKIP_TARGET=1)")
    bootstrap=("${bootstrap[@]/target/}")
    bootstrap=("${bootstrap[@]/board/}")
fi
read -r -a bootstrap <<<"${bootstrap[*]}"

if ! stage "bootstrap" scripts/bootstrap.sh "${bootstrap[@]}"; then
    print_stage_times
    echo "BOOTSTRAP FAILED: no test was run"
    exit 1
fi

failed=()
for name in "${stages[@]}"; do
    preset=$name
    case $name in
    fuzz) [ "${SKIP_FUZZ:-0}" != 1 ] || continue ;;
    armhf | emulated-board) [ "${SKIP_TARGET:-0}" != 1 ] || continue ;;
    packages) [ "${SKIP_TARGET:-0}" != 1 ] || preset=packages-host ;;
    esac
    stage "$preset" cmake --workflow --preset "$preset" || failed+=("$preset")
done

print_stage_times
for s in "${skipped[@]}"; do
    printf '%-28s %5s  %s\n' "${s%% (*}" - "skipped (${s#* (}"
done
passed=$((${#STAGE_TIMES[@]} - 1 - ${#failed[@]}))
if [ ${#failed[@]} -ne 0 ]; then
    printf 'FAILED STAGES:'
    printf ' "%s"' "${failed[@]}"
    echo " (${passed} passed, ${#skipped[@]} skipped)"
    exit 1
fi
if [ ${#skipped[@]} -ne 0 ]; then
    echo "${passed} stages passed, ${#skipped[@]} skipped"
else
    echo "all ${passed} stages passed"
fi
