#pragma once
// The window: the 640 x 200 picture at the 4:3 shape of the monitor it was made for, scaled
// sharply (whole-number nearest-neighbour to an intermediate size, then linear to the window),
// centred with black around it.
//
// Two ways to draw it. With a graphics processor the scaling runs there and each picture is
// presented at the display's refresh. Without one (a software OpenGL, a virtual display) the
// processor would spend far more on a whole-window redraw than the game costs, so the CPU
// scales only the rows that changed and hands just those to the window system.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/common/window_state.hpp"
#include "host/desktop/crt_look.hpp"
#include "host/desktop/game_runner.hpp"
#include "host/desktop/sharp_scaler.hpp"
#include "host/desktop/window_size.hpp"

namespace nd::desktop {

enum class Drawing { Auto, Gpu, Cpu };

struct WindowConfig {
  int scale = 0;  // 0: the largest whole-number size that fits the desktop comfortably;
                  // input::kScaleFit: the largest of any size
  bool fullscreen = false;
  bool aspect = true;            // false: square pixels
  uint32_t phosphor = 0xFFFFFF;  // the lit colour, 0xRRGGBB
  Drawing drawing = Drawing::Auto;
  // Where the window was last time; used when no scale is asked for and it still fits.
  std::optional<host::WindowState> saved;
  bool crt = false;  // the CRT look: scanlines, glow and afterglow
};

// Where the picture goes in an output of w x h pixels: the largest area of the picture's shape
// that fits, centred.
SDL_Rect PictureArea(int w, int h, bool aspect);

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() { Close(); }

  // False with `error` set when no window can be shown.
  bool Open(const WindowConfig& config, std::string& error);
  void Close();

  // Shows the picture; `whole` after a resize or an expose, when every pixel must be redrawn.
  // With vsync this returns at the display's refresh.
  void Present(const Picture& picture, bool whole);
  // The CRT look's afterglow is still fading: present again at the next refresh, even with
  // the same picture.
  bool Fading() const { return config_.crt && crtLevels_.Fading(); }
  void ToggleFullscreen();
  // After the window's size changed.
  void Resized();
  void SetFullscreen(bool on);
  bool Fullscreen() const { return fullscreen_; }
  // Where the window is, or was before it went fullscreen: what the next start restores.
  SDL_Rect WindowedBounds() const;
  void SetTitle(const std::string& title);
  // The display's refresh period in nanoseconds (60 Hz when it does not say).
  int64_t RefreshNs() const;
  std::string Description() const;
  // Why the window is not the size that was asked for; empty when it is.
  const std::string& Notice() const { return notice_; }
  SDL_Window* Handle() const { return window_; }

 private:
  bool OpenRenderer(bool allowSoftwareGl, std::string& error);
  void PresentGpu(const Picture& picture);
  void PresentCpu(const Picture& picture, bool whole);
  bool PrepareIntermediate(int sx, int sy);
  void PresentGpuCrt();
  void PresentCpuCrt(SDL_Surface* surface, bool whole);

  WindowConfig config_;
  SDL_Window* window_ = nullptr;
  bool fullscreen_ = false;
  std::string notice_;
  SDL_Rect windowed_{};

  // Graphics processor.
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;       // 640 x 200, one texel per pixel
  SDL_Texture* intermediate_ = nullptr;  // whole multiples of it, nearest-neighbour
  int intermediateX_ = 0;
  int intermediateY_ = 0;
  bool targets_ = false;
  std::array<uint32_t, 2> colours_{};

  // Processor.
  SharpScaler scaler_;
  Picture drawn_{};
  int surfaceW_ = -1;
  int surfaceH_ = -1;
  SDL_Rect area_{};

  // The CRT look, either way.
  CrtLevels crtLevels_;
  CrtDrawing crtDrawing_;
  SDL_Texture* crtTexture_ = nullptr;  // 640 x 600: three rows for each of the picture's
  std::array<uint32_t, 257> crtShades_{};
  std::vector<uint32_t> crtPixels_;  // the texture's pixels, kept to send changed rows alone
};

}  // namespace nd::desktop
