// Unwanted guests for a waiting networked host, for the networked tests: opens many ENet
// connections to 127.0.0.1:PORT at once, each from a socket of its own, and says nothing on
// them (or, with --junk, one packet that is no hello). Prints how many connected and how many
// the host closed; ends after --seconds.
//
//   enet_crowd --to PORT [--connections N] [--seconds S] [--junk]
#include <enet/enet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  long port = 0, count = 40, seconds = 5;
  bool junk = false;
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
    else
      Usage(("unknown option " + n).c_str());
  }
  if (!port) Usage("--to PORT is needed");
  if (enet_initialize() != 0) Usage("ENet did not start");
  ENetAddress to;
  enet_address_set_host(&to, "127.0.0.1");
  to.port = static_cast<enet_uint16>(port);
  std::vector<Guest> guests(static_cast<size_t>(count));
  for (Guest& g : guests) {
    g.host = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!g.host) Usage("cannot open a socket");
    g.peer = enet_host_connect(g.host, &to, 2, 0);
    if (!g.peer) Usage("cannot start connecting");
  }
  const enet_uint32 start = enet_time_get();
  while (enet_time_get() - start < static_cast<enet_uint32>(seconds * 1000)) {
    for (Guest& g : guests) {
      ENetEvent e;
      while (enet_host_service(g.host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
          g.connected = true;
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
    usleep(5'000);
  }
  int connected = 0, closed = 0;
  for (Guest& g : guests) {
    connected += g.connected;
    closed += g.closed;
    enet_host_destroy(g.host);
  }
  std::printf("enet_crowd: %d of %ld connected, %d closed by the host\n", connected, count, closed);
  enet_deinitialize();
  return 0;
}
