#!/bin/sh
# An engine whose games end the way a plan says, when the plan says: for the tests of what
# the referee counts while other games are under way.
# Usage: scripted_engine.sh NAME OPENING PLAN
# PLAN holds a line per game: OPENING FIRST LOSER MARK WAIT..., the game with that opening (its
# moves joined by commas, as {opening} gives them) in which FIRST moves first. Once the game
# has begun, both engines make the file MARK (- for none); LOSER then waits until every WAIT
# holds (a path that exists, or PATH#N: the results file PATH holds the record of game N), at
# most about a minute in all, and gives up with #quit. Neither engine plays a move.
name=$1
opening=$2
plan=$3

echo "#name $name"
first=
while read -r w1 w2 w3 w4; do
  if [ "$w1" = BEGIN ]; then
    first=$w3
    break
  fi
done
if [ -z "$first" ]; then exit 3; fi

found=
while read -r o f loser mark waits; do
  if [ "$o" = "$opening" ] && [ "$f" = "$first" ]; then
    found=1
    break
  fi
done < "$plan"
if [ -z "$found" ]; then
  echo "no plan for the game of $opening with $first first" >&2
  exit 3
fi
if [ "$mark" != - ]; then : > "$mark"; fi

if [ "$loser" = "$name" ]; then
  tries=0
  for w in $waits; do
    case "$w" in
      -) ;;
      *'#'*)
        file=${w%#*}
        game=${w##*#}
        until grep -q "^{\"game\":$game," "$file" 2>/dev/null || [ $tries -ge 1200 ]; do
          sleep 0.05
          tries=$((tries + 1))
        done ;;
      *)
        until [ -e "$w" ] || [ $tries -ge 1200 ]; do
          sleep 0.05
          tries=$((tries + 1))
        done ;;
    esac
  done
  echo "#quit"
fi
# FINAL and the end of the input.
while read -r line; do :; done
exit 0
