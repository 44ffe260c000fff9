#!/usr/bin/env bash
# The training pipeline in small: a 4-game match of --strong clients that record their searches
# (fixed seeds and node budgets, so the games are the same each time), bt-learn's features of
# the records, a short training run of tools/train/train.py, then bt-learn's check that the
# weights give in C++ what the training program computed (within 1e-4 on every learned value and
# move probability), and that the client plays with them. Damaged records are refused.
#   tests/tools/learn/roundtrip_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "${1:?usage: roundtrip_test.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: roundtrip_test.sh BUILD_DIR SOURCE_DIR}" && pwd)
python=${PYTHON:-/usr/bin/python3}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
"$python" -c 'import numpy' 2>/dev/null || fail "$python has no numpy (make deps-test installs it)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

recording="$build/vodovorev {name} --strong --nodes 4000 --seed {seed} --opening {opening} --record $work/records.txt"
grep -v "^#" "$source/tools/openings/openings.txt" | grep . | head -n 2 >openings.txt || true
[ -s openings.txt ] || fail "no openings in the shipped file"
"$build/bt-referee" --games 4 --concurrency 2 --openings openings.txt --move-time 30 \
  --engine name=A "cmd=$recording" --engine name=B "cmd=$recording --without value" \
  --results results.jsonl --stderr-dir logs >referee.log 2>&1 || fail "the match: $(tail -5 referee.log)"
[ "$(wc -l <records.txt)" -ge 20 ] || fail "too few records: $(wc -l <records.txt)"

"$build/bt-learn" features records.txt --out features.bin >features.log || fail "$(cat features.log)"
grep -q "positions" features.log || fail "no summary: $(cat features.log)"
"$python" "$source/tools/train/train.py" features.bin --out weights.txt --move-steps 30 \
  --value-steps 4 --predictions predictions.txt --predict 1000 --quiet ||
  fail "the training run"
"$build/bt-learn" check --weights weights.txt --features features.bin \
  --predictions predictions.txt --tolerance 1e-4 >check.log 2>&1 || fail "$(cat check.log)"
cat check.log

# A prediction changed by more than the tolerance is caught.
awk 'NR == 1 { $2 = $2 + 0.001 } { print }' predictions.txt >wrong.txt
if "$build/bt-learn" check --weights weights.txt --features features.bin \
  --predictions wrong.txt >wrong.log 2>&1; then
  fail "a changed prediction passed: $(cat wrong.log)"
fi

# The client plays a game with the trained weights.
"$build/bt-referee" --games 1 --move-time 30 \
  --engine name=T "cmd=$build/vodovorev {name} --strong --nodes 4000 --weights $work/weights.txt" \
  --engine name=U "cmd=$build/vodovorev {name} --strong --nodes 4000" \
  --results trained.jsonl --stderr-dir logs >trained.log 2>&1 || fail "$(tail -5 trained.log)"
grep -Eq '"termination":"(far_row|last_capture)"' trained.jsonl ||
  fail "the game with the trained weights did not end on the board: $(cat trained.jsonl)"

# A record whose move is not legal in its position is refused with its line.
head -n 1 records.txt | sed 's/ [a-h][1-8][a-h][1-8] / a1a8 /' >bad.txt
if "$build/bt-learn" features bad.txt --out bad.bin >bad.log 2>&1; then
  fail "a damaged record was read"
fi
grep -q "bad.txt:1: 'a1a8' is no legal move here" bad.log || fail "$(cat bad.log)"
echo "learn round trip: OK"
