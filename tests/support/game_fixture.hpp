#pragma once
// A clean machine and game state for each test, with the row table built as start-up would.
#include <gtest/gtest.h>

#include "display/screen.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::testing {

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::PC.Reset();
    ResetGameState();
    BuildRowTable();
  }
  ObjectTableData& o = g.ObjectTable;
};

// Lit pixels in a rectangle, both corners included.
inline int LitPixels(int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += PixelLit(x, y) ? 1 : 0;
  }
  return n;
}

inline bool ScreenBlank() {
  for (uint8_t b : pc::PC.video) {
    if (b) return false;
  }
  return true;
}

}  // namespace nd::testing
