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
  sink_ = config.audioSink;
  if (!sink_ && config.collectAudio) {
    sink_ = [this](const std::vector<int16_t>& s) {
      samples_.insert(samples_.end(), s.begin(), s.end());
    };
  }
  if (sink_) renderer_ = std::make_unique<pc::SpeakerRenderer>();
  toSkip_ = pc::SpeakerRenderer::kLatency;
}

Session::~Session() = default;

bool Session::Stopped() const {
  return PC.State() == pc::RunState::Exited || PC.State() == pc::RunState::Restarted;
}

void Session::TakeSpeakerEvents() {
  // Writes so far all lie before Now(): every later one comes at a later moment.
  if (renderer_) {
    for (const pc::SpeakerEvent& e : PC.speakerEvents) renderer_->Feed(e);
    rendered_.clear();
    renderer_->RenderUntil(PC.Now(), rendered_);
    Emit(rendered_);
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

void Session::Emit(std::vector<int16_t>& rendered) {
  // Sample n of the renderer shows the moment of sample n - kLatency.
  const uint64_t skip = std::min<uint64_t>(toSkip_, rendered.size());
  rendered.erase(rendered.begin(), rendered.begin() + static_cast<ptrdiff_t>(skip));
  toSkip_ -= skip;
  if (!rendered.empty()) sink_(rendered);
}

std::vector<int16_t> Session::Tail() const {
  // As RenderSpeakerRecord does for a whole record: run on by the renderer's latency, then stop
  // at the sample that shows now.
  using pc::SpeakerRenderer;
  const uint64_t end = PC.Now();
  SpeakerRenderer tail = *renderer_;
  const uint64_t needed = tail.SamplesBefore(end) + SpeakerRenderer::kLatency;
  const uint64_t cyclesPerSample = pc::kPitHz / tail.SampleRate() + 1;
  std::vector<int16_t> out;
  tail.RenderUntil(end + (SpeakerRenderer::kLatency + 1) * cyclesPerSample, out);
  out.resize(needed - renderer_->SamplesRendered());
  return out;
}

std::vector<int16_t> Session::Audio() const {
  if (!renderer_) return {};
  std::vector<int16_t> tail = Tail();
  const uint64_t skip = std::min<uint64_t>(toSkip_, tail.size());
  std::vector<int16_t> out = samples_;
  out.insert(out.end(), tail.begin() + static_cast<ptrdiff_t>(skip), tail.end());
  return out;
}

void Session::FinishAudio() {
  if (!renderer_) return;
  std::vector<int16_t> tail = Tail();
  Emit(tail);
}

Replay Session::Recording(uint64_t endTick) const {
  Replay r;
  r.seed = seed_;
  r.keys = PC.deliveredKeys;
  r.endTick = endTick;
  return r;
}

}  // namespace nd::host
