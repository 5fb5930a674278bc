// Game pads through SDL's game-controller API, on SDL's virtual joysticks so that no hardware is
// needed: which pad flies which ship, the bound PC keys its buttons and stick send, the dead
// zone, and that pulling a pad out lets go of what it held.
#include "host/desktop/pads.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace nd::desktop {
namespace {

using Sent = std::vector<std::pair<input::PcKey, bool>>;

class PadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  void TearDown() override {
    pads_.reset();
    for (SDL_Joystick* j : sticks_) {
      SDL_JoystickClose(j);
    }
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    SDL_Quit();
  }

  void Open(bool swap) {
    pads_ = std::make_unique<Pads>(input::PadBindings(), swap, held_);
    ASSERT_TRUE(pads_->Open()) << SDL_GetError();
  }

  // A virtual pad with every button and axis of a game controller; returns its joystick.
  SDL_Joystick* Plug() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    sticks_.push_back(j);
    // A virtual trigger spans the whole joystick range: its lowest value is let go.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    Pump();
    return j;
  }

  void Unplug(SDL_Joystick* j) {
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    std::erase(sticks_, j);
    SDL_JoystickClose(j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    Pump();
  }

  void Pump() {
    for (int round = 0; round < 3; ++round) {
      SDL_PumpEvents();
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        std::string said;
        pads_->Handle(e, said);
        if (!said.empty()) said_.push_back(said);
      }
    }
  }

  void Button(SDL_Joystick* j, SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
    Pump();
  }
  // `value` as the game-controller API reports it: triggers 0 to 32767.
  void Axis(SDL_Joystick* j, SDL_GameControllerAxis a, int value) {
    bool trigger = a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    SDL_JoystickSetVirtualAxis(j, a, static_cast<int16_t>(trigger ? value * 2 - 32767 : value));
    Pump();
  }

  Sent sent_;
  std::vector<std::string> said_;
  input::HeldKeys held_{[this](input::PcKey k, bool down) { sent_.emplace_back(k, down); }};
  std::unique_ptr<Pads> pads_;
  std::vector<SDL_Joystick*> sticks_;
};

TEST_F(PadsTest, TheFirstPadFliesTheLeftShipAndTheSecondTheRight) {
  Open(false);
  SDL_Joystick* first = Plug();
  SDL_Joystick* second = Plug();
  ASSERT_TRUE(pads_->Connected(0) && pads_->Connected(1));
  ASSERT_EQ(said_.size(), 2u);
  EXPECT_NE(said_[0].find("flies the left ship"), std::string::npos) << said_[0];
  EXPECT_NE(said_[1].find("flies the right ship"), std::string::npos) << said_[1];

  Button(first, SDL_CONTROLLER_BUTTON_A, true);  // left phasers: Q
  Button(first, SDL_CONTROLLER_BUTTON_A, false);
  Button(second, SDL_CONTROLLER_BUTTON_B, true);  // right torpedo: keypad 9
  Button(second, SDL_CONTROLLER_BUTTON_B, false);
  Button(second, SDL_CONTROLLER_BUTTON_START, true);  // play: F2
  Button(second, SDL_CONTROLLER_BUTTON_START, false);
  EXPECT_EQ(
      sent_,
      (Sent{
          {0x10, true}, {0x10, false}, {0x49, true}, {0x49, false}, {0x3C, true}, {0x3C, false}}));
}

TEST_F(PadsTest, TheSticksTurnAndThrustPastTheDeadZone) {
  Open(false);
  SDL_Joystick* pad = Plug();
  Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 6000);  // resting slightly off centre: nothing
  Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 5000);
  EXPECT_TRUE(sent_.empty());
  Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 30000);   // right: turn clockwise, D
  Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 10000);   // easing off, still past the release point
  Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, -30000);  // straight over to the left: A
  Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
  Axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -20000);        // stick up: impulse, S
  Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);  // the trigger too: S stays down
  Axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
  Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  EXPECT_EQ(
      sent_,
      (Sent{
          {0x20, true}, {0x20, false}, {0x1E, true}, {0x1E, false}, {0x1F, true}, {0x1F, false}}));
}

TEST_F(PadsTest, UnpluggingAPadLetsGoOfWhatItHeldAndFreesItsPlace) {
  Open(false);
  SDL_Joystick* first = Plug();
  SDL_Joystick* second = Plug();
  Button(second, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);  // right ship turning: keypad 4
  Axis(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);  // and thrusting: keypad 5
  Button(first, SDL_CONTROLLER_BUTTON_Y, true);           // left ship cloaked: W
  sent_.clear();
  Unplug(second);
  EXPECT_FALSE(pads_->Connected(1));
  Sent released = sent_;
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (Sent{{0x4B, false}, {0x4C, false}})) << "the left pad holds on";
  EXPECT_NE(said_.back().find("Pad removed"), std::string::npos);

  SDL_Joystick* again = Plug();  // a new pad takes the free place
  sent_.clear();
  Button(again, SDL_CONTROLLER_BUTTON_X, true);  // right hyperspace: keypad 2
  EXPECT_EQ(sent_, (Sent{{0x50, true}}));
  Unplug(first);
  EXPECT_EQ(sent_, (Sent{{0x50, true}, {0x11, false}}));
}

TEST_F(PadsTest, SwappedTheFirstPadFliesTheRightShip) {
  Open(true);
  SDL_Joystick* first = Plug();
  Button(first, SDL_CONTROLLER_BUTTON_A, true);  // right phasers: keypad 7
  EXPECT_EQ(sent_, (Sent{{0x47, true}}));
  EXPECT_NE(said_[0].find("flies the right ship"), std::string::npos);
}

}  // namespace
}  // namespace nd::desktop
