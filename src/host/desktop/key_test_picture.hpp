#pragma once
// The key tester's screen, in the host's text cells.
#include <set>
#include <string>

#include "host/desktop/picture.hpp"
#include "host/input/key_bindings.hpp"

namespace nd::desktop {

struct KeyTestState {
  std::set<input::Control> lit;  // controls held by a key or a button
  std::string held;              // the names of everything held, in order
  size_t heldCount = 0;
  size_t most = 0;
  std::string pads[2];  // the pad flying the left and the right ship, or empty
};

// Where a control's keys are shown, in text cells: the cell span lit while it is held.
struct CellSpan {
  int column, row, width;
};
CellSpan KeyTestCells(input::Control control);

// "Keypad 7" as "KP7", so a control's keys fit their column; Comma and Semicolon as their caps.
std::string ShortKeyName(const std::string& name);
// A control's keys, short and with commas; "-" for none.
std::string KeyListText(const input::KeyBindings& keys, input::Control control);

// The table both the key tester and the setup screen show: its column heads, the ship
// controls' names down the left and the menu's heading; the rows above it are each screen's own.
void PrintControlTableFrame(Picture& p);

Picture KeyTestPicture(const input::KeyBindings& keys, const KeyTestState& state);

}  // namespace nd::desktop
