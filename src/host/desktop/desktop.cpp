#include "host/desktop/desktop.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/audio_out.hpp"
#include "host/desktop/game_runner.hpp"
#include "host/desktop/net_title.hpp"
#include "host/desktop/options.hpp"
#include "host/desktop/quiet_stderr.hpp"
#include "host/desktop/screenshot.hpp"
#include "host/desktop/sdl_keys.hpp"
#include "host/desktop/window.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/costs.hpp"

namespace nd::desktop {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr const char* kFarewell = "May the farce be with you.";

// The BIOS clock as DOS would have set it from the real-time clock: each start a new seed.
uint32_t TimeOfDayNow() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::time_t seconds = ts.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  uint64_t ms = (uint64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
                static_cast<uint64_t>(ts.tv_nsec / 1'000'000);
  return static_cast<uint32_t>(ms * pc::kPitHz / 65'536'000 % kDayCount);
}

// Drivers that never show anything: SDL falls back to them when no display can be reached.
bool ShowsPictures(const char* driver) {
  if (!driver) return false;
  std::string d = driver;
  return d != "dummy" && d != "offscreen";
}

struct Figures {
  std::map<PcKey, std::vector<double>> keyToScreenMs;
  std::vector<double> presentMs;
  uint64_t frames = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void PrintFigures(const Figures& f, const AudioOut& audio, const std::string& renderer,
                  int64_t refreshNs) {
  std::fprintf(stderr, "novaduel: drawing on the %s, refresh %.2f Hz, %llu pictures presented\n",
               renderer.c_str(), 1e9 / double(refreshNs),
               static_cast<unsigned long long>(f.frames));
  std::fprintf(stderr, "novaduel: present took median %.2f ms, max %.2f ms\n",
               Percentile(f.presentMs, 0.5), Percentile(f.presentMs, 1));
  for (const auto& [key, ms] : f.keyToScreenMs) {
    std::fprintf(stderr,
                 "novaduel: key %s%02X to screen: %zu presses, median %.2f ms, 95%% %.2f ms, "
                 "max %.2f ms\n",
                 key & kExtended ? "E0 " : "", key & 0xFF, ms.size(), Percentile(ms, 0.5),
                 Percentile(ms, 0.95), Percentile(ms, 1));
  }
  if (!audio.Figures().latencyUs.empty() || audio.Figures().frames) {
    std::vector<double> ms;
    for (int32_t us : audio.Figures().latencyUs) ms.push_back(us / 1000.0);
    std::fprintf(stderr,
                 "novaduel: sound made to device: %zu buffers of %d frames, median %.2f ms, "
                 "95%% %.2f ms, max %.2f ms; %llu underruns, %llu samples dropped\n",
                 ms.size(), audio.Figures().frames, Percentile(ms, 0.5), Percentile(ms, 0.95),
                 Percentile(ms, 1), static_cast<unsigned long long>(audio.Figures().underruns),
                 static_cast<unsigned long long>(audio.Figures().dropped));
  }
}

// What the game leaves on the screen of DOS, and the program's status.
int Finish(const RunnerResult& result) {
  switch (result.state) {
    case pc::RunState::Restarted:
      return 0;  // Ctrl+Alt+Del: the machine restarts, nothing more is said
    default:
      break;
  }
  if (result.ignoredQuit) {
    std::printf("%s\n", kFarewell);
    return 0;
  }
  if (!result.dosOutput.empty()) std::printf("%s\n", result.dosOutput.c_str());
  std::fflush(stdout);
  return result.exitStatus;
}

// Writes what the run delivered as a replay that plays it again; the exit status after it.
int Record(const std::string& path, uint32_t seed, const RunnerResult& result, int status) {
  if (path.empty()) return status;
  if (!host::WriteReplay(path, host::Replay{seed, result.delivered, result.ticks})) {
    std::fprintf(stderr, "novaduel: --record %s: cannot write there\n", path.c_str());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace

int RunDesktop(int argc, char** argv) {
  ParsedOptions parsed = ParseDesktopOptions(argc, argv);
  if (!parsed.run) return parsed.exitStatus;
  const DesktopOptions& options = parsed.options;

  RunnerConfig config;
  config.timeOfDay = TimeOfDayNow();
  if (!options.replay.empty()) {
    try {
      host::Replay replay = host::LoadReplay(options.replay);
      config.timeOfDay = replay.seed;
      config.script = std::move(replay.keys);
      config.scriptEndTick = replay.endTick.value_or(0);
    } catch (const host::ReplayError& e) {
      std::fprintf(stderr, "novaduel: %s\n", e.what());
      return 2;
    }
  }
  if (options.seed) config.timeOfDay = *options.seed;
  if (!options.record.empty() && !std::ofstream(options.record, std::ios::app)) {
    std::fprintf(stderr, "novaduel: --record %s: cannot write there\n", options.record.c_str());
    return 2;
  }
  config.recordKeys = !options.record.empty();
  config.volume = options.volume / 100.0f;
  const uint32_t seed = config.timeOfDay;
  NetTitle netTitle;
  if (options.net.Networked()) {
    config.net = options.net;
    config.onNetStatus = [&netTitle](const std::string& s) { netTitle.Set(s); };
  }

#ifdef SDL_HINT_WINDOWS_DPI_AWARENESS
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");  // real pixels on Windows too
#endif
  bool display;
  {
    QuietStderr quiet;
    display = SDL_Init(SDL_INIT_VIDEO) == 0;
  }
  if (!display) {
    std::fprintf(stderr, "novaduel: no display (%s)\n", SDL_GetError());
  } else if (!ShowsPictures(SDL_GetCurrentVideoDriver())) {
    std::fprintf(stderr, "novaduel: no display (only the %s video driver)\n",
                 SDL_GetCurrentVideoDriver());
    display = false;
  }
  Window window;
  if (display) {
    WindowConfig wc{options.scale, options.fullscreen, options.aspect, options.phosphor,
                    options.drawing};
    std::string error;
    if (!window.Open(wc, error)) {
      std::fprintf(stderr, "novaduel: no window (%s)\n", error.c_str());
      display = false;
    }
  }
  if (!display) {
    // The game starts all the same, finds no adapter and says so.
    SDL_Quit();
    config.displayPresent = false;
    GameRunner runner(std::move(config), nullptr, nullptr);
    runner.Start();
    runner.Join();
    return Record(options.record, runner.Result().agreedSeed.value_or(seed), runner.Result(),
                  Finish(runner.Result()));
  }
  SDL_StopTextInput();

  AudioOut audio;
  audio.Open();

  Uint32 endedEvent = SDL_RegisterEvents(1);
  GameRunner runner(std::move(config), &audio, [endedEvent] {
    SDL_Event e{};
    e.type = endedEvent;
    SDL_PushEvent(&e);
  });
  runner.Start();

  Figures figures;
  Picture picture{};
  uint64_t shown = 0;
  bool redraw = true;
  bool ended = false;
  bool leaving = false;
  std::vector<bool> swallowed(SDL_NUM_SCANCODES, false);  // keys we kept from the game
  std::vector<KeyProbe> answered;
  std::thread shooter;
  int64_t refresh = window.RefreshNs();
  // Present a little before the refresh, so the newest picture catches it.
  const nanoseconds margin = std::chrono::milliseconds(2);
  Steady::time_point vblank = Steady::now() + nanoseconds(refresh);

  auto handle = [&](const SDL_Event& e) {
    if (e.type == endedEvent) {
      ended = true;
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        if (!leaving) runner.Quit();
        leaving = true;
        break;
      case SDL_KEYDOWN: {
        if (e.key.repeat || leaving) break;  // the keyboard repeats by itself, like a PC's
        SDL_Scancode sc = e.key.keysym.scancode;
        bool enter = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
        if (sc == SDL_SCANCODE_F11 || (enter && (e.key.keysym.mod & KMOD_ALT))) {
          swallowed[sc] = true;
          window.ToggleFullscreen();
          redraw = true;
        } else if (sc == SDL_SCANCODE_F12) {
          swallowed[sc] = true;
          // Encoding takes a while; the window keeps answering meanwhile, so that no key press
          // is held up and squeezed together with its release. One shot at a time.
          if (shooter.joinable()) shooter.join();
          shooter = std::thread([shown = picture, &options] {
            Screenshot shot = SaveScreenshot(shown, options.phosphor, options.screenshotDir);
            if (shot.error.empty()) {
              std::printf("Screenshot saved: %s and %s\n", shot.exact.c_str(), shot.shaped.c_str());
              std::fflush(stdout);
            } else {
              std::fprintf(stderr, "novaduel: screenshot not saved: %s\n", shot.error.c_str());
            }
          });
        } else if (PcKey key = PcKeyFor(sc)) {
          runner.Press(key);
        }
        break;
      }
      case SDL_KEYUP: {
        SDL_Scancode sc = e.key.keysym.scancode;
        if (swallowed[sc]) {
          swallowed[sc] = false;
        } else if (PcKey key = PcKeyFor(sc)) {
          runner.Release(key);
        }
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            if (!leaving) runner.Quit();
            leaving = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            runner.ReleaseAll();  // no ship keeps thrusting while the player is elsewhere
            std::fill(swallowed.begin(), swallowed.end(), false);
            break;
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            refresh = window.RefreshNs();
            redraw = true;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            redraw = true;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  };

  while (!ended) {
    Steady::time_point now = Steady::now();
    Steady::time_point due = vblank - margin;
    int wait = 0;
    if (due > now) {
      wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, wait)) {
      handle(e);
      while (!ended && SDL_PollEvent(&e)) handle(e);
    }
    if (ended) break;
    if (std::string title; netTitle.Take(title)) window.SetTitle("NOVADUEL - " + title);
    now = Steady::now();
    if (now < due) continue;
    bool newer = runner.NewerPicture(shown, picture);
    if (newer || redraw) {
      Steady::time_point before = Steady::now();
      window.Present(picture, redraw);
      Steady::time_point after = Steady::now();
      redraw = false;
      ++figures.frames;
      figures.presentMs.push_back(
          std::chrono::duration<double, std::milli>(after - before).count());
      if (options.stats && newer) {
        answered.clear();
        runner.TakeAnswered(shown, answered);
        for (const KeyProbe& p : answered) {
          figures.keyToScreenMs[p.key].push_back(
              std::chrono::duration<double, std::milli>(after - p.pressedAt).count());
        }
      }
      // A present that waited has just met the refresh: the next one is a period away.
      if (after - before > std::chrono::milliseconds(1)) {
        vblank = after + nanoseconds(refresh);
        continue;
      }
    }
    vblank += nanoseconds(refresh);
    if (vblank < now) vblank = now + nanoseconds(refresh);
  }

  runner.Join();
  if (shooter.joinable()) shooter.join();
  audio.Close();
  std::string rendererName = window.Description();
  window.Close();
  SDL_Quit();
  if (options.stats) PrintFigures(figures, audio, rendererName, refresh);
  return Record(options.record, runner.Result().agreedSeed.value_or(seed), runner.Result(),
                Finish(runner.Result()));
}

}  // namespace nd::desktop
