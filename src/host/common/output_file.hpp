#pragma once
// The one way the program writes a file. The bytes go to a temporary file created exclusively
// in the destination's folder, locked while it is written and named after this process (see
// output_claim.hpp), with the old file's permissions; Commit flushes and syncs it, renames it
// over the destination and closes it. Until then the destination keeps its old contents; a file
// that is not committed is removed. Every write is checked, and the first failure sticks: later
// writes do nothing and Commit refuses. Not thread-safe: one writer per thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace nd::host {

class OutputFile {
 public:
  enum class Replace { Yes, No };  // No: Commit fails if the destination exists, even as a link
  // Replace: a link at the destination's name is replaced by the file, never written through.
  // Follow: a link of the user's own (a settings file kept elsewhere by a dotfile manager) is
  // followed, and its target replaced in the target's own folder.
  enum class Links { Replace, Follow };

  OutputFile() = default;
  ~OutputFile();  // an uncommitted temporary file is removed
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file next to `path`, never following a link at its name unless told.
  // Fails with "another program is writing ..." while another run holds `path`, and removes the
  // temporary files that runs no longer running left there.
  bool Open(const std::string& path, Links links = Links::Replace);
  // For a file that grows while the program runs (a recording): the bytes go to the side file
  // SideName(path), where each Flush makes them visible and a crash leaves them; Commit puts it
  // in place of `path`. A side file already there (another run's, or one left by a crash) is
  // never replaced: Open fails and says which. Discard keeps a side file with what it holds.
  bool OpenGrowing(const std::string& path);
  bool Write(std::string_view bytes);
  bool Write(const void* data, size_t size) {
    return Write(std::string_view(static_cast<const char*>(data), size));
  }
  // Over bytes already written, such as a header whose sizes are known only at the end.
  bool WriteAt(uint64_t offset, std::string_view bytes);
  // Hands the buffered bytes to the file system.
  bool Flush();
  // Commit in two halves, for files that replace their old ones together (CommitTogether):
  // Prepare writes out and syncs; Install renames and closes, which takes no time to speak of.
  bool Prepare();
  bool Install(Replace replace = Replace::Yes);
  bool Commit(Replace replace = Replace::Yes);
  // Removes the temporary file; a growing file's side file stays as it is.
  void Discard();
  // Removes the file not committed, a growing one's side file too.
  void Remove();

  bool IsOpen() const { return fd_ >= 0; }
  bool Failed() const { return !error_.empty(); }
  // "PATH: cause" of the first failure, or empty.
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }
  // Where the bytes are until the commit: the temporary or the side file.
  const std::string& Pending() const { return temp_; }
  uint64_t Size() const { return size_; }

 private:
  bool Fail(const std::string& cause);
  bool FailErrno(const char* what);
  bool Drain();
  bool Claim();

  int fd_ = -1;
  std::string path_;    // as given, for messages
  std::string target_;  // what is replaced: path_, or the file a followed link names
  std::string temp_;    // empty once renamed
  std::string buffer_;
  uint64_t size_ = 0;  // bytes written so far, buffered ones included
  bool growing_ = false;
  bool prepared_ = false;
  std::string error_;
};

// Writes `bytes` as the whole of `path`. Empty on success, else "PATH: cause".
std::string WriteWholeFile(const std::string& path, std::string_view bytes,
                           OutputFile::Replace replace = OutputFile::Replace::Yes,
                           OutputFile::Links links = OutputFile::Links::Replace);

}  // namespace nd::host
