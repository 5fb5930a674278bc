// Not a check: writes pictures of attract mode to build/pictures/ for a person to look at.
// Run with --gtest_also_run_disabled_tests --gtest_filter='*AttractPictures*'.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "attract_support.hpp"
#include "host/common/png_file.hpp"
#include "machine/keyboard.hpp"

namespace nd {
namespace {

using namespace testing;
using pc::PC;

void Snap(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(ND_SOURCE_DIR) / "build" / "pictures";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(host::WritePng((dir / (name + ".png")).string(), host::ScreenPicture(PC.video)));
}

void Tap(uint8_t scanCode) {
  Press(scanCode);
  RunTicks(2);
  Release(scanCode);
  RunTicks(1);  // the tick must see the key up before it can act on the next press
}

TEST(AttractPictures, DISABLED_WriteTheCycle) {
  PowerOn(12, 0);
  Tap(scan::kF3);
  Tap(scan::kF5);
  Tap(scan::kF7);
  Tap(scan::kF7);
  RunTicks(20);
  Snap("1_title");
  RunTo(kPause + kFlight / 2);
  Snap("2_scattering");
  RunTo(kPause + kFlight - 1);
  Snap("3_flown_apart");
  RunTo(kHomeAgain + kPause / 2);
  Snap("4_title_again");
  RunTo(kInstructionsAt + kPause);
  Snap("5_instructions");
  RunTo(kKeysAt + kPause);
  Snap("6_keys");
  RunTo(kNoticeAt + kPause);
  Snap("7_notice");
}

}  // namespace
}  // namespace nd
