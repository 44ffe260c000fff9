#!/usr/bin/env bash
# The referee at scale, two fast engines (bt-baseline) against each other: its peak resident
# memory over a long match, and the time per game with and without --report at
# --rating-interval 1 once many games are resumed. Prints the figures; checks nothing.
# Usage: bench/referee_scale.sh [GAMES] [RESUMED] [BUILD_DIR] [REFEREE]
#   (defaults 100000, 20000, build/release, BUILD_DIR/bt-referee; 0 skips a part)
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

if [ "$games" -gt 0 ]; then
  # The referee alone: its engines are other processes.
  /usr/bin/time -v -o "$work/time.txt" "$referee" --games "$games" --concurrency 4 \
    --rating-interval 1000 --results "$work/long.jsonl" --stderr-dir "$work/logs" \
    "${engines[@]}" >/dev/null
  rm -rf "$work/logs"
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  echo "referee peak RSS over a $games-game match: $peak kB"
fi

# Each output line stamped with the time it came, to tell the games from the start and end.
stamp() { while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done; }
if [ "$resumed" -gt 0 ]; then
  "$referee" --games "$resumed" --concurrency 4 --rating-interval 0 \
    --results "$work/base.jsonl" --stderr-dir "$work/logs" "${engines[@]}" >/dev/null
  rm -rf "$work/logs"
  for report in no yes; do
    cp "$work/base.jsonl" "$work/run.jsonl"
    extra=()
    [ "$report" = yes ] && extra=(--report "$work/report.html")
    start=$EPOCHREALTIME
    "$referee" --games $((resumed + more)) --rating-interval 1 --resume "$work/run.jsonl" \
      --stderr-dir "$work/logs" "${engines[@]}" "${extra[@]}" | stamp >"$work/out.txt"
    end=$EPOCHREALTIME
    rm -rf "$work/logs"
    # The games: from the first start to the last finish.
    awk -v s="$start" -v e="$end" -v n="$more" -v r="$report" -v k="$resumed" '
      / Started game / && !first { first = $1 }
      / Finished game / { last = $1 }
      END {
        printf "%d games after %d resumed, report %s: %.2f s in all; the games %.2f s, " \
               "%.1f ms per game\n", n, k, r, e - s, last - first, 1000 * (last - first) / n
      }' "$work/out.txt"
  done
fi
