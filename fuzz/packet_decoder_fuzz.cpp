// libFuzzer target for the network packet decoder: any bytes either decode or are refused with a
// reason; nothing else may happen. A packet that decodes keeps every rule a peer is held to, and
// encodes back to exactly the bytes it came from (one spelling per message, so nothing can hide
// in a second one). Decoded input packets then go through the peer's key log as well, and report
// pieces must lie within their whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/net/input_log.hpp"
#include "host/net/key_sides.hpp"
#include "host/net/packet_codec.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
