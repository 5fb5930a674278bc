#!/usr/bin/env bash
# The window's networked game under Xvfb: two windows, one hosting and one joining, both show
# the connection in their title; when the host's window is closed the joiner says so, writes its
# key log (which replays to the state it wrote) and leaves with the farewell and status 0.
#
# Usage: bash tests/net_window_test.sh BUILD_DIR   (BUILD_DIR/novaduel is the program)
set -euo pipefail

BUILD=$(cd "${1:?usage: net_window_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
source "$(dirname "$0")/support/window_driver.sh"
source "$(dirname "$0")/support/ports.sh"
under_xvfb net_window_test 1400x1100 120 xdotool -- "$@"
export SDL_AUDIODRIVER=dummy

WORK=$(mktemp -d)
check_window_leaks
HOST=
JOINER=
trap 'kill -KILL $HOST $JOINER 2>/dev/null || true; rm -rf "$WORK"' EXIT
cd "$WORK"
PORT=$(port_base 2)

FAILURES=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what" >&2; FAILURES=$((FAILURES + 1)); fi
}
# The title of a window showing TEXT appears within SECONDS.
title_shows() {
  local text=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    xdotool search --name "$text" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

"$BIN" --host "$PORT" --bind 127.0.0.1 --seed 5 >h.out 2>h.err &
HOST=$!
check "the host's title says it waits" title_shows "waiting for a peer on port $PORT" 10
"$BIN" --join "127.0.0.1:$PORT" >j.out 2>j.err &
JOINER=$!
check "the host's title shows the left ship" title_shows "connected; flying the left ship" 10
check "the joiner's title shows the right ship" title_shows "connected; flying the right ship" 10
sleep 2
kill -TERM "$HOST"  # as closing its window: the game leaves its own way
hs=0
wait "$HOST" || hs=$?
HOST=
start=$SECONDS
js=0
wait "$JOINER" || js=$?
JOINER=
check "the host leaves with status 0 (got $hs)" [ "$hs" -eq 0 ]
check "the joiner ends with status 0 (got $js)" [ "$js" -eq 0 ]
# The host's goodbye ends the joiner's game at once, not by the 5 s silence rule.
check "the joiner ends at once ($((SECONDS - start)) s)" [ $((SECONDS - start)) -le 2 ]
check "the joiner says the other player left" grep -q 'the other player left' j.err
check "the joiner says farewell" grep -q 'May the farce be with you' j.out
check "the joiner's log replays to the state it wrote" bash -c \
  "'$BIN' --headless --replay novaduel-ended-right.replay --state r.json &&
   cmp -s r.json novaduel-ended-right.json"
if [ "$FAILURES" -gt 0 ]; then
  tail -n 20 h.err j.err >&2
  exit 1
fi
