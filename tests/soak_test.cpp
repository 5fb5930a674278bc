// A long robot-against-robot run with keys mashed on both players' keys and the option keys,
// checking after every frame pass and after every game tick the invariants that real faults
// break: torpedo states, objects on the screen and inside the band, ships' `drawn` flags in
// step with their images, and interrupts enabled at every pace point.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "arena/tick.hpp"
#include "display/sprites.hpp"
#include "host/headless/session.hpp"
#include "host/replay/replay_file.hpp"
#include "machine/costs.hpp"
#include "pc/pc.hpp"
#include "pilots/controls.hpp"
#include "state/game_state.hpp"

namespace nd::host {
namespace {

using pc::PC;

// Per seed, for each of the five seeds below.
constexpr uint64_t kSoakTicks = 200'000;
constexpr uint64_t kPass = machine::kFramePassCycles;
constexpr uint64_t kTick = machine::kGameTimerDivisor;

// Stops the soak at the first broken invariant: one clear report, not a million.
std::string gBroken;

void Break(const std::string& what) {
  if (gBroken.empty()) {
    gBroken = what + " (tick " + std::to_string(PC.TimerInterrupts()) + ", time " +
              FormatTime(PC.Now()) + ")";
  }
}

bool InBand(int x, int y) {
  return x >= 8 && x <= 631 && y >= 8 && y <= 191;
}
bool OnScreen(int x, int y) {
  return x >= 0 && x <= 639 && y >= 0 && y <= 199;
}

// Ships back from hyperspace, and how many of them outside the band.
uint64_t gReturns, gReturnsOutside;

// The game tick, and after it the check that its move left every active object in the band.
// The one exception is a ship that the tick itself brought back from hyperspace: it stands at
// rest on its cloud's first particle, anywhere on the screen, and the next tick's move brings it
// into the band. The paused tick moves nothing, so what a pass left outside the band may stay
// there.
void CheckedGameTick() {
  const ObjectTableData& o = g.ObjectTable;
  const bool wasAbsent[2] = {o.state[kLeftShip] == 0, o.state[kRightShip] == 0};
  GameTimerIsr();
  if (g.paused & 1) return;
  for (int s = 0; s < kSlots; ++s) {
    if (o.state[s] <= 0) continue;
    const bool back = (s == kLeftShip || s == kRightShip) && wasAbsent[s / 8];
    if (!back && !InBand(o.x[s], o.y[s])) {
      Break("slot " + std::to_string(s) + " left outside the band by the tick's move at (" +
            std::to_string(o.x[s]) + ", " + std::to_string(o.y[s]) + ")");
    }
    if (!back) continue;
    const int first = 32 * (s / 8);
    ++gReturns;
    gReturnsOutside += !InBand(o.x[s], o.y[s]);
    if (!OnScreen(o.x[s], o.y[s]) || o.x[s] != g.ParticlePool.x[first] ||
        o.y[s] != g.ParticlePool.y[first] || o.x[s] != o.drawnX[s] || o.y[s] != o.drawnY[s] ||
        o.vx[s] || o.vxFrac[s] || o.vy[s] || o.vyFrac[s] || o.xFrac[s] || o.yFrac[s]) {
      Break("ship in slot " + std::to_string(s) + " came back from hyperspace at (" +
            std::to_string(o.x[s]) + ", " + std::to_string(o.y[s]) + "), drawn at (" +
            std::to_string(o.drawnX[s]) + ", " + std::to_string(o.drawnY[s]) +
            "), not at rest on its cloud's first particle");
    }
  }
}

// How much of a ship's image is on the screen at its drawn place: the ship's own toggle, made
// and undone, shows exactly which pixels are its image. Rows of the status bars and the cell of
// the planet are stored plainly over whatever is there, so they say nothing and are left out.
struct Presence {
  int image = 0;  // pixels of the image
  int shown = 0;  // of those, lit on the screen
};

Presence ShipPresence(int side) {
  const ObjectTableData& o = g.ObjectTable;
  const int s = 8 * side;
  const int x0 = std::max(0, o.drawnX[s] - 12), x1 = std::min(639, o.drawnX[s] + 12);
  const int y0 = std::max(0, o.drawnY[s] - 12), y1 = std::min(179, o.drawnY[s] + 12);
  const bool planet = g.Options & 1;
  auto offset = [](int x, int y) { return 8192 * (y & 1) + 80 * (y >> 1) + x / 8; };
  std::vector<uint8_t> before;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0 & ~7; x <= x1; x += 8) before.push_back(PC.video[offset(x, y)]);
  }
  ToggleShip(side);
  Presence p;
  size_t i = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0 & ~7; x <= x1; x += 8, ++i) {
      uint8_t mask = before[i] ^ PC.video[offset(x, y)];
      if (planet && y >= 83 && y <= 114 && x >= 296 && x <= 327) mask = 0;
      p.image += std::popcount(mask);
      p.shown += std::popcount(static_cast<uint8_t>(mask & before[i]));
    }
  }
  ToggleShip(side);  // the same toggle again gives the screen and the flag back
  return p;
}

// Whether anything else XOR-drawn may lie over a ship's image: the other ship, a torpedo in
// flight or fizzling out, a hyperspace cloud's particles.
bool Crowded(int side) {
  const ObjectTableData& o = g.ObjectTable;
  const int s = 8 * side;
  auto near = [&](int x, int y) {
    return std::abs(x - o.drawnX[s]) < 20 && std::abs(y - o.drawnY[s]) < 20;
  };
  int other = 8 - s;
  if (near(o.drawnX[other], o.drawnY[other]) || near(o.x[other], o.y[other])) return true;
  for (int t = 0; t < kSlots; ++t) {
    if (t == kLeftShip || t == kRightShip || o.state[t] == 0) continue;
    if (near(o.x[t], o.y[t]) || near(o.drawnX[t], o.drawnY[t])) return true;
  }
  const ParticlePoolData& p = g.ParticlePool;
  for (int i = 0; i < 64; ++i) {
    bool cloud = i < 32 ? g.hyperCountLeft != 0 : g.hyperCountRight != 0;
    if (cloud && near(p.x[i], p.y[i])) return true;
  }
  return false;
}

// The checks after a pass. `inGame`: the game tick owns the timer.
void CheckAfterPass(bool inGame) {
  if (PC.paceFaults) Break("a pace point was reached with interrupts disabled");
  if (!PC.InterruptsEnabled()) Break("the foreground waits with interrupts disabled");
  if (PC.State() != pc::RunState::Running) Break("the program stopped");
  const ObjectTableData& o = g.ObjectTable;
  for (int s = 0; s < kSlots; ++s) {
    bool ship = s == kLeftShip || s == kRightShip;
    int8_t state = o.state[s];
    if (ship ? (state != 0 && state != 1) : (state != 0 && state != 1 && state != -1)) {
      Break("slot " + std::to_string(s) + " has state " + std::to_string(state));
    }
  }
  if (!inGame) return;  // the attract pages borrow the ship slots for their own pictures
  for (int s = 0; s < kSlots; ++s) {
    if (o.state[s] <= 0) continue;
    if (!OnScreen(o.x[s], o.y[s]) || !OnScreen(o.drawnX[s], o.drawnY[s])) {
      Break("active slot " + std::to_string(s) + " off the screen at (" + std::to_string(o.x[s]) +
            ", " + std::to_string(o.y[s]) + "), drawn at (" + std::to_string(o.drawnX[s]) + ", " +
            std::to_string(o.drawnY[s]) + ")");
    }
  }
  // During the explosion particles fly over everything; the ships' images are judged in play.
  if ((g.SoundFlags & 0x80) || o.shield[kLeftShip] < 0 || o.shield[kRightShip] < 0) return;
  // A phaser beam starts inside its ship and may end inside the other one: while one is on the
  // screen (from the shot until the pass that erases it at 20) it crosses the images.
  for (int s : {kLeftShip, kRightShip}) {
    if (o.phaserTimer[s] >= 20 && o.phaserTimer[s] <= 24) return;
  }
  for (int side = 0; side < 2; ++side) {
    const int s = 8 * side;
    if (!OnScreen(o.drawnX[s], o.drawnY[s]) || Crowded(side)) continue;
    Presence p = ShipPresence(side);
    if (p.image < 12) continue;  // mostly under the planet or the status bars
    bool drawn = o.drawn[s] & 1;
    // Shown, it is all there but for a star, a beam or a torpedo crossing it; hidden, only a
    // chance few of its pixels happen to be lit.
    if (drawn && p.shown * 4 < p.image * 3) {
      Break("ship " + std::to_string(side) + " is drawn but only " + std::to_string(p.shown) +
            " of its " + std::to_string(p.image) + " pixels are on the screen");
    }
    if (!drawn && p.shown * 2 > p.image) {
      Break("ship " + std::to_string(side) + " is not drawn but " + std::to_string(p.shown) +
            " of its " + std::to_string(p.image) + " pixels are on the screen");
    }
  }
}

// Key bytes for the game, a pass ahead: both players' keys and the option keys F2 to F8 pressed
// and released at random, F7 in pairs so that the game is not paused half the time. A robot
// that a mashed F3 or F4 switched off is switched on again in attract mode: the duels stay
// robot against robot, and a game of two mashing players could go on for ever.
class KeyMasher {
 public:
  explicit KeyMasher(uint32_t seed) : random_(seed) {
    for (int side = 0; side < 2; ++side) {
      for (int c = 0; c < kControls; ++c) players_.push_back(KeyBindings[side][c]);
    }
  }

  // Queues the key bytes of the next pass, from Now().
  void Queue(bool inGame) {
    const uint64_t now = PC.Now();
    auto at = [&] { return now + random_() % kPass; };
    if (random_() % 12 == 0) {
      uint8_t key = players_[random_() % players_.size()];
      Add(at(), random_() % 2 ? key : static_cast<uint8_t>(key | 0x80));
    }
    if (random_() % 800 == 0) {
      static const uint8_t kOptions[] = {0x3C, 0x3C, 0x3C, 0x3C, 0x3D,
                                         0x3E, 0x3F, 0x40, 0x41, 0x42};
      uint8_t key = kOptions[random_() % std::size(kOptions)];
      Tap(at(), key);
      if (key == 0x41) Tap(at() + 150 * kTick, key);
    }
    if (!inGame && now >= restoreAfter_ && (g.RobotFlags & 3) != 3) {
      if (!(g.RobotFlags & 1)) Tap(at(), 0x3D);
      if (!(g.RobotFlags & 2)) Tap(at() + kTick, 0x3E);
      restoreAfter_ = now + 10 * kTick;
    }
    std::sort(pending_.begin(), pending_.end(), [](const pc::KeyByte& a, const pc::KeyByte& b) {
      return a.time < b.time || (a.time == b.time && a.byte < b.byte);
    });
    size_t due = 0;
    while (due < pending_.size() && pending_[due].time < now + kPass) {
      PC.QueueKey(pending_[due].time, pending_[due].byte);
      ++due;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(due));
  }

 private:
  void Add(uint64_t time, uint8_t byte) { pending_.push_back({time, byte}); }
  void Tap(uint64_t time, uint8_t key) {
    Add(time, key);
    Add(time + 3 * kTick, static_cast<uint8_t>(key | 0x80));
  }

  std::mt19937 random_;
  std::vector<uint8_t> players_;
  std::vector<pc::KeyByte> pending_;
  uint64_t restoreAfter_ = 0;
};

// The ticks are shared among the seeds: each seed gives other games, jumps and keys.
class Soak : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Soak, RobotDuelsWithKeysMashedKeepEveryInvariant) {
  // Both robots, the planet and gravity, then a game.
  SessionConfig config;
  config.seed = GetParam();
  config.recordKeys = true;
  uint64_t t = 10;
  for (uint8_t key : {0x3D, 0x3E, 0x3F, 0x40}) {
    config.keys.push_back({TickTime(t), key});
    config.keys.push_back({TickTime(t + 2), static_cast<uint8_t>(key | 0x80)});
    t += 4;
  }
  config.keys.push_back({TickTime(t), 0x3C});
  config.keys.push_back({TickTime(t + 2), 0xBC});
  const uint64_t mashFrom = TickTime(t + 10);
  Session session(config);
  KeyMasher masher(config.seed);
  gBroken.clear();
  gReturns = gReturnsOutside = 0;

  uint64_t games = 0, gamePasses = 0;
  bool wasInGame = false;
  for (uint64_t time = kPass; time <= TickTime(kSoakTicks) && gBroken.empty(); time += kPass) {
    session.RunUntil(time);
    pc::Isr timer = PC.GetVector(pc::kTimerVector);
    if (timer == &GameTimerIsr) PC.SetVector(pc::kTimerVector, CheckedGameTick);
    bool inGame = timer == &GameTimerIsr || timer == &CheckedGameTick;
    if (inGame && !wasInGame) ++games;
    wasInGame = inGame;
    gamePasses += inGame;
    CheckAfterPass(inGame);
    if (time >= mashFrom) masher.Queue(inGame);
  }
  if (!gBroken.empty()) {
    // The run again from its keys, for whoever takes the fault up.
    std::string path =
        ::testing::TempDir() + "soak_failure_" + std::to_string(config.seed) + ".txt";
    WriteReplay(path, session.Recording(PC.TimerInterrupts()));
    FAIL() << gBroken << "\nthe keys of the run are in " << path;
  }
  EXPECT_EQ(PC.TimerInterrupts(), kSoakTicks);
  // The soak exercised what it claims to: many games, most of the time in play.
  EXPECT_GT(games, kSoakTicks / 10'000);
  EXPECT_GT(gamePasses, kSoakTicks);
  EXPECT_GT(gReturns, 0u);
  RecordProperty("games", static_cast<int>(games));
  RecordProperty("returns", static_cast<int>(gReturns));
  RecordProperty("returnsOutsideTheBand", static_cast<int>(gReturnsOutside));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Soak, ::testing::Values(1'234'567u, 1u, 2u, 5u, 1'234'568u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace nd::host
