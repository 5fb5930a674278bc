/*
 * Translates messages to packet bytes and back. A packet is two magic bytes, a kind byte and the
 * body. Each Put has a Get that must read the same fields in the same order, since nothing in the
 * packet names them. The Get functions check ranges as they read and throw Malformed, which Decode
 * catches and turns into an error text, so a bad packet reaches the caller as a result with `ok`
 * false.
 */
#include "host/net/packet_codec.hpp"

#include <algorithm>
#include <stdexcept>

#include "host/net/key_sides.hpp"
#include "host/net/wire.hpp"

namespace nd::net {

bool Input::operator==(const Input& o) const {
  // Order counts: the same keys in another order are not equal.
  auto same = [](const std::vector<pc::KeyByte>& a, const std::vector<pc::KeyByte>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].time != b[i].time || a[i].byte != b[i].byte) return false;
    }
    return true;
  };
  return side == o.side && ack == o.ack && firstSeq == o.firstSeq && same(keys, o.keys) &&
         horizon == o.horizon && sentAt == o.sentAt && clockMs == o.clockMs && echoMs == o.echoMs &&
         heldMs == o.heldMs && hashTick == o.hashTick && hash == o.hash;
}

namespace {

using wire::Malformed;
using wire::Reader;
using wire::Writer;

void Put(Writer& w, const Hello& m) {
  w.Varint(m.protocol);
  w.Text(m.program);
  w.Byte(m.wantSide);
}
void Put(Writer& w, const Welcome& m) {
  w.Varint(m.protocol);
  w.Text(m.program);
  w.Varint(m.seed);
  w.Byte(static_cast<uint8_t>(m.joinerSide));
  w.Varint(m.stopTick);
}
void Put(Writer& w, const Reject& m) {
  w.Text(m.message);
}
void Put(Writer& w, const Input& m) {
  w.Byte(static_cast<uint8_t>(m.side));
  w.Varint(m.ack);
  // The first number, the keys and the horizon travel as one block, which wire::TakeKeys reads
  // back in GetInput.
  wire::PutKeys(w, m.firstSeq, m.keys, m.horizon);
  w.Varint(m.sentAt);
  w.Varint(m.clockMs);
  w.Varint(m.echoMs);
  w.Varint(m.heldMs);
  w.Varint(m.hashTick);
  w.Varint(m.hash);
}
void Put(Writer& w, const Bye& m) {
  w.Varint(m.tick);
  w.Byte(m.leaving ? 1 : 0);
}
void Put(Writer& w, const Desync& m) {
  w.Varint(m.tick);
  w.Varint(m.hash);
}

void Put(Writer& w, const Report& m) {
  w.Byte(static_cast<uint8_t>(m.part));
  w.Varint(m.tick);
  w.Varint(m.total);
  w.Varint(m.offset);
  // The length goes ahead of the raw bytes, because the reader must know how many to take.
  w.Varint(m.bytes.size());
  w.out.insert(w.out.end(), m.bytes.begin(), m.bytes.end());
}

// The largest tick a packet may name: multiplied by 16'390 it still does not exceed kMaxTime.
constexpr uint64_t kMaxTick = kMaxTime / 16'390;

Hello GetHello(Reader& r) {
  Hello m;
  // The limit given to Varint is the field's own maximum, so the cast cannot cut anything off. The
  // other narrowing casts below rely on the same.
  m.protocol = static_cast<uint16_t>(r.Varint(UINT16_MAX, "protocol version"));
  m.program = r.Text("program version");
  m.wantSide = r.Byte();
  if (m.wantSide > 2) throw Malformed("wanted side is not a side");
  return m;
}
Welcome GetWelcome(Reader& r) {
  Welcome m;
  m.protocol = static_cast<uint16_t>(r.Varint(UINT16_MAX, "protocol version"));
  m.program = r.Text("program version");
  m.seed = static_cast<uint32_t>(r.Varint(1'573'039, "seed"));
  m.joinerSide = r.TakeSide(1, "joiner's side");
  m.stopTick = r.Varint(kMaxTick, "stop tick");
  return m;
}
Reject GetReject(Reader& r) {
  return Reject{r.Text("message")};
}
Input GetInput(Reader& r) {
  Input m;
  m.side = r.TakeSide(1, "sender's side");
  m.ack = static_cast<uint32_t>(r.Varint(UINT32_MAX, "acknowledgement"));
  // The side must have been read by now, as it is passed in with the limit on the number of keys.
  m.horizon = wire::TakeKeys(r, m.side, kMaxKeysPerPacket, m.firstSeq, m.keys);
  m.sentAt = r.Varint(kMaxTime, "send time");
  m.clockMs = static_cast<uint32_t>(r.Varint(UINT32_MAX, "clock"));
  m.echoMs = static_cast<uint32_t>(r.Varint(UINT32_MAX, "echoed clock"));
  m.heldMs = static_cast<uint32_t>(r.Varint(UINT32_MAX, "held time"));
  m.hashTick = r.Varint(kMaxTick, "hash tick");
  m.hash = r.Varint(UINT64_MAX, "hash");
  return m;
}
Bye GetBye(Reader& r) {
  Bye m;
  m.tick = r.Varint(kMaxTick, "tick");
  uint8_t leaving = r.Byte();
  if (leaving > 1) throw Malformed("farewell flag is neither 0 nor 1");
  m.leaving = leaving == 1;
  return m;
}
Desync GetDesync(Reader& r) {
  Desync m;
  m.tick = r.Varint(kMaxTick, "tick");
  m.hash = r.Varint(UINT64_MAX, "hash");
  return m;
}

Report GetReport(Reader& r) {
  Report m;
  uint8_t part = r.Byte();
  if (part > static_cast<uint8_t>(ReportPart::State)) throw Malformed("unknown report part");
  m.part = static_cast<ReportPart>(part);
  m.tick = r.Varint(kMaxTick, "tick");
  m.total = static_cast<uint32_t>(r.Varint(kMaxReportBytes, "report length"));
  // Bounded by the total just read, so total - offset on the next line cannot wrap below zero.
  // With a total of 1000 and an offset of 900, a piece may hold at most 100 bytes.
  // ReportWhole::Take indexes its buffers on the strength of this.
  m.offset = static_cast<uint32_t>(r.Varint(m.total, "report offset"));
  size_t n = r.Varint(std::min<uint64_t>(kMaxReportPieceBytes, m.total - m.offset), "piece length");
  // An empty piece is valid only for an empty report, which Pieces sends as one piece of total 0.
  if (n == 0 && m.total != 0) throw Malformed("an empty piece of a report");
  m.bytes = r.Bytes(n, "piece");
  return m;
}

}  // namespace

std::vector<uint8_t> Encode(const Message& message) {
  Writer w;
  w.Byte(kMagic0);
  w.Byte(kMagic1);
  // The kind is the alternative's place in the variant plus one, so the order of Message's
  // alternatives is part of the wire format and must match the values of Kind.
  w.Byte(static_cast<uint8_t>(message.index() + 1));
  std::visit([&w](const auto& m) { Put(w, m); }, message);
  return std::move(w.out);
}

Decoded Decode(const uint8_t* data, size_t size) {
  Decoded d;
  try {
    if (size > kMaxPacketBytes) throw Malformed("packet too large");
    Reader r(data, size);
    // The left operand is read first, so the two bytes are taken in order; if the first is wrong,
    // the second is not read.
    if (r.Byte() != kMagic0 || r.Byte() != kMagic1) throw Malformed("not a novaduel packet");
    switch (static_cast<Kind>(r.Byte())) {
      case Kind::Hello:
        d.message = GetHello(r);
        break;
      case Kind::Welcome:
        d.message = GetWelcome(r);
        break;
      case Kind::Reject:
        d.message = GetReject(r);
        break;
      case Kind::Input:
        d.message = GetInput(r);
        break;
      case Kind::Bye:
        d.message = GetBye(r);
        break;
      case Kind::Desync:
        d.message = GetDesync(r);
        break;
      case Kind::Report:
        d.message = GetReport(r);
        break;
      default:
        throw Malformed("unknown message kind");
    }
    // Runs before `ok` is set, so a body that parsed can still be refused here.
    r.End();
    d.ok = true;
  } catch (const Malformed& e) {
    // The message may already be filled in when End throws, so callers must look at `ok` before
    // using it.
    d.ok = false;
    d.error = e.what();
  }
  return d;
}

}  // namespace nd::net
