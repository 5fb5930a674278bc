// The regression games: each replay under tests/regression must end in the state and on the
// screen stored beside it. When behaviour changes on purpose, scripts/regen-regressions writes
// them again (ND_REGENERATE=1), and the diff is reviewed like code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/common/png_file.hpp"
#include "host/common/state_json.hpp"
#include "host/headless/session.hpp"
#include "host/replay/replay_file.hpp"
#include "pc/pc.hpp"
#include "support/png_read.hpp"

namespace nd::host {
namespace {

using pc::PC;

const std::string kDir = std::string(ND_SOURCE_DIR) + "/tests/regression/";

bool Regenerating() {
  const char* v = std::getenv("ND_REGENERATE");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where two pictures differ, in words.
std::string PictureDifference(const GreyImage& expected, const GreyImage& actual) {
  int count = 0, x0 = 640, y0 = 200, x1 = -1, y1 = -1;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (expected.pixels[y * 640 + x] == actual.pixels[y * 640 + x]) continue;
      ++count;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (!count) return "";
  return std::to_string(count) + " pixels differ, within x " + std::to_string(x0) + ".." +
         std::to_string(x1) + ", y " + std::to_string(y0) + ".." + std::to_string(y1);
}

// Where two states differ, a line per value, at most 30 of them.
std::string StateDifference(const nlohmann::json& expected, const nlohmann::json& actual) {
  nlohmann::json patch = nlohmann::json::diff(expected, actual);
  std::string out;
  int shown = 0;
  for (const nlohmann::json& op : patch) {
    if (++shown > 30) {
      out += "... and " + std::to_string(patch.size() - 30) + " more\n";
      break;
    }
    nlohmann::json::json_pointer at(op["path"].get<std::string>());
    out += op["path"].get<std::string>() + ": " +
           (expected.contains(at) ? expected[at].dump() : std::string("(none)")) + " -> " +
           (actual.contains(at) ? actual[at].dump() : std::string("(none)")) + "\n";
  }
  return out;
}

class ReplayRegression : public ::testing::TestWithParam<const char*> {};

TEST_P(ReplayRegression, EndsInItsStoredStateAndScreen) {
  const std::string name = GetParam();
  const std::string replayPath = kDir + name + ".replay";
  const std::string statePath = kDir + name + ".state.json";
  const std::string screenPath = kDir + name + ".png";
  Replay replay = LoadReplay(replayPath);
  ASSERT_TRUE(replay.endTick) << replayPath << " has no 'end' line";
  Session session({replay.seed, replay.keys});
  session.RunToTick(*replay.endTick);
  ASSERT_FALSE(session.Stopped()) << "the program ended before tick " << *replay.endTick;
  ASSERT_EQ(PC.TimerInterrupts(), *replay.endTick);
  GreyImage screen = ScreenPicture(PC.video);

  if (Regenerating()) {
    ASSERT_TRUE(WriteStateJson(statePath)) << statePath;
    ASSERT_TRUE(WritePng(screenPath, screen)) << screenPath;
    std::printf("regenerated %s and %s\n", statePath.c_str(), screenPath.c_str());
    return;
  }

  std::string stored = Slurp(statePath);
  ASSERT_FALSE(stored.empty()) << statePath << " is missing: run scripts/regen-regressions";
  nlohmann::json expected = nlohmann::json::parse(stored);
  nlohmann::json actual = nlohmann::json::parse(StateJson().dump());
  std::string stateDifference = StateDifference(expected, actual);
  EXPECT_TRUE(stateDifference.empty())
      << "the state differs from " << statePath << " (stored -> now):\n"
      << stateDifference;

  std::string png = Slurp(screenPath);
  std::optional<nd::testing::DecodedPng> decoded = nd::testing::DecodePng(png);
  ASSERT_TRUE(decoded) << screenPath << " is missing or not a PNG";
  GreyImage storedScreen{decoded->width, decoded->height, decoded->grey};
  ASSERT_EQ(storedScreen.width, 640);
  ASSERT_EQ(storedScreen.height, 200);
  std::string screenDifference = PictureDifference(storedScreen, screen);
  EXPECT_TRUE(screenDifference.empty())
      << "the screen differs from " << screenPath << ": " << screenDifference;
}

// A robot duel with planet and gravity to its explosion and the new score on the title page; a
// game of two players using every control of both ships, the pause and the sound switch; an
// attract cycle with every option key.
INSTANTIATE_TEST_SUITE_P(Games, ReplayRegression,
                         ::testing::Values("robot_duel", "two_players", "attract_options"));

}  // namespace
}  // namespace nd::host
