/*
 * Keeps track of what is held from SDL events and shows it through KeyTestPicture. Keyboard keys
 * are kept as scancodes, while pad input goes through held_, whose callback updates padKeys_;
 * State() joins the two and raises the running maximum. RunKeyTest hands State() and Handle() to
 * RunToolWindow as callbacks and prints the maximum once that returns.
 */
#include "host/desktop/key_test.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/desktop/key_test_picture.hpp"
#include "host/desktop/pads.hpp"
#include "host/desktop/tool_window.hpp"

namespace nd::desktop {

namespace {

using input::Control;

class KeyTest {
 public:
  explicit KeyTest(const DesktopOptions& options)
      : options_(options),
        held_([this](input::PcKey key, bool down) {
          if (down) {
            padKeys_.insert(key);
          } else {
            padKeys_.erase(key);
          }
        }),
        pads_(options.pads, options.swapPads, held_) {
    pads_.Open();
  }

  // False when the test is over.
  bool Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        return false;
      case SDL_KEYDOWN:
        if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) return false;
        // A scancode goes in once, however many key-downs arrive, because State() takes
        // keys_.size() as the number of keyboard keys held.
        if (!e.key.repeat &&
            std::find(keys_.begin(), keys_.end(), e.key.keysym.scancode) == keys_.end()) {
          keys_.push_back(e.key.keysym.scancode);
        }
        break;
      case SDL_KEYUP:
        std::erase(keys_, static_cast<input::Usage>(e.key.keysym.scancode));
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // A key let go while another window has the focus may send no key-up here, so everything
          // held is dropped; otherwise it could stay lit and counted.
          keys_.clear();
          held_.UpWhere([](input::Source) { return true; });
        }
        break;
      default: {
        std::string said;
        if (pads_.Handle(e, said) && !said.empty()) {
          std::fprintf(stderr, "novaduel: %s\n", said.c_str());
        }
        break;
      }
    }
    return true;
  }

  KeyTestState State() {
    KeyTestState s;
    for (input::Usage u : keys_) {
      if (std::optional<Control> c = options_.keys.ControlOf(u)) s.lit.insert(*c);
      std::string name = input::UsageName(u);
      if (name.empty()) name = SDL_GetScancodeName(static_cast<SDL_Scancode>(u));
      if (!s.held.empty()) s.held += ", ";
      s.held += name.empty() ? "?" : name;
    }
    // padKeys_ holds PcKeys, not scancodes, so pad controls are found by comparing each control's
    // own key.
    for (Control c = 0; c < input::kControls; ++c) {
      input::PcKey k = input::ControlKey(c);
      if (padKeys_.count(k)) s.lit.insert(c);
    }
    if (held_.Count()) {
      s.held += (s.held.empty() ? "" : ", ") + std::to_string(held_.Count()) + " on the pads";
    }
    s.heldCount = keys_.size() + held_.Count();
    // The maximum moves only here: three keyboard keys and two on the pads make 5, which stays
    // after they are let go.
    most_ = std::max(most_, s.heldCount);
    s.most = most_;
    for (int slot = 0; slot < 2; ++slot) {
      if (!pads_.Connected(slot)) continue;
      s.pads[pads_.SideOf(slot) == input::Side::Left ? 0 : 1] = pads_.Name(slot);
    }
    return s;
  }

  size_t Most() const { return most_; }

 private:
  const DesktopOptions& options_;
  std::vector<input::Usage> keys_;  // keyboard keys held, bound or not, oldest first
  // The order matters: held_'s callback writes padKeys_, and pads_ is built with held_, so each
  // must be constructed before its user.
  std::set<input::PcKey> padKeys_;
  input::HeldKeys held_;
  Pads pads_;
  size_t most_ = 0;
};

}  // namespace

int RunKeyTest(const WindowConfig& config, const DesktopOptions& options) {
  Window window;
  if (!OpenToolWindow(window, config)) return 1;
  KeyTest test(options);
  RunToolWindow(
      window, [&] { return KeyTestPicture(options.keys, test.State()); },
      [&](const SDL_Event& e) { return test.Handle(e); });
  std::printf("Most keys held at once: %zu\n", test.Most());
  std::fflush(stdout);
  window.Close();
  SDL_Quit();
  return 0;
}

}  // namespace nd::desktop
