#include "host/desktop/window.hpp"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/input/settings.hpp"

namespace nd::desktop {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 200;

// The picture's shape on the screen: 4:3, or 640:200 with square pixels.
void Shape(bool aspect, int& w, int& h) {
  w = aspect ? 4 : kWidth;
  h = aspect ? 3 : kHeight;
}

// An OpenGL that runs on the processor: drawing through it costs more than drawing directly.
bool SoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  auto name = reinterpret_cast<const char*>(getString(GL_RENDERER));
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (std::strstr(name, soft)) return true;
  }
  return false;
}

// Whether a graphics processor could be drawing for us. On Linux every hardware OpenGL goes
// through a DRM render node or NVIDIA's device; without either, OpenGL can only be a software
// one, and loading it just to find that out would leave its library and its idle worker
// threads in the process for good (about 30 threads and 40 MB).
bool MayHaveGpu() {
#ifdef __linux__
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", ec);
#else
  return true;
#endif
}

// A saved place is taken only while it still lies on the desktop (a monitor may have gone).
bool FitsOn(const host::WindowState& saved, const SDL_Rect& usable) {
  return saved.width >= kMinWindowWidth && saved.height >= kMinWindowHeight &&
         saved.width <= usable.w && saved.height <= usable.h && saved.x >= usable.x &&
         saved.y >= usable.y && saved.x + saved.width <= usable.x + usable.w &&
         saved.y + saved.height <= usable.y + usable.h;
}

}  // namespace

SDL_Rect PictureArea(int w, int h, bool aspect) {
  int sw, sh;
  Shape(aspect, sw, sh);
  SDL_Rect r;
  if (int64_t{w} * sh >= int64_t{h} * sw) {  // wider than the picture: bars left and right
    r.h = h;
    r.w = static_cast<int>((int64_t{h} * sw + sh / 2) / sh);
  } else {
    r.w = w;
    r.h = static_cast<int>((int64_t{w} * sh + sw / 2) / sw);
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

bool Window::Open(const WindowConfig& config, std::string& error) {
  config_ = config;
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  const bool fit = config.scale == input::kScaleFit;
  ScaleChoice choice = ChooseScale(fit ? 0 : config.scale, usable.w, usable.h, config.aspect);
  notice_ = choice.notice;
  SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                 kBaseWidth * choice.scale, BaseHeight(config.aspect) * choice.scale};
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fit) {
    // The whole desktop's height (or width), drawn as sharply as fullscreen draws it; a
    // window manager maximises it so that its title bar stays on the screen too.
    FitSize size = FitDesktop(usable.w, usable.h, config.aspect);
    place = {usable.x + (usable.w - size.width) / 2, usable.y + (usable.h - size.height) / 2,
             size.width, size.height};
    flags |= SDL_WINDOW_MAXIMIZED;
  } else if (config.saved && !config.scale && FitsOn(*config.saved, usable)) {
    place = {config.saved->x, config.saved->y, config.saved->width, config.saved->height};
  }
  window_ = SDL_CreateWindow("NOVADUEL", place.x, place.y, place.w, place.h, flags);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinWindowWidth, kMinWindowHeight);
  if (config.fullscreen) SetFullscreen(true);
  if (config.drawing == Drawing::Gpu || (config.drawing == Drawing::Auto && MayHaveGpu())) {
    if (OpenRenderer(config.drawing == Drawing::Gpu, error)) return true;
    if (config.drawing == Drawing::Gpu) {
      Close();
      return false;
    }
  }
  // The window system's own image of the window, not a texture that SDL would otherwise
  // draw it through.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->format->BytesPerPixel != 4) {
    error = surface ? "the window's pixels are not 32 bits" : SDL_GetError();
    Close();
    return false;
  }
  Present(drawn_, true);
  return true;
}

bool Window::OpenRenderer(bool allowSoftwareGl, std::string& error) {
  renderer_ = SDL_CreateRenderer(
      window_, -1,
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) {
    error = SDL_GetError();
    return false;
  }
  if (!allowSoftwareGl && SoftwareOpenGl(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kWidth, kHeight);
  if (!picture_) {
    error = SDL_GetError();
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  if (config_.crt) {
    crtTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                    kWidth, kHeight * kCrtTextureRows);
    if (!crtTexture_) {
      error = SDL_GetError();
      SDL_DestroyTexture(picture_);
      SDL_DestroyRenderer(renderer_);
      picture_ = nullptr;
      renderer_ = nullptr;
      return false;
    }
    SDL_SetTextureScaleMode(crtTexture_, SDL_ScaleModeLinear);  // the soft half of the look
    crtShades_ = CrtShades(config_.phosphor);
    crtPixels_.assign(static_cast<size_t>(kWidth * kHeight * kCrtTextureRows), 0xFF000000u);
    SDL_UpdateTexture(crtTexture_, nullptr, crtPixels_.data(), kWidth * 4);
  }
  targets_ = SDL_RenderTargetSupported(renderer_);
  colours_ = {0xFF000000u, 0xFF000000u | (config_.phosphor & 0xFFFFFF)};
  // Black at once, before the first picture arrives.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void Window::Close() {
  if (crtTexture_) SDL_DestroyTexture(crtTexture_);
  crtTexture_ = nullptr;
  if (intermediate_) SDL_DestroyTexture(intermediate_);
  if (picture_) SDL_DestroyTexture(picture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  intermediate_ = picture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  intermediateX_ = intermediateY_ = 0;
  surfaceW_ = surfaceH_ = -1;
}

void Window::Present(const Picture& picture, bool whole) {
  if (config_.crt) {
    if (whole) crtLevels_.Invalidate();
    crtLevels_.Step(picture);
  }
  if (renderer_ && config_.crt) {
    PresentGpuCrt();
  } else if (renderer_) {
    PresentGpu(picture);
  } else if (window_) {
    PresentCpu(picture, whole);
  }
}

bool Window::PrepareIntermediate(int sx, int sy) {
  if (intermediate_ && sx == intermediateX_ && sy == intermediateY_) return true;
  if (intermediate_) SDL_DestroyTexture(intermediate_);
  intermediate_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    kWidth * sx, kHeight * sy);
  if (!intermediate_) {
    intermediateX_ = intermediateY_ = 0;
    return false;
  }
  SDL_SetTextureScaleMode(intermediate_, SDL_ScaleModeLinear);
  intermediateX_ = sx;
  intermediateY_ = sy;
  return true;
}

void Window::PresentGpu(const Picture& picture) {
  void* pixels;
  int pitch;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = picture.data() + 8192 * (y % 2) + 80 * (y / 2);
      auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int b = 0; b < kWidth / 8; ++b) {
        uint8_t bits = row[b];
        for (int i = 0; i < 8; ++i) *out++ = colours_[(bits >> (7 - i)) & 1];
      }
    }
    SDL_UnlockTexture(picture_);
  }

  int w, h;
  SDL_GetRendererOutputSize(renderer_, &w, &h);  // real pixels, on a high-DPI display too
  SDL_Rect area = PictureArea(w, h, config_.aspect);
  // The smallest whole multiples that reach the area: every pixel the same size, and the last,
  // linear step only ever shrinks a little, so edges stay crisp.
  int sx = std::max(1, (area.w + kWidth - 1) / kWidth);
  int sy = std::max(1, (area.h + kHeight - 1) / kHeight);
  bool exact = area.w == kWidth * sx && area.h == kHeight * sy;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (!exact && targets_ && PrepareIntermediate(sx, sy)) {
    SDL_SetRenderTarget(renderer_, intermediate_);
    SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, intermediate_, nullptr, &area);
  } else {
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, picture_, nullptr, &area);
  }
  SDL_RenderPresent(renderer_);
}

void Window::PresentGpuCrt() {
  // Only what changed is worked out and sent to the graphics processor.
  constexpr int kPitch = kWidth * 4;
  std::array<std::pair<int, int>, 40> runs;
  for (int y = 0; y < kHeight; ++y) {
    if (!crtLevels_.Changed(y)) continue;
    uint32_t* rows = &crtPixels_[static_cast<size_t>(y * kCrtTextureRows * kWidth)];
    const int count = ColumnRuns(crtLevels_.ChangedBytes(y), runs);
    for (int r = 0; r < count; ++r) {
      const auto columns = runs[static_cast<size_t>(r)];
      CrtTextureRow(crtLevels_, y, columns, crtShades_, rows, kPitch);
      SDL_Rect box{columns.first, y * kCrtTextureRows, columns.second - columns.first,
                   kCrtTextureRows};
      SDL_UpdateTexture(crtTexture_, &box, rows + columns.first, kPitch);
    }
  }
  int w, h;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  SDL_Rect area = PictureArea(w, h, config_.aspect);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, crtTexture_, nullptr, &area);
  SDL_RenderPresent(renderer_);
}

void Window::PresentCpu(const Picture& picture, bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after every resize
  if (!surface) return;
  if (surface->w != surfaceW_ || surface->h != surfaceH_) {
    surfaceW_ = surface->w;
    surfaceH_ = surface->h;
    area_ = PictureArea(surface->w, surface->h, config_.aspect);
    const SDL_PixelFormat* format = surface->format;
    auto map = [format](uint32_t rgb) {
      return SDL_MapRGB(format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                        static_cast<Uint8>(rgb));
    };
    if (config_.crt) {
      crtDrawing_.Configure(area_.w, area_.h, config_.phosphor, map);
    } else {
      scaler_.Configure(area_.w, area_.h, config_.phosphor, map);
    }
    whole = true;
  }
  if (config_.crt) {
    PresentCpuCrt(surface, whole);
    return;
  }
  Changes changes = whole ? Everything() : Compare(picture, drawn_);
  if (Unchanged(changes)) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  auto* origin = static_cast<uint8_t*>(surface->pixels) + area_.y * surface->pitch + area_.x * 4;
  std::vector<Box> boxes =
      scaler_.Draw(picture, changes, reinterpret_cast<uint32_t*>(origin), surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  drawn_ = picture;
  if (whole) {
    SDL_UpdateWindowSurface(window_);
    return;
  }
  std::vector<SDL_Rect> rects;
  for (const Box& b : boxes) rects.push_back({area_.x + b.x, area_.y + b.y, b.w, b.h});
  if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }
}

void Window::PresentCpuCrt(SDL_Surface* surface, bool whole) {
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  auto* origin = static_cast<uint8_t*>(surface->pixels) + area_.y * surface->pitch + area_.x * 4;
  std::vector<CrtDrawing::Box> boxes =
      crtDrawing_.Draw(crtLevels_, whole, reinterpret_cast<uint32_t*>(origin), surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
    return;
  }
  std::vector<SDL_Rect> rects;
  for (const CrtDrawing::Box& b : boxes) rects.push_back({area_.x + b.x, area_.y + b.y, b.w, b.h});
  if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }
}

// The window manager keeps the window from shrinking past its minimum; without one nothing
// does, so the window puts itself back.
void Window::Resized() {
  if (fullscreen_) return;
  int w, h;
  SDL_GetWindowSize(window_, &w, &h);
  if (w < kMinWindowWidth || h < kMinWindowHeight) {
    SDL_SetWindowSize(window_, std::max(w, kMinWindowWidth), std::max(h, kMinWindowHeight));
  }
}

void Window::ToggleFullscreen() {
  SetFullscreen(!fullscreen_);
}

// A window manager makes the window fullscreen when asked; without one (a bare X server, a
// kiosk) the request does nothing, so the window also becomes a borderless one covering the
// whole display, which is what fullscreen looks like either way.
void Window::SetFullscreen(bool on) {
  if (on == fullscreen_) return;
  fullscreen_ = on;
  if (on) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_Rect bounds{};
    int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    SDL_GetDisplayBounds(display, &bounds);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_RaiseWindow(window_);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

SDL_Rect Window::WindowedBounds() const {
  if (fullscreen_) return windowed_;
  SDL_Rect r{};
  SDL_GetWindowPosition(window_, &r.x, &r.y);
  SDL_GetWindowSize(window_, &r.w, &r.h);
  return r;
}

int64_t Window::RefreshNs() const {
  SDL_DisplayMode mode{};
  int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    return 1'000'000'000LL / mode.refresh_rate;
  }
  return 1'000'000'000LL / 60;
}

std::string Window::Description() const {
  SDL_RendererInfo info{};
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
    return std::string("graphics processor (") + info.name + ")";
  }
  return "processor, changed rows only";
}

void Window::SetTitle(const std::string& title) {
  if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

}  // namespace nd::desktop
