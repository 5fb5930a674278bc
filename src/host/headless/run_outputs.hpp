#pragma once
// The files a run without a window leaves, local or networked: opened before the run, so that an
// output that cannot be made or that another program is writing is found before anything runs,
// filled from the machine where the run stopped, and put in place together.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/commit_together.hpp"
#include "host/common/output_file.hpp"
#include "host/common/wav_file.hpp"
#include "host/replay/replay_format.hpp"

namespace nd::host {

struct OutputPaths {
  std::optional<std::string> screenshot, state, wav, record;
};

class RunOutputs {
 public:
  // Opens every output named; empty, else the first one's "PATH: cause".
  std::string Open(const OutputPaths& paths);
  bool Any() const {
    return paths_.screenshot || paths_.state || paths_.wav || paths_.record || !extras_.empty();
  }
  // A further file of the run that its owner fills (the video), put in place with the rest.
  void Add(OutputFile* file, const char* what) { extras_.push_back({what, file}); }
  // The streamed audio's file, when one was named.
  WavStream* Wav() { return paths_.wav ? &wav_ : nullptr; }
  // The screen and the state as the machine has them now and `recording` (needed when one was
  // named), all put in place together.
  CommitEnd Write(const Replay* recording);
  // One line on standard error for each file that could not be written.
  void SayFailures();
  // Removes every temporary file: nothing replaces its old file.
  void Discard();

 private:
  OutputPaths paths_;
  OutputFile screenshot_, state_, record_;
  WavStream wav_;
  std::vector<std::pair<const char*, OutputFile*>> extras_;
};

}  // namespace nd::host
