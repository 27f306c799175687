#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs rtc-test on the emulated ARMv7 board for a few passes and shows what
# it prints; --help says how.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

usage() {
  cat <<'USAGE'
usage: scripts/run-emulated-board.sh [--] [year [month [day [hour [minute [second]]]]]]

Cross-builds rtc-test for ARMv7, boots the emulated board (QEMU, Debian's
armmp kernel, a DS1338-type clock chip at 0x68 behind /dev/i2c-2), runs
rtc-test there with these arguments for a few two-second passes, stops it
with SIGINT as Ctrl-C would, and powers the board off. What rtc-test prints
(standard error too, through the console) comes on standard output; what
this script is doing, on standard error. The first line, "open
/sys/devices/virtual/misc/gpio/pin/gpio0 failed", is expected: the emulated
board has no GPIO files.

  scripts/run-emulated-board.sh 24 3 14 9 5 7   set the clock, watch it run
  scripts/run-emulated-board.sh -- --help       rtc-test's own help

The first run installs QEMU, the armhf cross compiler and cpio and downloads
the board's kernel and busybox into the cache (scripts/bootstrap.sh target
board: apt-get, as root or through sudo), and cross-builds rtc-test into
build/armhf: about a minute. Later runs
take about 17 s.

Environment (numbers are decimal: 010 is ten):
  BOARDRT_PASSES=N           passes before the stop (0 to 10000, default 4)
  BOARDRT_BOARD_OPTIONS=...  options of scripts/emulated-board/board.sh:
                             "--machine sabrelite", "--no-chip", "--kernel-rtc",
                             "--verbose", "--time-limit S" (1 to 86400), ...
  BOARDRT_BOARD_CACHE=DIR    kernel and busybox (default build/emulated-board/cache)
  BOARDRT_JOBS=N             parallel build jobs (1 to 256; default: processors,
                             4 at most)
  BOARDRT_I2C_DEVICE=PATH    the device the board's bus appears as (board.sh's
                             --i2c-device; default /dev/i2c-2)
An unknown BOARDRT_* name is refused, in one line (status 2). What the
script is doing comes on standard error, one line a step.

Exit status: rtc-test's (0 when the stop ended it); 2 for a bad setting (one
line names it); 124 when the board's time limit ended the run (board.sh's
-t, default 180 s or more for many passes); 125 when the
board gave no result, or the kernel and busybox could not be had or a file
of the cache is damaged (one line names it and the command that fills the
cache again). More: scripts/emulated-board/README.md.
USAGE
}

case ${1:-} in
  -h|--help) usage; exit 0 ;;
  --) shift ;;
esac

say() {
  echo "run-emulated-board: $*" >&2
}

# A bad setting is refused at once, in one line, before anything is done.
bad_setting() {
  echo "run-emulated-board: $*" >&2
  exit 2
}
refuse_unknown_settings run-emulated-board BOARDRT_PASSES BOARDRT_BOARD_OPTIONS \
  BOARDRT_BOARD_CACHE BOARDRT_JOBS BOARDRT_I2C_DEVICE
passes=$(decimal_in_range "${BOARDRT_PASSES:-4}" 0 10000) ||
  bad_setting "BOARDRT_PASSES must be a decimal number of passes from 0 to 10000, not '$BOARDRT_PASSES'"
if [ -n "${BOARDRT_JOBS:-}" ]; then
  jobs=$(decimal_in_range "$BOARDRT_JOBS" 1 256) ||
    bad_setting "BOARDRT_JOBS must be a decimal number of build jobs from 1 to 256, not '$BOARDRT_JOBS'"
  BOARDRT_JOBS=$jobs
fi
read -r -a board_options <<<"${BOARDRT_BOARD_OPTIONS:-}"
# board.sh checks its own options; its one line, said as ours.
if ! refused=$(scripts/emulated-board/board.sh --check-options "${board_options[@]}" 2>&1); then
  bad_setting "BOARDRT_BOARD_OPTIONS: ${refused#board.sh: }"
fi

# Which board, for saying so.
machine=vexpress-a9 chip="with the clock chip"
for ((i = 0; i < ${#board_options[@]}; i++)); do
  case ${board_options[i]} in
    -m|--machine) machine=${board_options[i + 1]:-?} ;;
    --machine=*) machine=${board_options[i]#*=} ;;
    --no-chip) chip="without a chip" ;;
  esac
done

# The cache first: a damaged file in it is named at once (fetch.sh's line).
cache=${BOARDRT_BOARD_CACHE:-build/emulated-board/cache}
if compgen -G "$cache/linux-image-*-armmp" >/dev/null; then
  scripts/emulated-board/fetch.sh --check "$cache" >/dev/null || exit 125
else
  say "getting the board's kernel and busybox (Debian's armhf packages, downloaded once) into $cache"
fi

# What the board needs, installed and fetched once (scripts/bootstrap.sh);
# standard output is rtc-test's, so its messages go to standard error.
say "checking the packages and the board's cache (scripts/bootstrap.sh target board)"
BOARDRT_BOARD_CACHE=$cache scripts/bootstrap.sh target board >&2 || exit 125
say "configuring build/armhf (cmake --preset armhf)"
cmake --preset armhf >/dev/null
say "cross-building rtc-test for armhf in build/armhf"
cmake --build --preset armhf -j"$(build_jobs)" --target rtc-test >/dev/null

# rtc-test's arguments, quoted for the board's shell.
quoted=
for arg in "$@"; do
  quoted="$quoted '${arg//\'/\'\\\'\'}'"
done

# The board's own limit leaves room for the passes; one given in
# BOARDRT_BOARD_OPTIONS comes later and wins.
limit=$((passes * 2 + 120))
[ "$limit" -ge 180 ] || limit=180
say "booting $machine $chip: rtc-test${*:+ $*}, $passes two-second passes (about $((passes * 2 + 9)) s)"
# timeout ends rtc-test with SIGINT after the passes: that end is the normal one.
exec scripts/emulated-board/board.sh --time-limit "$limit" "${board_options[@]}" \
  --bin build/armhf/app/rtc-test -- \
  "timeout -s INT $((passes * 2 + 1)) rtc-test$quoted; s=\$?; [ \$s = 130 ] && s=0; exit \$s"
