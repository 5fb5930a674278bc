#include "host/desktop/key_test_picture.hpp"

#include "host/common/message_font.hpp"

namespace nd::desktop {

namespace {

using input::Control;
// Cells of 11 x 10 pixels: a glyph's pixels doubled across (the screen's pixels are tall) with
// a column between letters, its descenders and a row between lines; a margin all round.
constexpr int kCellWidth = 11, kCellHeight = 10;
constexpr int kColumns = 57;
constexpr int kMarginX = (640 - kColumns * kCellWidth) / 2, kMarginY = 4;
constexpr int kLeftColumn = 12, kRightColumn = 30, kFirstRow = 4, kMenuRow = 14;
static_assert(kMarginY + 19 * kCellHeight <= 200, "every row on the screen");

void Invert(Picture& p, int x, int y) {
  if (x < 0 || x >= 640 || y < 0 || y >= 200) return;
  p[8192 * (y % 2) + 80 * (y / 2) + x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Text in the host's own type; `lit` shows it dark on a lit band, `width` cells wide.
void Print(Picture& p, int column, int row, std::string utf8, int width = 0, bool lit = false) {
  std::string text = host::GlyphText(utf8);
  if (width == 0) width = static_cast<int>(text.size());
  width = std::min(width, kColumns - column);
  text.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  for (int i = 0; i < width; ++i) {
    const auto& glyph = host::GlyphFor(text[static_cast<size_t>(i)]);
    int x0 = kMarginX + (column + i) * kCellWidth, y0 = kMarginY + row * kCellHeight;
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        bool on = y < host::kGlyphRows && x < 2 * host::kGlyphColumns &&
                  (glyph[static_cast<size_t>(y)] & (0x10u >> (x / 2)));
        if (on != lit) Invert(p, x0 + x, y0 + y);
      }
    }
  }
}

// "Keypad 7" as "KP7", so a control's keys fit their column; the keys as their caps show them.
std::string Short(const std::string& name) {
  if (name.rfind("Keypad ", 0) == 0) return "KP" + name.substr(7);
  if (name == "Comma") return "','";
  if (name == "Semicolon") return "';'";
  return name;
}

std::string KeyList(const input::KeyBindings& keys, Control c) {
  std::string out;
  for (input::Usage u : keys.KeysOf(c)) {
    if (!out.empty()) out += ", ";
    out += Short(input::UsageName(u));
  }
  return out.empty() ? "-" : out;
}

}  // namespace

CellSpan KeyTestCells(Control control) {
  switch (input::SideOf(control)) {
    case input::Side::Left:
      return {kLeftColumn, kFirstRow + control, kRightColumn - kLeftColumn - 1};
    case input::Side::Right:
      return {kRightColumn, kFirstRow + control - input::kActions, kColumns - kRightColumn};
    case input::Side::Menu:
      break;
  }
  int m = control - 2 * input::kActions;
  return {(m % 4) * 14, kMenuRow + m / 4, 14};
}

Picture KeyTestPicture(const input::KeyBindings& keys, const KeyTestState& state) {
  Picture p{};
  Print(p, 0, 0, "NOVADUEL key tester");
  Print(p, 0, 1, "Hold keys or buttons to light their controls. Esc ends.");
  Print(p, 0, 3, "control");
  Print(p, kLeftColumn, 3, "left ship");
  Print(p, kRightColumn, 3, "right ship");
  for (int a = 0; a < input::kActions; ++a) {
    Control left = input::ShipControl(input::Side::Left, static_cast<input::Action>(a));
    Print(p, 0, kFirstRow + a, input::ControlName(left).substr(5));
  }
  Print(p, 0, kMenuRow - 1, "menu");
  for (Control c = 0; c < input::kControls; ++c) {
    CellSpan s = KeyTestCells(c);
    std::string text = KeyList(keys, c);
    if (input::SideOf(c) == input::Side::Menu) {
      text += ' ';
      text += input::ControlName(c).substr(5);
    }
    Print(p, s.column, s.row, text, s.width, state.lit.count(c) != 0);
  }
  Print(p, 0, 16,
        "pads: left ship " + (state.pads[0].empty() ? "none" : state.pads[0]) + "; right ship " +
            (state.pads[1].empty() ? "none" : state.pads[1]));
  Print(p, 0, 17,
        "held now: " + std::to_string(state.heldCount) +
            "   most at once: " + std::to_string(state.most));
  Print(p, 0, 18, state.held.empty() ? "(nothing held)" : state.held);
  return p;
}

}  // namespace nd::desktop
