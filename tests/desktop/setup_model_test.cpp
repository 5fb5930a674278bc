// The setup's model: moving over the screen's grid, binding, clashes kept until resolved, and
// the bindings it hands the settings file.
#include "host/desktop/setup_model.hpp"

#include <gtest/gtest.h>

namespace nd::desktop {
namespace {

using input::Control;
using input::FindControl;

// value() throws when the name has no usage, so a misspelt key stops the test at once.
input::Usage U(const char* name) {
  return input::FindUsage(name).value();
}

// The name must be one that FindControl knows, because the result is dereferenced without a check.
Control C(const char* name) {
  return *FindControl(name);
}

TEST(SetupModel, MovesOverTheShipsAndTheMenuAsTheScreenShowsThem) {
  SetupModel m(input::Layout::Classic, input::KeyBindings(), input::PadBindings());
  EXPECT_EQ(m.Picked(), C("left.phaser"));
  m.Move(0, 1);
  EXPECT_EQ(m.Picked(), C("right.phaser"));
  m.Move(-1, 0);
  EXPECT_EQ(m.Picked(), C("right.phaser")) << "the top stays the top";
  // Row 0 plus eight steps is the ninth and last row of the ship's controls, so the next step down
  // enters the menu.
  for (int i = 0; i < 8; ++i) m.Move(1, 0);
  EXPECT_EQ(m.Picked(), C("right.to_shield"));
  m.Move(1, 0);
  EXPECT_EQ(m.Picked(), C("menu.left_robot")) << "below the right ship, the menu's right half";
  m.Move(1, 0);
  EXPECT_EQ(m.Picked(), C("menu.pause"));
  // Both steps overshoot and are cut to the grid's edge. The menu has only two rows, which is why
  // two steps up from here land on the ship's last row again.
  m.Move(1, 5);
  EXPECT_EQ(m.Picked(), C("menu.sound")) << "the last row and column stay the last";
  m.Move(-2, -3);
  EXPECT_EQ(m.Picked(), C("left.to_shield"));
}

TEST(SetupModel, AClashStaysOnBothUntilOneGetsAnotherKey) {
  SetupModel m(input::Layout::Classic, input::KeyBindings(), input::PadBindings());
  m.Move(2, 0);  // left.torpedo
  // With false the new key replaces the old ones. Q already belongs to left.phaser, yet the
  // binding is made and the clash only reported.
  EXPECT_NE(m.BindKey(U("Q"), false).find("clash"), std::string::npos);
  EXPECT_TRUE(m.Clashing(C("left.torpedo")));
  EXPECT_TRUE(m.Clashing(C("left.phaser")));
  ASSERT_EQ(m.Clashes().size(), 1u);
  EXPECT_EQ(m.Clashes()[0], "Q: left.phaser and left.torpedo");
  m.Move(-2, 0);
  // Replacing the phaser's Q with R leaves the torpedo as Q's single owner, which resolves the
  // clash from the other side.
  m.BindKey(U("R"), false);
  EXPECT_TRUE(m.Clashes().empty());
  input::KeyBindings keys = m.Keys();
  EXPECT_EQ(keys.ControlOf(U("Q")), C("left.torpedo"));
  EXPECT_EQ(keys.ControlOf(U("R")), C("left.phaser"));
  EXPECT_FALSE(keys.ControlOf(U("E"))) << "E went with the torpedo's old keys";
}

TEST(SetupModel, AddingKeepsTheOldKeysAndTheProgramsKeysAreRefused) {
  SetupModel m(input::Layout::Classic, input::KeyBindings(), input::PadBindings());
  m.BindKey(U("Space"), true);
  EXPECT_EQ(m.KeysOf(C("left.phaser")), (std::vector<input::Usage>{U("Q"), U("Space")}));
  // A refused key changes nothing even though false asks for a replacement: the phaser still has
  // its two keys afterwards.
  EXPECT_EQ(m.BindKey(U("F12"), false), "F12 is kept by the program (F9 to F12)");
  EXPECT_EQ(m.KeysOf(C("left.phaser")).size(), 2u);
  m.Clear();
  EXPECT_TRUE(m.KeysOf(C("left.phaser")).empty());
  EXPECT_TRUE(m.PadsOf(C("left.phaser")).empty());
}

TEST(SetupModel, PadButtonsClashOnOnePadOnly) {
  SetupModel m(input::Layout::Classic, input::KeyBindings(), input::PadBindings());
  const input::PadInput y = *input::FindPadInput("y");  // the cloak's on both pads
  m.BindPad(y, false);                                  // left.phaser
  EXPECT_TRUE(m.Clashing(C("left.cloak")));
  EXPECT_FALSE(m.Clashing(C("right.cloak"))) << "the other pad's y is another button";
  m.Move(1, 0);
  // Each change frees one button and may clash on the next: the cloak gives up y for x, so
  // hyperspace, six rows further down, must lose x before no clash is left.
  m.BindPad(*input::FindPadInput("x"), false);  // left.cloak takes hyperspace's x
  m.Move(6, 0);
  m.Clear();  // left.hyperspace: none
  EXPECT_TRUE(m.Clashes().empty());
  EXPECT_EQ(m.Pads().ControlOf(input::Side::Left, y), C("left.phaser"));
}

TEST(SetupModel, ALayoutIsAStartingPointForTheKeysAlone) {
  input::PadBindings pads;
  pads.Assign(C("left.phaser"), {*input::FindPadInput("b")});
  input::KeyBindings keys;
  keys.Assign(C("right.impulse"), {U("K")});
  SetupModel m(input::Layout::Classic, keys, pads);
  // Switching the layout discards the K given to right.impulse, while the b on left.phaser
  // survives.
  m.UseLayout(input::Layout::Laptop);
  EXPECT_EQ(m.Keys(), input::KeyBindings(input::Layout::Laptop));
  EXPECT_EQ(m.PadsOf(C("left.phaser")), pads.InputsOf(C("left.phaser")));
}

}  // namespace
}  // namespace nd::desktop
