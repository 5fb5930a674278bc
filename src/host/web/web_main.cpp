// The page's program: the game in a canvas, keys from the page, the speaker through the page's
// audio worklet. The page passes its options as arguments (see index.html).
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/common/phosphors.hpp"
#include "host/net/room_code.hpp"
#include "host/web/key_codes.hpp"
#include "host/web/web_game.hpp"
#include "host/web/web_input.hpp"
#include "host/web/web_online.hpp"
#include "host/web/web_options.hpp"
#include "host/web/web_socket.hpp"

namespace {

using nd::web::WebGame;

std::unique_ptr<WebGame> game;
// A game through the match server, instead of `game`: the two share the one machine.
std::unique_ptr<nd::web::WebOnline> online;
// Made at first use: its pad bindings come from tables of another file, which are ready only
// once that file's statics are.
nd::web::WebInput& Input() {
  static nd::web::WebInput in;
  return in;
}
uint32_t phosphor = 0xFFFFFF;
std::string recording;
int soundRate = -1;  // the page's audio rate once it is known, 0 for none

// The page's side, in JavaScript, kept as written.
// clang-format off
// The screen's drawing is the page's (screen.js): it takes the picture as one byte a pixel, or
// as RGBA where it draws without WebGL, and says which it wants.
EM_JS(int, ScreenWantsRgba, (), {
  return Module.ndScreen && Module.ndScreen.wantsRgba ? 1 : 0;
});

EM_JS(void, DrawScreen, (const uint8_t* pixels, int bytes, uint32_t rgb), {
  if (Module.ndScreen) Module.ndScreen.show(HEAPU8.subarray(pixels, pixels + bytes), rgb);
  if (Module.ndFirstFrame === undefined) {
    Module.ndFirstFrame = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame();
  }
});

// Samples to the worklet, once the page's audio has started; dropped before that.
EM_JS(void, PlaySound, (const int16_t* samples, int count), {
  const out = Module.ndAudio;
  if (!out || !out.port || out.context.state !== 'running' || count == 0) return;
  const f = new Float32Array(count);
  const base = samples >> 1;
  for (let i = 0; i < count; i++) f[i] = HEAP16[base + i] / 32768;
  out.port.postMessage(f, [f.buffer]);
});

// The text of the replay the page fetched, in memory that the caller frees; null for none.
EM_JS(char*, FetchedReplay, (), {
  const text = Module.ndReplayText;
  if (typeof text !== 'string') return 0;
  const size = lengthBytesUTF8(text) + 1;
  const out = _malloc(size);
  stringToUTF8(text, out, size);
  return out;
});

EM_JS(void, ShowEnded, (), {
  if (Module.onEnded) Module.onEnded();
});

// The online game's state changed: the page reads it through nd_online_view.
EM_JS(void, ShowOnline, (), {
  if (Module.onOnline) Module.onOnline();
});

// The page asks for no game yet: its options were refused before the program could see them.
EM_JS(int, StartWithoutGame, (), {
  return Module.ndNoGame ? 1 : 0;
});

// clang-format on

std::array<uint8_t, nd::pc::kVideoBytes> shown{};
bool drawn = false;
// The picture as the screen takes it: 640 x 200, 255 for a lit pixel; and in RGBA.
std::array<uint8_t, 640 * 200> lit{};
std::vector<uint32_t> rgba;

void Expand() {
  for (int y = 0; y < 200; ++y) {
    const uint8_t* row = shown.data() + 8192 * (y & 1) + 80 * (y >> 1);
    uint8_t* out = lit.data() + 640 * y;
    for (int b = 0; b < 80; ++b) {
      for (int bit = 0; bit < 8; ++bit) *out++ = (row[b] << bit) & 0x80 ? 255 : 0;
    }
  }
}

void Show() {
  if (drawn && nd::pc::PC.video == shown) return;
  shown = nd::pc::PC.video;
  drawn = true;
  Expand();
  if (ScreenWantsRgba()) {
    // Little-endian RGBA: red in the lowest byte.
    const uint32_t on =
        0xFF000000u | ((phosphor & 0xFF) << 16) | (phosphor & 0xFF00) | ((phosphor >> 16) & 0xFF);
    rgba.resize(lit.size());
    for (size_t i = 0; i < lit.size(); ++i) rgba[i] = lit[i] ? on : 0xFF000000u;
    DrawScreen(reinterpret_cast<const uint8_t*>(rgba.data()), static_cast<int>(rgba.size() * 4),
               phosphor);
  } else {
    DrawScreen(lit.data(), static_cast<int>(lit.size()), phosphor);
  }
}

void Play() {
  std::vector<int16_t>& sound = online ? online->Sound() : game->Sound();
  PlaySound(sound.data(), static_cast<int>(sound.size()));
  sound.clear();
}

bool looping = false;
uint64_t onlineSeen = 0;  // the online status count the page was last told of

// A step of the online game, and the page told when its state changed.
void StepOnline() {
  online->Step();
  Play();
  if (online->HasGame()) Show();
  if (online->StatusCount() != onlineSeen) {
    onlineSeen = online->StatusCount();
    ShowOnline();
  }
}

EM_BOOL OnOnlineFrame(double, void*) {
  if (!online) return EM_FALSE;
  StepOnline();
  return online->Now() == nd::web::WebOnline::Phase::Ended ? EM_FALSE : EM_TRUE;
}

EM_BOOL OnFrame(double, void*) {
  if (!game) {
    looping = false;
    return EM_FALSE;
  }
  game->Frame(emscripten_get_now());
  Play();
  Show();
  if (game->Stopped()) {
    looping = false;
    ShowEnded();
    return EM_FALSE;
  }
  return EM_TRUE;
}

void StartLoop() {
  drawn = false;
  // The first picture at once, not a frame later.
  OnFrame(0, nullptr);
  if (!game->Stopped() && !looping) {
    looping = true;
    emscripten_request_animation_frame_loop(OnFrame, nullptr);
  }
}

// A change of a PC key from any of the page's inputs, and the game run up to its moment now,
// not at the next animation frame: the picture drawn next is one the game made after seeing it.
void Deliver(const std::optional<nd::web::KeyChange>& change) {
  if (change && online) {
    if (change->down) {
      online->Press(change->key);
    } else {
      online->Release(change->key);
    }
    StepOnline();
    return;
  }
  // A game that has ended takes no more keys.
  if (!change || !game || game->Stopped()) return;
  const double now = emscripten_get_now();
  if (change->down) {
    game->Press(change->key, now);
  } else {
    game->Release(change->key, now);
  }
  game->Frame(now);
  Play();
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  // While a replay is watched its player has the keys it knows; the game only watches.
  if (game && game->Watched()) {
    if (std::optional<nd::web::PlayerKey> k = nd::web::PlayerKeyFor(e->code)) {
      if (type == EMSCRIPTEN_EVENT_KEYDOWN && (!e->repeat || k->repeats)) {
        game->Player(k->command, k->value);
        Show();
      }
      return EM_TRUE;
    }
  }
  const bool known = nd::web::PcKeyForCode(e->code) != nd::input::kNoKey;
  // The browser repeats a held key by itself; the PC's keyboard has its own repeat.
  if (known && !(type == EMSCRIPTEN_EVENT_KEYDOWN && e->repeat)) {
    Deliver(Input().Key(e->code, type == EMSCRIPTEN_EVENT_KEYDOWN));
  }
  // The game's keys are not the browser's (F1 help, F5 reload, Backspace, Space scrolling),
  // nor is anything held with Ctrl; the browser keeps the few it never gives up.
  return known || e->ctrlKey;
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void*) {
  Input().Clear();
  if (online) online->ReleaseAll();
  if (!game) return EM_FALSE;
  game->ReleaseAll(emscripten_get_now());
  return EM_FALSE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  // Online, time is the two machines' together and goes on; only the keys go up.
  if (online && e->hidden) {
    Input().Clear();
    online->ReleaseAll();
  }
  if (!game) return EM_FALSE;
  if (e->hidden) {
    Input().Clear();
    game->ReleaseAll(emscripten_get_now());
    game->Frame(emscripten_get_now());
    game->Pause();
  } else {
    game->Resume(emscripten_get_now());
  }
  return EM_FALSE;
}

EM_BOOL OnFullscreenButton(int, const EmscriptenMouseEvent*, void*) {
  emscripten_request_fullscreen("#stage", EM_TRUE);
  return EM_TRUE;
}

}  // namespace

// The page's buttons and its test hooks.
extern "C" {

// Every one of them is safe to call before a game was made (its options were refused).
EMSCRIPTEN_KEEPALIVE int nd_has_game() {
  return game ? 1 : 0;
}

// The replay of the game so far: time is first run on to the end of the current tick, so that
// the file ends where the game stands, with every key it took. Null without a game.
EMSCRIPTEN_KEEPALIVE const char* nd_recording() {
  if (!game) return nullptr;
  game->Settle();
  Play();
  Show();
  recording = nd::host::FormatReplay(game->Recording());
  return recording.c_str();
}

// A new game with `seed`, the old one's picture and keys gone; the page's own options stay.
EMSCRIPTEN_KEEPALIVE void nd_restart(int seed) {
  if (online) {
    online->Leave();
    online->Step();
    online.reset();
  }
  shown.fill(0);
  Input().Clear();
  game = std::make_unique<WebGame>(nd::web::WebConfig{static_cast<uint32_t>(seed), {}},
                                   emscripten_get_now());
  if (soundRate >= 0) game->StartSound(static_cast<uint32_t>(soundRate));
  StartLoop();
}

EMSCRIPTEN_KEEPALIVE double nd_ticks() {
  if (online) return static_cast<double>(online->Ticks());
  return game ? static_cast<double>(game->Ticks()) : 0;
}

EMSCRIPTEN_KEEPALIVE int nd_held_keys() {
  return game ? static_cast<int>(game->HeldKeys()) : 0;
}

// The picture last drawn, 640 x 200, 255 for lit.
EMSCRIPTEN_KEEPALIVE const uint8_t* nd_pixels() {
  return lit.data();
}

EMSCRIPTEN_KEEPALIVE void nd_freeze() {
  if (!game) return;
  game->Freeze();
  Play();
  Show();
}

EMSCRIPTEN_KEEPALIVE void nd_start_sound(int sampleRate) {
  soundRate = sampleRate > 0 ? sampleRate : 0;
  if (game) game->StartSound(static_cast<uint32_t>(soundRate));
  if (online) online->StartSound(static_cast<uint32_t>(soundRate));
}

// Online play (index.html's "Play online"): `what` 0 makes a room, 1 joins the room `code`, 2
// watches it; `url` is the match server's WebSocket address; `ticks` > 0 stops the game
// there (the room's maker decides). The game at this keyboard ends. 0 when it cannot start
// (a bad code, an address the browser refuses), with the reason among the page's messages.
EMSCRIPTEN_KEEPALIVE int nd_online(int what, const char* code, const char* url, double ticks,
                                   int seed) {
  static std::string refused;
  nd::web::OnlineConfig config;
  config.request.what = what == 0   ? nd::net::RoomRequest::What::Create
                        : what == 1 ? nd::net::RoomRequest::What::Join
                                    : nd::net::RoomRequest::What::Watch;
  if (what != 0) {
    std::optional<std::string> parsed = nd::net::ParseRoomCode(code);
    if (!parsed) {
      std::fprintf(stderr, "novaduel: '%s' is not a room code (like K7QM-4XPZ)\n", code);
      return 0;
    }
    config.request.code = *parsed;
  }
  config.seed = static_cast<uint32_t>(seed);
  if (ticks > 0) config.stopTick = static_cast<uint64_t>(ticks);
  config.program = ND_PROGRAM_VERSION;
  std::string error;
  std::unique_ptr<nd::net::Datagram> server = nd::web::ConnectPageWebSocket(url, error);
  if (!server) {
    std::fprintf(stderr, "novaduel: %s\n", error.c_str());
    return 0;
  }
  game.reset();
  online.reset();
  Input().Clear();
  shown.fill(0);
  drawn = false;
  online = std::make_unique<nd::web::WebOnline>(std::move(server), config);
  if (soundRate > 0) online->StartSound(static_cast<uint32_t>(soundRate));
  onlineSeen = 0;
  StepOnline();
  emscripten_request_animation_frame_loop(OnOnlineFrame, nullptr);
  return 1;
}

// A step without a frame: a hidden page gets no animation frames, and the other player must
// still hear from it.
EMSCRIPTEN_KEEPALIVE void nd_online_step() {
  if (online && online->Now() != nd::web::WebOnline::Phase::Ended) StepOnline();
}

EMSCRIPTEN_KEEPALIVE void nd_online_leave() {
  if (online) online->Leave();
  nd_online_step();
}

// What the page shows of the online game: `what` 0 the phase (-1 none, then entering,
// waiting, playing, watching, ended), 1 the state in words, 2 the room's code, 3 why it ended,
// 4 the figures, 5 whether this side made the room.
EMSCRIPTEN_KEEPALIVE const char* nd_online_view(int what) {
  static std::string text;
  text.clear();
  if (!online) {
    text = what == 0 ? "-1" : "";
    return text.c_str();
  }
  switch (what) {
    case 0:
      text = std::to_string(static_cast<int>(online->Now()));
      break;
    case 1:
      text = online->Status();
      break;
    case 2:
      text = online->Code();
      break;
    case 3:
      text = online->EndMessage();
      break;
    case 4:
      text = online->Figures();
      break;
    case 5:
      text = online->Host() ? "1" : "0";
      break;
    default:
      break;
  }
  return text.c_str();
}

// The online game's replay so far (both sides' keys up to the last tick both knew); null
// before a game began.
EMSCRIPTEN_KEEPALIVE const char* nd_online_recording() {
  if (!online) return nullptr;
  std::optional<nd::host::Replay> r = online->Recording();
  if (!r) return nullptr;
  recording = nd::host::FormatReplay(*r);
  return recording.c_str();
}

EMSCRIPTEN_KEEPALIVE void nd_thaw() {
  if (game) game->Thaw(emscripten_get_now());
}

// The replay player's buttons and bar (player.js), by the commands' numbers.
EMSCRIPTEN_KEEPALIVE void nd_player(int command, double value) {
  if (!game || command < 0 || command > static_cast<int>(nd::web::PlayerCommand::TakeOver)) return;
  game->Player(static_cast<nd::web::PlayerCommand>(command),
               value > 0 ? static_cast<uint64_t>(value) : 0);
  Show();
}

// What the bar shows: -1 without a player (none, or taken over); else the tick shown, and with
// `what` 1 the last tick, 2 paused (0 or 1), 3 the speed (0..5).
EMSCRIPTEN_KEEPALIVE double nd_player_view(int what) {
  const nd::web::WebPlayer* p = game ? game->Watched() : nullptr;
  if (!p) return -1;
  constexpr uint64_t kTick = nd::machine::kGameTimerDivisor;
  switch (what) {
    case 1:
      return static_cast<double>(p->Replay().EndTime() / kTick);
    case 2:
      return p->Paused() ? 1 : 0;
    case 3:
      return p->Speed();
    default:
      return static_cast<double>(p->Replay().Now() / kTick);
  }
}

// The on-screen controls and the pads, as the page reads them.
EMSCRIPTEN_KEEPALIVE void nd_touch(int control, int down) {
  Deliver(Input().Touch(control, down != 0));
}

EMSCRIPTEN_KEEPALIVE void nd_pad(int pad, int padInput, int down) {
  Deliver(Input().Pad(pad, padInput, down != 0));
}

// The settings panel's bindings: a layout (0 classic, 1 laptop), then controls given keys of
// their own as KeyboardEvent codes, space-separated.
EMSCRIPTEN_KEEPALIVE void nd_set_layout(int laptop) {
  Input().SetLayout(laptop ? nd::input::Layout::Laptop : nd::input::Layout::Classic);
}

EMSCRIPTEN_KEEPALIVE void nd_assign_keys(int control, const char* codes) {
  std::vector<std::string> list;
  std::string code;
  for (const char* c = codes;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!code.empty()) list.push_back(code);
      code.clear();
      if (*c == '\0') break;
    } else {
      code += *c;
    }
  }
  Input().AssignKeys(control, list);
}

EMSCRIPTEN_KEEPALIVE void nd_swap_pads(int swap) {
  Input().SwapPads(swap != 0);
}

// For the panel: "left.phaser", and the keys it has now ("Q").
EMSCRIPTEN_KEEPALIVE const char* nd_control_name(int control) {
  static std::string name;
  name = control >= 0 && control < nd::input::kControls ? nd::input::ControlName(control) : "";
  return name.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* nd_control_keys(int control) {
  static std::string keys;
  keys = Input().KeysOf(control);
  return keys.c_str();
}

// The page's colour setting, by the phosphor's name; 0 for a name it does not know.
EMSCRIPTEN_KEEPALIVE int nd_set_color(const char* name) {
  const std::optional<uint32_t> rgb = nd::host::PhosphorColour(name);
  if (!rgb) return 0;
  phosphor = *rgb;
  drawn = false;
  if (game) Show();
  return 1;
}

}  // extern "C"

int main(int argc, char** argv) {
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnBlur);
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, OnVisibility);
  emscripten_set_click_callback("#fullscreen", nullptr, EM_FALSE, OnFullscreenButton);
  if (StartWithoutGame()) return 2;
  nd::web::WebOptions options;
  try {
    std::optional<std::string> replay;
    if (char* text = FetchedReplay()) {
      replay = text;
      std::free(text);
    }
    options = nd::web::ParseWebOptions(argc, argv, replay);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "novaduel: %s\n", e.what());
    return 2;
  }
  phosphor = options.phosphor;
  game = std::make_unique<WebGame>(options.config, emscripten_get_now());
  StartLoop();
  return 0;
}
