#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fills the emulated board's cache: the Debian ARMv7 multiplatform kernel with
# the device trees and the few modules the board needs, and the static
# busybox that is the board's userland. Both come from Debian's armhf
# packages, downloaded with apt-get and unpacked (not installed).
#
# usage: fetch.sh [--check] CACHE_DIR
# Prints the directory of the unpacked pieces. A second call finds them in
# the cache and returns at once, after checking each piece against the size
# and SHA-256 checksum recorded in its .complete file when it was unpacked.
# Packages already in CACHE_DIR (downloaded there by hand with apt-get
# download) are unpacked instead of downloaded. --check only checks: it never
# fills the cache.
# When the pieces cannot be had, or a piece in the cache is missing or
# damaged, one line on standard error says which and how to fetch or refill
# them, and the status is 1 (2 for a bad command line).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../lib.sh"

check_only=0
if [ "${1:-}" = --check ]; then
  check_only=1
  shift
fi
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: fetch.sh [--check] CACHE_DIR" >&2
  exit 2
fi
cache=$1
if [ "$check_only" = 1 ] && [ ! -d "$cache" ]; then
  echo "fetch.sh: the board's cache $cache is not filled; fill it with: $here/fetch.sh $cache" >&2
  exit 1
fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# What board.sh takes from the cache; each has its size and checksum in .complete.
pieces=(vmlinuz vexpress-v2p-ca9.dtb imx6q-sabrelite.dtb busybox
        modules/i2c-dev.ko modules/i2c-versatile.ko modules/i2c-imx.ko modules/imx2_wdt.ko)

# fault_in DIR: the first piece in DIR that is missing or differs from what
# was recorded when it was unpacked, in a few words; nothing when all are whole.
fault_in() {
  local dir=$1 path size sum actual recorded
  for path in "${pieces[@]}"; do
    recorded=$(awk -v p="$path" '$1 !~ /^#/ && $3 == p { print $1, $2; exit }' "$dir/.complete")
    if [ ! -e "$dir/$path" ]; then
      echo "$dir/$path is missing"
      return
    fi
    if [ -z "$recorded" ]; then
      echo "$dir/.complete records no size or checksum of $path"
      return
    fi
    size=${recorded% *}
    sum=${recorded#* }
    actual=$(stat -c %s "$dir/$path")
    if [ "$actual" != "$size" ]; then
      echo "$dir/$path is $actual bytes, $size when the cache was filled"
      return
    fi
    if [ "$(sha256sum <"$dir/$path" | cut -d ' ' -f 1)" != "$sum" ]; then
      echo "$dir/$path has changed since the cache was filled (its SHA-256 checksum differs)"
      return
    fi
  done
}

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
if [ -n "$latest" ] && [ -s "$latest/.complete" ]; then
  fault=$(fault_in "$latest")
  if [ -z "$fault" ]; then
    echo "$latest"
    exit 0
  fi
  echo "fetch.sh: the board's cache is damaged: $fault; fill it again with: rm -rf $latest && $here/fetch.sh $cache" >&2
  exit 1
fi
# An empty .complete: filled by an earlier version that recorded nothing.
if [ "$check_only" = 1 ]; then
  echo "fetch.sh: the board's cache $cache is not filled${latest:+ (or filled without sizes and checksums)}; fill it with: $here/fetch.sh $cache" >&2
  exit 1
fi
if [ -n "$latest" ] && [ -e "$latest/.complete" ]; then
  echo "emulated board: $latest records no sizes or checksums (filled by an earlier fetch.sh): filling it again" >&2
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
for path in "${pieces[@]}"; do
  if [ ! -s "$work/out/$path" ]; then
    echo "fetch.sh: ${kdeb##*/} and ${bdeb##*/} give no $path; the board needs a kernel package with the modules and device trees of Debian's armmp kernel" >&2
    exit 1
  fi
done
{
  echo "# size, SHA-256 checksum and file of each piece, recorded when fetch.sh unpacked them"
  for path in "${pieces[@]}"; do
    echo "$(stat -c %s "$work/out/$path") $(sha256sum <"$work/out/$path" | cut -d ' ' -f 1) $path"
  done
} >"$work/out/.complete"

rm -rf "$dest"
mv "$work/out" "$dest"
echo "$dest"
