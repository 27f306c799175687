#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and checking the Debian packages needs, from
# Debian's packages: dpkg-dev (dpkg-shlibdeps for CPack's dependencies,
# dpkg-parsechangelog), lintian and file (which CPack runs).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
apt_install dpkg-dev lintian file
