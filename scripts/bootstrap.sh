#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs everything the project's stages need, from Debian's packages, and
# fills the emulated board's cache: the one place where anything is
# installed or downloaded (the tests never do either; a missing tool fails
# its test, naming this script).
#
#   scripts/bootstrap.sh [STAGE...]      (default: all of them)
#
# Stages:
#   host      the host build and its tests: compilers, CMake, GoogleTest,
#             Google Benchmark, valgrind, shellcheck, clang-format and
#             clang-tidy, groff for the manual pages, and the real I2C clients
#             the simulated board is tested with (i2c-tools, Python's smbus2,
#             read-edid's get-edid, tshark to read its captures back;
#             tshark's question about capturing as non-root is answered with
#             its default)
#   packages  the Debian packages: dpkg-dev (dpkg-shlibdeps for CPack's
#             dependencies, dpkg-parsechangelog), lintian and file
#   fuzz      clang 14 with its sanitizer and libFuzzer runtimes
#   target    the ARMv7 work: the cross compiler, GoogleTest built for armhf
#             (the armhf architecture is added for it), the user-mode emulator
#             for armhf test programs, the board emulator and cpio for the
#             emulated board's initramfs
#   board     the emulated board's kernel and busybox (Debian's armhf
#             packages, downloaded once and unpacked into
#             BOARDRT_BOARD_CACHE, default build/emulated-board/cache), and
#             the kernel's i2c-stub module built for it from Debian's kernel
#             sources (scripts/emulated-board/build-smbus-stub.sh)
#   bench     what the benchmarks add: {fmt}, the second peer of the
#             conversion and print pairs
#
# Packages already there are skipped; when everything is there it returns at
# once without touching the package lists. Otherwise apt-get update runs
# first. When they cannot be installed, one line says which, why and the
# commands that install them by hand, and the status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

all=(host packages fuzz target board bench)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all[@]}")

packages=()
board=0
for stage in "${stages[@]}"; do
    case $stage in
    host)
        packages+=(build-essential g++ cmake pkg-config libgtest-dev libgmock-dev
            libbenchmark-dev valgrind shellcheck clang-format clang-tidy groff-base
            i2c-tools python3-smbus2 tshark read-edid) ;;
    packages) packages+=(dpkg-dev lintian file) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    target)
        packages+=(g++-arm-linux-gnueabihf qemu-user-static qemu-system-arm cpio
            libgtest-dev:armhf libgmock-dev:armhf) ;;
    board) board=1 ;;
    bench) packages+=(valgrind libfmt-dev) ;;
    -h | --help)
        sed -n '3,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
        exit 0 ;;
    *)
        echo "bootstrap: unknown stage '$stage' (${all[*]})" >&2
        exit 2 ;;
    esac
done

# One apt_install for all, so that everything missing is named at once.
[ ${#packages[@]} -eq 0 ] || apt_install "${packages[@]}"

if [ $board = 1 ]; then
    cache=${BOARDRT_BOARD_CACHE:-build/emulated-board/cache}
    kernel=$(scripts/emulated-board/fetch.sh "$cache")
    # The kernel's SMBus simulator for the board (board.sh --smbus-stub):
    # built from the kernel's sources; when it cannot be, its one line says
    # why and the stub's cases skip.
    scripts/emulated-board/build-smbus-stub.sh "$kernel" >/dev/null || true
fi
