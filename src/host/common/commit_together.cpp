/*
 * Prepares a whole set of output files before installing the first, and removes them all on
 * failure or a stop.
 */
#include "host/common/commit_together.hpp"

#include "host/common/stop_signals.hpp"

namespace nd::host {

namespace {

CommitEnd GiveUp(const std::vector<OutputFile*>& files, CommitEnd end) {
  for (OutputFile* f : files) f->Remove();
  return end;
}

}  // namespace

CommitEnd CommitTogether(const std::vector<OutputFile*>& files) {
  bool whole = true;
  for (OutputFile* f : files) whole = whole && f->Prepare();
  if (!whole) return GiveUp(files, CommitEnd::Failed);
  StopHereForTests("synced");
  // Hold before testing: a signal arriving after the test then cannot interrupt the renames below.
  StopSignalsHeld held;
  if (StopSignal()) return GiveUp(files, CommitEnd::Stopped);
  for (OutputFile* f : files) {
    if (!f->Install()) return GiveUp(files, CommitEnd::Failed);
    StopHereForTests("renaming");
  }
  return CommitEnd::Done;
}

}  // namespace nd::host
