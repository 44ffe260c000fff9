#!/usr/bin/env bash
# What longer searches of --strong change: bench/time_study.sh [BUILD_DIR [OPTION ...]] runs
# bt-time-study (built beforehand) over bench/time_study_positions.txt for the standard
# configurations at 75, 300 and 1200 ms, then the kept-subtree study of the default at 75 and
# 300 ms, and prints both tables. OPTIONs go to both runs (--jobs 2, --seed 3, ...). The
# reference moves are cached in bench/time_study_reference.txt; missing ones are searched first.
set -euo pipefail
build=${1:-build/release}
shift $(($# < 1 ? $# : 1))
here=$(dirname "$0")
study=("$build/bt-time-study" --positions "$here/time_study_positions.txt" "$@")
configs=(
  ""
  "--without eval"
  "--without minimax"
  "--without solver"
  "--exploration 0.2"
  "--exploration 0.5"
  "--minimax-weight 0.2"
  "--minimax-weight 0.6"
  "--max-nodes 33554432"
)
args=()
for c in "${configs[@]}"; do args+=(--config "$c"); done
"${study[@]}" --reference "$here/time_study_reference.txt" --times 75,300,1200 "${args[@]}"
echo
"${study[@]}" --reuse --times 75,300
