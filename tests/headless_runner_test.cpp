// The headless runner: its command line, the files it leaves, recording and replaying a run,
// and runs that do not depend on how virtual time is sliced.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "headless_support.hpp"
#include "host/common/png_file.hpp"
#include "host/common/state_json.hpp"
#include "host/headless/session.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/boot.hpp"
#include "pc/pc.hpp"
#include "pc/speaker_renderer.hpp"
#include "state/game_state.hpp"
#include "support/png_read.hpp"

namespace nd::host {
namespace {

using pc::PC;
using testing::ReadFile;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFile;

// A game with every control of both ships, a pause and the sound switched off and on: enough
// that any difference between two runs shows in the state.
std::string BusyGame(uint32_t seed) {
  // The text is built in rising time order. Plain times are whole ticks, and the number after a
  // plus sign moves a key into the tick, so keys of the two ships fall inside ticks as well as at
  // their start. The seed line makes the random sequence part of the replay.
  std::string s = "novaduel-replay 1\nseed " + std::to_string(seed) + "\n";
  s += "20 down F2\n22 up F2\n";
  const char* left[] = {"D", "A", "C", "Z", "Q", "E", "S", "W", "X"};
  const char* right[] = {"KP6", "KP4", "KP3", "KP1", "KP7", "KP9", "KP5", "KP8", "KP2"};
  int t = 40;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 9; ++k) {
      s += std::to_string(t) + " down " + left[k] + "\n";
      // Shifting the index by the round pairs the keys differently each time: D goes with KP6 in
      // round 0, KP4 in round 1 and KP3 in round 2. The modulo wraps the end of the list, so X (k
      // = 8) in round 2 takes index 1, KP4.
      s += std::to_string(t) + "+5000 down " + right[(k + round) % 9] + "\n";
      // Holds grow from 9 to 17 ticks with 3 ticks between them, so the nine pairs take 9 * 12 +
      // 36 = 144 ticks. With the 40 added after UP, a round is 184 ticks, t leaves the loop at 40
      // + 3 * 184 = 592, and the replay ends at 792.
      t += 9 + k;
      s += std::to_string(t) + "+77 up " + left[k] + "\n";
      s += std::to_string(t) + "+9000 up " + right[(k + round) % 9] + "\n";
      t += 3;
    }
    s += std::to_string(t) + " down UP\n" + std::to_string(t + 30) + " up UP\n";
    t += 40;
  }
  // F7 and F8 are each pressed twice, so both switches are back where they were before S is held
  // for the last stretch, from tick 642 to 742.
  s += std::to_string(t) + " down F7\n" + std::to_string(t + 2) + " up F7\n";
  s += std::to_string(t + 20) + " down F7\n" + std::to_string(t + 22) + " up F7\n";
  s += std::to_string(t + 30) + " down F8\n" + std::to_string(t + 32) + " up F8\n";
  s += std::to_string(t + 40) + " down F8\n" + std::to_string(t + 42) + " up F8\n";
  s += std::to_string(t + 50) + " down S\n" + std::to_string(t + 150) + " up S\n";
  s += "end " + std::to_string(t + 200) + "\n";
  return s;
}

// Each case must fail before the machine is touched: one prefixed line on standard error, nothing
// on standard output, status 2, and the directory as it was.
TEST(HeadlessRunner, BadInputGivesOneMessageStatusTwoAndWritesNothing) {
  TempDir dir;
  WriteFile(dir / "bad.txt", "novaduel-replay 1\n10 down F2\n\n11 down FOO\n");
  WriteFile(dir / "noend.txt", "novaduel-replay 1\n10 down F2\n");
  std::filesystem::create_directory(dir / "adir");
  const std::string out = dir / "out.png";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Limits are tried one past the end: 1099511627777 is 2^40 + 1, and 1573040 is one above the
  // highest seed. In the last case --record comes first on the command line but second in the
  // message, so the order of the names is fixed by the runner. Where --record names the faulty
  // replay itself, the parse error wins, which shows that the input is read before an output is
  // opened.
  const Case cases[] = {
      {{"--ticks", "5", "--bogus"}, "unknown option '--bogus' (try --help)"},
      {{"--ticks", "5", "stray"}, "unknown option 'stray' (try --help)"},
      {{"--ticks"}, "--ticks needs a value"},
      {{"--ticks="}, "--ticks needs a number"},
      {{"--ticks", "abc"}, "--ticks: 'abc' is not a number"},
      {{"--ticks", "-3"}, "--ticks: '-3' is not a number"},
      {{"--ticks", "1099511627777"}, "--ticks 1099511627777 is out of range (0 to 1099511627776)"},
      {{"--ticks", "5", "--seed", "1573040"}, "--seed 1573040 is out of range (0 to 1573039)"},
      {{"--ticks", "5", "--seed=1", "--seed", "2"}, "--seed is given twice"},
      {{"--ticks", "5", "--ticks", "6"}, "--ticks is given twice"},
      {{}, "--ticks N is needed unless the replay ends with 'end T'"},
      {{"--replay", dir / "noend.txt"}, "--ticks N is needed unless the replay ends with 'end T'"},
      {{"--ticks", "5", "--replay", dir / "absent.txt"},
       dir / "absent.txt" + ": cannot read the replay: No such file or directory"},
      {{"--ticks", "5", "--replay", dir / "adir"},
       dir / "adir" + ": cannot read the replay: Is a directory"},
      {{"--ticks", "5", "--replay", dir / "bad.txt"}, dir / "bad.txt" + ":4: unknown key 'FOO'"},
      {{"--ticks", "5", "--screenshot="}, "--screenshot needs a file name"},
      {{"--ticks", "5", "--state", dir / "no/such/s.json"},
       "--state " + dir / "no/such/s.json" + ": cannot write into " + dir / "no/such"},
      {{"--ticks", "5", "--wav", dir / "adir/"}, "--wav " + dir / "adir/" + ": not a file"},
      {{"--ticks", "5", "--screenshot", out, "--state", out},
       "--screenshot and --state name the same file " + out},
      {{"--replay", dir / "bad.txt", "--record", dir / "bad.txt", "--ticks", "5"},
       dir / "bad.txt" + ":4: unknown key 'FOO'"},
      {{"--ticks", "5", "--record", out, "--screenshot", dir / "x.png", "--wav", out},
       "--wav and --record name the same file " + out},
  };
  // Taken after the set-up files exist, so only what the cases themselves add can make a
  // difference.
  const std::vector<std::string> before = dir.Files();
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // PC is shared by the whole process. Resetting it for each case keeps an earlier run's state
    // from deciding the check below that the program never left Finished.
    PC.Reset();
    testing::CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "novaduel: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(PC.State(), pc::RunState::Finished) << "the program was started";
    EXPECT_EQ(dir.Files(), before) << "a file was written";
  }
}

TEST(HeadlessRunner, HelpIsShownOnStandardOutput) {
  testing::CliResult r = RunCli({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--replay FILE"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// The 16-bit little-endian and 32-bit fields of a WAV header.
uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  // Goes from the highest byte down, so the bytes 80 BB 00 00 give 0xBB80 = 48000. The cast
  // matters where char is signed: 0x80 would otherwise widen to 0xFFFFFF80 and its ones would
  // swamp the bytes already shifted in.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// One run leaves all four outputs, and --ticks 400 stops it well before the replay's own end at
// 792. The runner works in this process, so PC and g still hold the stopped game afterwards and
// the files can be compared with them directly.
TEST(HeadlessRunner, LeavesScreenshotStateAudioAndRecordingOfTheStop) {
  TempDir dir;
  WriteFile(dir / "game.txt", BusyGame(4321));
  testing::CliResult r =
      RunCli({"--replay", dir / "game.txt", "--ticks", "400", "--screenshot", dir / "s.png",
              "--state", dir / "s.json", "--wav", dir / "s.wav", "--record", dir / "r.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(PC.TimerInterrupts(), 400u);
  // A tick is 16,390 cycles of the 1,193,182 Hz timer clock, so the run must stop exactly on the
  // 400th tick, not somewhere after it.
  EXPECT_EQ(PC.Now(), 400u * 16'390);

  // The screen exactly: 640 x 200, one grey channel, lit 255 and dark 0.
  std::string png = ReadFile(dir / "s.png");
  std::optional<nd::testing::DecodedPng> decoded = nd::testing::DecodePng(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 640);
  EXPECT_EQ(decoded->height, 200);
  EXPECT_EQ(decoded->channels, 1);
  GreyImage screen = ScreenPicture(PC.video);
  EXPECT_EQ(decoded->grey, screen.pixels);
  size_t lit = std::count(screen.pixels.begin(), screen.pixels.end(), uint8_t{255});
  EXPECT_GT(lit, 100u);  // a game is on the screen, not an empty picture
  // Lit and dark pixels together make up the whole picture, so no in-between grey has slipped in.
  EXPECT_EQ(lit + std::count(screen.pixels.begin(), screen.pixels.end(), uint8_t{0}),
            screen.pixels.size());

  // The state as the game holds it at the stop.
  nlohmann::ordered_json state = nlohmann::ordered_json::parse(ReadFile(dir / "s.json"));
  EXPECT_EQ(state, StateJson());
  EXPECT_EQ(state["ticks"], 400);
  EXPECT_EQ(state["mode"], "game");
  EXPECT_EQ(state["tick"], g.tick);

  // The audio: a mono 16-bit 48 kHz WAV of the whole run, sample for sample what the
  // speaker's record renders to in one go.
  std::string wav = ReadFile(dir / "s.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(Le(wav, 20, 2), 1u);       // PCM
  EXPECT_EQ(Le(wav, 22, 2), 1u);       // mono
  EXPECT_EQ(Le(wav, 24, 4), 48'000u);  // rate
  EXPECT_EQ(Le(wav, 34, 2), 16u);      // bits
  SessionConfig config;
  config.seed = 4321;
  config.keys = ParseReplay(BusyGame(4321), "game").keys;
  // Plays the same seed and keys again without the runner. This starts the shared machine over, so
  // the comparisons of the screen and state files with the live game have to come before it.
  machine::Boot({config.seed, true});
  for (const pc::KeyByte& k : config.keys) PC.QueueKey(k.time, k.byte);
  PC.RunUntil(400u * 16'390);
  std::vector<int16_t> whole = pc::RenderSpeakerRecord(PC.speakerEvents, PC.Now());
  EXPECT_GT(PC.speakerEvents.size(), 10u);  // the game made sounds to compare
  // The size field counts bytes, two for each sample. It has to match before the memcmp below,
  // which reads that many bytes after the 44-byte header.
  ASSERT_EQ(Le(wav, 40, 4), whole.size() * 2);
  EXPECT_EQ(std::memcmp(wav.data() + 44, whole.data(), whole.size() * 2), 0);
  // 400 ticks are 6,556,000 cycles; times 48,000 and divided by 1,193,182 that is 263,738 whole
  // samples, plus one, or about five and a half seconds. The product is over 314 thousand million,
  // hence the 64-bit start of the expression.
  EXPECT_EQ(whole.size(), uint64_t{400} * 16'390 * 48'000 / 1'193'182 + 1);

  // The recording holds what was delivered up to the stop, and the stop itself.
  Replay recorded = LoadReplay(dir / "r.txt");
  Replay given = ParseReplay(BusyGame(4321), "game");
  // Besides showing that the recording was cut, this keeps the prefix comparison and the index
  // recorded.keys.size() below inside the given keys.
  ASSERT_LT(recorded.keys.size(), given.keys.size());
  EXPECT_GT(recorded.keys.size(), 20u);
  EXPECT_TRUE(std::equal(recorded.keys.begin(), recorded.keys.end(), given.keys.begin(),
                         [](const pc::KeyByte& a, const pc::KeyByte& b) {
                           return a.time == b.time && a.byte == b.byte;
                         }));
  // The cut is checked from both sides: the last recorded key is no later than the stop and the
  // first one left out is after it. In this game those are UP released at tick 398 and D pressed
  // at 408.
  EXPECT_LE(recorded.keys.back().time, 400u * 16'390);
  EXPECT_GT(given.keys[recorded.keys.size()].time, 400u * 16'390);
  EXPECT_EQ(recorded.seed, 4321u);
  EXPECT_EQ(recorded.endTick, 400u);
}

// One run's picture of the screen and the state at every tick.
std::vector<std::string> TickByTick(const SessionConfig& config, uint64_t ticks) {
  // The session runs on the shared PC and g, so traces are taken one after the other, never side
  // by side. If the program stops early the trace is shorter than asked, which callers must check
  // before indexing it.
  Session session(config);
  std::vector<std::string> trace;
  for (uint64_t t = 1; t <= ticks && !session.Stopped(); ++t) {
    session.RunToTick(t);
    trace.push_back(StateJson().dump() +
                    std::string(reinterpret_cast<const char*>(PC.video.data()), PC.video.size()));
  }
  return trace;
}

// Records a run, replays the recording while recording again, and wants the same files from both.
// Without --ticks, both runs last until the end line of their replay.
TEST(HeadlessRunner, ARecordingReplaysTheSameStateAndScreenAtEveryTick) {
  TempDir dir;
  WriteFile(dir / "game.txt", BusyGame(99));
  ASSERT_EQ(RunCli({"--replay", dir / "game.txt", "--record", dir / "rec.txt", "--state",
                    dir / "first.json", "--screenshot", dir / "first.png"})
                .status,
            0);
  ASSERT_EQ(RunCli({"--replay", dir / "rec.txt", "--state", dir / "again.json", "--screenshot",
                    dir / "again.png", "--record", dir / "rec2.txt"})
                .status,
            0);
  EXPECT_EQ(ReadFile(dir / "first.json"), ReadFile(dir / "again.json"));
  EXPECT_EQ(ReadFile(dir / "first.png"), ReadFile(dir / "again.png"));
  EXPECT_EQ(ReadFile(dir / "rec.txt"), ReadFile(dir / "rec2.txt"));
  Replay recorded = LoadReplay(dir / "rec.txt");
  EXPECT_EQ(recorded, ParseReplay(BusyGame(99), "game"));  // every key was delivered on time

  // At every tick on the way, not just at the end.
  SessionConfig original{99, ParseReplay(BusyGame(99), "game").keys};
  SessionConfig replayed{recorded.seed, recorded.keys};
  uint64_t ticks = *recorded.endTick;
  std::vector<std::string> a = TickByTick(original, ticks);
  std::vector<std::string> b = TickByTick(replayed, ticks);
  // Both lengths are checked first, since a run that stopped early would leave the loop reading
  // past the end of its trace.
  ASSERT_EQ(a.size(), ticks);
  ASSERT_EQ(b.size(), ticks);
  for (uint64_t t = 0; t < ticks; ++t) ASSERT_EQ(a[t], b[t]) << "tick " << t + 1;

  // The comparison can see a difference: another seed is another game.
  ASSERT_EQ(
      RunCli({"--replay", dir / "rec.txt", "--seed", "100", "--state", dir / "other.json"}).status,
      0);
  EXPECT_NE(ReadFile(dir / "first.json"), ReadFile(dir / "other.json"));
}

// Attract mode paused and resumed: the pages wait for interrupts meanwhile, and must go on at
// the first tick after the pause, not at the end of whatever stretch the host ran.
const char* kPausedPages =
    "novaduel-replay 1\n"
    "100 down F7\n102 up F7\n150 down F7\n152 up F7\n"
    "400 down F2\n402 up F2\n"
    "420 down F7\n422 up F7\n450 down F7\n452 up F7\n"
    "end 700\n";

// One parameter of the slicing test: the replay text and a name that serves both the test's name
// and its messages.
struct SlicedGame {
  const char* name;
  std::string replay;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it, a failure would show the parameter as raw bytes.
void PrintTo(const SlicedGame& game, std::ostream* os) {
  *os << game.name;
}

class SlicedRun : public ::testing::TestWithParam<SlicedGame> {};

TEST_P(SlicedRun, TheOutcomeDoesNotDependOnHowTimeIsSliced) {
  Replay replay = ParseReplay(GetParam().replay, GetParam().name);
  SessionConfig config{replay.seed, replay.keys, true, true};
  const uint64_t ticks = *replay.endTick;
  // Holds copies, not references: the next run overwrites the machine's video memory and the game
  // state that these are taken from.
  struct Outcome {
    std::string state;
    std::array<uint8_t, pc::kVideoBytes> video;
    std::vector<int16_t> audio;
    std::string keys;
  };
  // The slice is a number of timer cycles, the longest stretch the session runs in one go. Each
  // call makes its own session from the same seed and keys.
  auto run = [&](uint64_t slice) {
    Session session(config);
    session.RunToTick(ticks, slice);
    return Outcome{StateJson().dump(), PC.video, session.Audio(),
                   FormatReplay(session.Recording(ticks))};
  };
  // The reference run covers all the ticks in a single slice, for PausedPages 700 * 16,390 =
  // 11,473,000 cycles. The tick count after it shows that the program did not quit on the way.
  Outcome whole = run(ticks * 16'390);
  EXPECT_EQ(PC.TimerInterrupts(), ticks);
  EXPECT_GT(whole.audio.size(), 0u);
  // One tick, half a tick, and two sizes that do not divide 16,390, so their boundaries drift
  // through the tick and fall at different points in each one.
  for (uint64_t slice : {uint64_t{16'390}, uint64_t{8'195}, uint64_t{997}, uint64_t{61}}) {
    SCOPED_TRACE(slice);
    Outcome sliced = run(slice);
    EXPECT_EQ(sliced.state, whole.state);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print thousands of bytes or
    // samples.
    EXPECT_TRUE(sliced.video == whole.video);
    EXPECT_TRUE(sliced.audio == whole.audio);
    EXPECT_EQ(sliced.keys, whole.keys);
  }
}

INSTANTIATE_TEST_SUITE_P(Games, SlicedRun,
                         ::testing::Values(SlicedGame{"BusyGame", BusyGame(777)},
                                           SlicedGame{"PausedPages", kPausedPages}),
                         [](const ::testing::TestParamInfo<SlicedGame>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names within a suite must differ.
                           return std::string(info.param.name);
                         });

// F1 in attract mode ends the program at about tick 30, so the run stops there instead of waiting
// for the replay's end at 500. Quitting counts as success, and the state is still written.
TEST(HeadlessRunner, StopsWhenTheProgramQuitsAndPrintsItsFarewell) {
  TempDir dir;
  WriteFile(dir / "quit.txt", "novaduel-replay 1\n30 down F1\nend 500\n");
  testing::CliResult r = RunCli({"--replay", dir / "quit.txt", "--state", dir / "s.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "May the farce be with you.\n");
  nlohmann::json state = nlohmann::json::parse(ReadFile(dir / "s.json"));
  EXPECT_EQ(state["mode"], "exited");
  EXPECT_GE(state["ticks"], 30);
  EXPECT_LT(state["ticks"], 40);
}

TEST(HeadlessRunner, TheCommandLineOverridesTheReplaysSeedAndEnd) {
  TempDir dir;
  WriteFile(dir / "r.txt", "novaduel-replay 1\nseed 5\n10 down F2\nend 300\n");
  ASSERT_EQ(RunCli({"--replay", dir / "r.txt", "--seed", "6", "--ticks", "200", "--record",
                    dir / "rec.txt", "--state", dir / "a.json"})
                .status,
            0);
  // The recording carries the seed and end that were in force, 6 and 200, not the 5 and 300 of the
  // replay it came from.
  EXPECT_EQ(ReadFile(dir / "rec.txt"), "novaduel-replay 1\nseed 6\n10 down F2\nend 200\n");
  nlohmann::json a = nlohmann::json::parse(ReadFile(dir / "a.json"));
  EXPECT_EQ(a["ticks"], 200);
  // The seed reaches the game: the same keys with seed 6 from the replay give the same run.
  WriteFile(dir / "six.txt", "novaduel-replay 1\nseed 6\n10 down F2\nend 200\n");
  ASSERT_EQ(RunCli({"--replay", dir / "six.txt", "--state", dir / "b.json"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "a.json"), ReadFile(dir / "b.json"));
  ASSERT_EQ(RunCli({"--replay", dir / "r.txt", "--ticks", "200", "--state", dir / "c.json"}).status,
            0);
  // The same keys and length with the replay's own seed 5 must differ. Otherwise the equality
  // above would also hold if the seed were ignored.
  EXPECT_NE(ReadFile(dir / "a.json"), ReadFile(dir / "c.json"));
}

// Zero is the lowest value --ticks accepts: the program is booted and its state written, but no
// timer interrupt is delivered.
TEST(HeadlessRunner, ANoTickRunStartsTheProgramAndStopsAtOnce) {
  TempDir dir;
  ASSERT_EQ(RunCli({"--ticks", "0", "--state", dir / "s.json"}).status, 0);
  nlohmann::json s = nlohmann::json::parse(ReadFile(dir / "s.json"));
  EXPECT_EQ(s["ticks"], 0);
  EXPECT_EQ(s["mode"], "attract");
  EXPECT_EQ(s["soundOn"], 1);  // start-up has run
}

// Status 1 sets a failure after the run apart from the 2 given for bad input. One output that
// fails does not hold back the others: the state file is still written.
TEST(HeadlessRunner, AnUnwritableOutputIsReportedAfterTheRun) {
  TempDir dir;
  std::filesystem::create_directory(dir / "taken.png");  // a directory where the file should go
  testing::CliResult r =
      RunCli({"--ticks", "3", "--screenshot", dir / "taken.png", "--state", dir / "s.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "novaduel: cannot write the screenshot to " + dir / "taken.png" + "\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "s.json"));
}

TEST(StateFile, NamesEveryFieldAndKeepsEachValuesWidthAndSign) {
  // Both resets are needed: the game state and the machine are separate globals, and the mode and
  // tick count expected at the end come from a machine that has run nothing.
  ResetGameState();
  pc::PC.Reset();
  // The values sit where a wrong width or sign would show. Read as unsigned, a shield of -1 would
  // become 255; read as signed, a heading of 200 would become -56. The 16-bit fields get 65,535
  // and -32,768 for the same reason.
  g.ObjectTable.shield[0] = -1;
  g.ObjectTable.energy[3] = -128;  // a torpedo slot's life
  g.ObjectTable.heading[8] = 200;
  g.ObjectTable.turnRate[8] = -2;
  g.ObjectTable.x[15] = -5;
  g.ObjectTable.xFrac[15] = 65'535;
  g.ObjectTable.beamY[8] = 191;
  g.ObjectTable.drawn[2] = 1;
  g.ParticlePool.vx[89] = -32'768;
  g.ParticlePool.yFrac[0] = 40'000;
  g.RandomState = {1, 2, 3, 4, 255};
  g.scoreLeft = 65'535;
  g.tick = 255;
  g.Options = 3;
  nlohmann::ordered_json j = StateJson();
  std::vector<std::string> top;
  for (auto& [key, value] : j.items()) top.push_back(key);
  // The order counts as well as the names. The ordered JSON type keeps keys as they were inserted,
  // where the plain one would sort them.
  EXPECT_EQ(top, (std::vector<std::string>{
                     "ticks", "stateHash", "mode", "tick", "scoreLeft", "scoreRight", "Options",
                     "RobotFlags", "paused", "soundOn", "SoundFlags", "LabelFlags",
                     "FunctionKeyLatch", "planetFrame", "hyperCountLeft", "hyperCountRight",
                     "RandomState", "ObjectTable", "ParticlePool"}));
  // In memory each field is an array over the slots; the file turns that round into one object per
  // slot, so shield[0] is found at ObjectTable[0].shield.
  ASSERT_EQ(j["ObjectTable"].size(), 16u);
  std::vector<std::string> fields;
  for (auto& [key, value] : j["ObjectTable"][0].items()) fields.push_back(key);
  EXPECT_EQ(
      fields,
      (std::vector<std::string>{
          "drawn",        "xFrac",      "yFrac",  "x",        "y",          "drawnX", "drawnY",
          "vx",           "vy",         "vxFrac", "vyFrac",   "moved",      "state",  "heading",
          "drawnHeading", "turnRate",   "drive",  "keyLatch", "shield",     "energy", "fizzle",
          "phaserTimer",  "beamLength", "beamX",  "beamY",    "beamHeading"}));
  ASSERT_EQ(j["ParticlePool"].size(), 90u);
  EXPECT_EQ(j["ParticlePool"][0].size(), 6u);
  std::string text = j.dump();
  nlohmann::json back = nlohmann::json::parse(text);  // what a reader of the file sees
  EXPECT_EQ(back["ObjectTable"][0]["shield"], -1);
  EXPECT_EQ(back["ObjectTable"][3]["energy"], -128);
  EXPECT_EQ(back["ObjectTable"][8]["heading"], 200);
  EXPECT_EQ(back["ObjectTable"][8]["turnRate"], -2);
  EXPECT_EQ(back["ObjectTable"][15]["x"], -5);
  EXPECT_EQ(back["ObjectTable"][15]["xFrac"], 65'535);
  EXPECT_EQ(back["ObjectTable"][8]["beamY"], 191);
  EXPECT_EQ(back["ObjectTable"][2]["drawn"], 1);
  // The neighbour of the slot set above must still be 0, which would catch values landing one slot
  // off.
  EXPECT_EQ(back["ObjectTable"][1]["drawn"], 0);
  EXPECT_EQ(back["ParticlePool"][89]["vx"], -32'768);
  EXPECT_EQ(back["ParticlePool"][0]["yFrac"], 40'000);
  EXPECT_EQ(back["RandomState"],
            (nlohmann::json{{"r1", 1}, {"r2", 2}, {"r3", 3}, {"r4", 4}, {"r5", 255}}));
  EXPECT_EQ(back["scoreLeft"], 65'535);
  EXPECT_EQ(back["tick"], 255);
  EXPECT_EQ(back["Options"], 3);
  EXPECT_EQ(back["mode"], "attract");
  EXPECT_EQ(back["ticks"], 0);
}

}  // namespace
}  // namespace nd::host
