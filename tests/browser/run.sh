#!/usr/bin/env bash
# Browser test of the HTML match report: plays the two-game match of `make match` (the client
# against itself) with the programs in BIN_DIR, then opens its report in headless Chromium
# and checks it against the results (report_test.mjs). The screenshot goes to SCREENSHOT
# (default BIN_DIR/browser-report.png). Then the same for a match of the random sparring
# engine against itself under an SPRT, whose pairs score in more ways than two games can, a
# match that its SPRT decides, and a tournament of three sparring engines from openings, whose
# page must also reload itself while a match runs.
#   tests/browser/run.sh BIN_DIR [SCREENSHOT]
set -euo pipefail
bin=$(cd "$1" && pwd)
shot=${2:-$bin/browser-report.png}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "browser test: playwright-core is not installed in $here (make deps-test installs it)" >&2
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
if ! "$bin/bt-referee" --games 2 \
  --engine name=Vodovorev-A cmd="$bin/vodovorev {name}" \
  --engine name=Vodovorev-B cmd="$bin/vodovorev {name}" \
  --results match.jsonl --stderr-dir match-logs --report match.html >referee.out 2>&1; then
  cat referee.out >&2
  exit 1
fi
node "$here/report_test.mjs" match.html match.jsonl "$shot"
if ! "$bin/bt-referee" --games 24 --concurrency 4 \
  --engine name=Random-A cmd="$bin/bt-baseline {name}" \
  --engine name=Random-B cmd="$bin/bt-baseline {name}" \
  --sprt elo0=0 elo1=50 alpha=0.05 beta=0.05 \
  --results sprt.jsonl --stderr-dir sprt-logs --report sprt.html >referee.out 2>&1; then
  cat referee.out >&2
  exit 1
fi
node "$here/report_test.mjs" sprt.html sprt.jsonl "${shot%.png}-sprt.png"
# The greedy engine against the random one decides an SPRT within a few pairs, while games
# are under way: the report marks the decision where the LLR's line ends.
if ! "$bin/bt-referee" --games 60 --concurrency 4 \
  --engine name=Greedy cmd="$bin/bt-baseline {name} --policy greedy" \
  --engine name=Random cmd="$bin/bt-baseline {name}" \
  --sprt elo0=0 elo1=200 \
  --results decided.jsonl --stderr-dir decided-logs --report decided.html >referee.out 2>&1; then
  cat referee.out >&2
  exit 1
fi
node "$here/report_test.mjs" decided.html decided.jsonl "${shot%.png}-decided.png"
# Three engines in a round robin, two rounds from two openings: the ratings, the crosstable
# and the book moves.
printf '# two openings\nf2e3 c7d6\nb2b3 g7g6 a2a3\n' >openings.txt
if ! "$bin/bt-referee" --rounds 2 --concurrency 4 --openings openings.txt \
  --engine name=Greedy cmd="$bin/bt-baseline {name} --policy greedy --opening {opening}" \
  --engine name=Random-A cmd="$bin/bt-baseline {name} --opening {opening}" \
  --engine name=Random-B cmd="$bin/bt-baseline {name} --seed 7 --opening {opening}" \
  --results tournament.jsonl --stderr-dir tournament-logs --report tournament.html \
  >referee.out 2>&1; then
  cat referee.out >&2
  exit 1
fi
node "$here/report_test.mjs" tournament.html tournament.jsonl "${shot%.png}-tournament.png" \
  refresh,quick
