#!/usr/bin/env bash
# make train: the shipped weights of the strong engine's models from nothing. Self-play games of
# --strong with the hand evaluation and no trained part, through the referee, each client
# appending the records of its searches (position, root visits, move, value and the game's
# winner); bt-learn merges them by position into features and tools/train/train.py fits the
# models into breakthrough/weights.txt, which the next build compiles in. With GENERATIONS=2
# the player with those weights then plays its own games, and the models are fitted again on
# the records of both.
#
# The games start from the shipped openings with a seed each and a fixed node budget a move, so
# the same settings make the same records, and the records are sorted before they are read:
# the weights come out the same every time. With RECORDS=FILE no game is played and the models
# are fitted on FILE's records alone.
#   tools/train/make_train.sh BUILD_DIR SOURCE_DIR
# Settings (environment): GENERATIONS (1 or 2), GAMES (4000 a generation), NODES1 and NODES2 (300000 and 100000
# applied moves a search in the two generations), JOBS (games at once; the cores less two),
# WORK (BUILD_DIR/train), RECORDS, OUT (SOURCE_DIR/breakthrough/weights.txt), PYTHON
# (/usr/bin/python3), and TRAIN_ARGS for train.py.
set -euo pipefail
build=$(cd "${1:?usage: make_train.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: make_train.sh BUILD_DIR SOURCE_DIR}" && pwd)
generations=${GENERATIONS:-1}
case $generations in 1 | 2) ;; *)
  echo "make train: GENERATIONS is 1 or 2" >&2
  exit 2
  ;;
esac
games=${GAMES:-4000}
nodes1=${NODES1:-300000}
nodes2=${NODES2:-100000}
jobs=${JOBS:-$(($(nproc) > 2 ? $(nproc) - 2 : 1))}
work=${WORK:-$build/train}
out=${OUT:-$source/breakthrough/weights.txt}
python=${PYTHON:-/usr/bin/python3}
"$python" -c 'import numpy' 2>/dev/null || {
  echo "make train: $python has no numpy (make deps-test installs it)" >&2
  exit 1
}
mkdir -p "$work"
start=$(date +%s)

# fit RECORDS... WEIGHTS: the models on the records, sorted so that their order is the same.
fit() {
  local weights=${*: -1}
  LC_ALL=C sort "${@:1:$#-1}" >"$work/records-sorted.txt"
  "$build/bt-learn" features "$work/records-sorted.txt" --out "$work/features.bin"
  # shellcheck disable=SC2086 # TRAIN_ARGS holds words for train.py
  "$python" "$source/tools/train/train.py" "$work/features.bin" --out "$weights" ${TRAIN_ARGS:-}
}

# selfplay GENERATION NODES SEED OPTION...: a generation's games, their records in
# $work/records-GENERATION.txt.
selfplay() {
  local generation=$1 nodes=$2 seed=$3
  shift 3
  local records=$work/records-$generation.txt
  rm -f "$records" "$work/games-$generation.jsonl"
  local player="$build/vodovorev {name} --strong --nodes $nodes --seed {seed} --opening {opening}"
  player+=" --record $records $*"
  echo "make train: generation $generation, $games games of --strong at $nodes applied moves" \
    "a move, $jobs at once ($(($(date +%s) - start)) s so far)"
  "$build/bt-referee" --games "$games" --concurrency "$jobs" --seed "$seed" \
    --openings "$source/tools/openings/openings.txt" --move-time 60 --rating-interval 200 \
    --engine name=Self-A "cmd=$player" --engine name=Self-B "cmd=$player" \
    --results "$work/games-$generation.jsonl" --stderr-dir "$work/logs-$generation"
}

if [ -n "${RECORDS:-}" ]; then
  fit "$RECORDS" "$out"
else
  # The first player does not depend on any weights.
  selfplay 1 "$nodes1" 1 --without priors --without policy --without value
  if [ "$generations" = 1 ]; then
    fit "$work/records-1.txt" "$out"
  else
    fit "$work/records-1.txt" "$work/weights-1.txt"
    selfplay 2 "$nodes2" 2 --weights "$work/weights-1.txt"
    fit "$work/records-1.txt" "$work/records-2.txt" "$out"
  fi
fi
echo "make train: $out in $(($(date +%s) - start)) s; the next build compiles it in"
