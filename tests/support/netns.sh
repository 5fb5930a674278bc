# shellcheck shell=bash
# Test hosts in network namespaces that the test makes and removes itself: a "public" network
# with the match server on it, and homes, each a router that masquerades with nftables and a
# player's machine behind it. Faults go on the path between a home and the public network: a
# delay with jitter (vde_switch and wirefilter), loss, a cut, or UDP blocked (nftables).
#
# Every namespace is named "$NETNS_TAG-WORLD-HOST", where NETNS_TAG carries the test's process
# id and a random part, so that two runs never meet; interfaces are made inside the namespaces,
# never in the machine's own. Addresses are private ones, and only inside these namespaces:
#   public network  10.99.0.0/24: the server 10.99.0.1, home N's router 10.99.0.(10 + N),
#                   other hosts on it from 10.99.0.100
#   home N          192.168.N.0/24: the router 192.168.N.1, the player's machine 192.168.N.2
#
# Usage: source it after setting WORK (a scratch folder); netns_usable says whether this
# process may make namespaces, and netns_remove_all (call it from the EXIT trap) ends what runs
# in them and removes them.

NETNS_TAG=nd$$r$RANDOM
NETNS_SERVER_IP=10.99.0.1

# netns_usable: 0 when namespaces, nftables and the vde tools can be had; otherwise says why,
# with status 1 when this is not root (a test may skip then) and 2 when root lacks something
# (a fault of the machine's set-up, which no test should hide).
netns_usable() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: network namespaces need root"
    return 1
  fi
  local tool
  for tool in ip ss nft vde_switch wirefilter; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)"; return 2; }
  done
  local probe=$NETNS_TAG-probe
  ip netns add "$probe" 2>/dev/null || { echo "root, but cannot make a network namespace"; return 2; }
  ip netns del "$probe"
}

ns_name() { echo "$NETNS_TAG-$1-$2"; }  # ns_name WORLD HOST
in_ns() {  # in_ns WORLD HOST COMMAND...
  local ns
  ns=$(ns_name "$1" "$2")
  shift 2
  ip netns exec "$ns" "$@"
}

netns_add() {  # netns_add WORLD HOST: a namespace with its loopback up
  local ns
  ns=$(ns_name "$1" "$2")
  ip netns add "$ns"
  ip -n "$ns" link set lo up
}

# netns_world WORLD: the public network, a bridge in the server's namespace ("pub").
netns_world() {
  local w=$1 pub
  netns_add "$w" pub
  pub=$(ns_name "$w" pub)
  ip -n "$pub" link add br0 type bridge
  ip -n "$pub" addr add "$NETNS_SERVER_IP/24" dev br0
  ip -n "$pub" link set br0 up
}

# netns_plug WORLD HOST IFACE ADDRESS: a cable from HOST (its end named IFACE, with ADDRESS/24)
# to the public bridge, whose end is "p-HOST".
netns_plug() {
  local w=$1 host=$2 iface=$3 address=$4 pub ns
  pub=$(ns_name "$w" pub)
  ns=$(ns_name "$w" "$host")
  ip -n "$ns" link add "$iface" type veth peer name "p-$host" netns "$pub"
  ip -n "$ns" addr add "$address/24" dev "$iface"
  ip -n "$ns" link set "$iface" up
  ip -n "$pub" link set "p-$host" master br0 up
}

# netns_host WORLD HOST N: a machine straight on the public network at 10.99.0.(100 + N).
netns_host() {
  netns_add "$1" "$2"
  netns_plug "$1" "$2" eth0 "10.99.0.$((100 + $3))"
}

# netns_home WORLD N NAT: home N's router ("rN") and the player's machine behind it ("hN").
# NAT "plain" keeps a connection's source port where it can, the same whatever the far end
# (endpoint-independent); "symmetric" gives every new flow a port of its own, at random.
# The router's forward chain goes through "cut" (a partition) and "faults" (loss, blocked UDP),
# both empty at first.
netns_home() {
  local w=$1 n=$2 nat=$3 router home
  router=$(ns_name "$w" "r$n")
  home=$(ns_name "$w" "h$n")
  netns_add "$w" "r$n"
  netns_add "$w" "h$n"
  netns_plug "$w" "r$n" wan "10.99.0.$((10 + n))"
  ip -n "$router" link add lan type veth peer name eth0 netns "$home"
  ip -n "$router" addr add "192.168.$n.1/24" dev lan
  ip -n "$router" link set lan up
  ip -n "$home" addr add "192.168.$n.2/24" dev eth0
  ip -n "$home" link set eth0 up
  ip -n "$home" route add default via "192.168.$n.1"
  ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
  local how=masquerade
  case $nat in
    plain) ;;
    symmetric) how="masquerade random,fully-random" ;;
    *) echo "netns_home: no NAT called $nat" >&2; return 1 ;;
  esac
  ip netns exec "$router" nft -f - <<EOF
table ip nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan" $how
  }
}
table inet home {
  chain cut {
  }
  chain faults {
  }
  chain forward {
    type filter hook forward priority filter; policy accept;
    jump cut
    jump faults
  }
  # Like a home router's firewall, nothing from outside opens a flow to the router itself.
  # Without it, a player's first probe that comes before the other player's own has gone out
  # is taken by the router, which keeps that flow and moves the other's mapping to a new port.
  chain input {
    type filter hook input priority filter; policy accept;
    iifname "wan" ct state new drop
  }
}
EOF
}

# netns_fault WORLD N RULE...: an nftables rule on everything home N's router forwards, such as
# "numgen random mod 100 < 5 drop" (loss both ways) or "meta l4proto udp drop".
netns_fault() {
  local w=$1 n=$2
  shift 2
  in_ns "$w" "r$n" nft add rule inet home faults "$@"
}

# netns_cut WORLD N / netns_mend WORLD N: home N loses its line to the public network, and gets
# it back.
netns_cut() { in_ns "$1" "r$2" nft add rule inet home cut drop; }
netns_mend() { in_ns "$1" "r$2" nft flush chain inet home cut; }

# netns_slow WORLD N DELAY JITTER: DELAY ± JITTER ms each way between home N and the public
# network. Home N's cable leaves the public bridge for one of its own with a tap, which a
# vde_switch hub holds; a wirefilter carries that hub's frames, late, to a second tap on the
# public bridge.
netns_slow() {
  local w=$1 n=$2 delay=$3 jitter=$4 pub dir
  pub=$(ns_name "$w" pub)
  dir=$WORK/vde-$w-$n
  ip -n "$pub" link add "s$n" type bridge
  ip -n "$pub" link set "s$n" up
  ip -n "$pub" link set "p-r$n" nomaster
  ip -n "$pub" link set "p-r$n" master "s$n"
  ip -n "$pub" tuntap add dev "ta$n" mode tap
  ip -n "$pub" tuntap add dev "tb$n" mode tap
  ip -n "$pub" link set "ta$n" master "s$n" up
  ip -n "$pub" link set "tb$n" master br0 up
  ip netns exec "$pub" vde_switch --daemon --hub --tap "ta$n" --sock "$dir" \
    </dev/null >"$dir.switch.log" 2>&1
  for _ in $(seq 50); do [ -S "$dir/ctl" ] && break; sleep 0.1; done
  [ -S "$dir/ctl" ] || { echo "netns_slow: vde_switch did not start: $(cat "$dir.switch.log")" >&2; return 1; }
  ip netns exec "$pub" setsid -f sh -c "sleep infinity | wirefilter -v $dir:tap://tb$n -d $delay+$jitter" \
    </dev/null >"$dir.wire.log" 2>&1
}

# netns_remove_all: ends every process in this run's namespaces (they are the test's own) and
# removes the namespaces. Found by their tag, as cases made in subshells make some of them.
netns_remove_all() {
  local all ns pids
  all=$(ip netns list 2>/dev/null | awk -v tag="$NETNS_TAG-" 'index($1, tag) == 1 {print $1}')
  for ns in $all; do
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  done
  for ns in $all; do ip netns del "$ns" 2>/dev/null || true; done
}
