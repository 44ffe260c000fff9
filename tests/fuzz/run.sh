#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from its seed corpus.
# Any crash, leak or failed check exits non-zero. Usage: tests/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-30}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; the fuzz targets are not built" >&2
  exit 1
fi
generator=$(command -v ninja >/dev/null 2>&1 && echo "-G Ninja" || true)
CC=clang CXX=clang++ cmake -S . -B build/fuzz $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_FUZZERS=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/fuzz --target fuzz_targets -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in build/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name"
  cp tests/fuzz/corpus/"$name"/* "$work/$name"/ 2>/dev/null || true
  echo "== fuzz $name for $seconds s"
  if ! (cd "$work" && "$OLDPWD/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$work/$name" 2>"$work/$name.log"); then
    status=1
    tail -40 "$work/$name.log" >&2
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$work/$name.log" || true
done
exit $status
