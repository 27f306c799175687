#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a probe (i2c-probe, or the SMBus tools sequence) on one board and
# checks its "NAME: result" lines against the real kernel's, recorded in an
# expected file.
#
#   probe-compare.sh MODE LOG EXPECTED COMPARED SECTION [NEEDS...] -- COMMAND...
#
# MODE kernel: every line must be the expected file's (the emulated board:
#   the kernel is the reference).
# MODE simulated: a line may differ only where the table under "## SECTION"
#   of COMPARED (boardsim/COMPARED.md) lists it, with the kernel's answer
#   the expected file has and the answer the simulated board gives; a listed
#   line that no longer differs fails too, so the table stays true. A row's
#   first cell names a probe line; the row covers every line of that name.
# NEEDS, before --: conditions without which the check is skipped (77):
#   --needs-stub             the board's cache (BOARDRT_BOARD_CACHE, default
#                            build/emulated-board/cache) has the i2c-stub module
#   --needs-smbus BOARDSIM   this boardsim has SMBus-only buses
#   --needs BOARDSIM         a boardsim was given (empty: not configured)
# COMMAND prints the lines (its standard error joins them).
# Prints "ok - ..." or "not ok - ..." lines, a 1..N plan and a summary (kept
# in LOG); exits 0 when every check passed, 77 when skipped, 1 otherwise.
set -uo pipefail

usage="usage: probe-compare.sh kernel|simulated LOG EXPECTED COMPARED SECTION [NEEDS...] -- COMMAND..."
[ $# -ge 5 ] || { echo "$usage" >&2; exit 2; }
mode=$1 log=$2 expected=$3 compared=$4 section=$5
shift 5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../support/harness.sh
. "$root/tests/support/harness.sh"

export TMPDIR=$log.tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
work=$TMPDIR
HARNESS_WORK=$work
exec > >(tee "$log") 2>&1
CASE="probe ${expected##*/}"

finish() {
  summary
  local status=$?
  rm -rf "$work"
  exit "$status"
}

while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case $1 in
    --needs-stub)
      cache=${BOARDRT_BOARD_CACHE:-$root/build/emulated-board/cache}
      if ! kernel=$("$root/scripts/emulated-board/fetch.sh" --check "$cache" 2>&1); then
        echo "$kernel" >"$work/why"
      elif "$root/scripts/emulated-board/build-smbus-stub.sh" --check "$kernel" >"$work/why" 2>&1; then
        shift
        continue
      fi
      skip "no i2c-stub module for the emulated board: $(tail -n 1 "$work/why") (scripts/bootstrap.sh board builds it)"
      finish ;;
    --needs-smbus)
      if ! "$2" --bus 9,adapter=smbus -- true >"$work/why" 2>&1; then
        skip "this boardsim has no SMBus-only buses (--bus N,adapter=smbus): $(head -n 1 "$work/why")"
        finish
      fi
      shift 2 ;;
    --needs)
      if [ -z "$2" ]; then
        skip "no boardsim given: configure with -DBOARDRT_HOST_BOARDSIM=<host build>/boardsim/boardsim"
        finish
      fi
      shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if [ "${1:-}" != -- ] || [ $# -lt 2 ]; then
  echo "$usage" >&2
  exit 2
fi
shift
case $mode in kernel|simulated) ;; *) echo "$usage" >&2; exit 2 ;; esac
[ -f "$expected" ] || { not_ok "no expected file $expected"; finish; }

"$@" >"$work/got" 2>&1
rc=$?
expect_eq "the probe's status" 0 "$rc"

# The table of listed differences: NAME<TAB>KERNEL<TAB>BOARDSIM, one a row.
awk -v s="## $section" '
  $0 == s { on = 1; next }
  on && /^## / { exit }
  on && /^\| *`/ {
    n = split($0, cell, "|")
    for (i = 2; i <= 4; i++) { c = cell[i]; gsub(/^ *`|` *$/, "", c); out[i] = c }
    print out[2] "\t" out[3] "\t" out[4]
  }' "$compared" >"$work/listed"
if [ "$mode" = simulated ] && ! grep -qxF "## $section" "$compared"; then
  not_ok "$compared has no section '## $section'"
fi

# Line by line, by name: the lines as NAME<TAB>RESULT with a running number
# per name, so a name printed several times is compared occurrence by
# occurrence.
keyed() {
  awk '{ i = index($0, ": "); if (i == 0) { name = $0; value = "" } else { name = substr($0, 1, i - 1); value = substr($0, i + 2) }
         seen[name]++; print name "\t" seen[name] "\t" value }' "$1"
}
keyed "$expected" >"$work/want.keyed"
keyed "$work/got" >"$work/got.keyed"
same=0
while IFS=$'\t' read -r name n want; do
  got=$(awk -F '\t' -v k="$name" -v n="$n" '$1 == k && $2 == n { print $3; found = 1; exit } END { if (!found) print "(missing)" }' "$work/got.keyed")
  row=$(awk -F '\t' -v k="$name" '$1 == k { print; exit }' "$work/listed")
  if [ "$mode" = kernel ] || [ -z "$row" ]; then
    if [ "$got" = "$want" ]; then
      same=$((same + 1))
    else
      unlisted=
      [ "$mode" = kernel ] || unlisted=" (not listed in ${compared##*/})"
      not_ok "$name: '$got', the kernel's answer is '$want'$unlisted"
    fi
    continue
  fi
  IFS=$'\t' read -r _ listed_kernel listed_sim <<<"$row"
  if [ "$listed_kernel" != "$want" ]; then
    not_ok "$name: ${compared##*/} lists the kernel's answer as '$listed_kernel', the expected file has '$want'"
  elif [ "$got" = "$want" ]; then
    not_ok "$name: now as the kernel answers ('$got'): its row in ${compared##*/} can go"
  elif [ "$got" != "$listed_sim" ]; then
    not_ok "$name: '$got', ${compared##*/} lists the simulated board's answer as '$listed_sim'"
  else
    ok "$name: differs as listed ('$got', the kernel '$want')"
  fi
done <"$work/want.keyed"
# Lines the kernel does not print.
awk -F '\t' 'NR == FNR { have[$1 "\t" $2] = 1; next } !(($1 "\t" $2) in have) { print $1 ": " $3 }' \
  "$work/want.keyed" "$work/got.keyed" >"$work/extra"
if [ -s "$work/extra" ]; then
  not_ok "lines the kernel does not print"
  harness_indent <"$work/extra"
fi
# Rows naming no line at all.
awk -F '\t' 'NR == FNR { have[$1] = 1; next } !($1 in have) { print $1 }' \
  "$work/want.keyed" "$work/listed" >"$work/stale"
if [ "$mode" = simulated ] && [ -s "$work/stale" ]; then
  not_ok "rows of ${compared##*/} naming no probe line"
  harness_indent <"$work/stale"
fi
if [ "$same" -gt 0 ]; then
  ok "$same lines as the kernel's"
fi
finish
