/*
 * Lets a window steer a realtime run: the key events Poll fetches pause or resume the wall clock,
 * and the step it returns tells the run to play, pause or quit.
 */
#include "window/run_window.h"

namespace OrvPlay {
namespace {

// The window's keys: pausing stops the run's clock.
class WindowView : public RunView {
 public:
  WindowView(SdlWindow* window, WallClock* wall)
      : window_(window), wall_(wall) {}

  Step Poll() override {
    const SdlWindow::Events events = window_->Poll();
    // Quit comes first, so a pause key in the same batch leaves the clock alone.
    if (events.quit) {
      quit_ = true;
      return Step::Quit;
    }
    if (events.pauseToggled) {
      if (wall_->Paused()) {
        wall_->Resume();
      } else {
        wall_->Pause();
      }
    }
    return wall_->Paused() ? Step::Pause : Step::Play;
  }

  bool Quit() const { return quit_; }

 private:
  SdlWindow* const window_;
  WallClock* const wall_;
  bool quit_ = false;
};

}  // namespace

bool RunWindowed(const RunParts& parts, WallClock* wall, SdlWindow* window,
                 bool* quit, std::string* error) {
  WindowView view(window, wall);
  const bool ok = RunRealtime(parts, *wall, &view, error);
  *quit = view.Quit();
  return ok;
}

}  // namespace OrvPlay
