#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lints every shell script of the project with shellcheck, naming each file
# it checks: the files under scripts/, tests/ and bench/ whose name ends in .sh or
# whose first line starts them with sh or bash (the board's /init among
# them). Sourced files are followed, looked up beside the file that sources
# them. Works the same outside a git checkout (it looks at the files
# themselves). No script to check is a failure, never a pass.
#
#   scripts/lint-shell.sh [FILE...]     (default: all of them)
#
# A finding left on purpose carries `# shellcheck disable=SCxxxx # reason`
# on the line before it. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v shellcheck >/dev/null; then
  echo "lint-shell: shellcheck is not installed (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi

shell_scripts() {
  local f
  find scripts tests bench -type f ! -name '*.md' | LC_ALL=C sort | while IFS= read -r f; do
    case $f in
      *.sh) echo "$f" ;;
      *) if head -n 1 "$f" | grep -qaE '^#! *(/usr)?/bin/(env +)?(ba)?sh( |$)'; then
           echo "$f"
         fi ;;
    esac
  done
}

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(shell_scripts)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "lint-shell: no shell script found under scripts/ and tests/: nothing was checked" >&2
  exit 1
fi
echo "lint-shell: ${#files[@]} scripts:"
printf '  %s\n' "${files[@]}"
shellcheck --external-sources --source-path=SCRIPTDIR -- "${files[@]}"
echo "shellcheck: ${#files[@]} scripts, no finding"
