#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a shell command line on an emulated ARMv7 board: QEMU system emulation
# with Debian's armmp kernel, QEMU's DS1338 clock-chip model at 0x68 on the
# I2C bus that the board's /dev/i2c-2 reaches through the kernel's i2c-dev,
# busybox for a shell, and the project's armhf programs on the PATH.
#
# Prints what the command prints (no console carriage returns, no kernel
# messages), powers the board off and exits with the command's status.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/lib.sh"

usage() {
  cat <<'USAGE'
usage: board.sh [options] [--] COMMAND LINE...

Boots the emulated board, runs COMMAND LINE with its busybox sh (the words
are joined with blanks, as ssh does), prints its output, powers off and
exits with the command's status.

options:
  -m, --machine NAME   vexpress-a9 (default) or sabrelite
      --no-chip        no clock chip on the bus
      --no-i2c-dev     do not load i2c-dev: no /dev/i2c-* on the board
      --kernel-rtc     bind the kernel's own RTC driver to the chip at 0x68
  -t, --time-limit S   stop the board after S seconds (1 to 86400, decimal;
                       default 180); exit 124
  -b, --bin FILE       put FILE into /usr/bin on the board (repeatable);
                       default: rtc-test and boardrt-target-tests from
                       build/armhf, when built
      --rtc-base DATE  the emulated clock's start (default 2024-01-10T00:00:00)
  -v, --verbose        show the whole console: boot messages and kernel
      --check-options  check the options and exit: 0 when they are good
  -h, --help           this text

Exit status: the command's; 2 for a bad option (one line says which); 124
when the time limit ended the run; 125 when the board gave no result, or
could not start (its kernel and busybox could not be had, or a file of the
cache is damaged: one line names it and the command that fills it again).
Environment: BOARDRT_BOARD_CACHE (default build/emulated-board/cache).
USAGE
}

# bad_option WHAT: one line, status 2.
bad_option() {
  echo "board.sh: $*" >&2
  exit 2
}

# The value of an option that takes one: $2, which must be there.
value_of() {
  [ $# -ge 2 ] || bad_option "$1 needs a value (--help lists the options)"
  printf '%s' "$2"
}

machine=vexpress-a9
chip=1
i2c_dev=1
kernel_rtc=0
limit=180
rtc_base=2024-01-10T00:00:00
verbose=0
check_options=0
bins=()

while [ $# -gt 0 ]; do
  case $1 in
    -m|--machine) machine=$(value_of "$@"); shift 2 ;;
    --machine=*) machine=${1#*=}; shift ;;
    --no-chip) chip=0; shift ;;
    --no-i2c-dev) i2c_dev=0; shift ;;
    --kernel-rtc) kernel_rtc=1; shift ;;
    -t|--time-limit) limit=$(value_of "$@"); shift 2 ;;
    --time-limit=*) limit=${1#*=}; shift ;;
    -b|--bin) bins+=("$(value_of "$@")"); shift 2 ;;
    --bin=*) bins+=("${1#*=}"); shift ;;
    --rtc-base) rtc_base=$(value_of "$@"); shift 2 ;;
    --rtc-base=*) rtc_base=${1#*=}; shift ;;
    -v|--verbose) verbose=1; shift ;;
    --check-options) check_options=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) bad_option "unknown option $1 (--help lists the options)" ;;
    *) break ;;
  esac
done
limit_given=$limit
limit=$(decimal_in_range "$limit" 1 86400) ||
  bad_option "the time limit must be a whole number of seconds from 1 to 86400 (decimal), not '$limit_given'"
[ $# -gt 0 ] || [ "$check_options" = 1 ] || { usage >&2; exit 2; }
command_line="$*"

if [ ${#bins[@]} -eq 0 ]; then
  for f in "$root/build/armhf/app/rtc-test" "$root/build/armhf/tests/target/boardrt-target-tests"; do
    [ -x "$f" ] && bins+=("$f")
  done
fi

case $machine in
  vexpress-a9)
    dtb=vexpress-v2p-ca9.dtb
    console=ttyAMA0
    machine_opts=(-M vexpress-a9 -m 512 -audiodev "none,id=snd0" -global pl041.audiodev=snd0
                  -serial stdio)
    chip_bus=i2c
    ;;
  sabrelite)
    dtb=imx6q-sabrelite.dtb
    console=ttymxc1
    machine_opts=(-M sabrelite -m 1G -smp 1 -serial null -serial stdio)
    chip_bus=i2c-bus.2
    ;;
  *) bad_option "unknown machine $machine (vexpress-a9, sabrelite)" ;;
esac
[ "$check_options" = 0 ] || exit 0

# The cache first: a damaged one is named at once, before anything else is done.
cache=${BOARDRT_BOARD_CACHE:-$root/build/emulated-board/cache}
pieces=$("$here/fetch.sh" "$cache") || exit 125

if ! command -v qemu-system-arm >/dev/null || ! command -v cpio >/dev/null; then
  "$root/scripts/install-target-deps.sh"
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-board.XXXXXX")
qpid=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  if [ -n "$qpid" ] && kill -0 "$qpid" 2>/dev/null; then
    kill "$qpid" 2>/dev/null || true
    wait "$qpid" 2>/dev/null || true
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The initramfs: busybox, the modules, our /init, the programs and the command.
tree=$run/root
mkdir -p "$tree/bin" "$tree/etc" "$tree/usr/bin" "$tree/lib/modules"
cp "$pieces/busybox" "$tree/bin/busybox"
ln -s busybox "$tree/bin/sh"
cp "$pieces"/modules/*.ko "$tree/lib/modules/"
cp "$here/init" "$tree/init"
for f in "${bins[@]}"; do
  install -m 0755 "$f" "$tree/usr/bin/"
done
cat >"$tree/etc/board.conf" <<CONF
BOARD=$machine
I2C_DEV=$i2c_dev
KERNEL_RTC=$kernel_rtc
CONF
printf '%s\n' "$command_line" >"$tree/etc/board-command"
(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc -R +0:+0 --quiet >"$run/initramfs.cpio")

chip_opts=()
[ "$chip" = 1 ] && chip_opts=(-device "ds1338,bus=$chip_bus,address=0x68")

mkfifo "$run/console"
timeout -k 5 "$limit" qemu-system-arm "${machine_opts[@]}" "${chip_opts[@]}" \
  -display none -monitor none -no-reboot \
  -rtc "base=$rtc_base" \
  -kernel "$pieces/vmlinuz" -dtb "$pieces/$dtb" -initrd "$run/initramfs.cpio" \
  -append "console=$console panic=-1 loglevel=1" \
  </dev/null >"$run/console" 2>"$run/qemu.err" &
qpid=$!

# Between the markers the command's output passes through unchanged (lines
# carrying a kernel timestamp excepted); should the console still add CRs,
# one before each line feed is removed. The marker's leading line feed is
# ours: it is dropped when the output already ended with one, otherwise the
# last line is printed without a line feed. What /init found wrong before
# the command comes on standard error.
awk -v verbose="$verbose" -v statusfile="$run/status" -v begunfile="$run/begun" '
  function out(s) { printf "%s", s; fflush() }
  !on && /@@BOARD-FAULT .*@@/ {
    fault = $0; sub(/^.*@@BOARD-FAULT /, "", fault); sub(/@@.*$/, "", fault)
    printf "board.sh: on the board: %s\n", fault >"/dev/stderr"; fflush("/dev/stderr")
  }
  !on && /@@BOARD-BEGIN@@/ {
    on = 1; crs = /\r$/
    print "" >begunfile; close(begunfile)
    if (verbose) out($0 "\n")
    next
  }
  !on { if (verbose) out($0 "\n"); next }
  on == 1 {
    line = $0
    if (crs) sub(/\r$/, "", line)
    if (line ~ /^@@BOARD-END -?[0-9]+@@$/) {
      status = line; sub(/^@@BOARD-END /, "", status); sub(/@@$/, "", status)
      print status >statusfile; close(statusfile)
      if (held && pending != "") out(pending)
      on = 2
      if (!verbose) exit 0
      next
    }
    if (line ~ /^\[ *[0-9]+\.[0-9]+\] /) next
    if (held) out(pending "\n")
    pending = line; held = 1
    next
  }
  { if (verbose) out($0 "\n") }
' <"$run/console" || true

# The board powers itself off; a board that only halts is stopped.
for _ in $(seq 50); do
  kill -0 "$qpid" 2>/dev/null || break
  sleep 0.1
done
qrc=0
if kill -0 "$qpid" 2>/dev/null; then
  kill "$qpid" 2>/dev/null || true
fi
wait "$qpid" || qrc=$?
qpid=

if [ -s "$run/status" ]; then
  exit "$(cat "$run/status")"
fi
# Whether the board got as far as the command says where to look.
if [ -e "$run/begun" ]; then
  stage="while the command ran"
else
  stage="before the board started the command (kernel, busybox or /init at fault? --verbose shows the console)"
fi
if [ "$qrc" = 124 ] || [ "$qrc" = 137 ]; then
  echo "board.sh: time limit of ${limit}s reached $stage" >&2
  exit 124
fi
echo "board.sh: the board gave no result: it ended (QEMU status $qrc) $stage" >&2
[ -s "$run/qemu.err" ] && sed 's/^/qemu: /' "$run/qemu.err" >&2
exit 125
