#pragma once
// The host's own screens (the key tester, the setup) drawn as the game's adapter would show
// them: 57 text cells of 11 x 10 pixels across, 19 rows down, inside a margin, in the host's
// type with its descenders.
#include <string>

#include "host/desktop/picture.hpp"

namespace nd::desktop {

inline constexpr int kTextColumns = 57;
inline constexpr int kTextRows = 19;

// Text from `column` on `row`, `width` cells wide (0: as long as the text), cut at the edge;
// `lit` shows it dark on a lit band.
void PrintCells(Picture& picture, int column, int row, const std::string& utf8, int width = 0,
                bool lit = false);
// Text from `column` on, broken at spaces over at most `rows` rows from `row` (a word longer
// than a row, such as a path, is cut where the row ends). Returns the rows it took.
int PrintWrapped(Picture& picture, int column, int row, const std::string& utf8, int rows,
                 bool lit = false);

}  // namespace nd::desktop
