#!/usr/bin/env bash
# Every path a program takes, given something hostile: a missing file, a directory, a FIFO, a
# character device, /dev/zero, a symbolic link, a file of the same run, a 250-byte name, a name
# that is not UTF-8, a file past its kind's limit. One row per program, path and case, each
# held to the rule the tools share: inputs refused with status 2 and the path in the message
# (a limit named when passed), read through FIFOs and links; outputs created, written into a
# FIFO or a device, a planted link replaced (or, for a log that is appended to, not followed),
# never an input or another output of the run, refused before anything is played or made.
# Every program runs under a memory cap and a time bound, so a fault is a failed row, not a
# hung or exhausted machine.
#   tests/tools/hostile_paths_test.sh BUILD_DIR SOURCE_DIR
# JOBS (rows at once, 4), MEM_KB (the cap, 2000000), ROW_SECONDS (20), ROWS (an extended
# regular expression: only the rows whose "program option case" matches), KEEP=1 (keep the
# rows' directories, printed at the end).
set -u
build=$(cd "${1:?usage: hostile_paths_test.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 2
source=$(cd "${2:?usage: hostile_paths_test.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 2
python=${PYTHON:-/usr/bin/python3}
jobs=${JOBS:-4}
mem_kb=${MEM_KB:-2000000}
row_seconds=${ROW_SECONDS:-20}
# The address sanitizer reserves terabytes of address space at start: there the cap is its own
# limit of resident memory.
if ldd "$build/bt-referee" 2>/dev/null | grep -q libasan; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=$((mem_kb / 1024))"
  cap_memory() { :; }
else
  cap_memory() { ulimit -v "$mem_kb"; }
fi
only=${ROWS:-}

work=$(mktemp -d)
fix=$work/fixtures
row_pids=() # the rows still running, ended when the table is stopped
cleanup() {
  local pid
  for pid in "${row_pids[@]}"; do kill "$pid" 2>/dev/null; done
  if [ "${KEEP:-0}" = 1 ]; then echo "rows kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$fix" "$work/rows" "$work/results"

die() {
  echo "hostile paths: $*" >&2
  exit 1
}
for program in bt-referee bt-report bt-tune bt-openings bt-learn bt-baseline bt-selfplay \
  bt-analyze vodovorev; do
  [ -x "$build/$program" ] ||
    die "$build/$program is not built (cmake --build BUILD_DIR --target bt_programs)"
done
"$python" -c 'import numpy' 2>/dev/null || die "$python has no numpy (make deps-test installs it)"
train=$source/tools/train/train.py

# --- The limits of each kind of file, as utils/files.h declares them -------------------------
declare -A limit_bytes limit_line
# Each as a shell number: "size_t{4} << 30" is 4 << 30, "1u << 20" 1 << 20.
while IFS='|' read -r name bytes line; do
  limit_bytes[$name]=$((bytes))
  limit_line[$name]=$((line))
done < <(sed -nE 's/^constexpr ReadLimit (k[A-Za-z]+Limit)\{"[^"]*", *([^,]+), *([^}]+)\};.*/\1|\2|\3/p' \
  "$source/utils/files.h" | sed -E 's/(std::)?size_t\{([^}]*)\}/\2/g; s/([0-9])[uUlL]+/\1/g')
for kind in kWeightsLimit kOpeningsLimit kStateLimit kRecordsLimit kResultsLimit \
  kPredictionsLimit kDatasetLimit; do
  [ -n "${limit_line[$kind]:-}" ] || die "no $kind in utils/files.h"
done

# How a message may give a limit: in any unit that divides it ("4 GiB", "4096 MiB"), or the
# number of bytes.
limit_texts() {
  local n=$1 unit
  for unit in "30 GiB" "20 MiB" "10 KiB"; do
    if [ "$n" -ge $((1 << ${unit% *})) ] && [ $((n % (1 << ${unit% *}))) -eq 0 ]; then
      echo "$((n >> ${unit% *})) ${unit#* }"
    fi
  done
  echo "$n"
}

# --- Fixtures: small files of every kind, made by the programs themselves -------------------
# The same cap and bound as the rows, a minute a step.
setup_step() {
  local what=$1
  shift
  (
    cap_memory
    exec timeout -k 3 60 "$@"
  ) >"$fix/setup.out" 2>&1 </dev/null || die "$what failed: $(tail -n 5 "$fix/setup.out")"
}
cd "$fix" || exit 1
grep -v '^#' "$source/tools/openings/openings.txt" | grep . | head -n 2 >openings.txt
[ "$(wc -l <openings.txt)" -eq 2 ] || die "no openings in the shipped file"
first_opening=$(head -n 1 openings.txt)
baseline="$build/bt-baseline {name} --seed {seed}"
setup_step "the 2-game match" "$build/bt-referee" --games 2 --move-time 10 \
  --engine name=A "cmd=$baseline" --engine name=B "cmd=$baseline" \
  --results "$fix/results.jsonl" --stderr-dir "$fix/logs"
recording="$build/vodovorev {name} --strong --nodes 300 --seed {seed} --record $fix/records.txt"
setup_step "the recorded match" "$build/bt-referee" --games 2 --move-time 10 \
  --engine name=A "cmd=$recording" --engine name=B "cmd=$recording" \
  --results "$fix/recorded.jsonl" --stderr-dir "$fix/logs"
records=$(wc -l <records.txt)
[ "$records" -ge 20 ] || die "the recorded match left $records records"
setup_step "bt-learn features" "$build/bt-learn" features records.txt --out features.bin
setup_step "train.py" "$python" "$train" features.bin --out weights.txt --move-steps 2 \
  --value-steps 1 --predictions predictions.txt --predict 20 --quiet
tune_engine="$build/bt-baseline {name} --policy peaked --value {x} --seed 1"
# shellcheck disable=SC2054
tune_args=(--param x=0,min=-1,max=1,c=0.5 --iterations 1 --pairs-per-step 1 --move-time 10)
setup_step "the finished tuning run" "$build/bt-tune" --engine "$tune_engine" "${tune_args[@]}" \
  --state "$fix/tune-done.json" --batch-dir "$fix/tune-done.batches"

# One game the client plays from a script, without a server: the opening walks the a-pawn to
# b7 (a capture) while black moves elsewhere; then the client searches once and wins by
# stepping to a8 or c8. The script holds the opening's moves in order (the echoes of the
# client's own, the opponent's) and FINAL in place of the last echo.
client_opening=a2a3,h7h6,a3a4,h6h5,a4a5,g7g6,a5a6,g6g5,a6b7,f7f6
{
  echo "BEGIN BREAKTHROUGH V X"
  for move in ${client_opening//,/ }; do
    echo "MOVE ${move:0:1} ${move:1:1} TO ${move:2:1} ${move:3:1}"
  done
  echo "FINAL V BEATS X"
} >game.txt
# The record of that search, its position worked out by hand rank by rank from a1 to h8: rank 1
# full, a2 gone, ranks 3 and 4 empty, black on g5 h5, on f6, on a7 c7 d7 e7 with white on b7,
# rank 8 full. Seat 0 to move, seat 0 wins, by b7a8 or b7c8.
client_record='^wwwwwwww''\.wwwwwww''\.{8}''\.{8}''\.{6}bb''\.{5}b\.\.''bwbbb\.{3}''bbbbbbbb'
client_record+=' 0 0 [0-9.]+ b7[ac]8 '

# Files one step past each limit: one line past the line limit; past the whole limit in short
# lines, so that no line limit is what stops the reader, or past a limit of more than 64 MiB
# as a sparse file (of zeros: a reader that does not look at the size first meets the line
# limit instead).
past_line() { head -c $(($2 + 1)) /dev/zero | tr '\0' x >"$1" && echo >>"$1"; }
past_whole() {
  if [ "$2" -gt $((64 << 20)) ]; then
    truncate -s $(($2 + 1)) "$1"
  else
    yes '# a short line of a file grown past its limit' | head -c $(($2 + 1)) >"$1"
  fi
}
for kind in kWeightsLimit kOpeningsLimit kStateLimit kRecordsLimit kResultsLimit \
  kPredictionsLimit kDatasetLimit; do
  if [ "${limit_bytes[$kind]}" -gt 0 ]; then
    past_whole "big-whole-$kind" "${limit_bytes[$kind]}"
  fi
  if [ "${limit_bytes[$kind]}" -eq 0 ] || [ "${limit_line[$kind]}" -lt "${limit_bytes[$kind]}" ]; then
    past_line "big-line-$kind" "${limit_line[$kind]}"
  fi
done

# FIFO ends: a writer of a file (cat); a reader that holds the FIFO open (for reading and
# writing, so that however often the program opens it there is a reader and no end) and keeps
# what comes until the end mark; and for a file read then written, a writer, then a reader
# that opens the FIFO for each writer (holding it open would keep the program's read from
# ever ending).
end_mark="--end of capture--"
cat >"$work/fifo.py" <<'EOF'
import os, sys
mode, fifo = sys.argv[1], sys.argv[2]
end = b"--end of capture--"
data = b""
if mode == "feed-capture":
    with open(sys.argv[3], "rb") as source, open(fifo, "wb") as f:
        f.write(source.read())
    out = sys.argv[4]
    while not data.endswith(end):
        with open(fifo, "rb") as f:
            data += f.read()
else:
    out = sys.argv[3]
    fd = os.open(fifo, os.O_RDWR)
    open(out + ".ready", "w").close()
    while not data.endswith(end):
        data += os.read(fd, 1 << 16)
with open(out, "wb") as o:
    o.write(data[: -len(end)])
EOF

# --- Running a program in a row --------------------------------------------------------------
# Runs the command in the row's directory with standard input from $stdin (none by default);
# status, out and err hold what it did.
capped() {
  (
    cap_memory
    exec timeout -k 3 "$row_seconds" "$@"
  ) <"${stdin:-/dev/null}" >out 2>err
  status=$?
}
# The start of a file, one line, printable.
brief() { head -c 400 "$1" 2>/dev/null | tr '\n\t' '  ' | LC_ALL=C sed 's/[^[:print:]]/?/g'; }
shown() { printf '%s' "${1//$'\xff'/\\xff}"; }
# Until the helper process waits for the other end of its FIFO (or 5 s).
await_partner() {
  local _
  for _ in $(seq 500); do
    [ "$(cat "/proc/$1/wchan" 2>/dev/null)" = wait_for_partner ] && return 0
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.01
  done
}
start_feeder() { # FIFO FILE: sets feeder
  cat "$2" >"$1" 2>/dev/null &
  feeder=$!
  await_partner "$feeder"
}
stop() { # PID: ends a helper of the row that is still there
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
start_capture() { # FIFO OUT [FEED]: sets capturer; returns once it reads (or feeds) the FIFO
  if [ $# -eq 3 ]; then
    "$python" "$work/fifo.py" feed-capture "$1" "$3" "$2" >/dev/null 2>&1 &
    capturer=$!
    await_partner "$capturer"
    return
  fi
  "$python" "$work/fifo.py" capture "$1" "$2" >/dev/null 2>&1 &
  capturer=$!
  local _
  for _ in $(seq 500); do
    [ -e "$2.ready" ] && return
    kill -0 "$capturer" 2>/dev/null || return
    sleep 0.01
  done
}
finish_capture() { # FIFO: the end mark, then the reader's exit
  timeout 5 sh -c 'printf %s "$1" >"$2"' - "$end_mark" "$1" 2>/dev/null
  local _
  for _ in $(seq 500); do
    kill -0 "$capturer" 2>/dev/null || break
    sleep 0.01
  done
  stop "$capturer"
}
make_socket() { "$python" -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"; }
make_device() { # PATH MAJOR MINOR; 77 (the row skipped) where devices cannot be made
  mknod "$1" c "$2" "$3" 2>/dev/null && return 0
  echo "cannot make a device here (not root?)"
  return 77
}
sum() { sha256sum <"$1" | cut -d' ' -f1; }

# --- What a row checks (each prints why and fails) --------------------------------------------
no_signal() {
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "still running after ${row_seconds} s: $(brief err)"
    return 1
  fi
  if [ "$status" -ge 128 ]; then
    echo "ended by signal $((status - 128)): $(brief err)"
    return 1
  fi
}
expect_status() { # STATUS...
  no_signal || return 1
  local s
  for s in "$@"; do [ "$status" -eq "$s" ] && return 0; done
  echo "status $status, expected $*: $(brief err)"
  return 1
}
# The message names the path (its bytes that are not UTF-8 escaped, none of them raw).
expect_named() {
  local name
  name=$(shown "$(basename -- "$1")")
  grep -qF -- "$name" err || {
    echo "the message does not name '$name': $(brief err)"
    return 1
  }
  if LC_ALL=C grep -q $'\xff' err; then
    echo "a raw byte that is not UTF-8 in the message: $(brief err)"
    return 1
  fi
}
expect_said() { # TEXT...: the message holds one of them (case aside)
  local text
  for text in "$@"; do grep -qiF -- "$text" err && return 0; done
  echo "the message says none of '$*': $(brief err)"
  return 1
}
expect_limit() { # BYTES...: the message names one of these limits (0: no limit)
  local texts=() n
  for n in "$@"; do
    [ "$n" -gt 0 ] && mapfile -t -O "${#texts[@]}" texts < <(limit_texts "$n")
  done
  expect_said "${texts[@]}"
}
expect_absent() { # PATH...: not made by a refused run
  local p
  for p in "$@"; do
    if [ -e "$p" ] || [ -L "$p" ]; then
      echo "'$(shown "$p")' was made by a refused run"
      return 1
    fi
  done
}
expect_unchanged() { # FILE SUM
  if [ -L "$1" ] || [ ! -f "$1" ] || [ "$(sum "$1")" != "$2" ]; then
    echo "'$(shown "$1")' was changed"
    return 1
  fi
}
unchanged_directory() { # PATH: still an empty directory
  [ -d "$1" ] && [ ! -L "$1" ] && [ -z "$(ls -A "$1")" ] || {
    echo "the directory '$(shown "$1")' was changed"
    return 1
  }
}
expect_regular() { # PATH: a file of its own, no link
  if [ -L "$1" ] || [ ! -f "$1" ]; then
    echo "'$(shown "$1")' is not a regular file after the run"
    return 1
  fi
}
expect_lines() { # FILE PATTERN COUNT: COUNT lines match (an extended regular expression)
  local n
  n=$(grep -cE -- "$2" "$1" 2>/dev/null)
  [ "${n:-0}" -eq "$3" ] || {
    echo "'$(shown "$1")' holds ${n:-0} lines like '$2', expected $3: $(brief "$1")"
    return 1
  }
}
expect_some() { # FILE PATTERN
  grep -qE -- "$2" "$1" 2>/dev/null || {
    echo "nothing like '$2' in '$(shown "$1")': $(brief "$1")"
    return 1
  }
}

# --- The programs, one set of functions per path option ---------------------------------------
# run_ID PATH runs the program with PATH for the option; works_ID checks a run that must
# succeed; holds_ID FILE checks what the program writes there (outputs); made[ID] names the
# other files of the run, which a refused run must not make.
declare -A made

referee() { # of ${games:-2} games
  capped "$build/bt-referee" --games "${games:-2}" --move-time 10 --engine name=A "cmd=$baseline" \
    --engine name=B "cmd=$baseline" "$@"
}
referee_openings() {
  capped "$build/bt-referee" --games 2 --move-time 10 --engine name=A "cmd=$baseline --opening {opening}" \
    --engine name=B "cmd=$baseline --opening {opening}" "$@"
}
results_games() { expect_lines "$1" '^\{"game":[12],' 2; }
played_none() {
  if grep -q 'Started game' out; then
    echo "games were played: $(brief out)"
    return 1
  fi
}

run_ref_openings() { referee_openings --openings "$1" --results results.jsonl --stderr-dir logs; }
works_ref_openings() {
  expect_status 0 && results_games results.jsonl || return 1
  "$python" - "$first_opening" <<'EOF' && return 0
import json, sys
games = [json.loads(line) for line in open("results.jsonl")]
sys.exit(0 if all(g.get("opening") == sys.argv[1].split() for g in games) else 1)
EOF
  echo "the games did not play the file's first opening: $(brief results.jsonl)"
  return 1
}
made[ref_openings]="results.jsonl logs"

run_ref_resume() { referee --resume "$1" --results fresh.jsonl --stderr-dir logs; }
works_ref_resume() { expect_status 0 && played_none && expect_some out '^Games finished: 2,'; }
made[ref_resume]=""

run_ref_results() { referee --results "$1" --stderr-dir logs; }
holds_ref_results() { results_games "$1"; }
made[ref_results]="logs"

run_ref_report() { referee --results results.jsonl --stderr-dir logs --report "$1"; }
holds_ref_report() { expect_some "$1" '</html>'; }
made[ref_report]="results.jsonl logs"

run_ref_pgn() { referee --results results.jsonl --stderr-dir logs --pgnout "$1"; }
holds_ref_pgn() { expect_some "$1" '^\[Round "2"\]$'; }
made[ref_pgn]="results.jsonl logs"

run_ref_logs() { referee --results results.jsonl --stderr-dir "$1"; }
holds_ref_logs() {
  local f
  for f in game-0001-A game-0001-B game-0002-A game-0002-B; do
    expect_regular "$1/$f.stderr" || return 1
  done
}
made[ref_logs]="results.jsonl"

run_report_in() { capped "$build/bt-report" "$1"; }
works_report_in() { expect_status 0 && expect_some out '^Games finished: 2,'; }
made[report_in]=""

run_report_out() {
  cp "$fix/results.jsonl" .
  capped "$build/bt-report" results.jsonl -o "$1"
}
holds_report_out() { expect_some "$1" '</html>'; }
made[report_out]=""

run_report_pgn() {
  cp "$fix/results.jsonl" .
  capped "$build/bt-report" results.jsonl --pgnout "$1"
}
holds_report_pgn() { expect_some "$1" '^\[Round "2"\]$'; }
made[report_pgn]=""

tune() { capped "$build/bt-tune" --engine "$tune_engine" "${tune_args[@]}" "$@"; }
made[tune]=""
tuned() { expect_status 0 && expect_some out '^Tuned after 2 games'; }
run_tune_openings() {
  capped "$build/bt-tune" --engine "$tune_engine --opening {opening}" "${tune_args[@]}" \
    --openings "$1" --state tune.json
}
works_tune_openings() { tuned && expect_lines tune.json.batches/step-000001/results.jsonl '"opening":' 2; }
made[tune_openings]="tune.json tune.json.batches"

run_tune_report() { tune --state tune.json --report "$1"; }
holds_tune_report() { expect_some "$1" '</html>'; }
made[tune_report]="tune.json tune.json.batches"

run_tune_batches() { tune --state tune.json --batch-dir "$1"; }
holds_tune_batches() { results_games "$1/step-000001/results.jsonl"; }
made[tune_batches]="tune.json"

openings() {
  capped "$build/bt-openings" --count 1 --candidates 3 --nodes 200 --check-nodes 0 --min-score 0 \
    --max-score 1 "$@"
}
run_openings_output() { openings --output "$1" --table table.tsv; }
holds_openings_output() { expect_lines "$1" '^[a-h][1-8][a-h][1-8]( [a-h][1-8][a-h][1-8])+$' 1; }
made[openings_output]="table.tsv"

run_openings_table() { openings --output openings.txt --table "$1"; }
holds_openings_table() { expect_lines "$1" $'\tkept\t' 1; }
made[openings_table]="openings.txt"

run_openings_check() {
  capped "$build/bt-openings" --check "$1" --nodes 200 --check-nodes 0 --min-score 0 --max-score 1
}
works_openings_check() {
  expect_status 0 && expect_some out '^openings 2, distinct positions 2, breaking the rules 0'
}
made[openings_check]=""

run_learn_records() { capped "$build/bt-learn" features "$1" --out features.bin; }
works_learn_records() {
  expect_status 0 && expect_some out "^$records records" && expect_some features.bin '^bt-features 1 '
}
made[learn_records]="features.bin"

run_learn_out() { capped "$build/bt-learn" features "$fix/records.txt" --out "$1"; }
holds_learn_out() { expect_some "$1" '^bt-features 1 '; }
made[learn_out]=""

learn_check() { capped "$build/bt-learn" check --tolerance 1e-4 "$@"; }
checked() { expect_status 0 && expect_some out 'largest difference'; }
run_check_weights() {
  learn_check --weights "$1" --features "$fix/features.bin" --predictions "$fix/predictions.txt"
}
works_check_weights() { checked; }
run_check_features() {
  learn_check --weights "$fix/weights.txt" --features "$1" --predictions "$fix/predictions.txt"
}
works_check_features() { checked; }
run_check_predictions() {
  learn_check --weights "$fix/weights.txt" --features "$fix/features.bin" --predictions "$1"
}
works_check_predictions() { checked; }
made[check_weights]="" made[check_features]="" made[check_predictions]=""

trainer() { capped "$python" "$train" --move-steps 2 --value-steps 1 --quiet "$@"; }
trained() { expect_status 0 && expect_some "$1" '^bt-model '; }
run_train_in() { trainer "$1" --out weights.txt; }
works_train_in() {
  trained weights.txt || return 1
  if grep -q Traceback err; then
    echo "a traceback: $(brief err)"
    return 1
  fi
}
made[train_in]="weights.txt"
run_train_out() { trainer "$fix/features.bin" --out "$1"; }
holds_train_out() { expect_some "$1" '^bt-model '; }
made[train_out]=""
run_train_predictions() { trainer "$fix/features.bin" --out weights.txt --predictions "$1" --predict 5; }
holds_train_predictions() { expect_lines "$1" '^[0-4] ' 5; }
made[train_predictions]="weights.txt"

client() {
  stdin=$fix/game.txt capped "$build/vodovorev" V --nodes 300 --seed 1 --opening "$client_opening" "$@"
}
client_played() { # the opening, then one move of its own
  expect_status 0 && expect_some out '^#name V$' && expect_lines out '^MOVE [a-h] [1-8] TO [a-h] [1-8]$' 6
}
client_refused() { # refused like a bad option, before the name is written
  if grep -q '^#name' out; then
    echo "refused only after writing its name: $(brief out)"
    return 1
  fi
}
run_client_weights() { client --strong --weights "$1"; }
works_client_weights() { client_played && expect_some out '^MOVE b 7 TO [ac] 8$'; }
made[client_weights]="nodes.out"
run_client_record() { client --strong --record "$1"; }
holds_client_record() { expect_lines "$1" "$client_record" 1; }
made[client_record]="nodes.out"
run_client_nodes() { client; }
works_client_nodes() { client_played; }
holds_client_nodes() { expect_lines "$1" '^UCT_N-e300_C-100_e-0	' 1; }

run_selfplay_weights() {
  capped "$build/bt-selfplay" --games 1 --strong --nodes 300 --seed 1 --weights "$1"
}
works_selfplay_weights() { expect_status 0 && expect_some out '^game 1: seat [01] wins'; }
made[selfplay_weights]="moves.out nodes.out"
run_selfplay_logs() { capped "$build/bt-selfplay" --games 1 --nodes 200 --seed 1; }
works_selfplay_logs() { expect_status 0 && expect_some out '^game 1: seat [01] wins'; }
holds_selfplay_moves() { expect_some "$1" 'new game started'; }
holds_selfplay_nodes() { expect_some "$1" '^UCT_N-e200_C-100_e-0	'; }

run_analyze_weights() { capped "$build/bt-analyze" --strong --nodes 300 --weights "$1"; }
works_analyze_weights() { expect_status 0 && expect_some out '^best [a-h][1-8][a-h][1-8]'; }
made[analyze_weights]=""

# The status of a refusal: 2 for every program; train.py, a Python program, ends with 1 or 2
# (its own messages, or its command line's).
refuse_status() { if [ "${id%%_*}" = train ]; then echo 1 2; else echo 2; fi; }

# A run refused: the status, the path named, no traceback, nothing of the run made, no game
# played.
refused() { # PATH
  # shellcheck disable=SC2046
  expect_status $(refuse_status) && expect_named "$1" && played_none || return 1
  if grep -q '^Traceback' err; then
    echo "a traceback: $(brief err)"
    return 1
  fi
  # shellcheck disable=SC2086
  expect_absent ${made[$id]:-}
}
refused_by_client() { refused "$1" && { [ "${id%%_*}" != client ] || client_refused; }; }

# --- Inputs ----------------------------------------------------------------------------------
# Each case: ID FIXTURE KIND (the ReadLimit of the input).
long_name() { printf "%0$((250 - ${#1}))d%s" 0 "$1"; }

in_missing() { run_$id "absent-$2" && refused_by_client "absent-$2"; }
in_missing_not_utf8() { run_$id $'\xff'"absent-$2" && refused_by_client $'\xff'"absent-$2"; }
in_directory() {
  mkdir "dir-$2"
  run_$id "dir-$2"
  refused_by_client "dir-$2" && expect_said "is a directory"
}
in_fifo() {
  mkfifo "fifo-$2"
  start_feeder "fifo-$2" "$fix/$2"
  run_$id "fifo-$2"
  stop "$feeder"
  works_$id
}
in_device() {
  make_device "zero-$2" 1 5 || return
  run_$id "zero-$2"
  refused_by_client "zero-$2" && expect_limit "${limit_bytes[$3]}" "${limit_line[$3]}"
}
in_dev_zero() {
  run_$id /dev/zero
  refused_by_client /dev/zero && expect_limit "${limit_bytes[$3]}" "${limit_line[$3]}"
}
in_link() {
  cp "$fix/$2" "target-$2"
  ln -s "target-$2" "link-$2"
  local before
  before=$(sum "target-$2")
  run_$id "link-$2"
  works_$id && expect_unchanged "target-$2" "$before"
}
in_long() {
  cp "$fix/$2" "$(long_name "$2")"
  run_$id "$(long_name "$2")"
  works_$id
}
in_not_utf8() {
  cp "$fix/$2" $'\xff'"-$2"
  run_$id $'\xff'"-$2"
  works_$id
}
in_past_line() {
  run_$id "$fix/big-line-$3"
  refused_by_client "big-line-$3" && expect_limit "${limit_line[$3]}"
}
in_past_whole() {
  run_$id "$fix/big-whole-$3"
  refused_by_client "big-whole-$3" || return 1
  if [ "${limit_bytes[$3]}" -gt $((64 << 20)) ]; then
    expect_limit "${limit_bytes[$3]}" "${limit_line[$3]}"
  else
    expect_limit "${limit_bytes[$3]}"
  fi
}

# --- Outputs ---------------------------------------------------------------------------------
# Each case: ID NAME (the output's usual name) STYLE (whole: replaced by rename; append: a
# log appended to, whose link is not followed).
out_missing() {
  run_$id "$2"
  expect_status 0 && holds_$id "$2"
}
out_directory() {
  mkdir "$2"
  run_$id "$2"
  refused_by_client "$2" || return 1
  unchanged_directory "$2"
}
out_directory_not_utf8() {
  mkdir $'\xff'"-$2"
  run_$id $'\xff'"-$2"
  refused_by_client $'\xff'"-$2"
}
out_socket() {
  make_socket "$2"
  run_$id "$2"
  refused_by_client "$2" || return 1
  [ -S "$2" ] || {
    echo "the socket was replaced"
    return 1
  }
}
out_fifo() {
  mkfifo "$2"
  start_capture "$2" captured
  run_$id "$2"
  finish_capture "$2"
  expect_status 0 && holds_$id captured || return 1
  [ -p "$2" ] || {
    echo "the FIFO was replaced"
    return 1
  }
}
out_device() {
  make_device "$2" 1 3 || return
  run_$id "$2"
  expect_status 0 || return 1
  [ -c "$2" ] || {
    echo "the device was replaced"
    return 1
  }
}
out_link() {
  echo "not to be written" >"target-$2"
  ln -s "target-$2" "$2"
  local before
  before=$(sum "target-$2")
  run_$id "$2"
  if [ "$3" = append ]; then
    refused_by_client "$2" && expect_unchanged "target-$2" "$before" || return 1
    [ -L "$2" ] || {
      echo "the link was removed by a refused run"
      return 1
    }
  else
    expect_status 0 && expect_unchanged "target-$2" "$before" && expect_regular "$2" && holds_$id "$2"
  fi
}
out_long() {
  run_$id "$(long_name "$2")"
  expect_status 0 && holds_$id "$(long_name "$2")"
}
out_not_utf8() {
  run_$id $'\xff'"-$2"
  expect_status 0 && holds_$id $'\xff'"-$2"
}

# A log in the working directory that no option names (nodes.out, moves.out): what is there
# never makes the program fail nor gets written through a link. ID HOLDS-ID LOG
log_missing() {
  run_$id
  works_$id && holds_$2 "$3"
}
log_directory() {
  mkdir "$3"
  run_$id
  works_$id && unchanged_directory "$3"
}
log_socket() {
  make_socket "$3"
  run_$id
  works_$id
}
log_fifo() {
  mkfifo "$3"
  start_capture "$3" captured
  run_$id
  finish_capture "$3"
  works_$id && holds_$2 captured
}
log_device() {
  make_device "$3" 1 3 || return
  run_$id
  works_$id || return 1
  [ -c "$3" ] || {
    echo "the device was replaced"
    return 1
  }
}
log_link() {
  echo "not to be written" >target
  ln -s target "$3"
  local before
  before=$(sum target)
  run_$id
  works_$id && expect_unchanged target "$before" && expect_said "$3"
}

# Directories the program fills (the engines' logs, a tuning run's batches). ID NAME
dir_missing() {
  run_$id "$2"
  expect_status 0 && holds_$id "$2"
}
dir_file() {
  echo "not a directory" >"$2"
  local before
  before=$(sum "$2")
  run_$id "$2"
  refused "$2" && expect_unchanged "$2" "$before"
}
# Long and non-UTF-8 names as an output's: made and filled.
dir_long() { out_long "$@"; }
dir_not_utf8() { out_not_utf8 "$@"; }
# A link planted where the program writes a file of its own in the directory: never followed.
# The run replaces the link, or leaves it and names it (stopping or going on); the target stays
# as it was. ID NAME FILE
dir_planted_link() {
  mkdir -p "$(dirname "$2/$3")"
  echo "not to be written" >target
  ln -s "$PWD/target" "$2/$3"
  local before
  before=$(sum target)
  run_$id "$2"
  no_signal && expect_unchanged target "$before" || return 1
  if [ "$status" -eq 0 ] && [ ! -L "$2/$3" ]; then
    expect_regular "$2/$3"
  else
    expect_named "$3"
  fi
}

# --- The rows ----------------------------------------------------------------------------------
declare -A case_text=(
  [in_missing]="missing" [in_missing_not_utf8]="missing, a name not UTF-8"
  [in_directory]="a directory" [in_fifo]="a FIFO with a writer"
  [in_device]="a character device (zero) made for the test" [in_dev_zero]="/dev/zero"
  [in_link]="a symbolic link" [in_long]="a name of 250 bytes" [in_not_utf8]="a name not UTF-8"
  [in_past_line]="a line past the line limit" [in_past_whole]="a file past the whole limit"
  [out_missing]="missing (made)" [out_directory]="a directory"
  [out_directory_not_utf8]="a directory whose name is not UTF-8" [out_socket]="a socket"
  [out_fifo]="a FIFO with a reader" [out_device]="a character device (null) made for the test"
  [out_link]="a planted symbolic link" [out_long]="a name of 250 bytes"
  [out_not_utf8]="a name not UTF-8"
  [log_missing]="missing (made)" [log_directory]="a directory" [log_socket]="a socket"
  [log_fifo]="a FIFO with a reader" [log_device]="a character device (null) made for the test"
  [log_link]="a planted symbolic link"
  [dir_missing]="missing (made)" [dir_file]="a regular file" [dir_long]="a name of 250 bytes"
  [dir_not_utf8]="a name not UTF-8"
)

n=0
add_row() { # PROGRAM OPTION CASE FUNCTION ID ARGS...
  local text="$1 $2 $3"
  if [ -n "$only" ] && ! [[ $text =~ $only ]]; then return; fi
  n=$((n + 1))
  local number
  number=$(printf '%04d' "$n")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  (
    row=$work/rows/$number
    mkdir -p "$row" && cd "$row" || exit 1
    program=$1 option=$2 what=$3 func=$4 id=$5
    shift 5
    "$func" "$id" "$@" >why 2>&1
    rc=$?
    # 77: a row that cannot be set up here (devices need root).
    if [ "$rc" -eq 77 ]; then
      printf 'SKIP  %s  %s  %s: %s\n' "$program" "$option" "$what" "$(brief why)"
    elif [ "$rc" -eq 0 ]; then
      printf 'PASS  %s  %s  %s\n' "$program" "$option" "$what"
    else
      printf 'FAIL  %s  %s  %s: %s\n' "$program" "$option" "$what" "$(brief why)"
    fi
  ) >"$work/results/$number" 2>&1 &
  row_pids+=($!)
}

input_table() { # PROGRAM OPTION ID FIXTURE KIND
  local c cases=(in_missing in_missing_not_utf8 in_directory in_fifo in_device in_dev_zero in_link
    in_long in_not_utf8)
  if [ "${limit_bytes[$5]}" -eq 0 ] || [ "${limit_line[$5]}" -lt "${limit_bytes[$5]}" ]; then
    cases+=(in_past_line)
  fi
  [ "${limit_bytes[$5]}" -gt 0 ] && cases+=(in_past_whole)
  for c in "${cases[@]}"; do add_row "$1" "$2" "${case_text[$c]}" "$c" "$3" "$4" "$5"; done
}
output_table() { # PROGRAM OPTION ID NAME whole|append
  local c
  for c in out_missing out_directory out_directory_not_utf8 out_socket out_fifo out_device \
    out_link out_long out_not_utf8; do
    add_row "$1" "$2" "${case_text[$c]}" "$c" "$3" "$4" "$5"
  done
}
log_table() { # PROGRAM LOG ID HOLDS-ID
  local c
  for c in log_missing log_directory log_socket log_fifo log_device log_link; do
    add_row "$1" "$2" "${case_text[$c]}" "$c" "$3" "$4" "$2"
  done
}
dir_table() { # PROGRAM OPTION ID NAME
  local c
  for c in dir_missing dir_file dir_long dir_not_utf8; do
    add_row "$1" "$2" "${case_text[$c]}" "$c" "$3" "$4"
  done
}

# The same file twice in one run: FILE made from FIXTURE (or empty), then the run, refused with
# both options named (each a word, or words apart by | of which one) and FILE as it was;
# nothing else made. ID FIXTURE FILE MADE OPTION-A OPTION-B COMMAND...
same_file() {
  local fixture=$2 file=$3 others=$4 a=$5 b=$6
  shift 6
  if [ -n "$fixture" ]; then cp "$fix/$fixture" "$file"; fi
  local before=""
  [ -f "$file" ] && before=$(sum "$file")
  "$@"
  # shellcheck disable=SC2046
  expect_status $(refuse_status) && expect_said ${a//|/ } && expect_said ${b//|/ } || return 1
  played_none || return 1
  if [ -n "$before" ]; then expect_unchanged "$file" "$before" || return 1; fi
  # shellcheck disable=SC2086
  expect_absent $others
}
# Two options that may name one file: the run works.
allowed_same() { # ID ... COMMAND...
  cp "$fix/results.jsonl" games.jsonl
  games=4 referee --resume games.jsonl --results games.jsonl --stderr-dir logs
  expect_status 0 && expect_lines games.jsonl '^\{"game":[1-4],' 4
}
# A state file read then written: a FIFO fed a finished run's state, then read from.
state_fifo() {
  mkfifo state.json
  start_capture state.json captured "$fix/tune-done.json"
  tune --state state.json
  finish_capture state.json
  tuned || return 1
  [ -p state.json ] || {
    echo "the FIFO was replaced"
    return 1
  }
}
# The state is an input when it is there: a finished run's state through a link is read, its
# target untouched; a link to nothing is replaced by the new state, its target never made.
state_link() {
  cp "$fix/tune-done.json" target.json
  ln -s target.json state.json
  local before
  before=$(sum target.json)
  tune --state state.json
  tuned && expect_unchanged target.json "$before"
}
state_dangling_link() {
  ln -s never-made.json state.json
  tune --state state.json
  tuned && expect_regular state.json && expect_absent never-made.json &&
    expect_some state.json '"games": *2'
}
state_made() { # NAME [BATCH-DIR]
  local name=$2
  tune --state "$name" ${3:+--batch-dir "$3"}
  tuned && expect_regular "$name" && expect_some "$name" '"games": *2'
}
state_refused() { # KIND-OF-PATH
  local name
  case $2 in
    directory) name=state.json && mkdir "$name" ;;
    directory-not-utf8) name=$'\xff'-state.json && mkdir "$name" ;;
    socket) name=state.json && make_socket "$name" ;;
    device) name=zero-state.json && { make_device "$name" 1 5 || return; } ;;
    whole) name=$fix/big-whole-kStateLimit ;;
  esac
  tune --state "$name"
  refused "$name" || return 1
  expect_absent "$name.batches" || return 1
  case $2 in
    device | whole) expect_limit "${limit_bytes[kStateLimit]}" ;;
  esac
}

# bt-referee: two engines of random moves, two games.
input_table bt-referee --openings ref_openings openings.txt kOpeningsLimit
input_table bt-referee --resume ref_resume results.jsonl kResultsLimit
output_table bt-referee --results ref_results results.jsonl append
output_table bt-referee --report ref_report report.html whole
output_table bt-referee --pgnout ref_pgn games.pgn whole
dir_table bt-referee --stderr-dir ref_logs logs
add_row bt-referee --stderr-dir "a planted link at an engine's log" dir_planted_link ref_logs logs \
  game-0001-A.stderr
add_row bt-referee "--report --openings" "the same file" same_file ref_openings openings.txt openings.txt \
  "results.jsonl logs" --report --openings \
  referee_openings --openings openings.txt --report openings.txt --results results.jsonl --stderr-dir logs
add_row bt-referee "--report --openings" "the same file through a link" same_file ref_openings openings.txt \
  openings.txt "results.jsonl logs" --report --openings \
  eval 'ln -s openings.txt link.html && referee_openings --openings openings.txt --report link.html \
    --results results.jsonl --stderr-dir logs'
add_row bt-referee "--results --openings" "the same file" same_file ref_openings openings.txt openings.txt \
  "logs" --results --openings \
  referee_openings --openings openings.txt --results openings.txt --stderr-dir logs
add_row bt-referee "--report --results" "the same file" same_file ref_results "" games.jsonl \
  "games.jsonl logs" --report --results \
  referee --results games.jsonl --report games.jsonl --stderr-dir logs
add_row bt-referee "--report --resume" "the same file" same_file ref_resume results.jsonl results.jsonl \
  "fresh.jsonl logs" --report --resume \
  referee --resume results.jsonl --results fresh.jsonl --report results.jsonl --stderr-dir logs
add_row bt-referee "--report --stderr-dir" "the report is an engine's log" same_file ref_report "" \
  logs/game-0001-A.stderr "results.jsonl logs/game-0001-A.stderr" --report "--stderr-dir|log" \
  referee --results results.jsonl --stderr-dir logs --report logs/game-0001-A.stderr
add_row bt-referee "--pgnout --results" "the same file" same_file ref_results "" games.jsonl \
  "games.jsonl logs" --pgnout --results \
  referee --results games.jsonl --pgnout games.jsonl --stderr-dir logs
add_row bt-referee "--pgnout --resume" "the same file through a link" same_file ref_resume \
  results.jsonl results.jsonl "fresh.jsonl logs" --pgnout --resume \
  eval 'ln -s results.jsonl link.pgn && referee --resume results.jsonl --results fresh.jsonl \
    --pgnout link.pgn --stderr-dir logs'
add_row bt-referee "--pgnout --report" "the same file" same_file ref_report "" games.pgn \
  "results.jsonl logs games.pgn" --pgnout --report \
  referee --results results.jsonl --stderr-dir logs --report games.pgn --pgnout games.pgn
add_row bt-referee "--pgnout --resume" "the same file" same_file ref_resume results.jsonl results.jsonl \
  "fresh.jsonl logs" --pgnout --resume \
  referee --resume results.jsonl --results fresh.jsonl --pgnout results.jsonl --stderr-dir logs
add_row bt-referee "--pgnout --openings" "the same file" same_file ref_openings openings.txt \
  openings.txt "results.jsonl logs" --pgnout --openings \
  referee_openings --openings openings.txt --pgnout openings.txt --results results.jsonl --stderr-dir logs
add_row bt-referee "--pgnout --stderr-dir" "the PGN is an engine's log" same_file ref_pgn "" \
  logs/game-0001-A.stderr "results.jsonl logs/game-0001-A.stderr" --pgnout "--stderr-dir|log" \
  referee --results results.jsonl --stderr-dir logs --pgnout logs/game-0001-A.stderr
add_row bt-referee "--results --resume" "the same file, which is allowed" allowed_same ref_resume

# bt-report: the 2-game match's results.
input_table bt-report RESULTS report_in results.jsonl kResultsLimit
output_table bt-report -o report_out report.html whole
output_table bt-report --pgnout report_pgn games.pgn whole
add_row bt-report "--pgnout RESULTS" "the same file" same_file report_in results.jsonl results.jsonl "" \
  --pgnout results.jsonl capped "$build/bt-report" results.jsonl --pgnout results.jsonl
add_row bt-report "--pgnout -o" "the same file" same_file report_out "" games.pgn "games.pgn" \
  --pgnout "-o|--output" eval 'cp "$fix/results.jsonl" . && capped "$build/bt-report" results.jsonl \
    -o games.pgn --pgnout games.pgn'
add_row bt-report "-o RESULTS" "the same file" same_file report_in results.jsonl results.jsonl "" \
  "-o|--output" results.jsonl capped "$build/bt-report" results.jsonl -o results.jsonl
add_row bt-report "-o RESULTS" "the same file through a link" same_file report_in results.jsonl \
  results.jsonl "" "-o|--output" results.jsonl \
  eval 'ln -s results.jsonl link.html && capped "$build/bt-report" results.jsonl -o link.html'

# bt-tune: one step of one pair of the synthetic engine.
input_table bt-tune --openings tune_openings openings.txt kOpeningsLimit
add_row bt-tune --state "missing (made)" state_made tune state.json
add_row bt-tune --state "a name of 250 bytes (made)" state_made tune "$(long_name state.json)" batches
add_row bt-tune --state "a name not UTF-8 (made)" state_made tune $'\xff'-state.json
add_row bt-tune --state "a directory" state_refused tune directory
add_row bt-tune --state "a directory whose name is not UTF-8" state_refused tune directory-not-utf8
add_row bt-tune --state "a socket" state_refused tune socket
add_row bt-tune --state "a character device (zero) made for the test" state_refused tune device
add_row bt-tune --state "a file past the whole limit" state_refused tune whole
add_row bt-tune --state "a FIFO with a writer, then a reader" state_fifo tune
add_row bt-tune --state "a symbolic link to a state" state_link tune
add_row bt-tune --state "a symbolic link to nothing" state_dangling_link tune
output_table bt-tune --report tune_report report.html whole
dir_table bt-tune --batch-dir tune_batches batches
add_row bt-tune --batch-dir "a planted link at a step's results" dir_planted_link tune_batches batches \
  step-000001/results.jsonl
add_row bt-tune "--report --state" "the same file" same_file tune tune-done.json state.json "" \
  --report --state tune --state state.json --report state.json
add_row bt-tune "--report --openings" "the same file" same_file tune openings.txt openings.txt \
  "tune.json tune.json.batches" --report --openings \
  capped "$build/bt-tune" --engine "$tune_engine --opening {opening}" "${tune_args[@]}" \
  --openings openings.txt --state tune.json --report openings.txt
add_row bt-tune "--report --batch-dir" "the report is a step's results" same_file tune "" \
  batches/step-000001/results.jsonl "tune.json batches/step-000001/results.jsonl" --report \
  "--batch-dir|results.jsonl" \
  tune --state tune.json --batch-dir batches --report batches/step-000001/results.jsonl

# bt-openings: one opening of a short search; the check of the 2-opening file.
output_table bt-openings --output openings_output openings.txt whole
output_table bt-openings --table openings_table table.tsv whole
input_table bt-openings --check openings_check openings.txt kOpeningsLimit
add_row bt-openings "--output --table" "the same file" same_file openings_output "" out.txt out.txt \
  --output --table openings --output out.txt --table out.txt
add_row bt-openings "--output --table" "the same file through a link" same_file openings_output \
  openings.txt out.txt "" --output --table \
  eval 'ln -s out.txt link.tsv && openings --output out.txt --table link.tsv'

# bt-learn: the features of the recorded match; the check of the trained weights.
input_table "bt-learn features" RECORDS learn_records records.txt kRecordsLimit
output_table "bt-learn features" --out learn_out features.bin whole
add_row "bt-learn features" "--out RECORDS" "the same file" same_file learn_records records.txt \
  records.txt "" --out records.txt capped "$build/bt-learn" features records.txt --out records.txt
add_row "bt-learn features" "--out RECORDS" "the same file through a link" same_file learn_records \
  records.txt records.txt "" --out records.txt \
  eval 'ln -s records.txt link.bin && capped "$build/bt-learn" features records.txt --out link.bin'
input_table "bt-learn check" --weights check_weights weights.txt kWeightsLimit
input_table "bt-learn check" --features check_features features.bin kDatasetLimit
input_table "bt-learn check" --predictions check_predictions predictions.txt kPredictionsLimit

# train.py: two steps on the recorded match's features.
input_table train.py FEATURES train_in features.bin kDatasetLimit
output_table train.py --out train_out weights.txt whole
output_table train.py --predictions train_predictions predictions.txt whole
add_row train.py "--out FEATURES" "the same file" same_file train_in features.bin features.bin "" \
  --out features.bin trainer features.bin --out features.bin
add_row train.py "--predictions FEATURES" "the same file" same_file train_in features.bin \
  features.bin "weights.txt" --predictions features.bin \
  trainer features.bin --out weights.txt --predictions features.bin
add_row train.py "--out --predictions" "the same file" same_file train_in "" weights.txt weights.txt \
  --out --predictions trainer "$fix/features.bin" --out weights.txt --predictions weights.txt

# vodovorev: the scripted game above.
input_table vodovorev --weights client_weights weights.txt kWeightsLimit
output_table vodovorev --record client_record records.txt append
log_table vodovorev nodes.out client_nodes client_nodes
add_row vodovorev "--record --weights" "the same file" same_file client_weights weights.txt weights.txt \
  "nodes.out" --record --weights client --strong --weights weights.txt --record weights.txt
add_row vodovorev "--record nodes.out" "the record is the node log" same_file client_record "" \
  nodes.out nodes.out --record nodes.out client --strong --record nodes.out
add_row vodovorev "--weights nodes.out" "the weights are the node log" same_file client_weights \
  weights.txt nodes.out "" --weights nodes.out client --strong --weights nodes.out

# bt-selfplay and bt-analyze: one game, one analysis, of short searches.
input_table bt-selfplay --weights selfplay_weights weights.txt kWeightsLimit
log_table bt-selfplay moves.out selfplay_logs selfplay_moves
log_table bt-selfplay nodes.out selfplay_logs selfplay_nodes
add_row bt-selfplay "--weights moves.out" "the weights are the move log" same_file selfplay_weights \
  weights.txt moves.out "nodes.out" --weights moves.out \
  capped "$build/bt-selfplay" --games 1 --strong --nodes 300 --seed 1 --weights moves.out
input_table bt-analyze --weights analyze_weights weights.txt kWeightsLimit

wait
row_pids=()
passed=0 failed=0 skipped=0
for result in "$work"/results/*; do
  [ -e "$result" ] || continue
  cat "$result"
  case $(head -c 4 "$result") in
    PASS) passed=$((passed + 1)) ;;
    SKIP) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
done
[ "$skipped" -eq 0 ] || echo "$skipped skipped"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$n" -gt 0 ]
