#!/usr/bin/env bash
# Two short games of two threaded strong clients (4 threads against 2, one shared tree each)
# built with ThreadSanitizer, through the referee built the same way. Fails when any engine's
# standard error or the referee's output holds a ThreadSanitizer report, or when the match
# does not end normally: status 0, both games won on the board.
# Usage: tests/tsan/threaded_match.sh BUILD_DIR   (a TSAN build with vodovorev and bt-referee)
set -euo pipefail
build=$(cd "${1:?usage: threaded_match.sh BUILD_DIR}" && pwd)
for program in vodovorev bt-referee; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing: build first" >&2; exit 1; }
done
# A report stops the process that has it, so that it cannot go unseen.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The engines search 30 ms a move; the referee's limit only guards against a hang, since the
# sanitizer slows everything else down several times.
status=0
(cd "$work" && "$build/bt-referee" --games 2 --move-time 30 --handshake-time 60 --grace 10 \
  --results "$work/results.jsonl" --stderr-dir "$work/logs" --rating-interval 0 \
  --engine name=Threads4 cmd="$build/vodovorev {name} --strong --threads 4 --move-time 30" \
  --engine name=Threads2 cmd="$build/vodovorev {name} --strong --threads 2 --move-time 30") \
  >"$work/referee.txt" 2>&1 || status=$?
cat "$work/referee.txt"
failed=0
if grep -l ThreadSanitizer "$work"/logs/* "$work/referee.txt" 2>/dev/null; then
  echo "threaded match: ThreadSanitizer reported (files above):" >&2
  grep -h -A40 ThreadSanitizer "$work"/logs/* "$work/referee.txt" >&2 || true
  failed=1
fi
if [ "$status" -ne 0 ]; then
  echo "threaded match: the referee ended with status $status" >&2
  failed=1
fi
games=$(grep -c '"termination":"\(far_row\|last_capture\)"' "$work/results.jsonl" || true)
if [ "$games" -ne 2 ]; then
  echo "threaded match: $games of 2 games won on the board:" >&2
  cat "$work/results.jsonl" >&2 || true
  failed=1
fi
[ $failed -eq 0 ] && echo "threaded match: 2 games, no ThreadSanitizer report"
exit $failed
