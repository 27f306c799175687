#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the fuzz build needs (Debian packages): clang 14 with its
# sanitizer and libFuzzer runtimes, CMake, and GoogleTest (the test tree's
# configure looks for it). Packages already present are skipped.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
apt_install clang-14 libclang-rt-14-dev cmake make libgtest-dev
