#pragma once
// How the window's thread sleeps until something happens: an event from the window system, a
// new picture from the game, or a timeout. SDL wakes a thread waiting for events by sending an
// event through the X server, a round trip for every picture; on X11 the window instead sleeps
// on the X connection and a pipe of its own, and a picture costs one byte written.
#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace nd::desktop {

class WindowWakeup {
 public:
  WindowWakeup() = default;
  WindowWakeup(const WindowWakeup&) = delete;
  WindowWakeup& operator=(const WindowWakeup&) = delete;
  ~WindowWakeup();

  // Finds the window system's connection; without one that can be waited on (another window
  // system, or no pipe), pictures come as SDL events of type `pictureEvent` instead.
  void Open(SDL_Window* window, Uint32 pictureEvent);

  // From any thread: a new picture is there.
  void Notify();
  // Like SDL_WaitEventTimeout: true with an event in `e`; false after a timeout or a picture.
  bool Wait(SDL_Event& e, int timeoutMs);

 private:
  Uint32 pictureEvent_ = 0;
  int display_ = -1;                  // the X connection's descriptor, or -1
  int pipe_[2] = {-1, -1};            // read end, write end
  std::atomic<bool> pending_{false};  // a byte is in the pipe
};

}  // namespace nd::desktop
