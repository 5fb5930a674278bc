#pragma once
// The host keyboard's keys by position, numbered as USB HID usages (which SDL's scancodes are),
// with SDL's names for them and where each sits on the PC keyboard. The keypad gives its own
// codes whatever the state of NumLock, and the keys stay where the chart shows them on AZERTY
// and QWERTZ keyboards alike.
#include <optional>
#include <string>
#include <string_view>

#include "host/input/pc_keys.hpp"

namespace nd::input {

using Usage = int;  // 0..kUsageCount-1
inline constexpr Usage kUsageCount = 512;

// kNoKey for keys the PC keyboard does not have.
PcKey PcKeyOfUsage(Usage usage);

// SDL's name for the key ("Keypad 5", "Left Ctrl", "K"); empty for keys without a PC key. Three
// keys whose own names cannot stand in a list of the settings file are named Comma, Semicolon
// and NonUSBackslash.
std::string UsageName(Usage usage);

// The key a name stands for, letters in any case; only keys with a PC key.
std::optional<Usage> FindUsage(std::string_view name);

}  // namespace nd::input
