// The output writer and the checks made before a run: what is on disk after each way a write
// can end, and which pairs of names are one file.
#include "host/common/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "headless_support.hpp"
#include "host/common/number_option.hpp"
#include "host/common/output_check.hpp"
#include "host/common/wav_file.hpp"

namespace nd::host {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The 200,004 bytes go out in two writes and are then patched at the front. The old file has to
// stay readable up to the commit, and the exact directory listing at the end shows that no helper
// file outlives it.
TEST(OutputFile, CommitReplacesTheOldFileAndLeavesNoTemporaryOne) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old");
  OutputFile f;
  ASSERT_TRUE(f.Open(dir / "out.txt"));
  ASSERT_TRUE(f.Write("new "));
  EXPECT_EQ(ReadFile(dir / "out.txt"), "old");      // nothing seen before the commit
  ASSERT_TRUE(f.Write(std::string(200'000, 'x')));  // more than the buffer holds
  // Overwrites bytes 0 to 2 in place: "new " becomes "NEW ", the space at offset 3 stays, and the
  // length remains 4 + 200,000. The large write before it means the patch reaches back over data
  // that no longer fits the buffer.
  ASSERT_TRUE(f.WriteAt(0, "NEW"));
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(ReadFile(dir / "out.txt"), "NEW " + std::string(200'000, 'x'));
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.txt"});
}

// The inner braces matter: f is destroyed there without a Commit, and its destructor has to remove
// the temporary file, even though Flush had already been called on it.
TEST(OutputFile, AFileNeverCommittedIsRemovedAndTheOldOneKept) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old");
  {
    OutputFile f;
    ASSERT_TRUE(f.Open(dir / "out.txt"));
    ASSERT_TRUE(f.Write(std::string(100'000, 'x')));
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(dir.Files().size(), 2u);  // the temporary file beside it
  }
  EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.txt"});
}

// One object goes through three opens. A failed call makes the later Write and Commit fail too,
// while a new Open starts afresh with its own error or none.
TEST(OutputFile, FailuresNameThePathAndStick) {
  TempDir dir;
  OutputFile f;
  EXPECT_FALSE(f.Open(dir / "no/such/out.txt"));
  EXPECT_EQ(f.Error(), dir / "no/such/out.txt" + ": cannot create a file in " + dir / "no/such" +
                           ": No such file or directory");
  EXPECT_FALSE(f.Write("x"));
  EXPECT_FALSE(f.Commit());
  // Nothing named sub exists in this folder, so the trailing slash alone makes the name a
  // directory.
  EXPECT_FALSE(f.Open(dir / "sub/"));
  EXPECT_EQ(f.Error(), dir / "sub/" + ": is a directory");
  ASSERT_TRUE(f.Open(dir / "a.txt"));
  ASSERT_TRUE(f.Write("abc"));
  // Only 3 bytes are written, and two bytes at offset 2 would end at 4. The start is inside the
  // data but the end is not, so the whole patch is refused.
  EXPECT_FALSE(f.WriteAt(2, "xy"));  // past what was written
  // This write would be fine by itself; it fails because the refused patch sticks, which also
  // keeps Commit from publishing a file that lacks the patch.
  EXPECT_FALSE(f.Write("d"));
  EXPECT_FALSE(f.Commit());
  // f is still alive here, so the temporary file must be gone by the failed Commit at the latest
  // and cannot wait for the destructor.
  EXPECT_TRUE(dir.Files().empty());
}

// Replace::No judges the name itself, not what it leads to: a symbolic link counts as existing.
// WriteWholeFile returns the error text, and an empty string means success.
TEST(OutputFile, WithoutReplaceAnExistingNameOrLinkIsLeftAlone) {
  TempDir dir;
  WriteFile(dir / "target.txt", "precious");
  std::filesystem::create_symlink(dir / "target.txt", dir / "shot.png");
  EXPECT_EQ(WriteWholeFile(dir / "shot.png", "picture", OutputFile::Replace::No),
            dir / "shot.png" + ": already exists");
  EXPECT_EQ(ReadFile(dir / "target.txt"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "shot.png"));
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"shot.png", "target.txt"}));
  // Replacing puts a file where the link was; what it pointed to is untouched.
  EXPECT_EQ(WriteWholeFile(dir / "shot.png", "picture"), "");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "shot.png"));
  EXPECT_EQ(ReadFile(dir / "shot.png"), "picture");
  EXPECT_EQ(ReadFile(dir / "target.txt"), "precious");
}

// OpenGrowing differs from Open in two ways: its side file has a fixed name, the output's plus
// ".part", and it stays on disk when the writer goes away without a Commit, so that an interrupted
// recording can be recovered.
TEST(OutputFile, AGrowingFileReplacesTheOldOneOnlyWhenCommitted) {
  TempDir dir;
  WriteFile(dir / "rec.txt", "old recording");
  {
    OutputFile f;
    ASSERT_TRUE(f.OpenGrowing(dir / "rec.txt"));
    EXPECT_EQ(f.Pending(), dir / "rec.txt.part");
    ASSERT_TRUE(f.Write("head\n"));
    ASSERT_TRUE(f.Flush());
    ASSERT_TRUE(f.Write("line\n"));
    EXPECT_EQ(ReadFile(dir / "rec.txt.part"), "head\n");  // buffered until flushed
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(ReadFile(dir / "rec.txt.part"), "head\nline\n");
    // A second writer of the same file is turned away while the first holds it.
    OutputFile other;
    EXPECT_FALSE(other.OpenGrowing(dir / "rec.txt"));
    EXPECT_EQ(other.Error(), dir / "rec.txt" + ": another program is recording to this file");
    // A plain Open must respect the growing writer's claim as well, and it reports the recording,
    // not an ordinary write.
    EXPECT_FALSE(other.Open(dir / "rec.txt"));
    EXPECT_EQ(other.Error(), dir / "rec.txt" + ": another program is recording to this file");
  }  // given up, as a crash would leave it
  EXPECT_EQ(ReadFile(dir / "rec.txt"), "old recording");
  // Both flushed lines survive the end of f, and the end of the refused second writer has not
  // removed a side file that was not its own.
  EXPECT_EQ(ReadFile(dir / "rec.txt.part"), "head\nline\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"rec.txt", "rec.txt.part"}));
  // What a crash left is never written over.
  OutputFile again;
  // No writer holds the file any more, so this refusal comes from the leftover side file alone,
  // hence the different message.
  EXPECT_FALSE(again.OpenGrowing(dir / "rec.txt"));
  EXPECT_EQ(again.Error(),
            dir / "rec.txt" + ": " + dir / "rec.txt.part" +
                " holds a recording a run did not finish: rename or remove it first");
  std::filesystem::remove(dir / "rec.txt.part");
  // With the side file moved out of the way, the same object can be opened again after its
  // failure.
  ASSERT_TRUE(again.OpenGrowing(dir / "rec.txt"));
  ASSERT_TRUE(again.Write("whole\n"));
  ASSERT_TRUE(again.Commit());
  EXPECT_EQ(ReadFile(dir / "rec.txt"), "whole\n");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"rec.txt"});
}

// A temporary file as a run of process `pid` names it.
std::string TempOf(const TempDir& dir, const std::string& name, long pid) {
  // For out.wav and process 4711 this gives ".out.wav.4711-0123abcd.tmp" in the output's own
  // folder.
  return dir / ("." + name + "." + std::to_string(pid) + "-0123abcd.tmp");
}

// The id of a process that has ended.
long DeadPid() {
  pid_t child = fork();
  // _exit ends the child without running exit handlers or flushing the stdio buffers it inherited,
  // so nothing of the test run happens twice.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child remains as a zombie and its id still counts as an
  // existing process. Only after this call is the id really dead.
  waitpid(child, nullptr, 0);
  return child;
}

// The clean-up is part of writing an output: a temporary file goes only if it has the writer's
// name pattern, belongs to this same output and carries the id of a process that has ended. Each
// of the three survivors fails one of these conditions.
TEST(OutputFile, TemporaryFilesOfDeadRunsGoAndThoseOfLiveOnesStay) {
  TempDir dir;
  const std::string dead = TempOf(dir, "out.wav", DeadPid());
  const std::string live = TempOf(dir, "out.wav", getpid());  // running, holding no lock
  const std::string otherName = TempOf(dir, "other.wav", DeadPid());
  // "12x" is not a whole decimal process id, so the name does not fit the pattern.
  const std::string notOurs = dir / ".out.wav.12x-0123abcd.tmp";
  for (const std::string& f : {dead, live, otherName, notOurs}) WriteFile(f, "left");
  ASSERT_EQ(WriteWholeFile(dir / "out.wav", "new"), "");
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(otherName));  // another output's: not looked at
  EXPECT_TRUE(std::filesystem::exists(notOurs));    // not a name this writer makes
  EXPECT_EQ(ReadFile(dir / "out.wav"), "new");
}

// Both writers live in one process, so the exclusion has to work between two objects and not just
// between two programs. It lasts from the first Open to its Commit.
TEST(OutputFile, TwoWritersOfOneFileNeverMix) {
  TempDir dir;
  WriteFile(dir / "out.json", "old");
  OutputFile first;
  ASSERT_TRUE(first.Open(dir / "out.json"));
  ASSERT_TRUE(first.Write("first"));
  OutputFile second;
  EXPECT_FALSE(second.Open(dir / "out.json"));
  EXPECT_EQ(second.Error(), dir / "out.json" + ": another program is writing this file");
  EXPECT_EQ(dir.Files().size(), 2u);  // the old file and the first writer's
  ASSERT_TRUE(first.Commit());
  EXPECT_EQ(ReadFile(dir / "out.json"), "first");
  // Once the first has finished the file is free again.
  EXPECT_EQ(WriteWholeFile(dir / "out.json", "second"), "");
  EXPECT_EQ(ReadFile(dir / "out.json"), "second");
}

TEST(OutputFile, ReplacingKeepsTheOldFilesPermissions) {
  TempDir dir;
  // 0664 is the telling case: under the common umask of 022 a newly created file would lose its
  // group write bit, so the mode has to be set explicitly on the replacement.
  for (mode_t mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    WriteFile(dir / "secret.ini", "old");
    ASSERT_EQ(chmod((dir / "secret.ini").c_str(), mode), 0);
    ASSERT_EQ(WriteWholeFile(dir / "secret.ini", "new"), "");
    struct stat st {};
    ASSERT_EQ(stat((dir / "secret.ini").c_str(), &st), 0);
    // The mask removes the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(ReadFile(dir / "secret.ini"), "new");
  }
  if (geteuid() == 0) {  // only root may give a file to another user
    ASSERT_EQ(chown((dir / "secret.ini").c_str(), 1234, 5678), 0);
    // A file newly created by root would normally belong to root, so the old owner and group have
    // to be carried over to the replacement. The ids need no matching accounts.
    ASSERT_EQ(WriteWholeFile(dir / "secret.ini", "newer"), "");
    struct stat st {};
    ASSERT_EQ(stat((dir / "secret.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
}

TEST(OutputFile, FollowingALinkReplacesItsTargetInItsOwnFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "dotfiles/novaduel");
  std::filesystem::create_directories(dir / "config");
  WriteFile(dir / "dotfiles/novaduel/settings.ini", "old");
  // A relative link target counts from the folder of the link, here config, not from the working
  // directory. With the next link this makes a chain of two: settings.ini to hop.ini to the real
  // file under dotfiles.
  std::filesystem::create_symlink("../dotfiles/novaduel/settings.ini", dir / "config/hop.ini");
  std::filesystem::create_symlink("hop.ini", dir / "config/settings.ini");
  ASSERT_EQ(WriteWholeFile(dir / "config/settings.ini", "new", OutputFile::Replace::Yes,
                           OutputFile::Links::Follow),
            "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config/settings.ini"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config/hop.ini"));
  EXPECT_EQ(ReadFile(dir / "dotfiles/novaduel/settings.ini"), "new");
  EXPECT_EQ(ReadFile(dir / "config/settings.ini"), "new");
  // The listing shows only the top level, and no temporary file may be left there.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"config", "dotfiles"}));
  // A dangling link gets its target made.
  std::filesystem::create_symlink("../dotfiles/window.ini", dir / "config/window.ini");
  ASSERT_EQ(WriteWholeFile(dir / "config/window.ini", "w", OutputFile::Replace::Yes,
                           OutputFile::Links::Follow),
            "");
  EXPECT_EQ(ReadFile(dir / "dotfiles/window.ini"), "w");
}

TEST(OutputFile, NewFilesGetTheUsualPermissions) {
  TempDir dir;
  // A fixed umask makes the result independent of the caller's environment: 0666 without the bits
  // of 022 is 0644. The umask belongs to the whole process, so the old one is put back after the
  // write.
  mode_t old = umask(022);
  ASSERT_EQ(WriteWholeFile(dir / "x", "1"), "");
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((dir / "x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(OutputCheck, EachUnusableOutputIsNamedBeforeTheRun) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "ro.txt", "x");
  std::filesystem::permissions(dir / "ro.txt", std::filesystem::perms::owner_read);
  WriteFile(dir / "plain", "x");
  struct Case {
    std::string path;
    std::string problem;  // empty: fine
  };
  // The rows separate problems of the path itself from those of its folder: plain is a usable
  // output, yet it cannot serve as the folder of x.png. /dev/full exists but is a character
  // device.
  const Case cases[] = {
      {dir / "new.png", ""},
      {dir / "plain", ""},
      {dir / "sub", "is a directory"},
      {dir / "sub/", "is a directory"},
      {dir / "ro.txt", "is read-only"},
      {"/dev/full", "is not a regular file"},
      {dir / "none/x.png", "the folder " + dir / "none" + " does not exist"},
      {dir / "plain/x.png", dir / "plain" + " is not a folder"},
      {"", "no file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each entry is the option's name, its path and whether it is an output. The result is empty
    // when all is well, otherwise the option, the path and the problem.
    std::string got = CheckFiles({{"--out", c.path, true}});
    EXPECT_EQ(got, c.problem.empty() ? "" : "--out " + c.path + ": " + c.problem);
  }
  // An input is only compared, never checked as an output.
  EXPECT_EQ(CheckFiles({{"--replay", dir / "ro.txt", false}}), "");
}

TEST(OutputCheck, TwoNamesOfOneFileAreFoundHoweverTheyAreWritten) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "x.txt", "replay");
  std::filesystem::create_symlink(dir / "x.txt", dir / "link.txt");
  // A hard link has no target to resolve, so comparing resolved paths would miss it; only the
  // identity of the file on disk shows that the two are one.
  std::filesystem::create_hard_link(dir / "x.txt", dir / "hard.txt");
  const std::string here = std::filesystem::current_path().string();
  // The relative names below depend on this: "../x.txt" is the x.txt in dir, and "new.png" is
  // sub/new.png. The working directory is shared by the whole process, so it is restored at the
  // end.
  std::filesystem::current_path(dir / "sub");
  struct Case {
    std::string a, b;
    bool same;
  };
  // Files that do not exist yet have no identity on disk to compare, so their folder and last name
  // must decide. That is why "new.png" and "../new.png" differ although their last names match.
  const Case cases[] = {
      {dir / "x.txt", "../x.txt", true},
      {dir / "x.txt", dir / "sub/../x.txt", true},
      {dir / "x.txt", dir / "./x.txt", true},
      {dir / "x.txt", dir / "link.txt", true},
      {dir / "x.txt", dir / "hard.txt", true},
      {dir / "new.png", "../new.png", true},  // neither there yet
      {"new.png", "./new.png", true},
      {dir / "x.txt", dir / "y.txt", false},
      {"new.png", "../new.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    std::string got = CheckFiles({{"--replay", c.a, false}, {"--record", c.b, true}});
    EXPECT_EQ(got, c.same ? "--replay " + c.a + " and --record " + c.b + " are the same file" : "");
  }
  std::filesystem::current_path(here);
}

TEST(WavStream, TheHeaderMatchesWhatWasStreamed) {
  TempDir dir;
  WavStream wav;
  ASSERT_TRUE(wav.Open(dir / "a.wav"));
  std::vector<int16_t> samples;
  // The values pass the 16-bit limit and wrap: i = 8,966 gives 32,762, and i = 8,967 gives 32,769,
  // stored as -32,767. So negative and positive samples both occur, with varied high and low
  // bytes.
  for (int i = 0; i < 100'000; ++i) samples.push_back(static_cast<int16_t>(i * 7 - 30'000));
  // Three full pieces make 99,999 samples, which leaves a last piece of a single one.
  for (size_t at = 0; at < samples.size(); at += 33'333) {
    size_t n = std::min<size_t>(33'333, samples.size() - at);
    ASSERT_TRUE(wav.Append(samples.data() + at, n));
  }
  ASSERT_TRUE(wav.Finish());
  std::vector<uint8_t> whole = EncodeWav(samples);
  std::string file = ReadFile(dir / "a.wav");
  // 44 bytes of header and two for each of the 100,000 samples.
  ASSERT_EQ(file.size(), 44u + 200'000u);
  // char may be signed, so a byte of 0x80 could compare as -128 against 128; the cast prevents
  // that. Passing both ends also makes std::equal check the lengths.
  EXPECT_TRUE(std::equal(file.begin(), file.end(), whole.begin(), whole.end(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
}

TEST(WavStream, MoreThanTheFormatHoldsIsRefusedAndNothingLeft) {
  TempDir dir;
  WavStream wav;
  ASSERT_TRUE(wav.Open(dir / "a.wav"));
  std::vector<int16_t> one(1);
  // The count alone is refused: no sample is read, none written.
  EXPECT_FALSE(wav.Append(one.data(), static_cast<size_t>(kMaxWavSamples) + 1));
  EXPECT_EQ(wav.Error(), dir / "a.wav" + ": more sound than a WAV file can hold");
  // A refused Append spoils the whole stream: Finish must fail rather than leave a shorter file,
  // and the file is gone while wav still exists.
  EXPECT_FALSE(wav.Finish());
  EXPECT_TRUE(dir.Files().empty());
}

TEST(NumberOption, OnlyPlainDecimalsInRangeAreNumbers) {
  struct Case {
    const char* text;
    uint64_t min, max;
    uint64_t value;
    std::string error;
  };
  // 18446744073709551615 is the largest 64-bit value. One more must be caught as out of range and
  // not wrap round to 0. Any character but a digit, a sign or leading space included, gives the
  // other message, and both quote the text as typed.
  const Case cases[] = {
      {"0", 0, 10, 0, ""},
      {"10", 0, 10, 10, ""},
      {"007", 0, 10, 7, ""},
      {"18446744073709551615", 0, UINT64_MAX, UINT64_MAX, ""},
      {"18446744073709551616", 0, UINT64_MAX, 0,
       "'18446744073709551616' is out of range (0 to 18446744073709551615)"},
      {"11", 0, 10, 0, "'11' is out of range (0 to 10)"},
      {"0", 1, 16, 0, "'0' is out of range (1 to 16)"},
      {"5", 0, 0, 0, "'5' is out of range (0 to 0)"},
      {"99999999999999999999999", 0, 10, 0, "'99999999999999999999999' is out of range (0 to 10)"},
      {"", 0, 10, 0, "a number is needed"},
      {"0x10", 0, 100, 0, "'0x10' is not a number (decimal digits only)"},
      {"+5", 0, 10, 0, "'+5' is not a number (decimal digits only)"},
      {"-1", 0, 10, 0, "'-1' is not a number (decimal digits only)"},
      {" 5", 0, 10, 0, "' 5' is not a number (decimal digits only)"},
      {"1e3", 0, 10'000, 0, "'1e3' is not a number (decimal digits only)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NumberOption n = ParseNumberOption(c.text, c.min, c.max);
    EXPECT_EQ(n.error, c.error);
    // On an error only the message is compared, so the 0 in the failing rows is a filler and
    // promises nothing about n.value.
    if (c.error.empty()) {
      EXPECT_EQ(n.value, c.value);
    }
  }
}

}  // namespace
}  // namespace nd::host
