/*
 * Lays out the key tester's screen in text cells: a row for each ship action with a column for
 * each side, a grid of menu controls, then the pads and the held keys. KeyTestCells decides where
 * a control goes, and KeyTestPicture prints its keys there, lit when the state says so.
 */
#include "host/desktop/key_test_picture.hpp"

#include "host/desktop/text_cells.hpp"

namespace nd::desktop {

namespace {

using input::Control;
constexpr int kColumns = kTextColumns;
// The rows bound the table: ship actions have rows 4 to 12 before the menu heading on 13, and the
// menu has rows 14 and 15 before the pads' line on 16, so eight menu controls fit.
constexpr int kLeftColumn = 12, kRightColumn = 30, kFirstRow = 4, kMenuRow = 14;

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
  // Menu controls are numbered after both ships' actions and run four to a row: m = 5 gives column
  // 14, row 15.
  int m = control - 2 * input::kActions;
  return {(m % 4) * 14, kMenuRow + m / 4, 14};
}

void PrintControlTableFrame(Picture& p) {
  PrintCells(p, 0, 3, "control");
  PrintCells(p, kLeftColumn, 3, "left ship");
  PrintCells(p, kRightColumn, 3, "right ship");
  for (int a = 0; a < input::kActions; ++a) {
    Control left = input::ShipControl(input::Side::Left, static_cast<input::Action>(a));
    // Drops the name's first five characters; substr throws if a name is shorter than that.
    PrintCells(p, 0, kFirstRow + a, input::ControlName(left).substr(5));
  }
  PrintCells(p, 0, kMenuRow - 1, "menu");
}

Picture KeyTestPicture(const input::KeyBindings& keys, const KeyTestState& state) {
  Picture p{};
  PrintCells(p, 0, 0, "NOVADUEL key tester");
  PrintCells(p, 0, 1, "Hold keys or buttons to light their controls. Esc ends.");
  PrintControlTableFrame(p);
  for (Control c = 0; c < input::kControls; ++c) {
    CellSpan s = KeyTestCells(c);
    std::string text = KeyListText(keys, c);
    if (input::SideOf(c) == input::Side::Menu) {
      text += ' ';
      text += input::ControlName(c).substr(5);
    }
    PrintCells(p, s.column, s.row, text, s.width, state.lit.count(c) != 0);
  }
  PrintCells(p, 0, 16,
             "pads: left ship " + (state.pads[0].empty() ? "none" : state.pads[0]) +
                 "; right ship " + (state.pads[1].empty() ? "none" : state.pads[1]));
  PrintCells(p, 0, 17,
             "held now: " + std::to_string(state.heldCount) +
                 "   most at once: " + std::to_string(state.most));
  PrintCells(p, 0, 18, state.held.empty() ? "(nothing held)" : state.held);
  return p;
}

// "Keypad 7" as "KP7", so a control's keys fit their column; the keys as their caps show them.
std::string ShortKeyName(const std::string& name) {
  if (name.rfind("Keypad ", 0) == 0) return "KP" + name.substr(7);
  // Quoted so that the key stands apart from the commas KeyListText puts between names.
  if (name == "Comma") return "','";
  if (name == "Semicolon") return "';'";
  return name;
}

std::string KeyListText(const input::KeyBindings& keys, Control c) {
  std::string out;
  for (input::Usage u : keys.KeysOf(c)) {
    if (!out.empty()) out += ", ";
    out += ShortKeyName(input::UsageName(u));
  }
  return out.empty() ? "-" : out;
}

}  // namespace nd::desktop
