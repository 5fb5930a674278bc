# shellcheck shell=bash
# Two headless peers play one whole game through tools/net_relay's lossy relay, and what they
# leave is checked: both exit 0, write the same state, screen and key log, and the log replays
# to that state and screen; or through the match server. Shared by tests/net_test.sh,
# tests/room_test.sh, tests/netns_test.sh and scripts/net-stress.
# Needs BIN (novaduel), RELAY (udp_relay) and WORK (a scratch folder); GOLDEN, when set, is the
# state both must end in. RELAY_EXTRA adds options to the relay (a partition, say).

# The host flies the left ship and presses the menu keys; the joiner flies the right ship only.
split_replay() {  # split_replay REPLAY DIR
  cp "$1" "$2/host.replay"
  grep -v -E '^[0-9+]+ (down|up) F[0-9]+$' "$1" >"$2/join.replay"
}

headless() { timeout 150 "$BIN" --headless "$@"; }

outputs() { echo --stats --state "$1.json" --screenshot "$1.png" --record "$1.replay"; }

# The code a --room new player prints on standard output, once it has it.
code_of() {
  for _ in $(seq 100); do
    grep -q '^room ' "$1" 2>/dev/null && { awk '/^room /{print $2; exit}' "$1"; return 0; }
    sleep 0.1
  done
  return 1
}

# relay_game NAME PORT REPLAY DELAY JITTER LOSS SEED: the result, "ok   NAME" or "FAIL NAME:"
# with what went wrong, and both sides' figures, goes to $WORK/NAME/result.
relay_game() {
  local name=$1 hp=$2 replay=$3 delay=$4 jitter=$5 loss=$6 seed=$7
  local d=$WORK/$name rp=$(($2 + 1))
  mkdir -p "$d"
  cd "$d" || return
  split_replay "$replay" "$d"
  # shellcheck disable=SC2046
  headless --host "$hp" --bind 127.0.0.1 --replay host.replay $(outputs h) >h.out 2>h.err &
  local host=$!
  # Not under timeout: it stops by itself, and timeout's signals to its whole process group
  # would reach the helper a sanitizer forks to check for leaks at exit, which then hangs.
  # shellcheck disable=SC2086
  "$RELAY" --listen "$rp" --to "$hp" --seed "$seed" --delay "$delay" \
    --jitter "$jitter" --loss "$loss" --seconds 140 --idle 8 ${RELAY_EXTRA:-} >relay.out 2>&1 &
  local relay=$!
  sleep 0.2
  local js=0 hs=0
  # shellcheck disable=SC2046
  headless --join "127.0.0.1:$rp" --replay join.replay $(outputs j) >j.out 2>j.err || js=$?
  wait "$host" || hs=$?
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  pair_result "$name" "$hs" "$js"
}

# room_relay_game NAME PORT SERVER_PORT REPLAY DELAY JITTER LOSS SEED: the same game through the
# match server on 127.0.0.1:SERVER_PORT, the host straight to it and the joiner through the
# relay on PORT; the same result.
room_relay_game() {
  local name=$1 rp=$2 sp=$3 replay=$4 delay=$5 jitter=$6 loss=$7 seed=$8
  local d=$WORK/$name
  mkdir -p "$d"
  cd "$d" || return
  split_replay "$replay" "$d"
  # shellcheck disable=SC2046
  headless --room new --server "127.0.0.1:$sp" --replay host.replay $(outputs h) >h.out 2>h.err &
  local host=$!
  "$RELAY" --listen "$rp" --to "$sp" --seed "$seed" --delay "$delay" \
    --jitter "$jitter" --loss "$loss" --seconds 140 --idle 8 >relay.out 2>&1 &
  local relay=$! js=0 hs=0 code
  if code=$(code_of h.out); then
    # shellcheck disable=SC2046
    headless --room "$code" --server "127.0.0.1:$rp" --replay join.replay $(outputs j) >j.out 2>j.err || js=$?
  else
    js=99
    echo "no room code printed" >j.err
  fi
  wait "$host" || hs=$?
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  pair_result "$name" "$hs" "$js"
}

# pair_result NAME HOST_STATUS JOIN_STATUS: checks what the two sides left in $WORK/NAME (the
# current folder) and writes the result.
pair_result() {
  local name=$1 hs=$2 js=$3
  {
    [ "$hs" -eq 0 ] && [ "$js" -eq 0 ] || echo "exit status host $hs, joiner $js"
    for side in h j; do
      for f in "$side.json" "$side.png" "$side.replay"; do [ -s "$f" ] || echo "no $f"; done
    done
    cmp -s h.json j.json || echo "the two states differ"
    cmp -s h.png j.png || echo "the two screens differ"
    cmp -s h.replay j.replay || echo "the two key logs differ"
    if [ -s h.replay ]; then
      "$BIN" --headless --replay h.replay --state r.json --screenshot r.png 2>r.err || echo "log does not replay"
      cmp -s h.json r.json || echo "the state differs from the headless run of the log"
      cmp -s h.png r.png || echo "the screen differs from the headless run of the log"
    fi
    # Both peers stamp their keys from the replay, so the merged log is the replay's own.
    if [ -n "${GOLDEN:-}" ] && ! cmp -s h.json "$GOLDEN"; then echo "state differs from $GOLDEN"; fi
    for side in h j; do
      local sent
      sent=$(grep -o 'sent [0-9]* B/s' "$side.err" | grep -o '[0-9]*' || echo 0)
      [ "${sent:-0}" -le 10240 ] || echo "$side sent $sent B/s, more than 10 kB/s"
    done
  } >problems 2>&1
  {
    if [ -s problems ]; then echo "FAIL $name:"; sed 's/^/       /' problems; tail -n 5 h.err j.err
    else echo "ok   $name"; fi
    for side in h j; do echo "       $side: $(grep 'network:' "$side.err" | sed 's/.*network: //')"; done
    echo "       relay: $(cat relay.out)"
  } >result
}
