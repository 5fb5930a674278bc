/*
 * Holds the bindings being edited in the setup window: a list of keys and a list of pad inputs for
 * each control, plus the cell now picked. The constructor copies the bindings in, Move changes the
 * picked cell, and the Bind methods and Clear edit the lists at that cell. Clashes are allowed and
 * only reported. Keys and Pads build fresh binding objects from the lists when the result is
 * wanted.
 */
#include "host/desktop/setup_model.hpp"

#include <algorithm>

namespace nd::desktop {

using input::Control;
using input::kActions;
using input::kControls;

namespace {

// F9 to F12 are the program's own: volume, fullscreen, screenshots.
bool KeptByTheProgram(input::Usage usage) {
  return usage >= 66 && usage <= 69;
}

// Without add the item becomes the whole list; with add it joins the others, unless it is already
// there.
template <typename Item>
void Give(std::vector<Item>& items, Item item, bool add) {
  if (!add) items.clear();
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

}  // namespace

SetupModel::SetupModel(input::Layout layout, const input::KeyBindings& keys,
                       const input::PadBindings& pads)
    : layout_(layout) {
  for (Control c = 0; c < kControls; ++c) {
    keys_[static_cast<size_t>(c)] = keys.KeysOf(c);
    pads_[static_cast<size_t>(c)] = pads.InputsOf(c);
  }
}

// Cells are numbered through: 0 to kActions - 1 for the left ship, the next kActions for the
// right, then a menu of two rows of four. Moves stop at the outer edges rather than wrapping
// round.
void SetupModel::Move(int down, int across) {
  const int menu = 2 * kActions;
  if (picked_ < menu) {
    int side = picked_ / kActions, row = picked_ % kActions + down;
    side = std::clamp(side + across, 0, 1);
    if (row < 0) row = 0;
    // Below the ships' last row: the menu, under the column it came from.
    picked_ = row >= kActions ? menu + (side ? 2 : 0) : side * kActions + row;
    return;
  }
  int m = picked_ - menu, row = m / 4 + down, column = std::clamp(m % 4 + across, 0, 3);
  if (row < 0) {
    // Menu columns 0 and 1 lead to the left ship's last row, 2 and 3 to the right's, the reverse
    // of the way down.
    picked_ = (column < 2 ? 0 : kActions) + kActions - 1;  // back up to the ships
    return;
  }
  // From menu cell 5 (row 1, column 1), a step down stays at 5 and a step up gives 1.
  picked_ = menu + std::min(row, 1) * 4 + column;
}

// The picked cell serves as the control number, so it must be below kControls. A refused key
// returns before anything is changed.
std::string SetupModel::BindKey(input::Usage usage, bool add) {
  const std::string name = input::UsageName(usage);
  if (name.empty()) return "That key has no name the settings file knows; try another";
  if (KeptByTheProgram(usage)) return name + " is kept by the program (F9 to F12)";
  Give(keys_[static_cast<size_t>(picked_)], usage, add);
  std::string said = input::ControlName(picked_) + " = " + name;
  // Asked after Give, so that the new key is part of the test.
  if (Clashing(picked_)) said += ": a clash, shown with !";
  return said;
}

std::string SetupModel::BindPad(input::PadInput in, bool add) {
  Give(pads_[static_cast<size_t>(picked_)], in, add);
  std::string said = input::ControlName(picked_) + " = pad " + input::PadInputName(in);
  if (Clashing(picked_)) said += ": a clash, shown with !";
  return said;
}

void SetupModel::Clear() {
  keys_[static_cast<size_t>(picked_)].clear();
  pads_[static_cast<size_t>(picked_)].clear();
}

// Replaces every control's keys, edited ones included, and leaves the pad inputs alone. layout_ is
// kept because Keys starts from it.
void SetupModel::UseLayout(input::Layout layout) {
  layout_ = layout;
  const input::KeyBindings keys(layout);
  for (Control c = 0; c < kControls; ++c) keys_[static_cast<size_t>(c)] = keys.KeysOf(c);
}

std::vector<std::string> SetupModel::Clashes() const {
  std::vector<std::string> out;
  for (Control a = 0; a < kControls; ++a) {
    // Starting b after a names each pair once; a key shared by three controls still gives three
    // lines.
    for (Control b = a + 1; b < kControls; ++b) {
      for (input::Usage u : keys_[static_cast<size_t>(a)]) {
        const auto& other = keys_[static_cast<size_t>(b)];
        if (std::find(other.begin(), other.end(), u) != other.end()) {
          out.push_back(input::UsageName(u) + ": " + input::ControlName(a) + " and " +
                        input::ControlName(b));
        }
      }
      // Keys clash between any two controls, but the same pad input only where both controls are
      // read on one pad.
      if (!input::ReadOnOnePad(a, b)) continue;
      for (input::PadInput p : pads_[static_cast<size_t>(a)]) {
        const auto& other = pads_[static_cast<size_t>(b)];
        if (std::find(other.begin(), other.end(), p) != other.end()) {
          out.push_back("pad " + input::PadInputName(p) + ": " + input::ControlName(a) + " and " +
                        input::ControlName(b));
        }
      }
    }
  }
  return out;
}

// The same tests as in Clashes for a single control, ending at the first match.
bool SetupModel::Clashing(Control c) const {
  for (Control o = 0; o < kControls; ++o) {
    if (o == c) continue;
    for (input::Usage u : keys_[static_cast<size_t>(c)]) {
      const auto& other = keys_[static_cast<size_t>(o)];
      if (std::find(other.begin(), other.end(), u) != other.end()) return true;
    }
    if (!input::ReadOnOnePad(c, o)) continue;
    for (input::PadInput p : pads_[static_cast<size_t>(c)]) {
      const auto& other = pads_[static_cast<size_t>(o)];
      if (std::find(other.begin(), other.end(), p) != other.end()) return true;
    }
  }
  return false;
}

input::KeyBindings SetupModel::Keys() const {
  input::KeyBindings keys(layout_);
  // Every control is assigned, even one with an empty list, so that a cleared control does not
  // keep the layout's keys.
  for (Control c = 0; c < kControls; ++c) keys.Assign(c, keys_[static_cast<size_t>(c)]);
  return keys;
}

input::PadBindings SetupModel::Pads() const {
  input::PadBindings pads;
  for (Control c = 0; c < kControls; ++c) pads.Assign(c, pads_[static_cast<size_t>(c)]);
  return pads;
}

}  // namespace nd::desktop
