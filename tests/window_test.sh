#!/usr/bin/env bash
# The desktop program in a real X server (a virtual one, Xvfb): its window and the shape of the
# picture, keys injected as X key events, the sound reaching SDL's disk driver, the ways out and
# the machine without a display.
#
# Usage: bash tests/window_test.sh BUILD_DIR   (BUILD_DIR/novaduel is the program)
# X key codes are the PC keyboard's scan byte + 8 for the base keys: E (0x12) is 26, F1 67.
set -euo pipefail
set -m  # programs started in the background get SIGINT, as from a terminal

BUILD=$(cd "${1:?usage: window_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
source "$(dirname "$0")/support/window_driver.sh"
under_xvfb window_test 1280x1024 300 Xvfb xauth xdotool xset import convert compare identify sox -- "$@"

WORK=$(mktemp -d)
check_window_leaks
PID=
WID=
XVFB=
cleanup() {
  if [ -n "$PID" ]; then kill -KILL "$PID" 2>/dev/null || true; fi
  if [ -n "$XVFB" ]; then kill "$XVFB" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The window's kept place and any settings stay in the test's own folder, never the user's.
export XDG_STATE_HOME="$WORK/state" XDG_CONFIG_HOME="$WORK/config"


source "$(dirname "$0")/support/checks.sh"

# start NAME [VAR=value...] -- [options...]: the program in the background, until its window is
# up.
start() {
  local name=$1
  shift
  NAME=$name
  local vars=()
  while [ "$1" != "--" ]; do
    vars+=("$1")
    shift
  done
  shift
  # One star field every time, unless a replay brings its own seed.
  local seed=(--seed 1000000)
  case " $* " in *" --replay "*) seed=() ;; esac
  env ${vars[@]+"${vars[@]}"} "$BIN" ${seed[@]+"${seed[@]}"} "$@" >"$WORK/$name.out" \
    2>"$WORK/$name.err" &
  PID=$!
  WID=$(timeout 20 xdotool search --sync --pid "$PID" --name '^NOVADUEL$' | head -1) || true
  if [ -z "$WID" ]; then
    bad "$name: the window appears"
    cat "$WORK/$name.err" >&2
    exit 1
  fi
  xset r off
  sleep 0.5  # the first pictures
}



shot() { import -window "$WID" "$WORK/$1.png"; }

# The box around everything lit: "W H X Y".
lit_box() {
  convert "$1" -bordercolor black -border 1 -fuzz 10% -format '%@' info: |
    sed -E 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\1 \2 \3 \4/' |
    awk '{ print $1, $2, $3 - 1, $4 - 1 }'
}

# How many pixels differ between two shots inside the box GEOMETRY (WxH+X+Y).
changed_in() {
  convert "$WORK/$1.png" -crop "$3" +repage "$WORK/crop-a.png"
  convert "$WORK/$2.png" -crop "$3" +repage "$WORK/crop-b.png"
  compare -metric AE -fuzz 10% "$WORK/crop-a.png" "$WORK/crop-b.png" null: 2>&1 || true
}

# TIME of a replay line as PIT cycles: T or T+C.
cycles() { awk -v t="$1" 'BEGIN { n = split(t, p, "+"); print p[1] * 16390 + (n > 1 ? p[2] : 0) }'; }

FAREWELL="May the farce be with you."
ADAPTER="SORRY !  You need a 640 X 200 Color Graphics card to run NOVADUEL !"

echo "== the command line"
help_names_every_option() {
  local out o
  out=$("$BIN" --help) || return 1
  for o in --scale --fullscreen --aspect --color --volume --seed --record --replay --renderer \
    --screenshot-dir --stats --version --keys --config --write-settings --force --key-test \
    --setup --look "Random seed" "F8 sound" "F9 quieter, F10 louder" "keypad 7 8 9" \
    "Settings file: $XDG_CONFIG_HOME/novaduel/settings.ini"; do
    grep -q -- "$o" <<<"$out" || { echo "missing $o" >&2; return 1; }
  done
}
check "--help exits 0 and names every option" help_names_every_option
printf '[keys]\nright.impulse = K\n' >"$WORK/help.ini"
check "--help shows the keys the settings give" \
  bash -c '"$1" --help --config "$2" | grep -qx "  right.impulse = K"' _ "$BIN" "$WORK/help.ini"
check "--version says 1.50" test "$("$BIN" --version)" = "novaduel 1.50"
printf 'novaduel-replay 1\n10 down F2\nelevenses up F2\n' >"$WORK/broken.replay"
while read -r args; do
  set +e
  # shellcheck disable=SC2086
  timeout 10 "$BIN" $args >"$WORK/cli.out" 2>"$WORK/cli.err"
  status=$?
  set -e
  if [ "$status" -eq 2 ] && [ -s "$WORK/cli.err" ] && [ ! -s "$WORK/cli.out" ]; then
    ok "bad command line '$args': status 2 and a message"
  else
    bad "bad command line '$args': status $status, message: $(head -1 "$WORK/cli.err")"
  fi
done <<EOF
--scale 0
--scale x
--volume 101
--color red
--aspect maybe
--renderer vga
--seed 1573040
--bogus
--screenshot-dir $WORK/nowhere
--replay $WORK/nowhere.replay
--replay $WORK/broken.replay
--keys dvorak
--config $WORK/nowhere.ini
--record $WORK
EOF
says() {  # says TEXT ARGS...: the program ends with status 2 and TEXT on standard error
  local text=$1 status
  shift
  set +e
  timeout 10 "$BIN" "$@" >/dev/null 2>"$WORK/says.err"
  status=$?
  set -e
  [ "$status" -eq 2 ] && grep -qF -- "$text" "$WORK/says.err" ||
    { echo "status $status: $(cat "$WORK/says.err")" >&2; return 1; }
}
check "--scale abc is not a number" says "--scale: 'abc' is not a number" --scale abc
check "--volume 101 says the range" says "--volume: '101' is out of range (0 to 100)" --volume 101
check "a directory given as a file is a directory" says "--replay $WORK: is a directory" --replay "$WORK"
check "a directory given as the settings file too" says "--config $WORK: is a directory" --config "$WORK"
check "a malformed replay names its file and line" grep -q "broken.replay:3" <<<"$(
  timeout 10 "$BIN" --replay "$WORK/broken.replay" 2>&1 || true)"

echo "== no usable display: the adapter check fails"
while read -r label vars; do
  set +e
  # shellcheck disable=SC2086
  out=$(env -u DISPLAY $vars timeout 20 "$BIN" 2>"$WORK/nodisplay.err")
  status=$?
  set -e
  if [ "$out" = "$ADAPTER" ] && [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
    ok "$label: the adapter text, status $status"
  else
    bad "$label: status $status, output '$out'"
  fi
done <<'EOF'
no-DISPLAY
dummy-driver SDL_VIDEODRIVER=dummy
offscreen-driver SDL_VIDEODRIVER=offscreen
EOF
set +e
out=$(SDL_VIDEODRIVER=offscreen timeout 20 "$BIN" 2>/dev/null)
status=$?
set -e
check "the offscreen driver does not count as a display even with DISPLAY set" \
  test "$out" = "$ADAPTER" -a "$status" -ne 0 -a "$status" -ne 124

set +e
out=$(DISPLAY=:4242 timeout 20 "$BIN" 2>"$WORK/xdisplay.err")
set -e
check "an X display that cannot be opened is named before the adapter text" \
  test "$out" = "$ADAPTER" -a "$(grep -c 'cannot open the X display :4242' "$WORK/xdisplay.err")" -eq 1

echo "== the picture keeps its shape in any window"
# Each case: options, window size forced on it, the area the picture must fill, and the lit
# colour's (red, green, blue) maxima in percent.
while read -r label options width height areaw areah red green blue; do
  # shellcheck disable=SC2086
  start "$label" SDL_AUDIODRIVER=none -- --scale 1 $options
  check "$label: the missing sound device is said once" \
    test "$(grep -c 'no sound' "$WORK/$label.err")" -eq 1 -a "$(grep -c . "$WORK/$label.err")" -eq 1
  xdotool windowmove "$WID" 0 0  # all of it on the screen, for the shot
  xdotool windowsize "$WID" "$width" "$height"
  sleep 0.7
  shot "$label"
  read -r w h x y < <(lit_box "$WORK/$label.png")
  size=$(identify -format '%w %h' "$WORK/$label.png")
  left=$(((width - areaw) / 2))
  top=$(((height - areah) / 2))
  # The lit stars and menu bar reach to within a few pixels of the picture's edges.
  if [ "$size" = "$width $height" ] &&
    [ "$x" -ge $((left - 1)) ] && [ $((x + w)) -le $((left + areaw + 1)) ] &&
    [ "$y" -ge $((top - 1)) ] && [ $((y + h)) -le $((top + areah + 1)) ] &&
    [ "$w" -ge $((areaw * 9 / 10)) ] && [ "$h" -ge $((areah * 9 / 10)) ]; then
    ok "$label: ${width}x$height window, lit area ${w}x$h at $x,$y inside the centred ${areaw}x$areah"
  else
    bad "$label: ${size} window, lit area ${w}x$h at $x,$y; wanted inside ${areaw}x$areah at $left,$top"
  fi
  colour=$(convert "$WORK/$label.png" -format '%[fx:int(100*maxima.r)] %[fx:int(100*maxima.g)] %[fx:int(100*maxima.b)]' info:)
  read -r r g b <<<"$colour"
  if [ $((r - red)) -ge -3 ] && [ $((r - red)) -le 3 ] && [ $((g - green)) -ge -3 ] &&
    [ $((g - green)) -le 3 ] && [ $((b - blue)) -ge -3 ] && [ $((b - blue)) -le 3 ]; then
    ok "$label: the phosphor colour ($colour)"
  else
    bad "$label: the phosphor colour is ($colour), wanted ($red $green $blue)"
  fi
  kill -TERM "$PID"
  finish 10
  check "$label: SIGTERM leaves with the farewell and status 0" \
    test "$STATUS" -eq 0 -a "$(cat "$WORK/$label.out")" = "$FAREWELL"
done <<'EOF'
aspect-wide --color=green 1000 500 667 500 25 100 0
aspect-tall --color=amber 600 700 600 450 100 69 0
aspect-gpu --renderer=gpu 1000 500 667 500 100 100 100
square-pixels --aspect=off 1000 500 1000 313 100 100 100
EOF

echo "== a game: F2, a torpedo, its sound, a screenshot, F1 twice"
start game SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$WORK/sound.raw" -- \
  --scale 1 --record "$WORK/game.replay" --screenshot-dir "$WORK"
shot attract
read -r w h x y < <(lit_box "$WORK/attract.png")
# The menu bar spans the width and the bottom rows; how near the top the first star lies
# depends on the star field (fixed here by the seed, but any seed must pass), so the top is
# only bounded loosely.
check "the attract screen fills the 640 x 480 window (lit ${w}x$h at $x,$y)" \
  test "$w" -ge 600 -a "$h" -ge 420 -a "$x" -le 20 -a "$y" -le 40 -a $((y + h)) -ge 460
key 68  # F2
sleep 1
shot before
key 26  # E: the left ship's photon torpedo
sleep 0.4
shot after
# The left ship starts at (160, 46) facing right, the right one at (480, 138); a row of the
# picture is 2.4 window rows high.
check "the torpedo appears ahead of the left ship ($(changed_in before after 160x60+150+80) pixels)" \
  test "$(changed_in before after 160x60+150+80)" -gt 3
check "nothing moves near the right ship" test "$(changed_in before after 60x60+450+300)" -eq 0
key 96  # F12
for _ in $(seq 50); do
  grep -q '^Screenshot saved' "$WORK/game.out" && break
  sleep 0.1
done
shots=$(grep '^Screenshot saved' "$WORK/game.out" || true)
exact=$(sed -E 's/^Screenshot saved: (.*) and (.*)$/\1/' <<<"$shots")
shaped=$(sed -E 's/^Screenshot saved: (.*) and (.*)$/\2/' <<<"$shots")
check "F12 prints where both screenshots went" test -n "$shots" -a -f "$exact" -a -f "$shaped"
check "the exact screenshot is 640 x 200" test "$(identify -format '%wx%h' "$exact" 2>/dev/null)" = 640x200
check "the shaped screenshot is 1280 x 960" test "$(identify -format '%wx%h' "$shaped" 2>/dev/null)" = 1280x960
check "the exact screenshot holds the game's picture" test "$(
  convert "$exact" -format '%[fx:int(mean*640*200+0.5)]' info:)" -gt 500
key 67  # F1: back to attract mode
sleep 0.6
key 67  # F1: quit
finish 10
check "F1 twice ends the program with status 0 ($STATUS)" test "$STATUS" -eq 0
check "and the farewell text" test "$(grep -v '^Screenshot saved' "$WORK/game.out")" = "$FAREWELL"
peak() {
  sox -t raw -r 48000 -e signed -b 16 -c 1 "$1" -n stat 2>&1 | awk '/^Maximum amplitude/ { print int($3 * 1000) }'
}
check "the sound reaches SDL's disk driver ($(stat -c %s "$WORK/sound.raw") bytes)" \
  test "$(stat -c %s "$WORK/sound.raw")" -gt 96000
check "and the torpedo's click is in it (peak $(peak "$WORK/sound.raw")/1000)" \
  test "$(peak "$WORK/sound.raw")" -gt 20
holds_game_keys() {
  grep -q " down F2$" "$1" && grep -q " down E$" "$1" && grep -q " down F1$" "$1" &&
    ! grep -Eq "F12|F11|0x58|0xD8" "$1"
}
check "the record holds F2, E and F1 but neither F11 nor F12" holds_game_keys "$WORK/game.replay"
set +e
timeout 60 "$BIN" --headless --replay "$WORK/game.replay" --state "$WORK/game.json" >"$WORK/headless.out"
status=$?
set -e
ends_the_same_way() {
  [ "$status" -eq 0 ] && grep -q '"mode": *"exited"' "$WORK/game.json" &&
    [ "$(cat "$WORK/headless.out")" = "$FAREWELL" ]
}
check "the record played headless ends the same way (status $status)" ends_the_same_way

echo "== the record played back in the window"
start replay SDL_AUDIODRIVER=none -- --scale 1 --replay "$WORK/game.replay" \
  --record "$WORK/again.replay"
key 62  # right Shift: the player's keys wait while a replay runs
finish 30
check "the replay quits by itself with status 0 and the farewell" \
  test "$STATUS" -eq 0 -a "$(cat "$WORK/replay.out")" = "$FAREWELL"
check "recording the replay gives back the same keys at the same times" \
  diff <(grep -E '^[0-9]' "$WORK/game.replay") <(grep -E '^[0-9]' "$WORK/again.replay")

printf 'novaduel-replay 1\nseed 7\n20 down F2\n30 up F2\nend 60\n' >"$WORK/short.replay"
start handover SDL_AUDIODRIVER=none -- --scale 1 --replay "$WORK/short.replay" \
  --record "$WORK/handover.replay"
sleep 1  # past tick 60
key 26  # E
key 67  # F1: back to attract mode
sleep 0.5
key 67  # F1: quit
finish 10
handed_over() {
  local rec=$WORK/handover.replay
  [ "$STATUS" -eq 0 ] && grep -q "the replay has ended" "$WORK/handover.err" &&
    grep -q "^seed 7$" "$rec" && grep -q "^20 down F2$" "$rec" && grep -q "^30 up F2$" "$rec" &&
    awk '$2 == "down" && $3 == "E" { split($1, t, "+"); found = t[1] >= 60 } END { exit !found }' "$rec"
}
check "after the replay's end the keys are the player's" handed_over

echo "== keys: grey keys, the keypad, typematic repeat, focus"
start keys SDL_AUDIODRIVER=none -- --scale 1 --record "$WORK/keys.replay" --screenshot-dir "$WORK"
# Each case: X key code, the replay lines its press and release must give.
KEYS="111:down UP:up UP
80:down KP8:up KP8
105:byte 0xE0,down CTRL:byte 0xE0,up CTRL
104:byte 0xE0,down ENTER:byte 0xE0,up ENTER
118:byte 0xE0,down KP0:byte 0xE0,up KP0
38:down A:up A
90:down KP0:up KP0
91:down DEL:up DEL"
while IFS=: read -r code _ _; do key "$code"; done <<<"$KEYS"
key 77  # NumLock on
key 80  # keypad 8 again: the same key whatever NumLock says
key 77
xdotool keydown --window "$WID" 64  # Alt+Enter and F11 switch fullscreen, F12 takes a shot:
key 36                               # none of them reaches the game
xdotool keyup --window "$WID" 64
key 95
key 95
key 96
xdotool keydown --window "$WID" 39  # S held for 1.2 s
sleep 1.2
xdotool keyup --window "$WID" 39
sleep 0.1
xdotool keydown --window "$WID" 32  # O held, then the window goes away under it: the release
                                     # comes 0.8 s after the press, not 1.8 s
sleep 0.8
xdotool windowunmap --sync "$WID"
sleep 0.8
xdotool windowmap --sync "$WID"
sleep 0.2
xdotool keyup --window "$WID" 32
sleep 0.2
kill -INT "$PID"
finish 10
check "SIGINT leaves with the farewell and status 0" \
  test "$STATUS" -eq 0 -a "$(grep -v '^Screenshot saved' "$WORK/keys.out")" = "$FAREWELL"
REC=$WORK/keys.replay
body=$(grep -E '^[0-9]' "$REC" | sed -E 's/^[0-9+]+ //')
position=0
while IFS=: read -r code press release; do
  want=$(tr ',' '\n' <<<"$press,$release")
  n=$(grep -c . <<<"$want")
  got=$(tail -n +$((position + 1)) <<<"$body" | head -n "$n")
  if [ "$got" = "$want" ]; then
    ok "X key $code gives: $(tr '\n' ';' <<<"$want")"
  else
    bad "X key $code gives: $(tr '\n' ';' <<<"$got") instead of $(tr '\n' ';' <<<"$want")"
  fi
  position=$((position + n))
done <<<"$KEYS"
check "the keypad 8 is KP8 with NumLock on too" \
  test "$(grep -c " down KP8$" "$REC")" -eq 2 -a "$(grep -c " up KP8$" "$REC")" -eq 2
kept_out() {
  local after_alt
  after_alt=$(sed -n '/ down ALT$/,$p' "$REC")
  grep -A1 " down ALT$" "$REC" | grep -q " up ALT$" &&
    ! grep -Eq " (down|up) (ENTER|F11|F12)$|0x57|0xD7|0x58|0xD8" <<<"$after_alt"
}
check "Alt+Enter, F11 and F12 stay out of the game" kept_out
mapfile -t s_downs < <(awk '$2 == "down" && $3 == "S" { print $1 }' "$REC")
s_up=$(awk '$2 == "up" && $3 == "S" { print $1 }' "$REC")
gaps=()
for ((i = 1; i < ${#s_downs[@]}; i++)); do
  gaps+=($(($(cycles "${s_downs[i]}") - $(cycles "${s_downs[i - 1]}"))))
done
repeats_like_a_pc() {
  [ "${#gaps[@]}" -ge 4 ] && [ "${gaps[0]}" -eq 596591 ] || return 1
  local g
  for g in "${gaps[@]:1}"; do [ "$g" -eq 109466 ] || return 1; done
}
check "a held key repeats after 500 ms (${gaps[0]:-none} cycles), then every 1/10.9 s" \
  repeats_like_a_pc
check "the repeats stop at the release" test -n "$s_up" -a \
  "$(cycles "$s_up")" -gt "$(cycles "${s_downs[-1]}")"
o_down=$(awk '$2 == "down" && $3 == "O" { print $1; exit }' "$REC")
o_ups=$(awk '$2 == "up" && $3 == "O" { print $1 }' "$REC")
o_last=$(awk '$2 == "down" && $3 == "O" { t = $1 } END { print t }' "$REC")
released_at_focus_loss() {
  [ -n "$o_down" ] && [ "$(grep -c . <<<"$o_ups")" -eq 1 ] || return 1
  local up held
  up=$(cycles "$o_ups")
  held=$((up - $(cycles "$o_down")))
  # 0.7 s to 1.6 s of 1,193,182 cycles; no repeat after the release.
  [ "$held" -gt 835227 ] && [ "$held" -lt 1909091 ] && [ "$(cycles "$o_last")" -lt "$up" ]
}
check "losing the window releases a held key once, before the key is let go" \
  released_at_focus_loss

echo "== Ctrl+Alt+Del restarts the machine: the program ends at once, without a word"
start restart SDL_AUDIODRIVER=none -- --scale 1
xdotool keydown --window "$WID" 37
xdotool keydown --window "$WID" 64
xdotool keydown --window "$WID" 119
finish 10
check "status 0 and nothing said ($STATUS)" test "$STATUS" -eq 0 -a ! -s "$WORK/restart.out"

echo "== a closed window during a game goes out the normal way"
start closing SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$WORK/silent.raw" -- --scale 1 --volume 0
key 68  # F2
sleep 0.5
key 26  # E: a click nobody may hear
xdotool keydown --window "$WID" 39  # S held while the program is told to stop
kill -TERM "$PID"
finish 10
check "from a game, SIGTERM leaves with the farewell and status 0" \
  test "$STATUS" -eq 0 -a "$(cat "$WORK/closing.out")" = "$FAREWELL"
check "--volume 0 is silent ($(stat -c %s "$WORK/silent.raw") bytes, peak $(peak "$WORK/silent.raw"))" \
  test "$(stat -c %s "$WORK/silent.raw")" -gt 48000 -a "$(peak "$WORK/silent.raw")" -eq 0

echo "== a sound device that all but stops asking does not freeze the picture"
# The disk driver calling back once a second: the game thread stands in for it meanwhile.
start stalled SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$WORK/stalled.raw" SDL_DISKAUDIODELAY=1000 \
  -- --scale 1 --stats
key 69  # F3, F4: both robots fly, and the picture changes all the time
key 70
key 68  # F2
sleep 3
kill -TERM "$PID"
finish 10
presented=$(grep -o '[0-9]* pictures presented' "$WORK/stalled.err" | cut -d' ' -f1)
check "status 0 and at least ten pictures a second (${presented:-none} in about 4 s)" \
  test "$STATUS" -eq 0 -a "${presented:-0}" -ge 30

echo "== controls: the settings file, the laptop layout, the key tester"
mkdir -p "$WORK/config/novaduel"
bad_settings() {  # bad_settings TEXT WANTED: status 2 and WANTED on standard error
  printf '%b' "$1" >"$WORK/bad.ini"
  says "$2" --config "$WORK/bad.ini"
}
check "a key given to two controls names both lines" bad_settings \
  '[keys]\nright.impulse = K\n\nleft.torpedo = E, K\n' \
  "bad.ini:4: K is given to left.torpedo here and to right.impulse on line 2"
check "a bad line in the usual settings file names it" bad_settings \
  '[window]\nscale = 2\nsize = big\n' "bad.ini:3: unknown setting 'size' in [window]"
printf '[sound]\nvolume = 200\n' >"$WORK/config/novaduel/settings.ini"
check "the usual settings file is read" says "settings.ini:2: volume: '200' is out of range (0 to 100)"
rm "$WORK/config/novaduel/settings.ini"

# recorded NAME: the replay lines of a run, without their times.
# SIGTERM leaves by the game's own F1, which the record holds too.
recorded() { grep -E '^[0-9]' "$WORK/$1.replay" | sed -E 's/^[0-9+]+ //' | grep -v ' F1$'; }

printf '[keys]\nright.impulse = K\n' >"$WORK/k.ini"
start override SDL_AUDIODRIVER=none -- --scale 1 --config "$WORK/k.ini" --record "$WORK/override.replay"
key 45  # K
key 84  # keypad 5: no longer the right ship's impulse
kill -TERM "$PID"
finish 10
check "right.impulse = K: K delivers keypad 5's make and break codes, keypad 5 nothing" \
  test "$(recorded override | tr '\n' ';')" = "down KP5;up KP5;"

# The laptop keys U I O / J K L / M , . as X key codes, and the keypad keys they stand for.
LAPTOP="30:KP7 31:KP8 32:KP9 44:KP4 45:KP5 46:KP6 58:KP1 59:KP2 60:KP3"
start laptop SDL_AUDIODRIVER=none -- --scale 1 --keys laptop --record "$WORK/laptop.replay"
for pair in $LAPTOP; do key "${pair%%:*}"; done
kill -TERM "$PID"
finish 10
want=$(for pair in $LAPTOP; do printf 'down %s;up %s;' "${pair#*:}" "${pair#*:}"; done)
check "--keys laptop: the nine letters deliver the right ship's keypad codes" \
  test "$(recorded laptop | tr '\n' ';')" = "$want"

start keytest SDL_AUDIODRIVER=none -- --scale 1 --key-test
shot keytest-idle
xdotool keydown --window "$WID" 24  # Q: the left ship's phasers
xdotool keydown --window "$WID" 88  # keypad 2: the right ship's hyperspace
xdotool keydown --window "$WID" 45  # K: no control
sleep 0.4
shot keytest-held
xdotool keyup --window "$WID" 24
xdotool keyup --window "$WID" 88
xdotool keyup --window "$WID" 45
sleep 0.4
shot keytest-let-go
xdotool keydown --window "$WID" Escape  # ends the test
finish 10
# Text cells are 11 x 10 picture pixels from a margin of 6 across and 4 down, a picture row 2.4
# window rows: the left ship's keys start at cell 12 (x 138), the right ship's at 30 (x 336),
# the phasers on row 4 (y 44, 106 in the window), hyperspace on row 11 (y 114, 274).
check "the key tester lights the left phasers ($(changed_in keytest-idle keytest-held 160x20+140+108))" \
  test "$(changed_in keytest-idle keytest-held 160x20+140+108)" -gt 1000
check "and the right hyperspace ($(changed_in keytest-idle keytest-held 280x20+338+276))" \
  test "$(changed_in keytest-idle keytest-held 280x20+338+276)" -gt 1000
check "but not the right phasers" test "$(changed_in keytest-idle keytest-held 280x20+338+108)" -eq 0
check "and lets go when the keys do" test "$(changed_in keytest-idle keytest-let-go 640x390+0+0)" -eq 0
# Nothing touches the window's edge: the margin stays dark, lit keys and all.
margin_dark() {
  local box
  read -r -a box < <(lit_box "$WORK/keytest-held.png")
  [ "${box[2]}" -ge 4 ] && [ "${box[3]}" -ge 6 ] && [ $((box[2] + box[0])) -le 636 ]
}
check "and keeps its text off the window's edges ($(lit_box "$WORK/keytest-held.png"))" margin_dark
check "the key tester ends with the most keys held at once ($(cat "$WORK/keytest.out"))" \
  test "$STATUS" -eq 0 -a "$(cat "$WORK/keytest.out")" = "Most keys held at once: 3"

printf '[keys]\nlayout = laptop\nleft.torpedo = E, Space\n[pads]\nswap = yes\n' >"$WORK/mine.ini"
cp "$WORK/mine.ini" "$WORK/mine.before"
check "--write-settings will not overwrite without --force" \
  says "exists already; add --force" --config "$WORK/mine.ini" --write-settings
check "and left the file alone" cmp -s "$WORK/mine.ini" "$WORK/mine.before"
written() {
  XDG_CONFIG_HOME=$WORK/fresh "$BIN" --write-settings --volume 7 --color green >/dev/null &&
    grep -q '^volume = 7 ' "$WORK/fresh/novaduel/settings.ini" &&
    "$BIN" --config "$WORK/mine.ini" --write-settings --force --scale 2 >/dev/null &&
    grep -q '^left.torpedo = E, Space ' "$WORK/mine.ini" && grep -q '^scale = 2 ' "$WORK/mine.ini" &&
    cp "$WORK/mine.ini" "$WORK/mine.first" &&
    "$BIN" --config "$WORK/mine.ini" --write-settings --force >/dev/null &&
    cmp "$WORK/mine.first" "$WORK/mine.ini"
}
check "--write-settings writes the settings in effect, which read back the same" written

echo "== --setup: bind a key, a clash refused, saved with the file's comments, and played"
printf '; my own comment\n[window]\nscale = 1\n[sound]\nvolume = 20\n' >"$WORK/setup.ini"
cp "$WORK/setup.ini" "$WORK/setup.before"
start setup SDL_AUDIODRIVER=none -- --setup --config "$WORK/setup.ini"
tap() { xdotool keydown --window "$WID" "$1"; sleep 0.05; xdotool keyup --window "$WID" "$1"; sleep 0.15; }
shot setup-start
tap Down; tap Return; tap v      # left.cloak = V
tap Down; tap Return; tap q      # left.torpedo = Q, which left.phaser has too
shot setup-clash
tap s
sleep 0.3
check "a clash is refused: nothing saved and the setup stays open" \
  bash -c 'cmp -s "$1" "$2" && kill -0 "$3"' _ "$WORK/setup.ini" "$WORK/setup.before" "$PID"
check "and shown ($(changed_in setup-start setup-clash 640x480+0+0) pixels changed)" \
  test "$(changed_in setup-start setup-clash 640x480+0+0)" -gt 500
tap Up; tap Up; tap Return; tap r  # left.phaser = R: the clash resolved
xdotool keydown --window "$WID" s
finish 10
saved_keeping_the_rest() {
  grep -qx '; my own comment' "$WORK/setup.ini" && grep -qx 'volume = 20' "$WORK/setup.ini" &&
    grep -qx 'left.cloak = V' "$WORK/setup.ini" && grep -qx 'left.phaser = R' "$WORK/setup.ini" &&
    grep -qx 'left.torpedo = Q' "$WORK/setup.ini" && grep -q '^Settings written to ' "$WORK/setup.out"
}
check "S saves the new keys and keeps the comment and the other settings (status $STATUS)" \
  saved_keeping_the_rest
start setup-played SDL_AUDIODRIVER=none -- --config "$WORK/setup.ini" --record "$WORK/setup.replay"
key 55  # V: now the left ship's cloak, whose own key is W
key 27  # R: the phasers, Q's
kill -TERM "$PID"
finish 10
check "the game flies the ship with the new keys: V cloaks as W did, R fires as Q did" \
  test "$(recorded setup | tr '\n' ';')" = "down W;up W;down Q;up Q;"
start setup-left SDL_AUDIODRIVER=none -- --setup --config "$WORK/setup.ini"
cp "$WORK/setup.ini" "$WORK/setup.saved"
tap Return; tap x
xdotool keydown --window "$WID" Escape
finish 10
check "Escape leaves without saving" \
  bash -c 'cmp -s "$1" "$2" && grep -qx "Nothing saved" "$3"' _ "$WORK/setup.ini" "$WORK/setup.saved" "$WORK/setup-left.out"

echo "== window comfort: its size, fullscreen without a window manager, messages, its kept place"
size_of() { xdotool getwindowgeometry "$WID" | awk '/Geometry/ { print $2 }'; }
# A place of its own: the runs above kept theirs, fullscreen ones among them.
export XDG_STATE_HOME="$WORK/comfort-state"
start comfort SDL_AUDIODRIVER=none --
check "by default the largest whole multiple of 640 x 480 that fits: $(size_of)" \
  test "$(size_of)" = 1280x960
xdotool windowsize "$WID" 100 100
sleep 0.3
small=$(size_of)
check "it cannot shrink below 320 x 240 ($small)" \
  test "${small%x*}" -ge 320 -a "${small#*x}" -ge 240
xdotool windowsize "$WID" 800 600
key 73  # F7: the pages stand still, so only the message changes the picture
# Until two shots a moment apart agree: a loaded machine may take a while to pause.
for _ in $(seq 20); do
  shot before-message
  sleep 0.3
  shot still
  [ "$(changed_in before-message still 800x600+0+0)" -eq 0 ] && break
done
key 76  # F10: louder, and a message says so
shot message
sleep 2.5
shot after-message
key 73
# The messages' band: near the top of the 800 x 600 picture, in the middle, below the line that
# says the game is paused (picture rows 2 to 13, 3 window rows each).
message_band=240x36+280+40
check "F10 shows a message at the top ($(changed_in before-message message $message_band) pixels)" \
  test "$(changed_in before-message message $message_band)" -gt 50
check "it is gone after two seconds ($(changed_in before-message after-message $message_band) pixels)" \
  test "$(changed_in before-message after-message $message_band)" -lt 10
key 95  # F11
sleep 0.5
check "fullscreen covers the whole screen without a window manager ($(size_of))" \
  test "$(size_of)" = 1280x1024
key 95
sleep 0.5
check "and F11 again gives the window back its size ($(size_of))" test "$(size_of)" = 800x600
kill -TERM "$PID"
finish 10
check "the window's place is kept in \$XDG_STATE_HOME/novaduel/window.ini" \
  grep -qx 'width = 800' "$XDG_STATE_HOME/novaduel/window.ini"
start again SDL_AUDIODRIVER=none --
check "the next start opens it the same size ($(size_of))" test "$(size_of)" = 800x600
kill -TERM "$PID"
finish 10
start toolarge SDL_AUDIODRIVER=none -- --scale 5
check "--scale beyond the desktop is reduced ($(size_of)), with a message" \
  test "$(size_of)" = 1280x960 -a -n "$(grep 'larger than the desktop' "$WORK/toolarge.err")"
kill -TERM "$PID"
finish 10

echo "== screenshots go to the pictures folder, or where the settings or the command line say"
# shoot NAME [VAR=value...] -- [options...]: one F12 in a fresh start, with XDG_PICTURES_DIR
# only where VAR names it; SHOT is the exact file.
shoot() {
  local name=$1
  shift
  start "$name" -u XDG_PICTURES_DIR SDL_AUDIODRIVER=none "$@"
  key 96  # F12
  for _ in $(seq 50); do
    grep -q '^Screenshot saved' "$WORK/$name.out" && break
    sleep 0.1
  done
  kill -TERM "$PID"
  finish 10
  SHOT=$(sed -nE 's/^Screenshot saved: (.*) and (.*)$/\1/p' "$WORK/$name.out")
}
mkdir -p "$WORK/home"
shoot pictures-unset HOME="$WORK/home" -- --scale 1
check "with no pictures folder named: ~/Pictures/NovaDuel, made on the first shot (${SHOT:-none})" \
  test "$(dirname "${SHOT:-/}")" = "$WORK/home/Pictures/NovaDuel" -a -f "${SHOT:-/}"
shoot pictures-set HOME="$WORK/home" XDG_PICTURES_DIR="$WORK/pics" -- --scale 1
check "\$XDG_PICTURES_DIR/NovaDuel when it is set (${SHOT:-none})" \
  test "$(dirname "${SHOT:-/}")" = "$WORK/pics/NovaDuel" -a -f "${SHOT:-/}"
mkdir -p "$WORK/userdirs"
printf 'XDG_PICTURES_DIR="$HOME/Bilder"\n' >"$WORK/userdirs/user-dirs.dirs"
shoot pictures-userdirs HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/userdirs" XDG_PICTURES_DIR="$WORK/pics" -- --scale 1
check "user-dirs.dirs names it first, as xdg-user-dir reads it (${SHOT:-none})" \
  test "$(dirname "${SHOT:-/}")" = "$WORK/home/Bilder/NovaDuel" -a -f "${SHOT:-/}"
printf '[window]\nscreenshot_dir = %s\n' "$WORK/chosen" >"$WORK/shots.ini"
shoot pictures-setting HOME="$WORK/home" XDG_PICTURES_DIR="$WORK/pics" -- --scale 1 --config "$WORK/shots.ini"
check "[window] screenshot_dir overrides the pictures folder (${SHOT:-none})" \
  test "$(dirname "${SHOT:-/}")" = "$WORK/chosen" -a -f "${SHOT:-/}"
mkdir -p "$WORK/given"
shoot pictures-option HOME="$WORK/home" -- --scale 1 --config "$WORK/shots.ini" --screenshot-dir "$WORK/given"
check "and --screenshot-dir overrides the setting (${SHOT:-none})" \
  test "$(dirname "${SHOT:-/}")" = "$WORK/given" -a -f "${SHOT:-/}"

echo "== a tap of F7 pauses, the pause is said until F7 goes on, and messages do not stack"
export XDG_STATE_HOME="$WORK/volume-state"
start pause SDL_AUDIODRIVER=none -- --scale 1 --record "$WORK/pause.replay"
key 68  # F2: in a game nothing moves by itself, so only messages change the picture
sleep 2  # past the start's "no sound device"
shot unpaused
# A press and release sent together, as key macro tools and remote desktops send them.
xdotool key --window "$WID" F7
sleep 0.5
shot paused
# The top of the picture, in the middle: the status line, then a message's line below it.
status_band=240x26+200+4
below_band=240x60+200+30
check "a same-instant tap of F7 pauses, and the pause is said ($(changed_in unpaused paused $status_band) pixels)" \
  test "$(changed_in unpaused paused $status_band)" -gt 100
for _ in 1 2 3 4 5 6 7; do xdotool key --window "$WID" F9; done  # 50 % down to 0 in steps of 10
sleep 0.3
shot quieter
check "seven quick F9s show one message below the pause, not seven ($(changed_in unpaused quieter 240x30+200+58) pixels further down)" \
  test "$(changed_in unpaused quieter $below_band)" -gt 100 -a "$(changed_in unpaused quieter 240x30+200+58)" -eq 0
sleep 2.3
shot still-paused
check "the pause stays said after the message has gone" \
  test "$(changed_in paused still-paused 640x100+0+0)" -eq 0
xdotool key --window "$WID" F7
sleep 0.5
shot resumed
check "F7 goes on and the pause line leaves ($(changed_in unpaused resumed 640x100+0+0) pixels)" \
  test "$(changed_in unpaused resumed 640x100+0+0)" -eq 0
kill -TERM "$PID"
finish 10
held_a_tick() {  # every F7 press lasted at least a tick (16,390 cycles) in the record
  awk '$3 == "F7" { split($1, t, "+"); c = t[1] * 16390 + t[2]
         if ($2 == "down") d = c; else if (c - d < 16390) bad = 1; n++ }
       END { exit bad || n != 4 }' "$WORK/pause.replay"
}
check "the record holds both taps of F7, each held a tick" held_a_tick
check "and the volume that F9 set is kept in window.ini" \
  grep -qx 'volume = 0' "$XDG_STATE_HOME/novaduel/window.ini"
start restored SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$WORK/restored.raw" -- --scale 1
key 68  # F2
sleep 0.5
key 26  # E: a torpedo's click
sleep 0.3
kill -TERM "$PID"
finish 10
check "the next start plays at the kept volume 0 (peak $(peak "$WORK/restored.raw"))" \
  test "$(stat -c %s "$WORK/restored.raw")" -gt 48000 -a "$(peak "$WORK/restored.raw")" -eq 0
start given SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE=$WORK/given.raw" -- --scale 1 --volume 50
key 68
sleep 0.5
key 26
sleep 0.3
kill -TERM "$PID"
finish 10
check "unless --volume names one (peak $(peak "$WORK/given.raw")/1000)" \
  test "$(peak "$WORK/given.raw")" -gt 20
check "which is not kept: window.ini still holds the volume F9 set" \
  grep -qx 'volume = 0' "$XDG_STATE_HOME/novaduel/window.ini"

echo "== the CRT look: in the window, never in the game's picture or its exact screenshot"
# A paused game shows the same picture every time (the seed fixes the stars, the ships stand
# at their starts), so the looks can be set side by side.
looked() {  # looked NAME OPTIONS...: the window and the exact screenshot of a paused game
  local name=$1
  shift
  mkdir -p "$WORK/$name-shots"
  start "$name" SDL_AUDIODRIVER=none -- --scale 2 --screenshot-dir "$WORK/$name-shots" "$@"
  key 68  # F2
  sleep 2.2  # past the start's message
  key 73  # F7
  sleep 1
  shot "$name"
  sleep 0.5
  shot "$name-later"
  key 96  # F12
  for _ in $(seq 50); do
    grep -q '^Screenshot saved' "$WORK/$name.out" && break
    sleep 0.1
  done
  kill -TERM "$PID"
  finish 10
  test -n "$(exact_in "$WORK/$name-shots")"
}
exact_in() { find "$1" -name 'novaduel-*.png' ! -name '*-4x3.png'; }
same_picture() { test "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0; }
for renderer in cpu gpu; do
  looked "sharp-$renderer" --renderer "$renderer"
  looked "crt-$renderer" --renderer "$renderer" --look crt
  differ=$(changed_in "sharp-$renderer" "crt-$renderer" 1280x860+0+0)
  check "$renderer: the CRT look changes the window ($differ pixels differ from the sharp one)" \
    test "$differ" -gt 20000
  check "$renderer: and its afterglow settles while the picture stands still" \
    test "$(changed_in "crt-$renderer" "crt-$renderer-later" 1280x960+0+0)" -eq 0
  check "$renderer: the exact screenshot is the game's picture, the same in either look" \
    same_picture "$(exact_in "$WORK/sharp-$renderer-shots")" "$(exact_in "$WORK/crt-$renderer-shots")"
done
printf '[window]\nlook = crt\n' >"$WORK/crt.ini"
start crt-setting SDL_AUDIODRIVER=none -- --scale 2 --config "$WORK/crt.ini"
key 68
sleep 2.2
key 73
sleep 1
shot crt-setting
kill -TERM "$PID"
finish 10
check "[window] look = crt gives the same look" \
  test "$(changed_in crt-cpu crt-setting 1280x860+0+0)" -eq 0

echo "== --scale fit on a 1920 x 1080 screen: fullscreen's 1440 x 1080 picture in a window"
# A second virtual X server of that size, for this case alone.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/wide.display" 2>/dev/null &
XVFB=$!
for _ in $(seq 50); do [ -s "$WORK/wide.display" ] && break; sleep 0.1; done
DISPLAY_BEFORE=$DISPLAY
export DISPLAY=:$(cat "$WORK/wide.display")
start fit SDL_AUDIODRIVER=none -- --scale fit
check "the window is 1440 x 1080 ($(size_of))" test "$(size_of)" = 1440x1080
shot fit
read -r w h x y < <(lit_box "$WORK/fit.png")
check "and the picture fills it (lit ${w}x$h at $x,$y)" \
  test "$w" -ge 1350 -a "$h" -ge 950 -a "$x" -le 40 -a $((y + h)) -ge 1040
kill -TERM "$PID"
finish 10
kill "$XVFB"
wait "$XVFB" 2>/dev/null || true
XVFB=
export DISPLAY=$DISPLAY_BEFORE

if [ "$FAILURES" -ne 0 ]; then
  echo "window_test: $FAILURES failed" >&2
  exit 1
fi
echo "window_test: all passed"
