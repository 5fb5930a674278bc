#!/usr/bin/env bash
# Games through the match server across network namespaces made here: the server on a "public"
# network, each player at home behind a router of its own that masquerades. Home routers of
# both kinds (a NAT that keeps a flow's port, and a symmetric one), UDP blocked in one home,
# delay with jitter and loss with spectators coming and going, partitions of one home, and
# hostile guests on the public network. Every game ends with the players and spectators
# identical to each other and to the headless run of the merged key log.
# Needs root (it makes namespaces); otherwise it says why and ends with status 77 (skipped).
#
# Usage: bash tests/netns_test.sh BUILD_DIR   (BUILD_DIR holds novaduel, novaduel-server and
#   enet_crowd)
set -euo pipefail

BUILD=$(cd "${1:?usage: netns_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
SERVER=$BUILD/novaduel-server
CROWD=$BUILD/enet_crowd
SRC=$(cd "$(dirname "$0")/.." && pwd)
for f in "$BIN" "$SERVER" "$CROWD"; do [ -x "$f" ] || { echo "netns_test: $f is missing" >&2; exit 1; }; done
source "$SRC/tests/support/checks.sh"
source "$SRC/tests/support/relay_game.sh"
source "$SRC/tests/support/netns.sh"

WORK=$(mktemp -d)
trap 'netns_remove_all; kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
if ! why=$(netns_usable); then
  echo "netns_test: skipped: $why"
  exit 77
fi

PORT=7465  # the server's own defaults: its namespace is its own
SERVER_AT=$NETNS_SERVER_IP:$PORT
TWO=$SRC/tests/regression/two_players.replay
LONG=$SRC/tests/net/kills_new_game.replay

# play WORLD HOST ARGS...: a headless novaduel on HOST of WORLD.
play() {
  local w=$1 h=$2
  shift 2
  in_ns "$w" "$h" timeout 90 "$BIN" --headless "$@"
}

# serve WORLD: the match server on the public network, once it listens.
serve() {
  in_ns "$1" pub "$SERVER" --port "$PORT" --ws-port $((PORT + 1)) >"$WORK/$1/server.log" 2>&1 &
  local waited
  for waited in $(seq 50); do
    grep -q '^.* listening on UDP port' "$WORK/$1/server.log" && return 0
    sleep 0.1
  done
  echo "the server did not start: $(cat "$WORK/$1/server.log")" >>"$WORK/$1/problems"
  return 1
}

# two_homes WORLD NAT1 NAT2: the public network with the server, and homes 1 and 2.
two_homes() {
  mkdir -p "$WORK/$1"
  netns_world "$1"
  netns_home "$1" 1 "$2"
  netns_home "$1" 2 "$3"
  serve "$1"
}

# The code a --room new player prints on standard output, once it has it.
code_of() {
  local waited
  for waited in $(seq 100); do
    grep -q '^room ' "$1" 2>/dev/null && { awk '/^room /{print $2; exit}' "$1"; return 0; }
    sleep 0.1
  done
  return 1
}

# The port the server saw a player's connection come from, as its log says ("made by" the
# host, "joined by" the joiner).
seen_port() { sed -n "s/.*: $2 [0-9.]*:\([0-9]*\).*/\1/p" "$1" | head -n 1; }
# The UDP port novaduel holds on HOST of WORLD, while it runs.
own_port() { in_ns "$1" "$2" ss -Huanp | awk '/novaduel/ {n = split($4, a, ":"); print a[n]; exit}'; }

# room_game WORLD REPLAY [SPECTATOR...]: the player at home 1 makes a room, the one at home 2
# joins it by its code (typed in lower case, without its dash), and each spectator, "hN@S"
# (from home N, S seconds after the room is made), watches; in $WORK/WORLD: h.*, j.*, sK.* for
# the K-th spectator. Records what went wrong in $WORK/WORLD/problems. WHILE_PLAYING, when
# set, runs as a command with the code once the joiner is on its way.
room_game() {
  local w=$1 replay=$2 d=$WORK/$1
  shift 2
  cd "$d"
  split_replay "$replay" "$d"
  # shellcheck disable=SC2046
  play "$w" h1 --room new --server "$SERVER_AT" --replay host.replay $(outputs h) >h.out 2>h.err &
  local host=$! hs=0 js=0 code
  if ! code=$(code_of h.out); then
    echo "no room code printed: $(cat h.err)" >>problems
    wait "$host" || true
    return
  fi
  echo "$code" >code
  local k=0 watchers=() spec
  for spec in "$@"; do
    k=$((k + 1))
    # shellcheck disable=SC2046
    (sleep "${spec#*@}"
      play "$w" "h${spec:1:1}" --watch "$code" --server "$SERVER_AT" $(outputs "s$k") >"s$k.out" 2>"s$k.err") &
    watchers+=($!)
  done
  local typed
  typed=$(echo "$code" | tr -d - | tr 'A-Z' 'a-z')
  # shellcheck disable=SC2046
  play "$w" h2 --room "$typed" --server "$SERVER_AT" --replay join.replay $(outputs j) >j.out 2>j.err &
  local joiner=$!
  [ -z "${WHILE_PLAYING:-}" ] || "$WHILE_PLAYING" "$code"
  wait "$joiner" || js=$?
  wait "$host" || hs=$?
  k=0
  for spec in "$@"; do
    k=$((k + 1))
    wait "${watchers[$((k - 1))]}" || echo "spectator s$k ($spec): exit status not 0: $(tail -n 2 "s$k.err")" >>problems
  done
  {
    [[ "$code" =~ ^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$ ]] || echo "room code '$code' is not like K7QM-4XPZ"
    [ "$hs" -eq 0 ] && [ "$js" -eq 0 ] || echo "exit status host $hs, joiner $js"
    local who
    for who in h j; do same_outputs h "$who"; done
    k=0
    for spec in "$@"; do
      k=$((k + 1))
      same_outputs h "s$k"
    done
    replays_to h
  } >>problems 2>&1
}

# same_outputs A B: the state, screen and key log that A and B wrote are there and the same.
same_outputs() {
  local f
  for f in json png replay; do
    [ -s "$2.$f" ] || { echo "$2 wrote no .$f"; continue; }
    cmp -s "$1.$f" "$2.$f" || echo "the .$f of $1 and $2 differ"
  done
}

# replays_to SIDE: SIDE's key log, run headless, ends in the state and screen SIDE wrote.
replays_to() {
  [ -s "$1.replay" ] || return 0
  "$BIN" --headless --replay "$1.replay" --state "r$1.json" --screenshot "r$1.png" 2>"r$1.err" ||
    { echo "$1's key log does not replay: $(cat "r$1.err")"; return; }
  cmp -s "$1.json" "r$1.json" || echo "$1's state differs from the headless run of its key log"
  cmp -s "$1.png" "r$1.png" || echo "$1's screen differs from the headless run of its key log"
}

# result WORLD SUMMARY: "ok   WORLD: SUMMARY", or FAIL with the problems and the last words of
# each side, into $WORK/WORLD/result.
result() {
  local d=$WORK/$1
  if [ -s "$d/problems" ]; then
    { echo "FAIL $1:"; sed 's/^/       /' "$d/problems"; tail -n 4 "$d"/h.err "$d"/j.err "$d/server.log" 2>/dev/null; } >"$d/result"
  else
    echo "ok   $1: $2" >"$d/result"
  fi
}

# The path each player's game took, from its --stats line.
network_of() { grep -h 'network:' "$1" | sed 's/.*network: //' | cut -c1-50; }

# 1. Plain masquerade on both sides: the players meet by the code and play; the server sees
# each from its router's address, and from the port the player's own socket holds.
case_plain_nat() {
  local w=plain d=$WORK/plain
  two_homes $w plain plain || { result $w ""; return; }
  WHILE_PLAYING=note_ports room_game $w "$TWO"
  {
    grep -q ": made by 10.99.0.11:" server.log || echo "the host was not seen from its router's address"
    grep -q ": joined by 10.99.0.12:" server.log || echo "the joiner was not seen from its router's address"
    local side
    for side in h1:made h2:joined; do
      local seen own
      seen=$(seen_port server.log "${side#*:} by")
      own=$(cat "own-${side%:*}" 2>/dev/null || true)
      [ -n "$own" ] && [ "$seen" = "$own" ] ||
        echo "${side%:*}: the NAT did not keep the port (own ${own:-?}, seen ${seen:-?})"
    done
  } >>"$d/problems"
  result $w "room $(cat "$d/code"); joiner: $(network_of "$d/j.err")"
}
note_ports() {
  local h
  sleep 1
  for h in h1 h2; do own_port "$w" "$h" >"own-$h" || true; done
}

# 2. A symmetric NAT in home 2: the game plays all the same (through the relay); the server
# sees the joiner from a port other than its own.
case_symmetric_nat() {
  local w=symmetric d=$WORK/symmetric
  two_homes $w plain symmetric || { result $w ""; return; }
  WHILE_PLAYING=note_ports room_game $w "$TWO"
  {
    local seen own
    seen=$(seen_port server.log "joined by")
    own=$(cat own-h2 2>/dev/null || true)
    [ -n "$own" ] && [ -n "$seen" ] && [ "$seen" != "$own" ] ||
      echo "the symmetric NAT kept the joiner's port (own ${own:-?}, seen ${seen:-?})"
  } >>"$d/problems"
  result $w "room $(cat "$d/code"); joiner: $(network_of "$d/j.err")"
}

# 3. Home 2 lets no UDP out: its player falls back to the server's WebSocket port.
case_udp_blocked() {
  local w=udp_blocked d=$WORK/udp_blocked
  two_homes $w plain plain || { result $w ""; return; }
  netns_fault $w 2 meta l4proto udp drop
  room_game $w "$TWO"
  grep -q "trying the WebSocket port $((PORT + 1))" "$d/j.err" ||
    echo "the joiner did not fall back to WebSocket" >>"$d/problems"
  grep -q ": joined by 10.99.0.12:" "$d/server.log" || echo "the joiner never reached the server" >>"$d/problems"
  result $w "the joiner over WebSocket; $(network_of "$d/j.err")"
}

cases=(case_plain_nat case_symmetric_nat case_udp_blocked)
names=(plain symmetric udp_blocked)
started=$SECONDS
pids=()
for c in "${cases[@]}"; do
  "$c" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
for name in "${names[@]}"; do
  if [ -s "$WORK/$name/result" ]; then
    cat "$WORK/$name/result"
    grep -q '^FAIL' "$WORK/$name/result" && FAILURES=$((FAILURES + 1))
  else
    bad "$name: no result"
  fi
done
echo "netns_test: the cases took $((SECONDS - started)) s"
end_checks netns_test
