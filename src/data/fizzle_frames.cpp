// The fizzle of a spent torpedo: XOR differences, toggled 1..7, 0, 1..7, 0. Made by
// tools/images/fizzle.py from its map of when each pixel lights; edit there and regenerate.
// The first run of toggles builds a burst of sparks from the middle outwards, the second
// takes the same sparks away in the same order, so the burst hollows out and breaks up
// until only frame 0, its outermost sparks, is left for the last toggle.
#include "data/images.hpp"
#include "data/pixel_rows.hpp"

namespace nd::data {

// clang-format off
constinit const uint16_t FizzleFrames[8][8] = {
  {  // frame 0 (the outermost sparks, toggled last in each run)
    Row("#......."),
    Row(".......#"),
    Row("........"),
    Row("........"),
    Row("........"),
    Row("........"),
    Row("........"),
    Row(".......#"),
  },
  {  // frame 1
    Row("........"),
    Row("........"),
    Row("...##..."),
    Row("..##...."),
    Row("..#..#.."),
    Row("...##..."),
    Row("........"),
    Row("........"),
  },
  {  // frame 2
    Row("........"),
    Row("........"),
    Row("..#....."),
    Row(".....#.."),
    Row("........"),
    Row("..#....."),
    Row("........"),
    Row("........"),
  },
  {  // frame 3
    Row("........"),
    Row("...#.#.."),
    Row("........"),
    Row(".#......"),
    Row("......#."),
    Row("........"),
    Row("..#.#..."),
    Row("........"),
  },
  {  // frame 4
    Row("........"),
    Row(".#......"),
    Row("......#."),
    Row("........"),
    Row("........"),
    Row(".#......"),
    Row("........"),
    Row("........"),
  },
  {  // frame 5
    Row("....#..."),
    Row("........"),
    Row("........"),
    Row(".......#"),
    Row("#......."),
    Row("........"),
    Row("......#."),
    Row("...#...."),
  },
  {  // frame 6
    Row("..#....."),
    Row("........"),
    Row("#......."),
    Row("........"),
    Row("........"),
    Row(".......#"),
    Row("........"),
    Row(".#...#.."),
  },
  {  // frame 7
    Row("......#."),
    Row("........"),
    Row("........"),
    Row("........"),
    Row("........"),
    Row("........"),
    Row("#......."),
    Row("........"),
  },
};
// clang-format on

}  // namespace nd::data
