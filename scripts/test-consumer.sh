#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The consumer test: boardrt built and installed as a user installs it, and
# the examples built a second time, out of the tree, against the
# installation (tests/consumer: once with find_package, once with
# pkg-config), then run and checked against tests/examples/expected.
#
#   host         installed into a scratch prefix; the examples run on the
#                simulated board through the installed boardsim command
#   armhf        the static cross build installed into an armhf prefix; the
#                examples cross-built against it, run under qemu-arm-static,
#                and i2c-registers run on the emulated board (one boot)
#   device-path  a build with BOARDRT_I2C_DEVICE=/dev/i2c-5: rtc-test says
#                so and opens that device
#   absolute-libdir  installed with an absolute CMAKE_INSTALL_LIBDIR outside
#                the prefix: the examples built against it with both, and
#                run on its boardsim
#
#   scripts/test-consumer.sh [host|armhf|device-path|absolute-libdir...]
#                                                           (default: all)
#
# Each build has its folder: build/consumer-host, build/consumer-armhf,
# build/consumer-i2c5, build/consumer-abs-libdir (the project; its scratch/
# holds the prefix and the
# consumer's builds, made anew each run). Build logs stay there, and the
# last lines of a failed step are shown. SKIP_TARGET=1 leaves armhf out;
# BOARDRT_JOBS sets the build jobs (default 2).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD

jobs=${BOARDRT_JOBS:-2}
usage='usage: scripts/test-consumer.sh [host|armhf|device-path|absolute-libdir...]'

passed=0
failed=0

ok() {
  echo "ok - $1"
  passed=$((passed + 1))
}

not_ok() {
  echo "not ok - $1"
  failed=$((failed + 1))
}

# check DESCRIPTION COMMAND...: one check, passed when COMMAND succeeds.
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else not_ok "$what"; fi
}

# step LOG DESCRIPTION COMMAND...: a build step, its output in LOG; on
# failure the step's last lines are shown.
step() {
  local log=$1 what=$2
  shift 2
  if "$@" >"$log" 2>&1; then
    ok "$what"
  else
    not_ok "$what (see $log)"
    tail -n 30 "$log" | sed 's/^/    /'
    return 1
  fi
}

# The settings of the project's own builds; none of them may reach a
# consumer's compile or link line.
own_flags='(^| )(-Wall|-Wextra|-Werror|-fsanitize=[^ ]*|-fno-omit-frame-pointer|-fno-sanitize-recover=[^ ]*|-static)( |$)'

# compile_lines FILE: every line of FILE carries -funsigned-char and none of
# the project's own settings.
compile_lines() {
  local file=$1 bad
  [ -s "$file" ] || { echo "    $file: no command line" >&2; return 1; }
  bad=$(grep -v -e '-funsigned-char' "$file")
  [ -z "$bad" ] || { printf '    without -funsigned-char: %s\n' "$bad" >&2; return 1; }
  bad=$(grep -E -e "$own_flags" "$file")
  [ -z "$bad" ] || { printf '    with a setting of the project: %s\n' "$bad" >&2; return 1; }
}

# link_lines FILE [PATTERN]: no line of FILE carries the project's own
# settings (PATTERN, when given, is taken out of them first: a setting the
# consumer chose itself).
link_lines() {
  local file=$1 allowed=${2:-} bad
  [ -s "$file" ] || { echo "    $file: no command line" >&2; return 1; }
  bad=$(if [ -n "$allowed" ]; then sed -E "s/(^| )$allowed( |$)/ /g" "$file"; else cat "$file"; fi |
    grep -E -e "$own_flags")
  [ -z "$bad" ] || { printf '    with a setting of the project: %s\n' "$bad" >&2; return 1; }
}

# The compile commands of a CMake build, one a line.
cmake_compile_lines() {
  sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json"
}

# The link commands of a CMake build (Makefile generator), one a line.
cmake_link_lines() {
  cat "$1"/CMakeFiles/*.dir/link.txt
}

# every_example DIR: DIR holds a program for each folder of examples/.
every_example() {
  local dir=$1 example missing=()
  for example in examples/*/; do
    example=$(basename "$example")
    [ -x "$dir/$example" ] || missing+=("$example")
  done
  [ ${#missing[@]} -eq 0 ] || { echo "    not built in $dir: ${missing[*]}" >&2; return 1; }
}

# under DIR FILE: FILE is inside DIR.
under() {
  case $(realpath -m "$2") in
    "$(realpath -m "$1")"/*) return 0 ;;
  esac
  echo "    $2 is not under $1" >&2
  return 1
}

# build_project DIR PREFIX DESCRIPTION CMAKE-ARGUMENTS...: configures the
# project afresh (tests off), builds it and installs it into PREFIX.
build_project() {
  local dir=$1 prefix=$2 what=$3
  shift 3
  mkdir -p "$dir"
  step "$dir/configure.log" "$what: configure" \
    cmake -S . -B "$dir" --fresh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOARDRT_WERROR=ON \
      -DBOARDRT_BUILD_TESTS=OFF -DBOARDRT_BUILD_BENCH=OFF "$@" &&
    step "$dir/build.log" "$what: build" cmake --build "$dir" -j"$jobs" &&
    { [ -z "$prefix" ] ||
      step "$dir/install.log" "$what: install into $prefix" \
        cmake --install "$dir" --prefix "$prefix"; }
}

# consumer_cmake DIR PREFIX DESCRIPTION CMAKE-ARGUMENTS...: the consumer
# project built with find_package against PREFIX (the arguments say where
# the package is).
consumer_cmake() {
  local dir=$1 prefix=$2 what=$3
  shift 3
  mkdir -p "$dir"
  step "$dir.configure.log" "$what: configure with find_package" \
    cmake -S tests/consumer -B "$dir" "$@" &&
    check "$what: the package found is the one in $prefix" \
      under "$prefix" "$(sed -n 's/^boardrt_DIR:[A-Z]*=//p' "$dir/CMakeCache.txt")" &&
    step "$dir.build.log" "$what: build with find_package" cmake --build "$dir" -j"$jobs"
}

# names_module PAGE MODULE: the installed boardsim(1) PAGE names MODULE, the
# module its install holds, and no other.
names_module() {
  local page=$1 module=$2 named
  [ -f "$module" ] || { echo "    $module: no such file" >&2; return 1; }
  named=$(grep -o '[^ ]*libboardsim\.so' "$page" | grep '^/' | sort -u)
  [ "$named" = "$module" ] ||
    { printf '    %s names %s, not %s\n' "$page" "${named:-no module path}" "$module" >&2; return 1; }
}

# Runs the example cases in DIR on the simulated board through BOARDSIM,
# or without the board (--bare) under EMULATOR...
example_runs() {
  tests/examples/example-runs.sh "$@" 2>&1 | sed 's/^/    /'
  return "${PIPESTATUS[0]}"
}

# --- host ----------------------------------------------------------------------

part_host() {
  local dir=build/consumer-host
  local scratch=$root/$dir/scratch
  local prefix=$scratch/prefix
  rm -rf "$scratch"
  build_project "$dir" "$prefix" "host" || return 1

  local cm=$scratch/find-package
  if consumer_cmake "$cm" "$prefix" "host" -DCMAKE_PREFIX_PATH="$prefix"; then
    check "host, find_package: every example built" every_example "$cm"
    cmake_compile_lines "$cm" >"$scratch/find-package.compile"
    cmake_link_lines "$cm" >"$scratch/find-package.link"
    check "host, find_package: compile lines with -funsigned-char, none of the project's settings" \
      compile_lines "$scratch/find-package.compile"
    check "host, find_package: link lines with none of the project's settings" \
      link_lines "$scratch/find-package.link"
    check "host, find_package: the examples on the installed boardsim" \
      example_runs all "$cm" "$prefix/bin/boardsim"
  fi
  check "host: the installed boardsim(1) names the module in $prefix" \
    names_module "$prefix/share/man/man1/boardsim.1" "$prefix/lib/boardsim/libboardsim.so"

  local pc=$scratch/pkg-config
  check "host, pkg-config: boardrt.pc is the one in $prefix" \
    under "$prefix" "$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --variable=pcfiledir boardrt)/boardrt.pc"
  if PKG_CONFIG_PATH=$prefix/lib/pkgconfig \
    step "$scratch/pkg-config.log" "host: build with pkg-config" \
      tests/consumer/build-with-pkg-config.sh examples "$pc"; then
    check "host, pkg-config: every example built" every_example "$pc"
    grep '^c++ ' "$scratch/pkg-config.log" >"$scratch/pkg-config.lines"
    check "host, pkg-config: command lines with -funsigned-char, none of the project's settings" \
      compile_lines "$scratch/pkg-config.lines"
    check "host, pkg-config: the examples on the installed boardsim" \
      example_runs all "$pc" "$prefix/bin/boardsim"
  fi
}

# --- armhf -----------------------------------------------------------------------

# static_arm DIR: each example in DIR is a static 32-bit ARM program.
static_arm() {
  local program bad=()
  for program in "$1"/*; do
    if [ ! -f "$program" ] || [ ! -x "$program" ]; then
      continue
    fi
    if ! readelf -h "$program" | grep -q 'Machine: *ARM$' ||
      readelf -l "$program" | grep -q 'INTERP'; then
      bad+=("${program##*/}")
    fi
  done
  [ ${#bad[@]} -eq 0 ] || { echo "    not static ARM programs: ${bad[*]}" >&2; return 1; }
}

# emulated_registers LOG: the board's output of `i2c-registers 104 0 7`: the
# runtime's GPIO line, then the seven registers of a clock started at the
# default --rtc-base, 2024-01-10T00:00:00 (a Wednesday: day 4 counted from
# Sunday), seconds into its run.
emulated_registers() {
  local want got
  want=$(printf '%s\n' 'open /sys/devices/virtual/misc/gpio/pin/gpio0 failed' \
    '0x00: 0xSS' '0x01: 0xMM' '0x02: 0x00' '0x03: 0x04' '0x04: 0x10' '0x05: 0x01' '0x06: 0x24')
  # (seconds and minute vary with the boot)
  got=$(tr -d '\r' <"$1" | sed -e 's/^\(0x00: 0x\)[0-5][0-9]$/\1SS/' -e 's/^\(0x01: 0x\)0[0-2]$/\1MM/')
  [ "$got" = "$want" ] || { printf '    board output:\n%s\n' "$(sed 's/^/      /' "$1")" >&2; return 1; }
}

part_armhf() {
  if ! scripts/install-target-deps.sh; then
    not_ok "armhf: the cross compiler and emulators installed"
    return 1
  fi
  local dir=build/consumer-armhf
  local scratch=$root/$dir/scratch
  local prefix=$scratch/prefix
  local toolchain=$root/cmake/toolchains/armhf.cmake
  rm -rf "$scratch"
  build_project "$dir" "$prefix" "armhf" --toolchain "$toolchain" -DBOARDRT_STATIC=ON || return 1

  # The consumer links statically by its own choice, so that its programs
  # run on the board, which has no C library. The toolchain file searches
  # for packages only below its own roots (the cross compiler's tree), where
  # a CMAKE_PREFIX_PATH would be looked for too; boardrt_DIR names the
  # package's folder itself.
  local cm=$scratch/find-package
  if consumer_cmake "$cm" "$prefix" "armhf" --toolchain "$toolchain" \
    -Dboardrt_DIR="$prefix/lib/cmake/boardrt" -DCMAKE_EXE_LINKER_FLAGS=-static; then
    check "armhf, find_package: every example built" every_example "$cm"
    check "armhf, find_package: static ARM programs" static_arm "$cm"
    cmake_compile_lines "$cm" >"$scratch/find-package.compile"
    cmake_link_lines "$cm" >"$scratch/find-package.link"
    check "armhf, find_package: compile lines with -funsigned-char, none of the project's settings" \
      compile_lines "$scratch/find-package.compile"
    check "armhf, find_package: link lines with none of the project's settings but its own -static" \
      link_lines "$scratch/find-package.link" -static
    check "armhf, find_package: the examples under qemu-arm-static" \
      example_runs --bare all "$cm" qemu-arm-static
  fi

  # pkg-config looks only into the armhf prefix (PKG_CONFIG_LIBDIR, not
  # PKG_CONFIG_PATH, so the host's own .pc files stay out), and with no
  # sysroot: the files give absolute paths into the prefix already, which a
  # sysroot would be put in front of.
  local pc=$scratch/pkg-config
  local pkg_env=(env -u PKG_CONFIG_PATH -u PKG_CONFIG_SYSROOT_DIR
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig")
  check "armhf, pkg-config: boardrt.pc is the one in $prefix" \
    under "$prefix" "$("${pkg_env[@]}" pkg-config --variable=pcfiledir boardrt)/boardrt.pc"
  check "armhf, pkg-config: its paths lie in $prefix" \
    under "$prefix" "$("${pkg_env[@]}" pkg-config --variable=libdir boardrt)/."
  if step "$scratch/pkg-config.log" "armhf: build with pkg-config" \
    "${pkg_env[@]}" CXX=arm-linux-gnueabihf-g++ LDFLAGS=-static \
      tests/consumer/build-with-pkg-config.sh examples "$pc"; then
    check "armhf, pkg-config: every example built" every_example "$pc"
    check "armhf, pkg-config: static ARM programs" static_arm "$pc"
    grep '^arm-linux-gnueabihf-g++ ' "$scratch/pkg-config.log" |
      sed -E 's/ -static( |$)/ /' >"$scratch/pkg-config.lines"
    check "armhf, pkg-config: command lines with -funsigned-char, none of the project's settings but its own -static" \
      compile_lines "$scratch/pkg-config.lines"
    check "armhf, pkg-config: the examples under qemu-arm-static" \
      example_runs --bare all "$pc" qemu-arm-static
  fi

  if [ -x "$cm/i2c-registers" ]; then
    local log=$scratch/emulated-board.log
    scripts/emulated-board/board.sh --time-limit 150 --bin "$cm/i2c-registers" \
      -- 'i2c-registers 104 0 7' >"$log" 2>"$log.stderr"
    local status=$?
    check "armhf: i2c-registers 104 0 7 on the emulated board (status $status)" \
      test "$status" = 0
    check "armhf: the seven registers read on the emulated board" emulated_registers "$log"
  fi
}

# --- another device path ---------------------------------------------------------

# rtc-test as built with /dev/i2c-5, run on the simulated board, which has
# only /dev/i2c-2: the open reaches /dev/i2c-5 and fails there.
i2c5_run() {
  local dir=$1 work=$2
  { timeout 20 "$dir/boardsim/boardsim" --log "$work/log" -- "$dir/app/rtc-test" 24 3 14 \
    >"$work/out" 2>"$work/err"; } 2>/dev/null
  local status=$? wrong=0
  [ "$status" = 134 ] || { echo "    exit status $status, wanted 134 (SIGABRT)" >&2; wrong=1; }
  printf 'RTC test code!\n' | cmp -s - "$work/out" ||
    { echo "    standard output: $(cat "$work/out")" >&2; wrong=1; }
  printf "can't open device: No such file or directory\n" | cmp -s - "$work/err" ||
    { echo "    standard error: $(cat "$work/err")" >&2; wrong=1; }
  grep ' /dev/i2c-' "$work/log" >"$work/calls"
  printf 'open /dev/i2c-5 O_RDWR -> ENOENT\n' | cmp -s - "$work/calls" ||
    { printf '    bus calls:\n%s\n' "$(cat "$work/calls")" >&2; wrong=1; }
  return $wrong
}

part_device_path() {
  local dir=build/consumer-i2c5
  build_project "$dir" "" "device path /dev/i2c-5" -DBOARDRT_I2C_DEVICE=/dev/i2c-5 || return 1
  local help
  help=$("$dir/app/rtc-test" --help 2>/dev/null)
  check "device path: rtc-test --help names /dev/i2c-5" \
    grep -q '/dev/i2c-5' <<<"$help"
  check "device path: rtc-test --help names no other bus" \
    test -z "$(grep -o '/dev/i2c-[0-9]*' <<<"$help" | grep -vx /dev/i2c-5)"
  check "device path: the manual page's FILES names /dev/i2c-5" \
    grep -qx '\.I /dev/i2c-5' "$dir/doc/rtc-test.1"
  local work
  work=$(mktemp -d)
  check "device path: on the simulated board rtc-test opens /dev/i2c-5 and ends there" \
    i2c5_run "$dir" "$work"
  rm -rf "$work"
}

# --- an absolute libdir ----------------------------------------------------------

# CMAKE_INSTALL_LIBDIR an absolute folder outside the prefix, as
# GNUInstallDirs allows: the libraries, the pkg-config files, the CMake
# package and boardsim's module there, the rest in the prefix. Every path
# the installation names must lead there.
part_absolute_libdir() {
  local dir=build/consumer-abs-libdir
  local scratch=$root/$dir/scratch
  local prefix=$scratch/prefix libdir=$scratch/libraries
  rm -rf "$scratch"
  build_project "$dir" "$prefix" "absolute libdir" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR="$libdir" || return 1

  local pkg_env=(env -u PKG_CONFIG_LIBDIR PKG_CONFIG_PATH="$libdir/pkgconfig") v
  for v in includedir:"$prefix/include" libdir:"$libdir" prefix:"$prefix"; do
    check "absolute libdir, pkg-config: ${v%%:*} is ${v#*:}" \
      test "$(realpath -m "$("${pkg_env[@]}" pkg-config --variable="${v%%:*}" boardrt)")" = "${v#*:}"
  done
  check "absolute libdir: the installed boardsim(1) names the module in $libdir" \
    names_module "$prefix/share/man/man1/boardsim.1" "$libdir/boardsim/libboardsim.so"

  # The package lies in the libdir, not in a folder find_package searches
  # below a prefix: boardrt_DIR names it.
  local cm=$scratch/find-package
  if consumer_cmake "$cm" "$libdir" "absolute libdir" -Dboardrt_DIR="$libdir/cmake/boardrt"; then
    check "absolute libdir, find_package: every example built" every_example "$cm"
    check "absolute libdir, find_package: the examples on the installed boardsim" \
      example_runs all "$cm" "$prefix/bin/boardsim"
  fi

  local pc=$scratch/pkg-config
  if step "$scratch/pkg-config.log" "absolute libdir: build with pkg-config" \
    "${pkg_env[@]}" tests/consumer/build-with-pkg-config.sh examples "$pc"; then
    check "absolute libdir, pkg-config: every example built" every_example "$pc"
    check "absolute libdir, pkg-config: the examples on the installed boardsim" \
      example_runs all "$pc" "$prefix/bin/boardsim"
  fi
}

# --- the parts chosen ------------------------------------------------------------

parts=("$@")
if [ ${#parts[@]} -eq 0 ]; then
  parts=(host armhf device-path absolute-libdir)
fi
for part in "${parts[@]}"; do
  case $part in
    host | armhf | device-path | absolute-libdir) ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

# The installed boardsim must find its library by itself, and settings of
# the caller's own board runs stay out.
unset BOARDSIM_LIBRARY
while IFS= read -r setting; do
  unset "$setting"
done < <(compgen -e | grep '^BOARD_')

for part in "${parts[@]}"; do
  echo "=== consumer: $part"
  if [ "$part" = armhf ] && [ "${SKIP_TARGET:-0}" = 1 ]; then
    echo "skipped (SKIP_TARGET=1)"
    continue
  fi
  "part_${part//-/_}" || true
done

echo "test-consumer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
