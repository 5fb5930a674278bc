// The replay format: what each line means, the message every kind of bad line gives, and the
// writer whose output reads back as the same replay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/replay/key_names.hpp"
#include "host/replay/replay_file.hpp"

namespace nd::host {
namespace {

// Cycles in one tick. A written time T+C becomes T * kTick + C, so 250+8195 is 250 * 16390 + 8195.
// Offsets stop at 16389, one below kTick, which leaves each moment a single spelling.
constexpr uint64_t kTick = 16'390;

// Only ReplayError is caught, so another exception type escapes and fails the test instead of
// passing for a message.
std::string ErrorOf(const std::string& text) {
  try {
    ParseReplay(text, "game.txt");
  } catch (const ReplayError& e) {
    return e.what();
  }
  // No expected message equals this text, so a bad line that parses without complaint shows up as
  // a mismatch.
  return "(no error)";
}

// Flattens the keys to pairs in their stored order, which gtest can compare and print. Order
// matters because several bytes may share one time.
std::vector<std::pair<uint64_t, int>> Keys(const Replay& r) {
  std::vector<std::pair<uint64_t, int>> out;
  for (const pc::KeyByte& k : r.keys) out.emplace_back(k.time, k.byte);
  return out;
}

TEST(ReplayFormat, ReadsEveryKindOfItem) {
  Replay r = ParseReplay(
      "novaduel-replay 1\n"
      "seed 1000000\n"
      "# a comment\n"
      "\n"
      "100 down F2\n"
      "104 up F2\n"
      "250 down E\n"
      "250+8195 up E\n"
      "   # an indented comment\n"
      "251\tdown   UP  \n"
      "251+16389 up UP\n"
      "300 byte 0xe1\n"
      "300 byte 0X7\n"
      "end 4000\n",
      "game.txt");
  EXPECT_EQ(r.seed, 1'000'000u);
  // An ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(r.endTick.has_value());
  EXPECT_EQ(*r.endTick, 4000u);
  // One UP line gives two entries at the same time: the prefix 0xE0, then the code. A release sets
  // bit 7 on the code alone, so 0x48 becomes 0xC8 and the prefix stays as it is. The time
  // 251+16389 is one cycle short of tick 252, hence 252 * kTick - 1.
  std::vector<std::pair<uint64_t, int>> expected = {
      {100 * kTick, 0x3C}, {104 * kTick, 0xBC}, {250 * kTick, 0x12},     {250 * kTick + 8195, 0x92},
      {251 * kTick, 0xE0}, {251 * kTick, 0x48}, {252 * kTick - 1, 0xE0}, {252 * kTick - 1, 0xC8},
      {300 * kTick, 0xE1}, {300 * kTick, 0x07},
  };
  EXPECT_EQ(Keys(r), expected);
}

TEST(ReplayFormat, SeedAndEndAreOptionalAndWindowsLineEndsAreRead) {
  Replay r = ParseReplay("novaduel-replay 1\r\n0 down Q\r\n", "game.txt");
  EXPECT_EQ(r.seed, 0u);
  EXPECT_FALSE(r.endTick.has_value());
  EXPECT_EQ(Keys(r), (std::vector<std::pair<uint64_t, int>>{{0, 0x10}}));
  EXPECT_TRUE(ParseReplay("novaduel-replay 1", "game.txt").keys.empty());  // no final newline
}

TEST(ReplayFormat, EveryKeyNameSendsItsScanCodes) {
  // The bytes a press sends, in order. Two entries mean a 0xE0 prefix followed by the code.
  struct Case {
    const char* name;
    std::vector<int> down;
  };
  const Case cases[] = {
      {"F1", {0x3B}},         {"F8", {0x42}},          {"F10", {0x44}},      {"F11", {0x57}},
      {"F12", {0x58}},        {"A", {0x1E}},           {"Q", {0x10}},        {"Z", {0x2C}},
      {"M", {0x32}},          {"1", {0x02}},           {"9", {0x0A}},        {"0", {0x0B}},
      {"KP0", {0x52}},        {"KP1", {0x4F}},         {"KP5", {0x4C}},      {"KP7", {0x47}},
      {"KP9", {0x49}},        {"KP.", {0x53}},         {"DEL", {0x53}},      {"CTRL", {0x1D}},
      {"ALT", {0x38}},        {"ESC", {0x01}},         {"ENTER", {0x1C}},    {"SPACE", {0x39}},
      {"LSHIFT", {0x2A}},     {"RSHIFT", {0x36}},      {"UP", {0xE0, 0x48}}, {"DOWN", {0xE0, 0x50}},
      {"LEFT", {0xE0, 0x4B}}, {"RIGHT", {0xE0, 0x4D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replay r = ParseReplay(
        std::string("novaduel-replay 1\n5 down ") + c.name + "\n6 up " + c.name + "\n", "game.txt");
    std::vector<std::pair<uint64_t, int>> expected;
    for (int b : c.down) expected.emplace_back(5 * kTick, b);
    // Works out the release from the press bytes: F1 goes from 0x3B to 0xBB, while UP goes from
    // 0xE0 0x48 to 0xE0 0xC8.
    for (size_t i = 0; i < c.down.size(); ++i) {
      bool prefix = c.down.size() == 2 && i == 0;
      expected.emplace_back(6 * kTick, prefix ? c.down[i] : (c.down[i] | 0x80));
    }
    EXPECT_EQ(Keys(r), expected);
  }
  // Every letter and digit is there, and names are exact.
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_TRUE(FindKey(std::string(1, c))) << c;
  for (char c = '0'; c <= '9'; ++c) EXPECT_TRUE(FindKey(std::string(1, c))) << c;
  for (const char* f :
       {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"}) {
    EXPECT_TRUE(FindKey(f)) << f;
  }
  EXPECT_FALSE(FindKey("f2"));
  EXPECT_FALSE(FindKey(""));
  EXPECT_FALSE(FindKey("F13"));
  // The name a recording writes for a code reads back as that code, and nothing near a name
  // (a byte more, a NUL after it, a longer name that starts with it) is taken for it.
  size_t named = 0;
  // Tries each code below 0x80 without and with the prefix. Higher values are left out because bit
  // 7 marks a release.
  for (int extended = 0; extended < 2; ++extended) {
    for (uint8_t code = 0; code < 0x80; ++code) {
      KeyCode key{code, extended == 1};
      std::string name(KeyName(key));
      // An empty name means the code has none. The count of those that do is checked after the
      // loop, so a KeyName that returned nothing could not pass by skipping everything.
      if (name.empty()) continue;
      ++named;
      SCOPED_TRACE(name);
      std::optional<KeyCode> back = FindKey(name);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->code, code);
      EXPECT_EQ(back->extended, extended == 1);
      // Adding the char '\0' to a std::string makes it one byte longer, so a lookup that compared
      // C strings would wrongly accept it.
      for (const std::string& near : {name + '\0', name + "X", " " + name, name + name}) {
        EXPECT_FALSE(FindKey(near)) << near.size();
      }
    }
  }
  // A key added to the table changes this total unless its code already has a name. Both KP. and
  // DEL read as 0x53, but a code can be written only one way, and DEL is the one chosen.
  EXPECT_EQ(named, 70u);  // the 71 names, 0x53 having two
  EXPECT_EQ(KeyName({0x53, false}), "DEL");
  for (const char* near : {"KP", "LSHIF", "LSHIFTS", "ENTE", "DOWNX"}) {
    EXPECT_FALSE(FindKey(near)) << near;
  }
  // 0xC8 is the release byte of 0x48. Names belong to the code without bit 7, so this lookup finds
  // nothing.
  EXPECT_FALSE(KeyName({0x48 | 0x80, false}).size());
}

TEST(ReplayFormat, EachBadLineGivesItsMessageWithFileAndLine) {
  const std::string h = "novaduel-replay 1\n";
  struct Case {
    std::string text;
    std::string message;
  };
  // Messages are compared whole, so a change of wording must be made here too. The largest tick is
  // 2^40, and a number too big for 64 bits is still called out of range, not malformed. Time
  // 9+16389 is cycle 163899, one before tick 10 at 163900, so it goes back. Unprintable bytes are
  // quoted as \x escapes, and a name of 60 letters is cut to 40 with dots after it.
  const Case cases[] = {
      {"", "game.txt:1: empty file: expected the header 'novaduel-replay 1'"},
      {"\nnovaduel-replay 1\n",
       "game.txt:1: expected the header 'novaduel-replay 1' on the first line"},
      {"novaduel-replay\n", "game.txt:1: the header is 'novaduel-replay 1'"},
      {"novaduel-replay 1 extra\n", "game.txt:1: the header is 'novaduel-replay 1'"},
      {"novaduel-replay 2\n", "game.txt:1: replay version '2' is not supported (only version 1)"},
      {h + "seed\n", "game.txt:2: expected 'seed N'"},
      {h + "seed 1573040\n", "game.txt:2: seed '1573040' is out of range (0 to 1573039)"},
      {h + "seed -1\n", "game.txt:2: bad seed '-1'"},
      {h + "seed 12x\n", "game.txt:2: bad seed '12x'"},
      {h + "seed 1\nseed 2\n", "game.txt:3: the seed is given twice"},
      {h + "1 down A\nseed 5\n", "game.txt:3: the seed must come before the first key"},
      {h + "10 down\n", "game.txt:2: expected 'T down KEY'"},
      {h + "10\n", "game.txt:2: expected 'down KEY', 'up KEY' or 'byte 0xNN' after the time"},
      {h + "10 down A B\n", "game.txt:2: expected 'T down KEY'"},
      {h + "10 press A\n", "game.txt:2: unknown action 'press' (expected down, up or byte)"},
      {h + "10 down FOO\n", "game.txt:2: unknown key 'FOO'"},
      {h + "10 down a\n", "game.txt:2: unknown key 'a'"},
      {h + "10 byte 12\n", "game.txt:2: bad byte '12' (expected 0x00 to 0xFF)"},
      {h + "10 byte 0x\n", "game.txt:2: bad byte '0x' (expected 0x00 to 0xFF)"},
      {h + "10 byte 0x100\n", "game.txt:2: bad byte '0x100' (expected 0x00 to 0xFF)"},
      {h + "10 byte 0xG1\n", "game.txt:2: bad byte '0xG1' (expected 0x00 to 0xFF)"},
      {h + "10 byte\n", "game.txt:2: expected 'T byte 0xNN'"},
      {h + "10+16390 down A\n", "game.txt:2: cycle offset '16390' is out of range (0 to 16389)"},
      {h + "10+ down A\n", "game.txt:2: missing cycle offset"},
      {h + "10+-1 down A\n", "game.txt:2: bad cycle offset '-1'"},
      {h + "1x down A\n", "game.txt:2: bad tick '1x'"},
      {h + "1099511627777 down A\n",
       "game.txt:2: tick '1099511627777' is out of range (0 to 1099511627776)"},
      {h + "99999999999999999999999 down A\n",
       "game.txt:2: tick '99999999999999999999999' is out of range (0 to 1099511627776)"},
      {h + "-5 down A\n", "game.txt:2: unknown item '-5' (expected seed, a time, or end)"},
      {h + "hello\n", "game.txt:2: unknown item 'hello' (expected seed, a time, or end)"},
      {h + "10 down A\n9+16389 up A\n", "game.txt:3: time 9+16389 goes back before 10"},
      {h + "10+5 down A\n10+4 up A\n", "game.txt:3: time 10+4 goes back before 10+5"},
      {h + "end\n", "game.txt:2: expected 'end T'"},
      {h + "end 5+1\n", "game.txt:2: bad end tick '5+1'"},
      {h + "10+1 down A\nend 10\n",
       "game.txt:3: the end at tick 10 lies before the last key at 10+1"},
      {h + "end 10\n# fine\n\n11 down A\n", "game.txt:5: nothing may follow the 'end' line"},
      {h + "end 10\nend 11\n", "game.txt:3: nothing may follow the 'end' line"},
      {h + "10 down \x01\xff\n", "game.txt:2: unknown key '\\x01\\xff'"},
      {h + "10 down " + std::string(60, 'K') + "\n",
       "game.txt:2: unknown key '" + std::string(40, 'K') + "...'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // EXPECT rather than ASSERT, so one wrong message does not hide the rows after it.
    EXPECT_EQ(ErrorOf(c.text), c.message);
  }
}

TEST(ReplayFormat, GoodEdgeValuesAreAccepted) {
  Replay r = ParseReplay(
      "novaduel-replay 1\nseed 1573039\n0 byte 0x00\n0 byte 0xFF\n1099511627776+16389 down A\n",
      "game.txt");
  EXPECT_EQ(r.seed, 1'573'039u);
  // The 1 must be 64 bits wide before the shift, since shifting a 32-bit int by 40 is undefined.
  // The product is a little over 2^54, so the latest time allowed fits easily.
  EXPECT_EQ(r.keys.back().time, (uint64_t{1} << 40) * kTick + 16'389);
  EXPECT_EQ(Keys(r)[1], (std::pair<uint64_t, int>{0, 0xFF}));
  // The end tick has the same upper limit as a key's tick, but its message says "end tick".
  EXPECT_EQ(ErrorOf("novaduel-replay 1\nend 1099511627777\n"),
            "game.txt:2: end tick '1099511627777' is out of range (0 to 1099511627776)");
  // A key at the very moment the run ends is still delivered: the end may equal it.
  EXPECT_EQ(*ParseReplay("novaduel-replay 1\n7 down A\nend 7\n", "game.txt").endTick, 7u);
}

TEST(ReplayFormat, WritesKeysByNameAndReadsBackTheSameReplay) {
  Replay r;
  r.seed = 77;
  r.endTick = 900;
  // The bytes are in time order, as the parser demands when the text is read back. A 0xE0 joins
  // the next byte into one named key only if both have the same time and the pair has a name.
  r.keys = {
      {100 * kTick, 0x3C}, {104 * kTick + 1, 0xBC},  // F2
      {200 * kTick, 0xE0}, {200 * kTick, 0x48},      // grey up
      {201 * kTick, 0xE0}, {201 * kTick, 0xC8},      // and its release
      {202 * kTick, 0xE0}, {202 * kTick + 3, 0x48},  // a prefix apart from its code
      {203 * kTick, 0xE0}, {203 * kTick, 0x1D},      // right Ctrl: no grey name
      {204 * kTick, 0xE0},                           // a prefix at the very end
      {205 * kTick, 0x53}, {206 * kTick, 0x60},     {206 * kTick, 0xFF},
  };
  std::string text = FormatReplay(r);
  // At tick 202 the code comes 3 cycles after its prefix. One "down UP" line would put both at the
  // same time, so two lines are written, and 0x48 alone is KP8. Bytes without a name, such as
  // 0x60, fall back to the byte form, and a zero offset is left out.
  EXPECT_EQ(text,
            "novaduel-replay 1\n"
            "seed 77\n"
            "100 down F2\n"
            "104+1 up F2\n"
            "200 down UP\n"
            "201 up UP\n"
            "202 byte 0xE0\n"
            "202+3 down KP8\n"
            "203 byte 0xE0\n"
            "203 down CTRL\n"
            "204 byte 0xE0\n"
            "205 down DEL\n"
            "206 byte 0x60\n"
            "206 byte 0xFF\n"
            "end 900\n");
  // Different text could still describe the same bytes, so the parsed replay is compared as well
  // as the wording.
  EXPECT_EQ(ParseReplay(text, "again.txt"), r);
}

TEST(ReplayFormat, FilesAreReadAndWrittenAndAMissingOneIsNamed) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("nd_replay_format_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The directory has to exist before the write: the last check shows that WriteReplay fails when
  // parent directories are absent.
  std::filesystem::create_directories(dir);
  std::string path = (dir / "game.txt").string();
  Replay r;
  r.seed = 5;
  // No end tick is set, so this round trip covers a file without an end line.
  r.keys = {{3 * kTick, 0x12}};
  ASSERT_TRUE(WriteReplay(path, r));
  EXPECT_EQ(LoadReplay(path), r);
  std::string missing = (dir / "absent.txt").string();
  try {
    LoadReplay(missing);
    // Records the failure without leaving the test, so the directory is still removed below.
    ADD_FAILURE() << "no error";
  } catch (const ReplayError& e) {
    // No line number here, as no line was read. The words after the last colon are the usual POSIX
    // text for a missing file.
    EXPECT_EQ(std::string(e.what()),
              missing + ": cannot read the replay: No such file or directory");
  }
  // A failed write is reported by the return value, whereas a failed load throws.
  EXPECT_FALSE(WriteReplay((dir / "no" / "such" / "dir.txt").string(), r));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nd::host
