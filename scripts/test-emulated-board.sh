#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end tests on the emulated ARMv7 board: the armhf rtc-test and the
# on-target Wire tests on the real kernel and its i2c-dev driver, with QEMU's
# clock-chip model on the bus (or nothing there). The cases themselves are
# busybox shell scripts in tests/e2e/, run inside the board; each boot is a
# CTest entry of the armhf build, labelled board (tests/e2e/CMakeLists.txt).
# This script installs what is needed, builds the armhf programs, fills the
# board's cache, runs the boots with `ctest --preset armhf -L board` and adds
# up their checks.
#
#   scripts/test-emulated-board.sh [CTEST ARGUMENTS...]
#   scripts/test-emulated-board.sh -R sabrelite    # one boot
#   scripts/test-emulated-board.sh -V              # every check as it comes
#
# Boots, about 15 to 30 s each from a warm cache (the first run downloads
# and unpacks the kernel and busybox, see scripts/emulated-board/README.md):
#   1. emulated_board.vexpress_a9_chip: on-target tests, setting and
#      watching the clock, started with descriptors 0, 1 and 2 closed, no
#      arguments, bad arguments, killed on a pipe, the kernel's RTC driver
#      holding 0x68, the chip set to 12-hour form;
#   2. emulated_board.vexpress_a9_no_chip: on-target tests, every transfer
#      failing, then i2c-dev unloaded;
#   3. emulated_board.sabrelite_chip (native /dev/i2c-2): on-target tests,
#      setting and watching the clock, started with 0, 1 and 2 closed, the
#      chip set to 12-hour form;
#   4. emulated_board.damaged_cache (no boot, a few seconds): the scripts on
#      a copy of the cache with one file damaged, and on bad numbers in
#      their settings.
# Each boot's lines are kept in build/armhf/tests/e2e/<boot>.log. Exits
# non-zero, naming what failed, when a check or a boot fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh

logs=build/armhf/tests/e2e

die() {
  echo "test-emulated-board: $*" >&2
  exit 1
}

if ! jobs=$(decimal_in_range "${BOARDRT_JOBS:-2}" 1 256); then
  echo "test-emulated-board: BOARDRT_JOBS must be a decimal number of build jobs from 1 to 256, not '$BOARDRT_JOBS'" >&2
  exit 2
fi

# The installer says itself what is missing and how to install it.
scripts/install-target-deps.sh || exit 1
cmake --preset armhf >/dev/null || die "configuring the armhf build failed"
cmake --build --preset armhf -j"$jobs" --target rtc-test boardrt-target-tests ||
  die "building the armhf rtc-test and boardrt-target-tests failed"
# The board's kernel and busybox, before the boots: the damaged-cache checks
# work on a copy of a filled cache and fetch nothing themselves. fetch.sh
# says itself what it could not get.
scripts/emulated-board/fetch.sh "${BOARDRT_BOARD_CACHE:-build/emulated-board/cache}" >/dev/null ||
  exit 1

# The boots CTest knows: none would otherwise pass unseen.
mapfile -t boots < <(ctest --preset armhf -N -L board "$@" |
  sed -n 's/^ *Test *#[0-9]*: emulated_board\.//p')
[ ${#boots[@]} -gt 0 ] ||
  die "CTest has no boot (label board) in build/armhf: is tests/e2e added by tests/CMakeLists.txt?"
for b in "${boots[@]}"; do
  rm -f "$logs/$b.log"
done

ctest --preset armhf -L board "$@"
rc=$?

passed=0
failed=0
failures=()
echo
for b in "${boots[@]}"; do
  log=$logs/$b.log
  if [ ! -f "$log" ]; then
    failed=$((failed + 1))
    failures+=("$b: did not run")
    echo "--- $b: did not run"
    continue
  fi
  ok=$(grep -c '^ok - ' "$log")
  bad=$(grep -c '^not ok - ' "$log")
  while IFS= read -r l; do
    failures+=("$b: ${l#not ok - }")
  done < <(grep '^not ok - ' "$log")
  if ! grep -q -e '^summary: ' -e '^not ok - boot: ' "$log"; then
    # boot.sh itself was stopped: CTest's time limit.
    bad=$((bad + 1))
    failures+=("$b: stopped before its end (CTest's time limit?)")
  fi
  passed=$((passed + ok))
  failed=$((failed + bad))
  echo "--- $b: $ok ok, $bad not ok"
done
if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
  failed=1
  failures+=("ctest ended with status $rc")
fi

echo
if [ "$failed" -ne 0 ]; then
  echo "FAILED on the emulated board:"
  printf '  %s\n' "${failures[@]}"
fi
echo "emulated-board: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
