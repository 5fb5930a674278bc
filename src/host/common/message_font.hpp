#pragma once
// The host's own small type for messages drawn over the picture: printable ASCII in five by
// seven pixels. The game's characters are the game's; the host keeps to its own.
#include <array>
#include <cstdint>

namespace nd::host {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;
inline constexpr unsigned kFirstGlyph = ' ';
inline constexpr unsigned kLastGlyph = '~';

// Row r of the result has bit 4 for the leftmost pixel. Characters outside printable ASCII
// come out as '?'.
const std::array<uint8_t, kGlyphRows>& GlyphFor(char c);

}  // namespace nd::host
