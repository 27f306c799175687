#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulated board's scripts on a damaged cache and on bad numeric settings.
#
#   damaged-cache.sh LOG
#
# Copies the filled cache (BOARDRT_BOARD_CACHE, default
# build/emulated-board/cache) into a scratch folder beside LOG, damages one
# file of the copy per case, points run-emulated-board.sh and board.sh at it
# through BOARDRT_BOARD_CACHE, and checks that they end at once with status
# 125 and one line naming the file and the command that fills the cache
# again. Bad numbers in their settings end them with status 2 and one line;
# numbers with leading zeros are decimal. Downloads, installs and boots
# nothing: a setting let through meets the damaged copy and ends there. When
# the cache is not filled the check fails naming the command that fills it.
#
# Lines read as the boots' (tests/e2e/boot.sh): "ok - ...", "not ok - ...",
# a "1..N" plan and a summary, kept in LOG. Exits 0 only when all passed.
set -uo pipefail

log=${1:?usage: damaged-cache.sh LOG}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
fetch=$root/scripts/emulated-board/fetch.sh
. "$root/scripts/lib.sh"
# shellcheck source=../support/harness.sh
. "$root/tests/support/harness.sh"

scratch=$log.tmp
rm -rf "$scratch"
mkdir -p "$scratch"
exec > >(tee "$log")
trap 'rm -rf "$scratch"' EXIT
HARNESS_WORK=$scratch

# The filled cache, or a failure that says how to fill it.
CASE="filled cache"
source_cache=${BOARDRT_BOARD_CACHE:-build/emulated-board/cache}
# A relative one lies in the tree, as for scripts/bootstrap.sh board, which fills it.
case $source_cache in /*) ;; *) source_cache=$root/$source_cache ;; esac
if ! pieces=$("$fetch" --check "$source_cache" 2>"$scratch/why"); then
  not_ok "$(cat "$scratch/why") (scripts/bootstrap.sh board fills it)"
  summary
  exit
fi
ok "found in $source_cache"
kernel_dir=${pieces##*/}
mkdir -p "$scratch/pristine"
cp -a "$pieces" "$scratch/pristine/"

# fresh_copy: a whole copy of the cache in $cache, its kernel folder in $dir.
n=0
fresh_copy() {
  n=$((n + 1))
  cache=$scratch/cache-$n
  dir=$cache/$kernel_dir
  cp -a "$scratch/pristine" "$cache"
}

# run_script ENV... -- COMMAND...: COMMAND with none of the scripts' settings
# but ENV, 30 s at most (timeout's 124 otherwise: the board waited for).
# Output in $scratch/out and $scratch/err, status in $status.
run_script() {
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  env -u BOARDRT_PASSES -u BOARDRT_BOARD_OPTIONS -u BOARDRT_JOBS "${env[@]}" \
    timeout -k 5 30 "$@" </dev/null >"$scratch/out" 2>"$scratch/err"
  status=$?
}

# expect_end STATUS LINE: the status, nothing on standard output, and this
# one line on standard error.
expect_end() {
  if [ "$status" = "$1" ]; then
    ok "status $1"
  else
    not_ok "status $1, not $status$([ "$status" = 124 ] && echo ' (the 30 s limit: it waited)')"
  fi
  expect_empty "nothing on standard output" "$scratch/out"
  expect_lines "one line on standard error" "$scratch/err" "$2"
}

# Damage of one file of the cache, and what the scripts then say:
#   NAME|FILE|DAMAGE|WORDS|COMMAND
# DAMAGE: truncate:SIZE, flip (one byte changed, the size kept), remove, or
# unrecord (its line taken out of .complete). WORDS follow the file's path in
# the line (for unrecord: the whole fault). COMMAND: run (run-emulated-board.sh
# 24, as a user starts it) or board (board.sh ARGS -- true).
damages=(
  "truncated kernel|vmlinuz|truncate:1048576|is 1048576 bytes, SIZE when the cache was filled|run"
  "busybox with one byte changed|busybox|flip|has changed since the cache was filled (its SHA-256 checksum differs)|board"
  "i2c-dev.ko missing|modules/i2c-dev.ko|remove|is missing|run"
  "vexpress-a9 device tree empty|vexpress-v2p-ca9.dtb|truncate:0|is 0 bytes, SIZE when the cache was filled|board"
  "vexpress-a9 bus module with one byte changed|modules/i2c-versatile.ko|flip|has changed since the cache was filled (its SHA-256 checksum differs)|board"
  "sabrelite device tree missing|imx6q-sabrelite.dtb|remove|is missing|board --machine sabrelite"
  "sabrelite bus module truncated|modules/i2c-imx.ko|truncate:4096|is 4096 bytes, SIZE when the cache was filled|board --machine sabrelite"
  "no record of i2c-dev.ko|modules/i2c-dev.ko|unrecord|DIR/.complete records no size or checksum of modules/i2c-dev.ko|board"
)
for entry in "${damages[@]}"; do
  IFS='|' read -r CASE file damage words command <<<"$entry"
  fresh_copy
  size=$(stat -c %s "$dir/$file")
  case $damage in
    truncate:*) truncate -s "${damage#truncate:}" "$dir/$file" ;;
    flip)
      # The byte in the middle, complemented.
      at=$((size / 2))
      byte=$(od -An -tu1 -j "$at" -N 1 "$dir/$file" | tr -d ' ')
      printf '%b' "\\0$(printf '%03o' $((255 - byte)))" |
        dd of="$dir/$file" bs=1 seek="$at" conv=notrunc status=none
      ;;
    remove) rm -f "$dir/$file" ;;
    unrecord) sed -i "\\| $file\$|d" "$dir/.complete" ;;
  esac
  words=${words//SIZE/$size}
  if [ "$damage" = unrecord ]; then
    fault=${words//DIR/$dir}
  else
    fault="$dir/$file $words"
  fi
  case $command in
    run) run_script BOARDRT_BOARD_CACHE="$cache" -- "$root/scripts/run-emulated-board.sh" 24 ;;
    board*)
      read -r -a args <<<"${command#board}"
      run_script BOARDRT_BOARD_CACHE="$cache" -- "$root/scripts/emulated-board/board.sh" \
        "${args[@]}" -- true
      ;;
  esac
  expect_end 125 "fetch.sh: the board's cache is damaged: $fault; fill it again with: rm -rf $dir && $fetch $cache"
done

# Numbers of the settings: decimal, in range, refused in one line with
# status 2. Each run meets a damaged cache should its setting get through.
fresh_copy
rm -f "$dir/modules/i2c-dev.ko"
damaged="fetch.sh: the board's cache is damaged: $dir/modules/i2c-dev.ko is missing; fill it again with: rm -rf $dir && $fetch $cache"
run_emulated="$root/scripts/run-emulated-board.sh"
passes_line="run-emulated-board: BOARDRT_PASSES must be a decimal number of passes from 0 to 10000, not"
limit_line="the time limit must be a whole number of seconds from 1 to 86400 (decimal), not"
jobs_line="run-emulated-board: BOARDRT_JOBS must be a decimal number of build jobs from 1 to 256, not"
#   SETTING|ENV OR OPTION|STATUS|LINE ON STANDARD ERROR
settings=(
  "passes 08 (decimal eight)|BOARDRT_PASSES=08|125|$damaged"
  "passes 010 (decimal ten)|BOARDRT_PASSES=010|125|$damaged"
  "passes 0|BOARDRT_PASSES=0|125|$damaged"
  "passes 10000|BOARDRT_PASSES=10000|125|$damaged"
  "passes 10001|BOARDRT_PASSES=10001|2|$passes_line '10001'"
  "passes of 20 digits|BOARDRT_PASSES=99999999999999999999|2|$passes_line '99999999999999999999'"
  "passes 08x|BOARDRT_PASSES=08x|2|$passes_line '08x'"
  "passes -1|BOARDRT_PASSES=-1|2|$passes_line '-1'"
  "passes 0x10|BOARDRT_PASSES=0x10|2|$passes_line '0x10'"
  "jobs 0|BOARDRT_JOBS=0|2|$jobs_line '0'"
  "a misspelt setting|BOARDRT_PASSE=2|2|run-emulated-board: unknown setting BOARDRT_PASSE (its settings: BOARDRT_PASSES BOARDRT_BOARD_OPTIONS BOARDRT_BOARD_CACHE BOARDRT_JOBS BOARDRT_I2C_DEVICE)"
  "jobs 08|BOARDRT_JOBS=08|125|$damaged"
  "board time limit 010|BOARDRT_BOARD_OPTIONS=--time-limit 010|125|$damaged"
  "board time limit 0|BOARDRT_BOARD_OPTIONS=--time-limit 0|2|run-emulated-board: BOARDRT_BOARD_OPTIONS: $limit_line '0'"
  "board time limit 86401|BOARDRT_BOARD_OPTIONS=-t 86401|2|run-emulated-board: BOARDRT_BOARD_OPTIONS: $limit_line '86401'"
  "board time limit 1e3|BOARDRT_BOARD_OPTIONS=--time-limit=1e3|2|run-emulated-board: BOARDRT_BOARD_OPTIONS: $limit_line '1e3'"
  "board time limit without its value|BOARDRT_BOARD_OPTIONS=--no-chip -t|2|run-emulated-board: BOARDRT_BOARD_OPTIONS: -t needs a value (--help lists the options)"
  "board.sh --time-limit 08|--time-limit 08|125|$damaged"
  "board.sh --time-limit 86400|--time-limit 86400|125|$damaged"
  "board.sh --time-limit of 20 digits|-t 99999999999999999999|2|board.sh: $limit_line '99999999999999999999'"
  "board.sh --time-limit -5|--time-limit=-5|2|board.sh: $limit_line '-5'"
  "board.sh --machine without its value|--machine|2|board.sh: --machine needs a value (--help lists the options)"
)
for entry in "${settings[@]}"; do
  IFS='|' read -r setting given want_status want_line <<<"$entry"
  case $given in
    BOARDRT_*)
      CASE="run-emulated-board.sh, $setting"
      run_script BOARDRT_BOARD_CACHE="$cache" "$given" -- "$run_emulated" 24
      ;;
    *)
      CASE="$setting"
      read -r -a args <<<"$given"
      if [ "$want_status" = 125 ]; then
        args+=(-- true)
      fi
      run_script BOARDRT_BOARD_CACHE="$cache" -- "$root/scripts/emulated-board/board.sh" "${args[@]}"
      ;;
  esac
  expect_end "$want_status" "$want_line"
done

# The shared reader of those numbers, value by value.
CASE="decimal_in_range 0 10000"
for entry in 0:0 00:0 08:8 010:10 0010000:10000 10000:10000 7:7 \
             10001: 99999999999999999999: 000000000000000000001:1 -1: +1: " 1": 1e3: "": 0x10: 1.0:; do
  value=${entry%:*}
  want=${entry##*:}
  got=$(decimal_in_range "$value" 0 10000) || got=
  expect=${want:-(refused)}
  expect_got=${got:-(refused)}
  if [ "$expect" = "$expect_got" ]; then
    ok "'$value' gives $expect"
  else
    not_ok "'$value' gives $expect, not $expect_got"
  fi
done

summary
