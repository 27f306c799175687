#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks of the Debian packages (tests/packages/PackageTests.cmake): one
# subcommand per CTest entry. Building the packages and installing the two
# libboardrt-dev into a root of their own are CTest entries themselves; this
# script only runs cpack, looks and runs.
#
#   check-packages.sh cpack BUILD
#       cpack -G DEB in BUILD (the packages written there anew), printing no warning
#   check-packages.sh host-set BUILD SCRATCH LIBRARIES
#   check-packages.sh armhf-set BUILD SCRATCH LIBRARIES
#       each package of the host's build (libboardrt-dev, rtc-test, boardsim) or
#       of the static armhf build (libboardrt-dev, rtc-test): the fields of
#       `dpkg-deb --info` (name, version, architecture, section, dependencies,
#       Multi-Arch), the files of `dpkg-deb --contents` (those expected, with
#       every library of LIBRARIES; public headers only and none directly in
#       usr/include, owners and modes, compressed manual pages, copyright and
#       changelog, no RPATH), and lintian, which must report no error; each is
#       unpacked into SCRATCH/ARCH/NAME
#   check-packages.sh host-consumers BUILD SCRATCH
#       i2c-registers built against the unpacked amd64 libboardrt-dev with
#       pkg-config and with find_package, run on the unpacked boardsim, and
#       the packaged rtc-test run there too
#   check-packages.sh armhf-consumers BUILD ARMHF-BUILD SCRATCH
#       print-numbers cross-built against the unpacked armhf libboardrt-dev,
#       and it and the packaged armhf rtc-test run in one boot of the emulated
#       board
#   check-packages.sh shared-files BUILD SCRATCH
#       every file of the two libboardrt-dev outside lib/<triplet> the same in both
#   check-packages.sh coinstalled BUILD ARMHF-BUILD SCRATCH
#       the two libboardrt-dev installed together by dpkg into SCRATCH/root
#       (dpkg --root, with its own database: nothing is installed into this
#       machine), and from there the examples built for the host and
#       cross-built for the board with find_package (the cross build with the
#       packaged toolchain file) and with pkg-config, and run (boardsim,
#       qemu-arm-static)
# Exits non-zero naming what failed.
set -uo pipefail
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rtc_date=2024-03-14T09:05:07
jobs=${BOARDRT_JOBS:-2}

passed=0
failures=()
ok() { passed=$((passed + 1)); }
bad() {
  failures+=("$1")
  echo "FAIL: $1" >&2
}
# check WHAT COMMAND...: one check, named WHAT when it fails.
check() {
  local what=$1
  shift
  if "$@"; then ok; else bad "$what"; fi
}
# need TOOL...: a missing tool ends the run, naming the command that installs it.
need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "check-packages: $tool is not installed (scripts/bootstrap.sh installs it)" >&2
      exit 1
    fi
  done
}
need dpkg-deb dpkg-architecture lintian file readelf

# cpack_packages DIR: cpack in DIR, the packages written anew; its log in
# DIR/package-logs/cpack.log.
cpack_packages() {
  local dir=$1 logs=$1/package-logs
  rm -rf "$logs" && mkdir -p "$logs"
  rm -f "$dir"/*.deb
  if ! (cd "$dir" && timeout 300 cpack -G DEB) >"$logs/cpack.log" 2>&1; then
    tail -n 20 "$logs/cpack.log" >&2
    bad "$dir: cpack failed (see $logs/cpack.log)"
    return 1
  fi
  local warnings
  warnings=$(grep -iE -A 4 'warning' "$logs/cpack.log")
  [ -z "$warnings" ] || awk '{print "   " $0}' <<<"$warnings" >&2
  check "$dir: cpack printed a warning (see $logs/cpack.log)" [ -z "$warnings" ]
  local deb
  for deb in "$dir"/*.deb; do
    [ -f "$deb" ] && printf '%-44s %8s bytes  (%s installed)\n' "${deb##*/}" "$(stat -c %s "$deb")" \
      "$(field "$deb" Installed-Size) KiB"
  done
}

project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

field() {
  dpkg-deb --field "$1" "$2"
}

# check_fields DEB NAME ARCH SECTION: the control fields.
check_fields() {
  local deb=$1 name=$2 arch=$3 section=$4 f value
  for f in Package:"$name" Version:"$version" Architecture:"$arch" Section:"$section" \
      Source:boardrt Priority:optional; do
    value=$(field "$deb" "${f%%:*}")
    check "$deb: ${f%%:*} is '$value', not '${f#*:}'" [ "$value" = "${f#*:}" ]
  done
  check "$deb: no Maintainer Name <address>" \
    grep -qE '^.+ <[^ ]+@[^ ]+>$' <<<"$(field "$deb" Maintainer)"
  # A synopsis and a long description below it.
  check "$deb: Description lacks a synopsis or a long part" described "$deb"
}

# described DEB: a synopsis, and at least two lines of description below it.
described() {
  local desc
  desc=$(field "$1" Description)
  [ -n "$(head -n 1 <<<"$desc")" ] && [ "$(wc -l <<<"$desc")" -ge 3 ]
}

# The public headers, as they lie in the source tree.
public_headers() {
  {
    (cd "$root_dir"/runtime/include && find boardrt -name '*.h')
    (cd "$root_dir"/print/include && find boardrt -name '*.h')
    (cd "$root_dir"/text/include && find boardrt -name '*.h')
    (cd "$root_dir"/wire/include && find boardrt -name '*.h')
    (cd "$root_dir"/boardsim/include && find boardrt -name '*.h')
    echo boardrt/Version.h
  } | sed 's|^|./usr/include/|' | LC_ALL=C sort
}

# check_contents DEB LISTING-FILE EXPECTED...: modes and owners, the files
# every package has, and the EXPECTED paths (relative to /usr).
check_contents() {
  local deb=$1 list=$2 name
  shift 2
  name=$(field "$deb" Package)
  check "$deb: a file or folder not owned by root/root" \
    [ -z "$(awk '$2 != "root/root"' "$list")" ]
  check "$deb: a folder not 0755" \
    [ -z "$(awk '/^d/ && $1 != "drwxr-xr-x"' "$list")" ]
  check "$deb: a file neither 0644 nor (programs in usr/bin) 0755" \
    [ -z "$(awk '/^-/ && !($1 == "-rw-r--r--" || ($1 == "-rwxr-xr-x" && $6 ~ /^\.\/usr\/bin\//))' "$list")" ]
  check "$deb: something outside /usr" \
    [ -z "$(awk '$6 !~ /^\.\/(usr\/.*)?$/' "$list")" ]
  local p
  for p in share/doc/"$name"/copyright share/doc/"$name"/changelog.gz "$@"; do
    check "$deb: no usr/$p" grep -qxF "./usr/$p" <(awk '{print $6}' "$list")
  done
  check "$deb: a manual page not compressed" \
    [ -z "$(awk '/^-/ && $6 ~ /\/share\/man\// && $6 !~ /\.gz$/' "$list")" ]
}

# check_unpacked DEB ROOT ELF-PATTERN: the unpacked package: copyright,
# changelog and the ELF files (their architecture, no RPATH or RUNPATH).
check_unpacked() {
  local deb=$1 root=$2 pattern=$3 name doc f
  name=$(field "$deb" Package)
  doc=$root/usr/share/doc/$name
  check "$deb: copyright is not machine-readable" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
  check "$deb: copyright lacks the MIT text" \
    grep -qF 'Permission is hereby granted, free of charge, to any person obtaining a copy' "$doc/copyright"
  local cl_version
  cl_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>/dev/null)
  check "$deb: changelog.gz's version is '$cl_version', not $version" [ "$cl_version" = "$version" ]
  while IFS= read -r f; do
    check "$deb: ${f#"$root"/} is not $pattern" grep -qE "$pattern" <<<"$(file -b "$f")"
    check "$deb: ${f#"$root"/} has an RPATH or RUNPATH" \
      [ -z "$(readelf -d "$f" 2>/dev/null | grep -E 'RPATH|RUNPATH')" ]
  done < <(find "$root" -type f \( -path '*/bin/*' -o -name '*.so' \))
  while IFS= read -r f; do
    check "$deb: ${f#"$root"/} holds an object that is not $pattern" \
      [ -z "$(readelf -h "$f" | grep -E '^ *Machine:' | grep -vE "$machine")" ]
  done < <(find "$root" -type f -name '*.a')
}

# lint DEB: lintian, failing on errors; every tag it reports is shown.
lint() {
  local deb=$1 out rc
  out=$(lintian --fail-on error --display-info "$deb" 2>&1)
  rc=$?
  out=$(grep -v 'running with root privileges is not recommended' <<<"$out")
  [ -z "$out" ] || awk '{print "   " $0}' <<<"$out"
  check "$deb: lintian reports errors (status $rc)" [ $rc -eq 0 ]
}

# check_dev DEB LISTING ARCH-LIBDIR: the development package's own files.
check_dev() {
  local deb=$1 list=$2 lib=$3 l
  local expected=(lib/"$lib"/cmake/boardrt/boardrtConfig.cmake
    lib/"$lib"/cmake/boardrt/boardrtConfigVersion.cmake
    lib/"$lib"/cmake/boardrt/boardrtTargets.cmake
    lib/"$lib"/pkgconfig/boardrt.pc lib/"$lib"/pkgconfig/boardrt-main.pc
    lib/"$lib"/pkgconfig/boardsim-chip.pc)
  for l in $libraries main; do
    expected+=("lib/$lib/libboardrt_$l.a")
  done
  expected+=(share/boardrt/toolchains/armhf.cmake)
  check_contents "$deb" "$list" "${expected[@]}"
  local headers
  headers=$(awk '/^-/ && $6 ~ /^\.\/usr\/include\// {print $6}' "$list" | LC_ALL=C sort)
  check "$deb: headers differ from the public ones: $(diff <(public_headers) - <<<"$headers" | grep '^[<>]' | tr '\n' ' ')" \
    [ "$headers" = "$(public_headers)" ]
  check "$deb: a private header (StandardDescriptors.h)" \
    [ -z "$(grep -F StandardDescriptors.h "$list")" ]
  check "$deb: a header directly in usr/include" \
    [ -z "$(awk '/^-/ && $6 ~ /^\.\/usr\/include\/[^\/]+$/' "$list")" ]
}

# check_set DIR ARCH LIBDIR-NAME ELF-PATTERN MACHINE PACKAGES...: every
# check of one build's packages; each is unpacked into $scratch/ARCH/NAME.
check_set() {
  local dir=$1 arch=$2 lib=$3 pattern=$4 pkg deb list root
  machine=$5
  shift 5
  version=$(project_version "$dir")
  [ -n "$version" ] || { bad "$dir: no project version in CMakeCache.txt"; return 1; }
  for pkg in "$@"; do
    deb=$dir/${pkg}_${version}_$arch.deb
    echo ">> $deb"
    if [ ! -f "$deb" ]; then
      bad "$deb: not built"
      continue
    fi
    list=$scratch/$arch/$pkg.contents
    root=$scratch/$arch/$pkg
    mkdir -p "$root"
    if ! { dpkg-deb --info "$deb" >/dev/null && dpkg-deb --contents "$deb" >"$list" &&
        dpkg-deb -x "$deb" "$root"; }; then
      bad "$deb: dpkg-deb cannot read it"
      continue
    fi
    case $pkg in
      libboardrt-dev)
        check_fields "$deb" "$pkg" "$arch" libdevel
        check "$deb: Multi-Arch is '$(field "$deb" Multi-Arch)', not 'same'" \
          [ "$(field "$deb" Multi-Arch)" = same ]
        check_dev "$deb" "$list" "$lib"
        check "$deb: its toolchain file is not cmake/toolchains/armhf.cmake" \
          cmp -s "$root/usr/share/boardrt/toolchains/armhf.cmake" "$root_dir"/cmake/toolchains/armhf.cmake
        check "$deb: does not recommend a C++ compiler" \
          grep -q 'c++-compiler' <<<"$(field "$deb" Recommends)"
        if [ "$arch" != "$host_arch" ]; then
          check "$deb: does not recommend the cross compiler g++-$lib first" \
            grep -q "^g++-$lib |" <<<"$(field "$deb" Recommends)"
        fi
        ;;
      rtc-test)
        check_fields "$deb" "$pkg" "$arch" utils
        check_contents "$deb" "$list" bin/rtc-test share/man/man1/rtc-test.1.gz
        ;;
      boardsim)
        check_fields "$deb" "$pkg" "$arch" devel
        check_contents "$deb" "$list" bin/boardsim lib/"$lib"/boardsim/libboardsim.so \
          share/man/man1/boardsim.1.gz
        ;;
    esac
    check_unpacked "$deb" "$root" "$pattern"
    lint "$deb"
  done
}

# on_board WHAT EXPECTED COMMAND...: runs COMMAND (time limit 60 s) and
# compares its standard output with EXPECTED.
on_board() {
  local what=$1 want=$2 out
  shift 2
  out=$(timeout 60 "$@" 2>"$scratch/on-board.err")
  check "$what: printed '$out', not '$want' ($(head -c 300 "$scratch/on-board.err"))" \
    [ "$out" = "$want" ]
}

# The clock chip's registers 0..6 at $rtc_date (a Thursday: day 4).
registers="0x00: 0x07
0x01: 0x05
0x02: 0x09
0x03: 0x04
0x04: 0x14
0x05: 0x03
0x06: 0x24"

host_consumers() {
  local dev=$scratch/$host_arch/libboardrt-dev sim=$scratch/$host_arch/boardsim rtc=$scratch/$host_arch/rtc-test
  local libdir=$dev/usr/lib/$host_lib boardsim=$sim/usr/bin/boardsim
  if [ ! -x "$boardsim" ] || [ ! -d "$libdir" ]; then
    bad "amd64 consumers: packages not unpacked"
    return 1
  fi
  local abs_dev
  abs_dev=$(cd "$dev" && pwd)

  echo ">> i2c-registers against the unpacked libboardrt-dev, with pkg-config"
  local flags
  flags=$(PKG_CONFIG_PATH=$(cd "$libdir" && pwd)/pkgconfig pkg-config --cflags --libs boardrt-main boardrt)
  local include
  include=$(sed -n 's/^-I\([^ ]*\) .*/\1/p' <<<"$flags")
  check "pkg-config: '$flags' does not point into the unpacked package" \
    [ "$(realpath -m "${include:-/none}")" = "$abs_dev/usr/include" ]
  check "pkg-config: no -funsigned-char in '$flags'" grep -qw -- -funsigned-char <<<"$flags"
  mkdir -p "$scratch/pkg-config"
  # shellcheck disable=SC2086 # pkg-config's flags are words
  if timeout 120 g++ -std=c++17 -O2 "$root_dir"/examples/i2c-registers/I2cRegisters.cpp $flags \
      -o "$scratch/pkg-config/i2c-registers"; then
    ok
    on_board "pkg-config i2c-registers on boardsim" "$registers" \
      "$boardsim" --rtc "$rtc_date" -- "$scratch/pkg-config/i2c-registers" 104 0 7
  else
    bad "pkg-config: i2c-registers did not build"
  fi

  echo ">> i2c-registers against the unpacked libboardrt-dev, with find_package"
  local src=$scratch/find-package-src bin=$scratch/find-package
  rm -rf "$src" "$bin" && mkdir -p "$src"
  cat >"$src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(consumer CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(boardrt ${version%.*} CONFIG REQUIRED)
add_executable(i2c-registers $root_dir/examples/i2c-registers/I2cRegisters.cpp)
target_link_libraries(i2c-registers PRIVATE boardrt::main boardrt::wire)
EOF
  if timeout 120 cmake -S "$src" -B "$bin" -DCMAKE_PREFIX_PATH="$abs_dev/usr" \
      >"$scratch/find-package.log" 2>&1 &&
      timeout 120 cmake --build "$bin" >>"$scratch/find-package.log" 2>&1; then
    ok
    check "find_package: boardrt found outside the unpacked package ($(grep '^boardrt_DIR' "$bin/CMakeCache.txt"))" \
      grep -qF "boardrt_DIR:PATH=$abs_dev/usr/lib/" "$bin/CMakeCache.txt"
    on_board "find_package i2c-registers on boardsim" "$registers" \
      "$boardsim" --rtc "$rtc_date" -- "$bin/i2c-registers" 104 0 7
  else
    tail -n 20 "$scratch/find-package.log" >&2
    bad "find_package: i2c-registers did not configure or build (see $scratch/find-package.log)"
  fi

  echo ">> the packaged rtc-test on the packaged boardsim"
  on_board "amd64 rtc-test --version" "rtc-test (boardrt) $version" "$rtc/usr/bin/rtc-test" --version
  on_board "amd64 rtc-test 24 3 14 9 5 7 on boardsim" "RTC test code!
0:0:0  1/1/24.
9:5:9  3/14/24.
9:5:11  3/14/24." \
    "$boardsim" --rtc 2024-01-01T00:00:00 --passes 2 -- "$rtc/usr/bin/rtc-test" 24 3 14 9 5 7

  # The host's print-numbers, to compare the board's with.
  mkdir -p "$scratch/host-print-numbers"
  # shellcheck disable=SC2086
  if ! timeout 120 g++ -std=c++17 -O2 "$root_dir"/examples/print-numbers/PrintNumbers.cpp $flags \
      -o "$scratch/host-print-numbers/print-numbers" ||
      ! timeout 60 "$scratch/host-print-numbers/print-numbers" >"$scratch/print-numbers.host" 2>/dev/null; then
    bad "print-numbers against the amd64 libboardrt-dev did not build or run"
  fi
}

armhf_consumers() {
  local dev=$scratch/armhf/libboardrt-dev rtc=$scratch/armhf/rtc-test
  if [ ! -x "$rtc/usr/bin/rtc-test" ] || [ ! -d "$dev/usr/lib/arm-linux-gnueabihf" ]; then
    bad "armhf consumers: packages not unpacked"
    return 1
  fi
  echo ">> print-numbers cross-built against the unpacked armhf libboardrt-dev, with pkg-config"
  local flags out=$scratch/armhf-print-numbers
  flags=$(PKG_CONFIG_PATH=$(cd "$dev/usr/lib/arm-linux-gnueabihf" && pwd)/pkgconfig \
    pkg-config --cflags --libs boardrt-main boardrt)
  mkdir -p "$out"
  # shellcheck disable=SC2086
  if timeout 120 arm-linux-gnueabihf-g++ -std=c++17 -O2 -static \
      "$root_dir"/examples/print-numbers/PrintNumbers.cpp $flags -o "$out/print-numbers"; then
    ok
  else
    bad "armhf print-numbers did not build"
    return 1
  fi

  echo ">> the packaged armhf rtc-test and print-numbers on the emulated board (one boot)"
  local log=$scratch/board.log cache=${BOARDRT_BOARD_CACHE:-$root_dir/build/emulated-board/cache}
  need qemu-system-arm cpio
  if ! "$root_dir/scripts/emulated-board/fetch.sh" --check "$cache" >/dev/null 2>"$log"; then
    bad "emulated board: $(cat "$log") (scripts/bootstrap.sh board fills it)"
    return 1
  fi
  # shellcheck disable=SC2016 # $! is the board's
  timeout 240 "$root_dir"/scripts/emulated-board/board.sh --time-limit 180 \
    --bin "$rtc/usr/bin/rtc-test" --bin "$out/print-numbers" -- \
    'echo "== print-numbers"; print-numbers; echo "== version"; rtc-test --version;
     echo "== watch"; rtc-test 24 3 14 9 5 7 & sleep 5; kill $!' >"$log" 2>&1
  local rc=$?
  check "emulated board: status $rc (see $log)" [ $rc -eq 0 ]
  # section NAME: the lines the board printed under "== NAME", without the
  # runtime's start-up line about the board's GPIO files, which it lacks.
  section() {
    awk -v s="== $1" '/^== / {on = ($0 == s); next} on' "$log" | tr -d '\r' |
      grep -v '^open /sys/devices/virtual/misc/gpio/.* failed$'
  }
  # Line ends compared without their carriage returns (println's).
  tr -d '\r' <"$scratch/print-numbers.host" >"$scratch/print-numbers.want"
  check "emulated board: print-numbers differs from the host's: $(diff "$scratch/print-numbers.want" <(section print-numbers) | grep '^[<>]' | head -n 4 | tr '\n' ' ')" \
    diff -q "$scratch/print-numbers.want" <(section print-numbers) >/dev/null
  check "emulated board: rtc-test --version printed '$(section version)'" \
    [ "$(section version)" = "rtc-test (boardrt) $version" ]
  local watch
  watch=$(section watch)
  check "emulated board: no banner from rtc-test ('$watch')" \
    [ "$(head -n 1 <<<"$watch")" = "RTC test code!" ]
  check "emulated board: rtc-test did not watch the time it set ('$watch')" \
    [ "$(grep -cE '^9:5:[0-9]+  3/14/24\.$' <<<"$watch")" -ge 2 ]
}

# shared_files ROOT TRIPLET: the files of an unpacked package outside its
# architecture's folder usr/lib/TRIPLET, which dpkg shares between the
# architectures of a Multi-Arch: same package.
shared_files() {
  (cd "$1" && find . -type f ! -path "./usr/lib/$2/*" | LC_ALL=C sort)
}

# identical_shared: the two development packages have the same shared
# files, byte for byte.
identical_shared() {
  local amd=$scratch/$host_arch/libboardrt-dev arm=$scratch/armhf/libboardrt-dev f differ=()
  check "libboardrt-dev: the $host_arch and armhf packages share different files: $(diff <(shared_files "$amd" "$host_lib") <(shared_files "$arm" arm-linux-gnueabihf) | grep '^[<>]' | tr '\n' ' ')" \
    [ "$(shared_files "$amd" "$host_lib")" = "$(shared_files "$arm" arm-linux-gnueabihf)" ]
  while IFS= read -r f; do
    [ ! -f "$arm/$f" ] || cmp -s "$amd/$f" "$arm/$f" || differ+=("${f#./}")
  done < <(shared_files "$amd" "$host_lib")
  check "libboardrt-dev: shared files differ between $host_arch and armhf: ${differ[*]}" \
    [ ${#differ[@]} -eq 0 ]
}

# found_in BUILD-DIR FOLDER: find_package took boardrt from FOLDER.
found_in() {
  local got
  got=$(sed -n 's/^boardrt_DIR:[A-Z]*=//p' "$1/CMakeCache.txt")
  [ "$got" = "$2" ] || { echo "   boardrt_DIR is '$got', not $2" >&2; return 1; }
}

# same_as_host WHAT COMMAND...: COMMAND prints what the host's print-numbers
# printed.
same_as_host() {
  local what=$1 out want
  shift
  out=$(timeout 60 "$@" 2>/dev/null | tr -d '\r')
  want=$(tr -d '\r' <"$scratch/print-numbers.host")
  check "$what: print-numbers differs from the host's: $(diff <(echo "$want") <(echo "$out") | grep '^[<>]' | head -n 4 | tr '\n' ' ')" \
    [ "${out:-nothing}" = "$want" ]
}

# coinstalled: libboardrt-dev for the host and for armhf installed together
# by dpkg into a root of its own, and the examples built from there for both.
coinstalled() {
  local root=$scratch/root
  local amd_deb=$host_dir/libboardrt-dev_${version}_$host_arch.deb
  local arm_deb=$armhf_dir/libboardrt-dev_${version}_armhf.deb
  if [ ! -f "$amd_deb" ] || [ ! -f "$arm_deb" ]; then
    bad "co-installed: a libboardrt-dev package was not built"
    return 1
  fi

  # dpkg --root installed both into $root before (the CTest entry
  # packages.coinstall.dpkg, tests/packages/CoInstall.cmake).
  if [ ! -f "$root/var/lib/dpkg/status" ]; then
    bad "co-installed: nothing installed into $root"
    return 1
  fi
  local installed want
  installed=$(dpkg-query --root="$root" -W -f='${Package}:${Architecture} ${Status}\n' | LC_ALL=C sort)
  want=$(printf 'libboardrt-dev:%s install ok installed\n' "$host_arch" armhf | LC_ALL=C sort)
  check "co-installed: dpkg has '$(tr '\n' ',' <<<"$installed")', not both" [ "$installed" = "$want" ]
  local usr=$root/usr arm_lib=arm-linux-gnueabihf
  local boardsim=$scratch/$host_arch/boardsim/usr/bin/boardsim

  echo ">> the examples from the co-installed packages, for the host: find_package and pkg-config"
  local bin=$scratch/coinstalled-host
  if timeout 120 cmake -S "$root_dir"/tests/consumer -B "$bin" -DCMAKE_PREFIX_PATH="$usr" \
      >"$bin.log" 2>&1 && timeout 300 cmake --build "$bin" -j"$jobs" >>"$bin.log" 2>&1; then
    ok
    check "co-installed, host find_package" found_in "$bin" "$usr/lib/$host_lib/cmake/boardrt"
    on_board "co-installed, host find_package: i2c-registers on boardsim" "$registers" \
      "$boardsim" --rtc "$rtc_date" -- "$bin/i2c-registers" 104 0 7
    same_as_host "co-installed, host find_package" "$bin/print-numbers"
  else
    tail -n 20 "$bin.log" >&2
    bad "co-installed, host find_package: the examples did not configure or build (see $bin.log)"
  fi
  local flags
  flags=$(PKG_CONFIG_PATH=$usr/lib/$host_lib/pkgconfig pkg-config --cflags --libs boardrt-main boardrt)
  mkdir -p "$bin-pc"
  # shellcheck disable=SC2086 # pkg-config's flags are words
  if timeout 120 g++ -std=c++17 -O2 "$root_dir"/examples/print-numbers/PrintNumbers.cpp $flags \
      -o "$bin-pc/print-numbers"; then
    ok
    same_as_host "co-installed, host pkg-config" "$bin-pc/print-numbers"
  else
    bad "co-installed, host pkg-config: print-numbers did not build ($flags)"
  fi

  echo ">> the examples from the co-installed packages, cross-built: find_package and pkg-config"
  bin=$scratch/coinstalled-armhf
  if timeout 120 cmake -S "$root_dir"/tests/consumer -B "$bin" \
      --toolchain "$usr/share/boardrt/toolchains/armhf.cmake" -DCMAKE_PREFIX_PATH="$usr" \
      -DCMAKE_EXE_LINKER_FLAGS=-static >"$bin.log" 2>&1 &&
      timeout 300 cmake --build "$bin" -j"$jobs" >>"$bin.log" 2>&1; then
    ok
    check "co-installed, armhf find_package" found_in "$bin" "$usr/lib/$arm_lib/cmake/boardrt"
    same_as_host "co-installed, armhf find_package (qemu-arm-static)" \
      qemu-arm-static "$bin/print-numbers"
  else
    tail -n 20 "$bin.log" >&2
    bad "co-installed, armhf find_package: the examples did not configure or build (see $bin.log)"
  fi
  flags=$(env -u PKG_CONFIG_PATH PKG_CONFIG_LIBDIR="$usr/lib/$arm_lib/pkgconfig" \
    pkg-config --cflags --libs boardrt-main boardrt)
  mkdir -p "$bin-pc"
  # shellcheck disable=SC2086
  if timeout 120 arm-linux-gnueabihf-g++ -std=c++17 -O2 -static \
      "$root_dir"/examples/print-numbers/PrintNumbers.cpp $flags -o "$bin-pc/print-numbers"; then
    ok
    same_as_host "co-installed, armhf pkg-config (qemu-arm-static)" \
      qemu-arm-static "$bin-pc/print-numbers"
  else
    bad "co-installed, armhf pkg-config: print-numbers did not build ($flags)"
  fi
}


host_arch=$(dpkg --print-architecture)
host_lib=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
host_machine=$(readelf -h /bin/sh | sed -n 's/^ *Machine: *//p')

usage() {
  sed -n 's/^#   check-packages.sh /usage: check-packages.sh /p' "$0" >&2
  exit 2
}
command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  cpack)
    [ $# -eq 1 ] || usage
    cpack_packages "$1"
    ;;
  host-set)
    [ $# -eq 3 ] || usage
    host_dir=$1 scratch=$2 libraries=$3
    rm -rf "${scratch:?}/$host_arch" && mkdir -p "$scratch"
    check_set "$host_dir" "$host_arch" "$host_lib" "ELF 64-bit .*(x86-64|$host_machine).*dynamically linked" \
      "$host_machine" libboardrt-dev rtc-test boardsim
    check "$host_arch: rtc-test has no libc6 dependency" \
      grep -q 'libc6' <<<"$(field "$host_dir/rtc-test_${version}_$host_arch.deb" Depends 2>/dev/null)"
    check "$host_arch: boardsim has no libc6 dependency" \
      grep -q 'libc6' <<<"$(field "$host_dir/boardsim_${version}_$host_arch.deb" Depends 2>/dev/null)"
    ;;
  armhf-set)
    [ $# -eq 3 ] || usage
    armhf_dir=$1 scratch=$2 libraries=$3
    rm -rf "${scratch:?}/armhf" && mkdir -p "$scratch"
    check_set "$armhf_dir" armhf arm-linux-gnueabihf "ELF 32-bit LSB .*ARM.*statically linked" ARM \
      libboardrt-dev rtc-test
    check "armhf: a boardsim package was built" [ ! -e "$armhf_dir/boardsim_${version}_armhf.deb" ]
    check "armhf: rtc-test has dependencies: $(field "$armhf_dir/rtc-test_${version}_armhf.deb" Depends 2>/dev/null)" \
      [ -z "$(field "$armhf_dir/rtc-test_${version}_armhf.deb" Depends 2>/dev/null)" ]
    ;;
  host-consumers)
    [ $# -eq 2 ] || usage
    host_dir=$1 scratch=$2
    version=$(project_version "$host_dir")
    need pkg-config g++
    host_consumers
    ;;
  armhf-consumers)
    [ $# -eq 3 ] || usage
    host_dir=$1 armhf_dir=$2 scratch=$3
    version=$(project_version "$armhf_dir")
    need pkg-config arm-linux-gnueabihf-g++
    armhf_consumers
    ;;
  shared-files)
    [ $# -eq 2 ] || usage
    scratch=$2
    identical_shared
    ;;
  coinstalled)
    [ $# -eq 3 ] || usage
    host_dir=$1 armhf_dir=$2 scratch=$3
    version=$(project_version "$host_dir")
    need pkg-config g++ arm-linux-gnueabihf-g++ qemu-arm-static
    coinstalled
    ;;
  *) usage ;;
esac

echo
if [ ${#failures[@]} -ne 0 ]; then
  echo "check-packages $command: FAILED:"
  printf '  %s\n' "${failures[@]}"
  echo "check-packages $command: $passed passed, ${#failures[@]} failed"
  exit 1
fi
echo "check-packages $command: $passed passed, 0 failed"
