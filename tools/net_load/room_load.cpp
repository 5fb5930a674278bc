// A bounded load generator for the match server, on loopback: ROOMS rooms of two simulated
// players, each sending the game's input packets at its rate (70 a second, a key now and then),
// and SPECTATORS watching each room. Every packet carries its send time, so the receiving
// player measures the delay through the server. At the end: the delays' median and 99th
// percentile, the server's share of a core and its memory (from /proc of --pid), and the bytes
// a second per room both ways.
//
//   room_load --to HOST:PORT --pid SERVER_PID [--rooms N] [--spectators N] [--seconds S]
#include <enet/enet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/net/packet_codec.hpp"
#include "host/net/room_codec.hpp"

namespace {

using namespace nd::net;
using Clock = std::chrono::steady_clock;

const Clock::time_point kEpoch = Clock::now();
uint64_t Micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - kEpoch).count();
}

struct Player {
  ENetPeer* peer = nullptr;
  Side side = Side::Left;
  std::vector<nd::pc::KeyByte> keys;
  uint64_t nextSend = 0;
};

struct Room {
  Player p[2];
  std::vector<ENetPeer*> spectators;
  std::string code;
  bool ready = false;
};

void Put(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable) {
  ENetPacket* p =
      enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
}

// The process's CPU seconds and resident kilobytes.
bool ReadProc(int pid, double& cpu, long& rssKb) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  cpu = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rssKb = std::stol(line.substr(6));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string to;
  int pid = 0, rooms = 100, spectators = 1;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--to")
      to = argv[i + 1];
    else if (a == "--pid")
      pid = std::atoi(argv[i + 1]);
    else if (a == "--rooms")
      rooms = std::atoi(argv[i + 1]);
    else if (a == "--spectators")
      spectators = std::atoi(argv[i + 1]);
    else if (a == "--seconds")
      seconds = std::atof(argv[i + 1]);
  }
  const size_t colon = to.rfind(':');
  if (colon == std::string::npos || pid <= 0 || rooms < 1 || rooms > 1200 || spectators < 0 ||
      spectators > 32 || seconds <= 0 || seconds > 600 || rooms * (2 + spectators) > 4000) {
    std::fprintf(stderr,
                 "usage: room_load --to HOST:PORT --pid SERVER_PID [--rooms 1..1200] "
                 "[--spectators 0..32] [--seconds S]   (at most 4000 connections)\n");
    return 2;
  }
  if (enet_initialize() != 0) return 1;
  ENetAddress server;
  enet_address_set_host(&server, to.substr(0, colon).c_str());
  server.port = static_cast<enet_uint16>(std::atoi(to.c_str() + colon + 1));
  const size_t peers = size_t(rooms) * (2 + spectators);
  ENetHost* host = enet_host_create(nullptr, peers, 2, 0, 0);
  if (!host) return 1;
  double cpu0 = 0;
  long rss0 = 0;
  ReadProc(pid, cpu0, rss0);

  std::vector<Room> all(rooms);
  for (Room& r : all) {
    for (int s = 0; s < 2; ++s) {
      r.p[s].peer = enet_host_connect(host, &server, 2, 0);
      r.p[s].peer->data = &r;
      r.p[s].side = static_cast<Side>(s);
    }
  }
  // Set-up: every room made, joined and its game agreed, its spectators in.
  size_t connected = 0, ready = 0, watching = 0;
  const auto setupUntil = Clock::now() + std::chrono::seconds(60);
  std::vector<uint64_t> delays;
  uint64_t late = 0;
  auto service = [&](int waitMs, bool measuring) {
    ENetEvent e;
    for (int got = enet_host_service(host, &e, waitMs); got > 0;
         got = enet_host_check_events(host, &e)) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        ++connected;
        Room* r = static_cast<Room*>(e.peer->data);
        if (r && e.peer == r->p[0].peer) Put(e.peer, EncodeRoom(RoomCreate{}), true);
        if (!r) ++watching;
        continue;
      }
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      Room* r = static_cast<Room*>(e.peer->data);
      const uint8_t* d = e.packet->data;
      const size_t n = e.packet->dataLength;
      if (r && IsRoomMessage(d, n)) {
        RoomDecoded m = DecodeRoom(d, n);
        if (auto* c = std::get_if<RoomCreated>(&m.message)) {
          r->code = c->code;
          Put(r->p[1].peer, EncodeRoom(RoomJoin{kRoomProtocolVersion, r->code}), true);
        } else if (std::holds_alternative<RoomReady>(m.message) && e.peer == r->p[1].peer) {
          Put(r->p[1].peer, Encode(Hello{kProtocolVersion, "load", 1}), true);
        }
      } else if (r) {
        Decoded m = Decode(d, n);
        if (std::holds_alternative<Hello>(m.message)) {
          Put(r->p[0].peer, Encode(Welcome{kProtocolVersion, "load", 1, Side::Right, 0}), true);
          r->ready = true;
          ++ready;
        } else if (auto* in = std::get_if<Input>(&m.message); in && measuring) {
          delays.push_back(Micros() - in->sentAt);
        } else if (in) {
          ++late;
        }
      }
      enet_packet_destroy(e.packet);
    }
  };
  while (Clock::now() < setupUntil && (connected < size_t(rooms) * 2 || ready < size_t(rooms))) {
    service(5, false);
  }
  for (Room& r : all) {
    for (int s = 0; s < spectators; ++s) {
      ENetPeer* p = enet_host_connect(host, &server, 2, 0);
      p->data = nullptr;
      r.spectators.push_back(p);
    }
  }
  while (Clock::now() < setupUntil && watching < size_t(rooms) * spectators) service(5, false);
  for (size_t i = 0; i < all.size(); ++i) {
    for (ENetPeer* p : all[i].spectators) {
      Put(p, EncodeRoom(RoomWatch{kRoomProtocolVersion, all[i].code}), true);
    }
  }
  if (ready < size_t(rooms) || watching < size_t(rooms) * spectators) {
    std::fprintf(stderr, "room_load: only %zu of %d rooms and %zu spectators set up\n", ready,
                 rooms, watching);
    return 1;
  }
  // The players play: 70 input packets a second each, a key every half second, spread out.
  constexpr uint64_t kEveryUs = 1'000'000 / 70;
  const uint64_t start = Micros();
  for (size_t i = 0; i < all.size(); ++i) {
    for (Player& p : all[i].p) p.nextSend = start + (i * 97) % kEveryUs;
  }
  double cpu1 = 0;
  long rss1 = 0;
  ReadProc(pid, cpu1, rss1);
  const uint64_t sent0 = host->totalSentData, received0 = host->totalReceivedData;
  const uint64_t end = start + uint64_t(seconds * 1e6);
  uint64_t sentPackets = 0, lastKeepAlive = start;
  while (Micros() < end) {
    const uint64_t now = Micros();
    for (Room& r : all) {
      for (Player& p : r.p) {
        if (now < p.nextSend) continue;
        p.nextSend += kEveryUs;
        const uint64_t t = now * 1'193'182 / 1'000'000;
        if (p.keys.size() * 500'000 < now - start) {
          p.keys.push_back({t, static_cast<uint8_t>(p.side == Side::Left ? 0x10 : 0x48)});
        }
        Input in;
        in.side = p.side;
        // Acknowledged at once: a packet carries the newest keys only, like a quiet game's.
        in.firstSeq = static_cast<uint32_t>(p.keys.size() > 2 ? p.keys.size() - 2 : 0);
        in.keys.assign(p.keys.begin() + in.firstSeq, p.keys.end());
        in.horizon = t;
        in.sentAt = now;
        Put(p.peer, Encode(in), false);
        ++sentPackets;
      }
    }
    if (now - lastKeepAlive > 2'000'000) {  // spectators say they are still there
      lastKeepAlive = now;
      for (Room& r : all) {
        for (ENetPeer* p : r.spectators) Put(p, EncodeRoom(RoomKeepAlive{}), true);
      }
    }
    enet_host_flush(host);
    service(1, true);
  }
  double cpu2 = 0;
  long rss2 = 0;
  ReadProc(pid, cpu2, rss2);
  const double wall = double(Micros() - start) / 1e6;
  std::sort(delays.begin(), delays.end());
  auto pct = [&](double q) {
    return delays.empty() ? 0.0 : delays[size_t(q * double(delays.size() - 1))] / 1000.0;
  };
  const double bytes = double(host->totalSentData - sent0 + host->totalReceivedData - received0);
  std::printf(
      "rooms %d, spectators %d each, %.1f s: %llu packets sent, %zu received (%.1f%%)\n"
      "delay through the server: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n"
      "server: %.1f%% of a core; memory %ld kB before the rooms, %ld kB with them "
      "(%.1f kB a room)\n"
      "traffic: %.0f bytes a second a room, to and from the server, ENet headers included\n",
      rooms, spectators, wall, static_cast<unsigned long long>(sentPackets), delays.size(),
      sentPackets ? 100.0 * double(delays.size()) / double(sentPackets) : 0.0, pct(0.5), pct(0.99),
      delays.empty() ? 0.0 : delays.back() / 1000.0, 100.0 * (cpu2 - cpu1) / wall, rss0, rss2,
      double(rss2 - rss0) / rooms, bytes / wall / rooms);
  enet_host_destroy(host);
  enet_deinitialize();
  return 0;
}
