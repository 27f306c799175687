#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the kernel's SMBus simulator, i2c-stub.ko, for the emulated board's
# kernel and puts it into the board's cache beside that kernel. Debian's
# armmp kernel is built without it, so it is compiled out of tree from
# drivers/i2c/i2c-stub.c of Debian's linux-source-6.1, against that
# kernel's own headers (linux-headers-<version>-armmp:armhf, whose ABI
# number makes the module load), with this machine's kbuild tools
# (linux-kbuild-6.1) and the cross compiler. The packages are downloaded
# with apt-get and unpacked into a scratch folder, never installed.
#
# usage: build-smbus-stub.sh [--check] KERNEL_DIR
# KERNEL_DIR is the cache's kernel folder (what fetch.sh prints). Prints the
# module's path. The module and its size and SHA-256 checksum are kept in
# KERNEL_DIR/smbus-stub/; a second call checks them and returns at once.
# --check only checks. When the module cannot be had, one line on standard
# error says why, and the status is 1 (2 for a bad command line).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../lib.sh"

check_only=0
if [ "${1:-}" = --check ]; then
  check_only=1
  shift
fi
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: build-smbus-stub.sh [--check] KERNEL_DIR (the board cache's kernel folder)" >&2
  exit 2
fi
kdir=$(cd "$1" && pwd)
out=$kdir/smbus-stub
module=$out/i2c-stub.ko

# The module as recorded when it was built, or a few words on what is wrong.
fault() {
  local recorded
  [ -s "$module" ] || { echo "$module is missing"; return; }
  recorded=$(awk '$1 !~ /^#/ && $3 == "i2c-stub.ko" { print $1, $2; exit }' "$out/.complete" 2>/dev/null || true)
  [ -n "$recorded" ] || { echo "$out/.complete records no size or checksum of i2c-stub.ko"; return; }
  [ "$(stat -c %s "$module")" = "${recorded% *}" ] ||
    { echo "$module is $(stat -c %s "$module") bytes, ${recorded% *} when it was built"; return; }
  [ "$(sha256sum <"$module" | cut -d ' ' -f 1)" = "${recorded#* }" ] ||
    echo "$module has changed since it was built (its SHA-256 checksum differs)"
}

problem=$(fault)
if [ -z "$problem" ]; then
  echo "$module"
  exit 0
fi
if [ "$check_only" = 1 ]; then
  echo "build-smbus-stub.sh: the board's i2c-stub module cannot be used: $problem; build it with: $here/build-smbus-stub.sh $kdir" >&2
  exit 1
fi

# cannot WHY: the one line, status 1.
cannot() {
  echo "build-smbus-stub.sh: cannot build i2c-stub.ko for the emulated board: $*" >&2
  exit 1
}

version=${kdir##*/linux-image-}
[[ $version =~ ^([0-9]+\.[0-9]+)\.[0-9]+-[0-9]+-armmp$ ]] ||
  cannot "$kdir is not a cache folder of an armmp kernel (linux-image-<version>-armmp)"
series=${BASH_REMATCH[1]}
abi=${version%-armmp}
for tool in make arm-linux-gnueabihf-gcc-12 arm-linux-gnueabihf-strip xz; do
  command -v "$tool" >/dev/null ||
    cannot "$tool is not installed (scripts/bootstrap.sh host target installs make and the cross compiler; xz-utils for xz)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-smbus-stub.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One version of the four packages: the headers' (the board's kernel
# package is built from the same source upload).
pkgver=$(apt-cache policy "linux-headers-$version:armhf" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
if [ -z "$pkgver" ] || [ "$pkgver" = "(none)" ]; then
  cannot "linux-headers-$version:armhf is not in the package lists (apt-get update, with the armhf architecture added)"
fi
packages=("linux-source-$series=$pkgver" "linux-headers-$version:armhf=$pkgver"
          "linux-headers-$abi-common=$pkgver" "linux-kbuild-$series=$pkgver")
if ! (cd "$work" && apt-get download -q "${packages[@]}") >"$work/download" 2>&1; then
  reason=$(apt_reason "$work/download")
  cannot "apt-get download ${packages[*]} failed: ${reason:-$(apt_first_error "$work/download")}"
fi
mkdir -p "$work/x" "$work/mod"
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$work/x"
done
tarball=$(ls "$work"/x/usr/src/linux-source-*.tar.xz)
tar -xJf "$tarball" -O "linux-source-$series/drivers/i2c/i2c-stub.c" >"$work/mod/i2c-stub.c" ||
  cannot "$tarball has no drivers/i2c/i2c-stub.c"
# The headers' Makefile includes the common part by its installed path.
headers=$work/x/usr/src/linux-headers-$version
echo "include $work/x/usr/src/linux-headers-$abi-common/Makefile" >"$headers/Makefile"
echo 'obj-m := i2c-stub.o' >"$work/mod/Kbuild"
if ! make -C "$headers" M="$work/mod" ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf- modules \
    >"$work/build.log" 2>&1; then
  cannot "the module's build failed ($(grep -m 1 -i 'error' "$work/build.log" || tail -n 1 "$work/build.log"))"
fi

mkdir -p "$out.new"
# Without its debugging sections: a tenth of the size in the initramfs.
arm-linux-gnueabihf-strip --strip-debug -o "$out.new/i2c-stub.ko" "$work/mod/i2c-stub.ko"
{
  echo "# size, SHA-256 checksum and file of the module, recorded when build-smbus-stub.sh built it from $pkgver"
  echo "$(stat -c %s "$out.new/i2c-stub.ko") $(sha256sum <"$out.new/i2c-stub.ko" | cut -d ' ' -f 1) i2c-stub.ko"
} >"$out.new/.complete"
rm -rf "$out"
mv "$out.new" "$out"
echo "$module"
