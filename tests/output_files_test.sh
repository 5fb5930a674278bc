#!/usr/bin/env bash
# Every file the program writes, under the faults that used to lose or corrupt them: a full
# file system (a small tmpfs mounted here), two names for one file, unusable outputs, a link
# planted at an output's name, endless input, a long run's streamed audio, a window's recording
# whose start fails, a run interrupted at any moment or killed, and two runs into one file.
#
# Usage: bash tests/output_files_test.sh BUILD_DIR   (BUILD_DIR/novaduel is the program)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: output_files_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
[ -x "$BIN" ] || { echo "output_files_test: $BIN is missing" >&2; exit 1; }
SANITIZED=0
grep -q '^ND_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null && SANITIZED=1

WORK=$(mktemp -d)
SMALL=$WORK/small
cleanup() {
  mountpoint -q "$SMALL" 2>/dev/null && umount "$SMALL"
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

source "$HERE/support/checks.sh"

# run ARGS...: the headless runner; STATUS, OUT and ERR hold what it did.
run() {
  set +e
  timeout 120 "$BIN" --headless "$@" >"$WORK/run.out" 2>"$WORK/run.err"
  STATUS=$?
  set -e
  ERR=$(cat "$WORK/run.err")
}
desktop() {  # desktop ARGS...: the window program where no display is, which ends at once
  set +e
  env -u DISPLAY SDL_VIDEODRIVER=dummy timeout 20 "$BIN" "$@" >/dev/null 2>"$WORK/desk.err"
  STATUS=$?
  set -e
  ERR=$(head -1 "$WORK/desk.err")
}
# A listing of a folder with every file's checksum: "nothing changed" is the same listing.
listing() { (cd "$1" && find . -printf '%p %y %l\n' | sort && find . -type f -exec md5sum {} + | sort); }

# A game with a key byte every few thousand cycles, so that its recording runs to many pages.
{
  printf 'novaduel-replay 1\nseed 42\n10 down F2\n12 up F2\n30 down E\n32 up E\n'
  for ((t = 40; t < 200; t++)); do
    printf '%d down A\n%d+2000 up A\n%d+4000 down D\n%d+6000 up D\n' $t $t $t $t
    printf '%d+8000 down Q\n%d+10000 up Q\n%d+12000 down W\n%d+14000 up W\n' $t $t $t $t
  done
  printf 'end 200\n'
} >game.replay

echo "== the same file under two names: status 2, nothing changes"
mkdir -p d/sub
cp game.replay d/x.txt
echo '{"old": true}' >d/s.json
ln -s x.txt d/link.txt
ln d/x.txt d/hard.txt
while read -r args; do
  before=$(listing d)
  # shellcheck disable=SC2086
  run $args
  if [ "$STATUS" -eq 2 ] && grep -q "are the same file" <<<"$ERR" && [ "$(listing d)" = "$before" ]; then
    ok "headless $args"
  else
    bad "headless $args: status $STATUS, $ERR"
  fi
  set +e
  # The window program checks before it opens anything; no display is needed to see that.
  # shellcheck disable=SC2086
  desktop_args=$(sed -E 's/--(state|screenshot) [^ ]+//g; s/--ticks [0-9]+//' <<<"$args")
  case "$desktop_args" in *--replay*--record*)
    # shellcheck disable=SC2086
    env -u DISPLAY SDL_VIDEODRIVER=dummy timeout 20 "$BIN" $desktop_args >/dev/null 2>"$WORK/desk.err"
    status=$?
    if [ "$status" -eq 2 ] && grep -q "are the same file" "$WORK/desk.err" && [ "$(listing d)" = "$before" ]; then
      ok "desktop $desktop_args"
    else
      bad "desktop $desktop_args: status $status, $(cat "$WORK/desk.err")"
    fi
    ;;
  esac
  set -e
done <<'EOF_CASES'
--replay d/x.txt --record ./d/x.txt
--replay d/x.txt --record d/sub/../x.txt
--replay d/x.txt --record d/link.txt
--replay d/x.txt --record d/hard.txt
--replay d/link.txt --record d/x.txt
--ticks 5 --state d/s.json --screenshot ./d/s.json
--ticks 5 --state d/new.json --screenshot d/sub/../new.json
--ticks 5 --wav d/new.wav --record d/./new.wav
EOF_CASES

echo "== outputs that cannot be made: status 2 before the run, nothing written"
mkdir -p ro-dir folder.png
echo old >ro.json
chmod 444 ro.json
while read -r label args; do
  rm -f fine.json
  # shellcheck disable=SC2086
  run --ticks 5 --state fine.json $args
  if [ "$STATUS" -eq 2 ] && [ -n "$ERR" ] && [ ! -e fine.json ] && [ ! -s run.out ] &&
    [ "$(cat ro.json)" = old ]; then
    ok "$label: status 2 ($ERR)"
  else
    bad "$label: status $STATUS, $ERR"
  fi
done <<'EOF_CASES'
a-folder --screenshot folder.png
a-folder-by-slash --wav ro-dir/
a-missing-folder --record no/such/rec.txt
a-read-only-file --screenshot ro.json
a-device --wav /dev/full
a-device --screenshot /dev/null
EOF_CASES

echo "== a link planted at an output's name is replaced, never written through"
echo precious >victim.txt
ln -s victim.txt planted.png
run --ticks 5 --screenshot planted.png
check "status 0, the victim untouched, a picture in the link's place" \
  test "$STATUS" -eq 0 -a "$(cat victim.txt)" = precious -a ! -L planted.png -a -f planted.png
check "and the picture is a PNG" test "$(head -c 4 planted.png | tail -c 3)" = PNG

echo "== endless and oversized input: status 2 with FILE:LINE, read no further"
set +e
timeout 10 "$BIN" --headless --replay /dev/zero --ticks 5 >/dev/null 2>"$WORK/zero.err"
status=$?
set -e
check "--replay /dev/zero: status 2 at once ($(cat "$WORK/zero.err"))" \
  test "$status" -eq 2 -a "$(cat "$WORK/zero.err")" = "novaduel: /dev/zero:1: line longer than 4096 bytes"
{ echo "novaduel-replay 1"; head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' '\n'; } >big.replay
run --replay big.replay --ticks 5
# The byte past 64 MB: 18 bytes of header, then a line a byte.
check "a replay over 64 MB: status 2 naming the line ($ERR)" \
  test "$STATUS" -eq 2 -a "$ERR" = "novaduel: big.replay:$((64 * 1024 * 1024 - 18 + 2)): larger than 64 MB"
rm -f big.replay

echo "== a pipe or an odd file as input: status 2 at once, nothing waits for a writer"
mkfifo pipe
cp /dev/null empty.ini
while read -r label expect args; do
  # shellcheck disable=SC2086
  if [ "$label" = headless ]; then run $args; else desktop $args; fi
  if [ "$STATUS" -eq 2 ] && grep -q "$expect" <<<"$ERR"; then
    ok "$label $args: status 2 ($ERR)"
  else
    bad "$label $args: status $STATUS ($ERR)"
  fi
done <<'EOF_CASES'
headless pipe:.a.pipe.or.a.socket,.not.a.replay.file --replay pipe --ticks 5
desktop pipe:.a.pipe.or.a.socket,.not.a.replay.file --replay pipe
desktop pipe:.not.a.regular.file --config pipe
desktop /dev/zero:.not.a.regular.file --config /dev/zero
desktop /dev/null:.not.a.regular.file --config /dev/null --write-settings --force
EOF_CASES
check "/dev/null is still the character device it was" test -c /dev/null

echo "== a full file system: non-zero, no partial file, the older file kept"
if mkdir -p "$SMALL" && mount -t tmpfs -o size=1m tmpfs "$SMALL" 2>/dev/null; then
  # The older good files, made while there is room.
  run --replay game.replay --screenshot "$SMALL/out.png" --state "$SMALL/out.json" \
    --wav "$SMALL/out.wav" --record "$SMALL/out.txt" --video "$SMALL/out.gif" --ticks 20
  check "the older files are written while there is room" test "$STATUS" -eq 0
  cp "$SMALL"/out.* "$WORK/" && rm -f "$WORK/run.out"
  # Nothing left, or room for the start of the file but not all of it (tmpfs counts whole
  # pages, and the screenshot takes less than one).
  for kind in "screenshot png 0" "state json 0 8192" "wav wav 0 8192" "record txt 0 8192" \
    "video gif 0 8192"; do
    read -r option ext frees <<<"$kind"
    for free in $frees; do
      dd if=/dev/zero of="$SMALL/filler" bs=4096 2>/dev/null || true
      [ "$free" -gt 0 ] && truncate -s "-$free" "$SMALL/filler"
      before=$(ls -A "$SMALL")
      run --replay game.replay "--$option" "$SMALL/out.$ext" --ticks 200
      after=$(ls -A "$SMALL")
      if [ "$STATUS" -ne 0 ] && grep -q "No space left on device" <<<"$ERR" &&
        cmp -s "$SMALL/out.$ext" "$WORK/out.$ext" && [ "$before" = "$after" ]; then
        ok "--$option with $free bytes free: status $STATUS, old file kept, nothing left over"
      else
        bad "--$option with $free bytes free: status $STATUS ($ERR), files: $after"
      fi
      rm -f "$SMALL/filler"
    done
  done
  # Several outputs, one of them too big for the room: none of them replaces its older file.
  dd if=/dev/zero of="$SMALL/filler" bs=4096 2>/dev/null || true
  truncate -s -65536 "$SMALL/filler"
  run --replay game.replay --state "$SMALL/out.json" --wav "$SMALL/out.wav" --ticks 200
  check "the WAV does not fit: status $STATUS, and the state is not replaced either" \
    test "$STATUS" -ne 0 -a "$(cmp -s "$SMALL/out.json" "$WORK/out.json" && echo same)" = same
  rm -f "$SMALL/filler"
else
  echo "skip the full file system: this user cannot mount a tmpfs"
fi

echo "== one number rule in both programs"
for text in 0x10 +5 " 5" 1e3 -1 1573040 99999999999999999999 ""; do
  run --ticks 1 --seed "$text"
  headless_status=$STATUS headless_err=$ERR
  desktop --seed "$text"
  if [ "$headless_status" -eq 2 ] && [ "$STATUS" -eq 2 ] && [ "$ERR" = "$headless_err" ]; then
    ok "--seed '$text': status 2 from both, one message ($ERR)"
  else
    bad "--seed '$text': headless $headless_status ($headless_err), desktop $STATUS ($ERR)"
  fi
done
run --ticks 1 --seed 010 --record seed-headless.txt
check "--seed 010 is ten, not octal eight" test "$(grep '^seed' seed-headless.txt)" = "seed 10"

echo "== a window's recording costs no file when the start fails"
cp game.replay kept.replay
desktop --seed 010 --record kept.replay
check "no display: status $STATUS, the old recording as it was, no side file ($ERR)" \
  test "$STATUS" -ne 0 -a "$(md5sum <kept.replay)" = "$(md5sum <game.replay)" -a ! -e kept.replay.part
check "and it says nothing was recorded" grep -q "^novaduel: --record kept.replay: nothing recorded without a window$" "$WORK/desk.err"
echo "novaduel-replay 1" >kept.replay.part
desktop --record kept.replay
check "a side file already there: status 2, kept, and named ($ERR)" \
  test "$STATUS" -eq 2 -a "$ERR" = "novaduel: --record kept.replay: kept.replay.part holds a recording a run did not finish: rename or remove it first" \
  -a "$(cat kept.replay.part)" = "novaduel-replay 1"
rm kept.replay.part

# (Addresses of digits and dots only: a name would be looked up beyond this machine.)
echo "== empty and odd values: status 2 and one message, before any window"
while IFS='|' read -r who expect args; do
  eval "set -- $args"
  if [ "$who" = headless ]; then run "$@"; else desktop "$@"; fi
  if [ "$STATUS" -eq 2 ] && [ "$(head -1 <<<"$ERR")" = "novaduel: $expect" ]; then
    ok "$who $args: status 2 ($expect)"
  else
    bad "$who $args: status $STATUS ($ERR)"
  fi
done <<'EOF_CASES'
desktop|--record: needs a file name|--record ""
desktop|--config: needs a file name|--config ""
desktop|--replay: needs a file name|--replay ""
desktop|--force requires --write-settings|--force
desktop|--bind 300.1.1.1: not an IPv4 address|--host --bind 300.1.1.1
desktop|--join 10.0.0.256: not an IPv4 address|--join 10.0.0.256:7000
headless|--record needs a file name|--ticks 5 --record ""
headless|--side, --bind and --input-delay need --host or --join|--side left --ticks 5
headless|'abc' is not a port (1 to 65535)|--host abc --ticks 5
headless|--bind 300.1.1.1: not an IPv4 address|--host --bind 300.1.1.1 --ticks 5
headless|--join 1.2.3: not an IPv4 address|--join 1.2.3
headless|--server needs --room or --watch|--server 127.0.0.1 --ticks 5
desktop|--server needs --room, --watch or --online|--server 127.0.0.1
EOF_CASES

echo "== the settings file: made where --config names it, kept behind a link, messages escaped"
desktop --config made.ini --write-settings
check "--write-settings --config NEW.ini makes it (status $STATUS)" test "$STATUS" -eq 0 -a -s made.ini
mkdir -p dotfiles cfg/novaduel
echo "[sound]" >dotfiles/settings.ini
chmod 600 dotfiles/settings.ini
ln -s ../../dotfiles/settings.ini cfg/novaduel/settings.ini
XDG_CONFIG_HOME=$WORK/cfg desktop --write-settings --force --volume 7
check "through a link of the user's own: status $STATUS, still a link, the target replaced, mode $(stat -c %a dotfiles/settings.ini)" \
  test "$STATUS" -eq 0 -a -L cfg/novaduel/settings.ini -a "$(stat -c %a dotfiles/settings.ini)" = 600 \
  -a "$(grep -c '^volume = 7 ' dotfiles/settings.ini)" -eq 1
printf '[window]\ncolor = \033]0;owned\007\n' >escape.ini
desktop --config escape.ini
check "a value with escape sequences is shown escaped ($ERR)" \
  test "$STATUS" -eq 2 -a "$ERR" = "novaduel: escape.ini:2: color: '\\x1b]0;owned\\x07' is not white, green or amber"
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  mkdir -p locked && chmod 555 locked && chmod 755 "$WORK"
  set +e
  setpriv --reuid nobody --regid nogroup --clear-groups "$BIN" --config "$WORK/locked/sub/s.ini" \
    --write-settings >/dev/null 2>"$WORK/locked.err"
  status=$?
  set -e
  check "a folder it may not make: the real cause ($(cat "$WORK/locked.err"))" test "$status" -eq 1 -a \
    "$(cat "$WORK/locked.err")" = "novaduel: --write-settings $WORK/locked/sub/s.ini: cannot make the folder $WORK/locked/sub: Permission denied"
fi

echo "== a long run's audio, streamed"
ticks=500000
[ "$SANITIZED" -eq 1 ] && ticks=50000  # the sanitizers' own memory and pace make the bound moot
set +e
/usr/bin/time -f %M -o "$WORK/peak" "$BIN" --headless --ticks "$ticks" --wav long.wav 2>"$WORK/long.err"
status=$?
set -e
peak=$(tail -1 "$WORK/peak")
size=$(stat -c %s long.wav)
samples=$((ticks * 16390 * 48000 / 1193182 + 1))
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
check "$ticks ticks: status $status, $size bytes, peak resident memory $peak KB" test "$status" -eq 0
if [ "$SANITIZED" -eq 0 ]; then
  check "the peak resident memory stays within 64 MB ($peak KB)" test "$peak" -le 65536
fi
check "the file holds every sample of the run ($samples)" test "$size" -eq $((44 + 2 * samples))
check "the RIFF size is the file's length less 8 ($(le32 long.wav 4))" \
  test "$(le32 long.wav 4)" -eq $((size - 8))
check "the data size is the file's length less the header ($(le32 long.wav 40))" \
  test "$(le32 long.wav 40)" -eq $((size - 44))
rm -f long.wav
run --ticks 3256990 --wav toolong.wav
check "a run longer than a WAV file holds is refused before it starts ($ERR)" \
  test "$STATUS" -eq 2 -a ! -e toolong.wav

echo "== a run interrupted: status 128 + the signal, nothing written, no temporary file left"
for signal in INT TERM HUP; do
  mkdir "cut-$signal"
  echo old >"cut-$signal/s.json"
  before=$(listing "cut-$signal")
  set +e
  # With job control, as at a terminal: a script's background job would have SIGINT ignored.
  set -m
  "$BIN" --headless --ticks 100000000 --state "cut-$signal/s.json" \
    --screenshot "cut-$signal/s.png" --record "cut-$signal/r.replay" --video "cut-$signal/v.gif" \
    2>"$WORK/cut.err" &
  pid=$!
  set +m
  sleep 0.5
  kill "-$signal" "$pid"
  wait "$pid"
  status=$?
  set -e
  want=$((128 + $(kill -l "$signal")))
  check "SIG$signal: status $want ($status), said so ($(cat "$WORK/cut.err"))" \
    test "$status" -eq "$want" -a "$(grep -c 'interrupted at tick [0-9]*; nothing written' "$WORK/cut.err")" -eq 1
  check "SIG$signal: the folder is as it was" test "$(listing "cut-$signal")" = "$before"
done
echo "== a stop signal at any moment: all the old outputs or all the new, 128 + n, no temporary file"
# The new set is the one a run without a signal leaves: the run is a pure function of its input.
mkdir ref
"$BIN" --headless --replay game.replay --ticks 20000 --state ref/s.json --screenshot ref/s.png \
  --wav ref/s.wav --record ref/r.replay 2>/dev/null
sets() { (cd "$1" && md5sum s.json s.png s.wav r.replay 2>/dev/null); }
NEW=$(sets ref)
# consistent DIR STATUS WANT: the folder holds one whole set and nothing else.
consistent() {
  local got
  got=$(sets "$1")
  [ "$2" -eq "$3" ] && [ "$(ls -A "$1" | wc -l)" -eq 4 ] &&
    { [ "$got" = "$OLD" ] || [ "$got" = "$NEW" ]; }
}
stop_run() {  # stop_run DIR: the run into DIR's outputs, in the background as $pid
  "$BIN" --headless --replay game.replay --ticks 20000 --state "$1/s.json" --screenshot "$1/s.png" \
    --wav "$1/s.wav" --record "$1/r.replay" >/dev/null 2>"$1.err" &
  pid=$!
}
fresh() { rm -rf "$1" && mkdir "$1" && for f in s.json s.png s.wav r.replay; do echo "old $f" >"$1/$f"; done; }
fresh old && OLD=$(sets old)
# Exact moments, each raised by the program itself where the test names it.
while read -r moment want; do
  fresh "at-$moment"
  set +e
  NOVADUEL_TEST_STOP_AT=$moment "$BIN" --headless --replay game.replay --ticks 20000 \
    --state "at-$moment/s.json" --screenshot "at-$moment/s.png" --wav "at-$moment/s.wav" \
    --record "at-$moment/r.replay" >/dev/null 2>"$WORK/at.err"
  status=$?
  set -e
  if consistent "at-$moment" "$status" 143 && [ "$(sets "at-$moment")" = "${!want}" ]; then
    ok "SIGTERM $moment: status 143, the $want set whole ($(tail -1 "$WORK/at.err"))"
  else
    bad "SIGTERM $moment: status $status, $(ls -A "at-$moment" | tr '\n' ' '), $(cat "$WORK/at.err")"
  fi
done <<'EOF_CASES'
opened OLD
ran OLD
synced OLD
renaming NEW
written NEW
EOF_CASES
# Moments by the clock, seeded, across the whole run: each must leave one whole set.
fresh timing
start_ns=$(date +%s%N)
stop_run timing
wait "$pid"
run_ms=$((($(date +%s%N) - start_ns) / 1000000 + 1))
RANDOM=27
for fraction in 0 25 50 90 100 110; do
  for try in 1 2 3; do
    signal=$(printf 'INT\nTERM\nHUP\n' | sed -n "$((RANDOM % 3 + 1))p")
    delay_ms=$((run_ms * fraction / 100 + RANDOM % (run_ms / 10 + 1)))
    dir=cut-$fraction-$try
    fresh "$dir"
    set +e
    set -m
    stop_run "$dir"
    set +m
    sleep "$(printf '0.%03d' "$delay_ms")"
    # A run that has ended, as a zombie or still being taken down by the kernel (its flags
    # have PF_EXITING, 0x4), takes a signal without a word: that is no signal.
    sent=0
    stat=()
    { read -r -a stat <"/proc/$pid/stat"; } 2>/dev/null || true
    if [ "${#stat[@]}" -gt 8 ] && [ "${stat[2]}" != Z ] && [ $((stat[8] & 4)) -eq 0 ]; then
      kill "-$signal" "$pid" 2>/dev/null && sent=1
    fi
    wait "$pid" 2>/dev/null
    status=$?
    set -e
    want=$((128 + $(kill -l "$signal")))
    # A run already over when the signal came ends with 0 and the new set.
    [ "$sent" -eq 0 ] && [ "$status" -eq 0 ] && want=0
    if consistent "$dir" "$status" "$want"; then
      ok "SIG$signal after ${delay_ms} ms of a ${run_ms} ms run: status $status, one whole set"
    else
      bad "SIG$signal after ${delay_ms} ms: status $status (want $want), $(ls -A "$dir" | tr '\n' ' '), $(cat "$dir.err")"
    fi
  done
done

echo "== a killed run's temporary files go at the next run into the same outputs"
fresh killed
set -m
# A long run, killed once its outputs are open.
"$BIN" --headless --replay game.replay --ticks 600000 --state killed/s.json --screenshot killed/s.png \
  --wav killed/s.wav --record killed/r.replay >/dev/null 2>killed.err &
pid=$!
set +m
for _ in $(seq 100); do
  [ "$(find killed -name '.*.tmp' | wc -l)" -ge 4 ] && break
  sleep 0.05
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
left=$(find killed -name '.*.tmp' | wc -l)
check "SIGKILL leaves its temporary files ($left)" test "$left" -gt 0
stop_run killed
wait "$pid" || true
check "the next run removes them and writes its set" \
  test "$(ls -A killed | wc -l)" -eq 4 -a "$(sets killed)" = "$NEW"

echo "== two runs into the same outputs: the second is turned away, the first writes its set"
fresh twice
# A longer run than the others, so that it is still writing when the second one starts.
"$BIN" --headless --replay game.replay --ticks 600000 --state twice/s.json --screenshot twice/s.png \
  --wav twice/s.wav --record twice/r.replay >/dev/null 2>twice.err &
first=$!
for _ in $(seq 100); do
  [ "$(find twice -name '.*.tmp' | wc -l)" -ge 4 ] && break
  sleep 0.05
done
set +e
"$BIN" --headless --replay game.replay --ticks 20000 --state twice/s.json --screenshot other.png \
  >/dev/null 2>"$WORK/twice.err"
second=$?
wait "$first"
status=$?
set -e
check "the second: status 2 before it runs ($(cat "$WORK/twice.err"))" \
  test "$second" -eq 2 -a "$(grep -c 'twice/s.json: another program is writing this file' "$WORK/twice.err")" -eq 1 -a ! -e other.png
check "the first: status 0 and its whole set" test "$status" -eq 0 -a "$(ls -A twice | wc -l)" -eq 4 \
  -a "$(head -c 1 twice/s.json)" = "{" -a "$(tail -1 twice/r.replay)" = "end 600000"

echo "== a replaced output keeps its permissions"
echo old >private.json
chmod 600 private.json
run --ticks 5 --state private.json
check "status 0, mode $(stat -c %a private.json)" test "$STATUS" -eq 0 -a "$(stat -c %a private.json)" = 600

ticks=3000000  # about a second
[ "$SANITIZED" -eq 1 ] && ticks=300000
set +e
nohup "$BIN" --headless --ticks "$ticks" --state ignored.json >/dev/null 2>"$WORK/nohup.err" &
pid=$!
sleep 0.2
kill -HUP "$pid"
wait "$pid"
status=$?
set -e
check "under nohup SIGHUP stays ignored: the run ends and writes its state ($status)" \
  test "$status" -eq 0 -a -s ignored.json

end_checks output_files_test
