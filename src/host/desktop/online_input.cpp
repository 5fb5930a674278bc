/*
 * Turns SDL's keyboard, clipboard and game pad events into steps of the online model. Handle takes
 * one event: typed text goes straight to the model, while keys, buttons and stick pushes first
 * become a Command, which Do carries out. A false from Handle closes the window, and Chosen then
 * tells a finished choice from a player who left. Pads are opened as SDL announces them and stay
 * open until the destructor, which must run while SDL's game controller subsystem is still up.
 */
#include "host/desktop/online_input.hpp"

#include "host/input/pad_bindings.hpp"

namespace nd::desktop {

namespace {

constexpr size_t kPasteLimit = 300;  // a code, or a server's name, with room to spare

}  // namespace

// An empty server must reach the model as an empty string, since that is what makes its Server
// line open to typing; ServerText might add a scheme or a port to it.
OnlineInput::OnlineInput(const DesktopOptions& o)
    : model_(o.net.server.empty() ? "" : ServerText(o.net), o.serverFrom, o.settingsPath) {}

OnlineInput::~OnlineInput() {
  for (SDL_GameController* pad : pads_) SDL_GameControllerClose(pad);
}

std::string OnlineInput::ServerText(const net::NetOptions& o) {
  const bool ws = o.serverWay != net::ServerWay::Any;
  std::string text = o.serverWay == net::ServerWay::SecureWebSocket ? "wss://" : ws ? "ws://" : "";
  text += o.server;
  if (o.serverPort != net::UsualServerPort(o.serverWay)) text += ":" + std::to_string(o.serverPort);
  return text;
}

bool OnlineInput::Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      return e.window.event != SDL_WINDOWEVENT_CLOSE;
    case SDL_TEXTINPUT:
      model_.Type(e.text.text);
      return true;
    case SDL_KEYDOWN:
      return Do(KeyCommand(e.key.keysym));
    case SDL_CONTROLLERDEVICEADDED:
      // SDL sends button and axis events only for opened controllers. One that fails to open gives
      // null and is left out of pads_.
      if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) pads_.push_back(pad);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      return Do(ButtonCommand(e.cbutton.button));
    case SDL_CONTROLLERAXISMOTION:
      return Do(StickCommand(e.caxis.axis, e.caxis.value));
    default:
      return true;
  }
}

// Letters give None here because they arrive separately as SDL_TEXTINPUT; handling them in both
// places would type them twice.
OnlineInput::Command OnlineInput::KeyCommand(const SDL_Keysym& k) {
  switch (k.scancode) {
    case SDL_SCANCODE_ESCAPE:
      return Command::Leave;
    case SDL_SCANCODE_UP:
      return Command::Up;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_TAB:
      return Command::Down;
    case SDL_SCANCODE_LEFT:
      return Command::Back;
    case SDL_SCANCODE_RIGHT:
      return Command::On;
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_DELETE:
      return Command::Erase;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return Command::Choose;
    case SDL_SCANCODE_V:
      return k.mod & KMOD_CTRL ? Command::Paste : Command::None;
    case SDL_SCANCODE_INSERT:
      return k.mod & KMOD_SHIFT ? Command::Paste : Command::None;
    default:
      return Command::None;
  }
}

OnlineInput::Command OnlineInput::ButtonCommand(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return Command::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return Command::Down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return Command::Back;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return Command::On;
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_START:
      return Command::Choose;
    case SDL_CONTROLLER_BUTTON_B:
      return Command::Erase;
    case SDL_CONTROLLER_BUTTON_BACK:
      return Command::Leave;
    default:
      return Command::None;
  }
}

// The left stick as the D-pad: a step each time it is pushed past the dead zone.
OnlineInput::Command OnlineInput::StickCommand(uint8_t axis, int16_t value) {
  if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return Command::None;
  // The comparison gives the index: 0 for across, 1 for down. Each axis remembers its own last
  // direction.
  int& was = stick_[axis == SDL_CONTROLLER_AXIS_LEFTY];
  // AxisHeld is told whether that direction was already held at the previous event.
  const int way = input::AxisHeld(value, false, was > 0)  ? 1
                  : input::AxisHeld(value, true, was < 0) ? -1
                                                          : 0;
  // A held stick sends many motion events but makes one step: from 0 to 1 steps, 1 again does not,
  // back to 0 does not, and a jump from 1 to -1 steps again.
  const bool pushed = way != 0 && was != way;
  was = way;
  if (!pushed) return Command::None;
  if (axis == SDL_CONTROLLER_AXIS_LEFTY) return way < 0 ? Command::Up : Command::Down;
  return way < 0 ? Command::Back : Command::On;
}

bool OnlineInput::Do(Command c) {
  switch (c) {
    case Command::Up:
    case Command::Down:
      model_.Move(c == Command::Up ? -1 : 1);
      break;
    case Command::Back:
    case Command::On:
      model_.Offer(c == Command::Back ? -1 : 1);
      break;
    case Command::Erase:
      model_.Erase();
      break;
    case Command::Paste:
      Paste();
      break;
    case Command::Choose:
      // An empty answer keeps the window open; the model's line then says what is missing.
      chosen_ = model_.Choose();
      return !chosen_;
    case Command::Leave:
      return false;
    case Command::None:
      break;
  }
  return true;
}

void OnlineInput::Paste() {
  // SDL allocates this text, so it is copied and then released with SDL_free.
  char* text = SDL_GetClipboardText();
  if (!text) return;
  std::string pasted(text);
  SDL_free(text);
  if (pasted.size() > kPasteLimit) pasted.resize(kPasteLimit);
  while (!pasted.empty() && (pasted.back() == '\n' || pasted.back() == '\r')) pasted.pop_back();
  // Only line breaks at the end were dropped; one in the middle still reaches Type, which refuses
  // it on a code or server line.
  model_.Type(pasted);
}

}  // namespace nd::desktop
