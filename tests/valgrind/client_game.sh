#!/usr/bin/env bash
# Memcheck of one whole client game: the referee plays vodovorev, under valgrind, against the
# greedy sparring engine. Fails when valgrind reports any error or definitely lost bytes, or
# when the game does not end with a result.
# Usage: tests/valgrind/client_game.sh [BUILD_DIR]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed" >&2; exit 1; }
for program in vodovorev bt-referee bt-baseline; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing: build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$(pwd)
(cd "$work" && "$root/$build/bt-referee" --games 1 --move-time 900 --handshake-time 120 \
  --grace 30 --results "$work/results.jsonl" --stderr-dir "$work/logs" \
  --engine name=Memcheck cmd="valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --log-file=$work/memcheck-%p.log $root/$build/vodovorev {name}" \
  --engine name=Baseline cmd="$root/$build/bt-baseline {name} --policy greedy --seed 7") |
  tee "$work/referee.txt"
grep -q '"result":"1-0"\|"result":"0-1"' "$work/results.jsonl" || {
  echo "memcheck: the game ended without a result" >&2
  exit 1
}
status=0
for log in "$work"/memcheck-*.log; do
  summary=$(grep -E 'ERROR SUMMARY|definitely lost' "$log" || true)
  echo "$(basename "$log"): $summary"
  grep -q 'ERROR SUMMARY: 0 errors' "$log" || status=1
  if grep -q 'definitely lost: [1-9]' "$log"; then status=1; fi
done
[ $status -eq 0 ] && echo "memcheck: no errors, no definitely lost bytes" || cat "$work"/memcheck-*.log >&2
exit $status
