// Unwanted guests for a waiting networked host, for the networked tests: opens many ENet
// connections to ADDRESS:PORT (127.0.0.1 unless --host says) at once, each from a socket of its
// own, and says nothing on them (or, with --junk, one packet that is no hello). With --watch,
// each joins room CODE of a match server as a spectator and then plays at being a player: the
// game's key packets for both sides and a goodbye that would end the game, ten a second.
// Prints how many connected and how many the host closed (and the packets sent as a
// spectator); ends after --seconds.
//
//   enet_crowd --to PORT [--host ADDRESS] [--connections N] [--seconds S] [--junk | --watch CODE]
#include <enet/enet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/net/packet_codec.hpp"
#include "host/net/room_code.hpp"
#include "host/net/room_codec.hpp"

namespace {

using namespace nd::net;

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "enet_crowd: %s\n", why);
  std::exit(2);
}

long Number(const char* text, long lo, long hi, const char* name) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || v < lo || v > hi) Usage((std::string("bad value for ") + name).c_str());
  return v;
}

struct Guest {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool connected = false, closed = false;
};

void Put(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
}

// What a spectator has no right to say: well-formed keys for either side (a press and release
// of S and of the keypad's 5) and a player's goodbye.
int PlayTheSpectator(ENetPeer* peer, uint32_t round) {
  int sent = 0;
  for (Side side : {Side::Left, Side::Right}) {
    Input in;
    in.side = side;
    in.firstSeq = round;
    const uint64_t t = uint64_t(round + 1) * 20'000;
    const uint8_t key = side == Side::Left ? 0x1F : 0x4C;
    in.keys = {{t, key}, {t + 1, static_cast<uint8_t>(key | 0x80)}};
    in.horizon = t + 2;
    in.sentAt = t;
    Put(peer, Encode(in));
    ++sent;
  }
  Put(peer, Encode(Bye{round, true}));
  return sent + 1;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0, count = 40, seconds = 5;
  bool junk = false;
  std::string address = "127.0.0.1", watch;
  for (int i = 1; i < argc; ++i) {
    std::string n = argv[i];
    if (n == "--junk") {
      junk = true;
      continue;
    }
    if (i + 1 >= argc) Usage(("no value for " + n).c_str());
    const char* v = argv[++i];
    if (n == "--to")
      port = Number(v, 1, 65535, "--to");
    else if (n == "--connections")
      count = Number(v, 1, 1000, "--connections");
    else if (n == "--seconds")
      seconds = Number(v, 1, 600, "--seconds");
    else if (n == "--host")
      address = v;
    else if (n == "--watch") {
      const auto code = ParseRoomCode(v);
      if (!code) Usage("bad room code for --watch");
      watch = *code;
    } else
      Usage(("unknown option " + n).c_str());
  }
  if (!port) Usage("--to PORT is needed");
  if (junk && !watch.empty()) Usage("--junk or --watch, not both");
  if (enet_initialize() != 0) Usage("ENet did not start");
  ENetAddress to;
  if (enet_address_set_host(&to, address.c_str()) != 0) Usage("bad address for --host");
  to.port = static_cast<enet_uint16>(port);
  std::vector<Guest> guests(static_cast<size_t>(count));
  for (Guest& g : guests) {
    g.host = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!g.host) Usage("cannot open a socket");
    g.peer = enet_host_connect(g.host, &to, 2, 0);
    if (!g.peer) Usage("cannot start connecting");
  }
  const enet_uint32 start = enet_time_get();
  enet_uint32 nextPlay = start;
  uint32_t round = 0;
  int playedPackets = 0;
  while (enet_time_get() - start < static_cast<enet_uint32>(seconds * 1000)) {
    const bool play = !watch.empty() && enet_time_get() >= nextPlay;
    if (play) nextPlay += 100;
    for (Guest& g : guests) {
      if (play && g.connected && !g.closed) playedPackets += PlayTheSpectator(g.peer, round);
      ENetEvent e;
      while (enet_host_service(g.host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
          g.connected = true;
          if (!watch.empty()) Put(g.peer, EncodeRoom(RoomWatch{kRoomProtocolVersion, watch}));
          if (junk) {
            const char bytes[] = "ND\x7fjunk";
            enet_peer_send(g.peer, 0,
                           enet_packet_create(bytes, sizeof bytes - 1, ENET_PACKET_FLAG_RELIABLE));
          }
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
          g.closed = true;
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          enet_packet_destroy(e.packet);
        }
      }
    }
    if (play) ++round;
    usleep(5'000);
  }
  int connected = 0, closed = 0;
  for (Guest& g : guests) {
    connected += g.connected;
    closed += g.closed;
    enet_host_destroy(g.host);
  }
  std::printf("enet_crowd: %d of %ld connected, %d closed by the host", connected, count, closed);
  if (!watch.empty()) std::printf(", %d packets sent as a spectator", playedPackets);
  std::printf("\n");
  enet_deinitialize();
  return 0;
}
