/*
 * Shows frames through SDL2: a caller gets pixel memory from Lock, writes a frame into it, and
 * Unlock uploads and presents it. The last texture is kept between frames, so Poll can repaint it
 * after a window event without a new frame. OutputSize and Draw share FitInside, the one fitting
 * the picture's size and the other the texture's, both against the renderer's current output.
 */
#include "window/sdl_window.h"

#include <SDL.h>

#include <algorithm>

namespace OrvPlay {
namespace {

struct Fit {
  std::uint32_t width;
  std::uint32_t height;
};

// The largest size of aspect `w`:`h` inside `areaW` x `areaH`, at least 1.
Fit FitInside(std::uint32_t w, std::uint32_t h, std::uint32_t areaW,
              std::uint32_t areaH) {
  Fit fit = {areaW, areaH};
  // Cross-multiplying compares the aspects without division, in 64 bits so the products cannot
  // overflow. A 1920x1080 picture in 1000x1000 gives 1080000 against 1920000, so the width stays
  // and the height becomes (1080000 + 960) / 1920 = 563, rounded to nearest.
  if (std::uint64_t{areaW} * h > std::uint64_t{areaH} * w) {
    fit.width =
        static_cast<std::uint32_t>((std::uint64_t{areaH} * w + h / 2) / h);
  } else {
    fit.height =
        static_cast<std::uint32_t>((std::uint64_t{areaW} * h + w / 2) / w);
  }
  // A very flat picture can round to nothing: 1000x1 in 100x100 gives a height of (100 + 500) /
  // 1000 = 0.
  fit.width = std::max<std::uint32_t>(fit.width, 1);
  fit.height = std::max<std::uint32_t>(fit.height, 1);
  return fit;
}

}  // namespace

SdlWindow::SdlWindow(std::uint32_t pictureWidth, std::uint32_t pictureHeight)
    : pictureWidth_(pictureWidth),
      pictureHeight_(pictureHeight),
      window_(nullptr),
      renderer_(nullptr),
      texture_(nullptr),
      textureWidth_(0),
      textureHeight_(0),
      textureDepth_(0),
      fullScreen_(false) {}

std::unique_ptr<SdlWindow> SdlWindow::Open(const std::string& title,
                                           std::uint32_t width,
                                           std::uint32_t height,
                                           std::uint32_t pictureWidth,
                                           std::uint32_t pictureHeight,
                                           std::string* error) {
  // The player stops on its own signals; SDL2 would turn them into a quit
  // event of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  // From here an early return runs the destructor, which releases what was made and balances
  // SDL_InitSubSystem.
  std::unique_ptr<SdlWindow> w(new SdlWindow(pictureWidth, pictureHeight));
  // Hidden until the renderer exists: an accelerated renderer may make the
  // window again with other flags, and a window shown before that would
  // vanish under whoever found it first (a window manager, a test's
  // xdotool).
  w->window_ = SDL_CreateWindow(
      title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
      static_cast<int>(width), static_cast<int>(height),
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (w->window_ != nullptr)
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  // Also covers a failed window, since renderer_ then stays null.
  if (w->renderer_ == nullptr) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_ShowWindow(w->window_);
  // SDL2 reads this hint when a texture is created, so it must be set before the first Lock.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  w->Draw();
  return w;
}

SdlWindow::~SdlWindow() {
  // Reverse order of creation: the texture belongs to the renderer, and the renderer to the
  // window.
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SdlWindow::Events SdlWindow::Poll() {
  Events events;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    if (e.type == SDL_QUIT) {
      events.quit = true;
    } else if (e.type == SDL_KEYDOWN && e.key.repeat == 0) {
      switch (e.key.keysym.sym) {
        case SDLK_q:
        case SDLK_ESCAPE:
          events.quit = true;
          break;
        case SDLK_SPACE:
          // Flipped, not set, so two presses within one Poll cancel out.
          events.pauseToggled = !events.pauseToggled;
          break;
        case SDLK_f:
          fullScreen_ = !fullScreen_;
          SDL_SetWindowFullscreen(
              window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
          break;
        default:
          break;
      }
    } else if (e.type == SDL_WINDOWEVENT) {
      Draw();
    }
  }
  return events;
}

void SdlWindow::OutputSize(std::uint32_t* width, std::uint32_t* height) {
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const Fit fit = FitInside(pictureWidth_, pictureHeight_,
                            static_cast<std::uint32_t>(std::max(w, 1)),
                            static_cast<std::uint32_t>(std::max(h, 1)));
  *width = fit.width;
  *height = fit.height;
}

void* SdlWindow::Lock(std::uint32_t width, std::uint32_t height, int depth,
                      std::size_t* pitch) {
  // A texture's size and format are fixed at creation, so a change in either needs a new one. If
  // creation fails, texture_ is null and the next Lock tries again.
  if (texture_ == nullptr || width != textureWidth_ ||
      height != textureHeight_ || depth != textureDepth_) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(
        renderer_,
        depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888,
        SDL_TEXTUREACCESS_STREAMING, static_cast<int>(width),
        static_cast<int>(height));
    textureWidth_ = width;
    textureHeight_ = height;
    textureDepth_ = depth;
    if (texture_ == nullptr) return nullptr;
  }
  // The pitch may exceed the width in bytes, so rows must be stepped by it. Locked memory need not
  // hold the previous frame, so the caller has to write every pixel.
  void* pixels = nullptr;
  int rowBytes = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &rowBytes) != 0)
    return nullptr;
  *pitch = static_cast<std::size_t>(rowBytes);
  return pixels;
}

void SdlWindow::Unlock() {
  SDL_UnlockTexture(texture_);
  Draw();
}

void SdlWindow::Draw() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ != nullptr) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    // Fits the texture's own size, so after a resize the old frame is scaled until one of the new
    // size arrives.
    const Fit fit = FitInside(textureWidth_, textureHeight_,
                              static_cast<std::uint32_t>(std::max(w, 1)),
                              static_cast<std::uint32_t>(std::max(h, 1)));
    const SDL_Rect dest = {(w - static_cast<int>(fit.width)) / 2,
                           (h - static_cast<int>(fit.height)) / 2,
                           static_cast<int>(fit.width),
                           static_cast<int>(fit.height)};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace OrvPlay
