// The rollback frames of bench/rollback_frames.hpp in the browser, for tools/web_online_bench.mjs:
// nd_rollback_bench(depth, frames) runs them and gives the mean milliseconds a frame;
// nd_rollback_worst() the worst frame of that run.
#include <emscripten/emscripten.h>

#include <algorithm>

#include "rollback_frames.hpp"

namespace {

double worst = 0;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE double nd_rollback_bench(int depth, int frames) {
  nd::bench::RollbackFrames run(static_cast<uint64_t>(depth));
  worst = 0;
  const double began = emscripten_get_now();
  for (int i = 0; i < frames; ++i) {
    const double at = emscripten_get_now();
    run.Frame();
    worst = std::max(worst, emscripten_get_now() - at);
  }
  return (emscripten_get_now() - began) / frames;
}

EMSCRIPTEN_KEEPALIVE double nd_rollback_worst() {
  return worst;
}

}  // extern "C"
