#include "display/status.hpp"

#include <cstring>

#include "display/text.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {

namespace {

constexpr uint16_t kLabelX[2] = {10, 630};
constexpr uint16_t kShieldRow = 184;
constexpr uint16_t kEnergyRow = 192;

void ToggleLabel(int bit, uint16_t x, uint16_t y, char letter) {
  g.LabelFlags ^= static_cast<uint8_t>(1 << bit);
  DrawChar({x, y}, static_cast<uint8_t>(letter));
}

void StoreWord(int offset, uint16_t pixels) {
  pc::PC.video[offset] = static_cast<uint8_t>(pixels >> 8);  // leftmost pixels first
  pc::PC.video[offset + 1] = static_cast<uint8_t>(pixels);
}

// A bar of v pixels, then a dark word that wipes what a shrinking bar left behind. The left
// bars grow rightwards from pixel 24, the right bars leftwards from pixel 615.
void DrawBar(int side, int row, int8_t value) {
  if (value < 0) return;
  int n = value / 16;
  int p = value % 16;
  int step = side == 0 ? 2 : -2;
  int offset = g.RowTable[row] + (side == 0 ? 3 : 75);
  // The full words lie side by side: one fill from whichever end is lower.
  int lowest = side == 0 ? offset : offset - 2 * (n - 1);
  std::memset(&pc::PC.video[lowest], 0xFF, 2 * n);
  offset += step * n;
  uint16_t partial =
      side == 0 ? static_cast<uint16_t>(0xFFFF0000u >> p) : static_cast<uint16_t>((1u << p) - 1);
  StoreWord(offset, partial);
  StoreWord(offset + step, 0);
}

}  // namespace

void ToggleShieldLabel(int side) {
  ToggleLabel(side, kLabelX[side], kShieldRow, 'S');
}
void ToggleEnergyLabel(int side) {
  ToggleLabel(2 + side, kLabelX[side], kEnergyRow, 'E');
}

void DrawStatusBars() {
  const ObjectTableData& o = g.ObjectTable;
  for (int side = 0; side < 2; ++side) {
    DrawBar(side, kShieldRow, o.shield[8 * side]);
    DrawBar(side, kEnergyRow, o.energy[8 * side]);
  }
}

}  // namespace nd
