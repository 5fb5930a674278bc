#include "host/replay/replay_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/replay/key_names.hpp"

namespace nd::host {

namespace {

[[noreturn]] void Refuse(const std::string& path, uint64_t line, const std::string& message) {
  throw ReplayError(path + ":" + std::to_string(line) + ": " + message);
}

// Opens without waiting: a pipe with nobody writing into it would hold open() for ever, so a
// pipe or a socket is refused (a device such as /dev/zero is read within the limits).
std::FILE* OpenReplay(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw ReplayError(path + ": cannot read the replay: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    throw ReplayError(path + ": a pipe or a socket, not a replay file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

}  // namespace

Replay LoadReplay(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenReplay(path), &std::fclose);
  if (!file) throw ReplayError(path + ": cannot read the replay: " + std::strerror(errno));
  std::string text;
  struct stat info;
  if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
    text.reserve(std::min(static_cast<size_t>(info.st_size), kMaxReplayBytes));
  }
  char buffer[65'536];
  uint64_t line = 1;
  size_t lineStart = 0;
  size_t got;
  // The limits hold while reading, so that an endless input is not read to its end.
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    const size_t base = text.size();  // where the buffer's first byte goes
    size_t i = 0;
    while (true) {
      const char* newline = static_cast<const char*>(std::memchr(buffer + i, '\n', got - i));
      const size_t stop = newline ? static_cast<size_t>(newline - buffer) : got;
      // The bytes [i, stop) hold no newline: the first of them past a limit stops the read,
      // the size's limit first where both fall on one byte. The newline counts towards the size.
      const size_t tooLarge = kMaxReplayBytes;
      const size_t tooLong = lineStart + kMaxReplayLine + 1;  // past a CR too
      const size_t first = std::max(base + i, std::min(tooLarge, tooLong));
      const bool past = first < base + stop;
      if ((past && first >= tooLarge) || (!past && newline && base + stop >= tooLarge)) {
        Refuse(path, line, "larger than " + std::to_string(kMaxReplayBytes >> 20) + " MB");
      }
      if (past) Refuse(path, line, "line longer than " + std::to_string(kMaxReplayLine) + " bytes");
      if (!newline) break;
      ++line;
      lineStart = base + stop + 1;
      i = stop + 1;
    }
    text.append(buffer, got);
  }
  if (std::ferror(file.get())) {
    throw ReplayError(path + ": cannot read the replay: " + std::strerror(errno));
  }
  return ParseReplay(text, path);
}

bool WriteReplay(const std::string& path, const Replay& replay, std::string* error) {
  std::string failure = WriteWholeFile(path, FormatReplay(replay));
  if (error) *error = failure;
  return failure.empty();
}

bool RecordingWriter::Open(const std::string& path, uint32_t seed) {
  pending_.clear();
  prefix_.reset();
  std::string head(kReplayHeader);
  head += "\nseed " + std::to_string(seed) + "\n";
  if (file_.OpenGrowing(path) && file_.Write(head) && file_.Flush()) return true;
  file_.Remove();  // a recording that never began leaves nothing
  return false;
}

void RecordingWriter::Add(const pc::KeyByte& key) {
  if (prefix_) {
    pc::KeyByte first = *prefix_;
    prefix_.reset();
    if (key.byte == kExtendedPrefix) {
      pending_ += FormatKeys({first});
      prefix_ = key;
    } else {
      pending_ += FormatKeys({first, key});
    }
  } else if (key.byte == kExtendedPrefix) {
    prefix_ = key;
  } else {
    pending_ += FormatKeys({key});
  }
}

bool RecordingWriter::Flush() {
  bool ok = file_.Write(pending_) && file_.Flush();
  pending_.clear();
  return ok;
}

bool RecordingWriter::Finish(uint64_t endTick) {
  if (prefix_) pending_ += FormatKeys({*prefix_});
  prefix_.reset();
  pending_ += "end " + std::to_string(endTick) + "\n";
  return Flush() && file_.Commit();
}

}  // namespace nd::host
