#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every C++ source of the project is in the house style of
# .clang-format, naming each file it checks. With --fix, rewrites the files
# that are not.
#
#   scripts/check-format.sh [--fix]
#
# The files: in a git checkout those git knows (tracked, or new and not
# ignored), elsewhere (an exported tree, a source tarball) every *.cpp and
# *.h outside build/. No file to check is a failure, never a pass.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed (scripts/bootstrap.sh installs it)" >&2
    exit 1
fi
if command -v git >/dev/null && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
        LC_ALL=C sort -u)
    from="git ls-files"
else
    mapfile -t sources < <(find . \( -path ./build -o -path ./.git -o -path ./.cache \) -prune -o \
        -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | LC_ALL=C sort)
    from="find (not a git checkout)"
fi
# A file git still lists but that is gone (deleted, not yet committed).
existing=()
for f in "${sources[@]}"; do
    [ -f "$f" ] && existing+=("$f")
done
sources=("${existing[@]}")
if [ ${#sources[@]} -eq 0 ]; then
    echo "check-format: no C++ source found (by $from): nothing was checked" >&2
    exit 1
fi
echo "check-format: ${#sources[@]} files (by $from):"
printf '  %s\n' "${sources[@]}"
if [ "${1:-}" = --fix ]; then
    clang-format -i "${sources[@]}"
    exit 0
fi
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "check-format: the files above are not in the house style; scripts/check-format.sh --fix rewrites them" >&2
    exit 1
fi
echo "check-format: ${#sources[@]} files in the house style"
