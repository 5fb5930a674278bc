/*
 * Turns SDL game-controller events into presses and releases in held_, which belongs to the caller
 * and must outlive this object. Handle matches an event to one of two slots by its joystick
 * instance id, and Input looks up the control bound on that slot's side. Events from a pad without
 * a slot are consumed but change nothing.
 */
#include "host/desktop/pads.hpp"

namespace nd::desktop {

using input::kPadSource;

bool Pads::Open() {
  open_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  return open_;
}

// Pads are closed before their subsystem quits. Slots and open_ are reset, so the destructor's
// call after an explicit one does nothing.
void Pads::Close() {
  for (Slot& s : slots_) {
    if (s.pad) SDL_GameControllerClose(s.pad);
    s = Slot{};
  }
  if (open_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  open_ = false;
}

input::Side Pads::SideOf(int slot) const {
  // Slot 0 is left without swap_ (true != false); with it, slot 1 is (false != true).
  return (slot == 0) != swap_ ? input::Side::Left : input::Side::Right;
}

std::string Pads::Name(int slot) const {
  const char* name = slots_[slot].pad ? SDL_GameControllerName(slots_[slot].pad) : nullptr;
  return name ? name : "a game pad";
}

int Pads::SlotOf(SDL_JoystickID id) const {
  for (int s = 0; s < 2; ++s)
    if (slots_[s].pad && slots_[s].id == id) return s;
  return -1;
}

void Pads::Input(int slot, input::PadInput in, bool down) {
  // Slot 0 counts from kPadSource and slot 1 from twice that, so dividing by kPadSource gives slot
  // + 1 back, as Removed relies on.
  input::Source source = kPadSource * (slot + 1) + in;
  if (!down) {
    held_.Up(source);
    return;
  }
  if (std::optional<input::Control> c = bindings_.ControlOf(SideOf(slot), in)) {
    held_.Down(source, input::ControlKey(*c));
  }
}

void Pads::Added(int deviceIndex, std::string& said) {
  // An added event carries a device index, the other pad events an instance id, and the slots are
  // searched by the latter.
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (SlotOf(id) >= 0) return;  // one already opened: SDL says so again at start-up
  int slot = !slots_[0].pad ? 0 : !slots_[1].pad ? 1 : -1;
  if (slot < 0) return;  // two ships, two pads
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (!pad) return;
  slots_[slot] = {pad, id};
  said = "Pad connected: " + Name(slot) + " flies the " +
         (SideOf(slot) == input::Side::Left ? "left" : "right") + " ship";
}

void Pads::Removed(SDL_JoystickID id, std::string& said) {
  int slot = SlotOf(id);
  if (slot < 0) return;
  // Whatever it held lets go, so no ship keeps turning or thrusting.
  held_.UpWhere([slot](input::Source s) { return s / kPadSource == slot + 1; });
  // The name has to be read while the pad is still open.
  said = "Pad removed: " + Name(slot);
  SDL_GameControllerClose(slots_[slot].pad);
  slots_[slot] = Slot{};
}

bool Pads::Handle(const SDL_Event& e, std::string& said) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      Added(e.cdevice.which, said);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      Removed(e.cdevice.which, said);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int slot = SlotOf(e.cbutton.which);
      if (slot >= 0) Input(slot, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      int slot = SlotOf(e.caxis.which);
      if (slot < 0) return true;
      // Each direction of an axis is an input of its own, and only a change of its held state goes
      // on to Input.
      for (bool negative : {false, true}) {
        input::PadInput in = input::AxisInput(e.caxis.axis, negative);
        bool was = held_.Holds(kPadSource * (slot + 1) + in);
        bool now = input::AxisHeld(e.caxis.value, negative, was);
        if (now != was) Input(slot, in, now);
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace nd::desktop
