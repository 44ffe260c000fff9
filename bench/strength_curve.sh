#!/usr/bin/env bash
# What time and threads are worth to the strong player, in self-play through bt-referee: each
# match pits `vodovorev --strong` against itself with one setting changed, pairs of games from
# the shipped openings, and prints the first engine's Elo with its 95% interval (of the games
# and of the pairs) and the slowest reply of each engine beside its move time.
#   time:    150 against 75 ms, 300 against 150, 600 against 300 (each a doubling)
#   threads: --threads 4 against 1 thread and --threads 8 against 1, at 75 ms
# A game needs as many processors as its engine with the most threads, since only the side to
# move searches; the matches play as many games at once as fill half of the processors.
# Usage: bench/strength_curve.sh time|threads|all [BUILD_DIR [GAMES [DIR]]]
#   (build/release, 400 games; the results files and the engines' standard error are kept in
#   DIR when it is given, else removed)
set -euo pipefail
what=${1:?usage: strength_curve.sh time|threads|all [BUILD_DIR [GAMES [DIR]]]}
build=${2:-build/release}
games=${3:-400}
case $what in time | threads | all) ;; *)
  echo "strength_curve.sh: the first argument is time, threads or all" >&2
  exit 2
  ;;
esac
for program in vodovorev bt-referee bt-report; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing: build first" >&2; exit 1; }
done
command -v jq >/dev/null 2>&1 || { echo "strength_curve.sh needs jq" >&2; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
if [ -n "${4:-}" ]; then
  mkdir -p "$4"
  work=$(cd "$4" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The slowest reply of engine e, in ms, over its plies of a results file.
slowest() {
  jq -s --arg e "$2" '[.[] | (if .first == $e then 0 else 1 end) as $s
    | .move_ms | to_entries[] | select(.key % 2 == $s) | .value] | max' "$1"
}

# match NAME-A MS-A THREADS-A NAME-B MS-B THREADS-B
match() {
  local a=$1 msa=$2 ta=$3 b=$4 msb=$5 tb=$6
  local most=$((ta > tb ? ta : tb))
  local concurrency=$(($(nproc) / (2 * most)))
  [ "$concurrency" -ge 1 ] || concurrency=1
  local v="$build/vodovorev {name} --strong --opening {opening}"
  local results="$work/$a-$b.jsonl"
  echo "== $a against $b: $games games, $concurrency at a time; load: $(uptime | sed 's/^ *//')"
  (cd "$work" && "$build/bt-referee" --games "$games" --concurrency "$concurrency" \
    --move-time 2 --rating-interval 0 --openings "$here/tools/openings/openings.txt" \
    --engine name="$a" cmd="$v --move-time $msa --threads $ta" \
    --engine name="$b" cmd="$v --move-time $msb --threads $tb" \
    --results "$results" --stderr-dir "$work/logs-$a-$b") >/dev/null
  "$build/bt-report" "$results" | grep -E '^(Score|Elo)'
  echo "slowest reply: $a $(slowest "$results" "$a") ms of $msa, $b $(slowest "$results" "$b") ms of $msb"
}

if [ "$what" != threads ]; then
  match S150 150 1 S75 75 1
  match S300 300 1 S150 150 1
  match S600 600 1 S300 300 1
fi
if [ "$what" != time ]; then
  match T4 75 4 T1 75 1
  match T8 75 8 T1 75 1
fi
