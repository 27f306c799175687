#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A capture read back by tshark: runs WRITER ARGS... FILE, then compares
# what tshark decodes from FILE (bus, address, flags and bytes of each
# message, and its time stamp) with EXPECTED, byte for byte.
#
#   capture-readback.sh EXPECTED WRITER [ARGS...]
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: capture-readback.sh EXPECTED WRITER [ARGS...]" >&2
  exit 2
fi
expected=$1
shift
if ! command -v tshark >/dev/null 2>&1; then
  echo "FAIL: tshark is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$@" "$work/bus.pcap"; then
  echo "FAIL: $* $work/bus.pcap failed" >&2
  exit 1
fi
# (tshark's own notes, such as running as root, go to its standard error)
if ! tshark -r "$work/bus.pcap" -T fields -e i2c.bus -e i2c.addr -e i2c.flags -e data.data \
  -e frame.time_epoch >"$work/decoded" 2>"$work/tshark-errors"; then
  echo "FAIL: tshark could not read the capture:" >&2
  cat "$work/tshark-errors" >&2
  exit 1
fi
if ! cmp -s "$expected" "$work/decoded"; then
  echo "FAIL: tshark decodes the capture differently from $expected:" >&2
  diff "$expected" "$work/decoded" >&2
  exit 1
fi
echo "capture read back by tshark as expected"
