#!/usr/bin/env bash
# Two headless peers playing one game over the network, through a seeded relay that delays,
# reorders and drops datagrams: each must end with the same state and screen as the other and as
# the headless run of the merged key log, also across a partition. Also a peer killed mid-game,
# a version mismatch and a crowd of unwanted connections while the host waits.
# Every condition runs side by side; everything binds to 127.0.0.1 and stops by itself.
#
# Usage: bash tests/net_test.sh BUILD_DIR   (BUILD_DIR holds novaduel, udp_relay and enet_crowd)
set -euo pipefail

BUILD=$(cd "${1:?usage: net_test.sh BUILD_DIR}" && pwd)
BIN=$BUILD/novaduel
RELAY=$BUILD/udp_relay
CROWD=$BUILD/enet_crowd
SRC=$(cd "$(dirname "$0")/.." && pwd)
for f in "$BIN" "$RELAY" "$CROWD"; do [ -x "$f" ] || { echo "net_test: $f is missing" >&2; exit 1; }; done

WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
source "$(dirname "$0")/support/checks.sh"

# Ports apart from any other run of this test on the machine (the test stages run side by side)
# and from those handed to clients.
source "$(dirname "$0")/support/ports.sh"
BASE=$(port_base 24)

source "$(dirname "$0")/support/relay_game.sh"

# A partition of 4 s, longer than the snapshots kept reach back: both sides hold still and say
# so, then go on without a desync once the keys arrive.
partitioned_game() {
  RELAY_EXTRA="--partition-at 3 --partition-for 4" relay_game "$@"
  local d=$WORK/$1
  grep -q 'waiting for the other machine' "$d/h.err" "$d/j.err" ||
    sed -i '1s/^ok   \(.*\)/FAIL \1:\n       neither side said it was waiting for the other machine/' "$d/result"
}

# The joiner is killed mid-game: the host says so within the silence limit, exits with status 3
# (the game ended early) and writes the outputs it was asked for, at the last tick both had,
# and nothing else; its recording replays to the state it wrote.
killed_peer() {
  local d=$WORK/killed hp=$1
  mkdir -p "$d"
  cd "$d"
  split_replay "$SRC/tests/regression/two_players.replay" "$d"
  headless --host "$hp" --bind 127.0.0.1 --replay host.replay --state h.json --screenshot h.png \
    --record h.replay >h.out 2>h.err &
  local host=$!
  sleep 0.2
  "$BIN" --headless --join "127.0.0.1:$hp" --replay join.replay >j.out 2>j.err &
  local joiner=$!
  sleep 3
  kill -KILL "$joiner" 2>/dev/null || true
  wait "$joiner" 2>/dev/null || true
  local killed=$SECONDS hs=0
  wait "$host" || hs=$?
  local took=$((SECONDS - killed))
  {
    [ "$hs" -eq 3 ] || echo "host exit status $hs (3 expected)"
    [ "$took" -le 8 ] || echo "host took $took s to notice"
    grep -q 'silent\|disconnected\|left' h.err || echo "host did not say the peer went away"
    grep -q 'May the farce be with you' h.out || echo "no farewell"
    for f in h.json h.png h.replay; do [ -s "$f" ] || echo "no $f"; done
    local tick
    tick=$(sed -n 's/.*the outputs show tick \([0-9]*\), the last both sides had.*/\1/p' h.err)
    grep -qx "end ${tick:-none}" h.replay || echo "the recording does not end at the tick said ($tick)"
    "$BIN" --headless --replay h.replay --state r.json --screenshot r.png 2>r.err ||
      echo "the recording does not replay"
    cmp -s r.json h.json || echo "the recording does not replay to the state written"
    cmp -s r.png h.png || echo "the recording does not replay to the screen written"
    local others
    others=$(ls -A | grep -v -x -E 'problems|(host|join)\.replay|[hjr]\.(out|err|json|png|replay)' || true)
    [ -z "$others" ] || echo "other files left: $others"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL killed peer:"; sed 's/^/       /' problems; cat h.err; } >result
  else echo "ok   killed peer: the host ended ${took} s after the kill, status 3" >result; fi
}

# A stop signal to a networked peer, waiting or mid-game: status 128 + n, its older outputs as
# they were and no temporary file; the peer left behind ends with status 3.
signalled_peer() {
  local d=$WORK/signalled hp=$1
  mkdir -p "$d"
  cd "$d"
  split_replay "$SRC/tests/regression/two_players.replay" "$d"
  for f in h.json h.png j.json j.png; do echo old >"$f"; done
  local hs=0 js=0
  # Not under timeout, so that the signal reaches the peer itself; the wait for a peer is bounded.
  "$BIN" --headless --host "$hp" --bind 127.0.0.1 --ticks 100 --state h.json --screenshot h.png \
    >w.out 2>w.err &
  local host=$!
  sleep 0.5
  kill -TERM "$host"
  wait "$host" || hs=$?
  {
    [ "$hs" -eq 143 ] || echo "waiting host: status $hs (143 expected)"
    headless --host "$hp" --bind 127.0.0.1 --replay host.replay --state h.json --screenshot h.png \
      >h.out 2>h.err &
    host=$!
    sleep 0.2
    "$BIN" --headless --join "127.0.0.1:$hp" --replay join.replay --state j.json \
      --screenshot j.png >j.out 2>j.err &
    local joiner=$!
    sleep 3
    kill -HUP "$joiner"
    wait "$joiner" || js=$?
    hs=0
    wait "$host" || hs=$?
    [ "$js" -eq 129 ] || echo "joiner stopped mid-game: status $js (129 expected)"
    [ "$hs" -eq 3 ] || echo "the host left behind: status $hs (3 expected)"
    for f in j.json j.png; do [ "$(cat "$f")" = old ] || echo "$f was replaced"; done
    [ "$(head -c 1 h.json)" = "{" ] || echo "the host left behind wrote no state"
    local temps
    temps=$(find . -name '.*.tmp' | tr '\n' ' ')
    [ -z "$temps" ] || echo "temporary files left: $temps"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL signalled peer:"; sed 's/^/       /' problems; cat w.err j.err h.err; } >result
  else echo "ok   signalled peer: waiting 143, mid-game 129, the other side 3" >result; fi
}

# A joiner of another version is told so clearly, status 2, no game; the host says so too and
# goes on waiting, and plays with the right joiner that comes next.
version_mismatch() {
  local d=$WORK/version hp=$1
  mkdir -p "$d"
  cd "$d"
  headless --host "$hp" --bind 127.0.0.1 --ticks 100 --state h.json >h.out 2>h.err &
  local host=$! hs=0 os=0 js=0
  sleep 0.2
  NOVADUEL_NET_VERSION=0.99 headless --join "127.0.0.1:$hp" --state old.json >old.out 2>old.err || os=$?
  headless --join "127.0.0.1:$hp" --state j.json >j.out 2>j.err || js=$?
  wait "$host" || hs=$?
  {
    [ "$os" -eq 2 ] || echo "the other version's exit status $os (2 expected)"
    [ "$hs" -eq 0 ] && [ "$js" -eq 0 ] || echo "exit status host $hs, joiner $js after it"
    for f in h.err old.err; do grep -q 'version mismatch.*0\.99' "$f" || echo "$f: no version message"; done
    grep -q 'still waiting' h.err || echo "the host did not say it goes on waiting"
    [ ! -e old.json ] || echo "the other version wrote a state"
    cmp -s h.json j.json || echo "the game after it: the two states differ"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL version mismatch:"; sed 's/^/       /' problems; cat h.err old.err j.err; } >result
  else echo "ok   version mismatch: $(cat old.err)" >result; fi
}

# A crowd of 40 connections that never say hello and one that says something else open while
# the host waits: they are dropped (the one at once, the others after 3 s), the host goes on
# waiting, and the player who joins then plays.
crowded_host() {
  local d=$WORK/crowd hp=$1
  mkdir -p "$d"
  cd "$d"
  headless --host "$hp" --bind 127.0.0.1 --ticks 100 --state h.json >h.out 2>h.err &
  local host=$! hs=0 js=0
  sleep 0.2
  "$CROWD" --to "$hp" --connections 40 --seconds 5 >crowd.out 2>&1 &
  local crowd=$!
  "$CROWD" --to "$hp" --connections 1 --seconds 5 --junk >junk.out 2>&1 &
  local junk=$!
  # The joiner comes once the host has dropped the silent ones by its 3 s rule: on a loaded machine
  # the crowd connects late, and a joiner who came sooner would win before the rule had run.
  local waited=0
  until grep -q 'said no hello in time' h.err 2>/dev/null || [ "$waited" -ge 200 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  headless --join "127.0.0.1:$hp" --state j.json >j.out 2>j.err || js=$?
  wait "$host" || hs=$?
  wait "$crowd" "$junk" || true
  {
    [ "$hs" -eq 0 ] && [ "$js" -eq 0 ] || echo "exit status host $hs, joiner $js"
    grep -q '40 of 40 connected, 40 closed' crowd.out || echo "crowd: $(cat crowd.out)"
    grep -q '1 of 1 connected, 1 closed' junk.out || echo "junk: $(cat junk.out)"
    grep -q 'said no hello in time' h.err || echo "the host did not say it dropped the silent ones"
    grep -q 'did not begin with a valid hello' h.err || echo "the host did not say it dropped the junk"
    cmp -s h.json j.json || echo "the two states differ"
  } >problems 2>&1
  if [ -s problems ]; then { echo "FAIL crowded host:"; sed 's/^/       /' problems; cat h.err j.err; } >result
  else echo "ok   crowded host: the player joined past 41 unwanted connections" >result; fi
}

TWO=$SRC/tests/regression/two_players.replay
KILLS=$SRC/tests/net/kills_new_game.replay
pids=()
names=()
launch() { "$@" & pids+=($!); }
GOLDEN=$SRC/tests/regression/two_players.state.json
launch relay_game two_0ms $((BASE + 0)) "$TWO" 0 0 0 11
launch relay_game two_30ms $((BASE + 2)) "$TWO" 30 5 0 12
launch relay_game two_80ms_5pc $((BASE + 4)) "$TWO" 80 20 5 13
launch relay_game two_150ms_10pc $((BASE + 6)) "$TWO" 150 30 10 14
GOLDEN=
launch relay_game kills_0ms $((BASE + 8)) "$KILLS" 0 0 0 21
launch relay_game kills_30ms $((BASE + 10)) "$KILLS" 30 5 0 22
launch relay_game kills_80ms_5pc $((BASE + 12)) "$KILLS" 80 20 5 23
launch relay_game kills_150ms_10pc $((BASE + 14)) "$KILLS" 150 30 10 24
launch killed_peer $((BASE + 16))
launch version_mismatch $((BASE + 18))
launch crowded_host $((BASE + 19))
launch partitioned_game partition_4s $((BASE + 20)) "$TWO" 30 5 0 31
launch signalled_peer $((BASE + 22))
for p in "${pids[@]}"; do wait "$p" || true; done

show_results two_0ms two_30ms two_80ms_5pc two_150ms_10pc kills_0ms kills_30ms kills_80ms_5pc \
  kills_150ms_10pc killed version crowd partition_4s signalled
end_checks net_test
