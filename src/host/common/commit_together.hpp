#pragma once
// The outputs of one run replace their old files together or not at all.
#include <vector>

#include "host/common/output_file.hpp"

namespace nd::host {

enum class CommitEnd {
  Done,  // every file is in place
  // One could not be written (its Error() says why): none replaced its old file, unless a
  // rename itself failed half way, which a file system hardly ever does.
  Failed,
  Stopped,  // a stop signal came first: none replaced its old file, none is left over
};

// Writes out and syncs every file first, which may take a while and is where a stop signal is
// heeded, then renames them all in one short step with the stop signals held, so that a signal
// never leaves a new file beside old ones. Files not put in place are removed. (Only a power
// cut or a SIGKILL inside those few renames could part them.)
CommitEnd CommitTogether(const std::vector<OutputFile*>& files);

}  // namespace nd::host
