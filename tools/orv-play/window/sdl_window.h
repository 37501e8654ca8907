// SdlWindow: the player's window, with SDL2: a Screen whose frames are
// copied straight into a streaming texture of the copy-out's depth (RGB565
// or 32-bit), drawn in the middle of the window at the picture's aspect,
// with black around it.
//
// The window's size decides the output size asked of the library, so a
// resized or full-screen window gets frames converted at its size. Keys as
// in common players: space pauses and resumes, q or Escape quits, f toggles
// full screen. Without a desktop, SDL2 drives the screen itself through its
// KMS/DRM or framebuffer back-end (SDL_VIDEODRIVER chooses).
//
// Thread-safety: every call on one thread, the one that opened it.

#ifndef ORV_TOOLS_ORV_PLAY_WINDOW_SDL_WINDOW_H_
#define ORV_TOOLS_ORV_PLAY_WINDOW_SDL_WINDOW_H_

#include <cstdint>
#include <memory>
#include <string>

#include "run/display_side.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace OrvPlay {

class SdlWindow : public Screen {
 public:
  // Opens a window of `width` x `height` for pictures of `pictureWidth` x
  // `pictureHeight`. Null with `error` set when SDL2 has no screen.
  static std::unique_ptr<SdlWindow> Open(const std::string& title,
                                         std::uint32_t width,
                                         std::uint32_t height,
                                         std::uint32_t pictureWidth,
                                         std::uint32_t pictureHeight,
                                         std::string* error);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  struct Events {
    bool quit = false;          // q, Escape or the window closed
    bool pauseToggled = false;  // space
  };
  // Handles the events that came in: full screen, resizing and exposure
  // here; quitting and pausing are for the caller.
  Events Poll();

  void OutputSize(std::uint32_t* width, std::uint32_t* height) override;
  void* Lock(std::uint32_t width, std::uint32_t height, int depth,
             std::size_t* pitch) override;
  void Unlock() override;

 private:
  SdlWindow(std::uint32_t pictureWidth, std::uint32_t pictureHeight);
  void Draw();

  const std::uint32_t pictureWidth_;
  const std::uint32_t pictureHeight_;
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;  // the frame on display; null before the first
  std::uint32_t textureWidth_;
  std::uint32_t textureHeight_;
  int textureDepth_;
  bool fullScreen_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_WINDOW_SDL_WINDOW_H_
