#pragma once
// What the online window does with SDL's events: the keyboard's keys and typing, and game pads
// (D-pad or left stick, A, B, Start, Back), all turned into the model's steps.
#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "host/desktop/online_model.hpp"
#include "host/desktop/options.hpp"

namespace nd::desktop {

class OnlineInput {
 public:
  // The server named by --server or the settings, as the options hold it.
  explicit OnlineInput(const DesktopOptions& options);
  ~OnlineInput();
  OnlineInput(const OnlineInput&) = delete;
  OnlineInput& operator=(const OnlineInput&) = delete;

  const OnlineModel& Model() const { return model_; }
  const std::optional<OnlineChoice>& Chosen() const { return chosen_; }

  // False when the window is done: a choice was made or the player left.
  bool Handle(const SDL_Event& e);

  // The server as the player would type it back: with its scheme, and its port when not the
  // usual one.
  static std::string ServerText(const net::NetOptions& o);

 private:
  enum class Command { None, Up, Down, Back, On, Erase, Choose, Paste, Leave };
  static Command KeyCommand(const SDL_Keysym& k);
  static Command ButtonCommand(uint8_t button);
  Command StickCommand(uint8_t axis, int16_t value);
  bool Do(Command c);
  void Paste();

  OnlineModel model_;
  std::optional<OnlineChoice> chosen_;
  std::vector<SDL_GameController*> pads_;
  int stick_[2] = {0, 0};  // the left stick across and down: -1, 0 or 1
};

}  // namespace nd::desktop
