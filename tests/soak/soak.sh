#!/usr/bin/env bash
# Soak match: the client against the greedy sparring engine, many games at once. Checks that
# every game ends with a proper result, that no engine process is left behind, and reports
# the client's peak memory per game (first games against last games).
# Usage: tests/soak/soak.sh [GAMES] [CONCURRENCY] [BUILD_DIR]   (defaults 200, 8, build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
games=${1:-200}
concurrency=${2:-8}
build=$(cd "${3:-build/release}" && pwd)
for program in vodovorev bt-referee bt-baseline; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing: build first" >&2; exit 1; }
done
work=$(mktemp -d)
echo "soak: $games games, concurrency $concurrency, in $work"
start=$(date +%s)
(cd "$work" && "$build/bt-referee" --games "$games" --concurrency "$concurrency" \
  --rating-interval 50 --results results.jsonl --stderr-dir logs \
  --engine name=Vodovorev cmd="$build/vodovorev {name}" \
  --engine name=Greedy cmd="$build/bt-baseline {name} --policy greedy") >"$work/referee.txt"
status=$?
end=$(date +%s)
tail -8 "$work/referee.txt"

fail=0
recorded=$(wc -l <"$work/results.jsonl")
proper=$(grep -c '"termination":"\(far_row\|last_capture\)"' "$work/results.jsonl" || true)
echo "games recorded: $recorded, ended by far row or last capture: $proper, referee status $status"
[ "$recorded" -eq "$games" ] && [ "$proper" -eq "$games" ] && [ "$status" -eq 0 ] || fail=1
finals=$(grep -l 'have won!\|have lost\.' "$work"/logs/*Vodovorev*.stderr | wc -l)
echo "client logs with the outcome line: $finals of $games"
[ "$finals" -eq "$games" ] || fail=1
left=$(pgrep -f "^$build/(vodovorev|bt-baseline) " || true)
if [ -n "$left" ]; then
  echo "processes left behind: $left"
  fail=1
else
  echo "processes left behind: none"
fi

# The client's peak resident memory per game, in game order.
sed -n 's/.*"first":"\([^"]*\)".*"peak_rss_kb":\[\([-0-9]*\),\([-0-9]*\)\].*/\1 \2 \3/p' \
  "$work/results.jsonl" | awk '{ print ($1 == "Vodovorev") ? $2 : $3 }' >"$work/rss.txt"
awk -v n="$games" '
  { v[NR] = $1 }
  END {
    k = NR < 10 ? NR : 10
    for (i = 1; i <= k; i++) { first += v[i]; last += v[NR - k + i] }
    max = 0; for (i = 1; i <= NR; i++) if (v[i] > max) max = v[i]
    printf "client peak RSS: first game %d kB, last game %d kB; mean of first %d %.0f kB, of last %d %.0f kB; max %d kB\n",
      v[1], v[NR], k, first / k, k, last / k, max
  }' "$work/rss.txt"
echo "wall time: $((end - start)) s"
if [ $fail -eq 0 ]; then
  echo "soak: passed"
  rm -rf "$work"
else
  echo "soak: FAILED (records kept in $work)"
  exit 1
fi
