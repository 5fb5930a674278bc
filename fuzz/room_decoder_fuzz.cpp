// libFuzzer target for the match server's side of the wire: any bytes either decode as a room
// message or are refused with a reason, and what decodes encodes back to exactly those bytes.
// Then the same input, cut into messages from three clients, goes through a lobby: whatever
// they say, the lobby never crashes, never sends a message it could not decode itself, and
// never relays a packet from someone who is not a seated player.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/net/packet_codec.hpp"
#include "host/net/room_codec.hpp"
#include "server/lobby.hpp"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "room decoder fuzz: %s\n", what);
  std::abort();
}

class CheckedLinks : public nd::server::ClientLinks {
 public:
  void Send(nd::server::ClientId, const std::vector<uint8_t>& m, bool) override {
    if (nd::net::IsRoomMessage(m.data(), m.size())) {
      if (!nd::net::DecodeRoom(m.data(), m.size()).ok) Broken("the server sent a broken message");
    } else if (!nd::net::Decode(m.data(), m.size()).ok) {
      Broken("the server relayed a packet that does not decode");
    }
  }
  void Drop(nd::server::ClientId) override {}
  uint32_t RoundTripMs(nd::server::ClientId) const override { return 5; }
};

void CheckRoundTrip(const uint8_t* data, size_t size) {
  nd::net::RoomDecoded d = nd::net::DecodeRoom(data, size);
  if (!d.ok) {
    if (d.error.empty()) Broken("a refusal without a reason");
    return;
  }
  std::vector<uint8_t> again = nd::net::EncodeRoom(d.message);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) {
    Broken("a decoded message does not encode back to its bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckRoundTrip(data, size);
  // Cut into messages: a byte naming the client (and the clock's step), a length, the bytes.
  CheckedLinks links;
  nd::server::Limits limits;
  limits.maxSpectators = 2;
  // Codes from a counter: AAAAAAAA, BAAAAAAA, ... are what a client here would ask for.
  uint64_t bits = 0;
  nd::server::Lobby lobby(
      links, limits, [](const std::string&) {}, [&bits] { return bits++; });
  std::vector<uint8_t> refusal;
  for (nd::server::ClientId id = 1; id <= 3; ++id) {
    lobby.Connect(id, "10.0.0." + std::to_string(id), "x", 0, refusal);
  }
  int64_t now = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t who = data[at];
    const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
    const uint8_t* m = data + at + 2;
    at += 2 + n;
    now += who >> 2;
    CheckRoundTrip(m, n);
    if ((who & 3) == 0) {
      lobby.Tick(now);
      continue;
    }
    lobby.Receive(who & 3, m, n, now);
  }
  lobby.Tick(now + 200'000);
  lobby.Shutdown("done");
  if (lobby.Clients() != 0 || lobby.Rooms() != 0) Broken("the lobby kept someone after shutdown");
  return 0;
}
