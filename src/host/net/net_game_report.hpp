#pragma once
// After a desync the two sides tell each other what they hold: first their state hashes of
// every tick they still hold up to the one found wrong, from which both work out the first tick
// they disagree at, then their state at that tick (desync_fields.hpp). Each then names the
// state's fields that differ there, so a desync report says what went wrong and not only when.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/net/protocol.hpp"
#include "host/net/rollback.hpp"

namespace nd::net {

// A report part as pieces that each fit a packet.
std::vector<Report> Pieces(ReportPart part, uint64_t tick, const std::vector<uint8_t>& whole);

// Puts one report part back together from its pieces, in any order, sent again or not.
class ReportWhole {
 public:
  // False for a piece that does not fit the ones before it (another tick or length).
  bool Take(const Report& piece);
  bool Complete() const { return tick_ && missing_ == 0; }
  uint64_t Tick() const { return tick_.value_or(0); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::optional<uint64_t> tick_;
  std::vector<uint8_t> bytes_;
  std::vector<bool> have_;
  size_t missing_ = 0;
};

// The hashes of the ticks from `first` (set here) to `upTo` that the timeline still holds,
// 8 bytes each, least significant first.
std::vector<uint8_t> HeldHashes(const Rollback& timeline, uint64_t upTo, uint64_t& first);

// The earliest tick both hash lists hold and that hashes differently in them; `fallback` when
// there is none. The same whichever side's list is `a`.
uint64_t FirstDisagreement(uint64_t firstA, const std::vector<uint8_t>& a, uint64_t firstB,
                           const std::vector<uint8_t>& b, uint64_t fallback);

}  // namespace nd::net
