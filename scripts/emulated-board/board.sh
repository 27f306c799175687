#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a shell command line on an emulated ARMv7 board: QEMU system emulation
# with Debian's armmp kernel, QEMU's DS1338 clock-chip model at 0x68 and the
# user's chips (QEMU's I2C models) on the I2C bus that the board's
# /dev/i2c-2 (or the configured device) reaches through the kernel's
# i2c-dev, busybox for a shell, and the project's armhf programs on the PATH.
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
      --device MODEL,address=A[,PROP=V...]
                       one of QEMU's I2C chip models on the board's bus, at
                       the 7-bit address A (0x03 to 0x77, free); repeatable,
                       e.g. --device at24c-eeprom,address=0x51,rom-size=256
                            --device tmp105,address=0x48,temperature=25000
      --i2c-device /dev/i2c-N
                       the device the board's bus appears as (default
                       $BOARDRT_I2C_DEVICE, else /dev/i2c-2; N 0 to 255)
      --no-i2c-dev     do not load i2c-dev: no /dev/i2c-* on the board
      --kernel-rtc     bind the kernel's own RTC driver to the chip at 0x68
      --smbus-stub chip_addr=A[,A...][,functionality=MASK]
                       load the kernel's SMBus simulator i2c-stub with these
                       parameters: an SMBus-only adapter with its chips; its
                       bus number is in $BOARD_SMBUS_STUB_BUS on the board
      --bus-is-stub    the board's device (--i2c-device) names i2c-stub's
                       adapter instead of the board's bus, so that programs
                       built for it run on the stub (needs --smbus-stub)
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
Environment: BOARDRT_BOARD_CACHE (default build/emulated-board/cache),
BOARDRT_I2C_DEVICE (default of --i2c-device).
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
device_words=()
smbus_stub_words=
bus_is_stub=0
i2c_device=${BOARDRT_I2C_DEVICE:-/dev/i2c-2}

while [ $# -gt 0 ]; do
  case $1 in
    -m|--machine) machine=$(value_of "$@"); shift 2 ;;
    --machine=*) machine=${1#*=}; shift ;;
    --no-chip) chip=0; shift ;;
    --device) device_words+=("$(value_of "$@")"); shift 2 ;;
    --device=*) device_words+=("${1#*=}"); shift ;;
    --i2c-device) i2c_device=$(value_of "$@"); shift 2 ;;
    --i2c-device=*) i2c_device=${1#*=}; shift ;;
    --no-i2c-dev) i2c_dev=0; shift ;;
    --kernel-rtc) kernel_rtc=1; shift ;;
    --smbus-stub) smbus_stub_words=$(value_of "$@"); shift 2 ;;
    --smbus-stub=*) smbus_stub_words=${1#*=}; shift ;;
    --bus-is-stub) bus_is_stub=1; shift ;;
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

# The board's bus as programs see it: /dev/i2c-N.
case $i2c_device in
  /dev/i2c-[0-9]*) link_bus=${i2c_device#/dev/i2c-} ;;
  *) link_bus=x ;;
esac
link_bus=$(decimal_in_range "$link_bus" 0 255) ||
  bad_option "the I2C device must be /dev/i2c-N with N from 0 to 255 (decimal), not '$i2c_device'"

# Per board: the QEMU bus that carries the clock and the user's chips, the
# device-tree node of its controller (for /init) and the addresses its
# models already take there.
case $machine in
  vexpress-a9)
    dtb=vexpress-v2p-ca9.dtb
    console=ttyAMA0
    machine_opts=(-M vexpress-a9 -m 512 -audiodev "none,id=snd0" -global pl041.audiodev=snd0
                  -serial stdio)
    # One bus (the display's DDC bus), linked as /dev/i2c-N: its display
    # bridge (sii9022) at 0x39 and the monitor's read-only EDID memory
    # (i2c-ddc) at 0x50 come with the board.
    chip_bus=i2c
    bus_node=i2c@16000
    taken="0x39:board-sii9022 0x50:board-i2c-ddc"
    ;;
  sabrelite)
    dtb=imx6q-sabrelite.dtb
    console=ttymxc1
    machine_opts=(-M sabrelite -m 1G -smp 1 -serial null -serial stdio)
    # Three controllers, i2c-bus.0..2, the kernel's i2c-0..2 in that order;
    # nothing answers on any of them. /dev/i2c-0..2 is that bus itself; a
    # higher N is a link to i2c-2.
    controllers=(i2c@21a0000 i2c@21a4000 i2c@21a8000)
    n=$link_bus
    [ "$n" -le 2 ] || n=2
    chip_bus=i2c-bus.$n
    bus_node=${controllers[$n]}
    taken=
    ;;
  *) bad_option "unknown machine $machine (vexpress-a9, sabrelite)" ;;
esac
[ "$chip" = 0 ] || taken="$taken 0x68:clock"

# The user's chips: MODEL,address=A[,PROP=V...], checked word by word, since
# they become one -device option of QEMU (whose words are comma-separated
# KEY=VALUE properties): a plain model name, a 7-bit address that is free,
# plain property names and values; the bus is board.sh's to give.
device_opts=()
device_models=()
device_props=()
for word in "${device_words[@]}"; do
  [[ ! $word =~ [[:space:]] ]] || bad_option "--device '$word': no blanks or line breaks in a chip's words"
  IFS=, read -r -a parts <<<"$word,"
  model=${parts[0]:-}
  [[ $model =~ ^[a-z][a-z0-9_.-]*$ ]] ||
    bad_option "--device $word: the model must be a plain name such as tmp105 or at24c-eeprom (letters, digits, _ . -), not '$model'"
  address=
  props=()
  rom_size=
  for kv in "${parts[@]:1}"; do
    [ -n "$kv" ] || bad_option "--device $word: an empty property (a comma too many?)"
    key=${kv%%=*}
    value=${kv#*=}
    [ "$key" != "$kv" ] || bad_option "--device $word: '$kv' is not PROP=VALUE"
    [[ $key =~ ^[a-z][a-z0-9_-]*$ ]] ||
      bad_option "--device $word: property '$key' is not a plain name (letters, digits, _ -)"
    [[ $value =~ ^[A-Za-z0-9_.:+-]+$ ]] ||
      bad_option "--device $word: the value of $key must be a plain word (letters, digits, _ . : + -), not '$value'"
    case $key in
      address)
        [ -z "$address" ] || bad_option "--device $word: address given twice"
        address=$value ;;
      bus) bad_option "--device $word: no bus= (the chip goes on the board's bus, $i2c_device)" ;;
      id|drive|driver) bad_option "--device $word: no $key= (board.sh gives QEMU no such thing)" ;;
      *)
        [ "$key" != rom-size ] || rom_size=$value
        props+=("$key=$value") ;;
    esac
  done
  [ -n "$address" ] || bad_option "--device $word: address=A is missing (a 7-bit address, 0x03 to 0x77)"
  if [[ $address =~ ^0[xX][0-9a-fA-F]{1,2}$ ]]; then
    a=$((address))
  elif [[ $address =~ ^[0-9]{1,3}$ ]]; then
    a=$((10#$address))
  else
    a=-1
  fi
  if [ "$a" -lt 3 ] || [ "$a" -gt 119 ]; then
    bad_option "--device $word: the address must be a 7-bit address from 0x03 to 0x77 (0x.. or decimal), not '$address'"
  fi
  address=$(printf '0x%02x' "$a")
  for t in $taken; do
    [ "${t%%:*}" = "$address" ] || continue
    why="taken on $machine's bus by ${t#*:}"
    case $t in
      *:clock) why="taken by the clock chip (ds1338; --no-chip removes it)" ;;
      *:board-*) why="taken by the board's own ${t#*:board-}" ;;
    esac
    bad_option "--device $word: address $address is $why"
  done
  taken="$taken $address:$model"
  if [ "$model" = at24c-eeprom ]; then
    # QEMU 7.2's model divides by its size on the first write (SIGFPE at 0),
    # and its address counter is 16 bits wide.
    if [ -z "$rom_size" ]; then
      bad_option "--device $word: at24c-eeprom needs rom-size=BYTES (1 to 65536): QEMU's model without it dies at the first write"
    fi
    rs=$(decimal_in_range "$rom_size" 1 65536) ||
      bad_option "--device $word: rom-size must be a decimal number of bytes from 1 to 65536, not '$rom_size'"
    props=("${props[@]/#rom-size=*/rom-size=$rs}")
  fi
  case $model in
    aspeed.i2c.slave|pxa2xx-i2c-slave)
      # Parts of their SoCs' controllers: on this bus QEMU 7.2 dies
      # (SIGSEGV) at the first transfer that reaches them.
      bad_option "--device $word: $model belongs to its SoC's I2C controller; QEMU dies at the first transfer to it on this bus" ;;
  esac
  device_models+=("$model")
  device_props+=("${props[*]}")
  device_opts+=(-device "$model,id=boardrt-dev${#device_models[@]},bus=$chip_bus,address=$address${props[*]:+,}$(IFS=,; printf '%s' "${props[*]}")")
done

# The stub's parameters as insmod takes them: NAME=VALUE words, a value a
# comma-separated list where the module takes one (chip_addr=0x50,0x68).
smbus_stub=
if [ -n "$smbus_stub_words" ]; then
  [ "$i2c_dev" = 1 ] || bad_option "--smbus-stub needs i2c-dev (leave out --no-i2c-dev)"
  IFS=, read -r -a parts <<<"$smbus_stub_words,"
  for word in "${parts[@]}"; do
    if [[ $word =~ ^(chip_addr|functionality|bank_reg|bank_mask|bank_start|bank_end)=(.*)$ ]]; then
      smbus_stub="$smbus_stub${smbus_stub:+ }${BASH_REMATCH[1]}="
      word=${BASH_REMATCH[2]}
    elif [ -z "$smbus_stub" ] || [[ $word == *=* ]]; then
      bad_option "--smbus-stub $smbus_stub_words: '$word' is not one of i2c-stub's parameters (chip_addr, functionality, bank_reg, bank_mask, bank_start, bank_end)"
    else
      smbus_stub="$smbus_stub,"
    fi
    [[ $word =~ ^(0[xX][0-9a-fA-F]{1,8}|[0-9]{1,10})$ ]] ||
      bad_option "--smbus-stub $smbus_stub_words: '$word' is not a number (0x.. or decimal)"
    smbus_stub="$smbus_stub$word"
  done
  [[ " $smbus_stub" == *" chip_addr="* ]] ||
    bad_option "--smbus-stub $smbus_stub_words: chip_addr=A[,A...] is missing (i2c-stub needs its chips' addresses)"
fi
[ "$bus_is_stub" = 0 ] || [ -n "$smbus_stub" ] ||
  bad_option "--bus-is-stub needs --smbus-stub (the stub's parameters)"

# check_models_with_qemu: each model is one of this QEMU's I2C models and its
# properties are its own (qemu-system-arm -device help, MODEL,help). Sets
# qmp_sets: a model's readings (tmp105's temperature, a sensor's inputs: the
# properties without a default, strings aside) go back to their power-on
# values when the board is reset, after -device set them; they are set again
# through QEMU's monitor once the board runs, one QMP qom-set command a line.
check_models_with_qemu() {
  local i model known help key value type json kv
  qmp_sets=()
  [ ${#device_models[@]} -gt 0 ] || return 0
  known=$(qemu-system-arm -device help 2>/dev/null | sed -n 's/^name "\([^"]*\)", bus i2c-bus.*/\1/p')
  for i in "${!device_models[@]}"; do
    model=${device_models[$i]}
    grep -qxF "$model" <<<"$known" ||
      bad_option "--device ${device_words[$i]}: $model is not one of QEMU's I2C models (qemu-system-arm -device help lists them: bus i2c-bus)"
    help=$(qemu-system-arm -device "$model,help" 2>/dev/null | sed -n 's/^  \([a-z0-9_-]*\)=<\([a-z0-9]*\)> *\(.*\)$/\1 \2 \3/p')
    for kv in address=0 ${device_props[$i]}; do
      key=${kv%%=*}
      value=${kv#*=}
      type=$(awk -v k="$key" '$1 == k { print $2 }' <<<"$help")
      [ -n "$type" ] ||
        bad_option "--device ${device_words[$i]}: $model has no property $key (it has: $(awk '{ print $1 }' <<<"$help" | paste -sd, - | sed 's/,/, /g'))"
      awk -v k="$key" '$1 == k && !/default:/ { f = 1 } END { exit !f }' <<<"$help" || continue
      case $type in
        int*|uint*)
          [[ $value =~ ^-?(0x[0-9a-fA-F]+|[0-9]+)$ ]] ||
            bad_option "--device ${device_words[$i]}: $key takes a whole number, not '$value'"
          json=$((value)) ;;
        bool)
          case $value in
            on|yes|true) json=true ;;
            off|no|false) json=false ;;
            *) bad_option "--device ${device_words[$i]}: $key takes on or off, not '$value'" ;;
          esac ;;
        *) continue ;;
      esac
      qmp_sets+=("{\"execute\":\"qom-set\",\"arguments\":{\"path\":\"/machine/peripheral/boardrt-dev$((i + 1))\",\"property\":\"$key\",\"value\":$json},\"id\":\"$i $key=$value\"}")
    done
  done
}
if command -v qemu-system-arm >/dev/null; then
  check_models_with_qemu
fi
[ "$check_options" = 0 ] || exit 0

# The cache first: a missing or damaged one is named at once, before
# anything else is done. board.sh only looks: scripts/bootstrap.sh board
# (or fetch.sh) fills it, so that no test downloads anything.
cache=${BOARDRT_BOARD_CACHE:-$root/build/emulated-board/cache}
pieces=$("$here/fetch.sh" --check "$cache") || exit 125
if [ -n "$smbus_stub" ]; then
  stub_module=$("$here/build-smbus-stub.sh" --check "$pieces") || exit 125
fi

if ! command -v qemu-system-arm >/dev/null || ! command -v cpio >/dev/null; then
  echo "board.sh: qemu-system-arm or cpio is not installed (scripts/bootstrap.sh target installs them)" >&2
  exit 125
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-board.XXXXXX")
qpid=
setpid=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  [ -z "$setpid" ] || kill "$setpid" 2>/dev/null || true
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
[ -z "$smbus_stub" ] || cp "$stub_module" "$tree/lib/modules/i2c-stub.ko"
cp "$here/init" "$tree/init"
for f in "${bins[@]}"; do
  install -m 0755 "$f" "$tree/usr/bin/"
done
cat >"$tree/etc/board.conf" <<CONF
BOARD=$machine
I2C_DEV=$i2c_dev
KERNEL_RTC=$kernel_rtc
SMBUS_STUB='$smbus_stub'
BUS_IS_STUB=$bus_is_stub
BUS_NODE=$bus_node
LINK_BUS=$link_bus
CONF
printf '%s\n' "$command_line" >"$tree/etc/board-command"
(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc -R +0:+0 --quiet >"$run/initramfs.cpio")

chip_opts=()
[ "$chip" = 1 ] && chip_opts=(-device "ds1338,bus=$chip_bus,address=0x68")

mkfifo "$run/console"
monitor_opts=()
if [ ${#qmp_sets[@]} -gt 0 ]; then
  # QEMU opens both ends of these pipes itself (read-write): nothing blocks.
  mkfifo "$run/monitor.in" "$run/monitor.out"
  # shellcheck disable=SC2054 # the commas are QEMU's
  monitor_opts=(-chardev "pipe,id=boardrt-mon,path=$run/monitor" -mon chardev=boardrt-mon,mode=control)
fi
timeout -k 5 "$limit" qemu-system-arm "${machine_opts[@]}" "${chip_opts[@]}" "${device_opts[@]}" "${monitor_opts[@]}" \
  -display none -monitor none -no-reboot \
  -rtc "base=$rtc_base" \
  -kernel "$pieces/vmlinuz" -dtb "$pieces/$dtb" -initrd "$run/initramfs.cpio" \
  -append "console=$console panic=-1 loglevel=1" \
  </dev/null >"$run/console" 2>"$run/qemu.err" &
qpid=$!

# The models' readings, set once the board runs (see check_models_with_qemu),
# beside the console (QEMU starts once the console's reader below is there).
# An answer other than success stops the board; the property is named after.
# shellcheck disable=SC2317 # run in the background
set_readings() {
  local answered=0 reply what i desc
  exec 3<>"$run/monitor.out"
  { echo '{"execute":"qmp_capabilities"}'; printf '%s\n' "${qmp_sets[@]}"; } |
    timeout 30 tee "$run/monitor.in" >/dev/null || true
  while [ "$answered" -le ${#qmp_sets[@]} ] && IFS= read -r -t 30 reply <&3; do
    case $reply in
      *'"return"'*) answered=$((answered + 1)) ;;
      *'"error"'*)
        what=$(sed -n 's/.*"id": *"[0-9]* \([^"]*\)".*/\1/p' <<<"$reply")
        i=$(sed -n 's/.*"id": *"\([0-9]*\) .*/\1/p' <<<"$reply")
        desc=$(sed -n 's/.*"desc": *"\([^"]*\)".*/\1/p' <<<"$reply")
        echo "board.sh: --device ${device_words[${i:-0}]}: QEMU refused $what: $desc" >"$run/refused"
        break ;;
    esac
  done
  if [ ! -e "$run/refused" ] && [ "$answered" -le ${#qmp_sets[@]} ]; then
    echo "board.sh: QEMU's monitor did not answer the setting of the chips' readings" >"$run/refused"
  fi
  if [ -e "$run/refused" ]; then
    kill "$qpid" 2>/dev/null || true
  fi
}
if [ ${#qmp_sets[@]} -gt 0 ]; then
  set_readings &
  setpid=$!
fi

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
if [ -n "$setpid" ]; then
  kill "$setpid" 2>/dev/null || true
  wait "$setpid" 2>/dev/null || true
  setpid=
fi
if [ -s "$run/refused" ]; then
  cat "$run/refused" >&2
  exit 2
fi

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
