/*
 * Keeps one table that ties a key's usage number to its name and its PC key, and answers lookups
 * from it. Usage to PC key goes through an array built from the table at compile time, while the
 * two name lookups walk the table itself. A row added to the table is thereby known to all three,
 * and a usage without a row gives kNoKey or an empty name.
 */
#include "host/input/physical_keys.hpp"

#include <array>
#include <cctype>

namespace nd::input {

namespace {

// One row for a key. Rows may share a PC key, as usages 49 and 50 both send 0x2B, but usages and
// names must differ, also when case is ignored, since the name lookups stop at the first match.
struct Entry {
  Usage usage;
  const char* name;
  PcKey key;
};

// E(0x48) is 0x148, grey Up: the extended bit beside the code that keypad 8 sends alone.
constexpr PcKey E(uint8_t code) {
  return static_cast<PcKey>(kExtended | code);
}

// The 101/102-key keyboard, scan code set 1 as the keyboard controller hands it on; the grey keys
// of the enhanced keyboard send 0xE0, then the code of the key they copy.
constexpr Entry kEntries[] = {
    {4, "A", 0x1E},
    {5, "B", 0x30},
    {6, "C", 0x2E},
    {7, "D", 0x20},
    {8, "E", 0x12},
    {9, "F", 0x21},
    {10, "G", 0x22},
    {11, "H", 0x23},
    {12, "I", 0x17},
    {13, "J", 0x24},
    {14, "K", 0x25},
    {15, "L", 0x26},
    {16, "M", 0x32},
    {17, "N", 0x31},
    {18, "O", 0x18},
    {19, "P", 0x19},
    {20, "Q", 0x10},
    {21, "R", 0x13},
    {22, "S", 0x1F},
    {23, "T", 0x14},
    {24, "U", 0x16},
    {25, "V", 0x2F},
    {26, "W", 0x11},
    {27, "X", 0x2D},
    {28, "Y", 0x15},
    {29, "Z", 0x2C},
    {30, "1", 0x02},
    {31, "2", 0x03},
    {32, "3", 0x04},
    {33, "4", 0x05},
    {34, "5", 0x06},
    {35, "6", 0x07},
    {36, "7", 0x08},
    {37, "8", 0x09},
    {38, "9", 0x0A},
    {39, "0", 0x0B},
    {40, "Return", 0x1C},
    {41, "Escape", 0x01},
    {42, "Backspace", 0x0E},
    {43, "Tab", 0x0F},
    {44, "Space", 0x39},
    {45, "-", 0x0C},
    {46, "=", 0x0D},
    {47, "[", 0x1A},
    {48, "]", 0x1B},
    {49, "\\", 0x2B},
    {50, "#", 0x2B},
    {51, "Semicolon", 0x27},
    {52, "'", 0x28},
    {53, "`", 0x29},
    {54, "Comma", 0x33},
    {55, ".", 0x34},
    {56, "/", 0x35},
    {57, "CapsLock", 0x3A},
    {58, "F1", 0x3B},
    {59, "F2", 0x3C},
    {60, "F3", 0x3D},
    {61, "F4", 0x3E},
    {62, "F5", 0x3F},
    {63, "F6", 0x40},
    {64, "F7", 0x41},
    {65, "F8", 0x42},
    {66, "F9", 0x43},
    {67, "F10", 0x44},
    {68, "F11", 0x57},
    {69, "F12", 0x58},
    {70, "PrintScreen", kPrintScreen},
    {71, "ScrollLock", 0x46},
    {72, "Pause", kPause},
    {73, "Insert", E(0x52)},
    {74, "Home", E(0x47)},
    {75, "PageUp", E(0x49)},
    {76, "Delete", E(0x53)},
    {77, "End", E(0x4F)},
    {78, "PageDown", E(0x51)},
    {79, "Right", E(0x4D)},
    {80, "Left", E(0x4B)},
    {81, "Down", E(0x50)},
    {82, "Up", E(0x48)},
    {83, "Numlock", 0x45},
    {84, "Keypad /", E(0x35)},
    {85, "Keypad *", 0x37},
    {86, "Keypad -", 0x4A},
    {87, "Keypad +", 0x4E},
    {88, "Keypad Enter", E(0x1C)},
    {89, "Keypad 1", 0x4F},
    {90, "Keypad 2", 0x50},
    {91, "Keypad 3", 0x51},
    {92, "Keypad 4", 0x4B},
    {93, "Keypad 5", 0x4C},
    {94, "Keypad 6", 0x4D},
    {95, "Keypad 7", 0x47},
    {96, "Keypad 8", 0x48},
    {97, "Keypad 9", 0x49},
    {98, "Keypad 0", 0x52},
    {99, "Keypad .", 0x53},
    {100, "NonUSBackslash", 0x56},
    {101, "Application", E(0x5D)},
    {224, "Left Ctrl", 0x1D},
    {225, "Left Shift", 0x2A},
    {226, "Left Alt", 0x38},
    {227, "Left GUI", E(0x5B)},
    {228, "Right Ctrl", E(0x1D)},
    {229, "Right Shift", 0x36},
    {230, "Right Alt", E(0x38)},
    {231, "Right GUI", E(0x5C)},
};

// Slots without a row keep the zero they start with, which is kNoKey. As the table is a
// compile-time constant, a row with a usage of 512 or more would not compile.
constexpr std::array<PcKey, kUsageCount> BuildKeys() {
  std::array<PcKey, kUsageCount> table{};
  for (const Entry& e : kEntries) table[e.usage] = e.key;
  return table;
}

constexpr std::array<PcKey, kUsageCount> kKeys = BuildKeys();

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower takes only unsigned char values or EOF, and a plain char above
    // 0x7F may be negative.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

PcKey PcKeyOfUsage(Usage usage) {
  // A Usage is a plain int, so it is checked before it indexes the array.
  if (usage < 0 || usage >= kUsageCount) return kNoKey;
  return kKeys[usage];
}

std::string UsageName(Usage usage) {
  for (const Entry& e : kEntries)
    if (e.usage == usage) return e.name;
  return {};
}

std::optional<Usage> FindUsage(std::string_view name) {
  // Only case is forgiven: "keypad 5" gives 93, while "Keypad5" matches nothing.
  for (const Entry& e : kEntries)
    if (SameName(e.name, name)) return e.usage;
  return std::nullopt;
}

}  // namespace nd::input
