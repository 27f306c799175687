#!/usr/bin/env bash
# Installs what the ARMv7 target work needs, from Debian's packages:
# the cross compiler, GoogleTest built for armhf, the user-mode emulator
# that runs armhf test programs on this machine, and the board emulator
# with cpio for the emulated board's initramfs.
#
# Idempotent: when everything is already there it returns at once without
# touching the package lists.
set -euo pipefail

packages=(
  g++-arm-linux-gnueabihf
  qemu-user-static
  qemu-system-arm
  cpio
  libgtest-dev:armhf
  libgmock-dev:armhf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

echo "install-target-deps: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $sudo dpkg --add-architecture armhf
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
