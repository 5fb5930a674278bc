// Replays as files: the limits on what is read, a recording cut off by a kill, and the recording
// written line by line as a run goes.
#include "host/replay/replay_file.hpp"

#include <gtest/gtest.h>

#include "headless_support.hpp"

namespace nd::host {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uint64_t kTick = machine::kGameTimerDivisor;

std::string LoadError(const std::string& path) {
  try {
    LoadReplay(path);
  } catch (const ReplayError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ReplayFile, LinesAndFilesPastTheLimitsAreRefusedWithTheirLine) {
  TempDir dir;
  const std::string h = "novaduel-replay 1\n";
  const std::string comment = "#" + std::string(kMaxReplayLine - 1, 'c');  // exactly the limit
  WriteFile(dir / "longest.txt", h + comment + "\r\n" + comment + "\n5 down A\n");
  WriteFile(dir / "long.txt", h + "1 down A\n" + comment + "c\n");
  WriteFile(dir / "long-last.txt", h + comment + "c");
  // Read in blocks: a line too long where one block ends and the next begins.
  std::string straddles = h;
  while (straddles.size() < 64 * 1024 - 100) straddles += "1 down A\n";
  const uint64_t straddlesLine = std::count(straddles.begin(), straddles.end(), '\n') + 1;
  WriteFile(dir / "straddles.txt", straddles + comment + "c\n");
  WriteFile(dir / "straddles-ok.txt", straddles + comment + "\n");
  // Short lines, one byte too many in all.
  std::string big = h;
  while (big.size() + 4096 <= kMaxReplayBytes) big += "#" + std::string(4094, ' ') + "\n";
  big += std::string(kMaxReplayBytes - big.size(), '\n');
  WriteFile(dir / "biggest.txt", big);
  WriteFile(dir / "big.txt", big + "\n");
  const uint64_t bigLines = std::count(big.begin(), big.end(), '\n');

  EXPECT_EQ(LoadReplay(dir / "longest.txt").keys.size(), 1u);
  EXPECT_EQ(LoadError(dir / "long.txt"), dir / "long.txt" + ":3: line longer than 4096 bytes");
  EXPECT_EQ(LoadError(dir / "long-last.txt"),
            dir / "long-last.txt" + ":2: line longer than 4096 bytes");
  EXPECT_EQ(LoadError(dir / "straddles.txt"), dir / "straddles.txt" + ":" +
                                                  std::to_string(straddlesLine) +
                                                  ": line longer than 4096 bytes");
  EXPECT_EQ(LoadReplay(dir / "straddles-ok.txt").keys.size(), straddlesLine - 2);
  EXPECT_TRUE(LoadReplay(dir / "biggest.txt").keys.empty());
  EXPECT_EQ(LoadError(dir / "big.txt"),
            dir / "big.txt" + ":" + std::to_string(bigLines + 1) + ": larger than 64 MB");
  // Text given whole is held to the same limits.
  EXPECT_THROW(ParseReplay(h + comment + "c\n", "t"), ReplayError);
}

TEST(ReplayFile, AnEndlessInputIsRefusedAtALimit) {
  // Read whole, either would never end (or end the program when memory runs out).
  EXPECT_EQ(LoadError("/dev/zero"), "/dev/zero:1: line longer than 4096 bytes");
  std::string random = LoadError("/dev/urandom");
  EXPECT_TRUE(random.find(": line longer than 4096 bytes") != std::string::npos ||
              random.find(": larger than 64 MB") != std::string::npos)
      << random;
}

TEST(ReplayFile, ACutOffLastLineIsLeftOutWithAWarning) {
  const std::string h = "novaduel-replay 1\nseed 3\n10 down F10\n";
  struct Case {
    std::string tail;  // after the complete lines
    size_t keys;       // read
    bool ended;        // an end survives
  };
  const Case cases[] = {
      {"", 1, false},
      {"11 down F1", 1, false},  // could have been F10 or F11: never taken as F1
      {"11 dow", 1, false},
      {"end 4", 1, false},  // could have been end 4000
      {"11 down F1\nend 40\n", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    Replay r = ParseReplay(h + c.tail, "rec.txt");
    EXPECT_EQ(r.keys.size(), c.keys);
    EXPECT_EQ(r.endTick.has_value(), c.ended);
    bool cut = !c.tail.empty() && c.tail.back() != '\n';
    EXPECT_EQ(r.warnings, cut ? std::vector<std::string>{"rec.txt:4: warning: the last line is "
                                                         "cut off; it is left out"}
                              : std::vector<std::string>{});
  }
  // A header alone needs no newline: there is nothing it could be cut from but itself.
  EXPECT_TRUE(ParseReplay("novaduel-replay 1", "rec.txt").warnings.empty());
}

// The keys of a run with every kind of line FormatReplay makes, the grey keys' prefixes included.
std::vector<pc::KeyByte> MixedKeys() {
  return {{100 * kTick, 0x3C}, {104 * kTick + 1, 0xBC}, {200 * kTick, 0xE0},
          {200 * kTick, 0x48}, {201 * kTick, 0xE0},     {201 * kTick, 0xC8},
          {202 * kTick, 0xE0}, {202 * kTick + 3, 0x48}, {203 * kTick, 0xE0},
          {203 * kTick, 0xE0}, {203 * kTick, 0x50},     {205 * kTick, 0x53},
          {206 * kTick, 0xE0}};
}

TEST(RecordingWriter, WritesWhatFormatReplayWritesHoweverTheKeysArriveAndFlush) {
  TempDir dir;
  const std::vector<pc::KeyByte> keys = MixedKeys();
  for (size_t flushEvery : {size_t{1}, size_t{3}, keys.size()}) {
    SCOPED_TRACE(flushEvery);
    RecordingWriter rec;
    ASSERT_TRUE(rec.Open(dir / "rec.txt", 77));
    for (size_t i = 0; i < keys.size(); ++i) {
      rec.Add(keys[i]);
      if ((i + 1) % flushEvery == 0) {
        ASSERT_TRUE(rec.Flush());
      }
    }
    ASSERT_TRUE(rec.Finish(900));
    EXPECT_EQ(ReadFile(dir / "rec.txt"), FormatReplay(Replay{77, keys, 900, {}}));
  }
}

TEST(RecordingWriter, AKilledRunLeavesEveryFlushedKeyReadable) {
  TempDir dir;
  WriteFile(dir / "rec.txt", "an older recording\n");
  const std::vector<pc::KeyByte> keys = MixedKeys();
  {
    RecordingWriter rec;
    ASSERT_TRUE(rec.Open(dir / "rec.txt", 5));
    EXPECT_EQ(rec.SideFile(), dir / "rec.txt.part");
    EXPECT_EQ(ReadFile(dir / "rec.txt.part"), "novaduel-replay 1\nseed 5\n");
    for (size_t i = 0; i < 8; ++i) rec.Add(keys[i]);
    ASSERT_TRUE(rec.Flush());
    rec.Add(keys[8]);  // never flushed: lost, as a kill loses it
  }                    // no Finish: the program died
  // The file it was to replace is as it was; the side file holds what was flushed.
  EXPECT_EQ(ReadFile(dir / "rec.txt"), "an older recording\n");
  Replay r = LoadReplay(dir / "rec.txt.part");
  EXPECT_EQ(r.seed, 5u);
  EXPECT_FALSE(r.endTick);
  ASSERT_EQ(r.keys.size(), 8u);
  EXPECT_TRUE(std::equal(r.keys.begin(), r.keys.end(), keys.begin(),
                         [](const pc::KeyByte& a, const pc::KeyByte& b) {
                           return a.time == b.time && a.byte == b.byte;
                         }));
  EXPECT_EQ(TicksToLastKey(r), 203u);
}

TEST(RecordingWriter, FinishReplacesTheOldFileAndLeavesNoSideFile) {
  TempDir dir;
  WriteFile(dir / "rec.txt", "an older recording\n");
  RecordingWriter rec;
  ASSERT_TRUE(rec.Open(dir / "rec.txt", 5));
  rec.Add(MixedKeys()[0]);
  ASSERT_TRUE(rec.Finish(150));
  Replay r = LoadReplay(dir / "rec.txt");
  EXPECT_EQ(r.endTick, 150u);
  EXPECT_EQ(r.keys.size(), 1u);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"rec.txt"});
}

TEST(RecordingWriter, AFolderThatTakesNoFileIsNamedAtOpen) {
  TempDir dir;
  RecordingWriter rec;
  EXPECT_FALSE(rec.Open(dir / "none/rec.txt", 1));
  EXPECT_EQ(rec.Error(), dir / "none/rec.txt" + ": cannot create a file in " + dir / "none" +
                             ": No such file or directory");
}

}  // namespace
}  // namespace nd::host
