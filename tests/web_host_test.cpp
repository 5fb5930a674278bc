// The browser host's game loop, key table and options, run natively: the page is the same
// code with the browser's events fed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/common/state_json.hpp"
#include "host/headless/session.hpp"
#include "host/web/key_codes.hpp"
#include "host/web/web_game.hpp"
#include "host/web/web_input.hpp"
#include "host/web/web_options.hpp"
#include "pc/pc.hpp"

namespace nd::web {
namespace {

using input::PcKey;
using pc::PC;

constexpr double kFrameMs = 1000.0 / 60;
constexpr PcKey kF2 = 0x3C;
constexpr PcKey kD = 0x20;
constexpr PcKey kKeypad4 = 0x4B;

uint64_t CyclesIn(double ms) {
  return static_cast<uint64_t>(ms * pc::kPitHz / 1000);
}

// Frames at 60 per second from `from` up to `to` (ms), as the page's animation loop calls.
double FramesUntil(WebGame& game, double from, double to) {
  for (double t = from; t < to; t += kFrameMs) game.Frame(t);
  game.Frame(to);
  return to;
}

size_t Count(const std::vector<pc::KeyByte>& keys, uint8_t byte) {
  size_t n = 0;
  for (const pc::KeyByte& k : keys) n += k.byte == byte;
  return n;
}

TEST(WebGame, FrozenPictureIsTheHeadlessRunnersForTheRecordedKeys) {
  WebGame game(WebConfig{.seed = 1234, .replay = {}}, 0);
  game.Frame(0);
  game.Press(kF2, 300);
  double t = FramesUntil(game, 0, 350);
  game.Release(kF2, 360);
  t = FramesUntil(game, t, 900);
  game.Press(kD, 905);
  game.Press(kKeypad4, 910);
  t = FramesUntil(game, t, 1700);
  game.Release(kD, 1702);
  game.Press(0x1F, 1703);  // S, waiting for the next frame when the page freezes
  game.Freeze();
  const auto picture = game.Video();
  const std::string webState = host::StateJson().dump(1);
  const host::Replay recording = game.Recording();
  ASSERT_TRUE(recording.endTick);
  EXPECT_EQ(PC.Now(), host::TickTime(*recording.endTick));
  EXPECT_EQ(Count(recording.keys, 0x1F), 1u);
  EXPECT_GT(Count(recording.keys, kKeypad4), 1u) << "the key pressed last repeats";

  // Nothing moves while frozen; thawed, time goes on from the tick it stopped at.
  game.Frame(t + 500);
  EXPECT_EQ(PC.Now(), host::TickTime(*recording.endTick));

  host::Session session({recording.seed, recording.keys, false, true});
  session.RunToTick(*recording.endTick);
  EXPECT_EQ(host::FormatReplay(session.Recording(*recording.endTick)),
            host::FormatReplay(recording));
  EXPECT_EQ(host::StateJson().dump(1), webState);
  EXPECT_EQ(PC.video, picture);
}

// Downloaded at any moment, mid-tick and with keys held or just let go, the recording is a file
// the programs read, and it plays to the state the page shows once it reaches the same tick.
TEST(WebGame, RecordingTakenAtAnyMomentReplays) {
  for (int moment = 0; moment < 40; ++moment) {
    WebGame game(WebConfig{.seed = 321, .replay = {}}, 0);
    double t = FramesUntil(game, 0, 200);
    game.Press(kF2, t);
    t = FramesUntil(game, t, t + 60);
    game.Release(kF2, t);
    t = FramesUntil(game, t, t + 300);
    game.Press(kD, t);
    // Frames at uneven moments, so the game stops anywhere inside a tick.
    t = FramesUntil(game, t, t + 100 + 3.7 * moment);
    if (moment % 3 == 0) game.Release(kD, t);
    game.Press(kKeypad4, t + 0.3);
    game.Frame(t + 0.5 + 0.13 * moment);
    game.Settle();
    const host::Replay recording = game.Recording();
    const std::string text = host::FormatReplay(recording);
    const std::string webState = host::StateJson().dump(1);
    const host::Replay parsed = host::ParseReplay(text, "page.replay");
    ASSERT_TRUE(parsed.endTick);
    EXPECT_EQ(host::TickTime(*parsed.endTick), PC.Now()) << "moment " << moment;
    host::Session session({parsed.seed, parsed.keys, false, true});
    session.RunToTick(*parsed.endTick);
    EXPECT_EQ(host::StateJson().dump(1), webState) << "moment " << moment << "\n" << text;
  }
}

// A game that stopped inside a tick still writes an end that covers its last key.
TEST(WebGame, RecordingEndCoversTheLastKeyMidTick) {
  WebGame game({}, 0);
  game.Frame(0);
  game.Press(kD, 0.5);
  game.Frame(1.0);  // mid-tick: the key is in the tick not yet finished
  const host::Replay recording = game.Recording();
  ASSERT_FALSE(recording.keys.empty());
  EXPECT_NO_THROW(host::ParseReplay(host::FormatReplay(recording), "page.replay"));
  EXPECT_GE(host::TickTime(*recording.endTick), recording.keys.back().time);
}

// A press let go at once, or before the next tick, is held until a tick has passed, so the
// game's poll sees it; a longer press is let go when it was.
TEST(WebGame, ShortPressesAreHeldForATick) {
  struct Case {
    const char* what;
    double heldMs;  // from the press to the release, on the page's clock
    bool releaseAll;
  };
  const Case cases[] = {
      {"same instant", 0, false},
      {"within a tick", 5, false},
      {"focus lost at once", 0, true},
      {"longer than a tick", 40, false},
  };
  for (const Case& c : cases) {
    WebGame game({}, 0);
    double t = FramesUntil(game, 0, 100);
    game.Press(kF2, t);
    t = FramesUntil(game, t, t + c.heldMs);
    if (c.releaseAll) {
      game.ReleaseAll(t);
    } else {
      game.Release(kF2, t);
    }
    FramesUntil(game, t, t + 100);
    const auto& keys = PC.deliveredKeys;
    auto down = std::find_if(keys.begin(), keys.end(), [](auto& k) { return k.byte == kF2; });
    auto up =
        std::find_if(keys.begin(), keys.end(), [](auto& k) { return k.byte == (kF2 | 0x80); });
    ASSERT_NE(down, keys.end()) << c.what;
    ASSERT_NE(up, keys.end()) << c.what;
    const uint64_t gap = up->time - down->time;
    EXPECT_GE(gap, machine::kGameTimerDivisor) << c.what;
    if (c.heldMs > 20) {
      EXPECT_NEAR(static_cast<double>(gap), static_cast<double>(CyclesIn(c.heldMs)), 2.0) << c.what;
    }
    EXPECT_EQ(game.HeldKeys(), 0u) << c.what;
  }
}

// Pressed again while its short release still waits, a key goes up and then down, in order.
TEST(WebGame, APressAfterAWaitingReleaseComesAfterIt) {
  WebGame game({}, 0);
  double t = FramesUntil(game, 0, 100);
  game.Press(kD, t);
  game.Release(kD, t + 1);
  game.Press(kD, t + 2);
  FramesUntil(game, t, t + 100);
  std::vector<uint8_t> bytes;
  for (const pc::KeyByte& k : PC.deliveredKeys) bytes.push_back(k.byte);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{kD, kD | 0x80, kD}));
  EXPECT_EQ(game.HeldKeys(), 1u);
}

TEST(WebGame, VirtualTimeFollowsThePageClockAndSkipsLongGaps) {
  WebGame game({}, 1000);
  FramesUntil(game, 1000, 2000);
  const uint64_t second = PC.Now();
  EXPECT_NEAR(static_cast<double>(second), static_cast<double>(CyclesIn(1000)), CyclesIn(kFrameMs));

  // A tab throttled for seconds does not race through them on return.
  game.Frame(7000);
  EXPECT_EQ(PC.Now(), second);
  game.Frame(7000 + 100);
  EXPECT_EQ(PC.Now(), second + CyclesIn(100));

  // Up to a quarter of a second late is caught up.
  game.Frame(7100 + 200);
  EXPECT_EQ(PC.Now(), second + CyclesIn(300));
}

TEST(WebGame, HiddenPageStandsStillAndGoesOnWhereItWas) {
  WebGame game({}, 0);
  double t = FramesUntil(game, 0, 500);
  game.Pause();
  const uint64_t at = PC.Now();
  FramesUntil(game, t, t + 100);
  game.Frame(t + 10'000);
  EXPECT_EQ(PC.Now(), at);
  game.Resume(t + 20'000);
  game.Frame(t + 20'000 + 50);
  EXPECT_EQ(PC.Now(), at + CyclesIn(50));
}

TEST(WebGame, KeysLetGoWhileTimeStandsStillAreReleasedAfterwards) {
  WebGame game({}, 0);
  double t = FramesUntil(game, 0, 200);
  game.Press(kD, t);
  t = FramesUntil(game, t, t + 100);
  ASSERT_EQ(game.HeldKeys(), 1u);
  game.Freeze();
  game.Release(kD, t + 10);
  game.Press(kKeypad4, t + 20);  // lost: nothing runs to take it
  game.Frame(t + 30);
  game.Thaw(t + 40);
  game.Frame(t + 60);
  EXPECT_EQ(game.HeldKeys(), 0u);
  EXPECT_EQ(Count(PC.deliveredKeys, kD | 0x80), 1u);
  EXPECT_EQ(Count(PC.deliveredKeys, kKeypad4), 0u);
}

TEST(WebGame, FocusLossLetsGoOfEveryKey) {
  WebGame game({}, 0);
  double t = FramesUntil(game, 0, 200);
  game.Press(kD, t);
  game.Press(kKeypad4, t + 1);
  t = FramesUntil(game, t, t + 50);
  game.ReleaseAll(t);
  FramesUntil(game, t, t + 50);
  EXPECT_EQ(game.HeldKeys(), 0u);
  EXPECT_EQ(Count(PC.deliveredKeys, kD | 0x80), 1u);
  EXPECT_EQ(Count(PC.deliveredKeys, kKeypad4 | 0x80), 1u);
}

TEST(WebGame, WhileAReplayPlaysThePlayerOnlyWatches) {
  host::Replay replay = host::ParseReplay(
      "novaduel-replay 1\nseed 9\n20 down F2\n22 up F2\nend 80\n", "watch.replay");
  WebGame game({.seed = 9, .replay = replay}, 0);
  game.Press(kD, 100);
  game.Release(kD, 200);
  FramesUntil(game, 0, 1000);  // tick 72: the replay still has 8 to go
  EXPECT_EQ(Count(PC.deliveredKeys, kD), 0u);
  EXPECT_EQ(Count(PC.deliveredKeys, kF2), 1u);
  FramesUntil(game, 1000, 1200);
  game.Press(kD, 1200);  // after its end the keys are the player's
  FramesUntil(game, 1200, 1300);
  EXPECT_EQ(Count(PC.deliveredKeys, kD), 1u);
}

TEST(WebGame, SoundStartsWhenThePageCanPlayIt) {
  WebGame game({}, 0);
  double t = FramesUntil(game, 0, 1000);
  EXPECT_TRUE(game.Sound().empty()) << "no samples before the page's audio is ready";
  game.StartSound(44'100);
  EXPECT_TRUE(game.Sound().empty()) << "what sounded before is past";
  const uint64_t start = PC.Now();
  FramesUntil(game, t, t + 500);
  const double seconds = static_cast<double>(PC.Now() - start) / pc::kPitHz;
  EXPECT_NEAR(static_cast<double>(game.Sound().size()), seconds * 44'100, 2.0);

  // A torpedo launch is heard.
  auto hold = [&](PcKey key) {
    game.Press(key, t);
    t = FramesUntil(game, t, t + 100);
    game.Release(key, t);
    t = FramesUntil(game, t, t + 400);
  };
  t += 500;
  hold(kF2);
  game.Sound().clear();
  hold(0x12);  // E: photon torpedo
  int peak = 0;
  for (int16_t v : game.Sound()) peak = std::max(peak, std::abs(int{v}));
  EXPECT_GT(peak, 8000);

  WebGame silent({}, 0);
  silent.StartSound(0);
  FramesUntil(silent, 0, 500);
  EXPECT_TRUE(silent.Sound().empty());
}

// A replay opened in the page plays in its player: paused it is silent and still, at 2x a
// torpedo's sound comes in half the time, and a step back is silent too.
TEST(WebGame, ThePlayersSoundFollowsThePicture) {
  const host::Replay replay = host::ParseReplay(
      "novaduel-replay 1\nseed 9\n20 down F2\n30 up F2\n100 down E\n110 up E\nend 300\n",
      "player.replay");
  auto peakOf = [](const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t v : samples) peak = std::max(peak, std::abs(int{v}));
    return peak;
  };
  WebGame game({.seed = 9, .replay = replay, .replayPlayer = true}, 0);
  game.StartSound(48'000);
  ASSERT_NE(game.Watched(), nullptr);
  // Up to the torpedo at 2x: game time runs twice as fast as the page's clock.
  game.Player(PlayerCommand::Speed, 3);
  double t = FramesUntil(game, 0, 500);
  EXPECT_NEAR(static_cast<double>(PC.Now()), 2.0 * CyclesIn(500), CyclesIn(40));
  game.Sound().clear();
  t = FramesUntil(game, t, 1300);  // game time 1.0 to 2.6 s: the launch at tick 100 (1.37 s)
  const size_t played = game.Sound().size();
  EXPECT_NEAR(static_cast<double>(played), 0.8 * 48'000, 48.0) << "the page's time, not the game's";
  EXPECT_GT(peakOf(game.Sound()), 8000) << "the launch is heard";

  // Paused: still and silent, and as silent stepping back over the launch.
  game.Player(PlayerCommand::SeekTo, 101);
  game.Player(PlayerCommand::PauseOrGo, 0);
  ASSERT_TRUE(game.Watched()->Paused());
  t = FramesUntil(game, t, t + 100);
  game.Sound().clear();
  const uint64_t pausedAt = PC.Now();
  for (int i = 0; i < 5; ++i) {
    game.Player(PlayerCommand::StepBack, 0);
    t = FramesUntil(game, t, t + 50);
  }
  EXPECT_EQ(PC.Now(), host::TickTime(96));
  EXPECT_LT(pausedAt, host::TickTime(102));
  EXPECT_FALSE(game.Sound().empty()) << "silence is still played";
  EXPECT_EQ(peakOf(game.Sound()), 0);
}

TEST(WebKeys, PositionsNameThePcKeys) {
  const std::pair<const char*, PcKey> cases[] = {
      {"KeyQ", 0x10},
      {"KeyD", 0x20},
      {"Numpad4", 0x4B},
      {"NumpadDecimal", 0x53},
      {"F1", 0x3B},
      {"F12", 0x58},
      {"Backslash", 0x2B},
      {"IntlBackslash", 0x56},
      {"ArrowUp", input::kExtended | 0x48},
      {"NumpadEnter", input::kExtended | 0x1C},
      {"ControlRight", input::kExtended | 0x1D},
      {"PrintScreen", input::kPrintScreen},
      {"Pause", input::kPause},
      {"F13", input::kNoKey},
      {"keyq", input::kNoKey},
      {"", input::kNoKey},
  };
  for (const auto& [code, key] : cases) EXPECT_EQ(PcKeyForCode(code), key) << code;
}

// The page's keys through the desktop's bindings and layouts, and the pads' and touch
// controls' defaults, each a table of (what, input, the PC key that goes down).
TEST(WebInput, KeysPadsAndTouchSendTheControlsKeys) {
  using input::Control;
  constexpr PcKey kQ = 0x10, kK = 0x25, kA = 0x1E, kKeypad5 = 0x4C, kKeypad7 = 0x47;
  struct KeyCase {
    const char* what;
    input::Layout layout;
    const char* code;
    PcKey sends;  // kNoKey: nothing
  };
  const KeyCase keys[] = {
      {"classic Q", input::Layout::Classic, "KeyQ", kQ},
      {"classic K is just K", input::Layout::Classic, "KeyK", kK},
      {"laptop K is keypad 5", input::Layout::Laptop, "KeyK", kKeypad5},
      {"grey Up sends its own bytes", input::Layout::Classic, "ArrowUp", input::kExtended | 0x48},
      {"F2", input::Layout::Classic, "F2", kF2},
      {"not a PC key", input::Layout::Classic, "F13", input::kNoKey},
  };
  for (const KeyCase& c : keys) {
    WebInput in;
    in.SetLayout(c.layout);
    const auto down = in.Key(c.code, true);
    if (c.sends == input::kNoKey) {
      EXPECT_FALSE(down) << c.what;
      continue;
    }
    ASSERT_TRUE(down) << c.what;
    EXPECT_EQ(*down, (KeyChange{c.sends, true})) << c.what;
    EXPECT_EQ(in.Key(c.code, false), (KeyChange{c.sends, false})) << c.what;
  }

  // A control given a key of its own takes it, and its old key sends nothing.
  WebInput moved;
  const Control phaser = *input::FindControl("left.phaser");
  moved.AssignKeys(phaser, {"KeyP", "NoSuchCode"});
  EXPECT_EQ(moved.Key("KeyP", true), (KeyChange{kQ, true}));
  EXPECT_FALSE(moved.Key("KeyQ", true));
  EXPECT_EQ(moved.KeysOf(phaser), "P");
  moved.AssignKeys(*input::FindControl("left.cloak"), {"KeyQ"});
  EXPECT_EQ(moved.Key("KeyP", false), (KeyChange{kQ, false})) << "what went down comes up";
  EXPECT_EQ(moved.Key("KeyQ", true), (KeyChange{0x11, true}));

  struct PadCase {
    const char* what;
    bool swap;
    int pad;
    input::PadInput in;
    PcKey sends;
  };
  const PadCase pads[] = {
      {"first pad's A fires the left phaser", false, 0, 0, kQ},
      {"second pad's A the right one", false, 1, 0, kKeypad7},
      {"stick left turns", false, 0, input::AxisInput(0, true), kA},
      {"right trigger thrusts", false, 1, input::AxisInput(5, false), kKeypad5},
      {"Start plays", false, 0, 6, kF2},
      {"swapped: the first pad is the right ship", true, 0, 0, kKeypad7},
      {"a third pad is not read", false, 2, 0, input::kNoKey},
  };
  for (const PadCase& c : pads) {
    WebInput in;
    in.SwapPads(c.swap);
    const auto down = in.Pad(c.pad, c.in, true);
    if (c.sends == input::kNoKey) {
      EXPECT_FALSE(down) << c.what;
      continue;
    }
    EXPECT_EQ(down, (KeyChange{c.sends, true})) << c.what;
  }

  // One PC key held by a key, a pad and a touch control goes down once, up with the last.
  WebInput shared;
  EXPECT_EQ(shared.Key("KeyS", true), (KeyChange{0x1F, true}));
  EXPECT_FALSE(shared.Pad(0, 11, true));  // d-pad up: impulse, S already down
  EXPECT_FALSE(shared.Touch(*input::FindControl("left.impulse"), true));
  EXPECT_FALSE(shared.Touch(*input::FindControl("left.impulse"), true)) << "already held";
  EXPECT_FALSE(shared.Key("KeyS", false));
  EXPECT_FALSE(shared.Pad(0, 11, false));
  EXPECT_EQ(shared.Touch(*input::FindControl("left.impulse"), false), (KeyChange{0x1F, false}));
  EXPECT_FALSE(shared.Touch(input::kControls, true)) << "no such control";
}

WebOptions Parse(std::vector<std::string> args, const std::optional<std::string>& replay = {}) {
  args.insert(args.begin(), "novaduel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParseWebOptions(static_cast<int>(argv.size()), argv.data(), replay);
}

TEST(WebOptions, AddressOptions) {
  EXPECT_EQ(Parse({"--seed", "1573039"}).config.seed, 1'573'039u);
  EXPECT_EQ(Parse({"--color", "amber"}).phosphor, 0xFFB000u);
  const std::string replay = "novaduel-replay 1\nseed 77\n10 down F2\nend 40\n";
  EXPECT_EQ(Parse({"--replay", "r"}, replay).config.seed, 77u) << "the replay's seed";
  EXPECT_EQ(Parse({"--replay", "r", "--seed", "5"}, replay).config.seed, 5u) << "unless given";
  EXPECT_EQ(Parse({"--replay", "r"}, replay).config.replay.keys.size(), 1u);

  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--seed", "1573040"}, "seed: '1573040' is out of range (0 to 1573039)"},
      {{"--seed", "-1"}, "seed: '-1' is not a number (decimal digits only)"},
      {{"--seed", "12x"}, "seed: '12x' is not a number (decimal digits only)"},
      {{"--seed"}, "--seed needs a value"},
      {{"--color", "blue"}, "color: 'blue' is not white, green or amber"},
      {{"--volume", "3"}, "unknown option '--volume'"},
      {{"--replay", "gone.replay"}, "the replay gone.replay was not given"},
  };
  for (const auto& [args, message] : bad) {
    try {
      Parse(args);
      ADD_FAILURE() << message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  try {
    Parse({"--replay", "broken.replay"}, "novaduel-replay 1\nseed 1\n5 down NOPE\n");
    ADD_FAILURE() << "a broken replay was accepted";
  } catch (const host::ReplayError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("broken.replay:3: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace nd::web
