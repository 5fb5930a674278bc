# The networked game's parts that need neither ENet nor Boost, relative to the source root: the
# room and key packets, the handshake, the rollback game and the spectator. The desktop builds
# them with the rest of src/host/net; the page (src/host/web) builds exactly these, so both run
# the same networked game.
set(ND_NET_PORTABLE_SOURCES
  src/host/net/packet_codec.cpp src/host/net/key_sides.cpp src/host/net/room_codec.cpp
  src/host/net/room_code.cpp src/host/net/handshake.cpp src/host/net/input_log.cpp
  src/host/net/live_keys.cpp src/host/net/net_game.cpp src/host/net/net_game_report.cpp
  src/host/net/rollback.cpp src/host/net/room_link.cpp src/host/net/spectator.cpp
  src/host/net/direct_path.cpp src/host/net/path_chooser.cpp src/host/net/direct_frame.cpp
  # and what they use of the other host pieces
  src/host/input/short_presses.cpp)
# Not among them: desync_fields.cpp, which reads and writes the state's JSON; a build without
# it gives its two functions of its own.
