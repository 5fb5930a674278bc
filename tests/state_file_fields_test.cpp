// The state file writes each field from its own source: one field at a time is given a value of
// its own, every other field 0, and only that field's name may read it back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/common/state_json.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::host {
namespace {

struct Named {
  const char* name;
  std::function<void(int index, int value)> set;
  int value;  // one the field's width and sign hold, and that no other case uses
};

template <typename T>
void Put(T& cell, int value) {
  cell = static_cast<T>(value);
}

// clang-format off
#define ND_SLOT(f, v) {#f, [](int s, int x) { Put(g.ObjectTable.f[s], x); }, v}
#define ND_PARTICLE(f, v) {#f, [](int i, int x) { Put(g.ParticlePool.f[i], x); }, v}
#define ND_TOP(f, v) {#f, [](int, int x) { Put(g.f, x); }, v}
#define ND_RANDOM(f, v) {#f, [](int, int x) { Put(g.RandomState.f, x); }, v}
// clang-format on

const Named kSlotFields[] = {
    ND_SLOT(drawn, 1),        ND_SLOT(xFrac, 60'001),    ND_SLOT(yFrac, 60'002),
    ND_SLOT(x, -301),         ND_SLOT(y, -302),          ND_SLOT(drawnX, 303),
    ND_SLOT(drawnY, 304),     ND_SLOT(vx, -7),           ND_SLOT(vy, -6),
    ND_SLOT(vxFrac, 60'003),  ND_SLOT(vyFrac, 60'004),   ND_SLOT(moved, 201),
    ND_SLOT(state, -1),       ND_SLOT(heading, 202),     ND_SLOT(drawnHeading, 203),
    ND_SLOT(turnRate, -2),    ND_SLOT(drive, 3),         ND_SLOT(keyLatch, 2),
    ND_SLOT(shield, -31),     ND_SLOT(energy, -128),     ND_SLOT(fizzle, 126),
    ND_SLOT(phaserTimer, -5), ND_SLOT(beamLength, 204),  ND_SLOT(beamX, 631),
    ND_SLOT(beamY, -191),     ND_SLOT(beamHeading, 205),
};
const Named kParticleFields[] = {
    ND_PARTICLE(x, -639),       ND_PARTICLE(y, -199),     ND_PARTICLE(xFrac, 65'535),
    ND_PARTICLE(yFrac, 65'534), ND_PARTICLE(vx, -32'768), ND_PARTICLE(vy, 32'767),
};
const Named kTopFields[] = {
    ND_TOP(tick, 251),           ND_TOP(scoreLeft, 65'535),
    ND_TOP(scoreRight, 65'534),  ND_TOP(Options, 3),
    ND_TOP(RobotFlags, 2),       ND_TOP(paused, 1),
    ND_TOP(soundOn, 5),          ND_TOP(SoundFlags, 0x80),
    ND_TOP(LabelFlags, 0x0E),    ND_TOP(FunctionKeyLatch, 0x30),
    ND_TOP(planetFrame, 252),    ND_TOP(hyperCountLeft, 63),
    ND_TOP(hyperCountRight, 62),
};
const Named kRandomFields[] = {ND_RANDOM(r1, 241), ND_RANDOM(r2, 242), ND_RANDOM(r3, 243),
                               ND_RANDOM(r4, 244), ND_RANDOM(r5, 245)};
#undef ND_SLOT
#undef ND_PARTICLE
#undef ND_TOP
#undef ND_RANDOM

// Every number in the file but the ticks and the hash, each with its path.
void Numbers(const nlohmann::json& j, const std::string& path,
             std::vector<std::pair<std::string, nlohmann::json>>& out) {
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      if (path.empty() && (key == "ticks" || key == "stateHash" || key == "mode")) continue;
      Numbers(value, path + "/" + key, out);
    }
  } else if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i) Numbers(j[i], path + "/" + std::to_string(i), out);
  } else {
    out.push_back({path, j});
  }
}

// Sets one field alone and requires the file to hold its value at `where` and 0 everywhere else.
void ExpectAlone(const Named& f, int index, const std::string& where) {
  ResetGameState();
  std::memset(g.KeyState, 0, sizeof g.KeyState);
  f.set(index, f.value);
  nlohmann::json j = nlohmann::json::parse(StateJson().dump());  // as a reader of the file
  std::vector<std::pair<std::string, nlohmann::json>> numbers;
  Numbers(j, "", numbers);
  bool found = false;
  for (const auto& [path, value] : numbers) {
    if (path == where) {
      found = true;
      EXPECT_EQ(value, f.value) << where;
    } else {
      EXPECT_EQ(value, 0) << path << " while only " << where << " was set";
    }
  }
  EXPECT_TRUE(found) << where << " is missing";
}

class StateFileFields : public ::testing::Test {
 protected:
  void SetUp() override { pc::PC.Reset(); }
};

TEST_F(StateFileFields, EachSlotFieldComesFromItsOwnCell) {
  for (const Named& f : kSlotFields) {
    for (int s : {0, 1, 7, 8, 9, 15}) {
      ExpectAlone(f, s, "/ObjectTable/" + std::to_string(s) + "/" + f.name);
    }
  }
}

TEST_F(StateFileFields, EachParticleFieldComesFromItsOwnCell) {
  for (const Named& f : kParticleFields) {
    for (int i : {0, 1, 31, 32, 63, 64, 89}) {
      ExpectAlone(f, i, "/ParticlePool/" + std::to_string(i) + "/" + f.name);
    }
  }
}

TEST_F(StateFileFields, EachSharedValueComesFromItsOwnVariable) {
  for (const Named& f : kTopFields) ExpectAlone(f, 0, std::string("/") + f.name);
  for (const Named& f : kRandomFields) ExpectAlone(f, 0, std::string("/RandomState/") + f.name);
}

}  // namespace
}  // namespace nd::host
