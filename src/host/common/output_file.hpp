#pragma once
// The one way the program writes a file. The bytes go to a temporary file created exclusively
// in the destination's folder; Commit flushes, syncs and closes it and renames it over the
// destination. Until then the destination keeps its old contents; a file that is not committed
// is removed. Every write is checked, and the first failure sticks: later writes do nothing and
// Commit refuses. Not thread-safe: one writer per thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace nd::host {

class OutputFile {
 public:
  enum class Replace { Yes, No };  // No: Commit fails if the destination exists, even as a link

  OutputFile() = default;
  ~OutputFile();  // an uncommitted temporary file is removed
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file next to `path`, never following a link at its name.
  bool Open(const std::string& path);
  bool Write(std::string_view bytes);
  bool Write(const void* data, size_t size) {
    return Write(std::string_view(static_cast<const char*>(data), size));
  }
  // Over bytes already written, such as a header whose sizes are known only at the end.
  bool WriteAt(uint64_t offset, std::string_view bytes);
  // Hands the buffered bytes to the file system.
  bool Flush();
  // For a file that grows while the program runs (a recording): renames what has been written
  // so far over the destination now and goes on writing into it. The old file is gone from here
  // on; Flush makes each new part visible, Commit finishes it.
  bool Publish();
  bool Commit(Replace replace = Replace::Yes);
  // Removes the temporary file (a published file stays as it is).
  void Discard();

  bool IsOpen() const { return fd_ >= 0; }
  bool Failed() const { return !error_.empty(); }
  // "PATH: cause" of the first failure, or empty.
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }
  uint64_t Size() const { return size_; }

 private:
  bool Fail(const std::string& cause);
  bool FailErrno(const char* what);
  bool Drain();

  int fd_ = -1;
  std::string path_;
  std::string temp_;  // empty once renamed
  std::string buffer_;
  uint64_t size_ = 0;  // bytes written so far, buffered ones included
  bool published_ = false;
  std::string error_;
};

// Writes `bytes` as the whole of `path`. Empty on success, else "PATH: cause".
std::string WriteWholeFile(const std::string& path, std::string_view bytes,
                           OutputFile::Replace replace = OutputFile::Replace::Yes);

}  // namespace nd::host
