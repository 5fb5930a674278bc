// The page's program: the game in a canvas, keys from the page, the speaker through the page's
// audio worklet. The page passes its options as arguments (see index.html).
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/web/key_codes.hpp"
#include "host/web/web_game.hpp"
#include "host/web/web_options.hpp"

namespace {

using nd::web::WebGame;

std::unique_ptr<WebGame> game;
uint32_t phosphor = 0xFFFFFF;
std::string recording;

// The page's side, in JavaScript, kept as written.
// clang-format off
// The picture into the page's canvas: the adapter's memory to pixels of the phosphor's colour,
// then scaled by whole numbers and left for the browser to fit, so pixels stay sharp.
EM_JS(void, DrawScreen, (const uint8_t* video, uint32_t rgb), {
  const screen = document.getElementById('screen');
  if (!screen) return;
  if (!Module.ndPixels) {
    Module.ndSource = document.createElement('canvas');
    Module.ndSource.width = 640;
    Module.ndSource.height = 200;
    Module.ndImage = new ImageData(640, 200);
    Module.ndPixels = new Uint32Array(Module.ndImage.data.buffer);
  }
  const px = Module.ndPixels;
  const lit = 0xFF000000 | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  const dark = 0xFF000000;
  for (let y = 0; y < 200; y++) {
    const row = video + 8192 * (y & 1) + 80 * (y >> 1);
    let o = y * 640;
    for (let b = 0; b < 80; b++) {
      const bits = HEAPU8[row + b];
      for (let m = 0x80; m; m >>= 1) px[o++] = (bits & m) ? lit : dark;
    }
  }
  Module.ndSource.getContext('2d').putImageData(Module.ndImage, 0, 0);
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.ceil(screen.clientWidth * ratio / 640)) * 640;
  const h = Math.max(1, Math.ceil(screen.clientHeight * ratio / 200)) * 200;
  if (screen.width != w || screen.height != h) {
    screen.width = w;
    screen.height = h;
  }
  const ctx = screen.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(Module.ndSource, 0, 0, w, h);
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

// clang-format on

std::array<uint8_t, nd::pc::kVideoBytes> shown{};
bool drawn = false;

void Show() {
  if (drawn && game->Video() == shown) return;
  shown = game->Video();
  drawn = true;
  DrawScreen(shown.data(), phosphor);
}

void Play() {
  std::vector<int16_t>& sound = game->Sound();
  PlaySound(sound.data(), static_cast<int>(sound.size()));
  sound.clear();
}

EM_BOOL OnFrame(double, void*) {
  game->Frame(emscripten_get_now());
  Play();
  Show();
  if (game->Stopped()) {
    ShowEnded();
    return EM_FALSE;
  }
  return EM_TRUE;
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  const nd::input::PcKey key = nd::web::PcKeyForCode(e->code);
  if (key != nd::input::kNoKey) {
    // The browser repeats a held key by itself; the PC's keyboard has its own repeat.
    if (type == EMSCRIPTEN_EVENT_KEYDOWN && !e->repeat) game->Press(key, emscripten_get_now());
    if (type == EMSCRIPTEN_EVENT_KEYUP) game->Release(key, emscripten_get_now());
  }
  // The game's keys are not the browser's (F1 help, F5 reload, Backspace, Space scrolling),
  // nor is anything held with Ctrl; the browser keeps the few it never gives up.
  return key != nd::input::kNoKey || e->ctrlKey;
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void*) {
  game->ReleaseAll(emscripten_get_now());
  return EM_FALSE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  if (e->hidden) {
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

EMSCRIPTEN_KEEPALIVE const char* nd_recording() {
  recording = nd::host::FormatReplay(game->Recording());
  return recording.c_str();
}

EMSCRIPTEN_KEEPALIVE double nd_ticks() {
  return static_cast<double>(game->Ticks());
}

EMSCRIPTEN_KEEPALIVE int nd_held_keys() {
  return static_cast<int>(game->HeldKeys());
}

EMSCRIPTEN_KEEPALIVE void nd_freeze() {
  game->Freeze();
  Play();
  Show();
}

EMSCRIPTEN_KEEPALIVE void nd_start_sound(int sampleRate) {
  game->StartSound(sampleRate > 0 ? static_cast<uint32_t>(sampleRate) : 0);
}

EMSCRIPTEN_KEEPALIVE void nd_thaw() {
  game->Thaw(emscripten_get_now());
}

}  // extern "C"

int main(int argc, char** argv) {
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

  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKey);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnBlur);
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, OnVisibility);
  emscripten_set_click_callback("#fullscreen", nullptr, EM_FALSE, OnFullscreenButton);
  // The first picture at once, not a frame later.
  OnFrame(0, nullptr);
  emscripten_request_animation_frame_loop(OnFrame, nullptr);
  return 0;
}
