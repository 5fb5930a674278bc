#include "host/replay/key_names.hpp"

#include <array>

namespace nd::host {

namespace {

struct NamedKey {
  std::string_view name;
  KeyCode key;
};

// Scan code set 1, as the PC keyboard sends it. The first entry for a code is the name a
// recording writes.
constexpr NamedKey kKeys[] = {
    {"ESC", {0x01, false}},   {"1", {0x02, false}},      {"2", {0x03, false}},
    {"3", {0x04, false}},     {"4", {0x05, false}},      {"5", {0x06, false}},
    {"6", {0x07, false}},     {"7", {0x08, false}},      {"8", {0x09, false}},
    {"9", {0x0A, false}},     {"0", {0x0B, false}},      {"Q", {0x10, false}},
    {"W", {0x11, false}},     {"E", {0x12, false}},      {"R", {0x13, false}},
    {"T", {0x14, false}},     {"Y", {0x15, false}},      {"U", {0x16, false}},
    {"I", {0x17, false}},     {"O", {0x18, false}},      {"P", {0x19, false}},
    {"ENTER", {0x1C, false}}, {"CTRL", {0x1D, false}},   {"A", {0x1E, false}},
    {"S", {0x1F, false}},     {"D", {0x20, false}},      {"F", {0x21, false}},
    {"G", {0x22, false}},     {"H", {0x23, false}},      {"J", {0x24, false}},
    {"K", {0x25, false}},     {"L", {0x26, false}},      {"LSHIFT", {0x2A, false}},
    {"Z", {0x2C, false}},     {"X", {0x2D, false}},      {"C", {0x2E, false}},
    {"V", {0x2F, false}},     {"B", {0x30, false}},      {"N", {0x31, false}},
    {"M", {0x32, false}},     {"RSHIFT", {0x36, false}}, {"ALT", {0x38, false}},
    {"SPACE", {0x39, false}}, {"F1", {0x3B, false}},     {"F2", {0x3C, false}},
    {"F3", {0x3D, false}},    {"F4", {0x3E, false}},     {"F5", {0x3F, false}},
    {"F6", {0x40, false}},    {"F7", {0x41, false}},     {"F8", {0x42, false}},
    {"F9", {0x43, false}},    {"F10", {0x44, false}},    {"KP7", {0x47, false}},
    {"KP8", {0x48, false}},   {"KP9", {0x49, false}},    {"KP4", {0x4B, false}},
    {"KP5", {0x4C, false}},   {"KP6", {0x4D, false}},    {"KP1", {0x4F, false}},
    {"KP2", {0x50, false}},   {"KP3", {0x51, false}},    {"KP0", {0x52, false}},
    {"DEL", {0x53, false}},   {"KP.", {0x53, false}},    {"F11", {0x57, false}},
    {"F12", {0x58, false}},   {"UP", {0x48, true}},      {"LEFT", {0x4B, true}},
    {"RIGHT", {0x4D, true}},  {"DOWN", {0x50, true}},
};
constexpr size_t kKeyCount = sizeof kKeys / sizeof *kKeys;
constexpr uint8_t kNone = 0xFF;
static_assert(kKeyCount < kNone);

// A replay of a long game names a key on nearly every line, so the name lookup is a perfect
// hash: every name fits in 7 bytes, read with its length as one number, and a multiplier found
// at compile time sends each to a slot of its own; one compare of two numbers then settles it.
constexpr size_t kPackedBytes = 7;
constexpr int kSlotBits = 9;

constexpr uint64_t Pack(std::string_view name) {
  uint64_t packed = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    packed |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  }
  return packed | uint64_t{name.size()} << 56;
}

constexpr size_t Slot(uint64_t packed, uint64_t multiplier) {
  return static_cast<size_t>((packed * multiplier) >> (64 - kSlotBits));
}

struct NameTable {
  uint64_t multiplier = 0;
  std::array<uint8_t, size_t{1} << kSlotBits> slots{};
  std::array<uint64_t, kKeyCount> packed{};
};

constexpr NameTable MakeNameTable() {
  NameTable table;
  for (size_t i = 0; i < kKeyCount; ++i) table.packed[i] = Pack(kKeys[i].name);
  // The search starts where it last succeeded (from 0x9E3779B97F4A7C15, the golden ratio), so
  // that it costs the compiler one try; a change to the names makes it search on from there.
  for (uint64_t multiplier = 0x9E3779B97F4A7D61u;; multiplier += 2) {
    for (uint8_t& slot : table.slots) slot = kNone;
    bool clash = false;
    for (size_t i = 0; i < kKeyCount && !clash; ++i) {
      uint8_t& slot = table.slots[Slot(table.packed[i], multiplier)];
      clash = slot != kNone;
      slot = static_cast<uint8_t>(i);
    }
    if (!clash) {
      table.multiplier = multiplier;
      return table;
    }
  }
}

constexpr NameTable kNames = MakeNameTable();

// The name a recording writes, by make code with the extended flag as its top bit.
constexpr std::array<uint8_t, 256> MakeCodeTable() {
  std::array<uint8_t, 256> table{};
  for (uint8_t& entry : table) entry = kNone;
  for (size_t i = kKeyCount; i-- > 0;) {
    table[kKeys[i].key.code | (kKeys[i].key.extended ? 0x80 : 0)] = static_cast<uint8_t>(i);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kByCode = MakeCodeTable();

}  // namespace

std::optional<KeyCode> FindKey(std::string_view name) {
  if (name.empty() || name.size() > kPackedBytes) return std::nullopt;
  uint64_t packed = Pack(name);
  uint8_t index = kNames.slots[Slot(packed, kNames.multiplier)];
  if (index == kNone || kNames.packed[index] != packed) return std::nullopt;
  return kKeys[index].key;
}

std::string_view KeyName(KeyCode key) {
  if (key.code > 0x7F) return {};
  uint8_t index = kByCode[key.code | (key.extended ? 0x80 : 0)];
  return index == kNone ? std::string_view{} : kKeys[index].name;
}

}  // namespace nd::host
