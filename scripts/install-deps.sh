#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the host build and its tests need (Debian packages), the
# scripts' linter (shellcheck) among them.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
apt_install build-essential g++ cmake pkg-config \
    libgtest-dev libgmock-dev libbenchmark-dev valgrind shellcheck \
    clang-format groff-base
