#!/usr/bin/env bash
# Games through the match server across network namespaces made here: the server on a "public"
# network, each player at home behind a router of its own that masquerades. Home routers of
# both kinds (a NAT that keeps a flow's port, and a symmetric one), UDP blocked in one home,
# delay with jitter and loss with spectators coming and going, partitions of one home, and
# hostile guests on the public network. Every game ends with the players and spectators
# identical to each other and to the headless run of the merged key log.
# Needs root (it makes namespaces); otherwise it says why and ends with status 77 (skipped).
# As root it must run: a missing tool or namespaces it cannot make fail it.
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
usable=0
why=$(netns_usable) || usable=$?
if [ "$usable" -eq 1 ]; then
  echo "netns_test: skipped: $why"
  exit 77
elif [ "$usable" -ne 0 ]; then
  echo "netns_test: $why" >&2
  exit 1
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

# serve WORLD: the match server on the public network, once it listens; SERVER_PID is its.
serve() {
  # Not through in_ns: $! is the server itself, for the SIGTERM at the end.
  ip netns exec "$(ns_name "$1" pub)" "$SERVER" --port "$PORT" --ws-port $((PORT + 1)) \
    >"$WORK/$1/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 50); do
    grep -q ' listening on UDP port' "$WORK/$1/server.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the server did not start: $(cat "$WORK/$1/server.log")" >>"$WORK/$1/problems"
  return 1
}

# two_homes WORLD NAT1 NAT2: the public network with the server, and homes 1 and 2. (Called
# where errexit does not hold, so each step is checked.)
two_homes() {
  CASE_START=$SECONDS
  mkdir -p "$WORK/$1"
  netns_world "$1" && netns_home "$1" 1 "$2" && netns_home "$1" 2 "$3" ||
    { echo "the namespaces could not be made" >>"$WORK/$1/problems"; return 1; }
  serve "$1"
}

# The port the server saw a player's connection come from, as its log says ("made by" the
# host, "joined by" the joiner).
seen_port() { sed -n "s/.*: $2 [0-9.]*:\([0-9]*\).*/\1/p" "$1" | head -n 1; }
# The UDP port novaduel holds on HOST of WORLD, while it runs.
own_port() { in_ns "$1" "$2" ss -Huanp | awk '/novaduel/ {n = split($4, a, ":"); print a[n]; exit}'; }

# room_game WORLD REPLAY [SPECTATOR...]: the player at home 1 makes a room, the one at home 2
# joins it by its code (typed in lower case, without its dash), and each spectator, "hN@S"
# (from home N, S seconds after the room is made), watches; in $WORK/WORLD: h.*, j.*, sK.* for
# the K-th spectator. Records what went wrong in $WORK/WORLD/problems. BEFORE_JOIN and
# WHILE_PLAYING, when set, run as commands with the code: before the joiner starts, and once it
# is on its way. HOST_STATUS and JOIN_STATUS are the players' exit statuses; with ENDS_EARLY
# set, checking what they wrote is the caller's.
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
  local k=0 watchers=() who
  for who in "$@"; do
    k=$((k + 1))
    # shellcheck disable=SC2046
    (sleep "${who#*@}"
      play "$w" "h${who:1:1}" --watch "$code" --server "$SERVER_AT" $(outputs "s$k") >"s$k.out" 2>"s$k.err") &
    watchers+=($!)
  done
  [ -z "${BEFORE_JOIN:-}" ] || "$BEFORE_JOIN" "$code"
  local typed
  typed=$(echo "$code" | tr -d - | tr '[:upper:]' '[:lower:]')
  # shellcheck disable=SC2046
  play "$w" h2 --room "$typed" --server "$SERVER_AT" --replay join.replay $(outputs j) >j.out 2>j.err &
  local joiner=$!
  [ -z "${WHILE_PLAYING:-}" ] || "$WHILE_PLAYING" "$code"
  wait "$joiner" || js=$?
  wait "$host" || hs=$?
  k=0
  for who in "$@"; do
    k=$((k + 1))
    wait "${watchers[$((k - 1))]}" || echo "spectator s$k ($who): exit status not 0: $(tail -n 2 "s$k.err")" >>problems
  done
  HOST_STATUS=$hs
  JOIN_STATUS=$js
  [[ "$code" =~ ^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$ ]] || echo "room code '$code' is not like K7QM-4XPZ" >>problems
  [ -z "${ENDS_EARLY:-}" ] || return 0
  {
    [ "$hs" -eq 0 ] && [ "$js" -eq 0 ] || echo "exit status host $hs, joiner $js"
    same_outputs h h  # only that the host wrote them
    same_outputs h j
    k=0
    for who in "$@"; do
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
  [ -z "${SERVER_PID:-}" ] || stop_server "$1"
  if [ -s "$d/problems" ]; then
    { echo "FAIL $1:"; sed 's/^/       /' "$d/problems"; tail -n 4 "$d"/h.err "$d"/j.err "$d/server.log" 2>/dev/null; } >"$d/result"
  else
    echo "ok   $1 ($((SECONDS - CASE_START)) s): $2" >"$d/result"
  fi
}

# The path each player's game took, from its --stats line.
network_of() { grep -h 'network:' "$1" | sed 's/.*network: //' | cut -c1-50; }
# The way a player's packets went at the end (direct or relay), from its --stats line.
path_of() { sed -n 's/.*network: .*; path \([a-z]*\) at the end.*/\1/p' "$1" | head -n 1; }
# ended_on WORLD PATH: on the relay, both players of WORLD's game ended there and neither ever
# went direct; direct, both went direct.
ended_on() {
  local side
  for side in h j; do
    local f=$WORK/$1/$side.err
    if [ "$2" = relay ]; then
      [ "$(path_of "$f")" = relay ] || echo "$side ended on the path '$(path_of "$f")', not relay"
      if grep -q "the game's packets go direct" "$f"; then
        echo "$side went direct: $(grep -m 1 "the game's packets go direct" "$f")"
      fi
    else
      # A second of quiet on a loaded machine rightly sends the packets back to the relay, so
      # the direct way is shown by its being taken, not by where the game ended.
      grep -q "the game's packets go direct" "$f" || echo "$side never went direct"
    fi
  done
}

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
    # Each home's router keeps the port the server saw: the two reach each other directly.
    ended_on $w direct
  } >>"$d/problems"
  result $w "room $(cat "$d/code"); direct; joiner: $(network_of "$d/j.err")"
}
note_ports() {
  local h
  sleep 1
  for h in h1 h2; do own_port "$w" "$h" >"own-$h" || true; done
}

# 1b. Plain masquerade on both sides, and once both players have gone direct, home 1's router
# drops everything between it and home 2's router (the server stays reachable): after a quiet
# second each player gives the game's packets back to the relay, and the game goes on there
# without a desync to the same end.
case_direct_dies() {
  local w=direct_dies d=$WORK/direct_dies
  two_homes $w plain plain || { result $w ""; return; }
  WHILE_PLAYING=cut_direct room_game $w "$TWO"
  {
    [ -s direct_cut ] || echo "the players did not both go direct, so the direct way was never cut"
    local dropped
    dropped=$(in_ns $w r1 nft list chain inet home faults | sed -n 's/.*counter packets \([0-9]*\).*/\1/p' |
      awk '{n += $1} END {print n + 0}')
    [ "$dropped" -gt 0 ] || echo "home 1's router dropped nothing between the two homes"
    local side
    for side in h j; do
      grep -q "the direct path has been quiet for 1 s: the game's packets go through the server again" "$side.err" ||
        echo "$side never said it went back to the relay"
      grep -q 'network: .*, [1-9][0-9]* back to the relay;' "$side.err" ||
        echo "$side's --stats line counts no switch back to the relay: $(network_of "$side.err")"
      [ "$(path_of "$side.err")" = relay ] || echo "$side ended on the path '$(path_of "$side.err")', not relay"
    done
    ! grep -q 'desync\|disagree' h.err j.err || echo "a desync was reported"
  } >>"$d/problems"
  result $w "direct, then back to the relay; joiner: $(network_of "$d/j.err")"
}
# cut_direct: once both players say they go direct (10 s at most), home 1's router drops what
# goes to or comes from home 2's router.
cut_direct() {
  local _
  for _ in $(seq 100); do
    both_direct && break
    sleep 0.1
  done
  both_direct || return 0
  netns_fault "$w" 1 ip daddr 10.99.0.12 counter drop
  netns_fault "$w" 1 ip saddr 10.99.0.12 counter drop
  date +%s.%N >direct_cut
}
both_direct() { [ "$(grep -l "the game's packets go direct" h.err j.err 2>/dev/null | wc -l)" -eq 2 ]; }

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
    # The joiner's probes leave from ports the server never saw: the game stays on the relay.
    ended_on $w relay
  } >>"$d/problems"
  result $w "room $(cat "$d/code"); relay; joiner: $(network_of "$d/j.err")"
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

# 4. 80 ± 20 ms each way and 5 % loss both ways between each home and the server, with four
# spectators, one from each home from the start and one from each home joining mid-game: every
# spectator ends in the players' state, screen and key log.
case_lossy() {
  local w=lossy d=$WORK/lossy n
  two_homes $w plain plain || { result $w ""; return; }
  for n in 1 2; do
    netns_slow $w $n 80 20 || echo "no delay on home $n's line" >>"$d/problems"
    netns_fault $w $n counter
    netns_fault $w $n numgen random mod 100 '<' 5 counter drop
  done
  room_game $w "$LONG" h1@0 h2@0 h1@8 h2@12
  # The faults were there: four slow lines between the players, and about 5 % dropped.
  local rtt
  rtt=$(grep -o 'round trip median [0-9]*' "$d/j.err" | grep -o '[0-9]*$' || echo 0)
  [ "$rtt" -ge 240 ] || echo "the players' round trip was $rtt ms, not 4 x 80 ms" >>"$d/problems"
  for n in 1 2; do
    local counts
    mapfile -t counts < <(in_ns $w "r$n" nft list chain inet home faults |
      sed -n 's/.*counter packets \([0-9]*\).*/\1/p')
    [ "${#counts[@]}" -eq 2 ] && [ "${counts[0]}" -gt 1000 ] &&
      [ $((100 * counts[1] / counts[0])) -ge 3 ] && [ $((100 * counts[1] / counts[0])) -le 7 ] ||
      echo "home $n's router dropped ${counts[1]:-?} of ${counts[0]:-?} packets, not about 5 %" >>"$d/problems"
  done
  local late
  late=$(grep -h -o 'caught up after [0-9.]* s' "$d/s4.err" || true)
  result $w "4 spectators, the last ${late:-never caught up}; joiner: $(network_of "$d/j.err")"
}

# partition WORLD SECONDS: cuts home 1's line 3 s into the game for SECONDS, noting when in
# $WORK/WORLD/cut.
partition() {
  sleep 3
  netns_cut "$w" 1
  date +%s.%N >"$WORK/$w/cut"
  sleep "$CUT_FOR"
  netns_mend "$w" 1
}

# 5a. Home 1 cut off for longer than the game waits (6 s): both sides hold still and say so,
# then end by their 5 s rule (status 3) 5 s after the cut (and less than 7.5 s), each with a key
# log that replays to what it wrote.
case_long_partition() {
  local w=partition_6s d=$WORK/partition_6s
  two_homes $w plain plain || { result $w ""; return; }
  CUT_FOR=6 WHILE_PLAYING=partition ENDS_EARLY=yes room_game $w "$TWO"
  {
    [ "$HOST_STATUS" -eq 3 ] && [ "$JOIN_STATUS" -eq 3 ] ||
      echo "exit status host $HOST_STATUS, joiner $JOIN_STATUS (3 and 3 expected: ended early)"
    local side
    for side in h j; do
      grep -q 'waiting for the other machine' "$side.err" || echo "$side never said it was waiting for the other machine"
      grep -q 'silent for 5' "$side.err" || echo "$side did not end by the 5 s rule: $(tail -n 2 "$side.err")"
      for f in json png replay; do [ -s "$side.$f" ] || echo "$side wrote no .$f"; done
      replays_to "$side"
    done
    # Each side ends by its 5 s rule, counted from the last packet it heard before the cut:
    # the state it writes last is 5 s and a little after the cut.
    for side in h j; do
      [ -s cut ] && [ -s "$side.json" ] || continue
      awk -v cut="$(cat cut)" -v end="$(stat -c %.3Y "$side.json")" -v side="$side" \
        'BEGIN { t = end - cut; if (t < 4.8 || t > 7.5) printf "%s ended %.1f s after the cut\n", side, t }'
    done
  } >>"$d/problems" 2>&1
  result $w "both held, then ended by the 5 s rule; $(grep -h -o 'the outputs show tick [0-9]*' "$d/h.err" | head -n 1)"
}

# 5b. Home 1 cut off for 2 s: the game holds and goes on, without a desync.
case_short_partition() {
  local w=partition_2s d=$WORK/partition_2s
  two_homes $w plain plain || { result $w ""; return; }
  CUT_FOR=2 WHILE_PLAYING=partition room_game $w "$TWO"
  grep -q 'desync\|disagree' "$d/h.err" "$d/j.err" && echo "a desync was reported" >>"$d/problems"
  grep -q 'connection poor\|waiting for the other machine' "$d/h.err" ||
    echo "the host never said it was waiting" >>"$d/problems"
  result $w "held and went on; joiner: $(network_of "$d/j.err")"
}

# 6. Hostile guests on the public network (host "x"): one silent connection and 40 at once
# while the host waits, and junk to both of the server's ports; then, with the game under way,
# a spectator that sends keys for both sides and a player's goodbye, a third player and an
# unknown code. The real joiner gets in, the game plays to its end untouched, the refused
# come back with one message and status 2, the silent are dropped by the server's 10 s rule.
case_hostile() {
  local w=hostile d=$WORK/hostile
  two_homes $w plain plain || { result $w ""; return; }
  netns_host $w x 0
  BEFORE_JOIN=crowd WHILE_PLAYING=intruders room_game $w "$TWO"
  wait "$CROWD1" "$CROWD40" "$SPY" || true
  {
    grep -q '1 of 1 connected, 1 closed by the host' one.out || echo "the silent connection: $(cat one.out)"
    grep -q '40 of 40 connected, 40 closed by the host' forty.out || echo "40 at once: $(cat forty.out)"
    [ "$(grep -c 'dropped 10.99.0.100:.*silent for 10 s' server.log)" -ge 41 ] ||
      echo "the server did not drop the 41 silent connections by its 10 s rule"
    grep -q '1 of 1 connected, 0 closed by the host, [1-9][0-9]* packets sent as a spectator' spy.out ||
      echo "the spectator that sends keys: $(cat spy.out)"
    local t
    for t in third:"already has its two players" unknown:"there is no room ABCD-EFGH"; do
      [ "$(cat "${t%%:*}.status")" -eq 2 ] || echo "${t%%:*}: exit status $(cat "${t%%:*}.status"), 2 expected"
      grep -q "${t#*:}" "${t%%:*}.err" || echo "${t%%:*}: not '${t#*:}': $(cat "${t%%:*}.err")"
    done
  } >>"$d/problems" 2>&1
  stop_server $w
  local spied refused
  spied=$(grep -o '[0-9]* packets sent as a spectator' "$d/spy.out" | grep -o '^[0-9]*' || echo 0)
  refused=$(sed -n 's/.* and \([0-9]*\) refused dropped$/\1/p' "$d/server.log")
  [ "${refused:-0}" -ge "$spied" ] ||
    echo "the server refused ${refused:-no} packets of the spectator's $spied" >>"$d/problems"
  result $w "the joiner got in past 41 silent; $spied packets of a spectator refused"
}
crowd() {
  in_ns "$w" x "$CROWD" --host "$NETNS_SERVER_IP" --to "$PORT" --connections 1 --seconds 14 >one.out 2>&1 &
  CROWD1=$!
  in_ns "$w" x "$CROWD" --host "$NETNS_SERVER_IP" --to "$PORT" --connections 40 --seconds 14 >forty.out 2>&1 &
  CROWD40=$!
  in_ns "$w" x bash -c "for i in \$(seq 20); do printf 'NR\x01\x01 not enet' >/dev/udp/$NETNS_SERVER_IP/$PORT; done
    printf 'NR\x01\x01 not http\r\n\r\n' >/dev/tcp/$NETNS_SERVER_IP/$((PORT + 1))
    exec 7<>/dev/tcp/$NETNS_SERVER_IP/$((PORT + 1)) && printf 'GET / HTTP/1.1\r\n' >&7" 2>junk.err || true
  sleep 1
}
intruders() {
  local code=$1
  sleep 2
  in_ns "$w" x "$CROWD" --host "$NETNS_SERVER_IP" --to "$PORT" --connections 1 --seconds 4 --watch "$code" \
    >spy.out 2>&1 &
  SPY=$!
  local s=0
  play "$w" x --room "$code" --server "$SERVER_AT" --ticks 100 >third.out 2>third.err || s=$?
  echo "$s" >third.status
  s=0
  play "$w" x --room ABCD-EFGH --server "$SERVER_AT" --ticks 100 >unknown.out 2>unknown.err || s=$?
  echo "$s" >unknown.status
}

# stop_server WORLD: SIGTERM, status 0 and its closing line.
stop_server() {
  kill -TERM "$SERVER_PID" 2>/dev/null || true
  local s=0
  wait "$SERVER_PID" || s=$?
  SERVER_PID=
  [ "$s" -eq 0 ] || echo "the server's exit status was $s" >>"$WORK/$1/problems"
  grep -q 'stopped: .* refused dropped$' "$WORK/$1/server.log" ||
    echo "no closing line in the server's log" >>"$WORK/$1/problems"
}

cases=(case_plain_nat case_direct_dies case_symmetric_nat case_udp_blocked case_lossy case_long_partition
  case_short_partition case_hostile)
names=(plain direct_dies symmetric udp_blocked lossy partition_6s partition_2s hostile)
started=$SECONDS
pids=()
for c in "${cases[@]}"; do
  "$c" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
show_results "${names[@]}"
echo "netns_test: the cases took $((SECONDS - started)) s"
end_checks netns_test
