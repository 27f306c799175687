#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy on the product code (the libraries, rtc-test, the simulated
# board, the examples) with the checks of .clang-tidy, naming each file it
# checks. The files and their flags come from BUILD/compile_commands.json,
# a configure of the project (the checks preset: no tests built);
# everything under tests/ and bench/ is left out. Any finding fails, as
# does no file to check.
#
#   scripts/check-tidy.sh BUILD [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:?usage: scripts/check-tidy.sh BUILD [FILE...]}
shift
tidy=
for t in clang-tidy-14 clang-tidy; do
  if command -v "$t" >/dev/null; then tidy=$t; break; fi
done
if [ -z "$tidy" ]; then
  echo "check-tidy: clang-tidy is not installed (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: $build/compile_commands.json not found: configure first (cmake --preset checks)" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    sed "s|^$root/||" | grep -vE '^(tests|bench|build)/' | grep -v '^/' | LC_ALL=C sort -u)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check-tidy: no product source in $build/compile_commands.json: nothing was checked" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} files ($("$tidy" --version | sed -n 's/.*version /clang-tidy /p' | head -n 1)):"
printf '  %s\n' "${files[@]}"

jobs=${BOARDRT_JOBS:-2}
log=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-tidy.XXXXXX")
trap 'rm -rf "$log"' EXIT
# Two files at a time; each one's findings kept apart, shown at the end.
status=0
# shellcheck disable=SC2016 # the inner sh expands them
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c \
  '"$1" -p "$2" --quiet "$3" >"$4/$(echo "$3" | tr / _).log" 2>&1 || echo "$3" >>"$4/failed"' \
  tidy "$tidy" "$build" {} "$log"
for f in "$log"/*.log; do
  grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' \
    "$f" || true
done
if [ -s "$log/failed" ]; then
  echo "check-tidy: findings in: $(tr '\n' ' ' <"$log/failed")" >&2
  status=1
else
  echo "check-tidy: ${#files[@]} files, no finding"
fi
exit $status
