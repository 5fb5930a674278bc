#include "host/headless/session.hpp"

#include <algorithm>

#include "machine/boot.hpp"
#include "pc/speaker_renderer.hpp"

namespace nd::host {

using pc::PC;

Session::Session(const SessionConfig& config) : seed_(config.seed) {
  machine::Boot({config.seed, true});
  PC.recordKeys = config.recordKeys;
  for (const pc::KeyByte& k : config.keys) PC.QueueKey(k.time, k.byte);
  if (config.collectAudio) renderer_ = std::make_unique<pc::SpeakerRenderer>();
}

Session::~Session() = default;

bool Session::Stopped() const {
  return PC.State() == pc::RunState::Exited || PC.State() == pc::RunState::Restarted;
}

void Session::TakeSpeakerEvents() {
  // Writes so far all lie before Now(): every later one comes at a later moment.
  if (renderer_) {
    for (const pc::SpeakerEvent& e : PC.speakerEvents) renderer_->Feed(e);
    renderer_->RenderUntil(PC.Now(), samples_);
  }
  PC.speakerEvents.clear();
}

void Session::RunUntil(uint64_t time) {
  if (!Stopped()) PC.RunUntil(time);
  TakeSpeakerEvents();
}

void Session::RunToTick(uint64_t ticks, uint64_t sliceCycles) {
  const uint64_t end = TickTime(ticks);
  sliceCycles = std::max<uint64_t>(sliceCycles, 1);
  do {  // at least once: a run of no ticks still starts the program
    RunUntil(std::min(end, PC.Now() + sliceCycles));
  } while (!Stopped() && PC.Now() < end);
}

std::vector<int16_t> Session::Audio() {
  if (!renderer_) return {};
  // As RenderSpeakerRecord does for a whole record: run on by the renderer's latency, then drop
  // it, so that sample n shows virtual time n / rate.
  using pc::SpeakerRenderer;
  const uint64_t end = PC.Now();
  SpeakerRenderer tail = *renderer_;
  std::vector<int16_t> out = samples_;
  const uint64_t needed = tail.SamplesBefore(end) + SpeakerRenderer::kLatency;
  const uint64_t cyclesPerSample = pc::kPitHz / tail.SampleRate() + 1;
  tail.RenderUntil(end + (SpeakerRenderer::kLatency + 1) * cyclesPerSample, out);
  out.resize(needed);
  out.erase(out.begin(), out.begin() + SpeakerRenderer::kLatency);
  return out;
}

Replay Session::Recording(uint64_t endTick) const {
  Replay r;
  r.seed = seed_;
  r.keys = PC.deliveredKeys;
  r.endTick = endTick;
  return r;
}

}  // namespace nd::host
