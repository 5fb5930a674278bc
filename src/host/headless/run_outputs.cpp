/*
 * Carries a run's named outputs from opening through filling to a joint commit. Open must come
 * first, since the paths it stores decide which files Write fills and commits. Write takes the
 * screen and state from the global machine, so it belongs after the run has stopped and before
 * anything else changes that machine. Failures stay with the file objects until SayFailures prints
 * them.
 */
#include "host/headless/run_outputs.hpp"

#include <cstdio>
#include <vector>

#include "host/common/png_file.hpp"
#include "host/common/state_json.hpp"
#include "host/common/stop_signals.hpp"
#include "pc/pc.hpp"

namespace nd::host {

std::string RunOutputs::Open(const OutputPaths& paths) {
  paths_ = paths;
  // The audio is tried first, and the first failure ends the call with the later outputs unopened.
  if (paths_.wav && !wav_.Open(*paths_.wav)) return wav_.Error();
  const std::pair<const std::optional<std::string>*, OutputFile*> files[] = {
      {&paths_.screenshot, &screenshot_}, {&paths_.state, &state_}, {&paths_.record, &record_}};
  for (const auto& [path, file] : files) {
    if (*path && !file->Open(**path)) return file->Error();
  }
  return {};
}

CommitEnd RunOutputs::Write(const Replay* recording) {
  if (paths_.screenshot) {
    GreyImage image = ScreenPicture(pc::PC.video);
    screenshot_.Write(EncodePng(image.width, image.height, 1, image.pixels.data()));
  }
  if (paths_.state) state_.Write(StateJson().dump(2) + '\n');
  // `recording` is dereferenced only here, so it may be null when no recording was named.
  if (paths_.record) record_.Write(FormatReplay(*recording));
  std::vector<OutputFile*> files;
  if (paths_.wav) {
    // Sealed before the commit, so audio that fails here leaves every old file in place.
    if (!wav_.Seal()) {
      Discard();
      return CommitEnd::Failed;
    }
    files.push_back(&wav_.File());
  }
  for (auto [path, file] :
       {std::pair{&paths_.screenshot, &screenshot_}, std::pair{&paths_.state, &state_},
        std::pair{&paths_.record, &record_}}) {
    if (*path) files.push_back(file);
  }
  for (const auto& extra : extras_) files.push_back(extra.second);
  // The last check before files are replaced: a stop seen here drops the whole set.
  if (StopSignal()) {
    Discard();
    return CommitEnd::Stopped;
  }
  return CommitTogether(files);
}

void RunOutputs::SayFailures() {
  if (paths_.wav && !wav_.Error().empty()) {
    std::fprintf(stderr, "novaduel: cannot write the audio: %s\n", wav_.Error().c_str());
  }
  for (auto [what, file] : {std::pair{"screenshot", &screenshot_}, std::pair{"state", &state_},
                            std::pair{"recording", &record_}}) {
    if (file->Failed()) {
      std::fprintf(stderr, "novaduel: cannot write the %s: %s\n", what, file->Error().c_str());
    }
  }
  for (const auto& [what, file] : extras_) {
    if (file->Failed()) {
      std::fprintf(stderr, "novaduel: cannot write the %s: %s\n", what, file->Error().c_str());
    }
  }
}

void RunOutputs::Discard() {
  wav_.File().Remove();
  screenshot_.Remove();
  state_.Remove();
  record_.Remove();
  for (const auto& extra : extras_) extra.second->Remove();
}

}  // namespace nd::host
