#pragma once
// Some libraries behind SDL (ALSA, libwayland) tell standard error all about every device they
// fail to open; we say it once, in our own words. Holds standard error shut for its lifetime.
#include <cstdio>

#ifdef __unix__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nd::desktop {

class QuietStderr {
 public:
  QuietStderr() {
#ifdef __unix__
    std::fflush(stderr);
    saved_ = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
#endif
  }
  ~QuietStderr() {
#ifdef __unix__
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
#endif
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace nd::desktop
