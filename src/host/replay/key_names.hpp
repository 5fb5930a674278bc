#pragma once
// The names of the keys a replay can press, and the scan codes each sends.
#include <cstdint>
#include <optional>
#include <string_view>

namespace nd::host {

inline constexpr uint8_t kExtendedPrefix = 0xE0;
inline constexpr uint8_t kBreakBit = 0x80;

struct KeyCode {
  uint8_t code;   // the make code, 0x01..0x7F; the break code adds 0x80
  bool extended;  // sent after the 0xE0 prefix (the grey arrow keys)
};

// The key a name stands for ("F2", "KP.", "UP"); names are upper case and exact.
std::optional<KeyCode> FindKey(std::string_view name);

// The name that a recording writes for a make code, or an empty view if it has none.
// KP. and DEL send the same code; a recording calls it DEL.
std::string_view KeyName(KeyCode key);

}  // namespace nd::host
