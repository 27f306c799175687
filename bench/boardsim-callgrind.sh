#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions of one transfer on the simulated board, counted by callgrind
# on bench/boardsim_transfer.c: N and 3N times {write 1, read 7} at the
# clock and one two-message I2C_RDWR, (Ir at 3N - Ir at N) / 2N, under the
# preload alone and under the boardsim command, on the default board and
# with four 64 KiB EEPROMs at 0x50..0x53.
#
#   bench/boardsim-callgrind.sh [BUILD_DIR] [N]
#
# BUILD_DIR defaults to build/release (a Release build with the bench
# targets: boardsim, boardsim_preload and boardsim_transfer); N to 2000.
# BOARDSIM_TRANSFER names the counting program when BUILD_DIR has none
# (another build of the board, for a side-by-side count).
#
# Valgrind's launcher is a dynamic program that the preload would refuse to
# exec its statically linked tool from, so the tool is started directly
# (with VALGRIND_LAUNCHER set as the launcher sets it). Under the command
# the counted process joins the command's run: a shell of the run hands
# over its environment (the shared block's name among it) and waits while
# the tool runs the program with it.
set -euo pipefail

build=${1:-build/release}
n=${2:-2000}
module=$build/boardsim/libboardsim.so
boardsim=$build/boardsim/boardsim
program=${BOARDSIM_TRANSFER:-$build/bench/boardsim_transfer}
for file in "$module" "$boardsim" "$program"; do
    [ -x "$file" ] || { echo "boardsim-callgrind: $file not built" >&2; exit 1; }
done
module=$(realpath "$module")
valgrind_lib=${VALGRIND_LIB:-/usr/libexec/valgrind}
tool=$valgrind_lib/callgrind-$(uname -m | sed 's/x86_64/amd64/')-linux
[ -x "$tool" ] || { echo "boardsim-callgrind: valgrind's callgrind is needed ($tool)" >&2; exit 1; }

# shellcheck disable=SC2054 # the commas belong to the device descriptions
eeproms=(--device 0x50=eeprom,part=24c512 --device 0x51=eeprom,part=24c512
    --device 0x52=eeprom,part=24c512 --device 0x53=eeprom,part=24c512)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# counted ENV_FILE KIND COUNT: instructions of the whole program under the
# environment ENV_FILE holds (NAME=value entries, each ended by a zero byte:
# BOARD_DEVICES holds several lines).
counted() {
    local -a vars
    mapfile -d '' -t vars <"$1"
    env -i "${vars[@]}" VALGRIND_LAUNCHER=/usr/bin/valgrind VALGRIND_LIB="$valgrind_lib" \
        "$tool" --tool=callgrind --callgrind-out-file=/dev/null "$program" "$2" "$3" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

# per_transfer ENV_FILE KIND: the instructions of one pair or one I2C_RDWR.
per_transfer() {
    local a b
    a=$(counted "$1" "$2" "$n")
    b=$(counted "$1" "$2" $((3 * n)))
    echo $(((b - a) / (2 * n)))
}

# own_env FILE BOARD_DEVICE...: the preload alone, with the devices as
# BOARD_DEVICES would give them.
own_env() {
    local file=$1
    shift
    local devices
    devices=$(printf '%s\n' "$@")
    printf '%s\0' "PATH=$PATH" "LD_PRELOAD=$module" ${devices:+"BOARD_DEVICES=$devices"} >"$file"
}

# shared_run FILE ARGS...: starts a boardsim run with ARGS whose shell puts
# its environment in FILE and waits on a pipe; stopped by shared_end.
shared_run() {
    local file=$1
    shift
    rm -f "$scratch/go"
    mkfifo "$scratch/go"
    # shellcheck disable=SC2016 # the inner shell expands them
    "$boardsim" "$@" -- sh -c 'env -0 | grep -zE "^(PATH|LD_PRELOAD|BOARD[A-Z_]*)=" >"$1.tmp" && mv "$1.tmp" "$1"; read -r _ <"$2"' \
        sh "$file" "$scratch/go" &
    shared_pid=$!
    for _ in $(seq 200); do [ -s "$file" ] && return 0; sleep 0.05; done
    echo "boardsim-callgrind: the run did not start" >&2
    exit 1
}
shared_end() {
    echo >"$scratch/go"
    wait "$shared_pid"
}

row() {  # LABEL ENV_FILE
    printf '%-44s %8s %8s\n' "$1" "$(per_transfer "$2" pair)" "$(per_transfer "$2" rdwr)"
}

printf '%-44s %8s %8s\n' "board (instructions per transfer)" "w1+r7" "I2C_RDWR"
own_env "$scratch/own" && row "preload alone" "$scratch/own"
own_env "$scratch/own4" 0x50=eeprom,part=24c512 0x51=eeprom,part=24c512 \
    0x52=eeprom,part=24c512 0x53=eeprom,part=24c512
row "preload alone, four 24c512" "$scratch/own4"
shared_run "$scratch/cmd" && row "boardsim command" "$scratch/cmd" && shared_end
shared_run "$scratch/cmd4" "${eeproms[@]}" && row "boardsim command, four 24c512" "$scratch/cmd4" && shared_end
