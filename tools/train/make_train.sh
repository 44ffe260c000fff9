#!/usr/bin/env bash
# make train: the shipped weights of the strong engine's models from nothing. Self-play games of
# --strong through the referee, each client appending the records of its searches (position,
# root visits, move, value and the game's winner); bt-learn merges them by position into
# features; tools/train/train.py fits the models and writes breakthrough/weights.txt, which the
# next build compiles in.
#
# The games start from the shipped openings with a seed each and a fixed node budget a move, so
# the same settings make the same records, and the records are sorted before they are read:
# the weights come out the same every time. With RECORDS=FILE the games are skipped and FILE's
# records are used.
#   tools/train/make_train.sh BUILD_DIR SOURCE_DIR
# Settings (environment): GAMES (4000), NODES (300000 applied moves a search), JOBS (games at
# once; the cores less one), WORK (BUILD_DIR/train), RECORDS, OUT (SOURCE_DIR/breakthrough/
# weights.txt), PYTHON (/usr/bin/python3), and TRAIN_ARGS for train.py.
set -euo pipefail
build=$(cd "${1:?usage: make_train.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: make_train.sh BUILD_DIR SOURCE_DIR}" && pwd)
games=${GAMES:-4000}
nodes=${NODES:-300000}
jobs=${JOBS:-$(($(nproc) > 1 ? $(nproc) - 1 : 1))}
work=${WORK:-$build/train}
out=${OUT:-$source/breakthrough/weights.txt}
python=${PYTHON:-/usr/bin/python3}
"$python" -c 'import numpy' 2>/dev/null || {
  echo "make train: $python has no numpy (make deps-test installs it)" >&2
  exit 1
}
mkdir -p "$work"
start=$(date +%s)
records=${RECORDS:-}
if [ -z "$records" ]; then
  records=$work/records.txt
  rm -f "$records" "$work/games.jsonl"
  # The self-play player: today's strong engine with the hand evaluation and no trained part,
  # so that the data does not depend on the weights it trains.
  player="$build/vodovorev {name} --strong --nodes $nodes --seed {seed} --opening {opening}
    --record $records --without priors --without policy --without value"
  echo "make train: $games games of --strong at $nodes applied moves a move, $jobs at once"
  "$build/bt-referee" --games "$games" --concurrency "$jobs" \
    --openings "$source/tools/openings/openings.txt" --move-time 60 --rating-interval 100 \
    --engine name=Self-A "cmd=${player//$'\n'/ }" --engine name=Self-B "cmd=${player//$'\n'/ }" \
    --results "$work/games.jsonl" --stderr-dir "$work/logs"
fi
LC_ALL=C sort "$records" >"$work/records-sorted.txt"
"$build/bt-learn" features "$work/records-sorted.txt" --out "$work/features.bin"
"$python" "$source/tools/train/train.py" "$work/features.bin" --out "$out" ${TRAIN_ARGS:-}
echo "make train: $out in $(($(date +%s) - start)) s; the next build compiles it in"
