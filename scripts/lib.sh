# Shared helpers for the project's scripts (sourced, not run).

# apt_install PACKAGE...: installs the Debian packages that are missing.
# Runs apt-get update first, as a fresh machine's package lists may be stale.
apt_install() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo ">> installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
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
