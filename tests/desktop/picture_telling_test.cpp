// When the window hears of a new picture: once a game tick as soon as its picture is there,
// never twice within half a refresh, and without a new tick at most once in three quarters of
// one.
#include "host/desktop/picture_telling.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace nd::desktop {
namespace {

using std::chrono::milliseconds;

constexpr int64_t kFrameNs = 16'000'000;  // a 62.5 Hz display: whole milliseconds below

struct Look {
  int atMs;
  uint64_t tick;
  bool published;
  bool told;
};

TEST(PictureTelling, FollowsTheTicksAndTheRefresh) {
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  const Case cases[] = {
      {"the first picture at once", {{0, 0, true, true}}},
      {"nothing published, nothing told", {{0, 0, false, false}, {20, 1, false, false}}},
      {"a new tick's picture after half a frame",
       {{0, 0, true, true}, {8, 1, true, true}, {13, 2, true, false}, {16, 2, false, true}}},
      {"a new tick within half a frame waits for it",
       {{0, 0, true, true}, {7, 1, true, false}, {8, 1, false, true}}},
      {"the same tick: three quarters of a frame",
       {{0, 5, true, true}, {11, 5, true, false}, {12, 5, false, true}}},
      {"told once for many pictures",
       {{0, 0, true, true},
        {2, 0, true, false},
        {4, 0, true, false},
        {12, 0, false, true},
        {30, 0, false, false}}},
  };
  for (const Case& c : cases) {
    PictureTelling telling(kFrameNs);
    const auto start = PictureTelling::Clock::now();
    for (const Look& look : c.looks) {
      if (look.published) telling.Published();
      EXPECT_EQ(telling.Due(start + milliseconds(look.atMs), look.tick), look.told)
          << c.what << ", at " << look.atMs << " ms";
    }
  }
}

}  // namespace
}  // namespace nd::desktop
