#include "server/enet_port.hpp"

#include <enet/enet.h>

#include <algorithm>
#include <cstring>

namespace nd::server {

namespace {

constexpr size_t kChannels = 2;
// The lobby drops a client silent for 10 s; ENet's own timeout comes later, so that the
// lobby's rule, the same on every transport, is the one that decides.
constexpr enet_uint32 kPeerTimeoutMs = 15'000;
// A dropped peer that has not acknowledged its goodbye by then is cut off.
constexpr int64_t kGoodbyeMs = 2'000;
// One enet_host_service reads at most this many datagrams (ENet's own limit), and stops early
// at a connection or disconnection; a round reads on until the socket is empty, within reason.
constexpr enet_uint32 kEnetReadsPerCall = 256;
constexpr int kCallsPerRound = 64;
// ENet asks the system for 256 kB each way, about 300 of the game's small datagrams: at 500
// rooms, two milliseconds of traffic. A server whose core is shared with other work may be
// kept from reading for longer than that; the system grants at most net.core.rmem_max and
// wmem_max of this.
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;

ClientId IdOf(const ENetPeer* p) {
  return static_cast<ClientId>(reinterpret_cast<uintptr_t>(p->data));
}

std::string HostOf(const ENetAddress& a) {
  char text[64] = {};
  if (enet_address_get_host_ip(&a, text, sizeof text) != 0) return "?";
  return text;
}

}  // namespace

EnetPort::~EnetPort() {
  if (host_) enet_host_destroy(host_);
  if (acquired_) enet_deinitialize();
}

bool EnetPort::Open(const std::string& bind, uint16_t port, size_t peers, std::string& error) {
  if (enet_initialize() != 0) {
    error = "the network library did not start";
    return false;
  }
  acquired_ = true;
  ENetAddress at;
  at.host = ENET_HOST_ANY;
  at.port = port;
  if (!bind.empty() && enet_address_set_host_ip(&at, bind.c_str()) != 0) {
    error = "--bind " + bind + ": not an IPv4 address";
    return false;
  }
  host_ = enet_host_create(&at, std::min<size_t>(peers, ENET_PROTOCOL_MAXIMUM_PEER_ID), kChannels,
                           0, 0);
  if (!host_) {
    error = "cannot open UDP port " + std::to_string(port) + " (is another program using it?)";
    return false;
  }
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
  // Nothing the game says comes near these: a peer cannot make the server hold more.
  host_->maximumPacketSize = 4 * 1024;
  host_->maximumWaitingData = 64 * 1024;
  return true;
}

size_t EnetPort::Service(Lobby& lobby, int64_t nowMs) {
  now_ = nowMs;
  size_t heard = 0;
  bool more = true;
  for (int call = 0; more && call < kCallsPerRound; ++call) {
    const enet_uint32 before = host_->totalReceivedPackets;
    ENetEvent e;
    int got = enet_host_service(host_, &e, 0);
    // ENet's receiving stopped at a connection's event or at its limit: there may be more.
    more = got > 0 && e.type != ENET_EVENT_TYPE_RECEIVE;
    for (; got > 0; got = enet_host_check_events(host_, &e)) Handle(lobby, e, nowMs);
    const enet_uint32 read = host_->totalReceivedPackets - before;
    heard += read;
    more = more || read >= kEnetReadsPerCall;
  }
  Reap(nowMs);
  return heard;
}

void EnetPort::Handle(Lobby& lobby, ENetEvent& e, int64_t nowMs) {
  switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      const ClientId id = nextId_++;
      std::vector<uint8_t> refusal;
      const std::string host = HostOf(e.peer->address);
      enet_peer_timeout(e.peer, 0, kPeerTimeoutMs, kPeerTimeoutMs);
      if (!lobby.Connect(id, host, host + ":" + std::to_string(e.peer->address.port), nowMs,
                         refusal)) {
        e.peer->data = nullptr;
        ENetPacket* p =
            enet_packet_create(refusal.data(), refusal.size(), ENET_PACKET_FLAG_RELIABLE);
        if (p && enet_peer_send(e.peer, 0, p) != 0) enet_packet_destroy(p);
        enet_peer_disconnect_later(e.peer, 0);
        leaving_.emplace_back(e.peer, nowMs + kGoodbyeMs);
        break;
      }
      e.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      peers_[id] = e.peer;
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE:
      if (e.peer->data) {
        lobby.Receive(IdOf(e.peer), e.packet->data, e.packet->dataLength, nowMs);
      }
      enet_packet_destroy(e.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      std::erase_if(leaving_, [&e](const auto& l) { return l.first == e.peer; });
      if (e.peer->data) {
        const ClientId id = IdOf(e.peer);
        e.peer->data = nullptr;
        peers_.erase(id);
        lobby.Disconnect(id, nowMs);
      }
      break;
    default:
      break;
  }
}

int EnetPort::Socket() const {
  return static_cast<int>(host_->socket);
}

uint16_t EnetPort::Port() const {
  ENetAddress a{};
  return enet_socket_get_address(host_->socket, &a) == 0 ? a.port : 0;
}

void EnetPort::Reap(int64_t nowMs) {
  for (auto it = leaving_.begin(); it != leaving_.end();) {
    if (it->second <= nowMs) {
      enet_peer_reset(it->first);
      it = leaving_.erase(it);
    } else {
      ++it;
    }
  }
}

void EnetPort::Flush() {
  enet_host_flush(host_);
}

void EnetPort::Linger(int waitMs) {
  const enet_uint32 start = enet_time_get();
  ENetEvent e;
  while (!leaving_.empty() && enet_time_get() - start < static_cast<enet_uint32>(waitMs)) {
    if (enet_host_service(host_, &e, 10) <= 0) continue;
    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
      std::erase_if(leaving_, [&e](const auto& l) { return l.first == e.peer; });
    }
  }
}

void EnetPort::Send(ClientId to, const std::vector<uint8_t>& message, bool reliable) {
  auto it = peers_.find(to);
  if (it == peers_.end()) return;
  ENetPacket* p =
      enet_packet_create(message.data(), message.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (p && enet_peer_send(it->second, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
}

void EnetPort::Drop(ClientId client) {
  auto it = peers_.find(client);
  if (it == peers_.end()) return;
  ENetPeer* peer = it->second;
  peer->data = nullptr;
  peers_.erase(it);
  enet_peer_disconnect_later(peer, 0);
  leaving_.emplace_back(peer, now_ + kGoodbyeMs);
}

uint32_t EnetPort::RoundTripMs(ClientId client) const {
  auto it = peers_.find(client);
  return it == peers_.end() ? 0 : it->second->roundTripTime;
}

std::optional<net::PeerEndpoint> EnetPort::PublicEndpoint(ClientId client) const {
  auto it = peers_.find(client);
  if (it == peers_.end()) return std::nullopt;
  net::PeerEndpoint e;
  std::memcpy(e.ipv4.data(), &it->second->address.host, e.ipv4.size());  // in network order
  e.port = it->second->address.port;
  return e;
}

uint64_t EnetPort::SentBytes() const {
  return host_->totalSentData;
}
uint64_t EnetPort::ReceivedBytes() const {
  return host_->totalReceivedData;
}

}  // namespace nd::server
