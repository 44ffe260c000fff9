#!/bin/sh
# Sets the client's search against the yardstick's greedy playouts in one run: both apply
# 1,000,000 moves, so the ratio (search time / yardstick time) is the search's overhead over
# bare playouts. Then the client's search over every position of a recorded game, in a fresh
# process (three times), with its ratios, peak memory and allocations, and the first search of
# fresh processes cold against warm. Builds nothing.
# Usage: bench/compare.sh [BUILD_DIR] [REPETITIONS]   (defaults: build/release, 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
reps=${2:-5}
for program in yardstick bt-bench bt-game-bench; do
  if [ ! -x "$build/$program" ]; then
    echo "compare.sh: $build/$program is missing; build the targets yardstick and bt-bench" >&2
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
