#include "host/net/enet_datagram.hpp"

#include <enet/enet.h>

#include <mutex>

namespace nd::net {

namespace {

constexpr size_t kChannels = 2;
constexpr uint8_t kReliableChannel = 0;
constexpr uint8_t kUnreliableChannel = 1;
// ENet gives up on a peer that acknowledges nothing for this long; the game's own silence
// limit (5 s) comes first.
constexpr enet_uint32 kPeerTimeoutMs = 8'000;

// ENet's global set-up, once per process for as long as any connection lives.
class EnetLibrary {
 public:
  static bool Acquire() {
    std::lock_guard lock(mutex_);
    if (users_ == 0 && enet_initialize() != 0) return false;
    ++users_;
    return true;
  }
  static void Release() {
    std::lock_guard lock(mutex_);
    if (--users_ == 0) enet_deinitialize();
  }

 private:
  static inline std::mutex mutex_;
  static inline int users_ = 0;
};

class EnetDatagram : public Datagram {
 public:
  ~EnetDatagram() override {
    if (host_) enet_host_destroy(host_);
    if (acquired_) EnetLibrary::Release();
  }

  bool Open(const ENetAddress* bind, std::string& error) {
    if (!EnetLibrary::Acquire()) {
      error = "the network library did not start";
      return false;
    }
    acquired_ = true;
    host_ = enet_host_create(bind, 1, kChannels, 0, 0);
    if (!host_) {
      error = bind ? "cannot open that port (is another program using it?)"
                   : "cannot open a network socket";
      return false;
    }
    return true;
  }

  bool Connect(const ENetAddress& to, std::string& error) {
    peer_ = enet_host_connect(host_, &to, kChannels, 0);
    if (!peer_) {
      error = "cannot start connecting";
      return false;
    }
    enet_peer_timeout(peer_, 0, kPeerTimeoutMs, kPeerTimeoutMs);
    return true;
  }

  DatagramEvent Poll(int timeoutMs) override {
    DatagramEvent out;
    ENetEvent e;
    if (enet_host_service(host_, &e, static_cast<enet_uint32>(timeoutMs < 0 ? 0 : timeoutMs)) <=
        0) {
      return out;
    }
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (peer_ && peer_ != e.peer) {  // one game at a time
          enet_peer_reset(e.peer);
          break;
        }
        peer_ = e.peer;
        enet_peer_timeout(peer_, 0, kPeerTimeoutMs, kPeerTimeoutMs);
        out.type = DatagramEvent::Type::Connected;
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (e.peer == peer_) {
          out.type = DatagramEvent::Type::Received;
          out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        }
        enet_packet_destroy(e.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (e.peer == peer_) {
          peer_ = nullptr;
          out.type = DatagramEvent::Type::Disconnected;
        }
        break;
      default:
        break;
    }
    return out;
  }

  bool Send(const std::vector<uint8_t>& message, bool reliable) override {
    if (!peer_ || peer_->state != ENET_PEER_STATE_CONNECTED) return false;
    ENetPacket* p = enet_packet_create(message.data(), message.size(),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!p) return false;
    if (enet_peer_send(peer_, reliable ? kReliableChannel : kUnreliableChannel, p) != 0) {
      enet_packet_destroy(p);
      return false;
    }
    return true;
  }

  void Flush() override { enet_host_flush(host_); }

  void Close(int waitMs) override {
    if (!peer_) return;
    enet_peer_disconnect_later(peer_, 0);
    ENetEvent e;
    enet_uint32 start = enet_time_get();
    while (peer_ && enet_time_get() - start < static_cast<enet_uint32>(waitMs)) {
      if (enet_host_service(host_, &e, 10) <= 0) continue;
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer_) peer_ = nullptr;
    }
    if (peer_) enet_peer_reset(peer_);
    peer_ = nullptr;
  }

  Traffic Counted() const override { return {host_->totalSentData, host_->totalReceivedData}; }

  uint32_t RoundTripMs() const override { return peer_ ? peer_->roundTripTime : 0; }

 private:
  bool acquired_ = false;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
};

bool Resolve(const std::string& name, uint16_t port, ENetAddress& out, std::string& error) {
  out.port = port;
  out.host = ENET_HOST_ANY;
  if (name.empty()) return true;
  if (enet_address_set_host(&out, name.c_str()) != 0) {
    error = "cannot find the address " + name;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Datagram> ListenEnet(const std::string& bindAddress, uint16_t port,
                                     std::string& error) {
  auto d = std::make_unique<EnetDatagram>();
  ENetAddress at;
  if (!EnetLibrary::Acquire()) {
    error = "the network library did not start";
    return nullptr;
  }
  bool resolved = Resolve(bindAddress, port, at, error);
  EnetLibrary::Release();
  if (!resolved || !d->Open(&at, error)) return nullptr;
  return d;
}

std::unique_ptr<Datagram> ConnectEnet(const std::string& host, uint16_t port, std::string& error) {
  auto d = std::make_unique<EnetDatagram>();
  ENetAddress to;
  if (!d->Open(nullptr, error) || !Resolve(host, port, to, error) || !d->Connect(to, error)) {
    return nullptr;
  }
  return d;
}

}  // namespace nd::net
