#include "host/common/output_claim.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// Under node the C library knows no processes: node does.
EM_JS(int, nd_process_id, (), { return process.pid; });
EM_JS(int, nd_process_runs, (int pid), {
  try {
    process.kill(pid, 0);
    return 1;
  } catch (e) {
    return e.code == 'EPERM' ? 1 : 0;
  }
});
#endif

namespace nd::host {

namespace {

long ProcessId() {
#ifdef __EMSCRIPTEN__
  return nd_process_id();
#else
  return static_cast<long>(::getpid());
#endif
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string InFolder(const std::string& dir, const std::string& name) {
  return (dir == "/" ? "" : dir) + "/" + name;
}

// Short enough that the temporary name fits wherever the destination's does.
std::string TempPrefix(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return "." + base.substr(0, 200) + ".";
}

// The process id in "PID-XXXXXXXX.tmp", the rest of a temporary name after its prefix.
bool TempOwner(const std::string& rest, long& pid) {
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10) return false;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
  }
  std::string tail = rest.substr(dash + 1);
  if (tail.size() != 12 || tail.compare(8, 4, ".tmp") != 0) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(tail[i]))) return false;
  }
  pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
  return pid > 0;
}

bool Running(long pid) {
#ifdef __EMSCRIPTEN__
  return nd_process_runs(static_cast<int>(pid)) != 0;
#else
  // EPERM: it runs, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

// Opens a regular file of this user's without following a link; -1 otherwise.
int OpenOwn(const std::string& path) {
#ifdef __EMSCRIPTEN__
  // Node's file system takes neither of the flags below; the name is looked at first instead.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
#endif
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string TempNameFor(const std::string& path) {
  static std::atomic<uint64_t> counter{0};
  uint64_t mix =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "%ld-%08x.tmp", ProcessId(),
                static_cast<unsigned>(mix ^ (mix >> 32)));
  return InFolder(Folder(path), TempPrefix(path) + suffix);
}

std::string SideNameFor(const std::string& path) {
  return path + ".part";
}

bool LockedByOther(const std::string& path) {
  int fd = OpenOwn(path);
  if (fd < 0) return false;
  bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

std::string ClaimOutput(const std::string& path, const std::string& own) {
  const std::string side = SideNameFor(path);
  if (side != own && LockedByOther(side)) return "another program is recording to this file";
  const std::string dir = Folder(path);
  const std::string prefix = TempPrefix(path);
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), &::closedir);
  if (!folder) return {};  // the writer's own file is there: the folder takes files all the same
  std::string busy;
  while (const dirent* e = ::readdir(folder.get())) {
    std::string name = e->d_name;
    long pid = 0;
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        !TempOwner(name.substr(prefix.size()), pid)) {
      continue;
    }
    const std::string temp = InFolder(dir, name);
    if (temp == own) continue;
    int fd = OpenOwn(temp);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      busy = "another program is writing this file";
    } else if (!Running(pid)) {
      ::unlink(temp.c_str());  // locked by us: nobody is between its creation and its lock
    }
    ::close(fd);
  }
  return busy;
}

}  // namespace nd::host
