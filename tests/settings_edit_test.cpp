// New bindings written into a settings file the player wrote: the bindings change, nothing
// else does.
#include "host/input/settings_edit.hpp"

#include <gtest/gtest.h>

#include "host/input/settings.hpp"

namespace nd::input {
namespace {

Usage U(const char* name) {
  return FindUsage(name).value();
}

// The bindings start from the laptop defaults while the file says classic, so the layout line
// itself has to change. The old right.impulse line goes because the new bindings do not hold that
// change, and left.torpedo is rewritten with one key in place of two.
TEST(SettingsEdit, BindingsChangeAndEveryOtherLineStays) {
  const std::string before =
      "; my settings\n"
      "[window]\n"
      "color = green   ; easier on the eyes\n"
      "\n"
      "[keys]\n"
      "; the right ship on K\n"
      "layout = classic\n"
      "right.impulse = K\n"
      "left.torpedo = E, Space\n"
      "\n"
      "[sound]\n"
      "volume = 30\n";
  KeyBindings keys(Layout::Laptop);
  keys.Assign(*FindControl("left.torpedo"), {U("Space")});
  keys.Assign(*FindControl("menu.pause"), {U("P")});
  PadBindings pads;
  pads.Assign(*FindControl("left.phaser"), {*FindPadInput("x")});
  const std::string after = WithBindings(before, Layout::Laptop, keys, pads);
  EXPECT_EQ(after,
            "; my settings\n"
            "[window]\n"
            "color = green   ; easier on the eyes\n"
            "\n"
            "[keys]\n"
            "; the right ship on K\n"
            "layout = laptop\n"
            "left.torpedo = Space\n"
            "menu.pause = P\n"
            "\n"
            "[sound]\n"
            "volume = 30\n"
            "\n"
            "[pads]\n"
            "left.phaser = x\n"
            "left.hyperspace = none\n");  // x was hyperspace's: taken, and said so
  // The text lists only what differs from the layout's defaults, so reading it back is what proves
  // that nothing was lost: defaults plus the listed lines must equal the bindings that were
  // written.
  Settings read = ParseSettings(after, "s.ini");
  EXPECT_EQ(read.Keys(), keys);
  EXPECT_EQ(read.Pads(), pads);
  EXPECT_EQ(read.color, "green");
  EXPECT_EQ(read.volume, 30);
}

TEST(SettingsEdit, AnEmptyOrMissingFileGetsTheSectionsItNeeds) {
  KeyBindings keys;
  // Bindings equal to the defaults need no lines of their own: only the layout is written, and no
  // [pads] section appears.
  EXPECT_EQ(WithBindings("", Layout::Classic, keys, PadBindings()), "[keys]\nlayout = classic\n");
  keys.Assign(*FindControl("right.impulse"), {U("K")});
  // The input has no newline after its last line. One must be added before the blank line, or the
  // new heading would run on from "scale = 2".
  EXPECT_EQ(WithBindings("[window]\nscale = 2", Layout::Classic, keys, PadBindings()),
            "[window]\nscale = 2\n\n[keys]\nlayout = classic\nright.impulse = K\n");
}

// The new lines go under the first [keys] heading. The second heading stays but loses menu.pause =
// P, which would otherwise be read back as a binding that the new set does not have.
TEST(SettingsEdit, ASectionNamedTwiceIsLeftWithOneSetOfBindings) {
  const std::string text =
      "[keys]\nright.impulse = K\n[window]\nscale = 2\n[keys]\nmenu.pause = P\n";
  KeyBindings keys;
  keys.Assign(*FindControl("left.cloak"), {U("V")});
  const std::string after = WithBindings(text, Layout::Classic, keys, PadBindings());
  EXPECT_EQ(after, "[keys]\nlayout = classic\nleft.cloak = V\n[window]\nscale = 2\n[keys]\n");
  EXPECT_EQ(ParseSettings(after, "s.ini").Keys(), keys);
}

}  // namespace
}  // namespace nd::input
