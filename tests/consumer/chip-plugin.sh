#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A chip written outside the tree, as a boardsim user writes one: the
# thermometer of chip/ExampleChip.cpp built into a library with the flags of
# `pkg-config boardsim-chip` from an installed boardrt alone, then run on
# the installed boardsim under chip/measure.c, by path and from --chip-path.
#
#   chip-plugin.sh PREFIX OUT BUS
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: chip-plugin.sh PREFIX OUT BUS" >&2
  exit 2
fi
prefix=$1
out=$2
bus=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$out"

read -ra cflags <<<"$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags boardsim-chip)"
"${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror -fPIC -shared "${cflags[@]}" \
  "$here/chip/ExampleChip.cpp" -o "$out/libthermometer.so"
"${CC:-cc}" -Wall -Wextra -Werror "$here/chip/measure.c" -o "$out/measure"

failed=0
expect() {  # WHAT WANTED GOT
  if [ "$2" = "$3" ]; then
    echo "ok - $1"
  else
    printf 'not ok - %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failed=1
  fi
}

got=$("$prefix/bin/boardsim" --device "0x48=$out/libthermometer.so,start=2150" \
  --dump - -- "$out/measure" "$bus" 2>&1 | grep -v '^[0-9a-f][0-9a-f]: 00 00 00' || true)
expect "by path: a measurement, its busy flag, the dump" \
  "busy 1, then 21.50 C
$bus 0x68 rtc
$bus 0x48 $out/libthermometer.so
00: 00 00 08 66" "$got"

got=$("$prefix/bin/boardsim" --chip-path "$out" --device 0x48=thermometer,conversion=30000 \
  -- "$out/measure" "$bus" 2>&1 || true)
expect "from --chip-path: still busy 20 ms into a 30 ms conversion" "busy 1, then 0.00 C" "$got"

status=0
got=$("$prefix/bin/boardsim" --device "0x48=$out/libthermometer.so,colour=red" -- echo ran 2>&1) ||
  status=$?
expect "an unknown option: one line, status 125, nothing run" \
  "boardsim: --device 0x48=$out/libthermometer.so,colour=red: unknown option 'colour' (known: start, conversion, fault, no-chip-after, read-fail, write-fail, short-read, short-write) (status 125)" \
  "$got (status $status)"
exit $failed
