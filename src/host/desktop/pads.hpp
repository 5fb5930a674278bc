#pragma once
// Two game pads through SDL's game-controller API, plugged in and out while the program runs:
// the first connected flies the left ship and the second the right (or the other way round),
// each sending its bound controls' PC keys.
#include <SDL.h>

#include <array>
#include <string>

#include "host/input/held_keys.hpp"
#include "host/input/pad_bindings.hpp"

namespace nd::desktop {

class Pads {
 public:
  Pads(const input::PadBindings& bindings, bool swap, input::HeldKeys& held)
      : bindings_(bindings), swap_(swap), held_(held) {}
  ~Pads() { Close(); }
  Pads(const Pads&) = delete;
  Pads& operator=(const Pads&) = delete;

  // Starts SDL's game-controller subsystem; pads already there arrive as events. False when
  // there is none to be had (the program then simply has no pads).
  bool Open();
  void Close();

  // True when the event was a pad's. What happened to the pads goes to `said` (connected,
  // removed), empty when nothing worth saying.
  bool Handle(const SDL_Event& event, std::string& said);

  // The side a slot's pad flies, and whether a pad is in it.
  input::Side SideOf(int slot) const;
  bool Connected(int slot) const { return slots_[slot].pad != nullptr; }
  std::string Name(int slot) const;

 private:
  struct Slot {
    SDL_GameController* pad = nullptr;
    SDL_JoystickID id = -1;
  };
  int SlotOf(SDL_JoystickID id) const;
  void Input(int slot, input::PadInput in, bool down);
  void Added(int deviceIndex, std::string& said);
  void Removed(SDL_JoystickID id, std::string& said);

  input::PadBindings bindings_;
  bool swap_;
  input::HeldKeys& held_;
  bool open_ = false;
  std::array<Slot, 2> slots_;
};

}  // namespace nd::desktop
