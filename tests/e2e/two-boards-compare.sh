#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The simulated board against the emulated board's real kernel: the same
# i2c-tools sequence (two-boards.sh) run under a host build's boardsim with
# its models and inside the emulated board with QEMU's models of the same
# chips, each output checked step by step against expected/two-boards.out;
# the CTest entry emulated_board.two_boards (tests/e2e/CMakeLists.txt).
#
#   two-boards-compare.sh LOG BUS BOARDSIM [BOARD.SH-ARGUMENTS...]
#
# BUS is N of the build's /dev/i2c-N; BOARDSIM the boardsim command of a host
# build (empty: the check is skipped, with a line saying how to give it).
# In expected/two-boards.out a step's lines hold for both boards; a step
# whose name ends in "!" has its lines marked "simulated| " or "emulated| ":
# there the two boards' models differ (boardsim/COMPARED.md says why).
# Prints "ok - ..." or "not ok - ..." per step and board, a 1..N plan and a
# summary (kept in LOG); exits 0 only when every check passed, 77 when it
# was skipped (no boardsim given).
set -uo pipefail

log=${1:?usage: two-boards-compare.sh LOG BUS BOARDSIM [BOARD.SH-ARGUMENTS...]}
bus=${2:?usage: two-boards-compare.sh LOG BUS BOARDSIM [BOARD.SH-ARGUMENTS...]}
boardsim=${3-}
shift 3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../support/harness.sh
. "$root/tests/support/harness.sh"
expected=$here/expected/two-boards.out

export TMPDIR=$log.tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
work=$TMPDIR
HARNESS_WORK=$work
exec > >(tee "$log") 2>&1
CASE="two boards"

finish() {
  summary
  local status=$?
  rm -rf "$work"
  exit "$status"
}

# Without a boardsim the entry is skipped (status 77, CTest's skip).
if [ -z "$boardsim" ]; then
  skip "no boardsim given: configure with -DBOARDRT_HOST_BOARDSIM=<host build>/boardsim/boardsim"
  finish
fi
if [ ! -x "$boardsim" ]; then
  not_ok "no boardsim at $boardsim: build the host first (cmake --workflow --preset ci)"
  finish
fi

# The same chips on both boards. Simulated: a tmp105 as a register file
# (four 16-bit registers, no auto-increment, 25.5 C and the power-on limits),
# the EEPROM set to QEMU's at24c addressing (two address bytes at 256 bytes,
# one page as large as memory, erased to 0x00, no write cycle), stand-ins for
# the emulated board's own chips at 0x39 and 0x50, and the clock at 0x68.
# shellcheck disable=SC2054 # the commas are the devices' own
sim_devices=(
  --device 0x39=regs,size=1
  --device 0x50=regs,size=1
  --device 0x48=regs,size=4,width=2,auto-increment=no,init=198000004b005000
  --device 0x51=eeprom,size=256,addr-width=2,page=256,fill=0x00,write-cycle=0)
# shellcheck disable=SC2054 # the commas are the devices' own
emu_devices=(
  --device tmp105,address=0x48,temperature=25500
  --device at24c-eeprom,address=0x51,rom-size=256)

for tool in i2cdetect i2cget i2cset i2cdump i2ctransfer; do
  if ! command -v "$tool" >/dev/null; then
    not_ok "Debian's $tool is not installed here (scripts/bootstrap.sh host installs i2c-tools)"
    finish
  fi
done

"$boardsim" --set "BOARD_BUS=/dev/i2c-$bus" "${sim_devices[@]}" -- \
  sh "$here/two-boards.sh" "$bus" >"$work/simulated" 2>&1
rc=$?
[ "$rc" -eq 0 ] || not_ok "boardsim ended with status $rc"
"$root/scripts/emulated-board/board.sh" "$@" --i2c-device "/dev/i2c-$bus" "${emu_devices[@]}" \
  --bin "$here/two-boards.sh" -- sh /usr/bin/two-boards.sh "$bus" >"$work/emulated" 2>&1
rc=$?
[ "$rc" -eq 0 ] || not_ok "the emulated board ended with status $rc"

# expected_for BOARD: the expected output as that board prints it.
expected_for() {
  awk -v b="$1" '
    /^(simulated|emulated)\| / { if (index($0, b "| ") == 1) print substr($0, length(b) + 3); next }
    { print }' "$expected"
}
expected_for simulated >"$work/expected.simulated"
expected_for emulated >"$work/expected.emulated"

# block FILE STEP: the lines of one step.
block() {
  awk -v s="$2" '/^== / { on = ($0 ~ "^== " s ":" || $0 == "== " s) ; next } on' "$1"
}

mapfile -t steps < <(sed -n 's/^== \([^:]*\):.*/\1/p' "$expected")
for board in simulated emulated; do
  got=$(sed -n 's/^== \([^:]*\):.*/\1/p' "$work/$board" | paste -sd ' ' -)
  want=$(printf '%s\n' "${steps[@]}" | paste -sd ' ' -)
  if [ "$got" = "$want" ]; then
    ok "$board board: every step ran"
  else
    not_ok "$board board: every step ran"
    echo "    steps: ${got:-(none)}"
    harness_indent <"$work/$board" | tail -n 20
  fi
done
for s in "${steps[@]}"; do
  case $s in
    *!) what="as documented for each board (they differ)" ;;
    *) what="the same on both boards" ;;
  esac
  bad=
  for board in simulated emulated; do
    if [ "$(block "$work/$board" "$s")" != "$(block "$work/expected.$board" "$s")" ]; then
      bad="$bad $board"
    fi
  done
  if [ -z "$bad" ]; then
    ok "$s: $what"
  else
    not_ok "$s: $what"
    for board in simulated emulated; do
      echo "    $board, expected:"
      block "$work/expected.$board" "$s" | harness_indent
      echo "    $board, got:"
      block "$work/$board" "$s" | harness_indent
    done
  fi
done
finish
