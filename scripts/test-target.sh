#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The armhf build and the whole unit-test suite as ARM binaries, run on this
# machine under qemu-arm-static: where 32-bit long, unsigned char and the
# target's C library show that host and target give the same results.
#
# usage: scripts/test-target.sh [ctest arguments...]
# The boots of the emulated board (label board) are left to
# scripts/test-emulated-board.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

# The machine is shared: two jobs unless told otherwise.
jobs=${BOARDRT_JOBS:-2}

scripts/install-target-deps.sh
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j"$jobs"
ctest --preset armhf -j"$jobs" -LE board "$@"
