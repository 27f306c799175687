#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One boot of the emulated board running a set of end-to-end cases: the
# CTest entry of that boot (tests/e2e/CMakeLists.txt).
#
#   boot.sh LOG BOARD.SH-ARGUMENTS...
#
# The cases' lines ("ok - ...", "not ok - ...", a "1..N" plan and a summary)
# are shown as they come and kept in LOG. A boot whose cases did not run to
# their end gets one line of its own, "not ok - boot: WHY". Exits 0 only
# when every check passed.
set -uo pipefail

log=${1:?usage: boot.sh LOG BOARD.SH-ARGUMENTS...}
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The board's scratch files beside the log: what a boot stopped by CTest's
# time limit (SIGKILL, no clean-up) leaves there goes at the next one.
export TMPDIR=$log.tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

"$root/scripts/emulated-board/board.sh" "$@" | tee "$log"
rc=${PIPESTATUS[0]}

why=
if ! grep -q '^summary: ' "$log"; then
  case $rc in
    124) why="the boot's time limit was reached" ;;
    125) why="the board gave no result" ;;
    *) why="the cases ended early (status $rc)" ;;
  esac
elif [ "$rc" -ne 0 ] && ! grep -q '^not ok - ' "$log"; then
  why="status $rc without a failed check"
fi
if [ -n "$why" ]; then
  echo "not ok - boot: $why" | tee -a "$log"
  rc=1
fi
rm -rf "$TMPDIR"
[ "$rc" -eq 0 ]
