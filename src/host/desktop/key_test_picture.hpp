#pragma once
// The key tester's screen, drawn as the game's adapter would show it: 57 text cells of 11 x 10
// pixels across, 19 rows down, inside a margin.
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

Picture KeyTestPicture(const input::KeyBindings& keys, const KeyTestState& state);

}  // namespace nd::desktop
