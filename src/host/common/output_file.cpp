#include "host/common/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace nd::host {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name nobody else is likely to pick; O_EXCL makes sure of it.
std::string TempName(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  uint64_t mix =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(getpid()) << 32);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(mix));
  std::string dir = Folder(path);
  // Short enough that the temporary name fits wherever the destination's does.
  std::string base = BaseName(path).substr(0, 200);
  return (dir == "/" ? "" : dir) + "/." + base + suffix;
}

void SyncFolder(const std::string& path) {
  // Makes the rename itself last; some file systems cannot sync a folder, which is no failure.
  int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Renames without replacing anything already there: a link cannot be made where a name exists.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

OutputFile::~OutputFile() {
  Discard();
}

OutputFile::OutputFile(OutputFile&& other) noexcept {
  *this = std::move(other);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    temp_ = std::exchange(other.temp_, {});
    buffer_ = std::move(other.buffer_);
    size_ = other.size_;
    published_ = other.published_;
    error_ = std::move(other.error_);
  }
  return *this;
}

bool OutputFile::Fail(const std::string& cause) {
  if (error_.empty()) error_ = path_ + ": " + cause;
  return false;
}

bool OutputFile::FailErrno(const char* what) {
  int e = errno;
  return Fail(std::string(what) + std::strerror(e));
}

bool OutputFile::Open(const std::string& path) {
  Discard();
  *this = OutputFile();
  path_ = path;
  if (path.empty()) return Fail("no file name");
  if (path.back() == '/') return Fail("is a directory");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TempName(path);
    // O_EXCL fails on any name already there, a link included, so none is ever followed.
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST)
      return FailErrno(("cannot create a file in " + Folder(path) + ": ").c_str());
  }
  return Fail("cannot create a file in " + Folder(path) + ": every temporary name is taken");
}

bool OutputFile::Drain() {
  if (Failed()) return false;
  if (fd_ < 0) return Fail("not open");
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      buffer_.clear();
      return FailErrno("");
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool OutputFile::Write(std::string_view bytes) {
  if (Failed()) return false;
  if (fd_ < 0) return Fail("not open");
  size_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    if (!Drain()) return false;
  }
  if (bytes.size() >= kBufferBytes) {
    buffer_.assign(bytes);
    return Drain();
  }
  buffer_.append(bytes);
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, std::string_view bytes) {
  if (!Drain()) return false;
  if (offset + bytes.size() > size_) return Fail("write beyond the end");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return FailErrno("");
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Flush() {
  return Drain();
}

bool OutputFile::Publish() {
  if (!Drain()) return false;
  if (published_) return true;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return FailErrno("");
  temp_.clear();
  published_ = true;
  SyncFolder(path_);
  return true;
}

bool OutputFile::Commit(Replace replace) {
  bool ok = Drain();
  if (ok && ::fsync(fd_) != 0 && errno != EINVAL) ok = FailErrno("");
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && ok) ok = FailErrno("");
    fd_ = -1;
  }
  if (ok && !published_) {
    int renamed = replace == Replace::Yes ? ::rename(temp_.c_str(), path_.c_str())
                                          : RenameNoReplace(temp_, path_);
    if (renamed != 0) {
      ok = errno == EEXIST ? Fail("already exists") : FailErrno("");
    } else {
      temp_.clear();
    }
  }
  if (ok) SyncFolder(path_);
  Discard();
  return ok;
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
}

std::string WriteWholeFile(const std::string& path, std::string_view bytes,
                           OutputFile::Replace replace) {
  OutputFile file;
  if (file.Open(path) && file.Write(bytes) && file.Commit(replace)) return {};
  return file.Error();
}

}  // namespace nd::host
