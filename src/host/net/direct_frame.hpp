#pragma once
// The datagrams two players send each other straight, beside the server's relay: probes, their
// answers, and the game's unreliable packets. Each starts with the magic 'N', 'P' (the room's
// messages start with 'N', 'R', the game's with 'N', 'D'), then its kind, the sender's seat and
// the room's token, then a number: a probe's own, the probe an answer answers, or a game
// packet's place in the sender's order. A game frame carries the packet after it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nd::net {

inline constexpr uint8_t kDirectMagic1 = 'P';

enum class DirectKind : uint8_t { Probe = 1, Answer = 2, Game = 3 };

struct DirectFrame {
  DirectKind kind = DirectKind::Probe;
  uint8_t seat = 0;  // the sender's: 0 made the room, 1 joined it
  uint64_t token = 0;
  uint32_t number = 0;
  std::vector<uint8_t> payload;  // Game only: the game's packet, as the relay would carry it
  bool operator==(const DirectFrame&) const = default;
};

std::vector<uint8_t> EncodeDirect(const DirectFrame& frame);
// None for anything that breaks a rule; nothing in it is trusted yet (the token is not checked).
std::optional<DirectFrame> DecodeDirect(const uint8_t* data, size_t size);
// A direct frame, by its first two bytes; everything else is the transport's own.
bool IsDirectFrame(const uint8_t* data, size_t size);

}  // namespace nd::net
