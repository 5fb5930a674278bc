// The online window's keys and pads, through SDL's events (pads on SDL's virtual joysticks): a
// pad alone can type a code and join, the stick steps once a push, and Esc or Back leaves.
#include "host/desktop/online_input.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "host/net/room_code.hpp"

namespace nd::desktop {
namespace {

using Item = OnlineModel::Item;

// Drives OnlineInput through SDL events and checks the model and the choice that come of them. Pad
// moves are set on a virtual joystick, and Pump carries the events SDL makes of them to Handle;
// Key and Text build an event by hand and pass it to Handle directly. A false from these helpers
// means the window is done, and Chosen then tells a choice from plain leaving. Pad tests must call
// Plug first, because Press and Stick work on pad_.
class OnlineInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets pad events through even when no window of the program has the keyboard focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    DesktopOptions o;
    o.net.server = "duel.example.org";
    o.net.serverPort = 9000;
    o.serverFrom = "--server";
    input_ = std::make_unique<OnlineInput>(o);
  }
  void TearDown() override {
    // The input goes first, so that its destructor runs while SDL is still up.
    input_.reset();
    if (pad_) SDL_JoystickClose(pad_);
    // Counts down because detaching a joystick shifts the indices of those after it.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    SDL_Quit();
  }

  // Every event SDL has, to the window's input; false once it said the window is done.
  bool Pump() {
    // Once false it stays false; Handle stands first in the && below, so later events still reach
    // the input after one has ended the window.
    bool going = true;
    // Pumps more than once so that events which only arise while earlier ones are handled are
    // delivered too.
    for (int round = 0; round < 3; ++round) {
      SDL_PumpEvents();
      SDL_Event e;
      while (SDL_PollEvent(&e)) going = input_->Handle(e) && going;
    }
    return going;
  }

  void Plug() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad_ = SDL_JoystickOpen(index);
    ASSERT_NE(pad_, nullptr) << SDL_GetError();
    // Lets the input hear of the new pad before a test presses anything on it.
    Pump();
  }

  // A press and its release; what Handle said of the press.
  bool Press(SDL_GameControllerButton b) {
    SDL_JoystickSetVirtualButton(pad_, b, 1);
    bool going = Pump();
    SDL_JoystickSetVirtualButton(pad_, b, 0);
    // Pump comes before going, so the release is delivered even when the press ended the window.
    return Pump() && going;
  }

  void Stick(SDL_GameControllerAxis a, int16_t value) {
    SDL_JoystickSetVirtualAxis(pad_, a, value);
    Pump();
  }

  // Fills in only the scancode and modifiers, and sends no key release afterwards.
  bool Key(SDL_Scancode sc, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return input_->Handle(e);
  }

  bool Text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return input_->Handle(e);
  }

  std::unique_ptr<OnlineInput> input_;
  // Stays null in the keyboard tests, which is why TearDown checks it before closing.
  SDL_Joystick* pad_ = nullptr;
};

TEST_F(OnlineInputTest, TheNamedServerIsShownAsItWouldBeTyped) {
  EXPECT_EQ(input_->Model().Server(), "duel.example.org:9000");
  EXPECT_FALSE(input_->Model().ServerTyped());
  net::NetOptions o;
  o.server = "duel.example.org";
  o.serverWay = net::ServerWay::SecureWebSocket;
  o.serverPort = 443;
  EXPECT_EQ(OnlineInput::ServerText(o), "wss://duel.example.org");
  o.serverWay = net::ServerWay::WebSocket;
  // A port is left out only where it is the default of its own scheme: 443 is dropped for wss but
  // shown for ws, whose default is 80.
  o.serverPort = 443;
  EXPECT_EQ(OnlineInput::ServerText(o), "ws://duel.example.org:443");
  o.serverPort = 80;
  EXPECT_EQ(OnlineInput::ServerText(o), "ws://duel.example.org");
}

TEST_F(OnlineInputTest, TheKeyboardTypesACodeAndJoins) {
  EXPECT_TRUE(Key(SDL_SCANCODE_DOWN));
  // The dash is not kept, so the two texts give K7QM4XPQ; Backspace takes the Q and the z fills
  // the eighth place.
  EXPECT_TRUE(Text("k7qm-"));
  EXPECT_TRUE(Text("4xpq"));
  EXPECT_TRUE(Key(SDL_SCANCODE_BACKSPACE));
  EXPECT_TRUE(Text("z"));
  EXPECT_EQ(input_->Model().Code(Item::Join), "K7QM4XPZ");
  EXPECT_FALSE(Key(SDL_SCANCODE_RETURN)) << "a choice ends the window";
  ASSERT_TRUE(input_->Chosen());
  EXPECT_EQ(input_->Chosen()->Arguments(),
            (std::vector<std::string>{"--room", "K7QM-4XPZ", "--server", "duel.example.org:9000"}));
}

TEST_F(OnlineInputTest, EscLeavesWithoutAChoice) {
  EXPECT_TRUE(Key(SDL_SCANCODE_V)) << "a V alone is no paste and no leaving";
  EXPECT_FALSE(Key(SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(input_->Chosen());
}

TEST_F(OnlineInputTest, APadAloneTypesACodeAndWatches) {
  Plug();
  EXPECT_TRUE(Press(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  EXPECT_TRUE(Press(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
  ASSERT_EQ(input_->Model().Picked(), Item::Watch);
  const std::string code = "K7QM4XPZ";
  bool going = true;
  // The first step right offers the letter at index 0, so one at index n takes n + 1 presses,
  // hence the <=. Taking a letter ends the offer, and the count starts afresh for the next.
  for (char c : code) {
    // From 'A' on, a step right for each letter of the alphabet before it; A takes it.
    for (size_t step = 0; step <= net::kRoomCodeAlphabet.find(c); ++step) {
      Press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    }
    // Overwritten for each letter, so the check below sees only the answer to the eighth.
    going = Press(SDL_CONTROLLER_BUTTON_A);
  }
  EXPECT_FALSE(going) << "A with the eighth letter chooses";
  ASSERT_TRUE(input_->Chosen());
  EXPECT_EQ(input_->Chosen()->what, OnlineChoice::What::Watch);
  EXPECT_EQ(input_->Chosen()->code, code);
}

TEST_F(OnlineInputTest, TheStickStepsOncePerPushAndBackLeaves) {
  Plug();
  Stick(SDL_CONTROLLER_AXIS_LEFTY, 6000);  // resting slightly off centre: nothing
  EXPECT_EQ(input_->Model().Picked(), Item::NewRoom);
  Stick(SDL_CONTROLLER_AXIS_LEFTY, 30000);
  Stick(SDL_CONTROLLER_AXIS_LEFTY, 20000);  // still held: no second step
  Stick(SDL_CONTROLLER_AXIS_LEFTY, 10000);
  EXPECT_EQ(input_->Model().Picked(), Item::Join);
  // The stick has to come back before another push counts: after 0, the next 30000 moves on from
  // Join to Watch.
  Stick(SDL_CONTROLLER_AXIS_LEFTY, 0);
  Stick(SDL_CONTROLLER_AXIS_LEFTY, 30000);
  EXPECT_EQ(input_->Model().Picked(), Item::Watch);
  Stick(SDL_CONTROLLER_AXIS_LEFTY, 0);
  Stick(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  EXPECT_EQ(input_->Model().Offered(), 'A');
  // Crossing over without a stop at the centre still counts as a new push, and one step back from
  // 'A' wraps to '9'.
  Stick(SDL_CONTROLLER_AXIS_LEFTX, -30000);  // straight over to the other side
  EXPECT_EQ(input_->Model().Offered(), '9');
  EXPECT_TRUE(Press(SDL_CONTROLLER_BUTTON_B));
  EXPECT_FALSE(input_->Model().Offering()) << "B takes the offer back";
  EXPECT_FALSE(Press(SDL_CONTROLLER_BUTTON_BACK));
  EXPECT_FALSE(input_->Chosen());
}

}  // namespace
}  // namespace nd::desktop
