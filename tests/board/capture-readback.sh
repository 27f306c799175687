#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A capture read back by tshark: runs WRITER ARGS... FILE, then compares
# what tshark decodes from FILE (bus, address, flags and bytes of each
# message, and its time stamp) with EXPECTED, byte for byte.
#
#   capture-readback.sh EXPECTED WRITER [ARGS...]
set -uo pipefail
# shellcheck source=../support/harness.sh
. "$(dirname "$0")/../support/harness.sh"

if [ $# -lt 2 ]; then
  echo "usage: capture-readback.sh EXPECTED WRITER [ARGS...]" >&2
  exit 2
fi
expected=$1
shift
CASE=capture-readback

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HARNESS_WORK=$work

if ! command -v tshark >/dev/null 2>&1; then
  not_ok "tshark is not installed (scripts/bootstrap.sh host installs it)"
elif ! "$@" "$work/bus.pcap" >"$work/writer" 2>&1; then
  not_ok "$* $work/bus.pcap"
  harness_show "$work/writer"
# (tshark's own notes, such as running as root, go to its standard error)
elif ! tshark -r "$work/bus.pcap" -T fields -e i2c.bus -e i2c.addr -e i2c.flags -e data.data \
  -e frame.time_epoch >"$work/decoded" 2>"$work/tshark-errors"; then
  not_ok "tshark reads the capture"
  harness_show "$work/tshark-errors"
else
  ok "tshark reads the capture"
  expect_file "the capture as tshark decodes it" "$work/decoded" "$expected"
fi
summary
