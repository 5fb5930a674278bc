/*
 * Checks the named files in two passes and returns the first problem as text. The first pass tests
 * each output: its own path, its folder and, if it grows, its side file. The second compares every
 * pair, inputs included, so an output cannot replace a file the run reads.
 */
#include "host/common/output_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "host/common/output_claim.hpp"

namespace nd::host {

namespace {

// "a.wav" gives ".", "/a.wav" gives "/", and "out/a.wav" gives "out".
std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What makes two names one file.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string canonical;

  // Existing files match by device and inode, which sees through links; files not there yet have
  // neither, so their canonical paths are compared. One of each kind never matches.
  bool operator==(const Identity& o) const {
    if (exists != o.exists) return false;
    return exists ? device == o.device && inode == o.inode : canonical == o.canonical;
  }
};

Identity IdentityOf(const std::string& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  std::error_code ec;
  // Resolves the part of the path that exists and tidies the rest lexically, so "./x" and "x"
  // agree before either is created. On an error the path serves as given.
  std::filesystem::path p =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  id.canonical = ec ? path : p.string();
  return id;
}

std::optional<std::string> SideFileProblem(const std::string& path) {
  const std::string side = SideNameFor(path);
  struct stat st {};
  // lstat does not follow links, so even a dangling link under the side name counts as present.
  if (::lstat(side.c_str(), &st) != 0) return std::nullopt;
  if (LockedByOther(side)) return "another program is recording to this file";
  return side + " holds a recording a run did not finish: rename or remove it first";
}

std::optional<std::string> OutputProblem(const std::string& path) {
  if (path.empty()) return "no file name";
  if (path.back() == '/') return "is a directory";
  struct stat st {};
  // A missing file is no problem here. ENOENT and ENOTDIR fall through to the folder checks, which
  // can say more exactly what is wrong.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    // As root access() says yes to anything; the permission bits still say what the owner meant.
    if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) return "is read-only";
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return std::strerror(errno);
  }
  std::string dir = Folder(path);
  struct stat ds {};
  if (::stat(dir.c_str(), &ds) != 0) return "the folder " + dir + " does not exist";
  if (!S_ISDIR(ds.st_mode)) return dir + " is not a folder";
  // Creating a file in a folder takes both write and search permission on it.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return "cannot write into " + dir + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace

std::string CheckFiles(const std::vector<NamedFile>& files) {
  for (const NamedFile& f : files) {
    if (!f.output) continue;
    std::optional<std::string> problem = OutputProblem(f.path);
    if (!problem && f.grows) problem = SideFileProblem(f.path);
    if (problem) return f.option + " " + f.path + ": " + *problem;
  }
  std::vector<Identity> ids;
  for (const NamedFile& f : files) ids.push_back(IdentityOf(f.path));
  for (size_t a = 0; a < files.size(); ++a) {
    for (size_t b = a + 1; b < files.size(); ++b) {
      if (ids[a] == ids[b]) {
        return files[a].option + " " + files[a].path + " and " + files[b].option + " " +
               files[b].path + " are the same file";
      }
    }
  }
  return {};
}

}  // namespace nd::host
