#include "host/net/packet_codec.hpp"

#include <algorithm>
#include <stdexcept>

#include "host/net/key_sides.hpp"

namespace nd::net {

bool Input::operator==(const Input& o) const {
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

class Writer {
 public:
  void Byte(uint8_t b) { out.push_back(b); }
  void Varint(uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  void Text(const std::string& s) {
    Varint(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> out;
};

class Malformed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t Byte() {
    if (p_ == end_) throw Malformed("packet ends early");
    return *p_++;
  }
  uint64_t Varint(uint64_t max, const char* what) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (shift > 63) throw Malformed(std::string(what) + ": number too long");
      uint8_t b = Byte();
      uint64_t bits = b & 0x7F;
      if (shift == 63 && bits > 1) throw Malformed(std::string(what) + ": number too long");
      v |= bits << shift;
      if (!(b & 0x80)) {
        // One spelling per number: a trailing zero group would let two byte strings mean one.
        if (b == 0 && shift > 0) throw Malformed(std::string(what) + ": padded number");
        break;
      }
    }
    if (v > max) throw Malformed(std::string(what) + " out of range");
    return v;
  }
  std::string Text(const char* what) {
    size_t n = Varint(kMaxTextBytes, what);
    if (static_cast<size_t>(end_ - p_) < n) throw Malformed(std::string(what) + " ends early");
    std::string s(reinterpret_cast<const char*>(p_), n);
    for (char c : s) {
      if (c < 0x20 || c > 0x7E) throw Malformed(std::string(what) + " is not printable text");
    }
    p_ += n;
    return s;
  }
  std::vector<uint8_t> Bytes(size_t n, const char* what) {
    if (static_cast<size_t>(end_ - p_) < n) throw Malformed(std::string(what) + " ends early");
    std::vector<uint8_t> v(p_, p_ + n);
    p_ += n;
    return v;
  }
  Side TakeSide(uint8_t max, const char* what) {
    uint8_t s = Byte();
    if (s > max) throw Malformed(std::string(what) + " is not a side");
    return static_cast<Side>(s);
  }
  void End() const {
    if (p_ != end_) throw Malformed("bytes after the end of the message");
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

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
  w.Varint(m.firstSeq);
  w.Varint(m.keys.size());
  uint64_t last = 0;
  for (const pc::KeyByte& k : m.keys) {  // each time as the step from the one before
    w.Varint(k.time - last);
    w.Byte(k.byte);
    last = k.time;
  }
  w.Varint(m.horizon - last);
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
  w.Varint(m.bytes.size());
  w.out.insert(w.out.end(), m.bytes.begin(), m.bytes.end());
}

constexpr uint64_t kMaxTick = kMaxTime / 16'390;

Hello GetHello(Reader& r) {
  Hello m;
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
  m.firstSeq = static_cast<uint32_t>(r.Varint(UINT32_MAX, "first key number"));
  size_t count = r.Varint(kMaxKeysPerPacket, "key count");
  if (m.firstSeq + uint64_t{count} > UINT32_MAX) throw Malformed("key numbers overflow");
  m.keys.reserve(count);
  uint64_t t = 0;
  for (size_t i = 0; i < count; ++i) {
    t += r.Varint(kMaxTime - t, "key time");
    uint8_t byte = r.Byte();
    if (!KeyAllowed(m.side, byte)) throw Malformed("a key that is not the sender's side's");
    m.keys.push_back({t, byte});
  }
  m.horizon = t + r.Varint(kMaxTime - t, "horizon");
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
  m.offset = static_cast<uint32_t>(r.Varint(m.total, "report offset"));
  size_t n = r.Varint(std::min<uint64_t>(kMaxReportPieceBytes, m.total - m.offset), "piece length");
  if (n == 0 && m.total != 0) throw Malformed("an empty piece of a report");
  m.bytes = r.Bytes(n, "piece");
  return m;
}

}  // namespace

std::vector<uint8_t> Encode(const Message& message) {
  Writer w;
  w.Byte(kMagic0);
  w.Byte(kMagic1);
  w.Byte(static_cast<uint8_t>(message.index() + 1));
  std::visit([&w](const auto& m) { Put(w, m); }, message);
  return std::move(w.out);
}

Decoded Decode(const uint8_t* data, size_t size) {
  Decoded d;
  try {
    if (size > kMaxPacketBytes) throw Malformed("packet too large");
    Reader r(data, size);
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
    r.End();
    d.ok = true;
  } catch (const Malformed& e) {
    d.ok = false;
    d.error = e.what();
  }
  return d;
}

}  // namespace nd::net
