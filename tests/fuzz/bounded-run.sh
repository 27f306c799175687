#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One bounded libFuzzer search of a fuzz target from a copy of its seeds, so
# the tree is never changed: the CTest entry fuzz_run.<name> of the fuzz
# build, and what scripts/fuzz.sh runs for longer searches.
#
#   bounded-run.sh TARGET CORPUS FINDINGS RUNS SECONDS
#
# Runs TARGET for RUNS executions, at most SECONDS seconds; FUZZ_SECONDS in
# the environment runs for that long instead, FUZZ_RUNS for that many
# executions (FUZZ_SECONDS wins). FUZZ_KEEP=DIR keeps the grown corpus in
# DIR/<name>. A finding ends with status 1, its input kept as
# FINDINGS/<name>-crash-<hash>; replay it with `TARGET FILE` (FUZZ_TRACE=1
# prints each decoded operation).
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: bounded-run.sh TARGET CORPUS FINDINGS RUNS SECONDS" >&2
  exit 2
fi
target=$1 corpus=$2 findings=$3 runs=$4 seconds=$5
name=${target##*/}
name=${name#fuzz_}
if [ ! -x "$target" ]; then
  echo "bounded-run: $target is not built" >&2
  exit 1
fi
seeds=("$corpus"/*)
if [ ! -e "${seeds[0]}" ]; then
  echo "bounded-run: no seed in $corpus" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/boardrt-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$findings"
cp "${seeds[@]}" "$work/corpus/"

if [ -n "${FUZZ_SECONDS:-}" ]; then
  bound=(-max_total_time="$FUZZ_SECONDS")
elif [ -n "${FUZZ_RUNS:-}" ]; then
  bound=(-runs="$FUZZ_RUNS")
else
  bound=(-runs="$runs" -max_total_time="$seconds")
fi
echo "fuzz_$name ${bound[*]}, from ${#seeds[@]} seeds"
status=0
if ! "$target" "${bound[@]}" -max_len=1024 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$work/corpus" 2>"$work/log"; then
  grep -E "MISMATCH|ERROR|SUMMARY|runtime error|Test unit written" "$work/log" | head -n 20
  echo "fuzz_$name: FINDING (input kept in $findings/)"
  status=1
else
  grep -E "^Done|stat::number_of_executed_units|stat::peak_rss" "$work/log"
fi
if [ -n "${FUZZ_KEEP:-}" ]; then
  mkdir -p "$FUZZ_KEEP/$name"
  cp -r "$work/corpus"/. "$FUZZ_KEEP/$name"/
fi
exit $status
