#!/bin/sh
# Sets the client's search against the yardstick's greedy playouts in one run: both apply
# 1,000,000 moves, so the ratio (search time / yardstick time) is the search's overhead over
# bare playouts. Then the client's search over every position of a recorded game, in a fresh
# process (three times), with its ratios, peak memory and allocations, and the first search of
# fresh processes cold against warm; the cost of a search and the process's peak memory at
# budgets from 250,000 to 16,000,000 applied moves; and a whole refereed game of two clients
# against the yardstick run around it. Builds nothing.
# Usage: bench/compare.sh [BUILD_DIR] [REPETITIONS]   (defaults: build/release, 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
reps=${2:-5}
for program in yardstick bt-bench bt-game-bench bt-referee vodovorev; do
  if [ ! -x "$build/$program" ]; then
    echo "compare.sh: $build/$program is missing; build first" >&2
    exit 2
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median of the yardstick's seconds over the repetitions.
i=0
while [ "$i" -lt "$reps" ]; do
  "$build/yardstick" 1000000 | tee -a "$work/yardstick.txt"
  i=$((i + 1))
done
ysec=$(sed -n 's/.* games, \([0-9.]*\) s,.*/\1/p' "$work/yardstick.txt" | sort -g |
       awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')

"$build/bt-bench" --benchmark_filter='BM_Search' --benchmark_repetitions="$reps" \
  --benchmark_out="$work/search.csv" --benchmark_out_format=csv

echo
echo "yardstick median: $ysec s for 1000000 applied moves"
# CSV rows: "name",iterations,real_time,cpu_time,time_unit,...
grep '_median"' "$work/search.csv" | awk -F, -v y="$ysec" '
  { name = $1; gsub(/"/, "", name); t = $3; unit = $5; gsub(/"/, "", unit)
    s = t / (unit == "ms" ? 1e3 : unit == "us" ? 1e6 : unit == "ns" ? 1e9 : 1)
    printf "%-40s %8.4f s  ratio %.2f\n", name, s, s / y }'

# The median of a column of numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The whole game in fresh processes; single searches swing on a shared machine, so the
# summary takes each figure's median over the runs.
games=3
i=0
while [ "$i" -lt "$games" ]; do
  echo
  "$build/bt-game-bench" --quiet --yardstick-program "$build/yardstick" | tee "$work/game-$i.txt"
  i=$((i + 1))
done
# A process has one first search: the cold figure is the median over fresh processes.
i=0
while [ "$i" -lt "$reps" ]; do
  "$build/bt-game-bench" --first-search >>"$work/first.txt"
  i=$((i + 1))
done
ratio() { grep -h "$1" "$work"/game-*.txt | sed -n 's/.*ratio \([0-9.]*\).*/\1/p' | median; }
echo
echo "whole game, median over $games runs of each ratio to the yardstick:"
echo "  mean per search $(ratio 'mean per search'), max per search $(ratio 'max per search')"
echo "  late game mean $(ratio 'late game (plies'), late game max $(ratio 'late game max')"
echo "first search cold/warm, median over $reps fresh processes:" \
  "$(sed -n 's/.*cold\/warm \([0-9.]*\).*/\1/p' "$work/first.txt" | median)"

# Cost against budget, each search in a fresh process, from the opening and from a late
# position; the median of three runs of each.
echo
echo "budget sweep, median of 3 fresh processes each:"
for ply in 0 81; do
  for budget in 250000 1000000 4000000 16000000; do
    for run in 1 2 3; do
      "$build/bt-game-bench" --quiet --ply "$ply" --budget "$budget" >>"$work/sweep-$ply-$budget.txt"
    done
    seconds=$(sed -n 's/.*: \([0-9.]*\) s,.*/\1/p' "$work/sweep-$ply-$budget.txt" | median)
    ns=$(sed -n 's/.* \([0-9.]*\) ns per applied move.*/\1/p' "$work/sweep-$ply-$budget.txt" | median)
    mb=$(sed -n 's/.*peak resident \([0-9.]*\) MB.*/\1/p' "$work/sweep-$ply-$budget.txt" | median)
    echo "$seconds" >"$work/seconds-$ply-$budget"
    printf "  ply %2d  %8d moves  %8.4f s  %6.1f ns per applied move  peak %6.1f MB\n" \
      "$ply" "$budget" "$seconds" "$ns" "$mb"
  done
  echo "  ply $ply: 16M costs $(awk -v a="$(cat "$work/seconds-$ply-16000000")" \
    -v b="$(cat "$work/seconds-$ply-4000000")" 'BEGIN { printf "%.2f", a / b }') times 4M"
done

# A whole refereed game of two default clients (two games, colours swapped), each move's time
# as the referee saw it, against the yardstick before and after.
for run in 1 2 3; do "$build/yardstick" 1000000 >>"$work/referee-yardstick.txt"; done
(cd "$work" && "$build/bt-referee" --games 2 \
  --engine name=Client-A cmd="$build/vodovorev {name}" \
  --engine name=Client-B cmd="$build/vodovorev {name}" \
  --results referee.jsonl --stderr-dir referee-logs >/dev/null)
for run in 1 2 3; do "$build/yardstick" 1000000 >>"$work/referee-yardstick.txt"; done
refy=$(sed -n 's/.* games, \([0-9.]*\) s,.*/\1/p' "$work/referee-yardstick.txt" | median)
# Each game's times sit in one "move_ms":[...] array.
movems=$(grep -o '"move_ms":\[[0-9,]*\]' "$work/referee.jsonl" | tr -c '0-9\n' ' ' |
  awk '{ for (i = 1; i <= NF; i++) { s += $i; n++ } } END { if (n) printf "%.1f", s / n }')
echo
echo "refereed game of two clients: mean move_ms $movems against the yardstick's" \
  "$refy s: ratio $(awk -v m="$movems" -v y="$refy" 'BEGIN { printf "%.2f", m / 1000 / y }')"
