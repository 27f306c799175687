#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A boardrt user's build without CMake: each example compiled and linked in
# one command, its flags from `pkg-config boardrt-main` (the entry point and,
# through it, every library). Prints each command before running it.
#
#   build-with-pkg-config.sh EXAMPLES_DIR OUT_DIR
#
# Each folder of EXAMPLES_DIR is one program, named after the folder.
# Environment: CXX (default c++), CXXFLAGS, LDFLAGS, PKG_CONFIG (default
# pkg-config) and pkg-config's own PKG_CONFIG_PATH, PKG_CONFIG_LIBDIR, ...
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: build-with-pkg-config.sh EXAMPLES_DIR OUT_DIR" >&2
  exit 2
fi
examples=$1
out=$2
cxx=${CXX:-c++}
pkg_config=${PKG_CONFIG:-pkg-config}

read -ra cflags <<<"$("$pkg_config" --cflags boardrt-main)"
read -ra libs <<<"$("$pkg_config" --libs boardrt-main)"
read -ra extra_cxxflags <<<"${CXXFLAGS:-}"
read -ra extra_ldflags <<<"${LDFLAGS:-}"

mkdir -p "$out"
for dir in "$examples"/*/; do
  name=$(basename "$dir")
  sources=("$dir"*.cpp)
  command=("$cxx" -std=c++17 "${extra_cxxflags[@]}" "${cflags[@]}" "${sources[@]}"
    -o "$out/$name" "${extra_ldflags[@]}" "${libs[@]}")
  echo "${command[*]}"
  "${command[@]}"
done
