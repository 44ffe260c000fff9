#!/bin/sh
# Scripted engines that misbehave in one way each, for the referee's tests.
# Usage: fake_engine.sh MODE NAME [ANNOUNCED] (ANNOUNCED for clash). Every process it starts (itself, and the
# sleeps it leaves running) appends its pid to the file named by FAKE_PID_FILE, if set.
# Modes: illegal, garbage, quit, slow, crash, closeout, noname, clash (announces ANNOUNCED
# and waits), eager (as second player, moves
# before its turn), sluggish (waits 2 s, then plays one legal move and idles); as first
# player only: padded (its move padded with 65520 spaces, then reports the echo and the
# reply and quits) and deaf (the padded move, then never reads).
# paced (fake_engine.sh paced NAME DELAYS ARG...) writes "argv: " and its arguments to
# standard error, then plays up to 32 legal moves that never meet the other side's, waiting
# before each the next of the comma-separated DELAYS in milliseconds (the last one again once
# they run out).
mode=$1
name=$2
announced=$2
if [ "$mode" = clash ]; then announced=${3:-$2}; fi

note_pid() {
  if [ -n "$FAKE_PID_FILE" ]; then echo "$1" >> "$FAKE_PID_FILE"; fi
}

# Sleeps in the background so that the referee has a second member of the group to end.
linger() {
  sleep 60 &
  note_pid $!
  wait
  exit 0
}

note_pid $$
if [ "$mode" = noname ]; then linger; fi
echo "#name $announced"
if [ "$mode" = clash ]; then linger; fi

seat=
while read -r w1 w2 w3 w4; do
  if [ "$w1" = BEGIN ]; then
    if [ "$w3" = "$name" ]; then seat=0; else seat=1; fi
    break
  fi
done
if [ -z "$seat" ]; then exit 3; fi

legal_move() {
  if [ "$seat" = 0 ]; then echo "MOVE a 2 TO a 3"; else echo "MOVE a 7 TO a 6"; fi
}

# The k-th move (from 0) of the paced mode: each piece of the front row a step on, file by
# file, then again, then the back row twice; white stays below rank 5, black above rank 4.
paced_move() {
  case $(($1 % 8)) in
    0) f=a ;; 1) f=b ;; 2) f=c ;; 3) f=d ;; 4) f=e ;; 5) f=f ;; 6) f=g ;; *) f=h ;;
  esac
  case $(($1 / 8)) in
    0) from=2 ;; 1) from=3 ;; 2) from=1 ;; 3) from=2 ;; *) return 1 ;;
  esac
  if [ "$seat" = 0 ]; then
    echo "MOVE $f $from TO $f $((from + 1))"
  else
    echo "MOVE $f $((9 - from)) TO $f $((8 - from))"
  fi
}

if [ "$mode" = paced ]; then
  echo "argv: $*" >&2
  delays=$3
  moves=0
  if [ "$seat" = 1 ]; then read -r line || exit 3; fi
  while :; do
    ms=${delays%%,*}
    case "$delays" in *,*) delays=${delays#*,} ;; esac
    if [ "$ms" -gt 0 ]; then sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"; fi
    paced_move $moves || break
    moves=$((moves + 1))
    # Its own move comes back, then the other side's, or FINAL.
    read -r line || exit 0
    read -r line || exit 0
    case "$line" in FINAL*) echo "got: $line" >&2; break ;; esac
  done
  while read -r line; do echo "got: $line" >&2; done
  exit 0
fi
if [ "$mode" = flood ]; then exec yes "#comment"; fi
if [ "$mode" = eager ]; then
  legal_move
  linger
fi
if [ "$mode" = sluggish ] && [ "$seat" = 0 ]; then
  sleep 2
  legal_move
  linger
fi
if [ "$mode" = padded ] || [ "$mode" = deaf ]; then
  echo "MOVE$(printf '%65520s' '') a 2 TO a 3"
  if [ "$mode" = deaf ]; then linger; fi
  read -r echo_line || exit 3
  echo "echo: $echo_line" >&2
  read -r reply || exit 3
  echo "relayed: $reply" >&2
  echo "#quit"
  exit 0
fi
# The second player waits for the first move.
if [ "$seat" = 1 ]; then read -r line || exit 3; fi

case "$mode" in
  illegal)
    if [ "$seat" = 0 ]; then echo "MOVE a 2 TO a 5"; else echo "MOVE a 7 TO a 4"; fi ;;
  garbage) echo "hello there" ;;
  chatty)
    yes "noise" | head -c 200000 >&2
    echo "#quit" ;;
  escape) printf 'MOVE \033[31m \377 TO\n' ;;
  quit) echo "#quit" ;;
  slow) linger ;;
  crash)
    legal_move
    read -r echo_line || exit 3
    echo "echo: $echo_line" >&2
    read -r reply || exit 3
    echo "relayed: $reply" >&2
    exit 1 ;;
  closeout)
    exec 1>&-
    linger ;;
esac
# Whatever comes afterwards (FINAL) goes to standard error, for the tests to read.
while read -r line; do echo "got: $line" >&2; done
exit 0
