#pragma once
// The server's UDP port: ENet, many peers, channel 0 reliable and channel 1 unreliable and
// sequenced, as the game's own connection uses them.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/lobby.hpp"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;

namespace nd::server {

class EnetPort : public ClientLinks {
 public:
  // Client ids this port hands out start at `firstId` and count up.
  explicit EnetPort(ClientId firstId) : nextId_(firstId) {}
  ~EnetPort() override;

  // `peers`: the connections it can hold at once (ENet's limit is 4095).
  bool Open(const std::string& bind, uint16_t port, size_t peers, std::string& error);
  // Hands the lobby every event that has come, without waiting; returns the datagrams read.
  size_t Service(Lobby& lobby, int64_t nowMs);
  int Socket() const;     // to wait on: readable when a datagram has come
  uint16_t Port() const;  // the one it listens on: the system's choice when opened on 0
  // Sends what is queued now; at shutdown, for up to `waitMs` until every peer has gone.
  void Flush();
  void Linger(int waitMs);

  void Send(ClientId to, const std::vector<uint8_t>& message, bool reliable) override;
  void Drop(ClientId client) override;
  uint32_t RoundTripMs(ClientId client) const override;
  std::optional<net::PeerEndpoint> PublicEndpoint(ClientId client) const override;

  uint64_t SentBytes() const;
  uint64_t ReceivedBytes() const;

 private:
  void Handle(Lobby& lobby, ENetEvent& e, int64_t nowMs);
  void Reap(int64_t nowMs);

  ENetHost* host_ = nullptr;
  bool acquired_ = false;
  ClientId nextId_;
  std::unordered_map<ClientId, ENetPeer*> peers_;
  // Peers told to go, reset when they have not gone by the deadline.
  std::vector<std::pair<ENetPeer*, int64_t>> leaving_;
  int64_t now_ = 0;
};

}  // namespace nd::server
