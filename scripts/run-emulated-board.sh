#!/usr/bin/env bash
# Runs rtc-test on the emulated ARMv7 board for a few passes and shows what
# it prints. The arguments are rtc-test's: year month day hour minute second.
#
#   scripts/run-emulated-board.sh 24 3 14 9 5 7
#
# BOARDRT_PASSES (default 4) sets how many two-second passes are watched
# before rtc-test is stopped with SIGINT, as Ctrl-C would. Board options
# (see scripts/emulated-board/board.sh --help) can be given in
# BOARDRT_BOARD_OPTIONS, e.g. "--machine sabrelite" or "--no-chip".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

passes=${BOARDRT_PASSES:-4}
case $passes in ''|*[!0-9]*) echo "BOARDRT_PASSES must be a number" >&2; exit 2 ;; esac

scripts/install-target-deps.sh
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j"$(build_jobs)" --target rtc-test >/dev/null

# rtc-test's arguments, quoted for the board's shell.
quoted=
for arg in "$@"; do
  quoted="$quoted '${arg//\'/\'\\\'\'}'"
done

# timeout ends rtc-test with SIGINT after the passes: that end is the normal one.
read -r -a board_options <<<"${BOARDRT_BOARD_OPTIONS:-}"
exec scripts/emulated-board/board.sh "${board_options[@]}" \
  --bin build/armhf/app/rtc-test -- \
  "timeout -s INT $((passes * 2 + 1)) rtc-test$quoted; s=\$?; [ \$s = 130 ] && s=0; exit \$s"
