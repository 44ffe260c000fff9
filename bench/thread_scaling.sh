#!/usr/bin/env bash
# How the --strong search scales with its threads: bt-solver-bench's searches from the opening
# and from the mid-game position, each repeated, and for each the median applied moves per
# second with 1, 2, 4 and 8 threads on one shared tree and with 4 and 8 separate trees
# (--root-parallel), beside its ratio to one thread. Two tables: searches of the client's move
# budget (1,000,000 applied moves) and searches of 200 ms. The machine's load comes before and
# after: figures taken on a busy machine, or with more threads than it has processors, say
# more about the machine than about the search.
# Usage: bench/thread_scaling.sh [BUILD_DIR] [REPETITIONS]   (build/release, 5)
set -euo pipefail
build=${1:-build/release}
reps=${2:-5}
bench=$build/bt-solver-bench
[ -x "$bench" ] || { echo "$bench is missing: build with Google Benchmark first" >&2; exit 1; }
command -v jq >/dev/null 2>&1 || { echo "thread_scaling.sh needs jq" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

load() { echo "$1: $(uptime | sed 's/^ *//'); $(nproc) processors"; }
load before
# Interleaved repetitions, so that a change in the machine's load falls on every search alike.
"$bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json \
  --benchmark_out="$work/runs.json" --benchmark_out_format=json >/dev/null
load after
[ "$(nproc)" -lt 8 ] && echo "note: fewer than 8 processors; 8 threads share them"

# One line per search: timed midgame threads root median-moves-per-second.
# One repetition has no aggregates: its one run stands for the median.
jq -r --argjson reps "$reps" '.benchmarks[]
  | select(.aggregate_name == "median" or ($reps == 1 and .run_type == "iteration"))
  | (.run_name | capture("threads:(?<t>[0-9]+)/root:(?<r>[01])/midgame:(?<m>[01])/timed:(?<d>[01])"))
      as $a
  | [$a.d, $a.m, $a.t, $a.r, .moves] | @tsv' "$work/runs.json" >"$work/medians.tsv"

for timed in 0 1; do
  echo
  if [ "$timed" -eq 0 ]; then
    echo "Median applied moves/s, searches of 1,000,000 applied moves, $reps repetitions:"
  else
    echo "Median applied moves/s, searches of 200 ms, $reps repetitions:"
  fi
  awk -F'\t' -v timed="$timed" '
    $1 == timed { moves[$2 "/" $3 "/" $4] = $5 }
    END {
      printf "%-10s %-18s %14s %10s\n", "position", "search", "moves/s", "vs 1 thread"
      split("1/0 2/0 4/0 8/0 4/1 8/1", kinds, " ")
      for (m = 0; m <= 1; m++) {
        one = moves[m "/1/0"]
        for (k = 1; k <= 6; k++) {
          split(kinds[k], tr, "/")
          v = moves[m "/" kinds[k]]
          what = tr[2] == 1 ? tr[1] " trees" : tr[1] (tr[1] == 1 ? " thread" : " threads shared")
          printf "%-10s %-18s %14.0f %10.2f\n", m ? "mid-game" : "opening", what, v,
                 (one > 0 ? v / one : 0)
        }
      }
    }' "$work/medians.tsv"
done
