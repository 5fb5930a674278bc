#pragma once
// novaduel --key-test: a window that shows both players' controls and lights each one while its
// key or button is held, with the most keys held at once, so two players can find the
// combinations their keyboard cannot hold together and choose bindings that work.
#include "host/desktop/options.hpp"
#include "host/desktop/window.hpp"

namespace nd::desktop {

// SDL's video is up. Ends with Esc or the window's close; returns the exit status.
int RunKeyTest(const WindowConfig& config, const DesktopOptions& options);

}  // namespace nd::desktop
