#include "host/desktop/desktop.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/common/message_overlay.hpp"
#include "host/common/seek_bar.hpp"
#include "host/desktop/audio_out.hpp"
#include "host/desktop/game_runner.hpp"
#include "host/desktop/key_test.hpp"
#include "host/desktop/net_title.hpp"
#include "host/desktop/online_screen.hpp"
#include "host/desktop/options.hpp"
#include "host/desktop/pads.hpp"
#include "host/desktop/quiet_stderr.hpp"
#include "host/desktop/screenshot.hpp"
#include "host/desktop/setup_screen.hpp"
#include "host/desktop/steady_ns.hpp"
#include "host/desktop/window.hpp"
#include "host/desktop/window_wakeup.hpp"
#include "host/input/held_keys.hpp"
#include "host/replay/replay_file.hpp"
#include "host/replay/replay_format.hpp"
#include "machine/costs.hpp"

namespace nd::desktop {

namespace {

using Steady = std::chrono::steady_clock;

constexpr const char* kFarewell = "May the farce be with you.";
// Over the picture while the game stands paused, which it does without a word of its own.
constexpr const char* kPausedText = "Paused \u2014 F7 goes on";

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

// F9 and F10, which the game never reads, step the loudness down and up.
constexpr int kVolumeStep = 10;

std::string VolumeText(int volume, bool device) {
  std::string text = "Volume " + std::to_string(volume) + " %";
  if (volume == 0) text += " (silent)";
  if (!device) text += " (no sound device)";
  return text;
}

// The replay player's keys, while a replay is watched.
using host::PlayerKey;

constexpr uint64_t kJumpTicks = 10 * pc::kPitHz / machine::kGameTimerDivisor;  // 10 s

std::optional<PlayerKey> PlayerKeyFor(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_SPACE:
      return PlayerKey{PlayerCommand::PauseOrGo, 0, false};
    case SDL_SCANCODE_LEFT:
      return PlayerKey{PlayerCommand::StepBack, 0, true};
    case SDL_SCANCODE_RIGHT:
      return PlayerKey{PlayerCommand::StepOn, 0, true};
    case SDL_SCANCODE_PAGEUP:
      return PlayerKey{PlayerCommand::Back, kJumpTicks, true};
    case SDL_SCANCODE_PAGEDOWN:
      return PlayerKey{PlayerCommand::On, kJumpTicks, true};
    case SDL_SCANCODE_HOME:
      return PlayerKey{PlayerCommand::ToStart, 0, false};
    case SDL_SCANCODE_END:
      return PlayerKey{PlayerCommand::ToEnd, 0, false};
    case SDL_SCANCODE_T:
      return PlayerKey{PlayerCommand::TakeOver, 0, false};
    default:
      break;
  }
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_6) {
    return PlayerKey{PlayerCommand::Speed, static_cast<uint64_t>(sc - SDL_SCANCODE_1), false};
  }
  return std::nullopt;
}

// Why SDL found no display, in the player's terms; the game's own no-adapter text follows.
void SayNoDisplay() {
  const char* x = std::getenv("DISPLAY");
  if (x && *x) {
    std::fprintf(stderr, "novaduel: cannot open the X display %s\n", x);
  } else {
    std::fprintf(stderr, "novaduel: no display: DISPLAY is not set\n");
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

// Ends the recording with the run's last tick; the exit status after it.
// A local game's recording grows as it goes. A networked one knows its keys for sure only at
// the end (a rolled-back prediction is no key anyone pressed), so it is written whole then,
// under the seed the host chose. A game that never had its window records nothing, and the
// file named keeps what it held.
int Record(const DesktopOptions& options, uint32_t seed, host::RecordingWriter& recording,
           const RunnerResult& result, int status, bool windowed) {
  if (options.record.empty()) return status;
  if (!windowed) {
    std::fprintf(stderr, "novaduel: --record %s: nothing recorded without a window\n",
                 options.record.c_str());
    return status;
  }
  std::string error;
  bool written;
  if (options.net.Online()) {
    host::Replay log{result.agreedSeed.value_or(seed), result.delivered, result.ticks, {}};
    written = host::WriteReplay(options.record, log, &error);
  } else {
    written = recording.Finish(result.ticks);
    error = recording.Error();
    if (!written && !recording.SideFile().empty()) {
      error += "; what was recorded is in " + recording.SideFile();
    }
  }
  if (!written) {
    std::fprintf(stderr, "novaduel: --record: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  return status;
}

// A closed terminal (SIGHUP) and SIGQUIT leave the way SIGTERM does, through the game's own
// way out, so that the recording gets its end. SDL looks after SIGTERM and SIGINT itself.
volatile std::sig_atomic_t hangUp = 0;

void OnHangUp(int) {
  hangUp = 1;
}

void CatchHangUp() {
  struct sigaction action {};
  action.sa_handler = OnHangUp;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
}

}  // namespace

int RunDesktop(int argc, char** argv) {
  ParsedOptions parsed = ParseDesktopOptions(argc, argv);
  if (!parsed.run) return parsed.exitStatus;
  DesktopOptions& options = parsed.options;

  RunnerConfig config;
  config.timeOfDay = TimeOfDayNow();
  if (!options.replay.empty()) {
    try {
      host::Replay replay = host::LoadReplay(options.replay);
      config.timeOfDay = replay.seed;
      for (const std::string& w : replay.warnings)
        std::fprintf(stderr, "novaduel: %s\n", w.c_str());
      if (!replay.endTick) {
        std::fprintf(stderr,
                     "novaduel: %s: warning: no 'end': the recording was cut off; it plays to its "
                     "last key\n",
                     options.replay.c_str());
      }
      if (options.seed) replay.seed = *options.seed;
      // Over the network a replay's keys are the local side's; otherwise it is watched.
      if (options.net.Networked()) {
        config.script = std::move(replay.keys);
        config.scriptEndTick = replay.endTick.value_or(0);
      } else {
        config.player = std::move(replay);
      }
    } catch (const host::ReplayError& e) {
      std::fprintf(stderr, "novaduel: %s\n", e.what());
      return 2;
    }
  }
  if (options.seed) config.timeOfDay = *options.seed;
  host::RecordingWriter recording;
  CatchHangUp();
  config.volume = options.volume / 100.0f;
  const uint32_t seed = config.timeOfDay;
  NetTitle netTitle;
  auto useNet = [&] {
    if (!options.net.Online()) return;
    config.net = options.net;
    config.onNetStatus = [&netTitle](const std::string& s) { netTitle.Set(s); };
    config.onRoomCode = [&netTitle](const std::string& code) { netTitle.SetRoomCode(code); };
  };
  useNet();

#ifdef SDL_HINT_WINDOWS_DPI_AWARENESS
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");  // real pixels on Windows too
#endif
  bool display;
  {
    QuietStderr quiet;
    display = SDL_Init(SDL_INIT_VIDEO) == 0;
  }
  if (!display) {
    SayNoDisplay();
  } else if (!ShowsPictures(SDL_GetCurrentVideoDriver())) {
    // Asked for by name, or what SDL fell back to when the display would not open.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked) {
      std::fprintf(stderr, "novaduel: no display (only the %s video driver)\n",
                   SDL_GetCurrentVideoDriver());
    } else {
      SayNoDisplay();
    }
    display = false;
  }
  WindowConfig wc{options.scale,   options.fullscreen, options.aspect, options.phosphor,
                  options.drawing, std::nullopt,       options.crt};
  if (options.keyTest || options.setup || options.online) {
    if (!display) {
      std::fputs(options.setup    ? "novaduel: --setup needs a display\n"
                 : options.online ? "novaduel: --online needs a display\n"
                                  : "novaduel: the key tester needs a display\n",
                 stderr);
      return 1;
    }
  }
  if (options.keyTest || options.setup) {
    return options.setup ? RunSetup(wc, options) : RunKeyTest(wc, options);
  }
  Window window;
  if (display) {
    wc.saved = host::LoadWindowState(host::WindowStatePath());
    if (wc.saved && wc.saved->fullscreen) wc.fullscreen = true;
    // The loudness F9 and F10 left last time, unless the command line names one.
    if (wc.saved && wc.saved->volume && !options.volumeGiven) {
      config.volume = *wc.saved->volume / 100.0f;
    }
    std::string error;
    if (!window.Open(wc, error)) {
      std::fprintf(stderr, "novaduel: no window (%s)\n", error.c_str());
      if (options.online) {
        SDL_Quit();
        return 1;
      }
      display = false;
    }
  }
  // The online window chooses the room in the game's own window, which then shows the game.
  if (display && options.online) {
    std::optional<OnlineChoice> chosen = RunOnline(window, options);
    if (!chosen) {
      window.Close();
      SDL_Quit();
      return 0;
    }
    std::string line = "novaduel";
    for (const std::string& a : chosen->Arguments()) line += " " + a;
    std::printf("Starting as %s\n", line.c_str());
    std::fflush(stdout);
    options.net = chosen->Options(options.net);
    useNet();
  }
  if (!display) {
    // The game starts all the same, finds no adapter and says so.
    SDL_Quit();
    config.displayPresent = false;
    GameRunner runner(std::move(config), nullptr, nullptr);
    runner.Start();
    runner.Join();
    return Record(options, seed, recording, runner.Result(), Finish(runner.Result()), false);
  }
  SDL_StopTextInput();

  host::MessageOverlay messages;
  AudioOut audio;
  if (!audio.Open(options.stats)) messages.Show("No sound device: playing silently", SteadyNs());
  if (!window.Notice().empty()) {
    std::fprintf(stderr, "novaduel: %s\n", window.Notice().c_str());
    messages.Show(window.Notice(), SteadyNs());
  }
  int volume = static_cast<int>(std::lround(config.volume * 100));
  // What the next start restores: the volume set here with F9 or F10, else what was kept.
  std::optional<int> keptVolume = wc.saved ? wc.saved->volume : std::nullopt;
  // Only now, with the window and the sound up, is the recording begun: a start that fails
  // costs no file, and the file named is replaced only by a whole recording at the exit.
  if (!options.record.empty() && !options.net.Online()) {
    if (!recording.Open(options.record, config.timeOfDay)) {
      std::fprintf(stderr, "novaduel: --record: %s\n", recording.Error().c_str());
      audio.Close();
      window.Close();
      SDL_Quit();
      return 2;
    }
    config.recordKeys = true;
    config.recording = &recording;
    config.onRecordingFailed = [&messages, &recording](const std::string& error) {
      std::fprintf(stderr,
                   "novaduel: --record: %s; recording stopped, what was recorded is in %s\n",
                   error.c_str(), recording.SideFile().c_str());
      // It stays on the screen: every key from here on goes unrecorded.
      messages.SetStatus("Recording stopped: " + error);
    };
  }

  const int64_t refresh = window.RefreshNs();
  config.framePeriodNs = refresh;
  const Uint32 endedEvent = SDL_RegisterEvents(2);
  const Uint32 pictureEvent = endedEvent + 1;
  auto post = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  };
  WindowWakeup wakeup;
  wakeup.Open(window.Handle(), pictureEvent);
  GameRunner runner(
      std::move(config), &audio, [=] { post(endedEvent); }, [&wakeup] { wakeup.Notify(); });
  runner.Start();

  input::HeldKeys held([&runner](PcKey key, bool down) {
    if (down) {
      runner.Press(key);
    } else {
      runner.Release(key);
    }
  });
  Pads pads(options.pads, options.swapPads, held);
  pads.Open();

  Figures figures;
  Picture picture{};
  Picture composed{};
  uint64_t shown = 0;
  uint64_t messagesShown = messages.Version();
  bool redraw = true;
  bool paused = false;
  Steady::time_point lastPresent{};
  std::string netStatus;  // waiting, or a poor connection
  bool ended = false;
  bool leaving = false;
  std::vector<bool> swallowed(SDL_NUM_SCANCODES, false);  // keys we kept from the game
  std::vector<KeyProbe> answered;
  std::thread shooter;
  // The replay player: what its bar shows, and when a player key or a click last showed it.
  PlayerView view = runner.PlayerState();
  bool watching = view.active;
  int64_t barShownAt = SteadyNs();
  bool barDrawn = false;
  PlayerView viewDrawn;

  auto handle = [&](const SDL_Event& e) {
    if (e.type == endedEvent) {
      ended = true;
      return;
    }
    if (e.type == pictureEvent) return;  // what it brings is looked at after the events
    switch (e.type) {
      case SDL_QUIT:
        if (!leaving) runner.Quit();
        leaving = true;
        break;
      case SDL_KEYDOWN: {
        if (leaving) break;
        SDL_Scancode sc = e.key.keysym.scancode;
        if (watching) {
          if (std::optional<PlayerKey> k = PlayerKeyFor(sc)) {
            swallowed[sc] = true;
            if (!e.key.repeat || k->repeats) runner.Player(k->command, k->value);
            barShownAt = SteadyNs();
            break;
          }
        }
        if (e.key.repeat) break;  // the keyboard repeats by itself, like a PC's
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
          shooter = std::thread([shown = picture, &options, &messages] {
            Screenshot shot = SaveScreenshot(shown, options.phosphor, options.screenshotDir);
            if (shot.error.empty()) {
              std::printf("Screenshot saved: %s and %s\n", shot.exact.c_str(), shot.shaped.c_str());
              std::fflush(stdout);
              const char* home = std::getenv("HOME");
              messages.Show(SavedText(shot, home ? home : ""), SteadyNs());
            } else {
              std::fprintf(stderr, "novaduel: screenshot not saved: %s\n", shot.error.c_str());
              messages.Show("Screenshot not saved: " + shot.error, SteadyNs());
            }
          });
        } else if (sc == SDL_SCANCODE_F9 || sc == SDL_SCANCODE_F10) {
          swallowed[sc] = true;
          volume =
              std::clamp(volume + (sc == SDL_SCANCODE_F9 ? -kVolumeStep : kVolumeStep), 0, 100);
          runner.SetVolume(volume);
          keptVolume = volume;
          messages.Show(VolumeText(volume, audio.IsOpen()), SteadyNs());
        } else {
          held.Down(sc, options.keys.Sends(sc));
        }
        break;
      }
      case SDL_KEYUP: {
        SDL_Scancode sc = e.key.keysym.scancode;
        if (swallowed[sc]) {
          swallowed[sc] = false;
        } else {
          held.Up(sc);
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (watching && e.button.button == SDL_BUTTON_LEFT) {
          int w = 0, h = 0;
          SDL_GetWindowSize(window.Handle(), &w, &h);
          const SDL_Rect area = PictureArea(w, h, options.aspect);
          if (area.w > 0 && area.h > 0) {
            const int x = (e.button.x - area.x) * 640 / area.w;
            const int y = (e.button.y - area.y) * 200 / area.h;
            const bool barUp = SteadyNs() - barShownAt < host::MessageOverlay::kShowNs;
            if (std::optional<uint64_t> tick = host::SeekBarTick(x, y, view.end); tick && barUp) {
              runner.Player(PlayerCommand::SeekTo, *tick);
            }
          }
          barShownAt = SteadyNs();
        }
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            if (!leaving) runner.Quit();
            leaving = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            runner.ReleaseAll();  // no ship keeps thrusting while the player is elsewhere
            held.Forget();
            std::fill(swallowed.begin(), swallowed.end(), false);
            break;
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            redraw = true;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            window.Resized();
            redraw = true;
            break;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_RESTORED:
            redraw = true;
            break;
          default:
            break;
        }
        break;
      default: {
        std::string said;
        if (pads.Handle(e, said) && !said.empty()) {
          std::fprintf(stderr, "novaduel: %s\n", said.c_str());
          messages.Show(said, SteadyNs());
        }
        break;
      }
    }
  };

  while (!ended) {
    if (hangUp && !leaving) {
      runner.Quit();
      leaving = true;
    }
    // Asleep until something happens: a picture from the game thread (at most one per
    // refresh), a key, the window, or a message running out.
    SDL_Event e;
    const bool barUp = watching && SteadyNs() - barShownAt < host::MessageOverlay::kShowNs;
    // The CRT look's afterglow fades a step each refresh, the picture standing still or not.
    const int waitMs = window.Fading() ? std::max<int>(1, static_cast<int>(refresh / 1'000'000))
                       : messages.Empty() && !barUp ? 250
                                                    : 20;
    if (wakeup.Wait(e, waitMs)) {
      handle(e);
      while (!ended && SDL_PollEvent(&e)) handle(e);
    }
    if (ended) break;
    // A new room's code goes on the clipboard, to be passed on to the other player.
    if (std::string code; netTitle.TakeRoomCode(code)) SDL_SetClipboardText(code.c_str());
    if (std::string title; netTitle.Take(title)) {
      window.SetTitle("NOVADUEL - " + title);
      // Waiting and a poor connection stay on the screen; being connected is said once.
      const bool fine = title.rfind("connected", 0) == 0;
      netStatus = fine ? "" : title;
      if (fine) messages.Show(title, SteadyNs());
    }
    bool newer = runner.NewerPicture(shown, picture);
    if (newer) paused = runner.Paused();
    messages.SetStatus(paused && !netStatus.empty() ? netStatus + "; " + kPausedText
                       : paused                     ? std::string(kPausedText)
                                                    : netStatus);
    messages.Expire(SteadyNs());
    bool noted = messages.Version() != messagesShown;
    const bool fadeDue = window.Fading() &&
                         Steady::now() - lastPresent >= std::chrono::nanoseconds(refresh * 9 / 10);
    if (watching) {
      view = runner.PlayerState();
      watching = view.active;  // until it is taken over
    }
    const bool bar =
        watching && view.active && SteadyNs() - barShownAt < host::MessageOverlay::kShowNs;
    noted = noted || bar != barDrawn || (bar && !(view == viewDrawn));
    if (!newer && !redraw && !noted && !fadeDue) continue;
    messagesShown = messages.Version();
    composed = picture;
    messages.DrawOver(composed);
    if (bar) {
      host::DrawSeekBar(composed, {view.now, view.end, view.paused, view.speed});
    }
    barDrawn = bar;
    viewDrawn = view;
    Steady::time_point before = Steady::now();
    window.Present(composed, redraw);
    Steady::time_point after = Steady::now();
    lastPresent = after;
    redraw = false;
    ++figures.frames;
    if (options.stats) {  // an hour's timings would be megabytes nobody reads
      figures.presentMs.push_back(
          std::chrono::duration<double, std::milli>(after - before).count());
    }
    // Taken with or without --stats: the presses a picture answers would pile up otherwise.
    if (newer) {
      answered.clear();
      runner.TakeAnswered(shown, answered);
    }
    if (options.stats && newer) {
      for (const KeyProbe& p : answered) {
        figures.keyToScreenMs[p.key].push_back(
            std::chrono::duration<double, std::milli>(after - p.pressedAt).count());
      }
    }
  }

  runner.Join();
  if (shooter.joinable()) shooter.join();
  pads.Close();
  audio.Close();
  std::string rendererName = window.Description();
  SDL_Rect place = window.WindowedBounds();
  host::SaveWindowState(host::WindowStatePath(),
                        {place.x, place.y, place.w, place.h, window.Fullscreen(), keptVolume});
  window.Close();
  SDL_Quit();
  if (options.stats) PrintFigures(figures, audio, rendererName, refresh);
  return Record(options, seed, recording, runner.Result(), Finish(runner.Result()), true);
}

}  // namespace nd::desktop
