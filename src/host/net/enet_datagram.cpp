#include "host/net/enet_datagram.hpp"

#include <enet/enet.h>

#include <cstring>
#include <mutex>

namespace nd::net {

namespace {

constexpr size_t kChannels = 2;
constexpr uint8_t kReliableChannel = 0;
constexpr uint8_t kUnreliableChannel = 1;
// Connections a listener holds at once while it waits for the one that says a valid hello; a
// crowd of silent ones then leaves room for the player.
constexpr size_t kListenerConnections = 128;
// ENet resends an unacknowledged reliable message after a round-trip timeout that doubles with
// every try, and by default gives up on the peer when one goes unanswered for long enough. At
// 10 % loss each way a message and its acknowledgement both get through only four times in
// five, so now and then ENet's own keep-alive ping failed five times in a row: its next try
// lay past the give-up limit and ENet ended a game whose packets were flowing well both ways.
// The game has rules of its own for a peer gone quiet (5 s in a game, 10 s for an answer), so
// ENet is told to wait far longer than any of them and never decides alone.
constexpr enet_uint32 kTimeoutLimit = 1024;  // tries' worth of the first round-trip timeout
constexpr enet_uint32 kTimeoutMs = 10 * 60 * 1000;

void TimeoutsOf(ENetPeer* peer) {
  enet_peer_timeout(peer, kTimeoutLimit, kTimeoutMs, kTimeoutMs);
}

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

const char* CommandName(uint8_t command) {
  switch (command & ENET_PROTOCOL_COMMAND_MASK) {
    case ENET_PROTOCOL_COMMAND_CONNECT:
      return "connection request";
    case ENET_PROTOCOL_COMMAND_VERIFY_CONNECT:
      return "connection answer";
    case ENET_PROTOCOL_COMMAND_DISCONNECT:
      return "goodbye";
    case ENET_PROTOCOL_COMMAND_PING:
      return "keep-alive ping";
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
      return "reliable message";
    default:
      return "command";
  }
}

// ENet's clock is in milliseconds and wraps.
uint32_t Since(uint32_t now, uint32_t then) {
  return now - then;
}

// The oldest reliable command still waiting for its acknowledgement, as it stood just before
// ENet last ran: when ENet gives up on a peer it wipes the peer, and this is what tells why.
struct Overdue {
  bool waiting = false;
  uint8_t command = 0;
  uint16_t sequence = 0;
  uint16_t attempts = 0;
  uint32_t timeoutMs = 0;  // the round-trip timeout of its latest try
  uint32_t firstSent = 0;  // when ENet started counting the peer as unanswering
  uint32_t roundTripMs = 0, varianceMs = 0, lastAcknowledged = 0, timeoutMinimum = 0;

  static Overdue Of(const ENetPeer* peer) {
    Overdue o;
    auto* list = const_cast<ENetList*>(&peer->sentReliableCommands);
    if (enet_list_empty(list)) return o;
    const auto* c = reinterpret_cast<const ENetOutgoingCommand*>(enet_list_front(list));
    o.waiting = true;
    o.command = c->command.header.command;
    o.sequence = c->reliableSequenceNumber;
    o.attempts = c->sendAttempts;
    o.timeoutMs = c->roundTripTimeout;
    o.firstSent = peer->earliestTimeout ? peer->earliestTimeout : c->sentTime;
    o.roundTripMs = peer->roundTripTime;
    o.varianceMs = peer->roundTripTimeVariance;
    o.lastAcknowledged = peer->lastReceiveTime;
    o.timeoutMinimum = peer->timeoutMinimum;
    return o;
  }

  // Empty when ENet cannot have given up on its own: the other side closed the connection.
  std::string Why(uint32_t now) const {
    if (!waiting || Since(now, firstSent) < timeoutMinimum) return "";
    return std::string("no acknowledgement of ENet's ") + CommandName(command) + " #" +
           std::to_string(sequence) + " after " + std::to_string(attempts) + " tries over " +
           std::to_string(Since(now, firstSent)) + " ms (round-trip timeout " +
           std::to_string(timeoutMs) + " ms, round trip " + std::to_string(roundTripMs) + " ± " +
           std::to_string(varianceMs) + " ms, last acknowledgement " +
           std::to_string(Since(now, lastAcknowledged)) + " ms before)";
  }
};

uint32_t IdOf(const ENetPeer* peer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
}

class EnetDatagram : public Datagram, public RawDatagrams {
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
    host_ = enet_host_create(bind, bind ? kListenerConnections : 1, kChannels, 0, 0);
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
    peer_->data = reinterpret_cast<void*>(uintptr_t{++lastId_});
    TimeoutsOf(peer_);
    return true;
  }

  DatagramEvent Poll(int timeoutMs) override {
    DatagramEvent out;
    if (peer_) overdue_ = Overdue::Of(peer_);
    ENetEvent e;
    if (Service(&e, static_cast<enet_uint32>(timeoutMs < 0 ? 0 : timeoutMs)) <= 0) return out;
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (peer_ && peer_ != e.peer) {  // one game at a time
          enet_peer_reset(e.peer);
          break;
        }
        if (!peer_) e.peer->data = reinterpret_cast<void*>(uintptr_t{++lastId_});
        TimeoutsOf(e.peer);
        out.type = DatagramEvent::Type::Connected;
        out.from = IdOf(e.peer);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (!peer_ || e.peer == peer_) {
          out.type = DatagramEvent::Type::Received;
          out.from = IdOf(e.peer);
          out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
        }
        enet_packet_destroy(e.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (e.peer == peer_) {
          peer_ = nullptr;
          out.why = overdue_.Why(enet_time_get());
        } else if (peer_) {
          break;  // one dropped before the game began
        }
        out.type = DatagramEvent::Type::Disconnected;
        out.from = IdOf(e.peer);
        break;
      default:
        break;
    }
    return out;
  }

  bool Send(const std::vector<uint8_t>& message, bool reliable) override {
    return SendOn(peer_, message, reliable);
  }

  void Flush() override { enet_host_flush(host_); }

  void Close(int waitMs) override {
    if (!peer_) return;
    enet_peer_disconnect_later(peer_, 0);
    ENetEvent e;
    enet_uint32 start = enet_time_get();
    while (peer_ && enet_time_get() - start < static_cast<enet_uint32>(waitMs)) {
      if (Service(&e, 10) <= 0) continue;
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer_) peer_ = nullptr;
    }
    if (peer_) enet_peer_reset(peer_);
    peer_ = nullptr;
  }

  // ENet counts every datagram the socket receives, plain ones too, but only its own it sends.
  Traffic Counted() const override {
    return {host_->totalSentData + rawSent_, host_->totalReceivedData};
  }

  uint32_t RoundTripMs() const override { return peer_ ? peer_->roundTripTime : 0; }

  void Choose(uint32_t connection) override {
    ENetPeer* chosen = Find(connection);
    if (!chosen || chosen == peer_) return;
    for (size_t i = 0; i < host_->peerCount; ++i) {
      ENetPeer* p = &host_->peers[i];
      if (p != chosen && p->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(p, 0);
    }
    peer_ = chosen;
  }

  void Dismiss(uint32_t connection, const std::vector<uint8_t>& farewell) override {
    if (ENetPeer* p = Find(connection)) {
      SendOn(p, farewell, true);
      enet_peer_disconnect_later(p, 0);
      enet_host_flush(host_);
    }
  }

  void Drop(uint32_t connection) override {
    if (ENetPeer* p = Find(connection)) enet_peer_disconnect_now(p, 0);
  }

  RawDatagrams* Raw() override { return this; }

  bool SendTo(const PeerEndpoint& to, const std::vector<uint8_t>& bytes) override {
    ENetAddress a;
    std::memcpy(&a.host, to.ipv4.data(), to.ipv4.size());  // in network order
    a.port = to.port;
    ENetBuffer b;
    b.data = const_cast<uint8_t*>(bytes.data());
    b.dataLength = bytes.size();
    if (enet_socket_send(host_->socket, &a, &b, 1) != static_cast<int>(bytes.size())) return false;
    rawSent_ += bytes.size();
    return true;
  }

  void Listen(Claim ours, Take take) override {
    claim_ = std::move(ours);
    take_ = std::move(take);
    host_->intercept = claim_ ? &Intercept : nullptr;
  }

 private:
  // ENet's host has no place for a pointer of ours: the one serviced now is remembered here.
  static inline thread_local EnetDatagram* servicing_ = nullptr;

  int Service(ENetEvent* e, enet_uint32 timeoutMs) {
    servicing_ = this;
    const int got = enet_host_service(host_, e, timeoutMs);
    servicing_ = nullptr;
    return got;
  }

  // Every datagram the socket receives comes here first; the claimed ones go no further.
  static int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
    EnetDatagram* self = servicing_;
    if (!self || self->host_ != host || !self->claim_ ||
        !self->claim_(host->receivedData, host->receivedDataLength)) {
      return 0;
    }
    PeerEndpoint from;
    std::memcpy(from.ipv4.data(), &host->receivedAddress.host, from.ipv4.size());
    from.port = host->receivedAddress.port;
    self->take_(from, host->receivedData, host->receivedDataLength);
    return 1;
  }

  ENetPeer* Find(uint32_t connection) const {
    for (size_t i = 0; i < host_->peerCount; ++i) {
      ENetPeer* p = &host_->peers[i];
      if (p->state != ENET_PEER_STATE_DISCONNECTED && IdOf(p) == connection) return p;
    }
    return nullptr;
  }

  static bool SendOn(ENetPeer* peer, const std::vector<uint8_t>& message, bool reliable) {
    if (!peer || peer->state != ENET_PEER_STATE_CONNECTED) return false;
    ENetPacket* p = enet_packet_create(message.data(), message.size(),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!p) return false;
    if (enet_peer_send(peer, reliable ? kReliableChannel : kUnreliableChannel, p) != 0) {
      enet_packet_destroy(p);
      return false;
    }
    return true;
  }

  bool acquired_ = false;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;  // the game's connection, once there is one
  uint32_t lastId_ = 0;
  Overdue overdue_;
  Claim claim_;
  Take take_;
  uint64_t rawSent_ = 0;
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
