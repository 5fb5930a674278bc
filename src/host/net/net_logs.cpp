/*
 * Supplies the version text for the handshake and saves the evidence of a game that went wrong.
 * WriteFaultLogs writes the key log first, then moves the machine and writes its state, then the
 * report if there is one. A file that fails does not stop the next from being tried.
 */
#include "host/net/net_logs.hpp"

#include <cstdio>
#include <cstdlib>

#include "host/common/output_file.hpp"
#include "host/common/state_json.hpp"
#include "host/replay/replay_file.hpp"
#include "host/replay/replay_format.hpp"

#ifndef ND_PROGRAM_VERSION
// Used when the build defines no version.
#define ND_PROGRAM_VERSION "unknown"
#endif

namespace nd::net {

std::string ProgramVersion() {
  // The version-mismatch test pretends to be another release this way.
  if (const char* v = std::getenv("NOVADUEL_NET_VERSION"); v && *v) return v;
  return ND_PROGRAM_VERSION;
}

void WriteFaultLogs(const std::string& reason, const Agreement& a, Rollback& tl, uint64_t tick,
                    const std::string& report) {
  const std::string base = "novaduel-" + reason + "-" + SideName(a.mySide);
  host::Replay log{a.seed, tl.MergedUntil(host::TickTime(tick)), tick, {}};
  bool replayOk = host::WriteReplay(base + ".replay", log);
  // Show has to come first, as it puts the machine at `tick`; if it fails, no state file is
  // written.
  bool stateOk = tl.Show(tick) && host::WriteStateJson(base + ".json");
  std::fprintf(stderr, "novaduel: the key log up to tick %llu is in %s.replay%s%s\n",
               static_cast<unsigned long long>(tick), base.c_str(),
               stateOk ? ", the state there in " : "", stateOk ? (base + ".json").c_str() : "");
  if (!replayOk) std::fprintf(stderr, "novaduel: cannot write %s.replay\n", base.c_str());
  if (report.empty()) return;
  const std::string fields = base + "-fields.txt";
  // An empty string means success, otherwise it holds the text for the error message.
  if (std::string failure = host::WriteWholeFile(fields, report); !failure.empty()) {
    std::fprintf(stderr, "novaduel: cannot write %s\n", failure.c_str());
  } else {
    std::fprintf(stderr, "novaduel: what differs is in %s\n", fields.c_str());
  }
}

}  // namespace nd::net
