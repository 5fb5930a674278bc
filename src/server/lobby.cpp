#include "server/lobby.hpp"

#include <sys/random.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "host/net/packet_codec.hpp"
#include "host/net/room_code.hpp"
#include "host/net/room_codec.hpp"

namespace nd::server {

using net::CloseReason;
using net::RefuseReason;

namespace {

// Catching up a late spectator: this many messages of keys per flush and side, so that one
// spectator's history never crowds the players' packets out.
constexpr size_t kCatchUpMessages = 16;

enum class Role { None, Player, Spectator };

struct Client {
  std::string address, endpoint;
  int64_t lastHeard = 0;
  Role role = Role::None;
  std::string room;
  int seat = 0;  // a player's: 0 made the room (and hosts the game), 1 joined it
  bool keysRefused = false;
  // A spectator's progress through each side's keys.
  bool startSent = false;
  size_t keysSent[2] = {0, 0};
  uint64_t horizonSent[2] = {0, 0};
};

struct Room {
  std::string code;
  ClientId seat[2] = {0, 0};
  bool joined = false;  // a second player came: no one else ever takes a seat
  int64_t created = 0;
  int64_t emptySince = -1;
  std::vector<ClientId> spectators;
  bool welcomed = false;  // the host's welcome went through: the game is agreed
  net::Welcome welcome;
  net::MatchStart start;
  net::Side hostSide = net::Side::Left;
  KeyStream keys[2];  // by side
};

std::string Shown(const std::string& code) {
  return "room " + net::ShowRoomCode(code);
}

// A refused packet of keys beside what the room holds of that side, to tell a lie from a fault.
std::string Described(const Room& room, const net::Input& in) {
  const KeyStream& held = room.keys[static_cast<int>(in.side)];
  std::string s = std::string(net::SideName(in.side)) + " keys " + std::to_string(in.firstSeq) +
                  "+" + std::to_string(in.keys.size());
  if (!in.keys.empty()) s += " from time " + std::to_string(in.keys.front().time);
  s += ", horizon " + std::to_string(in.horizon) + "; held " + std::to_string(held.Keys().size()) +
       " keys";
  if (!held.Keys().empty()) s += " to time " + std::to_string(held.Keys().back().time);
  return s + ", horizon " + std::to_string(held.Horizon()) +
         (room.welcomed ? "" : ", no welcome yet");
}

}  // namespace

struct Lobby::Impl {
  Impl(ClientLinks& l, Limits lim, std::function<void(const std::string&)> lg,
       std::function<uint64_t()> bits, Counters& c)
      : links(l),
        limits(lim),
        log(std::move(lg)),
        codeBits(std::move(bits)),
        counters(c),
        creates(lim.createsPerMinute, 100'000),
        failedJoins(lim.failedJoinsPerMinute, 100'000) {}

  ClientLinks& links;
  Limits limits;
  std::function<void(const std::string&)> log;
  std::function<uint64_t()> codeBits;
  Counters& counters;
  RateLimit creates, failedJoins;
  std::unordered_map<ClientId, Client> clients;
  std::unordered_map<std::string, size_t> perAddress;
  std::map<std::string, Room> rooms;
  int64_t lastScan = INT64_MIN / 2;
  int64_t lastPrune = 0;

  void Say(ClientId to, const net::RoomMessage& m) { links.Send(to, net::EncodeRoom(m), true); }

  void Refuse(ClientId to, RefuseReason why, const std::string& message) {
    Say(to, net::RoomRefused{why, message});
  }

  // Forgets the client and has its connection closed.
  void Forget(ClientId id) {
    auto it = clients.find(id);
    if (it == clients.end()) return;
    if (auto a = perAddress.find(it->second.address); a != perAddress.end() && --a->second == 0) {
      perAddress.erase(a);
    }
    clients.erase(it);
    links.Drop(id);
  }

  void Close(ClientId id, CloseReason why, const std::string& message, int64_t nowMs) {
    Say(id, net::RoomClosed{why, message});
    Leave(id, nowMs);
    Forget(id);
  }

  // Takes the client out of its room; the room itself ends by the rules in Tick.
  void Leave(ClientId id, int64_t nowMs) {
    Client& c = clients.at(id);
    auto r = rooms.find(c.room);
    const Role role = c.role;
    c.role = Role::None;
    if (r == rooms.end()) return;
    Room& room = r->second;
    if (role == Role::Spectator) {
      std::erase(room.spectators, id);
      log(Shown(room.code) + ": a spectator left (" + c.endpoint + "), " +
          std::to_string(room.spectators.size()) + " watching");
      return;
    }
    if (role != Role::Player) return;
    room.seat[c.seat] = 0;
    log(Shown(room.code) + ": the " + (c.seat == 0 ? "first" : "second") + " player left (" +
        c.endpoint + ")");
    const ClientId other = room.seat[1 - c.seat];
    if (other) {
      Say(other, net::RoomClosed{CloseReason::PeerLeft, "the other player's connection is gone"});
    }
    if (!room.seat[0] && !room.seat[1]) room.emptySince = nowMs;
  }

  // 2^40 codes for a few thousand rooms: only a broken generator finds none free.
  std::optional<std::string> NewCode() {
    for (int tries = 0; tries < 64; ++tries) {
      std::string code = net::RoomCodeFromBits(codeBits());
      if (!rooms.count(code)) return code;
    }
    return std::nullopt;
  }

  void Create(ClientId id, Client& c, const net::RoomCreate& m, int64_t now) {
    if (c.role != Role::None) return Refuse(id, RefuseReason::NotAllowed, "already in a room");
    if (m.protocol != net::kRoomProtocolVersion) return WrongVersion(id, m.protocol);
    if (rooms.size() >= limits.maxRooms) {
      return Refuse(id, RefuseReason::ServerFull, "server full: no room for a new game");
    }
    if (!creates.Take(c.address, now)) {
      return Refuse(id, RefuseReason::TooManyTries,
                    "too many rooms made from this address: try again in a minute");
    }
    std::optional<std::string> code = NewCode();
    if (!code) return Refuse(id, RefuseReason::ServerFull, "server full: no free room code");
    Room room;
    room.code = *code;
    room.created = now;
    room.seat[0] = id;
    c.role = Role::Player;
    c.room = room.code;
    c.seat = 0;
    ++counters.roomsMade;
    Say(id, net::RoomCreated{room.code});
    log(Shown(room.code) + ": made by " + c.endpoint);
    rooms.emplace(room.code, std::move(room));
  }

  void WrongVersion(ClientId id, uint16_t protocol) {
    Refuse(id, RefuseReason::WrongVersion,
           "this server speaks room protocol " + std::to_string(net::kRoomProtocolVersion) +
               ", the program " + std::to_string(protocol) + ": update one of them");
  }

  // The room a join or watch names, or none after the refusal (which counts as a failed join).
  Room* Find(ClientId id, Client& c, uint16_t protocol, const std::string& code, int64_t now) {
    if (c.role != Role::None) {
      Refuse(id, RefuseReason::NotAllowed, "already in a room");
      return nullptr;
    }
    if (protocol != net::kRoomProtocolVersion) {
      WrongVersion(id, protocol);
      return nullptr;
    }
    if (failedJoins.Spent(c.address, now)) {
      Refuse(id, RefuseReason::TooManyTries,
             "too many unknown rooms asked for from this address: try again in a minute");
      return nullptr;
    }
    auto r = rooms.find(code);
    if (r == rooms.end()) {
      failedJoins.Take(c.address, now);
      Refuse(id, RefuseReason::UnknownRoom, "there is no " + Shown(code) + " on this server");
      return nullptr;
    }
    return &r->second;
  }

  void Join(ClientId id, Client& c, const net::RoomJoin& m, int64_t now) {
    Room* room = Find(id, c, m.protocol, m.code, now);
    if (!room) return;
    if (!room->joined && !room->seat[0]) {
      failedJoins.Take(c.address, now);
      return Refuse(id, RefuseReason::UnknownRoom,
                    Shown(m.code) + " has closed: the player who made it left");
    }
    if (room->joined) {
      failedJoins.Take(c.address, now);
      return Refuse(id, RefuseReason::RoomFull,
                    Shown(m.code) + " already has its two players: watch it with --watch");
    }
    room->seat[1] = id;
    room->joined = true;
    c.role = Role::Player;
    c.room = room->code;
    c.seat = 1;
    Say(id, net::RoomReady{links.RoundTripMs(room->seat[0])});
    Say(room->seat[0], net::RoomReady{links.RoundTripMs(id)});
    Introduce(*room);
    log(Shown(room->code) + ": joined by " + c.endpoint + "; the game begins");
  }

  // Both players on UDP learn each other's public address and a secret of the room's, to try
  // the direct way between them; the relay goes on beside it, whatever they find.
  void Introduce(const Room& room) {
    const std::optional<net::PeerEndpoint> first = links.PublicEndpoint(room.seat[0]);
    const std::optional<net::PeerEndpoint> second = links.PublicEndpoint(room.seat[1]);
    if (!first || !second) return;
    const uint64_t token = codeBits();
    Say(room.seat[0], net::RoomIntroduce{*second, token, 0});
    Say(room.seat[1], net::RoomIntroduce{*first, token, 1});
  }

  void Watch(ClientId id, Client& c, const net::RoomWatch& m, int64_t now) {
    Room* room = Find(id, c, m.protocol, m.code, now);
    if (!room) return;
    if (room->spectators.size() >= limits.maxSpectators) {
      return Refuse(
          id, RefuseReason::RoomFull,
          Shown(m.code) + " has " + std::to_string(limits.maxSpectators) + " spectators already");
    }
    room->spectators.push_back(id);
    c.role = Role::Spectator;
    c.room = room->code;
    Say(id, net::RoomWatching{room->code});
    log(Shown(room->code) + ": watched by " + c.endpoint + ", " +
        std::to_string(room->spectators.size()) + " watching");
    FlushSpectator(id, c, *room);
  }

  void OnRoomMessage(ClientId id, Client& c, const uint8_t* data, size_t size, int64_t now) {
    net::RoomDecoded d = net::DecodeRoom(data, size);
    if (!d.ok) {
      ++counters.malformed;
      return;
    }
    c.lastHeard = now;
    if (auto* m = std::get_if<net::RoomCreate>(&d.message)) return Create(id, c, *m, now);
    if (auto* m = std::get_if<net::RoomJoin>(&d.message)) return Join(id, c, *m, now);
    if (auto* m = std::get_if<net::RoomWatch>(&d.message)) return Watch(id, c, *m, now);
    if (std::holds_alternative<net::RoomKeepAlive>(d.message)) return;
    ++counters.malformed;  // the server's own kinds, from a client
  }

  // A game packet from a player, checked before it goes to the other: the sender's own kind of
  // message, its own side's keys, and nothing that contradicts what it sent before.
  bool Admit(Room& room, int seat, const net::Message& m) {
    if (std::holds_alternative<net::Hello>(m)) return seat == 1 && !room.welcomed;
    if (const auto* w = std::get_if<net::Welcome>(&m)) {
      if (seat != 0) return false;
      // The host repeats its welcome until it hears the joiner's keys, for a joiner whose
      // line lost the first: the same welcome, and only that, goes again.
      if (room.welcomed) return *w == room.welcome;
      room.welcomed = true;
      room.welcome = *w;
      room.hostSide = net::Other(w->joinerSide);
      room.start = net::MatchStart{w->seed, w->stopTick};
      return true;
    }
    if (const auto* in = std::get_if<net::Input>(&m)) {
      if (!room.welcomed) return false;
      const net::Side mine = seat == 0 ? room.hostSide : net::Other(room.hostSide);
      return in->side == mine && room.keys[static_cast<int>(mine)].Take(*in);
    }
    return true;  // Reject, Bye and Desync end the game, whoever says them
  }

  // How a packet came does not say how it goes on (a WebSocket carries everything reliably):
  // the game's keys and the welcome's repeats go unreliably, as the game sends them, everything
  // else reliably.
  void OnGamePacket(Client& c, const uint8_t* data, size_t size, int64_t now) {
    net::Decoded d = net::Decode(data, size);
    if (!d.ok) {
      ++counters.malformed;
      return;
    }
    c.lastHeard = now;
    auto r = rooms.find(c.room);
    if (c.role != Role::Player || r == rooms.end()) {
      ++counters.refused;  // a spectator's keys, or no room yet
      return;
    }
    Room& room = r->second;
    const ClientId other = room.seat[1 - c.seat];
    const bool repeat = room.welcomed && std::holds_alternative<net::Welcome>(d.message);
    if (!other || !Admit(room, c.seat, d.message)) {
      ++counters.refused;
      // A player's keys refused stall its game: worth a line, once per player. (A hello
      // repeated after the welcome is refused as a matter of course.)
      if (other && !c.keysRefused && std::holds_alternative<net::Input>(d.message)) {
        c.keysRefused = true;
        log(Shown(room.code) + ": refused keys from the " + (c.seat == 0 ? "first" : "second") +
            " player (" + c.endpoint + "): " + Described(room, std::get<net::Input>(d.message)) +
            "; any more are only counted");
      }
      return;
    }
    ++counters.relayed;
    counters.relayedBytes += size;
    const bool reliable = !std::holds_alternative<net::Input>(d.message) && !repeat;
    links.Send(other, std::vector<uint8_t>(data, data + size), reliable);
  }

  void FlushSpectator(ClientId id, Client& c, const Room& room) {
    if (!room.welcomed) return;
    if (!c.startSent) {
      Say(id, room.start);
      c.startSent = true;
    }
    for (int side = 0; side < 2; ++side) {
      const KeyStream& ks = room.keys[side];
      const auto& keys = ks.Keys();
      for (size_t n = 0; n < kCatchUpMessages; ++n) {
        const size_t from = c.keysSent[side];
        const size_t count = std::min(keys.size() - from, net::kMaxMatchKeys);
        const bool whole = from + count == keys.size();
        // Until the keys are all sent, the horizon is the next key's time: nothing before it
        // is missing.
        const uint64_t horizon = whole ? ks.Horizon() : keys[from + count].time;
        if (count == 0 && horizon <= c.horizonSent[side]) break;
        net::MatchKeys m;
        m.side = static_cast<net::Side>(side);
        m.firstSeq = static_cast<uint32_t>(from);
        m.keys.assign(keys.begin() + static_cast<std::ptrdiff_t>(from),
                      keys.begin() + static_cast<std::ptrdiff_t>(from + count));
        m.horizon = horizon;
        Say(id, m);
        c.keysSent[side] = from + count;
        c.horizonSent[side] = horizon;
        if (whole) break;
      }
    }
  }

  void EndRoom(std::map<std::string, Room>::iterator r, CloseReason why, const std::string& what) {
    Room& room = r->second;
    std::vector<ClientId> everyone = room.spectators;
    for (ClientId p : room.seat) {
      if (p) everyone.push_back(p);
    }
    log(Shown(room.code) + ": ends, " + what);
    for (ClientId id : everyone) {
      Say(id, net::RoomClosed{why, Shown(room.code) + " ends: " + what});
      clients.at(id).role = Role::None;
      Forget(id);
    }
    rooms.erase(r);
  }
};

Lobby::Lobby(ClientLinks& links, Limits limits, std::function<void(const std::string&)> log,
             std::function<uint64_t()> codeBits)
    : impl_(std::make_unique<Impl>(links, limits, std::move(log), std::move(codeBits), counters_)) {
}

Lobby::~Lobby() = default;

bool Lobby::Connect(ClientId id, const std::string& address, const std::string& endpoint,
                    int64_t nowMs, std::vector<uint8_t>& refusal) {
  Impl& m = *impl_;
  auto a = m.perAddress.find(address);
  const size_t fromThere = a == m.perAddress.end() ? 0 : a->second;
  if (m.clients.size() >= m.limits.maxClients || fromThere >= m.limits.maxPerAddress) {
    refusal = net::EncodeRoom(net::RoomRefused{
        RefuseReason::ServerFull, m.clients.size() >= m.limits.maxClients
                                      ? "server full: too many connections"
                                      : "server full: too many connections from this address"});
    return false;
  }
  ++m.perAddress[address];
  Client c;
  c.address = address;
  c.endpoint = endpoint;
  c.lastHeard = nowMs;
  m.clients.emplace(id, std::move(c));
  return true;
}

void Lobby::Receive(ClientId id, const uint8_t* data, size_t size, int64_t nowMs) {
  Impl& m = *impl_;
  auto it = m.clients.find(id);
  if (it == m.clients.end()) return;
  if (size > net::kMaxPacketBytes) {
    ++counters_.malformed;
    return;
  }
  if (net::IsRoomMessage(data, size)) {
    m.OnRoomMessage(id, it->second, data, size, nowMs);
  } else {
    m.OnGamePacket(it->second, data, size, nowMs);
  }
}

void Lobby::Disconnect(ClientId id, int64_t nowMs) {
  Impl& m = *impl_;
  if (!m.clients.count(id)) return;
  m.Leave(id, nowMs);
  auto it = m.clients.find(id);
  if (auto a = m.perAddress.find(it->second.address); a != m.perAddress.end() && --a->second == 0) {
    m.perAddress.erase(a);
  }
  m.clients.erase(it);
}

void Lobby::Tick(int64_t nowMs) {
  Impl& m = *impl_;
  // The rules look at every client and room: a few times a second is enough for them, and
  // under load the loop comes round thousands of times a second.
  if (nowMs - m.lastScan < m.limits.scanMs) return;
  m.lastScan = nowMs;
  std::vector<ClientId> idle;
  for (const auto& [id, c] : m.clients) {
    if (nowMs - c.lastHeard > m.limits.idleMs) idle.push_back(id);
  }
  for (ClientId id : idle) {
    m.log("dropped " + m.clients.at(id).endpoint + ": silent for " +
          std::to_string(m.limits.idleMs / 1000) + " s");
    m.Close(id, CloseReason::Idle,
            "nothing heard from you for " + std::to_string(m.limits.idleMs / 1000) + " s", nowMs);
  }
  for (auto r = m.rooms.begin(); r != m.rooms.end();) {
    auto next = std::next(r);
    const Room& room = r->second;
    if (!room.joined && nowMs - room.created > m.limits.waitingRoomMs) {
      m.EndRoom(r, CloseReason::Expired, "no second player came");
    } else if (!room.seat[0] && !room.seat[1] && room.emptySince >= 0 &&
               nowMs - room.emptySince > m.limits.emptyRoomMs) {
      m.EndRoom(r, CloseReason::Ended, "both players have left");
    }
    r = next;
  }
  for (auto& [code, room] : m.rooms) {
    for (ClientId id : room.spectators) m.FlushSpectator(id, m.clients.at(id), room);
  }

  if (nowMs - m.lastPrune >= 60'000) {
    m.lastPrune = nowMs;
    m.creates.Prune(nowMs);
    m.failedJoins.Prune(nowMs);
  }
}

void Lobby::Shutdown(const std::string& message) {
  Impl& m = *impl_;
  while (!m.rooms.empty()) m.EndRoom(m.rooms.begin(), CloseReason::ServerStopping, message);
  std::vector<ClientId> rest;
  for (const auto& [id, c] : m.clients) rest.push_back(id);
  for (ClientId id : rest) {
    m.Say(id, net::RoomClosed{CloseReason::ServerStopping, message});
    m.Forget(id);
  }
}

size_t Lobby::Rooms() const {
  return impl_->rooms.size();
}
size_t Lobby::Clients() const {
  return impl_->clients.size();
}

uint64_t SystemRandomBits() {
  uint64_t bits = 0;
  uint8_t* p = reinterpret_cast<uint8_t*>(&bits);
  size_t got = 0;
  while (got < sizeof bits) {
    ssize_t n = getrandom(p + got, sizeof bits - got, 0);
    if (n < 0) throw std::runtime_error("the system's random generator failed");
    got += static_cast<size_t>(n);
  }
  return bits;
}

}  // namespace nd::server
