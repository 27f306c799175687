#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks of the consumer tests (cmake/BoardrtProjectTests.cmake): a
# boardrt installation, and the examples built against it out of the tree,
# with find_package (tests/consumer, built by ctest --build-and-test) or
# with pkg-config (build-with-pkg-config.sh). Installing and building the
# project are CTest entries of their own; this script only looks and runs.
#
#   check-consumer.sh find-package BUILD PREFIX [arm]
#       BUILD (the consumer's CMake build) took the package from PREFIX, holds
#       every example, and its compile and link lines carry -funsigned-char and
#       none of the project's own settings (arm: static ARM programs, linked
#       -static by the consumer's own choice)
#   check-consumer.sh pkg-config host|arm|path PCDIR PREFIX OUT
#       the .pc files of PCDIR are found and lie in PREFIX (arm: PCDIR alone,
#       no sysroot; path: PCDIR on PKG_CONFIG_PATH, no PKG_CONFIG_LIBDIR);
#       the examples built with them into OUT, their command lines checked
#   check-consumer.sh runs DIR BOARDSIM|--bare EMULATOR
#       the examples of DIR run (tests/examples/example-runs.sh): on the
#       installed simulated board, or without it under EMULATOR
#   check-consumer.sh page PAGE MODULE
#       the installed boardsim(1) PAGE names MODULE, the module its install holds
#   check-consumer.sh pc-variables PCDIR PREFIX LIBDIR
#       pkg-config's includedir, libdir and prefix of boardrt lead there
#   check-consumer.sh device-path BUILD BUS
#       rtc-test of BUILD (built for BUS) names it and opens it
#   check-consumer.sh board-registers PROGRAM LOG
#       PROGRAM (i2c-registers, static ARM) reads the clock's registers on the
#       emulated board (one boot; the board's output kept in LOG)
# Prints "ok - ..." or "not ok - ..." for each check; exits 1 when one failed.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

failed=0
ok() { echo "ok - $1"; }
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
# need TOOL...: a missing tool ends the run, naming the command that installs it.
need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "not ok - $tool is not installed (scripts/bootstrap.sh installs it)"
      exit 1
    fi
  done
}

# The installed boardsim must find its library by itself, and settings of
# the caller's own board runs stay out.
unset BOARDSIM_LIBRARY
while IFS= read -r setting; do
  unset "$setting"
done < <(compgen -e | grep '^BOARD_')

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

# every_example DIR: DIR holds a program for each folder of examples/.
every_example() {
  local dir=$1 example missing=()
  for example in "$root"/examples/*/; do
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

# static_arm DIR: each program in DIR is a static 32-bit ARM program.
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

find_package_checks() {
  local build=$1 prefix=$2 arm=${3:-}
  local lines
  lines=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-consumer.XXXXXX")
  check "find_package: the package found is the one in $prefix" \
    under "$prefix" "$(sed -n 's/^boardrt_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
  check "find_package: every example built" every_example "$build"
  sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" >"$lines/compile"
  find "$build" -path '*/CMakeFiles/*.dir/link.txt' -exec cat {} + >"$lines/link"
  check "find_package: compile lines with -funsigned-char, none of the project's settings" \
    compile_lines "$lines/compile"
  if [ "$arm" = arm ]; then
    check "find_package: static ARM programs" static_arm "$build"
    check "find_package: link lines with none of the project's settings but its own -static" \
      link_lines "$lines/link" -static
  else
    check "find_package: link lines with none of the project's settings" link_lines "$lines/link"
  fi
  rm -rf "$lines"
}

pkg_config_checks() {
  local mode=$1 pcdir=$2 prefix=$3 out=$4 pkg_env cxx=() prefix_lines=
  case $mode in
    host) pkg_env=(env PKG_CONFIG_PATH="$pcdir") ;;
    path) pkg_env=(env -u PKG_CONFIG_LIBDIR PKG_CONFIG_PATH="$pcdir") ;;
    # Only the armhf .pc files (PKG_CONFIG_LIBDIR, not PKG_CONFIG_PATH, so
    # the host's own stay out), and no sysroot: the files give absolute
    # paths into the prefix already, which a sysroot would be put in front of.
    arm)
      pkg_env=(env -u PKG_CONFIG_PATH -u PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR="$pcdir")
      cxx=(CXX=arm-linux-gnueabihf-g++ LDFLAGS=-static)
      prefix_lines='arm-linux-gnueabihf-'
      ;;
    *) echo "check-consumer.sh: pkg-config host|arm|path ..." >&2; exit 2 ;;
  esac
  need pkg-config
  check "pkg-config: boardrt.pc is the one in $prefix" \
    under "$prefix" "$("${pkg_env[@]}" pkg-config --variable=pcfiledir boardrt)/boardrt.pc"
  if [ "$mode" = arm ]; then
    check "pkg-config: its paths lie in $prefix" \
      under "$prefix" "$("${pkg_env[@]}" pkg-config --variable=libdir boardrt)/."
  fi
  rm -rf "$out"
  mkdir -p "$out"
  local log=$out.log
  if ! "${pkg_env[@]}" "${cxx[@]}" "$here/build-with-pkg-config.sh" "$root/examples" "$out" \
      >"$log" 2>&1; then
    not_ok "pkg-config: the examples built (see $log)"
    tail -n 30 "$log" | sed 's/^/    /'
    return
  fi
  ok "pkg-config: the examples built"
  check "pkg-config: every example built" every_example "$out"
  grep "^${prefix_lines}\(c++\|g++\) " "$log" | sed -E 's/ -static( |$)/ /' >"$out.lines"
  if [ "$mode" = arm ]; then
    check "pkg-config: static ARM programs" static_arm "$out"
  fi
  check "pkg-config: command lines with -funsigned-char, none of the project's settings" \
    compile_lines "$out.lines"
}

# names_module PAGE MODULE: the installed boardsim(1) PAGE names MODULE and no other.
names_module() {
  local page=$1 module=$2 named
  [ -f "$module" ] || { echo "    $module: no such file" >&2; return 1; }
  named=$(grep -o '[^ ]*libboardsim\.so' "$page" | grep '^/' | sort -u)
  [ "$named" = "$module" ] ||
    { printf '    %s names %s, not %s\n' "$page" "${named:-no module path}" "$module" >&2; return 1; }
}

example_runs() {
  "$root/tests/examples/example-runs.sh" "$@" 2>&1 | sed 's/^/    /'
  return "${PIPESTATUS[0]}"
}

# rtc-test as built with BUS, run on the simulated board of the same build,
# which plays that bus: the program opens BUS and finds the clock there.
device_path_checks() {
  local build=$1 bus=$2 help
  help=$("$build/app/rtc-test" --help 2>/dev/null)
  check "device path: rtc-test --help names $bus" grep -qF "$bus" <<<"$help"
  check "device path: rtc-test --help names no other bus" \
    test -z "$(grep -o '/dev/i2c-[0-9]*' <<<"$help" | grep -vxF "$bus")"
  check "device path: the manual page's FILES names $bus" \
    grep -qxF ".I $bus" "$build/doc/rtc-test.1"
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-consumer.XXXXXX")
  timeout 20 "$build/boardsim/boardsim" --passes 1 --log "$work/log" -- "$build/app/rtc-test" \
    >"$work/out" 2>"$work/err"
  local status=$?
  check "device path: on the simulated board rtc-test ran (status $status: $(head -c 200 "$work/err"))" \
    test "$status" = 0 -o "$status" = 143
  check "device path: rtc-test opened $bus ($(grep -m 1 ' /dev/i2c-' "$work/log"))" \
    grep -q "^open $bus O_RDWR" <(grep -o "open /dev/i2c-[0-9]* .*" "$work/log")
  check "device path: no other bus was opened" \
    test -z "$(grep -o 'open /dev/i2c-[0-9]*' "$work/log" | grep -vxF "open $bus")"
  rm -rf "$work"
}

# The board's output of `i2c-registers 104 0 7`: the runtime's GPIO line,
# then the seven registers of a clock started at the default --rtc-base,
# 2024-01-10T00:00:00 (a Wednesday: day 4 counted from Sunday), seconds into
# its run.
board_registers() {
  local program=$1 log=$2 cache=${BOARDRT_BOARD_CACHE:-$root/build/emulated-board/cache}
  need qemu-system-arm cpio
  if ! "$root/scripts/emulated-board/fetch.sh" --check "$cache" >/dev/null 2>"$log.stderr"; then
    not_ok "the emulated board's cache: $(cat "$log.stderr") (scripts/bootstrap.sh board fills it)"
    return
  fi
  "$root/scripts/emulated-board/board.sh" --time-limit 150 --bin "$program" \
    -- 'i2c-registers 104 0 7' >"$log" 2>"$log.stderr"
  local status=$? want got
  check "i2c-registers 104 0 7 on the emulated board (status $status)" test "$status" = 0
  want=$(printf '%s\n' 'open /sys/devices/virtual/misc/gpio/pin/gpio0 failed' \
    '0x00: 0xSS' '0x01: 0xMM' '0x02: 0x00' '0x03: 0x04' '0x04: 0x10' '0x05: 0x01' '0x06: 0x24')
  # (seconds and minute vary with the boot)
  got=$(tr -d '\r' <"$log" | sed -e 's/^\(0x00: 0x\)[0-5][0-9]$/\1SS/' -e 's/^\(0x01: 0x\)0[0-2]$/\1MM/')
  if [ "$got" = "$want" ]; then
    ok "the seven registers read on the emulated board"
  else
    not_ok "the seven registers read on the emulated board"
    sed 's/^/      /' "$log" >&2
  fi
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  find-package) find_package_checks "$@" ;;
  pkg-config) pkg_config_checks "$@" ;;
  runs) check "the examples of $1 run" example_runs all "$1" "${@:2}" ;;
  runs-bare) check "the examples of $1 run under ${*:2}" example_runs --bare all "$1" "${@:2}" ;;
  page) check "the installed boardsim(1) names the module $2" names_module "$1" "$2" ;;
  pc-variables)
    need pkg-config
    for v in includedir:"$2/include" libdir:"$3" prefix:"$2"; do
      check "pkg-config: ${v%%:*} is ${v#*:}" test "$(realpath -m "$(env -u PKG_CONFIG_LIBDIR \
        PKG_CONFIG_PATH="$1" pkg-config --variable="${v%%:*}" boardrt)")" = "${v#*:}"
    done
    ;;
  device-path) device_path_checks "$@" ;;
  board-registers) board_registers "$@" ;;
  *) sed -n 's/^#   check-consumer.sh /usage: check-consumer.sh /p' "$0" >&2; exit 2 ;;
esac
[ "$failed" -eq 0 ]
