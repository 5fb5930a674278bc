#!/usr/bin/env bash
# novaduel --online under Xvfb, driven by its keys: Esc leaves with status 0 and starts nothing;
# with no server named, choosing asks for one and the one typed is used; a code with a letter no
# code has is refused and the window goes on; the room made in one window is joined from
# another, by its code typed in lower case without the dash, through a ws:// server named in
# the settings, and both windows then show the game's connection in their titles.
#
# Usage: bash tests/online_window_test.sh BUILD_DIR   (BUILD_DIR holds novaduel, novaduel-server)
set -euo pipefail
set -m  # finish ends its watchdog by its process group

BUILD=$(cd "${1:?usage: online_window_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
SERVER=$BUILD/novaduel-server
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/support/window_driver.sh"
source "$HERE/support/ports.sh"
source "$HERE/support/checks.sh"
under_xvfb online_window_test 1400x1100 120 xdotool -- "$@"
[ -x "$SERVER" ] || { echo "online_window_test: $SERVER is missing" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy

WORK=$(mktemp -d)
check_window_leaks
PIDS=()
trap 'kill -KILL ${PIDS[@]+"${PIDS[@]}"} 2>/dev/null || true; rm -rf "$WORK"' EXIT
cd "$WORK"
BASE=$(port_base 2)
SP=$BASE WSP=$((BASE + 1))
"$SERVER" --bind 127.0.0.1 --port "$SP" --ws-port "$WSP" >server.log 2>&1 &
SERVER_PID=$!
PIDS+=("$SERVER_PID")

# open NAME CONFIG_HOME: novaduel --online in the background, until its window is up ($PID, $WID).
open() {
  NAME=$1
  XDG_CONFIG_HOME=$2 XDG_STATE_HOME=$WORK/state "$BIN" --online --scale 1 >"$NAME.out" 2>"$NAME.err" &
  PID=$!
  PIDS+=("$PID")
  WID=$(timeout 20 xdotool search --sync --pid "$PID" --name '^NOVADUEL$' | head -1) || true
  [ -n "$WID" ] || { bad "$NAME: the window appears"; cat "$NAME.err" >&2; exit 1; }
  sleep 0.5
}
press() { xdotool key --window "$WID" --delay 60 "$@"; sleep 0.3; }
typed() { xdotool type --window "$WID" --delay 60 "$1"; sleep 0.3; }
# The title of window $1 comes to hold TEXT within SECONDS.
title_shows() {
  local wid=$1 text=$2 seconds=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    xdotool getwindowname "$wid" 2>/dev/null | grep -q -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

echo "== Esc leaves"
open leaving "$WORK/none"
key Escape  # the key up finds no window: it is gone
finish 10
check "status 0, and no game started ($(cat leaving.out))" \
  test "$STATUS" -eq 0 -a ! -s leaving.out

echo "== no server named: choosing asks for one, and the one typed is used"
open host "$WORK/none"
HOST_PID=$PID HOST_WID=$WID
press Return
check "a new room without a server starts nothing" test ! -s host.out
check "and the window is still there" kill -0 "$PID"
typed "127.0.0.1:$SP"
press Return Return
check "the host's title shows its room's code" title_shows "$HOST_WID" 'room [A-Z2-9]\{4\}-[A-Z2-9]\{4\}: waiting' 10
CODE=$(xdotool getwindowname "$HOST_WID" | grep -o '[A-Z2-9]\{4\}-[A-Z2-9]\{4\}' | head -1 || true)
check "it said how it started: the command line of a new room ($(cat host.out))" \
  grep -qx "Starting as novaduel --room new --server 127.0.0.1:$SP" host.out

echo "== a joiner with a ws:// server in its settings"
mkdir -p "$WORK/joiner/novaduel"
printf '[online]\nserver = ws://127.0.0.1:%s\n' "$WSP" >"$WORK/joiner/novaduel/settings.ini"
open joiner "$WORK/joiner"
JOIN_PID=$PID JOIN_WID=$WID
press Down
typed "k7q0"
check "a code with a 0 in it is refused: the window goes on, nothing started" \
  test ! -s joiner.out -a -d "/proc/$PID"
press BackSpace BackSpace BackSpace
typed "$(echo "$CODE" | tr -d - | tr 'A-Z' 'a-z')"
press Return
check "the joiner started as --room CODE would ($(cat joiner.out))" \
  grep -qx "Starting as novaduel --room $CODE --server ws://127.0.0.1:$WSP" joiner.out
check "the host's title shows the left ship" title_shows "$HOST_WID" "connected; flying the left ship" 15
check "the joiner's title shows the right ship" title_shows "$JOIN_WID" "connected; flying the right ship" 15
check "the joiner went to the WebSocket port at once" bash -c '! grep -q "no answer on UDP" "$1"' _ joiner.err
check "the server saw the room joined" grep -q "room $CODE: joined by" server.log

kill -TERM "$HOST_PID" "$JOIN_PID"
for pid in "$HOST_PID" "$JOIN_PID"; do
  PID=$pid NAME=peer
  finish 10
  check "a player's window leaves with status 0 ($pid)" test "$STATUS" -eq 0
done
kill -TERM "$SERVER_PID"
wait "$SERVER_PID" || bad "the server's exit status was not 0"
end_checks online_window_test
