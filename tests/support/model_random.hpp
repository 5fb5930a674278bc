#pragma once
// A second, independent reading of the generator's rules, for tests whose expectations depend on
// which numbers were drawn: five bytes, newest first; each draw adds the newest, the fourth and
// one, then the oldest and the first sum's carry.
#include <cstdint>

#include "state/game_state.hpp"

namespace nd::testing {

class ModelRandom {
 public:
  explicit ModelRandom(const RandomStateData& s) : b_{s.r1, s.r2, s.r3, s.r4, s.r5} {}

  uint16_t Next() {
    unsigned first = b_[0] + b_[3] + 1u;
    unsigned carry = first >> 8;
    auto n = static_cast<uint8_t>((first & 0xFF) + b_[4] + carry);
    uint8_t previous = b_[0];
    for (int i = 4; i > 0; --i) b_[i] = b_[i - 1];
    b_[0] = n;
    ++draws_;
    return static_cast<uint16_t>(previous << 8 | n);
  }
  // The low bits kept by a coordinate draw, drawn again until they land in [lo, hi].
  int Coordinate(unsigned mask, int lo, int hi) {
    for (;;) {
      int v = Next() & mask;
      if (v >= lo && v <= hi) return v;
    }
  }
  int X() { return Coordinate(0x3FF, 8, 631); }
  int Y() { return Coordinate(0x1FF, 8, 191); }
  int Draws() const { return draws_; }
  bool Matches(const RandomStateData& s) const {
    return b_[0] == s.r1 && b_[1] == s.r2 && b_[2] == s.r3 && b_[3] == s.r4 && b_[4] == s.r5;
  }

 private:
  uint8_t b_[5];
  int draws_ = 0;
};

}  // namespace nd::testing
