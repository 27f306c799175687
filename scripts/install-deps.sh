#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the host build and its tests need (Debian packages), the
# scripts' linter (shellcheck) among them, and the real I2C clients the
# simulated board is tested with (i2c-tools, Python's smbus2, tshark to read
# its captures back; tshark's question about capturing as non-root is
# answered with its default by apt_install's non-interactive front end).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
apt_install build-essential g++ cmake pkg-config \
    libgtest-dev libgmock-dev libbenchmark-dev valgrind shellcheck \
    clang-format groff-base \
    i2c-tools python3-smbus2 tshark
