#!/usr/bin/env bash
# The replay player in the window, under Xvfb: paused, sent to the end and the start, stepped
# back and forward a tick at a time, each picture equal to the headless runner's at that tick;
# then taken over, with the recording holding the replay up to that moment and the new keys.
#
# Usage: bash tests/player_window_test.sh BUILD_DIR   (BUILD_DIR/novaduel is the program)
# X key codes: Space 65, Home 110, End 115, Left 113, Right 114, T 28, E 26, F12 96, 4 13.
set -euo pipefail
set -m

BUILD=$(cd "${1:?usage: player_window_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
source "$(dirname "$0")/support/window_driver.sh"
under_xvfb player_window_test 1280x1024 240 xdotool xset compare -- "$@"
source "$(dirname "$0")/support/checks.sh"

WORK=$(mktemp -d)
PID=
WID=
cleanup() {
  if [ -n "$PID" ]; then kill -KILL "$PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config"
# As in window_test.sh: the libraries behind a window keep allocations to the end.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

REPLAY=$(cd "$(dirname "$0")" && pwd)/regression/two_players.replay
END=$(awk '$1 == "end" { print $2 }' "$REPLAY")

NAME=player
mkdir -p "$WORK/shots"
SDL_AUDIODRIVER=none "$BIN" --replay "$REPLAY" --scale 1 --record "$WORK/taken.replay" \
  --screenshot-dir "$WORK/shots" >"$WORK/player.out" 2>"$WORK/player.err" &
PID=$!
WID=$(timeout 20 xdotool search --sync --pid "$PID" --name '^NOVADUEL$' | head -1) || true
[ -n "$WID" ] || { bad "the player's window appears"; cat "$WORK/player.err" >&2; exit 1; }
xset r off
sleep 0.5

# A press of one of the player's keys, and a moment for the game thread to take it.
press() {
  xdotool key --window "$WID" "$@"
  sleep 0.15
}

# shot NAME: F12, and the exact picture's path in $WORK/NAME.png.
SHOTS=0
shot() {
  press 96
  SHOTS=$((SHOTS + 1))
  for _ in $(seq 50); do
    [ "$(grep -c '^Screenshot saved' "$WORK/player.out")" -ge "$SHOTS" ] && break
    sleep 0.1
  done
  local exact
  exact=$(grep '^Screenshot saved' "$WORK/player.out" | tail -1 | sed -E 's/^Screenshot saved: (.*) and .*$/\1/')
  cp "$exact" "$WORK/$1.png"
}

# at_tick NAME TICK: the window's shot NAME is the headless runner's picture at TICK.
at_tick() {
  "$BIN" --headless --replay "$REPLAY" --ticks "$2" --screenshot "$WORK/ref-$2.png" || return 1
  local differ
  differ=$(compare -metric AE "$WORK/$1.png" "$WORK/ref-$2.png" null: 2>&1) || true
  [ "$differ" = 0 ] || { echo "$differ pixels differ from tick $2" >&2; return 1; }
}

press 65  # Space: paused, wherever it was
press 115 # End
shot end
check "End shows the replay's last tick ($END)" at_tick end "$END"
press 113 113 113  # three ticks back
shot back3
check "three steps back show tick $((END - 3))" at_tick back3 $((END - 3))
press 110  # Home
press 114 114 114 114 114  # five ticks on
shot start5
check "Home and five steps on show tick 5" at_tick start5 5
press 115 113 113 113 113 113 113 113 113 113 113  # the end, ten back
press 114  # and one on
shot back9
check "End, ten steps back and one on show tick $((END - 9))" at_tick back9 $((END - 9))

echo "== taken over at tick $((END - 9))"
press 28  # T
sleep 0.3
key 26  # E: the left ship's torpedo, now the player's
sleep 0.5
shot taken
key 67  # F1 and F1: the game's own way out
sleep 0.6
key 67
finish 10
check "the program ends with status 0 ($STATUS)" test "$STATUS" -eq 0

# The recording up to the takeover is the replay's own delivered keys up to there.
TAKEN=$((END - 9))
"$BIN" --headless --replay "$REPLAY" --ticks "$TAKEN" --record "$WORK/ref.replay"
keys_to() { awk -v t="$2" '$1 ~ /^[0-9]/ { split($1, p, "+"); if (p[1] + 0 <= t) print }' "$1"; }
check "the recording holds the replay's keys up to the takeover" \
  test "$(keys_to "$WORK/taken.replay" "$TAKEN")" = "$(keys_to "$WORK/ref.replay" "$TAKEN")"
check "and the new torpedo key after it" grep -q ' down E$' <(keys_to "$WORK/taken.replay" 1000000 | tail -n +"$(keys_to "$WORK/ref.replay" "$TAKEN" | wc -l)")
# The picture after the takeover is one the recording's replay shows at some tick after it.
seen_in_recording() {
  local last t
  last=$(awk '$1 == "end" { print $2 }' "$WORK/taken.replay")
  for t in $(seq "$TAKEN" "$last"); do
    REPLAY=$WORK/taken.replay at_tick taken "$t" 2>/dev/null && return 0
  done
  return 1
}
check "the picture after the takeover is the recording's at some tick" seen_in_recording
end_checks player_window_test
