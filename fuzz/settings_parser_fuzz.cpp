// libFuzzer target: any text either parses as settings or gives a SettingsError, and settings
// that parse are written as a file that reads back as the same settings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/input/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  nd::input::Settings settings;
  try {
    settings = nd::input::ParseSettings(text, "fuzz.ini");
  } catch (const nd::input::SettingsError&) {
    return 0;
  }
  nd::input::Settings again = nd::input::ParseSettings(nd::input::SettingsText(settings), "w.ini");
  if (!(again.Keys() == settings.Keys()) || !(again.Pads() == settings.Pads()) ||
      again.volume != settings.volume || again.scale != settings.scale ||
      again.color != settings.color || again.swapPads != settings.swapPads) {
    std::abort();
  }
  return 0;
}
