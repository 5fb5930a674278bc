// The speaker effects as the emulated ports see them: which tone each tick programs, when the
// speaker goes off, and which effect wins.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "arena/random.hpp"
#include "machine/sound.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd {
namespace {

using pc::PC;
using pc::SpeakerEvent;
using pc::SpeakerWrite;

constexpr uint64_t kTickCycles = 16'390;

// What one tick did to the speaker.
struct TickResult {
  std::optional<uint16_t> played;  // the divisor of a "play", if there was one
  bool wroteAnything = false;      // any write to the PIT or a change of port 0x61
  bool speakerOn = false;          // port 0x61 bits 0 and 1 after the tick
};

class SoundTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PC.Reset();
    ResetGameState();
    g.soundOn = 1;
  }

  // One game tick's worth of sound: the clock moves on by a tick, the tick count goes up, and
  // SoundTick runs as the timer interrupt would run it.
  TickResult Tick() {
    PC.AdvanceClock(kTickCycles);
    ++g.tick;
    return RunSoundTick();
  }

  TickResult RunSoundTick() {
    const size_t before = PC.speakerEvents.size();
    PC.DisableInterrupts();
    SoundTick();
    PC.EnableInterrupts();
    TickResult r;
    const std::vector<SpeakerEvent> events(PC.speakerEvents.begin() + before,
                                           PC.speakerEvents.end());
    r.wroteAnything = !events.empty();
    // A play is the control byte 0xB6 followed by the whole count, with the speaker on.
    for (size_t i = 0; i + 1 < events.size(); ++i) {
      if (events[i].what == SpeakerWrite::Pit2Control &&
          events[i + 1].what == SpeakerWrite::Pit2Count) {
        EXPECT_EQ(events[i].value, 0xB6);
        EXPECT_FALSE(r.played.has_value()) << "two tones programmed in one tick";
        r.played = events[i + 1].value;
      }
    }
    r.speakerOn = (PC.Port61() & 0x03) == 0x03;
    if (r.played) {
      EXPECT_TRUE(r.speakerOn);
      EXPECT_EQ(PC.Pit2Divisor(), *r.played);
    }
    return r;
  }

  // The tick count such that the next Tick() runs at `tick`.
  static void NextTickIs(uint8_t tick) { g.tick = static_cast<uint8_t>(tick - 1); }
};

TEST_F(SoundTickTest, PhaserSweepPlaysSixteenRisingTonesThenSilences) {
  g.SoundFlags = kSoundWarning;  // pending underneath: the end of the sweep drops it too
  StartSweep();
  EXPECT_EQ(g.SoundFlags, kSoundWarning | kSoundPhaser);
  EXPECT_EQ(g.soundCounter, 0);
  NextTickIs(1);  // off the warning's multiples of 32 throughout
  for (int i = 0; i < 16; ++i) {
    TickResult r = Tick();
    ASSERT_TRUE(r.played) << "tone " << i;
    EXPECT_EQ(*r.played, 1984 - 64 * i) << "tone " << i;
    EXPECT_EQ(g.soundCounter, 8 * (i + 1));
  }
  TickResult seventeenth = Tick();
  EXPECT_FALSE(seventeenth.played);
  EXPECT_FALSE(seventeenth.speakerOn);
  EXPECT_EQ(g.SoundFlags, 0);
  EXPECT_EQ(g.soundCounter, 0);
  EXPECT_FALSE(Tick().wroteAnything);
}

TEST_F(SoundTickTest, TorpedoClickIsTwoTicksOfDivisor128) {
  g.SoundFlags = kSoundTorpedo;
  NextTickIs(1);
  TickResult first = Tick();
  ASSERT_TRUE(first.played);
  EXPECT_EQ(*first.played, 128);
  EXPECT_EQ(g.soundCounter, 2);
  TickResult second = Tick();  // the tone goes on untouched
  EXPECT_FALSE(second.wroteAnything);
  EXPECT_TRUE(second.speakerOn);
  EXPECT_EQ(g.soundCounter, 1);
  TickResult third = Tick();
  EXPECT_FALSE(third.speakerOn);
  EXPECT_EQ(g.SoundFlags, 0);
  EXPECT_EQ(g.soundCounter, 0);
}

TEST_F(SoundTickTest, WarningSwitchesTonesOnlyOnMultiplesOf32) {
  NextTickIs(64);
  g.SoundFlags = kSoundWarning | kSoundFizzle;  // the fizzle stays unheard under the warning
  std::vector<std::pair<int, uint16_t>> plays;
  for (int tick = 64; tick <= 160; ++tick) {
    TickResult r = Tick();
    EXPECT_EQ(g.tick, static_cast<uint8_t>(tick));
    if (r.played) plays.emplace_back(tick, *r.played);
    if (tick % 32 != 0) {
      EXPECT_FALSE(r.wroteAnything) << "tick " << tick;
    }
    EXPECT_TRUE(r.speakerOn);
  }
  const std::vector<std::pair<int, uint16_t>> expected = {
      {64, 1024}, {96, 2048}, {128, 1024}, {160, 2048}};
  EXPECT_EQ(plays, expected);
}

TEST_F(SoundTickTest, WarningRaisedBetweenMultiplesWaitsForTheNext) {
  NextTickIs(70);
  g.SoundFlags = kSoundWarning;
  for (int tick = 70; tick < 96; ++tick) EXPECT_FALSE(Tick().wroteAnything) << "tick " << tick;
  TickResult at96 = Tick();
  ASSERT_TRUE(at96.played);
  EXPECT_EQ(*at96.played, 2048);
}

struct HyperspaceCase {
  uint8_t left, right;
  uint16_t divisor;
};

TEST_F(SoundTickTest, HyperspaceDivisorIs256TimesTheCloudCounts) {
  const HyperspaceCase cases[] = {
      {1, 0, 256},     {0, 1, 256},     {64, 0, 16384},
      {10, 30, 10240}, {64, 64, 32768}, {200, 100, 11264},  // the sum wraps at 256
      {128, 128, 0},                                        // ... to the chip's full count
  };
  for (const HyperspaceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.left} << " + " << int{c.right});
    SetUp();
    g.hyperCountLeft = c.left;
    g.hyperCountRight = c.right;
    g.SoundFlags = kSoundHyperspace | kSoundPhaser | kSoundTorpedo;
    TickResult r = Tick();
    ASSERT_TRUE(r.played);
    EXPECT_EQ(*r.played, c.divisor);
    EXPECT_EQ(g.soundCounter, 0);  // the sweep and the click underneath wait
  }
}

TEST_F(SoundTickTest, HyperspaceWhineFallsWithTheCloudCount) {
  RaiseSound(kSoundHyperspace);
  for (int count = 1; count <= 64; ++count) {
    g.hyperCountLeft = static_cast<uint8_t>(count);
    TickResult r = Tick();
    ASSERT_TRUE(r.played);
    EXPECT_EQ(*r.played, 256 * count);
  }
  g.hyperCountLeft = 0;
  LowerSound(kSoundHyperspace);
  EXPECT_FALSE(Tick().speakerOn);
}

TEST_F(SoundTickTest, FizzlePlaysAFreshRandomDrawWithBit13Forced) {
  // r1 with bit 5 clear makes the draw's bit 13 clear, so the forced bit shows.
  g.RandomState = {0x11, 0x22, 0x33, 0x44, 0x55};
  const RandomStateData start = g.RandomState;
  const uint16_t first = Random();
  const uint16_t second = Random();
  const RandomStateData afterTwo = g.RandomState;
  ASSERT_EQ(first & 0x2000, 0);
  g.RandomState = start;

  g.SoundFlags = kSoundFizzle;
  TickResult a = Tick();
  ASSERT_TRUE(a.played);
  EXPECT_EQ(*a.played, first | 0x2000);
  TickResult b = Tick();
  ASSERT_TRUE(b.played);
  EXPECT_EQ(*b.played, second | 0x2000);
  // One draw per tick, no more.
  EXPECT_EQ(g.RandomState.r1, afterTwo.r1);
  EXPECT_EQ(g.RandomState.r5, afterTwo.r5);
}

TEST_F(SoundTickTest, ExplosionBitKeepsTheTickOffTheSpeaker) {
  // The explosion has stored 0x80 and left the speaker data bit on, gate off.
  g.SoundFlags = kSoundExplosion;
  PC.Out(0x61, 0x02);
  NextTickIs(32);
  for (int i = 0; i < 40; ++i) {
    // Whatever the tick raises meanwhile changes nothing.
    g.SoundFlags |= kSoundWarning | kSoundHyperspace;
    g.hyperCountRight = 5;
    TickResult r = Tick();
    EXPECT_FALSE(r.wroteAnything);
    EXPECT_EQ(PC.Port61(), 0x02);
  }
  EXPECT_EQ(g.SoundFlags & kSoundExplosion, kSoundExplosion);
}

TEST_F(SoundTickTest, SoundOffWritesNothingButTheSpeakerOff) {
  PC.Out(0x61, 0x0F);  // a tone left on; bits 2 and 3 belong to others
  g.soundOn = 0;
  const size_t start = PC.speakerEvents.size();
  NextTickIs(32);
  for (int i = 0; i < 70; ++i) {
    // Every effect raises its bit again between ticks; none of them gets through.
    g.SoundFlags |= kSoundWarning | kSoundPhaser | kSoundTorpedo | kSoundFizzle | kSoundHyperspace |
                    kSoundExplosion;
    g.hyperCountLeft = 3;
    Tick();
    EXPECT_EQ(g.SoundFlags, 0);
    EXPECT_EQ(g.soundCounter, 0);
    EXPECT_EQ(PC.Port61(), 0x0C);
  }
  ASSERT_EQ(PC.speakerEvents.size(), start + 1);
  EXPECT_EQ(PC.speakerEvents[start].what, SpeakerWrite::Port61);
  EXPECT_EQ(PC.speakerEvents[start].value, 0x0C);
}

TEST_F(SoundTickTest, NothingPendingSilencesAndPlayKeepsOtherPortBits) {
  PC.Out(0x61, 0x0C);
  g.SoundFlags = kSoundTorpedo;
  Tick();
  EXPECT_EQ(PC.Port61(), 0x0F);
  g.SoundFlags = 0;
  g.soundCounter = 1;
  TickResult r = Tick();
  EXPECT_FALSE(r.played);
  EXPECT_EQ(PC.Port61(), 0x0C);
  EXPECT_EQ(g.soundCounter, 0);
}

struct PriorityCase {
  const char* name;
  uint8_t flags;
  uint8_t tick;
  std::optional<uint16_t> divisor;
};

TEST_F(SoundTickTest, HighestPendingEffectIsTheOnePlayed) {
  g.hyperCountLeft = 7;  // d = 1792
  const PriorityCase cases[] = {
      {"hyperspace over all", 0x1F, 5, 1792},
      {"sweep over click, warning, fizzle", 0x0F, 5, 1984},
      {"click over warning and fizzle", 0x0D, 64, 128},
      {"warning over fizzle", 0x09, 64, 1024},
      {"warning between multiples silences the fizzle too", 0x09, 65, std::nullopt},
      {"unused bits alone play nothing", 0x60, 5, std::nullopt},
  };
  for (const PriorityCase& c : cases) {
    SCOPED_TRACE(c.name);
    g.SoundFlags = c.flags;
    g.soundCounter = 0;
    g.RandomState = {0x11, 0x22, 0x33, 0x44, 0x55};
    NextTickIs(c.tick);
    TickResult r = Tick();
    EXPECT_EQ(r.played, c.divisor);
    EXPECT_EQ(g.SoundFlags, c.flags);  // only Silence and the owners clear bits
  }
}

TEST_F(SoundTickTest, TorpedoLaunchedDuringASweepIsNeverHeard) {
  StartSweep();
  NextTickIs(1);
  for (int i = 0; i < 5; ++i) Tick();
  RaiseSound(kSoundTorpedo);
  int plays = 0;
  for (int i = 5; i < 16; ++i) {
    TickResult r = Tick();
    ASSERT_TRUE(r.played);
    EXPECT_EQ(*r.played, 1984 - 64 * i);
    ++plays;
  }
  EXPECT_EQ(plays, 11);
  Tick();  // the 17th: Silence drops the click as well
  EXPECT_EQ(g.SoundFlags, 0);
  EXPECT_FALSE(Tick().wroteAnything);
}

TEST_F(SoundTickTest, PhaserFiredDuringAClickRestartsTheSweepInFull) {
  RaiseSound(kSoundTorpedo);
  NextTickIs(1);
  ASSERT_EQ(*Tick().played, 128);
  StartSweep();
  for (int i = 0; i < 16; ++i) {
    TickResult r = Tick();
    ASSERT_TRUE(r.played);
    EXPECT_EQ(*r.played, 1984 - 64 * i);
  }
  EXPECT_FALSE(Tick().speakerOn);
  EXPECT_EQ(g.SoundFlags, 0);
}

TEST_F(SoundTickTest, HyperspaceHoldsTheSweepWhereItWas) {
  StartSweep();
  NextTickIs(1);
  for (int i = 0; i < 3; ++i) Tick();  // 1984, 1920, 1856
  g.hyperCountLeft = 2;
  RaiseSound(kSoundHyperspace);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*Tick().played, 512);
  EXPECT_EQ(g.soundCounter, 24);
  LowerSound(kSoundHyperspace);
  EXPECT_EQ(*Tick().played, 1792);
}

TEST_F(SoundTickTest, RestartingTheSweepMidwayBeginsAtTheFirstTone) {
  StartSweep();
  NextTickIs(1);
  for (int i = 0; i < 9; ++i) Tick();
  StartSweep();
  EXPECT_EQ(*Tick().played, 1984);
}

TEST_F(SoundTickTest, SilenceClearsEverythingAndTheSpeaker) {
  PC.Out(0x61, 0x83);
  g.SoundFlags = 0x9F;
  g.soundCounter = 77;
  Silence();
  EXPECT_EQ(g.SoundFlags, 0);
  EXPECT_EQ(g.soundCounter, 0);
  EXPECT_EQ(PC.Port61(), 0x80);
}

TEST_F(SoundTickTest, RaiseAndLowerTouchOnlyTheirBitAndLeaveInterruptsAsFound) {
  g.SoundFlags = kSoundExplosion;
  RaiseSound(kSoundFizzle);
  RaiseSound(kSoundTorpedo);
  EXPECT_EQ(g.SoundFlags, kSoundExplosion | kSoundFizzle | kSoundTorpedo);
  LowerSound(kSoundFizzle);
  EXPECT_EQ(g.SoundFlags, kSoundExplosion | kSoundTorpedo);
  EXPECT_TRUE(PC.InterruptsEnabled());
  PC.DisableInterrupts();
  StartSweep();
  EXPECT_FALSE(PC.InterruptsEnabled());
  PC.EnableInterrupts();
}

TEST_F(SoundTickTest, SoundSwitchedOffDuringAFizzleStopsItAtTheNextTick) {
  g.SoundFlags = kSoundFizzle;
  EXPECT_TRUE(Tick().played);
  g.soundOn = 0;
  EXPECT_FALSE(Tick().speakerOn);
  EXPECT_EQ(g.SoundFlags, 0);
  g.soundOn = 1;
  EXPECT_FALSE(Tick().wroteAnything);  // dropped, until the fizzle raises it again
  RaiseSound(kSoundFizzle);
  EXPECT_TRUE(Tick().played);
}

}  // namespace
}  // namespace nd
