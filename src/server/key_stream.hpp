#pragma once
// One player's keys as the server has relayed them: in that side's own numbering, each key
// final once it has passed, with the horizon that goes with them. A packet that would rewrite a
// key, skip some, move time back or run past the horizon it promised is refused, and the server
// relays nothing of it: what spectators are told is what the other player can have received.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/net/protocol.hpp"

namespace nd::server {

class KeyStream {
 public:
  // Keys held at most, far beyond any game (about 16 MB).
  static constexpr size_t kMaxKeys = size_t{1} << 20;

  // Takes the keys and horizon of a decoded input packet of this side; false (changing nothing)
  // when the packet contradicts what came before.
  bool Take(const net::Input& packet);

  const std::vector<pc::KeyByte>& Keys() const { return keys_; }
  uint64_t Horizon() const { return horizon_; }

 private:
  std::vector<pc::KeyByte> keys_;
  uint64_t horizon_ = 0;
};

}  // namespace nd::server
