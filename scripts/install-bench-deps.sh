#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the benchmarks need beyond the host build (Debian packages):
# valgrind for the instruction counts and libfmt-dev, the second peer of the
# conversion and print pairs. Packages already present are skipped.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
apt_install valgrind libfmt-dev
