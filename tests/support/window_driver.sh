# Shared by the shell tests that drive the window under Xvfb: the program whose process is $PID
# and window $WID, started by the test's own start function under the name $NAME, with its
# output in $WORK/$NAME.out and .err.

# under_xvfb NAME SCREEN SECONDS TOOL... -- SCRIPT_ARGS...: stops with a message when $BIN or a
# tool is missing; outside a virtual X server, runs the calling script again inside one (of
# SCREEN, such as 1280x1024) for at most SECONDS.
under_xvfb() {
  local name=$1 screen=$2 seconds=$3 tool
  shift 3
  local tools=(xvfb-run)
  while [ "$1" != "--" ]; do
    tools+=("$1")
    shift
  done
  shift
  [ -x "$BIN" ] || { echo "$name: $BIN is missing" >&2; exit 1; }
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
  done
  if [ -z "${ND_UNDER_XVFB:-}" ]; then
    export ND_UNDER_XVFB=1
    exec timeout "$seconds" xvfb-run -a -s "-screen 0 ${screen}x24" bash "$0" "$@"
  fi
}

# finish SECONDS: waits for the program to end by itself; STATUS is its exit status (137: it did
# not end in time and was killed).
finish() {
  (sleep "$1" && kill -KILL "$PID" 2>/dev/null) &
  local watchdog=$!
  set +e
  wait "$PID"
  STATUS=$?
  set -e
  # SIGKILL: a forked shell that has not yet started its command would run the exit trap on
  # any signal it can catch.
  kill -KILL -- -"$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  if [ "$STATUS" -ne 0 ]; then
    echo "$NAME: status $STATUS; its standard error:" >&2
    tail -n 20 "$WORK/$NAME.err" >&2
  fi
  PID=
}

# A press long enough for the game's once-a-tick polls to see it.
key() {
  xdotool keydown --window "$WID" "$1"
  sleep 0.1
  xdotool keyup --window "$WID" "$1" 2>/dev/null || true  # a key that ends the program
  sleep 0.05
}

# check_window_leaks: under AddressSanitizer the windowed program keeps its leak check, with the
# one leak inside libdbus allowed (lsan.supp). The software GL driver Xvfb draws with is kept
# loaded: SDL unloads it before the check, which would leave the blocks the driver still holds
# unreachable, reported as leaks nobody can name. Runs $BIN through a wrapper made in $WORK.
check_window_leaks() {
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp"
  local driver=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
  grep -q '^ND_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null && [ -e "$driver" ] || return 0
  printf '#!/bin/sh\nLD_PRELOAD="%s${LD_PRELOAD:+:$LD_PRELOAD}" exec "%s" "$@"\n' "$driver" "$BIN" \
    >"$WORK/novaduel"
  chmod +x "$WORK/novaduel"
  BIN=$WORK/novaduel
}
