#pragma once
// The phosphor colours a monochrome monitor of the time came in, by the names every program's
// options and the settings file take.
#include <cstdint>
#include <optional>
#include <string_view>

namespace nd::host {

struct Phosphor {
  std::string_view name;
  uint32_t rgb;  // the lit colour, 0xRRGGBB
};

inline constexpr Phosphor kPhosphors[] = {
    {"white", 0xFFFFFF},
    {"green", 0x41FF00},
    {"amber", 0xFFB000},
};

// What a bad name is told, after "'NAME' ".
inline constexpr std::string_view kPhosphorChoice = "is not white, green or amber";

inline std::optional<uint32_t> PhosphorColour(std::string_view name) {
  for (const Phosphor& p : kPhosphors) {
    if (p.name == name) return p.rgb;
  }
  return std::nullopt;
}

}  // namespace nd::host
