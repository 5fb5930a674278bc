// libFuzzer target for the network packet decoder: any bytes either decode or are refused with a
// reason; nothing else may happen. A packet that decodes keeps every rule a peer is held to, and
// encodes back to exactly the bytes it came from (one spelling per message, so nothing can hide
// in a second one). Decoded input packets then go through the peer's key log as well, and report
// pieces must lie within their whole. The same bytes are also a datagram of the direct path
// between two players: a frame that decodes encodes back to them, and a player's path chooser
// answers only with its own frames and never lets anything but the other player's switch it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/net/direct_frame.hpp"
#include "host/net/input_log.hpp"
#include "host/net/key_sides.hpp"
#include "host/net/packet_codec.hpp"
#include "host/net/path_chooser.hpp"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "packet decoder fuzz: %s\n", what);
  std::abort();
}

void CheckInput(const nd::net::Input& m) {
  using namespace nd::net;
  if (m.keys.size() > kMaxKeysPerPacket) Broken("more keys than a packet may carry");
  uint64_t last = 0;
  for (const nd::pc::KeyByte& k : m.keys) {
    if (k.time < last) Broken("a key time that goes backwards was accepted");
    if (!KeyAllowed(m.side, k.byte)) Broken("a key of the other side was accepted");
    last = k.time;
  }
  if (m.horizon < last || m.horizon > kMaxTime) Broken("a horizon before the keys was accepted");
  // Twice through one log: a packet sent again must be taken or refused, never crash.
  PeerKeys log(m.side);
  PeerKeys::Accepted first = log.Take(m, UINT32_MAX);
  PeerKeys::Accepted again = log.Take(m, UINT32_MAX);
  if (first.ok && m.firstSeq == 0 && log.Keys().size() != m.keys.size()) {
    Broken("a packet's keys were not all taken");
  }
  if (first.ok && !again.ok) Broken("the same packet was refused the second time");
}

// A report piece lies within its whole, which has a bounded length: what puts the pieces back
// together relies on it.
void CheckReport(const nd::net::Report& m) {
  using namespace nd::net;
  if (m.total > kMaxReportBytes) Broken("a report longer than reports may be was accepted");
  if (m.bytes.size() > kMaxReportPieceBytes) Broken("a report piece too long was accepted");
  if (m.offset > m.total || m.bytes.size() > m.total - m.offset) {
    Broken("a report piece past its whole's end was accepted");
  }
}

void CheckDirect(const uint8_t* data, size_t size) {
  using namespace nd::net;
  std::optional<DirectFrame> f = DecodeDirect(data, size);
  if (f) {
    if (f->payload.size() > kMaxPacketBytes) Broken("a direct frame carries too much");
    std::vector<uint8_t> again = EncodeDirect(*f);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
      Broken("a decoded direct frame encodes to other bytes");
    }
  }
  // A player in seat 0 who has sent one probe; the frame arrives as if from the other player.
  constexpr uint64_t kToken = 0x5EC7'E7ED'0000'0001ull;
  PathChooser chooser;
  chooser.Introduce(kToken, 0);
  chooser.ProbeDue(1'000);
  PathChooser::Taken t = chooser.Take(data, size, 1'010);
  const bool theirs = f && f->token == kToken && f->seat == 1;
  if (!theirs && (!t.reply.empty() || !t.game.empty() || chooser.Counts().refused != 1)) {
    Broken("a frame not from the other player was not refused");
  }
  if (!t.reply.empty()) {
    std::optional<DirectFrame> a = DecodeDirect(t.reply.data(), t.reply.size());
    if (!a || a->kind != DirectKind::Answer || a->seat != 0 || a->token != kToken) {
      Broken("an answer that is not this player's own");
    }
  }
  chooser.Update(1'010);
  const bool answer = theirs && f->kind == DirectKind::Answer && f->number == 1;
  if ((chooser.Current() == PathChooser::Path::Direct) != answer) {
    Broken("the path switched on something other than an answer to the probe");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDirect(data, size);
  nd::net::Decoded d = nd::net::Decode(data, size);
  if (!d.ok) {
    if (d.error.empty()) Broken("a refusal without a reason");
    return 0;
  }
  if (const auto* input = std::get_if<nd::net::Input>(&d.message)) CheckInput(*input);
  if (const auto* report = std::get_if<nd::net::Report>(&d.message)) CheckReport(*report);
  std::vector<uint8_t> again = nd::net::Encode(d.message);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
    Broken("a decoded packet encodes to other bytes");
  }
  return 0;
}
