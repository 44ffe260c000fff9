#!/usr/bin/env bash
# What time, threads and the trained parts are worth to the strong player, through bt-referee:
# each match pits `vodovorev --strong` against itself with one setting changed, pairs of games
# from the shipped openings, and prints the first engine's Elo with its 95% interval (of the
# games and of the pairs) and the slowest reply of each engine beside its move time.
#   time:    150 against 75 ms, 300 against 150, 600 against 300 (each a doubling)
#   threads: --threads 4 against 1 thread and --threads 8 against 1, at 75 ms
#   parts:   against --without priors, --without policy and --without value, at 75 ms
#   base:    against the strong player of another build (BASE=its vodovorev) at 75 ms, and at
#            15 ms against it at 75; from the start position, since an older build may not
#            take --opening
# A game needs as many processors as its engine with the most threads, since only the side to
# move searches; the matches play as many games at once as fill half of the processors.
# Usage: bench/strength_curve.sh time|threads|parts|base|all [BUILD_DIR [GAMES [DIR]]]
#   (build/release, 400 games; the results files and the engines' standard error are kept in
#   DIR when it is given, else removed; all is time, threads and parts)
set -euo pipefail
what=${1:?usage: strength_curve.sh time|threads|parts|base|all [BUILD_DIR [GAMES [DIR]]]}
build=${2:-build/release}
games=${3:-400}
case $what in time | threads | parts | all) ;;
base)
  [ -x "${BASE:-}" ] || { echo "strength_curve.sh base: BASE must name another build's vodovorev" >&2; exit 2; }
  ;;
*)
  echo "strength_curve.sh: the first argument is time, threads, parts, base or all" >&2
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

# match THREADS NAME-A OPTIONS-A NAME-B OPTIONS-B [PROGRAM-B]: THREADS is the most threads an
# engine searches with; OPTIONS hold --move-time. With PROGRAM-B, the games start from the
# start position.
match() {
  local most=$1 a=$2 oa=$3 b=$4 ob=$5 program=${6:-}
  local concurrency=$(($(nproc) / (2 * most)))
  [ "$concurrency" -ge 1 ] || concurrency=1
  local v="$build/vodovorev {name} --strong" openings=()
  local vb="$v"
  if [ -n "$program" ]; then
    vb="$program {name} --strong"
  else
    v+=" --opening {opening}"
    vb="$v"
    openings=(--openings "$here/tools/openings/openings.txt")
  fi
  local results="$work/$a-$b.jsonl"
  local msa=${oa#*--move-time } msb=${ob#*--move-time }
  echo "== $a against $b: $games games, $concurrency at a time; load: $(uptime | sed 's/^ *//')"
  (cd "$work" && "$build/bt-referee" --games "$games" --concurrency "$concurrency" \
    --move-time 2 --rating-interval 0 "${openings[@]}" \
    --engine name="$a" cmd="$v $oa" --engine name="$b" cmd="$vb $ob" \
    --results "$results" --stderr-dir "$work/logs-$a-$b") >/dev/null
  "$build/bt-report" "$results" | grep -E '^(Score|Elo)'
  echo "slowest reply: $a $(slowest "$results" "$a") ms of ${msa%% *}, $b $(slowest "$results" "$b") ms of ${msb%% *}"
}

case $what in time | all)
  match 1 S150 "--move-time 150" S75 "--move-time 75"
  match 1 S300 "--move-time 300" S150 "--move-time 150"
  match 1 S600 "--move-time 600" S300 "--move-time 300"
  ;;
esac
case $what in threads | all)
  match 4 T4 "--move-time 75 --threads 4" T1 "--move-time 75"
  match 8 T8 "--move-time 75 --threads 8" T1 "--move-time 75"
  ;;
esac
case $what in parts | all)
  for part in priors policy value; do
    match 1 Strong "--move-time 75" "No-$part" "--move-time 75 --without $part"
  done
  ;;
esac
if [ "$what" = base ]; then
  match 1 Strong "--move-time 75" Base "--move-time 75" "$BASE"
  match 1 Strong15 "--move-time 15" Base "--move-time 75" "$BASE"
fi
