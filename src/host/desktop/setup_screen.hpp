#pragma once
// novaduel --setup: a window of the program's own where every control of both ships and the
// menu is given its keys and pad buttons, then saved into the settings file.
#include <string>

#include "host/desktop/options.hpp"
#include "host/desktop/picture.hpp"
#include "host/desktop/setup_model.hpp"
#include "host/desktop/window.hpp"

namespace nd::desktop {

// What the screen says below the controls: a prompt, what was bound, why it cannot save.
struct SetupNote {
  std::string line;
  bool waiting = false;  // for a key or a pad button to bind
};

Picture SetupPicture(const SetupModel& model, const SetupNote& note);

// Status 0 when saved or left, 1 when the file could not be written.
int RunSetup(const WindowConfig& config, const DesktopOptions& options);

}  // namespace nd::desktop
