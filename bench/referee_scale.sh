#!/usr/bin/env bash
# The referee at scale, two fast engines (bt-baseline) against each other: its peak resident
# memory over a long match, and the time per game with and without --report at
# --rating-interval 1 once many games are resumed. Prints the figures; checks nothing.
# Usage: bench/referee_scale.sh [GAMES] [RESUMED] [BUILD_DIR] [REFEREE]
#   (defaults 100000, 20000, build/release, BUILD_DIR/bt-referee)
set -euo pipefail
cd "$(dirname "$0")/.."
games=${1:-100000}
resumed=${2:-20000}
build=$(cd "${3:-build/release}" && pwd)
referee=${4:-$build/bt-referee}
more=30
for program in "$referee" "$build/bt-baseline"; do
  [ -x "$program" ] || { echo "$program is missing: build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
engines=(--engine name=Greedy cmd="$build/bt-baseline {name} --policy greedy"
         --engine name=Random cmd="$build/bt-baseline {name} --policy random")

# Peak memory: the referee alone, not its engines (they are other processes).
peak_kb() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
/usr/bin/time -v -o "$work/time.txt" "$referee" --games "$games" --concurrency 4 \
  --rating-interval 1000 --results "$work/long.jsonl" --stderr-dir "$work/logs" "${engines[@]}" \
  >/dev/null
rm -rf "$work/logs"
echo "referee peak RSS over a $games-game match: $(peak_kb "$work/time.txt") kB"

# The resumed games, then $more games more, one at a time, with and without the report.
"$referee" --games "$resumed" --concurrency 4 --rating-interval 0 --results "$work/base.jsonl" \
  --stderr-dir "$work/logs" "${engines[@]}" >/dev/null
rm -rf "$work/logs"
for report in no yes; do
  cp "$work/base.jsonl" "$work/run.jsonl"
  extra=()
  [ "$report" = yes ] && extra=(--report "$work/report.html")
  start=$(date +%s.%N)
  "$referee" --games $((resumed + more)) --rating-interval 1 --resume "$work/run.jsonl" \
    --stderr-dir "$work/logs" "${engines[@]}" "${extra[@]}" >/dev/null
  end=$(date +%s.%N)
  rm -rf "$work/logs"
  awk -v s="$start" -v e="$end" -v n="$more" -v r="$report" -v k="$resumed" 'BEGIN {
    printf "%d games after %d resumed, report %s: %.2f s, %.1f ms per game\n", n, k, r, e - s,
           1000 * (e - s) / n }'
done
