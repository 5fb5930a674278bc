#pragma once
// Which way this player's game packets go to the other player: through the match server's
// relay, or straight to the other's public address once that is known to work. Both players
// send probes; an answer to one of ours, to a probe sent within the last second, proves the
// way there and back, and the first switches the game's packets to the direct path. When no
// answer has come for a second the relay takes over again, and the direct path comes back with
// the next answer. Every datagram must carry the room's token and the other seat: anything else
// is refused and counted. Time comes in as milliseconds of a steady clock, so that every rule
// can be tried without waiting; what is sent and where is the caller's business.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/net/direct_frame.hpp"

namespace nd::net {

struct PathCounts {
  uint32_t toDirect = 0;  // switches from the relay to the direct path
  uint32_t toRelay = 0;   // and back
  uint64_t refused = 0;   // datagrams without the room's token, from this seat, or broken
  uint64_t late = 0;      // game frames that came after a newer one
};

class PathChooser {
 public:
  enum class Path { Relay, Direct };
  static constexpr int64_t kQuietMs = 1'000;
  static constexpr int64_t kProbeEveryMs = 100;

  // The room's token and this player's seat, as the server gave them; until then every direct
  // datagram is refused and nothing is sent.
  void Introduce(uint64_t token, uint8_t mySeat);
  bool Introduced() const { return introduced_; }

  // A probe to send now, if one is due; empty otherwise.
  std::vector<uint8_t> ProbeDue(int64_t nowMs);

  struct Taken {
    std::vector<uint8_t> reply;  // an answer to send back, or empty
    std::vector<uint8_t> game;   // a game packet for the game, or empty
  };
  Taken Take(const uint8_t* data, size_t size, int64_t nowMs);

  // The game packet as the direct path carries it, or empty while the relay is the way.
  std::vector<uint8_t> Wrap(const std::vector<uint8_t>& packet, int64_t nowMs);

  // Applies the quiet rule; true when the path has changed since the last call.
  bool Update(int64_t nowMs);
  Path Current() const { return path_; }
  const PathCounts& Counts() const { return counts_; }

 private:
  void Apply(int64_t nowMs);
  bool Fresh(uint32_t probe, int64_t nowMs) const;

  bool introduced_ = false;
  uint64_t token_ = 0;
  uint8_t seat_ = 0;
  Path path_ = Path::Relay;
  bool changed_ = false;
  int64_t lastProbe_ = 0;
  int64_t lastAnswer_ = 0;
  uint32_t probes_ = 0;  // the number of the newest probe sent
  // When each of the newest probes went out, by number: a second's worth and more.
  static constexpr size_t kRemembered = 16;
  std::array<int64_t, kRemembered> probeSent_{};
  uint32_t gameSent_ = 0;   // the number of the newest game frame sent
  uint32_t gameTaken_ = 0;  // and taken
  PathCounts counts_;
};

}  // namespace nd::net
