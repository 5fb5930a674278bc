#include "host/desktop/tool_window.hpp"

#include <cstdio>
#include <string>

#include "host/desktop/window_wakeup.hpp"

namespace nd::desktop {

bool OpenToolWindow(Window& window, const WindowConfig& config) {
  std::string error;
  if (!window.Open(config, error)) {
    std::fprintf(stderr, "novaduel: no window (%s)\n", error.c_str());
    SDL_Quit();
    return false;
  }
  SDL_StopTextInput();  // its keys are controls to show or bind, unless it asks for text
  return true;
}

void RunToolWindow(Window& window, const std::function<Picture()>& screen,
                   const std::function<bool(const SDL_Event&)>& handle) {
  WindowWakeup wakeup;
  wakeup.Open(window.Handle(), 0);  // no pictures come from elsewhere
  bool going = true;
  Picture shown{};
  bool redraw = true;  // the window shows nothing yet, or was resized or uncovered
  auto take = [&](const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT) {
      redraw = true;
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) window.Resized();
    }
    going = handle(e);
  };
  while (going) {
    Picture now = screen();
    if (redraw || now != shown) window.Present(now, true);
    shown = now;
    redraw = false;
    SDL_Event e;
    // Not waiting for ever: SDL looks for pads being plugged in only while it pumps events.
    // Not SDL's own wait either: on X11 it sends the window an event from a second connection,
    // which can reach the server after the window is gone and end the program with BadWindow.
    if (wakeup.Wait(e, 100)) {
      take(e);
      while (going && SDL_PollEvent(&e)) take(e);
    }
  }
}

}  // namespace nd::desktop
