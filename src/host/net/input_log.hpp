#pragma once
// Each side's keys as numbered, timed bytes. The own log hands out what the other side has not
// acknowledged yet; the peer's log takes in what arrives and checks it against what came before,
// so a packet that would move time backwards, rewrite a key or skip some is refused.
#include <cstdint>
#include <string>
#include <vector>

#include "host/net/protocol.hpp"

namespace nd::net {

class OwnKeys {
 public:
  explicit OwnKeys(Side side) : side_(side) {}

  // A key of this side; its time is never before the horizon. Keys of other sides are refused
  // (false) and go nowhere.
  bool Add(pc::KeyByte key);
  // No key earlier than `time` will follow; a horizon never moves back.
  void PromiseUntil(uint64_t time);
  // The peer holds the first `count` keys. Returns false for an acknowledgement of keys never
  // sent or one that moves back.
  bool Acknowledged(uint32_t count);

  // Fills the keys part of an input packet: every unacknowledged key (up to the packet's limit)
  // and the horizon that goes with exactly those.
  void Fill(Input& packet) const;

  Side side() const { return side_; }
  uint64_t Horizon() const { return horizon_; }
  const std::vector<pc::KeyByte>& Keys() const { return keys_; }
  uint32_t AckedCount() const { return acked_; }

 private:
  Side side_;
  std::vector<pc::KeyByte> keys_;
  uint64_t horizon_ = 0;
  uint32_t acked_ = 0;
};

class PeerKeys {
 public:
  explicit PeerKeys(Side side) : side_(side) {}

  struct Accepted {
    bool ok = false;
    std::string error;    // why the packet was refused
    size_t firstNew = 0;  // Keys()[firstNew..] arrived with this packet
  };
  // Takes the keys and horizon of a decoded packet. `ourKeys` is how many keys we have sent,
  // the most the peer can acknowledge. A refused packet changes nothing.
  Accepted Take(const Input& packet, uint32_t ourKeys);

  Side side() const { return side_; }
  uint64_t Horizon() const { return horizon_; }
  const std::vector<pc::KeyByte>& Keys() const { return keys_; }
  uint32_t AckFor() const { return static_cast<uint32_t>(keys_.size()); }

 private:
  static constexpr uint64_t kTickCycles = 16'390;
  // The keys already held and those of `p` before index `upTo` in the tick of `time`, plus one.
  size_t KeysInTickOf(uint64_t time, const Input& p, size_t upTo) const;

  Side side_;
  std::vector<pc::KeyByte> keys_;
  uint64_t horizon_ = 0;
  uint64_t sentAt_ = 0;
  uint32_t acked_ = 0;
};

}  // namespace nd::net
