#!/usr/bin/env bash
# The window program's files in a real X server (Xvfb): the recording grows beside its file,
# survives SIGKILL there and replays to its last key, replaces the file at the exit only, SIGHUP and SIGQUIT leave the way SIGTERM does, F12 never writes
# through a link planted at its name and says so when the disk is full.
#
# Usage: bash tests/desktop_files_test.sh BUILD_DIR   (BUILD_DIR/novaduel is the program)
set -euo pipefail
set -m

BUILD=$(cd "${1:?usage: desktop_files_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/support/window_driver.sh"
under_xvfb desktop_files_test 1280x1024 300 xauth xdotool -- "$@"

WORK=$(mktemp -d)
check_window_leaks
SMALL=$WORK/small
PID=
cleanup() {
  if [ -n "$PID" ]; then kill -KILL "$PID" 2>/dev/null || true; fi
  mountpoint -q "$SMALL" 2>/dev/null && umount "$SMALL"
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
# The window's kept place and any settings stay in the test's own folder, never the user's.
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config"

source "$HERE/support/checks.sh"

# start NAME options...: the program in the background, until its window is up. Silent, or
# with AUDIO=disk sound into a file, where the sound device's thread runs the game.
start() {
  NAME=$1
  shift
  SDL_AUDIODRIVER=${AUDIO:-none} SDL_DISKAUDIOFILE="$WORK/$NAME.raw" \
    "$BIN" --seed 1000000 --scale 1 "$@" >"$WORK/$NAME.out" 2>"$WORK/$NAME.err" &
  PID=$!
  WID=$(timeout 20 xdotool search --sync --pid "$PID" --name '^NOVADUEL$' | head -1) || true
  if [ -z "$WID" ]; then
    bad "$NAME: the window appears"
    cat "$WORK/$NAME.err" >&2
    exit 1
  fi
  xset r off 2>/dev/null || true
  sleep 0.5
}


# wait_for PATTERN FILE: until the program has said it, for at most 5 s.
wait_for() {
  for _ in $(seq 50); do
    grep -q "$1" "$2" && return 0
    sleep 0.1
  done
  return 1
}


FAREWELL="May the farce be with you."
keys_of() { grep -E '^[0-9]' "$1"; }

kept_the_keys() {
  local rec=$1
  head -1 "$rec" | grep -qx "novaduel-replay 1" && grep -qx "seed 1000000" "$rec" &&
    ! grep -q '^end' "$rec" && grep -q " down F2$" "$rec" && grep -q " down E$" "$rec" &&
    grep -q " down A$" "$rec" && grep -q " up S$" "$rec"
}
for AUDIO in none disk; do
  echo "== SIGKILL in a game ($AUDIO sound): the side file keeps every key up to the last flush"
  rec=$WORK/killed-$AUDIO.replay
  echo "an older recording" >"$rec"
  start "killed-$AUDIO" --record "$rec"
  key 68  # F2
  sleep 0.3
  key 26  # E
  key 38  # A
  key 39  # S
  sleep 1.2  # more than the recording's flush period
  kill -KILL "$PID"
  finish 10
  check "killed: status 137" test "$STATUS" -eq 137
  check "the old recording is untouched" test "$(cat "$rec")" = "an older recording"
  check "the side file holds its header and F2, E, A, S but no end" kept_the_keys "$rec.part"
  mv "$rec.part" "$rec"
  set +e
  timeout 60 "$BIN" --headless --replay "$rec" \
    --record "$WORK/again.replay" --state "$WORK/killed.json" >/dev/null 2>"$WORK/headless.err"
  status=$?
  set -e
  last=$(keys_of "$rec" | tail -1 | cut -d' ' -f1 | cut -d+ -f1)
  check "played headless: status 0 and a warning of the missing end ($status)" \
    test "$status" -eq 0 -a "$(grep -c "no 'end': the recording was cut off" "$WORK/headless.err")" -eq 1
  check "every key is delivered again at its time" \
    diff <(keys_of "$rec") <(keys_of "$WORK/again.replay")
  check "and the run goes on to the tick after the last key ($((last + 1)))" \
    grep -qx "end $((last + 1))" "$WORK/again.replay"
done
unset AUDIO

echo "== SIGHUP and SIGQUIT leave the way SIGTERM does"
for signal in HUP QUIT TERM; do
  start "sig$signal" --record "$WORK/sig$signal.replay"
  key 68  # F2: from a game, the way out passes the menu
  sleep 0.3
  kill "-$signal" "$PID"
  finish 10
  if [ "$STATUS" -eq 0 ] && [ "$(cat "$WORK/sig$signal.out")" = "$FAREWELL" ] &&
    tail -1 "$WORK/sig$signal.replay" | grep -Eq '^end [0-9]+$' &&
    grep -q " down F2$" "$WORK/sig$signal.replay" && [ ! -e "$WORK/sig$signal.replay.part" ]; then
    ok "SIG$signal: status 0, the farewell, a recording with its end"
  else
    bad "SIG$signal: status $STATUS, output '$(cat "$WORK/sig$signal.out")', last line '$(tail -1 "$WORK/sig$signal.replay")'"
  fi
done

echo "== two programs recording to one file: the second is turned away, the first's is whole"
start first --record "$WORK/shared.replay"
key 68  # F2
set +e
SDL_AUDIODRIVER=none timeout 20 "$BIN" --record "$WORK/shared.replay" >/dev/null 2>"$WORK/second.err"
second=$?
set -e
check "the second: status 2 before its window ($(cat "$WORK/second.err"))" test "$second" -eq 2 -a \
  "$(cat "$WORK/second.err")" = "novaduel: --record $WORK/shared.replay: another program is recording to this file"
kill -TERM "$PID"
finish 10
check "the first: status 0 and its recording whole, with its F2" test "$STATUS" -eq 0 -a \
  "$(tail -1 "$WORK/shared.replay" | cut -d' ' -f1)" = end -a "$(grep -c ' down F2$' "$WORK/shared.replay")" -eq 1

echo "== F12 with links planted at its names"
mkdir -p shots
echo precious >victim.txt
now=$(date +%s)
for ((i = 0; i < 8; i++)); do
  stamp=$(date -d "@$((now + i))" +%Y%m%d-%H%M%S)
  ln -s ../victim.txt "shots/novaduel-$stamp.png"
  ln -s ../victim.txt "shots/novaduel-$stamp-4x3.png"
done
start planted --screenshot-dir "$WORK/shots"
key 96  # F12
wait_for 'Screenshot saved' "$WORK/planted.out" || true
kill -TERM "$PID"
finish 10
saved=$(grep 'Screenshot saved' "$WORK/planted.out" || true)
exact=$(sed -E 's/^Screenshot saved: (.*) and (.*)$/\1/' <<<"$saved")
shaped=$(sed -E 's/^Screenshot saved: (.*) and (.*)$/\2/' <<<"$saved")
not_followed() {
  [ -n "$saved" ] && [ "$(cat victim.txt)" = precious ] && [ -f "$exact" ] && [ ! -L "$exact" ] &&
    [ -f "$shaped" ] && [ ! -L "$shaped" ] &&
    [ "$(find shots -type l | wc -l)" -eq 16 ]
}
check "the shots went to free names, the links and the file behind them untouched ($saved)" not_followed

echo "== a full disk"
if mkdir -p "$SMALL" && mount -t tmpfs -o size=1m tmpfs "$SMALL" 2>/dev/null; then
  echo "novaduel-replay 1" >"$SMALL/old.replay"
  dd if=/dev/zero of="$SMALL/filler" bs=4096 2>/dev/null || true
  start fullshot --screenshot-dir "$SMALL"
  key 96  # F12
  wait_for 'screenshot not saved' "$WORK/fullshot.err" || true
  kill -TERM "$PID"
  finish 10
  check "F12 says the screenshot was not saved, and leaves no file" test \
    "$(grep -c 'screenshot not saved.*No space left on device' "$WORK/fullshot.err")" -eq 1 -a \
    "$(ls -A "$SMALL" | tr '\n' ' ')" = "filler old.replay "
  check "and does not claim it was" test "$(grep -c 'Screenshot saved' "$WORK/fullshot.out")" -eq 0
  set +e
  SDL_AUDIODRIVER=none timeout 20 "$BIN" --record "$SMALL/old.replay" >/dev/null 2>"$WORK/fullrec.err"
  status=$?
  set -e
  check "--record on a full disk: status 2 before the game, the older recording kept ($status)" \
    test "$status" -eq 2 -a "$(cat "$SMALL/old.replay")" = "novaduel-replay 1" -a \
    "$(grep -c 'No space left on device' "$WORK/fullrec.err")" -eq 1
  rm -f "$SMALL/filler"
  # Room for the start of the recording, then none: said at once, on the screen and here.
  cp "$SMALL/old.replay" "$WORK/old.replay"
  start fullrec --record "$SMALL/old.replay"
  dd if=/dev/zero of="$SMALL/filler" bs=4096 2>/dev/null || true
  # More key lines than the page of the disk the side file has already.
  xdotool type --window "$WID" --delay 5 "$(printf 'qweasd%.0s' $(seq 80))"
  said=0
  wait_for 'recording stopped' "$WORK/fullrec.err" && said=1
  check "a disk filling up in a game: said at once ($(grep -m1 'recording stopped' "$WORK/fullrec.err"))" \
    test "$said" -eq 1
  kill -TERM "$PID"
  finish 10
  check "then status 1, the old recording kept, what was recorded in the side file" \
    test "$STATUS" -eq 1 -a "$(cat "$SMALL/old.replay")" = "novaduel-replay 1" -a -s "$SMALL/old.replay.part"
else
  echo "skip the full disk: this user cannot mount a tmpfs"
fi

end_checks desktop_files_test
