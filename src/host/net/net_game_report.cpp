/*
 * Carries byte lists across in pieces and finds the tick where two sides' state hashes part.
 * Pieces cuts a list and ReportWhole::Take undoes it, using the total and offset in the pieces.
 * HeldHashes writes the 8-byte layout that HashIn reads back for FirstDisagreement, so those two
 * must change together.
 */
#include "host/net/net_game_report.hpp"

#include <algorithm>

namespace nd::net {

std::vector<Report> Pieces(ReportPart part, uint64_t tick, const std::vector<uint8_t>& whole) {
  std::vector<Report> out;
  const size_t total = std::min<size_t>(whole.size(), kMaxReportBytes);
  size_t at = 0;
  // The body runs before the test, so an empty list still yields one piece of total 0, which makes
  // the receiver's ReportWhole complete.
  do {
    Report r;
    r.part = part;
    r.tick = tick;
    r.total = static_cast<uint32_t>(total);
    r.offset = static_cast<uint32_t>(at);
    const size_t n = std::min(kMaxReportPieceBytes, total - at);
    r.bytes.assign(whole.begin() + static_cast<std::ptrdiff_t>(at),
                   whole.begin() + static_cast<std::ptrdiff_t>(at + n));
    out.push_back(std::move(r));
    at += n;
  } while (at < total);
  return out;
}

bool ReportWhole::Take(const Report& piece) {
  if (!tick_) {
    tick_ = piece.tick;
    bytes_.assign(piece.total, 0);
    have_.assign(piece.total, false);
    missing_ = piece.total;
  }
  // The codec has checked that the piece lies within its whole.
  if (piece.tick != *tick_ || piece.total != bytes_.size()) return false;
  for (size_t i = 0; i < piece.bytes.size(); ++i) {
    const size_t at = piece.offset + i;
    // Counts a byte the first time it arrives, so a piece sent again does not lower missing_
    // twice.
    if (!have_[at]) --missing_;
    have_[at] = true;
    bytes_[at] = piece.bytes[i];
  }
  return true;
}

std::vector<uint8_t> HeldHashes(const Rollback& timeline, uint64_t upTo, uint64_t& first) {
  // Stops at the first gap going back, so the list has no holes and a tick's place in it is tick -
  // first.
  first = upTo;
  while (first > 0 && timeline.HashAt(first - 1)) --first;
  std::vector<uint8_t> out;
  if (!timeline.HashAt(upTo)) return out;
  for (uint64_t t = first; t <= upTo; ++t) {
    const uint64_t h = *timeline.HashAt(t);
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(h >> (8 * b)));
  }
  return out;
}

namespace {

std::optional<uint64_t> HashIn(uint64_t first, const std::vector<uint8_t>& list, uint64_t tick) {
  if (tick < first || (tick - first) >= list.size() / 8) return std::nullopt;
  uint64_t h = 0;
  const size_t at = static_cast<size_t>(tick - first) * 8;
  for (int b = 0; b < 8; ++b) h |= uint64_t{list[at + b]} << (8 * b);
  return h;
}

}  // namespace

uint64_t FirstDisagreement(uint64_t firstA, const std::vector<uint8_t>& a, uint64_t firstB,
                           const std::vector<uint8_t>& b, uint64_t fallback) {
  const uint64_t endA = firstA + a.size() / 8, endB = firstB + b.size() / 8;
  // Compares the overlap alone: lists covering 10 to 14 and 12 to 16 are compared at 12, 13 and
  // 14. An empty list leaves no overlap and gives the fallback.
  for (uint64_t t = std::max(firstA, firstB); t < std::min(endA, endB); ++t) {
    if (*HashIn(firstA, a, t) != *HashIn(firstB, b, t)) return t;
  }
  return fallback;
}

}  // namespace nd::net
