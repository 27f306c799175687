#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every C++ source of the project is in the house style of
# .clang-format. With --fix, rewrites the files that are not.
#
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${sources[@]}"
    exit 0
fi
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "check-format: the files above are not in the house style; scripts/check-format.sh --fix rewrites them" >&2
    exit 1
fi
echo "check-format: ${#sources[@]} files in the house style"
