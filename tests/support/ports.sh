# port_base COUNT: a random first port of COUNT in a row for a test's servers, below the range
# the system hands out to clients' sockets (a client bound there would take it first), and
# spread so that runs of the test side by side seldom meet.
port_base() {
  local count=$1 low
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  [ "$low" -gt $((10000 + 2 * count)) ] || low=32768
  local slots=$(((low - 10000) / count - 1))
  echo $((10000 + (RANDOM * 32768 + RANDOM + $$) % slots * count))
}
