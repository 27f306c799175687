#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the ARMv7 target work needs, from Debian's packages:
# the cross compiler, GoogleTest built for armhf (the armhf architecture is
# added for it), the user-mode emulator that runs armhf test programs on this
# machine, and the board emulator with cpio for the emulated board's
# initramfs.
#
# Idempotent: when everything is already there it returns at once without
# touching the package lists.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
apt_install g++-arm-linux-gnueabihf qemu-user-static qemu-system-arm cpio \
    libgtest-dev:armhf libgmock-dev:armhf
