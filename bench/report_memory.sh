#!/usr/bin/env bash
# Peak memory (the largest resident set, /usr/bin/time's %M) of the HTML match report: bt-report
# without and with -o over synthetic results files, and bt-referee without and with --report over
# a match of fast engines. Prints figures; fails only when a program does.
#   bench/report_memory.sh [BIN_DIR [REFEREE_GAMES [FILE_GAMES...]]]
# (build/release, 20000 games, files of 2000 and 24000 games; 0 referee games: bt-report
# only). The files hold the records of a
# 20-game match of bt-baseline, each game's record used again under other numbers. The
# referee's figure is its own or an engine's, whichever is larger (a few MB for an engine).
set -euo pipefail
bin=$(cd "${1:-build/release}" && pwd)
referee_games=${2:-20000}
shift $(($# < 2 ? $# : 2))
file_games=("$@")
[ ${#file_games[@]} -eq 0 ] && file_games=(2000 24000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs the command with its output thrown away; prints its peak memory in MB and the seconds.
peak() {
  if ! /usr/bin/time -f '%M %e' -o time.txt "$@" >/dev/null 2>err.txt; then
    echo "report_memory: failed: $*" >&2
    cat err.txt >&2
    exit 1
  fi
  awk '{ printf "%8.1f MB %7.1f s", $1 / 1024, $2 }' time.txt
}

"$bin/bt-referee" --games 20 --concurrency 4 \
  --engine name=A cmd="$bin/bt-baseline {name} --policy greedy --seed 1" \
  --engine name=B cmd="$bin/bt-baseline {name} --policy peaked --seed 2" \
  --results source.jsonl --stderr-dir source-logs >/dev/null

# n records: game g takes a record of the source's games of g's parity (the colours must fit),
# its number, the match's size and its place in the count set to fit.
synthetic() {
  awk -v n="$1" '
    match($0, /^\{"game":[0-9]+,/) {
      g = substr($0, 9, RLENGTH - 9)
      if (g % 2) odd[no++] = $0; else even[ne++] = $0
    }
    END {
      for (g = 1; g <= n; g++) {
        line = g % 2 ? odd[int(g / 2) % no] : even[int(g / 2) % ne]
        sub(/^\{"game":[0-9]+,/, "{\"game\":" g ",", line)
        gsub(/"games":[0-9]+,/, "\"games\":" n ",", line)
        sub(/"counted":[0-9]+,/, "\"counted\":" g ",", line)
        print line
      }
    }' source.jsonl
}

echo "bt-report over synthetic results files:"
printf '  %8s %9s  %-22s %-22s %s\n' games "file" "without -o" "with -o" "report"
for n in "${file_games[@]}"; do
  synthetic "$n" >"results-$n.jsonl"
  size=$(du -m "results-$n.jsonl" | cut -f1)
  plain=$(peak "$bin/bt-report" "results-$n.jsonl")
  html=$(peak "$bin/bt-report" "results-$n.jsonl" -o "report-$n.html")
  kb=$(($(wc -c <"report-$n.html") / 1024))
  printf '  %8s %6s MB  %s  %s  %s KB\n' "$n" "$size" "$plain" "$html" "$kb"
done

[ "$referee_games" -eq 0 ] && exit 0
echo "bt-referee, bt-baseline greedy against random, $referee_games games, 8 at a time:"
match=(--games "$referee_games" --concurrency 8 --move-time 5
  --engine name=Greedy "cmd=$bin/bt-baseline {name} --policy greedy"
  --engine name=Random "cmd=$bin/bt-baseline {name}")
printf '  without --report %s\n' \
  "$(peak "$bin/bt-referee" "${match[@]}" --results plain.jsonl --stderr-dir plain-logs)"
printf '  with --report    %s\n' \
  "$(peak "$bin/bt-referee" "${match[@]}" --results reported.jsonl --stderr-dir reported-logs \
    --report reported.html)"
printf '  report %s KB\n' "$(($(wc -c <reported.html) / 1024))"
