#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End-to-end tests on the emulated ARMv7 board: the armhf rtc-test and the
# on-target Wire tests on the real kernel and its i2c-dev driver, with QEMU's
# clock-chip model on the bus (or nothing there). The cases themselves are
# busybox shell scripts in tests/e2e/, run inside the board; this script
# installs what is needed, builds the armhf programs, boots one board per
# set of cases and adds up the results.
#
#   scripts/test-emulated-board.sh
#
# Boots, about 15 to 30 s each from a warm cache (the first run downloads
# and unpacks the kernel and busybox, see scripts/emulated-board/README.md):
#   1. vexpress-a9 with the chip: on-target tests, setting and watching the
#      clock, started with descriptors 0, 1 and 2 closed, no arguments, bad
#      arguments, killed on a pipe, the kernel's RTC driver holding 0x68;
#   2. vexpress-a9 without the chip: on-target tests, every transfer
#      failing, then i2c-dev unloaded;
#   3. sabrelite (native /dev/i2c-2) with the chip: on-target tests,
#      setting and watching the clock, started with 0, 1 and 2 closed.
# Exits non-zero, naming what failed, when a check or a boot fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

jobs=${BOARDRT_JOBS:-2}
limit=${BOARDRT_BOOT_TIME_LIMIT:-150}

die() {
  echo "test-emulated-board: $*" >&2
  exit 1
}

# The installer says itself what is missing and how to install it.
scripts/install-target-deps.sh || exit 1
cmake --preset armhf >/dev/null || die "configuring the armhf build failed"
cmake --build --preset armhf -j"$jobs" --target rtc-test boardrt-target-tests ||
  die "building the armhf rtc-test and boardrt-target-tests failed"

bins=()
for f in build/armhf/app/rtc-test build/armhf/tests/target/boardrt-target-tests \
         tests/e2e/checks.sh tests/e2e/chip-cases.sh tests/e2e/no-chip-cases.sh; do
  bins+=(--bin "$f")
done

log=$(mktemp "${TMPDIR:-/tmp}/boardrt-e2e.XXXXXX")
trap 'rm -f "$log"' EXIT

passed=0
failed=0
failures=()

# boot NAME BOARD-OPTIONS... -- COMMAND: one board, its checks' lines shown
# as they come.
boot() {
  local name=$1 start=$SECONDS rc ok bad
  shift
  echo "=== $name"
  scripts/emulated-board/board.sh --time-limit "$limit" "${bins[@]}" "$@" | tee "$log"
  rc=${PIPESTATUS[0]}
  ok=$(grep -c '^ok - ' "$log")
  bad=$(grep -c '^not ok - ' "$log")
  passed=$((passed + ok))
  failed=$((failed + bad))
  while IFS= read -r l; do
    failures+=("$name: ${l#not ok - }")
  done < <(grep '^not ok - ' "$log")
  if ! grep -q '^summary: ' "$log"; then
    # The cases did not run to their end: count the boot itself as failed.
    failed=$((failed + 1))
    case $rc in
      124) failures+=("$name: time limit of ${limit}s reached") ;;
      125) failures+=("$name: the board gave no result") ;;
      *) failures+=("$name: the cases ended early (status $rc)") ;;
    esac
  elif [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    failed=$((failed + 1))
    failures+=("$name: status $rc without a failed check")
  fi
  echo "--- $name: $ok ok, $bad not ok, $((SECONDS - start)) s"
}

boot "vexpress-a9, clock chip" -- sh /usr/bin/chip-cases.sh
boot "vexpress-a9, no chip" --no-chip -- sh /usr/bin/no-chip-cases.sh
boot "sabrelite, clock chip" --machine sabrelite -- sh /usr/bin/chip-cases.sh target-tests set \
  closed-descriptors

echo
if [ "$failed" -ne 0 ]; then
  echo "FAILED on the emulated board:"
  printf '  %s\n' "${failures[@]}"
fi
echo "emulated-board: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
