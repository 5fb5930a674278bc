// Hostile clients for the match server's tests: COUNT ENet connections from one socket each
// that say nothing (or, with --junk, only bytes that are no message), held open until the
// server drops them or SECONDS pass. Prints how many connected, how many the server dropped
// and when the last of them went.
//
//   enet_crowd --to HOST:PORT [--count N] [--seconds S] [--junk]
#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string to;
  int count = 40;
  double seconds = 15;
  bool junk = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--to" && i + 1 < argc) {
      to = argv[++i];
    } else if (a == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--junk") {
      junk = true;
    } else {
      std::fprintf(stderr, "usage: enet_crowd --to HOST:PORT [--count N] [--seconds S] [--junk]\n");
      return 2;
    }
  }
  const size_t colon = to.rfind(':');
  if (colon == std::string::npos || count < 1 || count > 1000 || seconds <= 0 || seconds > 120) {
    std::fprintf(stderr, "enet_crowd: give --to HOST:PORT, 1 to 1000 clients, 0 to 120 s\n");
    return 2;
  }
  if (enet_initialize() != 0) return 1;
  ENetAddress address;
  if (enet_address_set_host(&address, to.substr(0, colon).c_str()) != 0) return 1;
  address.port = static_cast<enet_uint16>(std::atoi(to.c_str() + colon + 1));
  struct Client {
    ENetHost* host;
    ENetPeer* peer;
    bool connected = false, dropped = false;
  };
  std::vector<Client> clients;
  for (int i = 0; i < count; ++i) {
    ENetHost* h = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!h) return 1;
    ENetPeer* p = enet_host_connect(h, &address, 2, 0);
    if (!p) return 1;
    // Ours never give up first: whatever ends these connections is the server.
    enet_peer_timeout(p, 0, 120'000, 120'000);
    clients.push_back({h, p});
  }
  const enet_uint32 start = enet_time_get();
  enet_uint32 lastDrop = 0, lastJunk = 0;
  int connected = 0, dropped = 0;
  auto take = [&](Client& c, const ENetEvent& e) {
    if (e.type == ENET_EVENT_TYPE_CONNECT) {
      c.connected = true;
      ++connected;
    } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && !c.dropped) {
      c.dropped = true;
      ++dropped;
      lastDrop = enet_time_get() - start;
    } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(e.packet);
    }
  };
  while (enet_time_get() - start < static_cast<enet_uint32>(seconds * 1000) &&
         (dropped < connected || connected == 0 || connected < count)) {
    for (Client& c : clients) {
      ENetEvent e;
      while (enet_host_service(c.host, &e, 0) > 0) take(c, e);
    }
    if (junk && enet_time_get() - lastJunk > 200) {
      lastJunk = enet_time_get();
      const uint8_t bytes[] = {'N', 'R', 0x7F, 0xFF, 'N', 'D', 0x09};
      for (Client& c : clients) {
        if (!c.connected || c.dropped) continue;
        ENetPacket* p = enet_packet_create(bytes, sizeof bytes, ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(c.peer, 0, p) != 0) enet_packet_destroy(p);
      }
    }
    ENetEvent e;
    if (enet_host_service(clients[0].host, &e, 5) > 0) take(clients[0], e);  // a short sleep
  }
  std::printf("connected %d of %d, dropped by the server %d, the last after %.1f s\n", connected,
              count, dropped, lastDrop / 1000.0);
  for (Client& c : clients) enet_host_destroy(c.host);
  enet_deinitialize();
  return 0;
}
