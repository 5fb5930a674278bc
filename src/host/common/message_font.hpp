#pragma once
// The host's own small type for messages drawn over the picture: printable ASCII and a dash,
// five pixels wide, seven above the baseline and two below it for g, j, p, q and y. The game's
// characters are the game's; the host keeps to its own.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nd::host {

inline constexpr int kGlyphColumns = 5;
inline constexpr int kBodyRows = 7;   // capitals and digits
inline constexpr int kGlyphRows = 9;  // with the descenders
inline constexpr unsigned kFirstGlyph = ' ';
inline constexpr char kDash = '\x7f';  // where the text has an em dash
inline constexpr unsigned kLastGlyph = 0x7f;

// Row r of the result has bit 4 for the leftmost pixel. Characters outside printable ASCII
// come out as '?'.
const std::array<uint8_t, kGlyphRows>& GlyphFor(char c);

// UTF-8 text as one character per glyph: an em dash as kDash, anything else beyond ASCII as '?'.
std::string GlyphText(std::string_view utf8);

}  // namespace nd::host
