#!/usr/bin/env bash
# Games through the match server on 127.0.0.1: two headless players meet by a room code and end
# identical to each other and to the headless run of the merged key log, straight (where they go
# the direct way to each other) and through a lossy relay that lets in only the server, like a
# home router (where they stay on the server's relay); a full room, an unknown code and a missing server are one message and status 2;
# SIGTERM ends a game under way with the server's message to both players; 40 silent
# connections, junk and raw datagrams stop no one from playing, and are dropped in 10 s; a game
# plays over wss: with a certificate the players trust, and one they do not trust is refused.
#
# Usage: bash tests/room_test.sh BUILD_DIR
#   (BUILD_DIR holds novaduel, novaduel-server, udp_relay and enet_crowd)
set -euo pipefail

BUILD=$(cd "${1:?usage: room_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
SERVER=$BUILD/novaduel-server
RELAY=$BUILD/udp_relay
CROWD=$BUILD/enet_crowd
SRC=$(cd "$(dirname "$0")/.." && pwd)
for f in "$BIN" "$SERVER" "$RELAY" "$CROWD"; do [ -x "$f" ] || { echo "room_test: $f is missing" >&2; exit 1; }; done
source "$SRC/tests/support/checks.sh"
source "$SRC/tests/support/ports.sh"
source "$SRC/tests/support/relay_game.sh"

WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
BASE=$(port_base 12)
SP=$BASE             # the server of every case but the stopped one: UDP port
WSP=$((BASE + 8))    # and its WebSocket port, beside a UDP port where nothing listens

# Every client here comes from 127.0.0.1: the ceiling per address is raised above them all.
"$SERVER" --bind 127.0.0.1 --port "$SP" --ws-port "$WSP" --max-per-address 200 \
  >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
sleep 0.3

# A whole game: room_game NAME REPLAY [DELAY JITTER LOSS SEED] (the joiner through a relay when
# a delay is given, the code typed in lower case without its dash). SPECTATORS=yes adds three:
# one from before the game begins, one from 4 s into it, both ending in the players' state,
# screen and key log, and one that goes away mid-game without disturbing anyone. WANT_PATH=direct
# or relay: the path both players' --stats say they ended on, and whether they ever went direct.
room_game() {
  local name=$1 replay=$2 d=$WORK/$1 relay=
  mkdir -p "$d"
  cd "$d"
  split_replay "$replay" "$d"
  local own=${ROOM_SERVER:-127.0.0.1:$SP}  # ROOM_SERVER=wss://...: everyone meets there
  local server=$own
  # UDP blocked: the joiner names a UDP port that never answers and falls back to WebSocket.
  [ -n "${BLOCKED:-}" ] && server=127.0.0.1:$((WSP - 1))
  if [ $# -gt 2 ]; then
    local rp=$((BASE + 2 + $6 % 4))
    "$RELAY" --listen "$rp" --to "$SP" --seed "$6" --delay "$3" --jitter "$4" --loss "$5" \
      --seconds 140 --idle 8 >relay.out 2>&1 &
    relay=$!
    server=127.0.0.1:$rp
  fi
  # shellcheck disable=SC2046
  headless --room new --server "$own" --replay host.replay $(outputs h) >h.out 2>h.err &
  local host=$! hs=0 js=0 code
  if code=$(code_of h.out); then
    local typed
    typed=$(echo "$code" | tr -d - | tr 'A-Z' 'a-z')
    # shellcheck disable=SC2046
    local watchers=()
    if [ -n "${SPECTATORS:-}" ]; then
      # shellcheck disable=SC2046
      headless --watch "$code" --server "$own" $(outputs s1) >s1.out 2>s1.err &
      watchers+=($!)
      headless --watch "$code" --server "$own" >gone.out 2>gone.err &
      local gone=$!
      # shellcheck disable=SC2046
      (sleep 4; headless --watch "$code" --server "$own" --stats $(outputs s2) >s2.out 2>s2.err) &
      watchers+=($!)
      (sleep 2; kill -TERM "$gone" 2>/dev/null) &
    fi
    # shellcheck disable=SC2046
    headless --room "$typed" --server "$server" --replay join.replay $(outputs j) >j.out 2>j.err || js=$?
    for w in ${watchers[@]+"${watchers[@]}"}; do wait "$w" || echo "a spectator's exit status was not 0" >>problems; done
  else
    echo "no room code printed" >problems
  fi
  wait "$host" || hs=$?
  # The relay tells what it forwarded and dropped when it stops.
  if [ -n "$relay" ]; then kill -TERM "$relay" 2>/dev/null; wait "$relay" || true; fi
  {
    [[ "$code" =~ ^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$ ]] || echo "room code '$code' is not like K7QM-4XPZ"
    [ "$hs" -eq 0 ] && [ "$js" -eq 0 ] || echo "exit status host $hs, joiner $js"
    for f in h.json j.json h.png j.png h.replay j.replay; do [ -s "$f" ] || echo "no $f"; done
    cmp -s h.json j.json || echo "the two states differ"
    cmp -s h.png j.png || echo "the two screens differ"
    cmp -s h.replay j.replay || echo "the two key logs differ"
    if [ -n "${BLOCKED:-}" ]; then
      grep -q "trying the WebSocket port $WSP" j.err || echo "the joiner did not fall back to WebSocket"
    fi
    if [[ "$own" == ws* ]] && grep -q 'no answer on UDP' h.err j.err; then
      echo "a ws: or wss: server was tried over UDP first"
    fi
    if [ -n "${WANT_PATH:-}" ]; then
      for side in h j; do
        # Going back to the relay is right after a second in which the direct path was quiet,
        # which a loaded machine can bring about by itself near the end: going direct is what
        # shows the way was found, staying on the relay what shows the blockage held.
        if [ "$WANT_PATH" = relay ]; then
          grep -q "network: .*; path relay at the end" $side.err ||
            echo "$side: not on the relay at the end: $(grep -o 'path [a-z]* at the end.*' $side.err)"
        else
          grep -q "network: .*; path [a-z]* at the end (switches: [1-9][0-9]* to direct" $side.err ||
            echo "$side: its --stats count no switch to direct: $(grep -o 'path [a-z]* at the end.*' $side.err)"
        fi
        local went=0
        grep -q "the game's packets go direct to the other player at 127.0.0.1:" $side.err && went=1
        [ "$WANT_PATH" = direct ] && [ $went = 0 ] && echo "$side: never said it went direct"
        [ "$WANT_PATH" = relay ] && [ $went = 1 ] && echo "$side: went direct through a blockage"
      done
      # Through the relay the players did try: the probes were there to be dropped.
      if [ $# -gt 2 ]; then
        grep -q '[1-9][0-9]* from others than the server dropped' relay.out ||
          echo "no probe reached the relay's blockage: $(cat relay.out)"
      fi
    fi
    if [ -n "${SPECTATORS:-}" ]; then
      for s in s1 s2; do
        cmp -s h.json $s.json || echo "spectator $s's state differs"
        cmp -s h.png $s.png || echo "spectator $s's screen differs"
        cmp -s h.replay $s.replay || echo "spectator $s's key log differs"
      done
    fi
    if [ -s h.replay ]; then
      "$BIN" --headless --replay h.replay --state r.json --screenshot r.png 2>r.err || echo "log does not replay"
      cmp -s h.json r.json || echo "the state differs from the headless run of the log"
      cmp -s h.png r.png || echo "the screen differs from the headless run of the log"
    fi
  } >>problems 2>&1
  if [ -s problems ]; then { echo "FAIL $name:"; sed 's/^/       /' problems; tail -n 5 h.err j.err; } >result
  else echo "ok   $name: room $code; $(grep -h 'network:' j.err | sed 's/.*network: //' | cut -c1-60)${WANT_PATH:+; $WANT_PATH}" >result; fi
}

# A refused request: refused NAME MESSAGE ARGS...: status 2, the message, nothing written.
refused() {
  local name=$1 words=$2 d=$WORK/$1 s=0
  shift 2
  mkdir -p "$d"
  cd "$d"
  headless "$@" --ticks 100 --state x.json >x.out 2>x.err || s=$?
  {
    [ "$s" -eq 2 ] || echo "exit status $s, 2 expected"
    grep -q "$words" x.err || echo "no '$words' in: $(cat x.err)"
    [ ! -e x.json ] || echo "a state was written"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL $name:"; sed 's/^/       /' problems; } >result
  else echo "ok   $name: $(tail -n 1 x.err)" >result; fi
}

# A room whose two seats are taken: a third player is refused while the game goes on.
full_room() {
  local d=$WORK/full
  mkdir -p "$d"
  cd "$d"
  split_replay "$SRC/tests/regression/two_players.replay" "$d"
  headless --room new --server "127.0.0.1:$SP" --replay host.replay >h.out 2>h.err &
  local host=$! code
  code=$(code_of h.out) || code=NONE-NONE
  headless --room "$code" --server "127.0.0.1:$SP" --replay join.replay >j.out 2>j.err &
  local joiner=$!
  sleep 1
  refused full/third "already has its two players" --room "$code" --server "127.0.0.1:$SP"
  wait "$host" "$joiner" || echo "the game of the full room failed" >>"$d/third/problems"
  cp "$d/third/result" "$d/result"
}

# A joiner of another version hears why from the room's host, one message and status 2.
version_mismatch() {
  local d=$WORK/version js=0
  mkdir -p "$d"
  cd "$d"
  headless --room new --server "127.0.0.1:$SP" --ticks 100 >h.out 2>h.err &
  local host=$! code
  code=$(code_of h.out) || code=NONE-NONE
  NOVADUEL_NET_VERSION=0.99 headless --room "$code" --server "127.0.0.1:$SP" >j.out 2>j.err || js=$?
  kill "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  {
    [ "$js" -eq 2 ] || echo "exit status $js, 2 expected"
    grep -q 'version mismatch.*0\.99' j.err || echo "no version message: $(cat j.err)"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL version:"; sed 's/^/       /' problems; } >result
  else echo "ok   version: $(tail -n 1 j.err)" >result; fi
}

# SIGTERM to a server with a game under way: both players are told, end at once and exit 0.
stopped_server() {
  local d=$WORK/stopped sp=$((BASE + 1))
  mkdir -p "$d"
  cd "$d"
  split_replay "$SRC/tests/regression/two_players.replay" "$d"
  "$SERVER" --bind 127.0.0.1 --port "$sp" --ws-port $((BASE + 6)) >server.log 2>&1 &
  local server=$!
  sleep 0.3
  headless --room new --server "127.0.0.1:$sp" --replay host.replay >h.out 2>h.err &
  local host=$! code hs=0 js=0 ss=0
  code=$(code_of h.out) || code=NONE-NONE
  headless --room "$code" --server "127.0.0.1:$sp" --replay join.replay >j.out 2>j.err &
  local joiner=$!
  sleep 2
  kill -TERM "$server"
  local stopped=$SECONDS
  wait "$server" || ss=$?
  wait "$host" || hs=$?
  wait "$joiner" || js=$?
  local took=$((SECONDS - stopped))
  {
    # A game the server's stop cut short is no success: the peers end with status 3.
    [ "$ss" -eq 0 ] && [ "$hs" -eq 3 ] && [ "$js" -eq 3 ] ||
      echo "exit status server $ss, host $hs, joiner $js (want 0, 3, 3)"
    [ "$took" -le 3 ] || echo "the players took $took s to end"
    for side in h j; do
      grep -q 'the match server is stopping' "$side.err" || echo "$side: not told the server stops"
    done
    grep -q "room $code: ends, the match server is stopping" server.log || echo "no log line for the room's end"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL stopped server:"; sed 's/^/       /' problems; cat server.log h.err; } >result
  else echo "ok   stopped server: both players told and ended within ${took} s" >result; fi
}

# 40 connections that say nothing and 5 that say only junk, with raw datagrams beside them,
# while a game is made and played: the game ends as it should, and the server drops the crowd
# by its 10 s rule: none of it by 8 s, all of it by 13 s.
hostile() {
  local d=$WORK/hostile
  mkdir -p "$d"
  cd "$d"
  "$CROWD" --to "$SP" --connections 40 --seconds 13 >silent.out 2>&1 &
  local silent=$!
  "$CROWD" --to "$SP" --connections 5 --seconds 8 --junk >junk.out 2>&1 &
  local junk=$!
  for _ in $(seq 20); do printf 'NR\x01\x01 not enet' >/dev/udp/127.0.0.1/"$SP"; done
  # Junk to the WebSocket port: a request that is no HTTP, and one that never finishes.
  printf 'NR\x01\x01 not http\r\n\r\n' >/dev/tcp/127.0.0.1/"$WSP" 2>/dev/null || true
  exec 7<>/dev/tcp/127.0.0.1/"$WSP" && printf 'GET / HTTP/1.1\r\n' >&7
  sleep 0.5
  room_game hostile/game "$SRC/tests/regression/two_players.replay"
  wait "$silent" "$junk" || true
  cd "$d"
  {
    grep -q '^ok' game/result || cat game/result
    grep -q "40 of 40 connected, 40 closed by the host" silent.out ||
      echo "silent crowd after 13 s: $(cat silent.out)"
    grep -q "5 of 5 connected, 0 closed by the host" junk.out ||
      echo "junk crowd after 8 s: $(cat junk.out)"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL hostile:"; sed 's/^/       /' problems; } >result
  else echo "ok   hostile: the game played; $(cat junk.out) after 8 s; $(cat silent.out) after 13 s" >result; fi
}

# wss: a server given a certificate and key speaks TLS on its WebSocket port, and two players and
# their spectators who trust the certificate play a whole game over wss:; one who does not trust
# it, or names the server by a name the certificate is not made out to, is refused with one
# message and status 2. A server given a file that is no key says which and ends with status 1.
tls_port() {
  local d=$WORK/tls sp=$((BASE + 9)) wp=$((BASE + 10)) s=0
  mkdir -p "$d"
  cd "$d"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >openssl.out 2>&1
  "$SERVER" --bind 127.0.0.1 --port "$sp" --ws-port "$wp" --tls-cert cert.pem --tls-key key.pem \
    >server.log 2>&1 &
  local server=$!
  sleep 0.5
  SPECTATORS=yes ROOM_SERVER="wss://127.0.0.1:$wp" SSL_CERT_FILE="$d/cert.pem" \
    room_game tls/game "$SRC/tests/regression/two_players.replay"
  refused tls/untrusted "certificate is not trusted for 127.0.0.1: self-signed" \
    --room new --server "wss://127.0.0.1:$wp"
  SSL_CERT_FILE="$d/cert.pem" refused tls/other_name "not trusted for localhost: hostname mismatch" \
    --room new --server "wss://localhost:$wp"
  cd "$d"
  {
    timeout 10 openssl s_client -connect "127.0.0.1:$wp" -CAfile cert.pem </dev/null >client.out 2>&1 ||
      echo "no TLS handshake on the WebSocket port"
    grep -q 'Verify return code: 0' client.out || echo "the certificate was not the one given"
    grep -q 'WebSocket (wss:) port' server.log || echo "the server did not say wss:"
    for r in game untrusted other_name; do grep -q '^ok' "$r/result" || sed 's/^/  /' "$r/result"; done
    grep -q ': made by ' server.log || echo "no room was made over wss:"
    kill -TERM "$server"
    wait "$server" || echo "the server's exit status was not 0"
    "$SERVER" --bind 127.0.0.1 --port "$sp" --ws-port "$wp" --tls-cert cert.pem --tls-key cert.pem \
      >bad.out 2>bad.err || s=$?
    [ "$s" -eq 1 ] || echo "a certificate for a key: exit status $s, 1 expected"
    grep -q -- '--tls-key cert.pem' bad.err || echo "no message naming the key: $(cat bad.err)"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL tls:"; sed 's/^/       /' problems; } >result
  else
    echo "ok   tls: a game and its spectators over wss:; untrusted: $(tail -n 1 untrusted/x.err);" \
      "another name: $(tail -n 1 other_name/x.err); $(cat bad.err)" >result
  fi
}

pids=()
launch() { "$@" & pids+=($!); }
WANT_PATH=direct SPECTATORS=yes launch room_game straight "$SRC/tests/regression/two_players.replay"
WANT_PATH=relay BLOCKED=yes launch room_game udp_blocked "$SRC/tests/regression/two_players.replay"
WANT_PATH=relay launch room_game lossy_80ms_5pc "$SRC/tests/net/kills_new_game.replay" 80 20 5 31
launch full_room
launch refused unknown "there is no room ABCD-EFGH" --room ABCD-EFGH --server "127.0.0.1:$SP"
launch refused no_server "no match server named: give --server" --room new
launch stopped_server
launch hostile
launch tls_port
launch version_mismatch
for p in "${pids[@]}"; do wait "$p" || true; done

show_results straight udp_blocked lossy_80ms_5pc full unknown no_server stopped hostile tls version
# One line per room event: each game's room made, joined and ended.
events=$(grep -c ': made by \|: joined by ' "$WORK/server.log" || true)
check "the server logged each room made and joined ($events lines)" [ "$events" -ge 11 ]
kill -TERM "$SERVER_PID"
wait "$SERVER_PID" || bad "the server's exit status was not 0"
grep -q 'stopped: .* packets relayed' "$WORK/server.log" || bad "no closing line in the server's log"
end_checks room_test
