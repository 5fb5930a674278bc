/*
 * Writes each room message as two magic bytes, a kind byte and the kind's fields, and reads them
 * back. EncodeRoom lets the variant choose a Put overload; DecodeRoom checks the header and hands
 * the rest to Get, which must read fields in exactly the order Put wrote them. A broken rule
 * throws Malformed from any depth, and DecodeRoom alone catches it and turns it into the error
 * text.
 */
#include "host/net/room_codec.hpp"

#include "host/net/key_sides.hpp"
#include "host/net/room_code.hpp"
#include "host/net/wire.hpp"

namespace nd::net {

using wire::Malformed;
using wire::Reader;
using wire::Writer;

bool MatchKeys::operator==(const MatchKeys& o) const {
  // The sizes are compared first, so the loop below can index both vectors with one i.
  if (side != o.side || firstSeq != o.firstSeq || horizon != o.horizon ||
      keys.size() != o.keys.size()) {
    return false;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].time != o.keys[i].time || keys[i].byte != o.keys[i].byte) return false;
  }
  return true;
}

namespace {

// Any tick up to this, multiplied by 16'390, stays within kMaxTime and so far from overflowing 64
// bits.
constexpr uint64_t kMaxTick = kMaxTime / 16'390;

void Put(Writer& w, const RoomCreate& m) {
  w.Varint(m.protocol);
}
void Put(Writer& w, const RoomJoin& m) {
  w.Varint(m.protocol);
  w.Text(m.code);
}
void Put(Writer& w, const RoomWatch& m) {
  w.Varint(m.protocol);
  w.Text(m.code);
}
// A keep-alive has no fields: its three header bytes are the whole message.
void Put(Writer&, const RoomKeepAlive&) {}
void Put(Writer& w, const RoomCreated& m) {
  w.Text(m.code);
}
void Put(Writer& w, const RoomReady& m) {
  // Nothing is clamped here, but Get refuses more than 60'000, so the sender has to stay within
  // that.
  w.Varint(m.peerRoundTripMs);
}
void Put(Writer& w, const RoomRefused& m) {
  w.Byte(static_cast<uint8_t>(m.reason));
  w.Text(m.message);
}
void Put(Writer& w, const RoomClosed& m) {
  w.Byte(static_cast<uint8_t>(m.reason));
  w.Text(m.message);
}
void Put(Writer& w, const RoomWatching& m) {
  w.Text(m.code);
}
void Put(Writer& w, const MatchStart& m) {
  w.Varint(m.seed);
  w.Varint(m.stopTick);
}
void Put(Writer& w, const MatchKeys& m) {
  w.Byte(static_cast<uint8_t>(m.side));
  wire::PutKeys(w, m.firstSeq, m.keys, m.horizon);
}

// Fixed widths, high byte first, unlike the varints elsewhere: port 7464 goes out as 29, 40.
void Put(Writer& w, const RoomIntroduce& m) {
  for (uint8_t b : m.peer.ipv4) w.Byte(b);
  w.Byte(static_cast<uint8_t>(m.peer.port >> 8));
  w.Byte(static_cast<uint8_t>(m.peer.port));
  for (int shift = 56; shift >= 0; shift -= 8) w.Byte(static_cast<uint8_t>(m.token >> shift));
  w.Byte(m.seat);
}

RoomIntroduce TakeIntroduce(Reader& r) {
  RoomIntroduce m;
  for (uint8_t& b : m.peer.ipv4) b = r.Byte();
  // The two bytes are read in separate statements because C++ leaves the order of the operands of
  // | open, and one expression could swap them.
  m.peer.port = static_cast<uint16_t>(r.Byte() << 8);
  m.peer.port = static_cast<uint16_t>(m.peer.port | r.Byte());
  if (m.peer.port == 0) throw Malformed("an address without a port");
  for (int i = 0; i < 8; ++i) m.token = m.token << 8 | r.Byte();
  m.seat = r.Byte();
  if (m.seat > 1) throw Malformed("a seat that is not 0 or 1");
  return m;
}

uint16_t TakeProtocol(Reader& r) {
  return static_cast<uint16_t>(r.Varint(UINT16_MAX, "protocol version"));
}
std::string TakeCode(Reader& r) {
  std::string code = r.Text(kRoomCodeLength, "room code");
  auto parsed = ParseRoomCode(code);
  // ParseRoomCode also takes lower case and a dash, which suits typing but not the wire:
  // "k7qm4xpz" parses to "K7QM4XPZ", differs from what came, and is refused.
  if (!parsed || *parsed != code) throw Malformed("not a room code");
  return code;
}
template <typename Reason>
Reason TakeReason(Reader& r, uint8_t last) {
  uint8_t b = r.Byte();
  // Reasons count from 1, so 0 is refused too. `last` must be the highest reason of the enum: one
  // added after it is refused until the callers in Get pass the new one.
  if (b < 1 || b > last) throw Malformed("unknown reason");
  return static_cast<Reason>(b);
}

RoomMessage Get(Reader& r, RoomKind kind) {
  switch (kind) {
    case RoomKind::Create:
      return RoomCreate{TakeProtocol(r)};
    case RoomKind::Join: {
      uint16_t p = TakeProtocol(r);
      return RoomJoin{p, TakeCode(r)};
    }
    case RoomKind::Watch: {
      uint16_t p = TakeProtocol(r);
      return RoomWatch{p, TakeCode(r)};
    }
    case RoomKind::KeepAlive:
      return RoomKeepAlive{};
    case RoomKind::Created:
      return RoomCreated{TakeCode(r)};
    case RoomKind::Ready:
      return RoomReady{static_cast<uint32_t>(r.Varint(60'000, "round trip"))};
    case RoomKind::Refused: {
      auto reason = TakeReason<RefuseReason>(r, static_cast<uint8_t>(RefuseReason::NotAllowed));
      return RoomRefused{reason, r.Text("message")};
    }
    case RoomKind::Closed: {
      auto reason = TakeReason<CloseReason>(r, static_cast<uint8_t>(CloseReason::PeerLeft));
      return RoomClosed{reason, r.Text("message")};
    }
    case RoomKind::Watching:
      return RoomWatching{TakeCode(r)};
    case RoomKind::MatchStart: {
      MatchStart m;
      m.seed = static_cast<uint32_t>(r.Varint(1'573'039, "seed"));
      m.stopTick = r.Varint(kMaxTick, "stop tick");
      return m;
    }
    case RoomKind::MatchKeys: {
      MatchKeys m;
      m.side = r.TakeSide(1, "side");
      // The side is read first because TakeKeys needs it; firstSeq and keys are filled in place
      // and the horizon is returned.
      m.horizon = wire::TakeKeys(r, m.side, kMaxMatchKeys, m.firstSeq, m.keys);
      return m;
    }
    case RoomKind::Introduce:
      return TakeIntroduce(r);
  }
  // DecodeRoom checks the range of the kind beforehand; this keeps the function from ending
  // without a value if a kind has no case.
  throw Malformed("unknown message kind");
}

}  // namespace

bool IsRoomMessage(const uint8_t* data, size_t size) {
  // The size test comes first, so empty or one-byte data is never read past its end. Game packets
  // share the first magic byte, and only the second tells them apart.
  return size >= 2 && data[0] == kMagic0 && data[1] == kRoomMagic1;
}

std::vector<uint8_t> EncodeRoom(const RoomMessage& message) {
  Writer w;
  w.Byte(kMagic0);
  w.Byte(kRoomMagic1);
  // The kind is the place in the variant plus one: RoomCreate is 0 and goes out as 1,
  // RoomIntroduce is 11 and goes out as 12. The order of RoomMessage and the numbers of RoomKind
  // must therefore change together.
  w.Byte(static_cast<uint8_t>(message.index() + 1));
  std::visit([&w](const auto& m) { Put(w, m); }, message);
  return std::move(w.out);
}

RoomDecoded DecodeRoom(const uint8_t* data, size_t size) {
  RoomDecoded d;
  try {
    if (size > kMaxPacketBytes) throw Malformed("message too large");
    Reader r(data, size);
    if (r.Byte() != kMagic0 || r.Byte() != kRoomMagic1) throw Malformed("not a room message");
    uint8_t kind = r.Byte();
    if (kind < 1 || kind > static_cast<uint8_t>(RoomKind::Introduce)) {
      throw Malformed("unknown message kind");
    }
    d.message = Get(r, static_cast<RoomKind>(kind));
    r.End();
    // Set last, so any throw before it leaves ok false. If End() throws, message is already
    // filled, so callers must look at ok first.
    d.ok = true;
  } catch (const Malformed& e) {
    d.error = e.what();
  }
  return d;
}

}  // namespace nd::net
