#!/usr/bin/env bash
# Prints the peak resident memory of the strong client after a few moves of a refereed game
# against the greedy baseline: bench/strong_memory.sh BUILD_DIR [PLIES [CLIENT_OPTION ...]]
# (default 8 plies, --threads 64 --root-parallel). The client moves first.
set -euo pipefail
build=${1:?usage: strong_memory.sh BUILD_DIR [PLIES [CLIENT_OPTION ...]]}
plies=${2:-8}
shift $(($# < 2 ? $# : 2))
options=("$@")
[ ${#options[@]} -eq 0 ] && options=(--threads 64 --root-parallel)
client=${VODOVOREV:-$build/vodovorev}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bt-referee" --games 1 --max-plies "$plies" --move-time 600 \
  --engine "name=Strong" "cmd=$client {name} --strong ${options[*]}" \
  --engine "name=Greedy" "cmd=$build/bt-baseline {name} --policy greedy --seed 1" \
  --results "$work/results.jsonl" --stderr-dir "$work/logs" >/dev/null
shown='"\(.plies) plies: peak RSS of the strong client \(.peak_rss_kb[0] / 1024 | floor) MiB"'
jq -r "$shown" "$work/results.jsonl"
