// The controls, the two layouts, overrides that take keys away, pad bindings and several keys
// standing for one PC key: what each physical key or button ends up sending the game.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "host/input/held_keys.hpp"
#include "host/input/key_bindings.hpp"
#include "host/input/pad_bindings.hpp"

namespace nd::input {
namespace {

// Checks the path from a key or button name to the code the game receives. Names are resolved to
// numbers first, a binding table is built from its defaults and changed with Assign, and the tests
// then ask it in both directions: which inputs a control has, and what an input sends. The
// held-key tracker is tested apart from the tables, with a callback that records each change it
// reports. Each test builds its own tables, so the tests share no state and can run in any order.
Usage U(const char* name) {
  std::optional<Usage> u = FindUsage(name);
  EXPECT_TRUE(u) << name;
  return u.value_or(0);
}

// EXPECT_TRUE does not stop the test: an unknown name is reported here and the caller goes on with
// control 0, so failures that follow it may only be its echo.
Control C(const char* name) {
  std::optional<Control> c = FindControl(name);
  EXPECT_TRUE(c) << name;
  return c.value_or(0);
}

// Gives the code of a key that sends the 0xE0 prefix, so E0(0x1D) is the right Ctrl where plain
// 0x1D is the left one. The OR is done in a wider integer, hence the cast.
constexpr PcKey E0(uint8_t code) {
  return static_cast<PcKey>(kExtended | code);
}

TEST(Controls, NamesAndKeysFollowTheGamesChart) {
  struct Case {
    const char* name;
    PcKey key;
  } cases[] = {
      {"left.phaser", 0x10},      {"left.cloak", 0x11},       {"left.torpedo", 0x12},
      {"left.turn_left", 0x1E},   {"left.impulse", 0x1F},     {"left.turn_right", 0x20},
      {"left.to_energy", 0x2C},   {"left.hyperspace", 0x2D},  {"left.to_shield", 0x2E},
      {"right.phaser", 0x47},     {"right.cloak", 0x48},      {"right.torpedo", 0x49},
      {"right.turn_left", 0x4B},  {"right.impulse", 0x4C},    {"right.turn_right", 0x4D},
      {"right.to_energy", 0x4F},  {"right.hyperspace", 0x50}, {"right.to_shield", 0x51},
      {"menu.quit", 0x3B},        {"menu.play", 0x3C},        {"menu.left_robot", 0x3D},
      {"menu.right_robot", 0x3E}, {"menu.planet", 0x3F},      {"menu.gravity", 0x40},
      {"menu.pause", 0x41},       {"menu.sound", 0x42},
  };
  // The chart has 9 + 9 + 8 = 26 rows. Collecting the controls in a set and comparing its size
  // with kControls shows that no control is missing from the chart and no two rows share one.
  std::set<Control> seen;
  for (const Case& c : cases) {
    Control control = C(c.name);
    EXPECT_EQ(ControlKey(control), c.key) << c.name;
    EXPECT_EQ(ControlName(control), c.name);
    seen.insert(control);
  }
  EXPECT_EQ(seen.size(), size_t{kControls});
  // A known side with an unknown action fails, and so does an action without its side.
  EXPECT_FALSE(FindControl("right.warp"));
  EXPECT_FALSE(FindControl("impulse"));
}

TEST(PhysicalKeys, NamesFindTheirKeysInAnyCase) {
  EXPECT_EQ(PcKeyOfUsage(U("keypad 5")), 0x4C);
  EXPECT_EQ(PcKeyOfUsage(U("K")), 0x25);
  EXPECT_EQ(PcKeyOfUsage(U("k")), 0x25);
  EXPECT_EQ(PcKeyOfUsage(U("Space")), 0x39);
  EXPECT_EQ(PcKeyOfUsage(U("Right Ctrl")), E0(0x1D));
  EXPECT_EQ(PcKeyOfUsage(U("Comma")), 0x33);
  // The lookup ignores case, but the name handed back has one fixed spelling.
  EXPECT_EQ(UsageName(U("comma")), "Comma");
  // Case is forgiven, spacing is not: "keypad 5" is found and "Keypad5" is not.
  EXPECT_FALSE(FindUsage("Keypad5"));
  EXPECT_FALSE(FindUsage(""));
  // Every named key has a PC key and its name leads back to it.
  for (Usage u = 0; u < kUsageCount; ++u) {
    // Numbers without a name are gaps in the table, and an empty name finds nothing, so they have
    // no round trip to check.
    if (UsageName(u).empty()) continue;
    EXPECT_NE(PcKeyOfUsage(u), kNoKey) << u;
    // This also rules out two keys sharing a name, since the lookup could lead back to only one of
    // them.
    EXPECT_EQ(FindUsage(UsageName(u)), u) << UsageName(u);
  }
}

// Each action's key on the right-hand side, as the layout gives it, by name.
struct RightKey {
  const char* control;
  // Order counts, because the whole list is compared with what KeysOf returns.
  std::vector<const char*> keys;
};

// Checks both directions for each row: the control's full key list, then the code each of those
// keys sends. Controls absent from the chart are not looked at.
void ExpectRightSide(const KeyBindings& b, const std::vector<RightKey>& chart) {
  for (const RightKey& row : chart) {
    Control c = C(row.control);
    std::vector<Usage> want;
    for (const char* k : row.keys) want.push_back(U(k));
    EXPECT_EQ(b.KeysOf(c), want) << row.control;
    for (const char* k : row.keys) {
      // The key's own code is needed only for its extended bit. For right.phaser (0x47), Home has
      // the bit and must send E0(0x47), while U on the laptop layout has not and must send plain
      // 0x47.
      PcKey own = PcKeyOfUsage(U(k));
      // The keypad's own key and the letters send the control's code; the grey keys send
      // theirs, which is the control's after 0xE0.
      PcKey sent = own & kExtended ? E0(ControlKey(c) & 0x7F) : ControlKey(c);
      EXPECT_EQ(b.Sends(U(k)), sent) << row.control << " " << k;
    }
  }
}

TEST(Layouts, ClassicIsTheGamesChartWithTheGreyKeys) {
  KeyBindings b(Layout::Classic);
  ExpectRightSide(b, {
                         {"right.phaser", {"Keypad 7", "Home"}},
                         {"right.cloak", {"Keypad 8", "Up"}},
                         {"right.torpedo", {"Keypad 9", "PageUp"}},
                         {"right.turn_left", {"Keypad 4", "Left"}},
                         {"right.impulse", {"Keypad 5"}},
                         {"right.turn_right", {"Keypad 6", "Right"}},
                         {"right.to_energy", {"Keypad 1", "End"}},
                         {"right.hyperspace", {"Keypad 2", "Down"}},
                         {"right.to_shield", {"Keypad 3", "PageDown"}},
                     });
  // Indexed by Action, so the letters must stay in the order of the enum: Q is the phaser and C
  // the transfer to shield.
  const char* left[] = {"Q", "W", "E", "A", "S", "D", "Z", "X", "C"};
  for (int a = 0; a < kActions; ++a) {
    Control c = ShipControl(Side::Left, static_cast<Action>(a));
    EXPECT_EQ(b.KeysOf(c), std::vector<Usage>{U(left[a])});
    EXPECT_EQ(b.Sends(U(left[a])), ControlKey(c));
  }
  // F1 to F8 have consecutive codes from 0x3B, so m = 7 gives F8 and 0x42, the code of menu.sound.
  for (int m = 0; m < kMenuKeys; ++m) {
    std::string f = "F" + std::to_string(m + 1);
    EXPECT_EQ(b.Sends(U(f.c_str())), 0x3B + m) << f;
  }
  // Keys that are no control pass through as they are: the restart's Ctrl, Alt and Del, the
  // keypad's other keys, letters nobody flies with.
  EXPECT_EQ(b.Sends(U("Left Ctrl")), 0x1D);
  EXPECT_EQ(b.Sends(U("Right Alt")), E0(0x38));
  EXPECT_EQ(b.Sends(U("Keypad .")), 0x53);
  EXPECT_EQ(b.Sends(U("Delete")), E0(0x53));
  EXPECT_EQ(b.Sends(U("Keypad 0")), 0x52);
  EXPECT_EQ(b.Sends(U("K")), 0x25);
  EXPECT_EQ(b.Sends(U("F9")), 0x43);
}

TEST(Layouts, LaptopPutsTheRightShipOnTheLettersAsTheKeypadIsArranged) {
  KeyBindings b(Layout::Laptop);
  // The laptop letters are added in front of the classic keys, which all stay bound; an empty or
  // reordered list would fail.
  ExpectRightSide(b, {
                         {"right.phaser", {"U", "Keypad 7", "Home"}},
                         {"right.cloak", {"I", "Keypad 8", "Up"}},
                         {"right.torpedo", {"O", "Keypad 9", "PageUp"}},
                         {"right.turn_left", {"J", "Keypad 4", "Left"}},
                         {"right.impulse", {"K", "Keypad 5"}},
                         {"right.turn_right", {"L", "Keypad 6", "Right"}},
                         {"right.to_energy", {"M", "Keypad 1", "End"}},
                         {"right.hyperspace", {"Comma", "Keypad 2", "Down"}},
                         {"right.to_shield", {".", "Keypad 3", "PageDown"}},
                     });
  EXPECT_EQ(b.Sends(U("Q")), 0x10);
}

TEST(Layouts, NoKeyIsGivenToTwoControls) {
  for (Layout layout : {Layout::Classic, Layout::Laptop}) {
    KeyBindings b(layout);
    std::set<Usage> seen;
    for (Control c = 0; c < kControls; ++c) {
      EXPECT_FALSE(b.KeysOf(c).empty()) << ControlName(c);
      // insert reports false in second for a key already in the set, so a key listed under two
      // controls, or twice under one, fails here.
      for (Usage u : b.KeysOf(c)) EXPECT_TRUE(seen.insert(u).second) << UsageName(u);
    }
  }
}

TEST(KeyOverrides, ReplaceTheControlsKeysAndTakeThemFromOthers) {
  KeyBindings b(Layout::Classic);
  // Assign replaces the whole list. Keypad 5 has 0x4C as its own code, so if it passed through
  // like an ordinary unbound key it would still fire the impulse; it has to send kNoKey instead.
  b.Assign(C("right.impulse"), {U("K")});
  EXPECT_EQ(b.Sends(U("K")), 0x4C);
  EXPECT_EQ(b.Sends(U("Keypad 5")), kNoKey) << "keypad 5 belongs to nothing now";

  // The new list may repeat a key the control already had, and all its keys send the same code.
  b.Assign(C("left.torpedo"), {U("E"), U("Space")});
  EXPECT_EQ(b.Sends(U("Space")), 0x12);
  EXPECT_EQ(b.Sends(U("E")), 0x12);

  b.Assign(C("right.phaser"), {U("Q")});  // taken from the left ship
  EXPECT_EQ(b.Sends(U("Q")), 0x47);
  // The left phaser had only Q, so losing it leaves an empty list; no default key comes back.
  EXPECT_TRUE(b.KeysOf(C("left.phaser")).empty());
  EXPECT_EQ(b.Sends(U("Home")), kNoKey) << "grey Home went with the phaser's old keys";

  // An empty list unbinds the control, and both of its former keys fall silent.
  b.Assign(C("right.cloak"), {});
  EXPECT_EQ(b.Sends(U("Keypad 8")), kNoKey);
  EXPECT_EQ(b.Sends(U("Up")), kNoKey);
  EXPECT_FALSE(b.ControlOf(U("Up")));
}

TEST(PadBindings, DefaultsCoverEverySideControlAndTheMenusPlayAndQuit) {
  PadBindings p;
  for (Side side : {Side::Left, Side::Right}) {
    for (int a = 0; a < kActions; ++a) {
      Control c = ShipControl(side, static_cast<Action>(a));
      // ASSERT, because with an empty list the loop below would check nothing and pass.
      ASSERT_FALSE(p.InputsOf(c).empty()) << ControlName(c);
      // An input means something only together with the side whose pad it is on, so the way back
      // needs both.
      for (PadInput in : p.InputsOf(c)) EXPECT_EQ(p.ControlOf(side, in), c);
    }
    EXPECT_EQ(p.ControlOf(side, *FindPadInput("start")), C("menu.play"));
    EXPECT_EQ(p.ControlOf(side, *FindPadInput("back")), C("menu.quit"));
    EXPECT_EQ(p.ControlOf(side, *FindPadInput("-lefty")), ShipControl(side, Action::Impulse));
  }
}

TEST(PadBindings, AnOverrideTakesTheInputOnlyFromThePadsItIsReadOn) {
  PadBindings p;
  PadInput a = *FindPadInput("a");
  // The A button is the phaser on both pads by default. A left control is read on the left pad
  // only, so the right pad's phaser must not lose it.
  p.Assign(C("left.torpedo"), {a});
  EXPECT_EQ(p.ControlOf(Side::Left, a), C("left.torpedo"));
  EXPECT_EQ(p.ControlOf(Side::Right, a), C("right.phaser")) << "the right pad keeps its own";
  p.Assign(C("menu.pause"), {a});  // the menu is read on both pads
  EXPECT_EQ(p.ControlOf(Side::Left, a), C("menu.pause"));
  EXPECT_EQ(p.ControlOf(Side::Right, a), C("menu.pause"));
}

TEST(PadInputs, NamesGoBothWaysAndTriggersPressOneWayOnly) {
  for (PadInput i = 0; i < kPadInputCount; ++i) {
    std::string name = PadInputName(i);
    if (!name.empty()) {
      EXPECT_EQ(FindPadInput(name), i) << name;
    }
  }
  // The second argument is true for the negative direction: "-lefty" is axis 1 with true. A
  // trigger is written without a sign.
  EXPECT_EQ(FindPadInput("+leftx"), AxisInput(0, false));
  EXPECT_EQ(FindPadInput("-lefty"), AxisInput(1, true));
  EXPECT_EQ(FindPadInput("righttrigger"), AxisInput(5, false));
  // Refused are a trigger with a minus, a stick axis with no direction and a capital letter:
  // unlike key names, pad names are case-sensitive.
  EXPECT_FALSE(FindPadInput("-righttrigger"));
  EXPECT_FALSE(FindPadInput("leftx"));
  EXPECT_FALSE(FindPadInput("A"));
}

TEST(PadInputs, TheDeadZoneHoldsWithAMarginAgainstChatter) {
  // The arguments are the axis value, whether the negative direction is meant, and whether it was
  // held before. An idle axis needs kAxisPress to start, a held one stays until it drops below
  // kAxisRelease, so a value trembling between the two changes nothing.
  EXPECT_FALSE(AxisHeld(kAxisPress - 1, false, false));
  EXPECT_TRUE(AxisHeld(kAxisPress, false, false));
  EXPECT_TRUE(AxisHeld(kAxisRelease, false, true)) << "held until back under the release";
  EXPECT_FALSE(AxisHeld(kAxisRelease - 1, false, true));
  // -32768 is the end of the 16-bit range and has no positive counterpart in it, so full
  // deflection the negative way is tested by itself.
  EXPECT_TRUE(AxisHeld(-32768, true, false));
  EXPECT_FALSE(AxisHeld(-32768, false, false));
  // A full push the opposite way ends the hold, whatever the earlier state.
  EXPECT_FALSE(AxisHeld(32767, true, true));
}

TEST(HeldKeys, TheKeyGoesDownWithTheFirstSourceAndUpWithTheLast) {
  // Declared before held, whose callback keeps a reference to it.
  std::vector<std::pair<PcKey, bool>> sent;
  HeldKeys held([&](PcKey k, bool down) { sent.emplace_back(k, down); });
  held.Down(U("K"), 0x4C);
  held.Down(U("Keypad 5"), 0x4C);
  held.Down(U("K"), 0x4C);  // the window's own repeat: nothing more
  held.Up(U("K"));
  EXPECT_EQ(sent, (std::vector<std::pair<PcKey, bool>>{{0x4C, true}}));
  held.Up(U("Keypad 5"));
  // A source that is already up reports nothing a second time.
  held.Up(U("Keypad 5"));
  EXPECT_EQ(sent, (std::vector<std::pair<PcKey, bool>>{{0x4C, true}, {0x4C, false}}));

  sent.clear();
  // A pad source is the pad's number times kPadSource plus the input, so dividing by kPadSource
  // gives the pad back.
  held.Down(kPadSource + 0, 0x10);      // the first pad's A
  held.Down(2 * kPadSource + 0, 0x47);  // the second pad's A
  held.Down(U("Q"), 0x10);
  held.Down(U("J"), kNoKey);  // a key bound to nothing holds nothing
  // Count is of sources, not of game keys: three sources hold just the two keys 0x10 and 0x47.
  EXPECT_EQ(held.Count(), 3u);
  // The second pad was the only source of 0x47, so that key goes up. Dropping the first pad sends
  // nothing.
  held.UpWhere([](Source s) { return s / kPadSource == 2; });  // the second pad unplugged
  held.UpWhere([](Source s) { return s / kPadSource == 1; });  // Q still holds the phaser
  EXPECT_EQ(sent, (std::vector<std::pair<PcKey, bool>>{{0x10, true}, {0x47, true}, {0x47, false}}));
  EXPECT_TRUE(held.Holds(U("Q")));
}

}  // namespace
}  // namespace nd::input
