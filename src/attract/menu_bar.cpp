#include "attract/menu_bar.hpp"

#include <array>
#include <cstddef>

#include "display/text.hpp"
#include "state/game_state.hpp"

namespace nd {
namespace {

// Row 187 of every box: eight edge pieces, then the corner that meets the side below.
constexpr std::array<char, 65> TopEdges() {
  std::array<char, 65> out{};
  std::size_t k = 0;
  out[k++] = ' ';
  for (int box = 0; box < 7; ++box) {
    for (int i = 0; i < 8; ++i) out[k++] = '\x08';
    out[k++] = '\x13';
  }
  return out;
}

// Each box's key cap, bottom edge and right side.
constexpr std::array<char, 65> KeyCaps() {
  std::array<char, 65> out{};
  std::size_t k = 0;
  out[k++] = ' ';
  for (int box = 1; box <= 7; ++box) {
    out[k++] = static_cast<char>(box);
    for (int i = 0; i < 7; ++i) out[k++] = '\x08';
    out[k++] = '\x09';
  }
  return out;
}

constexpr auto kTopEdges = TopEdges();
constexpr auto kKeyCaps = KeyCaps();

// XORed over the key caps' row: the labels keep to rows 188..194, inside the boxes.
constexpr const char* kLabels =
    "  \x1F EXIT \x1F  \x1F PLAY \x1F  \x1F"
    "ROBOT\x1FL  \x1F"
    "ROBOT\x1FR  \x1F"
    "PLANET\x1F  GRAVITY   PAUSE ";

// Seven solid blocks invert x - 4 .. x + 65 of rows 188..194: one label area.
void Hilite(uint16_t x) {
  PrintInline({x, 192}, "\x0C\x0C\x0C\x0C\x0C\x0C\x0C");
}

}  // namespace

void HiliteRobotL() {
  Hilite(200);
}
void HiliteRobotR() {
  Hilite(290);
}
void HilitePlanet() {
  Hilite(380);
}
void HiliteGravity() {
  Hilite(470);
}
void HilitePause() {
  Hilite(560);
}

void MenuBar() {
  PrintInline({0, 184}, kTopEdges.data());
  PrintInline({0, 192}, kKeyCaps.data());
  PrintInline({0, 192}, kLabels);
  if (g.RobotFlags & 1) HiliteRobotL();
  if (g.RobotFlags & 2) HiliteRobotR();
  if (g.Options & 1) HilitePlanet();
  if (g.Options & 2) HiliteGravity();
  if (g.paused & 1) HilitePause();
}

}  // namespace nd
