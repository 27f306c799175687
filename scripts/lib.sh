# SPDX-License-Identifier: MIT
# Shared helpers for the project's scripts (sourced, not run).
# shellcheck shell=bash

# as_root_prefix: sets $as_root to what runs a command as root here (nothing
# for root, sudo otherwise; sudo -n without a terminal, where it cannot ask),
# or returns 1 with the reason in $as_root_problem.
as_root_prefix() {
    as_root=""
    as_root_problem=""
    [ "$(id -u)" -eq 0 ] && return 0
    if ! command -v sudo >/dev/null 2>&1; then
        as_root_problem="not root, and sudo is not installed"
        return 1
    fi
    as_root="sudo"
    if ! [ -t 0 ]; then
        as_root="sudo -n"
        if ! sudo -n true 2>/dev/null; then
            as_root_problem="not root, and sudo needs a password but there is no terminal to ask on"
            return 1
        fi
    fi
}

# apt_reason LOG...: why the apt-get or dpkg runs whose output is in the
# LOGs failed, in a few words; empty when their output shows no known cause.
apt_reason() {
    if grep -qsE "Failed to fetch|Could not connect|Could not resolve|Temporary failure resolving|Connection failed|Network is unreachable|No route to host|Connection timed out|Unable to connect" "$@"; then
        echo "no package source answered (network down, or the sources in /etc/apt unreachable)"
    elif grep -qsE "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$@"; then
        echo "the package system is busy (another apt-get or dpkg is running)"
    elif grep -qsE "Unable to locate package|has no installation candidate|has no candidate|Couldn't find any package|not available, but is referred to" "$@"; then
        echo "not in the package lists (no package source for this release and architecture)"
    elif grep -qsE "No space left on device" "$@"; then
        echo "no space left on the disk"
    elif grep -qsE "Permission denied|are you root" "$@"; then
        echo "permission denied (run as root)"
    fi
}

# apt_first_error LOG: apt's first error line, without its "E: ".
apt_first_error() {
    sed -n 's/^E: //p' "$1" | head -n 1
}

# apt_install PACKAGE...: installs the Debian packages that are missing.
# Runs apt-get update first, as a fresh machine's package lists may be stale;
# a missing NAME:armhf adds the armhf architecture before that. When they
# cannot be installed, prints one line on standard error naming them, why,
# and the commands that install them by hand, and returns 1. apt-get's own
# output is kept out of sight.
apt_install() {
    local who=${0##*/}
    who=${who%.sh}
    local missing=() pkg
    for pkg in "$@"; do
        case $(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null) in
            *"install ok installed"*) ;;
            *) missing+=("$pkg") ;;
        esac
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local list="${missing[*]}" add_arch=0
    case " $list" in
        *:armhf*) dpkg --print-foreign-architectures | grep -qx armhf || add_arch=1 ;;
    esac
    local root_ok=1 p="" how="install them by hand with"
    as_root_prefix || root_ok=0
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then p="sudo "; else how="install them by hand as root with"; fi
    fi
    local by_hand="${p}apt-get update && ${p}apt-get install $list"
    [ $add_arch = 0 ] || by_hand="${p}dpkg --add-architecture armhf && $by_hand"

    apt_cannot() {
        echo "$who: cannot install $list: $1; $how: $by_hand" >&2
    }
    if [ $root_ok = 0 ]; then
        apt_cannot "$as_root_problem"
        return 1
    fi

    echo ">> installing: $list"
    local logs
    logs=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-apt.XXXXXX") || return 1
    # shellcheck disable=SC2206 # $as_root is "", "sudo" or "sudo -n": split on purpose
    local apt=($as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=120)
    local rc=0 reason
    if [ $add_arch = 1 ] && ! $as_root dpkg --add-architecture armhf >"$logs/arch" 2>&1; then
        reason=$(apt_reason "$logs/arch")
        apt_cannot "dpkg --add-architecture armhf failed (${reason:-$(head -n 1 "$logs/arch")})"
        rc=1
    elif ! "${apt[@]}" update >"$logs/update" 2>&1; then
        reason=$(apt_reason "$logs/update")
        apt_cannot "${reason:-apt-get update failed ($(apt_first_error "$logs/update"))}"
        rc=1
    elif ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >"$logs/install" 2>&1; then
        # A package missing from the lists because a source did not answer:
        # that shows in the update's warnings, not in its status.
        reason=$(apt_reason "$logs/install")
        case $reason in
            "not in the package lists"*) reason=$(apt_reason "$logs/update" "$logs/install") ;;
        esac
        apt_cannot "${reason:-apt-get install failed ($(apt_first_error "$logs/install"))}"
        rc=1
    fi
    rm -rf "$logs"
    return $rc
}

# stage NAME COMMAND...: runs one stage of a script and records its time.
STAGE_TIMES=()
stage() {
    local name="$1"; shift
    local start=$SECONDS
    echo
    echo "=== $name"
    "$@"
    local rc=$?
    STAGE_TIMES+=("$(printf '%-28s %4ds  %s' "$name" $((SECONDS - start)) \
        "$([ $rc -eq 0 ] && echo ok || echo FAILED)")")
    return $rc
}

print_stage_times() {
    echo
    echo "=== stage times"
    printf '%s\n' "${STAGE_TIMES[@]}"
}

# build_jobs: parallel jobs for builds and test runs: BOARDRT_JOBS, else the
# processor count up to 4 (machines often report more processors than their
# CPU quota lets them use).
build_jobs() {
    local n=${BOARDRT_JOBS:-$(nproc)}
    [ -n "${BOARDRT_JOBS:-}" ] || [ "$n" -le 4 ] || n=4
    echo "$n"
}

# decimal_in_range VALUE MIN MAX: prints VALUE as a plain decimal number
# when it is one (digits only; leading zeros do not make it octal) from MIN
# to MAX; returns 1, printing nothing, otherwise.
decimal_in_range() {
    local v=$1
    case $v in ''|*[!0-9]*) return 1 ;; esac
    v=${v#"${v%%[!0]*}"}
    v=${v:-0}
    # More digits than any range here: refused before the shell's 64-bit
    # arithmetic could wrap it.
    [ ${#v} -le 18 ] && [ "$v" -ge "$2" ] && [ "$v" -le "$3" ] || return 1
    echo "$v"
}

# The BOARDRT_* environment settings of the project's scripts, all of them:
# one exported for another script (the board's cache for bootstrap, say) is
# not a typo of this one's.
boardrt_environment_settings=(BOARDRT_PASSES BOARDRT_JOBS BOARDRT_BOARD_OPTIONS
    BOARDRT_BOARD_CACHE BOARDRT_I2C_DEVICE BOARDRT_CALLGRIND_LOW BOARDRT_CALLGRIND_HIGH)

# refuse_unknown_settings WHO KNOWN...: ends the script with status 2 and one
# line when the environment holds a BOARDRT_* setting that is neither among
# KNOWN nor another script's, as boardsim refuses a BOARD_* setting it does
# not know (a misspelt name would otherwise be ignored without a word).
refuse_unknown_settings() {
    local who=$1 name known
    shift
    for name in $(compgen -e); do
        case $name in BOARDRT_*) ;; *) continue ;; esac
        for known in "$@" "${boardrt_environment_settings[@]}"; do
            [ "$name" != "$known" ] || continue 2
        done
        echo "$who: unknown setting $name (its settings: $*)" >&2
        exit 2
    done
}

# step WHO WHAT: one line on standard error saying what the script does now.
step() {
    echo "$1: $2" >&2
}
