#pragma once
// The words of the attract pages, as zero-terminated texts of font codes: 0x1F is the half
// space, 0x08 and the codes from 0x14 up draw the lines of boxes and charts.
#include "display/text.hpp"

namespace nd {

// A text and the cursor it is printed from.
struct PlacedText {
  Cursor at;
  const char* text;
};

extern const char* const kVersionText;
extern const char* const kCreditLine;  // 28 cells; the twelfth is the circled C

// The key chart: its title box and the two player headings, then the 13 rows of the two charts.
extern const PlacedText kKeysTitle[3];
extern const PlacedText kLeftPlayerKeys;
extern const PlacedText kRightPlayerKeys;
extern const PlacedText kKeyChart[13];

extern const PlacedText kInstructionsTitle[3];
extern const char* const kInstructionsText;  // 17 lines, each ended by carriage return, line feed
extern const char* const kNoticeText;        // 16 lines, likewise

}  // namespace nd
