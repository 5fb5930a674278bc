// The match server's ports on loopback: one round hears everything that has come to the UDP
// port, and the loop's sleep on the WebSocket port's Asio ends when the UDP socket has a
// datagram.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "server/both_ports.hpp"
#include "server/enet_port.hpp"
#include "server/lobby.hpp"
#include "server/steady_ms.hpp"
#include "server/ws_port.hpp"

namespace nd::server {
namespace {

using Clock = std::chrono::steady_clock;

bool Readable(int socket) {
  pollfd p{socket, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

TEST(EnetPortTest, OneRoundHearsMoreThanEnetReadsInOneCall) {
  ASSERT_EQ(enet_initialize(), 0);
  EnetPort udp(1);
  std::string error;
  ASSERT_TRUE(udp.Open("127.0.0.1", 0, 16, error)) << error;
  Lobby lobby(
      udp, Limits{}, [](const std::string&) {}, [] { return uint64_t{42}; });

  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  ASSERT_NE(client, nullptr);
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = udp.Port();
  ENetPeer* peer = enet_host_connect(client, &to, 2, 0);
  ASSERT_NE(peer, nullptr);
  for (int i = 0; i < 2'000 && (peer->state != ENET_PEER_STATE_CONNECTED || !lobby.Clients());
       ++i) {
    ENetEvent e;
    enet_host_service(client, &e, 1);
    udp.Service(lobby, SteadyMs());
  }
  ASSERT_EQ(lobby.Clients(), 1u);

  // Each its own datagram, none a message the lobby can read: each is counted as malformed.
  constexpr int kDatagrams = 300;  // beyond the 256 ENet reads in one call
  const uint8_t junk[] = {0xFF, 0x00, 0x7E};
  for (int i = 0; i < kDatagrams; ++i) {
    enet_peer_send(peer, 1, enet_packet_create(junk, sizeof junk, 0));
    enet_host_flush(client);
  }
  pollfd p{udp.Socket(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5'000), 1);
  EXPECT_GE(udp.Service(lobby, SteadyMs()), size_t{kDatagrams});
  EXPECT_EQ(lobby.Count().malformed, uint64_t{kDatagrams});
  EXPECT_FALSE(Readable(udp.Socket()));

  enet_host_destroy(client);
  enet_deinitialize();
}

// A UDP socket on loopback and a way to send it a datagram.
class Datagrams {
 public:
  Datagrams() {
    in_ = socket(AF_INET, SOCK_DGRAM, 0);
    out_ = socket(AF_INET, SOCK_DGRAM, 0);
    at_.sin_family = AF_INET;
    at_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(in_, reinterpret_cast<sockaddr*>(&at_), sizeof at_);
    socklen_t size = sizeof at_;
    getsockname(in_, reinterpret_cast<sockaddr*>(&at_), &size);
  }
  ~Datagrams() {
    close(in_);
    close(out_);
  }
  int Socket() const { return in_; }
  void Send() const {
    const char byte = 1;
    sendto(out_, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&at_), sizeof at_);
  }

 private:
  int in_ = -1, out_ = -1;
  sockaddr_in at_{};
};

TEST(WsPortTest, SleepEndsWhenTheOtherSocketCanBeRead) {
  WsPort ws(kFirstWebSocketId);
  std::string error;
  ASSERT_TRUE(ws.Open("127.0.0.1", 0, "", "", error)) << error;
  struct Case {
    const char* what;
    bool before, during;
  };
  // One socket throughout, as the server's: each case reads what the one before left.
  Datagrams d;
  ASSERT_TRUE(ws.Watch(d.Socket()));
  char drain[16];
  for (const Case& c : {Case{"nothing comes: it sleeps to the end", false, false},
                        Case{"a datagram waits already", true, false},
                        Case{"a datagram comes while it sleeps", false, true},
                        Case{"one waits, and another comes", true, true}}) {
    SCOPED_TRACE(c.what);
    while (recv(d.Socket(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    if (c.before) d.Send();
    // Long enough that ending by the deadline cannot pass for waking on the datagram.
    const auto limit = c.before || c.during ? std::chrono::seconds(60) : std::chrono::seconds(0);
    const auto start = Clock::now();
    std::thread late;
    if (c.during) {
      late = std::thread([&d] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        d.Send();
      });
    }
    ws.RunUntilReadable(start + limit + std::chrono::milliseconds(30));
    if (late.joinable()) late.join();
    EXPECT_EQ(Readable(d.Socket()), c.before || c.during);
    if (c.before || c.during) {
      EXPECT_LT(Clock::now() - start, limit / 2);
    }
  }
}

}  // namespace
}  // namespace nd::server
