#include "host/common/output_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/common/output_claim.hpp"

namespace nd::host {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

// The name a link of the user's own leads to, link after link; `path` itself when it is none.
std::string FollowOwnLinks(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) break;
    std::error_code ec;
    std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = (to.is_absolute() ? to : std::filesystem::path(Folder(at)) / to).string();
  }
  return at;
}

// The new file takes the old one's permissions and, where this user may give them, its owner
// and group.
void TakeOldFileSettings(int fd, const std::string& old) {
  struct stat st {};
  if (::lstat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither is this user's to give: the new file is this user's, as any new file would be.
  }
  ::fchmod(fd, st.st_mode & 0777);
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
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, {});
    buffer_ = std::move(other.buffer_);
    size_ = other.size_;
    growing_ = other.growing_;
    prepared_ = other.prepared_;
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

// The file just made is locked (another run's scan holds it for a moment at most), takes the
// old file's settings, and is given up when another program is writing the same destination.
bool OutputFile::Claim() {
  ::flock(fd_, LOCK_EX);
  TakeOldFileSettings(fd_, target_);
  if (std::string busy = ClaimOutput(target_, temp_); !busy.empty()) {
    Remove();
    return Fail(busy);
  }
  return true;
}

bool OutputFile::Open(const std::string& path, Links links) {
  Discard();
  *this = OutputFile();
  path_ = path;
  if (path.empty()) return Fail("no file name");
  if (path.back() == '/') return Fail("is a directory");
  target_ = links == Links::Follow ? FollowOwnLinks(path) : path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TempNameFor(target_);
    // O_EXCL fails on any name already there, a link included, so none is ever followed.
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp;
      return Claim();
    }
    if (errno != EEXIST)
      return FailErrno(("cannot create a file in " + Folder(target_) + ": ").c_str());
  }
  return Fail("cannot create a file in " + Folder(target_) + ": every temporary name is taken");
}

bool OutputFile::OpenGrowing(const std::string& path) {
  Discard();
  *this = OutputFile();
  path_ = target_ = path;
  if (path.empty()) return Fail("no file name");
  if (path.back() == '/') return Fail("is a directory");
  const std::string side = SideNameFor(path);
  fd_ = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    if (errno != EEXIST) {
      return FailErrno(("cannot create a file in " + Folder(path) + ": ").c_str());
    }
    if (LockedByOther(side)) return Fail("another program is recording to this file");
    return Fail(side + " holds a recording a run did not finish: rename or remove it first");
  }
  temp_ = side;
  growing_ = true;
  return Claim();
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

bool OutputFile::Prepare() {
  if (prepared_) return !Failed();
  prepared_ = true;
  return Drain() && (::fsync(fd_) == 0 || errno == EINVAL || FailErrno(""));
}

bool OutputFile::Install(Replace replace) {
  if (!Prepare() || temp_.empty()) {
    if (temp_.empty()) Fail("not open");
    if (!growing_) Discard();
    return false;
  }
  int renamed = replace == Replace::Yes ? ::rename(temp_.c_str(), target_.c_str())
                                        : RenameNoReplace(temp_, target_);
  if (renamed != 0) {
    bool ok = errno == EEXIST ? Fail("already exists") : FailErrno("");
    if (!growing_) Discard();
    return ok;
  }
  temp_.clear();
  // Closed only now, so that the lock holds off another writer until the file is in place;
  // synced already, it has nothing left for close to report.
  ::close(fd_);
  fd_ = -1;
  SyncFolder(target_);
  Discard();
  return true;
}

bool OutputFile::Commit(Replace replace) {
  if (!Prepare()) {
    if (!growing_) Discard();
    return false;
  }
  return Install(replace);
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty() && !growing_) ::unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
}

void OutputFile::Remove() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  Discard();
}

std::string WriteWholeFile(const std::string& path, std::string_view bytes,
                           OutputFile::Replace replace, OutputFile::Links links) {
  OutputFile file;
  if (file.Open(path, links) && file.Write(bytes) && file.Commit(replace)) return {};
  return file.Error();
}

}  // namespace nd::host
