/*
 * Holds the attract pages' texts with the positions they are printed at. Box edges and most chart
 * rows are built at compile time by Edge and Twice into zero-terminated arrays, and the placed
 * tables point into those arrays. The pages print the entries in table order; some share a row on
 * purpose, since XOR printing lays one over the other.
 */
#include "attract/texts.hpp"

#include <array>
#include <cstddef>

namespace nd {
namespace {

// first, n times fill, last: the edge of a box n cells wide inside.
template <std::size_t N>
constexpr std::array<char, N + 3> Edge(char first, char fill, char last) {
  // Zero-filled, so the element after the last edge piece ends the string: Edge<23> is 26
  // characters, 25 of them printed.
  std::array<char, N + 3> out{};
  out[0] = first;
  for (std::size_t i = 1; i <= N; ++i) out[i] = fill;
  out[N + 1] = last;
  return out;
}

// The right chart repeats the left one, four spaces further on.
template <std::size_t N>
constexpr std::array<char, 2 * (N - 1) + 5> Twice(const char (&half)[N]) {
  // N counts the literal's own terminator, which is left out of both copies. A rule of 25
  // characters gives 25 + 4 + 25 = 54 printed and one zero at the end, 55 in all.
  std::array<char, 2 * (N - 1) + 5> out{};
  std::size_t k = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) out[k++] = half[i];
  for (int i = 0; i < 4; ++i) out[k++] = ' ';
  for (std::size_t i = 0; i + 1 < N; ++i) out[k++] = half[i];
  return out;
}

// The widths 23 here and 39 below are the character counts of the two title lines; a longer title
// needs a wider box.
constexpr auto kKeysTop = Edge<23>(' ', '\x08', '\x13');
constexpr auto kKeysSides = Edge<23>('\x0B', '\x08', '\x09');
constexpr auto kInstructionsTop = Edge<39>(' ', '\x08', '\x13');
constexpr auto kInstructionsSides = Edge<39>('\x0B', '\x08', '\x09');

// The double-line grid: top, middle and bottom rules.
constexpr auto kChartTop = Twice(
    "\x19"
    "\x1D\x1D\x1D\x1D\x1D\x1D\x1D\x1B\x1D\x1D\x1D\x1D\x1D\x1D\x1D\x1B\x1D\x1D\x1D\x1D\x1D\x1D\x1D"
    "\x16");
constexpr auto kChartMiddle = Twice(
    "\x1C"
    "\x1D\x1D\x1D\x1D\x1D\x1D\x1D\x1E\x1D\x1D\x1D\x1D\x1D\x1D\x1D\x1E\x1D\x1D\x1D\x1D\x1D\x1D\x1D"
    "\x14");
constexpr auto kChartBottom = Twice(
    "\x18"
    "\x1D\x1D\x1D\x1D\x1D\x1D\x1D\x1A\x1D\x1D\x1D\x1D\x1D\x1D\x1D\x1A\x1D\x1D\x1D\x1D\x1D\x1D\x1D"
    "\x17");

// What each key does, two lines to a key.
constexpr auto kFire = Twice("\x15\x1F FIRE \x1F\x15       \x15\x1F FIRE \x1F\x15");
// Second line of the top key row. Read with kFire, it gives Q and 7 as FIRE PHASERS, W and 8 as
// CLOAK, E and 9 as FIRE PHOTONS.
constexpr auto kWeapons = Twice(
    "\x15"
    "PHASERS"
    "\x15"
    " CLOAK "
    "\x15"
    "PHOTONS"
    "\x15");
// Rows differ in character count though their columns line up: a column framed by a pair of \x1F
// holds eight characters, the others seven. This half has 27 characters, that of kWeapons 25.
constexpr auto kRotate = Twice(
    "\x15\x1F"
    "ROTATE"
    "\x1F\x15"
    "IMPULSE"
    "\x15\x1F"
    "ROTATE"
    "\x1F\x15");
constexpr auto kEngines = Twice(
    "\x15"
    "  CCW  "
    "\x15"
    "ENGINES"
    "\x15\x1F"
    "  CW  "
    "\x1F\x15");
constexpr auto kWeaponHyperShield = Twice(
    "\x15\x1F"
    "WEAPON"
    "\x1F\x15"
    " HYPER "
    "\x15\x1F"
    "SHIELD"
    "\x1F\x15");
// The literal must be split before ENERGY: a hex escape takes in every hex digit that follows, so
// the E would become part of \x1F.
constexpr auto kEnergySpace = Twice(
    "\x15\x1F"
    "ENERGY"
    "\x1F\x15"
    " SPACE "
    "\x15\x1F"
    "ENERGY"
    "\x1F\x15");

// The key names differ between the charts: letters on the left, the keypad on the right.
constexpr const char* kTopKeys =
    "\x15   Q   \x15   W   \x15   E   \x15    \x15   7   \x15   8   \x15   9   \x15";
// Typed out because the halves differ, but in the layout Twice gives: 25 characters, four spaces,
// 25 characters. Other spacing would put the columns out of line with the rules.
constexpr const char* kMiddleKeys =
    "\x15   A   \x15   S   \x15   D   \x15    \x15   4   \x15   5   \x15   6   \x15";
constexpr const char* kBottomKeys =
    "\x15   Z   \x15   X   \x15   C   \x15    \x15   1   \x15   2   \x15   3   \x15";

}  // namespace

const char* const kVersionText = "V1.50";
// The circled C is 16 pixels wide, six more than its cell: the cell after it stays blank.
const char* const kCreditLine =
    " Copyright "
    "\x7F"
    " 2026, NOVADUEL.";

// The title and the box's sides share row 16. The title has blanks where the side pieces stand,
// and its letters combine with the bottom edge.
const PlacedText kKeysTitle[3] = {
    {{200, 8}, kKeysTop.data()},
    {{200, 16}, "   G A M E    K E Y S  "},
    {{200, 16}, kKeysSides.data()},
};
// Sixteen cells of 10 pixels from 80 end at 240, short of the ship KeysPage places at 260. The
// right label's seventeen end at 540, before its ship at 550, so a longer label means moving the
// ship.
const PlacedText kLeftPlayerKeys = {{80, 40}, "LEFT PLAYER KEYS"};
const PlacedText kRightPlayerKeys = {{370, 40}, "RIGHT PLAYER KEYS"};

// Thirteen rows, 8 pixels apart: three key rows of three lines each, with four rules around and
// between them. The middle rule is used twice. At 10 pixels a cell the 54 cells run from 50 to
// 589, the right chart starting at 340.
const PlacedText kKeyChart[13] = {
    {{50, 56}, kChartTop.data()},
    {{50, 64}, kTopKeys},
    {{50, 72}, kFire.data()},
    {{50, 80}, kWeapons.data()},
    {{50, 88}, kChartMiddle.data()},
    {{50, 96}, kMiddleKeys},
    {{50, 104}, kRotate.data()},
    {{50, 112}, kEngines.data()},
    {{50, 120}, kChartMiddle.data()},
    {{50, 128}, kBottomKeys},
    {{50, 136}, kWeaponHyperShield.data()},
    {{50, 144}, kEnergySpace.data()},
    {{50, 152}, kChartBottom.data()},
};

const PlacedText kInstructionsTitle[3] = {
    {{120, 8}, kInstructionsTop.data()},
    {{120, 16}, "   G A M E    I N S T R U C T I O N S  "},
    {{120, 16}, kInstructionsSides.data()},
};

// The figures are plain text tied to no constant. The half-second lines describe the unit
// TurnAndDrive takes every 32 ticks, so a change to that period has to be made here by hand.
const char* const kInstructionsText =
    "OBJECT: Destroy the other ship with PHOTON TORPEDOS or\r\n"
    "        PHASERS until all its SHIELD energy is gone.\r\n"
    "\r\n"
    "WEAPONS:PHOTON TORPEDOS - Use = 1 unit, Damage = 4 units.\r\n"
    "        PHASERS         - Use = 1 unit, Damage = 2 units.\r\n"
    "\r\n"
    "DEFENSE:IMPULSE ENGINES - Use = 1 unit every 1/2 second.\r\n"
    "        CLOAK           - Use = 1 unit every 1/2 second.\r\n"
    "        HYPER SPACE     - Use = 8 units.\r\n"
    "COMMENT:You must have energy to use WEAPONS or DEFENCES.\r\n"
    "        ENERGY is recharged at 1 unit every 2 seconds.\r\n"
    "        Use PHASERS to shoot incoming PHOTON TORPEDOS.\r\n"
    "        The WARNING sound indicates SHIELD power too low.\r\n"
    "        Touching the PLANET will drain your SHIELDS.\r\n"
    "        The Left Robot player is defensive.\r\n"
    "        The Right Robot player is offensive.\r\n"
    "        Function key 8 toggles sound on or off.\r\n";

// The first two lines stay clear of the corner planet's cell (x 576 and beyond, rows 8..39),
// which the menu tick overwrites: a glyph there could not be erased again.
const char* const kNoticeText =
    "NOVADUEL is free software under the MIT License.\r\n"
    "Copyright (c) 2026 The NOVADUEL project.\r\n"
    "You may use, copy, modify, merge, publish, distribute,\r\n"
    "sublicense and sell copies of this game, and let others do\r\n"
    "so, as long as the copyright notice and this permission\r\n"
    "notice go with all copies or substantial portions of it.\r\n"
    "\r\n"
    "THE GAME IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND,\r\n"
    "EXPRESS OR IMPLIED. IN NO EVENT SHALL THE AUTHORS OR\r\n"
    "COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\r\n"
    "LIABILITY ARISING FROM, OUT OF OR IN CONNECTION WITH THE GAME\r\n"
    "OR THE USE OR OTHER DEALINGS IN THE GAME.\r\n"
    "The full licence text is in the file LICENSE.\r\n"
    "Share it freely, with this notice kept intact.\r\n"
    "\r\n"
    "Press F2 to play or F1 to return to DOS.\r\n";

}  // namespace nd
