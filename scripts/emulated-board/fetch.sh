#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fills the emulated board's cache: the Debian ARMv7 multiplatform kernel with
# the device trees and the few modules the board needs, and the static
# busybox that is the board's userland. Both come from Debian's armhf
# packages, downloaded with apt-get and unpacked (not installed).
#
# usage: fetch.sh CACHE_DIR
# Prints the directory of the unpacked pieces. A second call finds them in
# the cache and returns at once. Packages already in CACHE_DIR (downloaded
# there by hand with apt-get download) are unpacked instead of downloaded.
# When they cannot be had, one line on standard error says which and how to
# fetch them by hand, and the status is 1.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

cache=${1:?usage: fetch.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The kernel that Debian's linux-image-armmp currently points at.
kernel_package() {
  apt-cache depends linux-image-armmp:armhf 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^:]*-armmp\).*/\1/p' | head -n 1 || true
}

# newest PATTERN: the cache's entry of that name with the highest version.
newest() {
  find "$cache" -mindepth 1 -maxdepth 1 -name "$1" | sort -V | tail -n 1
}

# Whatever kernel is in the cache serves: a fresh build tree fetches the
# current one.
latest=$(newest 'linux-image-*-armmp')
if [ -n "$latest" ] && [ -e "$latest/.complete" ]; then
  echo "$latest"
  exit 0
fi

work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT

pkg=$(kernel_package)
if [ -z "$pkg" ]; then
  # No armhf package lists yet.
  echo "emulated board: reading the armhf package lists (apt-get update)" >&2
  reason=
  if ! as_root_prefix; then
    reason=$as_root_problem
  elif ! dpkg --print-foreign-architectures | grep -qx armhf &&
       ! $as_root dpkg --add-architecture armhf >"$work/arch" 2>&1; then
    reason="dpkg --add-architecture armhf failed ($(head -n 1 "$work/arch"))"
  elif ! $as_root apt-get update -q >"$work/update" 2>&1; then
    reason=$(apt_reason "$work/update")
    reason=${reason:-apt-get update failed ($(apt_first_error "$work/update"))}
  else
    pkg=$(kernel_package)
    [ -n "$pkg" ] || reason=$(apt_reason "$work/update")
  fi
  if [ -z "$pkg" ]; then
    echo "fetch.sh: cannot find the board's kernel (the package linux-image-armmp:armhf depends on): ${reason:-not in the package lists}; the kernel and busybox-static:armhf come from a package source, so the network is needed; by hand, as root: dpkg --add-architecture armhf && apt-get update, then run this again" >&2
    exit 1
  fi
fi

dest=$cache/$pkg

# A package downloaded by hand into the cache, or else one from the source.
kdeb=$(newest "${pkg}_*_armhf.deb")
bdeb=$(newest "busybox-static_*_armhf.deb")
wanted=()
[ -n "$kdeb" ] || wanted+=("$pkg:armhf")
[ -n "$bdeb" ] || wanted+=(busybox-static:armhf)
if [ ${#wanted[@]} -gt 0 ]; then
  echo "emulated board: downloading ${wanted[*]}" >&2
  if ! (cd "$work" && apt-get download -q "${wanted[@]}") >"$work/download" 2>&1; then
    reason=$(apt_reason "$work/download")
    reason=${reason:-apt-get download failed ($(apt_first_error "$work/download"))}
    echo "fetch.sh: cannot download ${wanted[*]}: $reason; the board's kernel and busybox come from a package source, so the network is needed; fetch them by hand with: cd $cache && apt-get download ${wanted[*]} (then run this again)" >&2
    exit 1
  fi
  [ -n "$kdeb" ] || kdeb=$(ls "$work"/linux-image-*.deb)
  [ -n "$bdeb" ] || bdeb=$(ls "$work"/busybox-static_*.deb)
fi

version=${pkg#linux-image-}
mkdir -p "$work/out/modules" "$work/k" "$work/b"
dpkg-deb --fsys-tarfile "$kdeb" | tar -x -C "$work/k" --wildcards \
  "./boot/vmlinuz-$version" \
  "./usr/lib/linux-image-$version/vexpress-v2p-ca9.dtb" \
  "./usr/lib/linux-image-$version/imx6q-sabrelite.dtb" \
  "./lib/modules/$version/kernel/drivers/i2c/i2c-dev.ko*" \
  "./lib/modules/$version/kernel/drivers/i2c/busses/i2c-versatile.ko*" \
  "./lib/modules/$version/kernel/drivers/i2c/busses/i2c-imx.ko*" \
  "./lib/modules/$version/kernel/drivers/watchdog/imx2_wdt.ko*"
dpkg-deb -x "$bdeb" "$work/b"

cp "$work/k/boot/vmlinuz-$version" "$work/out/vmlinuz"
cp "$work/k/usr/lib/linux-image-$version/"*.dtb "$work/out/"
find "$work/k/lib/modules" -name '*.ko*' -exec cp {} "$work/out/modules/" \;
cp "$work/b/bin/busybox" "$work/out/busybox"
touch "$work/out/.complete"

rm -rf "$dest"
mv "$work/out" "$dest"
echo "$dest"
