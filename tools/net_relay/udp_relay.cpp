// A poor network on one machine, for the networked tests: a UDP relay on 127.0.0.1 that holds
// each datagram back by a seeded random delay (so some overtake others) and drops a seeded
// share of them, both ways. One client, one server; it ends by itself. A partition drops
// everything both ways for a while, from a moment counted from the first datagram. Like a home
// router, it lets in on the server's side only what comes from the server: a third party that
// sends to the address the server sees for the client (a peer trying the direct way) is
// dropped and counted.
//
//   udp_relay --listen PORT --to PORT [--seed N] [--delay MS] [--jitter MS] [--loss PERCENT]
//             [--seconds S] [--idle S] [--partition-at S --partition-for S]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopping = 0;
void Stop(int) {
  stopping = 1;
}

struct Options {
  int listen = 0, to = 0;
  uint64_t seed = 1;
  double delayMs = 0, jitterMs = 0, lossPercent = 0;
  double seconds = 120, idleSeconds = 15;
  double partitionAt = 0, partitionFor = 0;
};

struct Held {
  Clock::time_point due;
  uint64_t order;  // ties leave in arrival order
  bool toServer;
  std::vector<uint8_t> data;
  bool operator>(const Held& o) const { return due != o.due ? due > o.due : order > o.order; }
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "udp_relay: %s\n", why);
  std::exit(2);
}

double Number(const char* text, double lo, double hi, const char* name) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (!end || *end || v < lo || v > hi) Usage((std::string("bad value for ") + name).c_str());
  return v;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string n = argv[i];
    const char* v = argv[i + 1];
    if (n == "--listen")
      o.listen = static_cast<int>(Number(v, 1, 65535, "--listen"));
    else if (n == "--to")
      o.to = static_cast<int>(Number(v, 1, 65535, "--to"));
    else if (n == "--seed")
      o.seed = static_cast<uint64_t>(Number(v, 0, 1e15, "--seed"));
    else if (n == "--delay")
      o.delayMs = Number(v, 0, 2000, "--delay");
    else if (n == "--jitter")
      o.jitterMs = Number(v, 0, 2000, "--jitter");
    else if (n == "--loss")
      o.lossPercent = Number(v, 0, 100, "--loss");
    else if (n == "--seconds")
      o.seconds = Number(v, 1, 600, "--seconds");
    else if (n == "--idle")
      o.idleSeconds = Number(v, 1, 600, "--idle");
    else if (n == "--partition-at")
      o.partitionAt = Number(v, 0, 600, "--partition-at");
    else if (n == "--partition-for")
      o.partitionFor = Number(v, 0, 600, "--partition-for");
    else
      Usage(("unknown option " + n).c_str());
  }
  if (argc % 2 == 0) Usage("options come in pairs");
  if (!o.listen || !o.to) Usage("--listen PORT and --to PORT are needed");
  return o;
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int Socket(int port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) Usage("no socket");
  sockaddr_in a = Loopback(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "udp_relay: cannot bind 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  const int clientSide = Socket(o.listen);
  const int serverSide = Socket(0);
  const sockaddr_in server = Loopback(o.to);
  sockaddr_in client{};

  std::mt19937_64 random(o.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held;
  uint64_t order = 0, overtaken = 0;
  Clock::time_point lastDue{};
  // Each way's figures, so that a test that fails for silence tells where it came from.
  struct Way {
    uint64_t forwarded = 0, dropped = 0, failed = 0;
    int lastError = 0;
    Clock::time_point lastIn{}, lastOut{};
    Clock::duration longestIn{}, longestOut{};
  };
  Way ways[2];  // from the client to the server, and back
  const auto note = [](Clock::time_point& last, Clock::duration& longest) {
    const Clock::time_point now = Clock::now();
    if (last != Clock::time_point{}) longest = std::max(longest, now - last);
    last = now;
  };

  const Clock::time_point start = Clock::now();
  const auto end = start + std::chrono::duration<double>(o.seconds);
  Clock::time_point lastPacket = start;
  Clock::time_point first{};  // the first datagram, from which a partition is timed
  uint64_t partitioned = 0, strangers = 0;
  const auto inPartition = [&](Clock::time_point now) {
    if (o.partitionFor <= 0 || first == Clock::time_point{}) return false;
    const double s = std::chrono::duration<double>(now - first).count();
    return s >= o.partitionAt && s < o.partitionAt + o.partitionFor;
  };
  std::vector<uint8_t> buffer(65536);

  while (!stopping && Clock::now() < end &&
         Clock::now() - lastPacket < std::chrono::duration<double>(o.idleSeconds)) {
    int waitMs = 50;
    if (!held.empty()) {
      auto until = std::chrono::ceil<std::chrono::milliseconds>(held.top().due - Clock::now());
      waitMs = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(until.count(), 50)));
    }
    pollfd fds[2] = {{clientSide, POLLIN, 0}, {serverSide, POLLIN, 0}};
    poll(fds, 2, waitMs);
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      const bool toServer = i == 0;
      if (toServer) client = from;
      if (!toServer &&
          (from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port)) {
        ++strangers;
        continue;
      }
      lastPacket = Clock::now();
      if (first == Clock::time_point{}) first = lastPacket;
      if (inPartition(lastPacket)) {
        ++partitioned;
        continue;
      }
      Way& way = ways[i];
      note(way.lastIn, way.longestIn);
      if (unit(random) * 100.0 < o.lossPercent) {
        ++way.dropped;
        continue;
      }
      double ms = o.delayMs + (unit(random) * 2 - 1) * o.jitterMs;
      auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double, std::milli>(std::max(0.0, ms)));
      if (due < lastDue) ++overtaken;
      lastDue = std::max(lastDue, due);
      held.push({due, order++, toServer, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
    }
    while (!held.empty() && held.top().due <= Clock::now()) {
      const Held& h = held.top();
      Way& way = ways[h.toServer ? 0 : 1];
      const int socket = h.toServer ? serverSide : clientSide;
      const sockaddr_in& to = h.toServer ? server : client;
      // Before the client is known (never seen), a datagram for it fails and counts so.
      const ssize_t sent = sendto(socket, h.data.data(), h.data.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (sent < 0) {
        ++way.failed;
        way.lastError = errno;
      } else {
        ++way.forwarded;
        note(way.lastOut, way.longestOut);
      }
      held.pop();
    }
  }
  const auto ms = [](Clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  std::printf("udp_relay: %llu overtaken", static_cast<unsigned long long>(overtaken));
  if (o.partitionFor > 0) {
    std::printf(", %llu lost in the partition", static_cast<unsigned long long>(partitioned));
  }
  if (strangers) {
    std::printf(", %llu from others than the server dropped",
                static_cast<unsigned long long>(strangers));
  }
  const char* names[2] = {"client to server", "server to client"};
  for (int i = 0; i < 2; ++i) {
    const Way& w = ways[i];
    std::printf(
        "; %s: %llu forwarded, %llu dropped, %llu failed%s%s, longest silence in %lld ms, "
        "out %lld ms",
        names[i], static_cast<unsigned long long>(w.forwarded),
        static_cast<unsigned long long>(w.dropped), static_cast<unsigned long long>(w.failed),
        w.failed ? " " : "", w.failed ? std::strerror(w.lastError) : "", ms(w.longestIn),
        ms(w.longestOut));
  }
  std::printf("\n");
  close(clientSide);
  close(serverSide);
  return 0;
}
