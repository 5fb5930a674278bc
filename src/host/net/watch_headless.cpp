#include "host/net/watch_headless.hpp"

#include <cstdio>

#include "host/net/game_link.hpp"
#include "host/net/spectator.hpp"

namespace nd::net {

namespace {

void Say(const std::string& s) {
  std::fprintf(stderr, "novaduel: %s\n", s.c_str());
}

}  // namespace

int RunHeadlessSpectator(const NetOptions& options, const HeadlessPeerJob& job) {
  LinkCalls calls;
  calls.say = Say;
  OpenedLink opened = OpenGameLink(options, calls);
  if (!opened.link) {
    Say(opened.error);
    return opened.status;
  }
  Spectator spectator(*opened.room);
  WatchHooks hooks;
  hooks.status = Say;
  WatchResult r = spectator.Run(hooks);
  opened.link->Close(300);
  if (!r.started) {
    Say(r.message);
    return 1;
  }
  if (options.stats) {
    char line[160];
    std::snprintf(line, sizeof line, "watching: caught up after %.1f s; ended at tick %llu",
                  r.caughtUpSeconds, static_cast<unsigned long long>(r.finalTick));
    Say(line);
  }
  if (r.end != WatchEnd::Finished) Say(r.message + " (tick " + std::to_string(r.finalTick) + ")");
  return WriteOutputs(job, *spectator.Timeline(), r.seed, r.finalTick, 0);
}

}  // namespace nd::net
