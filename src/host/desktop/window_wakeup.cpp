#include "host/desktop/window_wakeup.hpp"

#include <SDL_syswm.h>

#include <algorithm>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(__unix__)
#define ND_WAKE_ON_DESCRIPTORS 1
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace nd::desktop {

#ifdef ND_WAKE_ON_DESCRIPTORS
namespace {

// How often a plugged-in pad is read while nothing else happens.
constexpr int kPadLookMs = 4;

}  // namespace
#endif

WindowWakeup::~WindowWakeup() {
#ifdef ND_WAKE_ON_DESCRIPTORS
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
#endif
}

void WindowWakeup::Open(SDL_Window* window, Uint32 pictureEvent) {
  pictureEvent_ = pictureEvent;
#ifdef ND_WAKE_ON_DESCRIPTORS
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  if (pipe(pipe_) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  for (int fd : pipe_) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  display_ = ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
}

void WindowWakeup::Notify() {
#ifdef ND_WAKE_ON_DESCRIPTORS
  if (display_ >= 0) {
    // One byte wakes the window however many pictures came; it takes them all.
    if (!pending_.exchange(true, std::memory_order_acq_rel)) {
      const char byte = 1;
      [[maybe_unused]] ssize_t n = write(pipe_[1], &byte, 1);
    }
    return;
  }
#endif
  SDL_Event e{};
  e.type = pictureEvent_;
  SDL_PushEvent(&e);
}

bool WindowWakeup::Wait(SDL_Event& e, int timeoutMs) {
#ifdef ND_WAKE_ON_DESCRIPTORS
  if (display_ >= 0) {
    // Whatever has been read from the connection already is taken before sleeping on it.
    if (SDL_PollEvent(&e)) return true;
    // A pad is read only when SDL looks, which its own wait does every millisecond; a quarter
    // as often adds at most 4 ms, less than the 6.9 ms between two passes over its keys.
    if (SDL_NumJoysticks() > 0) timeoutMs = std::min(timeoutMs, kPadLookMs);
    pollfd fds[2] = {{display_, POLLIN, 0}, {pipe_[0], POLLIN, 0}};
    poll(fds, 2, timeoutMs);
    if (fds[1].revents & POLLIN) {
      // Emptied before the flag is cleared: a picture told in between is one the caller,
      // awake now, looks at anyway.
      char bytes[16];
      while (read(pipe_[0], bytes, sizeof bytes) > 0) {
      }
      pending_.store(false, std::memory_order_release);
    }
    return SDL_PollEvent(&e);
  }
#endif
  return SDL_WaitEventTimeout(&e, timeoutMs);
}

}  // namespace nd::desktop
