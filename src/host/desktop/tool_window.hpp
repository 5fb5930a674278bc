#pragma once
// The windows of the program's own tools (the key tester, the setup screen, the online window):
// opening one, and showing its screen while its events come.
#include <SDL.h>

#include <functional>

#include "host/desktop/picture.hpp"
#include "host/desktop/window.hpp"

namespace nd::desktop {

// False, having said why and closed SDL, when it cannot be opened. SDL's video is up.
bool OpenToolWindow(Window& window, const WindowConfig& config);

// Shows `screen()` whenever it changes or the window needs it, and gives every event to
// `handle` until it returns false.
void RunToolWindow(Window& window, const std::function<Picture()>& screen,
                   const std::function<bool(const SDL_Event&)>& handle);

}  // namespace nd::desktop
