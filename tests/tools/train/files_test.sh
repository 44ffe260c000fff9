#!/usr/bin/env bash
# tools/train/train.py with its files, numbers and data: a features file made by bt-learn from a
# few hand-made records trains, and bt-learn's check agrees with the predictions; everything
# hostile (a missing file, a directory, bytes that are no features file, bad header counts, a
# cut or stretched body, a test-made device of zeros, too little data, an output that is its
# input, numbers that are no numbers) ends in one line naming the file and what is wrong, status
# 2, no traceback and no weights written; outputs replace a planted link, go into a FIFO, and
# take long and non-UTF-8 names. Each run has a memory cap and a time bound.
#   tests/tools/train/files_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "${1:?usage: files_test.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: files_test.sh BUILD_DIR SOURCE_DIR}" && pwd)
python=${PYTHON:-/usr/bin/python3}
train=$source/tools/train/train.py
"$python" -c 'import numpy' 2>/dev/null || {
  echo "FAIL: $python has no numpy (make deps-test installs it)" >&2
  exit 1
}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failed=0 passed=0
fail() {
  echo "FAIL: $*" >&2
  failed=$((failed + 1))
}

# run OUT ERR ARG...: train.py under a memory cap and a time bound; its status.
run() {
  local out=$1 err=$2
  shift 2
  (ulimit -v 2000000 && exec timeout 60 "$python" "$train" "$@") >"$out" 2>"$err"
}

# Three positions: the opening, after f2e3, after f2e3 c7d6 (boards from a1, row by row).
start="wwwwwwwwwwwwwwww................................bbbbbbbbbbbbbbbb"
after1="wwwwwwwwwwwww.ww....w...........................bbbbbbbbbbbbbbbb"
# After c7d6 too: d6 (square 43) holds a piece of seat 1, c7 (square 50) none.
after2="${after1:0:43}b${after1:44:6}.${after1:51}"
for board in "$start" "$after1" "$after2"; do
  [ ${#board} = 64 ] || {
    echo "FAIL: the test's board '$board' has ${#board} squares" >&2
    exit 1
  }
done
cat >records.txt <<EOF
$start 0 0 0.5 f2e3 f2e3:10 a2a3:5
$after1 1 0 0.4 c7d6 c7d6:8 h7h6:2
$after2 0 0 0.6 d2d3 d2d3:4 e3e4:6
EOF
head -n 1 records.txt >one.txt
"$build/bt-learn" features records.txt --out features.bin >/dev/null ||
  { echo "FAIL: bt-learn features" >&2; exit 1; }
"$build/bt-learn" features one.txt --out one.bin >/dev/null ||
  { echo "FAIL: bt-learn features of one record" >&2; exit 1; }
grep -aq "positions 3 moves " <(head -n 1 features.bin) || { echo "FAIL: not 3 positions" >&2; exit 1; }
quick=(--move-steps 5 --value-steps 2 --quiet)

# The main path: weights whose first line is the file's layout, predictions the C++ model
# reproduces within 1e-4.
if run out.txt err.txt features.bin --out weights.txt --predictions predictions.txt "${quick[@]}"; then
  layout=$(head -n 1 features.bin | cut -d' ' -f3-6)
  [ "$(head -n 1 weights.txt)" = "$layout" ] || fail "weights' first line: $(head -n 1 weights.txt)"
  [ "$(wc -l <predictions.txt)" = 3 ] || fail "predictions: $(cat predictions.txt)"
  "$build/bt-learn" check --weights weights.txt --features features.bin \
    --predictions predictions.txt --tolerance 1e-4 >check.txt 2>&1 || fail "the check: $(cat check.txt)"
  passed=$((passed + 1))
else
  fail "training on three positions: $(cat err.txt)"
fi
cp weights.txt kept-weights.txt

# refused NAME MESSAGE ARG...: train.py with the arguments ends in status 2 with one line
# "train.py: ..." holding MESSAGE (argparse's usage line before it for an option), no traceback,
# no output made, features.bin and records untouched.
refused() {
  local name=$1 message=$2
  shift 2
  rm -f new-weights.txt
  run out.txt err.txt "$@"
  local status=$?
  local last
  last=$(tail -n 1 err.txt)
  if [ "$status" != 2 ]; then
    fail "$name: status $status, not 2: $(cat err.txt)"
  elif grep -q "Traceback" err.txt; then
    fail "$name: a traceback: $(cat err.txt)"
  elif [[ $last != "train.py: "* ]] || [[ $last != *"$message"* ]]; then
    fail "$name: '$last' is not 'train.py: ...$message...'"
  elif [ "$(grep -vc '^usage:\|^  \|^ *\[' err.txt)" != 1 ]; then
    fail "$name: more than one line: $(cat err.txt)"
  elif LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f-\xff]' err.txt; then
    fail "$name: a control byte in the message: $(cat -v err.txt)"
  elif [ -e new-weights.txt ] || ls -a | grep -q '\.part\.'; then
    fail "$name: an output was made: $(ls -a)"
  elif ! cmp -s weights.txt kept-weights.txt; then
    fail "$name: weights.txt changed"
  else
    passed=$((passed + 1))
    return 0
  fi
  return 1
}

# Files that are no features file.
header=$(head -n 1 features.bin)
body_size=$(($(stat -c %s features.bin) - ${#header} - 1))
tail -c "$body_size" features.bin >body.bin
with_header() { # NAME HEADER: HEADER's line, then the body of features.bin
  { printf '%s\n' "$2"; cat body.bin; } >"$1"
}
{ head -c 5000 /dev/urandom | tr -d '\n'; echo; } >random.bin
printf 'bt-features 1 bt-model \xff\x1b[2J\n' >nonutf8.bin
mkdir sub
mknod zero c 1 5 || { echo "FAIL: mknod (the test makes its own devices as root)" >&2; exit 1; }
{ head -c $((2 << 20)) /dev/zero | tr '\0' 'x'; echo; } >longline.bin
with_header groups0.bin "${header/move-groups=7/move-groups=0}"
with_header words.bin "${header/positions 3/positions three}"
with_header huge.bin "${header/positions 3/positions 99999999999}"
with_header more.bin "${header/positions 3/positions 4}"
with_header fewer.bin "${header% moves *} moves 1"
with_header features1.bin "${header/move-features=209/move-features=1}"
head -c $(($(stat -c %s features.bin) - 10)) features.bin >cut.bin
{ cat features.bin; printf 'x'; } >longer.bin
printf 'bt-features 1 bt-model' >noline.bin
odd=$'odd\xff\x1b.bin'
cp random.bin "$odd"

while IFS='|' read -r name message file; do
  refused "$name" "$message" "$file" --out new-weights.txt "${quick[@]}"
done <<EOF
missing|cannot read the features file 'none.bin': No such file or directory|none.bin
a directory|cannot read the features file 'sub': is a directory|sub
random bytes|'random.bin' is no features file of bt-learn: its first line is not 'bt-features 1|random.bin
a header that is no UTF-8|'nonutf8.bin' is no features file of bt-learn|nonutf8.bin
no header line|'noline.bin' is no features file of bt-learn: no header line|noline.bin
a device of zeros|'zero':1: a line longer than the limit of 1 MiB for a features file|zero
a line past the limit|'longline.bin':1: a line longer than the limit of 1 MiB|longline.bin
move-groups=0|'groups0.bin': its header's 'move-groups=0' is not move-groups= a whole number from 1 to 64|groups0.bin
counts that are no numbers|'words.bin': its header's positions 'three' is no whole number|words.bin
counts past the limit|'huge.bin': its header announces 99999999999 positions|huge.bin
more positions than the body holds|'more.bin' is cut short|more.bin
fewer moves than the body holds|'fewer.bin' is longer|fewer.bin
a cut body|'cut.bin' is cut short|cut.bin
a body with more|'longer.bin' is longer|longer.bin
features outside the model|'features1.bin': a move feature lies outside 0 to 0|features1.bin
a name that is no UTF-8|'odd\xff\x1b.bin' is no features file|$odd
too little data|'one.bin': too little data: of its 1 position, --held-out 10 leaves 0 to train the move model on|one.bin
EOF
refused "every position held out" "too little data: of its 3 positions, --held-out 1 leaves 0" \
  features.bin --out new-weights.txt --held-out 1 "${quick[@]}"

# The input through a FIFO, from a writer the test starts.
mkfifo in.fifo
cat features.bin >in.fifo &
pids+=($!)
if run out.txt err.txt in.fifo --out fifo-weights.txt "${quick[@]}" && cmp -s fifo-weights.txt weights.txt; then
  passed=$((passed + 1))
else
  fail "a FIFO input: $(cat err.txt)"
fi

# Outputs: never the input or the other output, never a directory; checked before the data is read.
ln -s features.bin link.bin
ln features.bin hard.bin
cp features.bin copy.bin
while IFS='|' read -r name message args; do
  # shellcheck disable=SC2086 # args holds words
  refused "$name" "$message" $args "${quick[@]}"
  cmp -s features.bin copy.bin || fail "$name: the features changed"
done <<EOF
--out is the input|--out: 'features.bin' is also the input features 'features.bin': give it another name|features.bin --out features.bin
--out is a link to the input|--out: 'link.bin' is also the input features 'features.bin'|features.bin --out link.bin
--out is a hard link of the input|--out: 'hard.bin' is also the input features 'features.bin'|features.bin --out hard.bin
the input through a link|--out: 'features.bin' is also the input features 'link.bin'|link.bin --out features.bin
--predictions is the input|--predictions: 'features.bin' is also the input features|features.bin --out new-weights.txt --predictions features.bin
--predictions is --out|--out: 'new-weights.txt' is also the output --predictions 'sub/../new-weights.txt'|features.bin --out new-weights.txt --predictions sub/../new-weights.txt
--out is a directory|--out: 'sub' is neither a regular file, a FIFO nor a character device|features.bin --out sub
--out before the data|--out: 'sub' is neither a regular file|zero --out sub
EOF

# Numbers that are no numbers, or outside their range.
while IFS='|' read -r option word; do
  refused "$option '$word'" "argument $option: needs a" features.bin --out new-weights.txt "$option" "$word"
done <<EOF
--move-rate|nan
--move-rate|inf
--move-rate|0
--l2|inf
--l2|-1
--result-share|2
--move-steps|0
--move-steps|1e3
--value-steps|-1
--held-out|-1
--held-out|0x10
--predict|+5
EOF

# A planted link at the output is replaced; its target stays.
echo target >target.txt
ln -s target.txt planted.txt
if run out.txt err.txt features.bin --out planted.txt "${quick[@]}" && [ ! -L planted.txt ] &&
  [ "$(cat target.txt)" = target ] && cmp -s planted.txt weights.txt; then
  passed=$((passed + 1))
else
  fail "a planted link: $(cat err.txt); $(ls -l planted.txt target.txt)"
fi

# Into a FIFO with a reader the test starts, and into a test-made null device.
mkfifo out.fifo
cat out.fifo >from-fifo.txt &
reader=$!
pids+=("$reader")
mknod null c 1 3
if run out.txt err.txt features.bin --out out.fifo --predictions null "${quick[@]}" &&
  wait "$reader" && cmp -s from-fifo.txt weights.txt && [ -c null ]; then
  passed=$((passed + 1))
else
  fail "a FIFO and a device as outputs: $(cat err.txt)"
fi

# Names of 250 bytes and names that are no UTF-8.
long=$(printf 'w%.0s' $(seq 250))
if run out.txt err.txt features.bin --out "$long" --predictions "$odd.txt" "${quick[@]}" &&
  cmp -s "$long" weights.txt && cmp -s "$odd.txt" predictions.txt; then
  passed=$((passed + 1))
else
  fail "long and non-UTF-8 output names: $(cat err.txt)"
fi
# A Python without numpy (-S leaves out the site packages that hold Debian's) says so in a line.
if (ulimit -v 2000000 && exec timeout 60 "$python" -S "$train" features.bin --out none.txt) \
  >out.txt 2>err.txt; then
  fail "train.py without numpy exited 0"
elif grep -q Traceback err.txt || ! grep -q 'has no numpy' err.txt || [ -e none.txt ]; then
  fail "train.py without numpy: $(cat err.txt)"
else
  passed=$((passed + 1))
fi
if ls -a | grep -q '\.part\.'; then fail "temporary files left: $(ls -a | grep '\.part\.')"; fi

echo "train.py files: $passed passed, $failed failed"
[ "$failed" = 0 ]
