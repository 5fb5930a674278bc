// novaduel: the desktop program, or with --headless first the runner without a window.
#include <cstdio>
#include <cstring>

#include "host/desktop/desktop.hpp"

#if __has_include("host/headless/headless.hpp")
#include "host/headless/headless.hpp"
#define ND_HAVE_HEADLESS 1
#endif

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--headless") == 0) {
#ifdef ND_HAVE_HEADLESS
    return nd::host::RunHeadless(argc, argv);
#else
    std::fputs("novaduel: this build has no headless runner\n", stderr);
    return 2;
#endif
  }
  return nd::desktop::RunDesktop(argc, argv);
}
