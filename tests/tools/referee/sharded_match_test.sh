#!/usr/bin/env bash
# The recipe of docs/sharding.md for a match in shards, run as a user runs it: GNU parallel plays a
# 16-game match of the client against the greedy sparring engine as 4 shards on two
# "machines" (an ssh stand-in gives each its own directory, so the script travels there and
# the results travel back as they do with real machines); one shard is killed midway and
# resumed; bt-report merges the shards, and refuses files of another match. On one machine,
# shards of a match between engines with fixed seeds give the unsharded match exactly.
#   tests/tools/referee/sharded_match_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: sharded_match_test.sh BUILD_DIR}" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in parallel rsync jq; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (make deps-test installs it)"
done
# With SHELL unset (a bare environment, as CI gives), GNU parallel runs nothing on the
# remote machines and still exits 0.
export SHELL=${SHELL:-/bin/sh}
work=$(mktemp -d)
runner=
# On a failure the shards still running are stopped (parallel ends its jobs on a second TERM).
cleanup() {
  if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
    kill -TERM "$runner" 2>/dev/null || true
    sleep 1
    kill -TERM "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export FAKE_HOSTS=$work/hosts
# The programs at the same path on every machine, as the install puts them there.
cmake --install "$build" --prefix "$work/opt" >install.log || fail "$(cat install.log)"
bin=$work/opt/bin

cat >fakessh <<'END'
#!/bin/sh
# Stands in for ssh: drops the options and runs the command in the host's own directory.
while [ $# -gt 0 ]; do
  case $1 in
    -o | -p | -l | -i | -S | -F) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
host=$1
shift
[ "$1" = "--" ] && shift
mkdir -p "$FAKE_HOSTS/$host" && cd "$FAKE_HOSTS/$host" && HOME=$PWD exec sh -c "$*"
END
chmod +x fakessh
printf '2/machine-a\n2/machine-b\n' >nodes

# shard.sh of docs/sharding.md with the installed programs, and its process id left for the test.
cat >shard.sh <<END
#!/bin/sh
# shard.sh K N: plays shard K of N of the match; run again, it resumes where it stopped.
echo \$\$ >"shard-\$1.pid"
results=results-\$1-of-\$2.jsonl
set -- --shard "\$1/\$2" --results "\$results"
[ -s "\$results" ] && set -- "\$@" --resume "\$results"
exec $bin/bt-referee "\$@" --games 16 --move-time 30 \\
  --engine name=Vodovorev cmd="$bin/vodovorev {name}" \\
  --engine name=Greedy cmd="$bin/bt-baseline {name} --policy greedy"
END
chmod +x shard.sh
# The command line of docs/sharding.md across machines.
run_shards() {
  parallel --ssh "$work/fakessh" --sshloginfile nodes --basefile shard.sh \
    --return 'results-{}-of-4.jsonl' --cleanup "$@"
}

echo "== 4 shards on 2 machines; shard 2 is killed after its first game"
set +e
run_shards ./shard.sh {} 4 ::: 1 2 3 4 >parallel.out 2>&1 &
runner=$!
set -e
deadline=$((SECONDS + 600))
until [ -n "$(cat "$FAKE_HOSTS"/*/results-2-of-4.jsonl 2>/dev/null)" ]; do
  [ $SECONDS -lt $deadline ] || fail "shard 2 finished no game in time"
  kill -0 $runner 2>/dev/null || fail "parallel ended before shard 2 finished a game: $(cat parallel.out)"
  sleep 0.2
done
kill -KILL "$(cat "$FAKE_HOSTS"/*/shard-2.pid)"
status=0
wait $runner || status=$?
[ $status -eq 1 ] || { cat parallel.out; fail "parallel: status $status, not 1 (one failed job)"; }
for k in 1 2 3 4; do [ -f results-$k-of-4.jsonl ] || fail "results of shard $k did not come back"; done
[ "$(wc -l <results-2-of-4.jsonl)" -lt 4 ] || fail "shard 2 was not stopped midway"

status=0
"$bin/bt-report" results-*-of-4.jsonl >partial.txt 2>partial.err || status=$?
[ $status -eq 3 ] || fail "bt-report on the partial shards: status $status, not 3"
grep -q 'games of the match have no record: ' partial.err || fail "$(cat partial.err)"
# The games named missing are exactly shard 2's games (3, 4, 11, 12) without a record.
named=
for range in $(sed -n 's/.*have no record: //p' partial.err | tr -d ','); do
  named="$named $(seq -s ' ' ${range%-*} ${range#*-})"
done
played=" $(jq -r .game results-2-of-4.jsonl | tr '\n' ' ')"
expected=
for g in 3 4 11 12; do [[ $played == *" $g "* ]] || expected="$expected $g"; done
[ "$named" = "$expected" ] || fail "missing games named:$named; expected:$expected"

echo "== shard 2 resumed"
run_shards --transferfile 'results-{}-of-4.jsonl' ./shard.sh {} 4 ::: 2 >resume.out 2>&1 ||
  { cat resume.out; fail "the resumed shard failed"; }
grep -q '^Resumed [123] games from results-2-of-4.jsonl$' resume.out || fail "$(cat resume.out)"

"$bin/bt-report" results-*-of-4.jsonl >merged.txt || fail "bt-report of the 4 shards"
grep -q '^Games finished: 16, without result: ' merged.txt || fail "$(cat merged.txt)"
numbers=$(jq -r .game results-*-of-4.jsonl | sort -n | tr '\n' ' ')
[ "$numbers" = "$(seq -s ' ' 1 16) " ] || fail "game numbers across the shards: $numbers"
for k in 1 2 3 4; do
  jq -e --argjson k $k '((.game - 1) / 2 | floor) % 4 + 1 == $k' results-$k-of-4.jsonl >/dev/null ||
    fail "shard $k holds a game of another shard"
done

# The union of the records in one file gives the same summary; the score counted from the
# records themselves is the one printed.
cat results-*-of-4.jsonl >union.jsonl
"$bin/bt-report" union.jsonl >union.txt || fail "bt-report of the union"
diff merged.txt union.txt || fail "the merged summary differs from the union's"
wins=$(jq -s '[.[] | select(.winner == "Vodovorev")] | length' union.jsonl)
losses=$(jq -s '[.[] | select(.winner == "Greedy")] | length' union.jsonl)
grep -q "^Score of Vodovorev vs Greedy: $wins - $losses  \[" merged.txt ||
  fail "score $wins - $losses from the records; bt-report says: $(grep Score merged.txt)"
cat merged.txt

echo "== one machine: with engines that play the same game for the same seats, the merged"
echo "   shards are the unsharded match, game for game, and so is the summary"
cat >same.sh <<END
#!/bin/sh
# same.sh [K]: the whole match, or shard K of 4 of it.
exec $bin/bt-referee \${1:+--shard \$1/4} --games 16 --concurrency 4 \\
  --results "same-\${1:-whole}.jsonl" --stderr-dir same-logs \\
  --engine name=G cmd="$bin/bt-baseline {name} --policy greedy --seed 1" \\
  --engine name=R cmd="$bin/bt-baseline {name} --policy random --seed 2"
END
chmod +x same.sh
./same.sh >same-whole.out || fail "the unsharded match"
parallel --jobs 4 ./same.sh {} ::: 1 2 3 4 >/dev/null || fail "the shards on one machine"
sed -n '/^Summary:$/,$p' same-whole.out >same-whole-summary.txt
"$bin/bt-report" same-[1-4].jsonl >same-merged.txt || fail "bt-report of the shards"
diff same-whole-summary.txt same-merged.txt || fail "the shards' summary differs from the whole match's"
games() { jq -c '{game, first, second, moves, result, termination}' "$@" | sort; }
[ "$(games same-whole.jsonl)" = "$(games same-[1-4].jsonl)" ] ||
  fail "the shards did not play the games of the unsharded match"

echo "== files of another match, and a shard given twice, are refused"
"$bin/bt-referee" --games 2 --move-time 20 --results other.jsonl --stderr-dir other-logs \
  --engine name=Vodovorev cmd="$bin/vodovorev {name}" \
  --engine name=Greedy cmd="$bin/bt-baseline {name} --policy greedy" >/dev/null
status=0
"$bin/bt-report" results-*-of-4.jsonl other.jsonl >mixed.txt 2>mixed.err || status=$?
[ $status -eq 2 ] || fail "mixed matches: status $status, not 2"
grep -q 'belongs to another match than .*: the move time is 20 s, not 30 s' mixed.err ||
  fail "$(cat mixed.err)"
[ ! -s mixed.txt ] || fail "a summary of mixed matches was printed"
status=0
"$bin/bt-report" results-1-of-4.jsonl results-1-of-4.jsonl >/dev/null 2>twice.err || status=$?
[ $status -eq 2 ] || fail "a shard given twice: status $status, not 2"
grep -q '^bt-report: 4 games are recorded more than once: 1-2, 9-10$' twice.err ||
  fail "$(cat twice.err)"
echo "sharded match: passed"
