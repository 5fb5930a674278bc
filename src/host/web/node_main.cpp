// `novaduel --headless` under node: the same runner, the same options, the same files.
#include "host/headless/headless.hpp"

int main(int argc, char** argv) {
  return nd::host::RunHeadless(argc, argv);
}
