#!/usr/bin/env bash
# The game clock's figures, through bt-referee, from the shipped openings:
#   strength:   `vodovorev --strong` managing a clock (--tc 10+0.1, --game-time {time}
#               --increment {inc}) against itself at a fixed --move-time MS, MS the move time
#               that gives the fixed player the clocked one's mean time a game in a first
#               match; the clocked player's Elo with its 95% intervals
#   margins:    the client against itself with a clock at --tc 10+0.1, 2+0.02 and 40/5+0, with
#               and without --strong, as many games at once as the machine has cores (a loaded
#               machine): the games lost on time and the least time a clock kept
#   tournament: a round robin of four engines (the client, --strong at a node budget,
#               bt-baseline greedy and random, each seeded by the game's {seed} so that a game
#               is the same wherever it is played), 8 rounds, played whole and as --shard 1/2
#               and 2/2: whether bt-report gives the merged shards the same games, ratings and
#               crosstable as the whole
# Usage: bench/clock_targets.sh strength|margins|tournament|all [BUILD_DIR [GAMES [DIR]]]
#   (build/release, 400 games; the results are kept in DIR when it is given, else removed;
#   TCS="40/5+0" plays the margins at those controls alone)
set -euo pipefail
what=${1:?usage: clock_targets.sh strength|margins|tournament|all [BUILD_DIR [GAMES [DIR]]]}
build=${2:-build/release}
games=${3:-400}
case $what in strength | margins | tournament | all) ;;
*)
  echo "clock_targets.sh: the first argument is strength, margins, tournament or all" >&2
  exit 2
  ;;
esac
for program in vodovorev bt-referee bt-report bt-baseline; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing: build first" >&2; exit 1; }
done
command -v jq >/dev/null 2>&1 || { echo "clock_targets.sh needs jq" >&2; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
if [ -n "${4:-}" ]; then
  mkdir -p "$4"
  work=$(cd "$4" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
openings=$here/tools/openings/openings.txt
cores=$(nproc)
vodo=$build/vodovorev

# match NAME ARGS...: a match into $work/NAME.jsonl, its summary to standard output.
match() {
  local name=$1
  shift
  rm -f "$work/$name.jsonl"
  "$build/bt-referee" --openings "$openings" --opening-order random --results "$work/$name.jsonl" \
    --stderr-dir "$work/$name-logs" --rating-interval 0 "$@" | sed -n '/^Summary:/,$p'
}

# game_ms FILE NAME: the mean time a game of engine NAME, in ms.
game_ms() {
  jq -s --arg n "$2" '[.[] | .players as $p | [.move_ms | to_entries[]
      | select($p[.key % 2].name == $n) | .value] | add // 0] | add / length' "$1"
}

# clock_figures FILE: the games lost on time, and the least a clock kept after a move (ms).
clock_figures() {
  jq -s -r '"lost on time: \([.[] | select(.termination == "time")] | length) of \(length);" +
      " least left on a clock after a move: \([.[] | .clock_ms[]?] | min) ms"' "$1"
}

strength() {
  local clocked="$vodo {name} --strong --game-time {time} --increment {inc} --opening {opening}"
  # Book moves and proven positions take a fixed player less than its move time, so its time a
  # move is scaled by the ratio of the two players' times a game in a first match.
  local guess=250
  echo "== strength: the clocked strong player against itself at --move-time $guess, to learn the time a game"
  match calibrate --tc 10+0.1 --games 40 --concurrency $((cores / 2)) \
    --engine name=Clock cmd="$clocked" \
    --engine name=Fixed cmd="$vodo {name} --strong --move-time $guess --opening {opening}" >/dev/null
  local clock fixed ms
  clock=$(game_ms "$work/calibrate.jsonl" Clock)
  fixed=$(game_ms "$work/calibrate.jsonl" Fixed)
  ms=$(awk -v g="$guess" -v c="$clock" -v f="$fixed" 'BEGIN { printf "%d", g * c / f + 0.5 }')
  echo "mean time a game: Clock $clock ms, Fixed $fixed ms at $guess ms a move: $ms ms a move"
  echo "== strength: --tc 10+0.1, clocked against --move-time $ms, $games games"
  match strength --tc 10+0.1 --games "$games" --concurrency $((cores / 2)) \
    --engine name=Clock cmd="$clocked" \
    --engine name=Fixed cmd="$vodo {name} --strong --move-time $ms --opening {opening}"
  echo "mean time a game: Clock $(game_ms "$work/strength.jsonl" Clock) ms," \
    "Fixed $(game_ms "$work/strength.jsonl" Fixed) ms"
  clock_figures "$work/strength.jsonl"
}

margins() {
  for tc in ${TCS:-10+0.1 2+0.02 40/5+0}; do
    for strong in "" "--strong"; do
      local moves=
      case $tc in */*) moves="--moves-to-go {moves}" ;; esac
      local engine="$vodo {name} $strong --game-time {time} --increment {inc} $moves --opening {opening}"
      local name="margins-${tc//\//-}${strong:+-strong}"
      echo "== margins: --tc $tc ${strong:-default}, $games games, $cores at once"
      match "$name" --tc "$tc" --games "$games" --concurrency "$cores" \
        --engine name=A cmd="$engine" --engine name=B cmd="$engine" | grep -E "^Score|forfeit"
      clock_figures "$work/$name.jsonl"
    done
  done
}

tournament() {
  local -a engines=(
    --engine name=Default cmd="$vodo {name} --opening {opening} --seed {seed}"
    --engine name=Strong cmd="$vodo {name} --strong --nodes 200000 --opening {opening} --seed {seed}"
    --engine name=Greedy cmd="$build/bt-baseline {name} --policy greedy --opening {opening} --seed {seed}"
    --engine name=Random cmd="$build/bt-baseline {name} --policy random --opening {opening} --seed {seed}")
  echo "== tournament: 4 engines, 8 rounds, whole and in two shards"
  match whole --rounds 8 --concurrency $((cores / 2)) "${engines[@]}" >/dev/null
  for k in 1 2; do
    match "shard-$k" --rounds 8 --shard "$k/2" --concurrency $((cores / 2)) "${engines[@]}" \
      >/dev/null
  done
  "$build/bt-report" "$work/whole.jsonl" >"$work/whole.txt"
  "$build/bt-report" "$work/shard-1.jsonl" "$work/shard-2.jsonl" >"$work/merged.txt"
  cat "$work/whole.txt"
  # The same games: each game's players and moves, by number.
  local games_of='[.game, .first, .moves] | tostring'
  if diff <(jq -c "$games_of" "$work/whole.jsonl" | sort) \
    <(cat "$work/shard-1.jsonl" "$work/shard-2.jsonl" | jq -c "$games_of" | sort) >/dev/null &&
    diff "$work/whole.txt" "$work/merged.txt" >/dev/null; then
    echo "the merged shards: the same games, ratings and crosstable as the whole"
  else
    echo "the merged shards DIFFER from the whole"
    exit 1
  fi
}

case $what in
strength) strength ;;
margins) margins ;;
tournament) tournament ;;
all)
  strength
  margins
  tournament
  ;;
esac
