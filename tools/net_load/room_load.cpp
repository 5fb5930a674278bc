// A bounded load generator for the match server, on loopback: ROOMS rooms of two simulated
// players, each sending the game's input packets at its rate (70 a second, a key now and then),
// and SPECTATORS watching each room. Every packet carries its send time, so the receiving
// player measures the delay through the server. At the end: the delays' median and 99th
// percentile, the server's share of a core and its memory (from /proc of --pid), the bytes a
// second per room both ways, and the generator's own busiest thread, so that a reader can see
// the delays are the server's and not the generator's.
//
// The rooms are dealt out to THREADS threads, each with an ENet host of its own: one thread
// walking every peer would itself be late to read what the server sent, and that lateness would
// count as the server's delay.
//
//   room_load --to HOST:PORT --pid SERVER_PID [--rooms N] [--spectators N] [--seconds S]
//             [--threads N]
#include <enet/enet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

constexpr uint64_t kEveryUs = 1'000'000 / 70;  // a player's packets
constexpr uint64_t kKeyEveryUs = 500'000;      // and its keys
constexpr uint64_t kKeepAliveUs = 2'000'000;   // a spectator's "still here"

struct Player {
  ENetPeer* peer = nullptr;
  Side side = Side::Left;
  std::vector<nd::pc::KeyByte> keys;
  uint32_t heard = 0;  // the other player's keys it holds, without a gap: its ack
  uint64_t nextSend = 0;
};

struct Room {
  Player p[2];
  std::vector<ENetPeer*> spectators;
  std::string code;
  bool joinerIn = false, joinSent = false;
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

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The threads meet here twice: when every room is set up, and when the measurement is over.
// The last to arrive runs `met` (with the meeting's number) before the others go on, so that
// what it writes is seen by all.
class Meeting {
 public:
  Meeting(int parties, std::function<void(int)> met) : parties_(parties), met_(std::move(met)) {}
  // False when a party gave up: the run is void.
  bool Arrive(bool ok) {
    if (!ok) failed_ = true;
    const int round = round_.load();
    if (++arrived_ == parties_) {
      arrived_ = 0;
      if (!failed_) met_(round);
      ++round_;
    }
    while (round_.load() == round) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !failed_;
  }

 private:
  const int parties_;
  const std::function<void(int)> met_;
  std::atomic<int> arrived_{0}, round_{0};
  std::atomic<bool> failed_{false};
};

struct Run {
  ENetAddress server{};
  int spectators = 1;
  uint64_t measureUs = 0;
  uint64_t start = 0;  // set when every room is set up
};

// One thread's rooms, its ENet host and what it measured.
class Shard {
 public:
  Shard(const Run& run, int rooms) : run_(run), rooms_(size_t(rooms)) {}
  ~Shard() {
    if (host_) enet_host_destroy(host_);
  }

  void Main(Meeting& meeting) {
    const bool ok = SetUp();
    if (!meeting.Arrive(ok)) return;
    cpu0_ = ThreadCpuSeconds();
    sent0_ = host_->totalSentData;
    received0_ = host_->totalReceivedData;
    Play();
    cpu1_ = ThreadCpuSeconds();
    meeting.Arrive(true);
  }

  std::vector<uint64_t> delays;
  uint64_t sentPackets = 0, setUpRooms = 0, setUpSpectators = 0;
  double Cpu() const { return cpu1_ - cpu0_; }
  uint64_t Bytes() const {
    return host_ ? host_->totalSentData - sent0_ + host_->totalReceivedData - received0_ : 0;
  }

 private:
  bool SetUp() {
    const size_t peers = rooms_.size() * (2 + size_t(run_.spectators));
    host_ = enet_host_create(nullptr, peers, 2, 0, 0);
    if (!host_) return false;
    // A thread kept from its core for a few milliseconds must lose nothing: a loss here would
    // be counted against the server.
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    for (Room& r : rooms_) {
      for (int s = 0; s < 2; ++s) {
        r.p[s].peer = enet_host_connect(host_, &run_.server, 2, 0);
        if (!r.p[s].peer) return false;
        r.p[s].peer->data = &r;
        r.p[s].side = static_cast<Side>(s);
      }
    }
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && setUpRooms < rooms_.size()) Service(5, false);
    for (Room& r : rooms_) {
      for (int s = 0; s < run_.spectators; ++s) {
        ENetPeer* p = enet_host_connect(host_, &run_.server, 2, 0);
        if (!p) return false;
        p->data = nullptr;
        r.spectators.push_back(p);
      }
    }
    const size_t watchers = rooms_.size() * size_t(run_.spectators);
    while (Clock::now() < until && setUpSpectators < watchers) Service(5, false);
    for (Room& r : rooms_) {
      for (ENetPeer* p : r.spectators) {
        Put(p, EncodeRoom(RoomWatch{kRoomProtocolVersion, r.code}), true);
      }
    }
    enet_host_flush(host_);
    return setUpRooms == rooms_.size() && setUpSpectators == watchers;
  }

  // The players play: 70 input packets a second each, a key every half second, the rooms'
  // sends spread over the period.
  void Play() {
    const uint64_t start = run_.start;
    for (size_t i = 0; i < rooms_.size(); ++i) {
      for (Player& p : rooms_[i].p) p.nextSend = start + (i * 97 + size_t(p.side) * 41) % kEveryUs;
    }
    const uint64_t end = start + run_.measureUs;
    uint64_t lastKeepAlive = start;
    while (Micros() < end) {
      const uint64_t now = Micros();
      for (Room& r : rooms_) {
        for (Player& p : r.p) {
          if (now >= p.nextSend) Send(p, r.p[1 - int(p.side)], start);
        }
      }
      if (now - lastKeepAlive > kKeepAliveUs) {
        lastKeepAlive = now;
        for (Room& r : rooms_) {
          for (ENetPeer* p : r.spectators) Put(p, EncodeRoom(RoomKeepAlive{}), true);
        }
      }
      enet_host_flush(host_);
      Service(1, true);
    }
  }

  void Send(Player& p, const Player& other, uint64_t start) {
    p.nextSend += kEveryUs;
    const uint64_t now = Micros();
    const uint64_t t = now * 1'193'182 / 1'000'000;
    if (p.keys.size() * kKeyEveryUs < now - start) {
      p.keys.push_back({t, static_cast<uint8_t>(p.side == Side::Left ? 0x10 : 0x48)});
    }
    Input in;
    in.side = p.side;
    // As the game does, every key the other player has not acknowledged, so that a lost packet
    // leaves no gap (the server refuses a packet after a gap). The acknowledgement is read from
    // the other player here rather than from its packets: the same, without their delay.
    in.ack = p.heard;
    in.firstSeq = other.heard;
    in.keys.assign(p.keys.begin() + in.firstSeq, p.keys.end());
    in.horizon = t;
    in.sentAt = now;  // the generator's microseconds, not the game's virtual time
    Put(p.peer, Encode(in), false);
    ++sentPackets;
  }

  void Service(int waitMs, bool measuring) {
    ENetEvent e;
    for (int got = enet_host_service(host_, &e, enet_uint32(waitMs)); got > 0;
         got = enet_host_check_events(host_, &e)) {
      Room* r = static_cast<Room*>(e.peer->data);
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        if (r && e.peer == r->p[0].peer) Put(e.peer, EncodeRoom(RoomCreate{}), true);
        if (r && e.peer == r->p[1].peer) {
          r->joinerIn = true;
          Join(*r);
        }
        if (!r) ++setUpSpectators;
        continue;
      }
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      if (r) Heard(*r, e.peer, e.packet->data, e.packet->dataLength, measuring);
      enet_packet_destroy(e.packet);
    }
  }

  // The second player joins once the room has its code and its own connection is up: ENet
  // drops what is sent on a connection still being made.
  void Join(Room& r) {
    if (r.joinSent || r.code.empty() || !r.joinerIn) return;
    r.joinSent = true;
    Put(r.p[1].peer, EncodeRoom(RoomJoin{kRoomProtocolVersion, r.code}), true);
  }

  void Heard(Room& r, ENetPeer* from, const uint8_t* d, size_t n, bool measuring) {
    if (IsRoomMessage(d, n)) {
      RoomDecoded m = DecodeRoom(d, n);
      if (auto* c = std::get_if<RoomCreated>(&m.message)) {
        r.code = c->code;
        Join(r);
      } else if (std::holds_alternative<RoomReady>(m.message) && from == r.p[1].peer) {
        Put(r.p[1].peer, Encode(Hello{kProtocolVersion, "load", 1}), true);
      }
      return;
    }
    Decoded m = Decode(d, n);
    if (std::holds_alternative<Hello>(m.message)) {
      Put(r.p[0].peer, Encode(Welcome{kProtocolVersion, "load", 1, Side::Right, 0}), true);
      ++setUpRooms;
    } else if (auto* in = std::get_if<Input>(&m.message)) {
      Player& me = r.p[from == r.p[0].peer ? 0 : 1];
      if (in->firstSeq <= me.heard) {
        me.heard = std::max<uint32_t>(me.heard, in->firstSeq + uint32_t(in->keys.size()));
      }
      // Stamped by this process's clock on any of its threads: the same steady clock.
      if (measuring) delays.push_back(Micros() - in->sentAt);
    }
  }

  const Run& run_;
  std::vector<Room> rooms_;
  ENetHost* host_ = nullptr;
  double cpu0_ = 0, cpu1_ = 0;
  uint64_t sent0_ = 0, received0_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string to;
  int pid = 0, rooms = 100, spectators = 1, threads = 3;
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
    else if (a == "--threads")
      threads = std::atoi(argv[i + 1]);
  }
  const size_t colon = to.rfind(':');
  if (colon == std::string::npos || pid <= 0 || rooms < 1 || rooms > 1200 || spectators < 0 ||
      spectators > 32 || seconds <= 0 || seconds > 600 || rooms * (2 + spectators) > 4000 ||
      threads < 1 || threads > 16 || threads > rooms) {
    std::fprintf(stderr,
                 "usage: room_load --to HOST:PORT --pid SERVER_PID [--rooms 1..1200] "
                 "[--spectators 0..32] [--seconds S] [--threads 1..16]   (at most 4000 "
                 "connections, no more threads than rooms)\n");
    return 2;
  }
  if (enet_initialize() != 0) return 1;
  enet_time_get();  // its clock's base, set once before the threads
  Run run;
  enet_address_set_host(&run.server, to.substr(0, colon).c_str());
  run.server.port = static_cast<enet_uint16>(std::atoi(to.c_str() + colon + 1));
  run.spectators = spectators;
  run.measureUs = uint64_t(seconds * 1e6);
  double cpu0 = 0;
  long rss0 = 0;
  ReadProc(pid, cpu0, rss0);

  std::vector<std::unique_ptr<Shard>> shards;
  for (int t = 0; t < threads; ++t) {
    shards.push_back(std::make_unique<Shard>(run, rooms / threads + (t < rooms % threads)));
  }
  // The server's /proc is read around exactly the window the shards measure.
  double cpu1 = 0, cpu2 = 0;
  long rss1 = 0, rss2 = 0;
  uint64_t stop = 0;
  Meeting meeting(threads + 1, [&](int round) {
    if (round == 0) {
      ReadProc(pid, cpu1, rss1);
      run.start = Micros();
    } else {
      ReadProc(pid, cpu2, rss2);
      stop = Micros();
    }
  });
  std::vector<std::thread> workers;
  for (auto& s : shards) workers.emplace_back([&s, &meeting] { s->Main(meeting); });
  const bool ok = meeting.Arrive(true) && meeting.Arrive(true);
  for (auto& w : workers) w.join();
  if (!ok) {
    uint64_t r = 0, w = 0;
    for (auto& s : shards) r += s->setUpRooms, w += s->setUpSpectators;
    std::fprintf(stderr, "room_load: only %llu of %d rooms and %llu spectators set up\n",
                 static_cast<unsigned long long>(r), rooms, static_cast<unsigned long long>(w));
    return 1;
  }
  const double wall = double(stop - run.start) / 1e6;

  std::vector<uint64_t> delays;
  uint64_t sentPackets = 0;
  double bytes = 0, busiest = 0;
  for (auto& s : shards) {
    delays.insert(delays.end(), s->delays.begin(), s->delays.end());
    sentPackets += s->sentPackets;
    bytes += double(s->Bytes());
    busiest = std::max(busiest, s->Cpu());
  }
  std::sort(delays.begin(), delays.end());
  auto pct = [&](double q) {
    return delays.empty() ? 0.0 : double(delays[size_t(q * double(delays.size() - 1))]) / 1000.0;
  };
  std::printf(
      "rooms %d, spectators %d each, %.1f s: %llu packets sent, %zu received (%.1f%%)\n"
      "delay through the server: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n"
      "server: %.1f%% of a core; memory %ld kB before the rooms, %ld kB with them "
      "(%.1f kB a room)\n"
      "traffic: %.0f bytes a second a room, to and from the server, ENet headers included\n"
      "generator: %d threads, the busiest %.0f%% of a core\n",
      rooms, spectators, wall, static_cast<unsigned long long>(sentPackets), delays.size(),
      sentPackets ? 100.0 * double(delays.size()) / double(sentPackets) : 0.0, pct(0.5), pct(0.99),
      delays.empty() ? 0.0 : double(delays.back()) / 1000.0, 100.0 * (cpu2 - cpu1) / wall, rss0,
      rss2, double(rss2 - rss0) / rooms, bytes / wall / rooms, threads, 100.0 * busiest / wall);
  shards.clear();
  enet_deinitialize();
  return 0;
}
