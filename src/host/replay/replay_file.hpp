#pragma once
// Replays as files: read with limits on size, written whole or line by line as a run goes.
#include <optional>
#include <string>

#include "host/common/output_file.hpp"
#include "host/replay/replay_format.hpp"

namespace nd::host {

// Reads the replay at `path`, and no more of it than kMaxReplayBytes, nor a line longer than
// kMaxReplayLine: an unreadable or oversized file is a ReplayError ("FILE:LINE: ...") as well.
Replay LoadReplay(const std::string& path);

// Writes FormatReplay(replay) to `path` through the output writer; false when it cannot, with
// the message in `error` when one is given.
bool WriteReplay(const std::string& path, const Replay& replay, std::string* error = nullptr);

// A recording that grows as the run goes, under its side name (SideNameFor) so that the file it
// replaces is kept until the recording is whole: the side file is there with its header from
// Open on, each key byte adds its line, Flush hands the lines to the file system, Finish writes
// the 'end' and puts the recording in place. Given up before Finish, the side file stays with
// every line flushed.
class RecordingWriter {
 public:
  bool Open(const std::string& path, uint32_t seed);
  void Add(const pc::KeyByte& key);
  bool Flush();
  bool Finish(uint64_t endTick);
  bool IsOpen() const { return file_.IsOpen(); }
  // Where the lines are until Finish.
  const std::string& SideFile() const { return file_.Pending(); }
  bool HasPending() const { return !pending_.empty(); }
  const std::string& Error() const { return file_.Error(); }

 private:
  OutputFile file_;
  std::string pending_;
  // A 0xE0 prefix waits for the byte after it: together they may be one grey key's line.
  std::optional<pc::KeyByte> prefix_;
};

}  // namespace nd::host
