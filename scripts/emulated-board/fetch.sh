#!/usr/bin/env bash
# Fills the emulated board's cache: the Debian ARMv7 multiplatform kernel with
# the device trees and the few modules the board needs, and the static
# busybox that is the board's userland. Both come from Debian's armhf
# packages, downloaded with apt-get and unpacked (not installed).
#
# usage: fetch.sh CACHE_DIR
# Prints the directory of the unpacked pieces. A second call finds them in
# the cache and returns at once.
set -euo pipefail

cache=${1:?usage: fetch.sh CACHE_DIR}
mkdir -p "$cache"

# The kernel that Debian's linux-image-armmp currently points at.
kernel_package() {
  apt-cache depends linux-image-armmp:armhf 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^:]*-armmp\).*/\1/p' | head -n 1
}

# Whatever kernel is in the cache serves: a fresh build tree fetches the
# current one.
latest=$(ls -d "$cache"/linux-image-*-armmp 2>/dev/null | sort -V | tail -n 1 || true)
if [ -n "$latest" ] && [ -e "$latest/.complete" ]; then
  echo "$latest"
  exit 0
fi

pkg=$(kernel_package)
if [ -z "$pkg" ]; then
  # No armhf package lists yet.
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
  fi
  apt-get update -qq
  pkg=$(kernel_package)
fi
[ -n "$pkg" ] || { echo "fetch.sh: no linux-image-armmp:armhf in the package lists" >&2; exit 1; }

dest=$cache/$pkg

work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "emulated board: downloading $pkg and busybox-static (armhf)" >&2
(cd "$work" && apt-get download -qq "$pkg:armhf" busybox-static:armhf 2>&1 |
   grep -v 'unsandboxed as root' >&2 || true)
kdeb=$(ls "$work"/linux-image-*.deb)
bdeb=$(ls "$work"/busybox-static_*.deb)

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
