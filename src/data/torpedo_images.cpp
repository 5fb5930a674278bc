// The two torpedoes, one image per eighth of a turn. Made by tools/images/torpedoes.py from
// tools/images/torpedoes_base.txt (headings 0, 32 and 64 drawn by hand); edit there and
// regenerate. Rows 0..5 and columns 0..7 only: a torpedo is centred four pixels in from
// the top-left corner, and the right half of a row never gets a bit.
#include "data/images.hpp"
#include "data/pixel_rows.hpp"

namespace nd::data {

// clang-format off
constinit const uint16_t TorpedoImagesLeft[8][8] = {
  {  // 0: heading 0, along +x
    Row("........"),
    Row("##......"),
    Row("..#####."),
    Row("..#####."),
    Row("##......"),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 1: heading 32
    Row("...#...."),
    Row("#...#..."),
    Row(".#.####."),
    Row("...####."),
    Row("....###."),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 2: heading 64, down the screen
    Row(".#....#."),
    Row(".#....#."),
    Row("..####.."),
    Row("..####.."),
    Row("..####.."),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 3: heading 96
    Row("....#..."),
    Row("...#...#"),
    Row(".####.#."),
    Row(".####..."),
    Row(".###...."),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 4: heading 128, along -x
    Row("........"),
    Row("......##"),
    Row(".#####.."),
    Row(".#####.."),
    Row("......##"),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 5: heading 160
    Row("........"),
    Row(".###...."),
    Row(".####..."),
    Row(".####.#."),
    Row("...#...#"),
    Row("....#..."),
    Row("........"),
    Row("........"),
  },
  {  // 6: heading 192, up the screen
    Row("........"),
    Row("..####.."),
    Row("..####.."),
    Row("..####.."),
    Row(".#....#."),
    Row(".#....#."),
    Row("........"),
    Row("........"),
  },
  {  // 7: heading 224
    Row("........"),
    Row("....###."),
    Row("...####."),
    Row(".#.####."),
    Row("#...#..."),
    Row("...#...."),
    Row("........"),
    Row("........"),
  },
};

constinit const uint16_t TorpedoImagesRight[8][8] = {
  {  // 0: heading 0, along +x
    Row(".#......"),
    Row("..##...."),
    Row("...###.."),
    Row("...###.."),
    Row("..##...."),
    Row(".#......"),
    Row("........"),
    Row("........"),
  },
  {  // 1: heading 32
    Row("......#."),
    Row("......#."),
    Row(".....##."),
    Row("...####."),
    Row("####...."),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 2: heading 64, down the screen
    Row("........"),
    Row("#......#"),
    Row(".##..##."),
    Row("..####.."),
    Row("...##..."),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 3: heading 96
    Row(".#......"),
    Row(".#......"),
    Row(".##....."),
    Row(".####..."),
    Row("....####"),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 4: heading 128, along -x
    Row("......#."),
    Row("....##.."),
    Row("..###..."),
    Row("..###..."),
    Row("....##.."),
    Row("......#."),
    Row("........"),
    Row("........"),
  },
  {  // 5: heading 160
    Row("........"),
    Row("....####"),
    Row(".####..."),
    Row(".##....."),
    Row(".#......"),
    Row(".#......"),
    Row("........"),
    Row("........"),
  },
  {  // 6: heading 192, up the screen
    Row("........"),
    Row("...##..."),
    Row("..####.."),
    Row(".##..##."),
    Row("#......#"),
    Row("........"),
    Row("........"),
    Row("........"),
  },
  {  // 7: heading 224
    Row("........"),
    Row("####...."),
    Row("...####."),
    Row(".....##."),
    Row("......#."),
    Row("......#."),
    Row("........"),
    Row("........"),
  },
};

// clang-format on

}  // namespace nd::data
