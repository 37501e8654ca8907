// RunWindowed: a realtime run (run_loop.h) shown in a window, whose keys
// pause and quit it. The window lives on the calling thread, as windowing
// systems want, and so does the display side.
//
// Thread-safety: runs on the calling thread, which owns the window, and
// starts and joins the render side's thread itself.

#ifndef ORV_TOOLS_ORV_PLAY_WINDOW_RUN_WINDOW_H_
#define ORV_TOOLS_ORV_PLAY_WINDOW_RUN_WINDOW_H_

#include <string>

#include "run/clock.h"
#include "run/run_loop.h"
#include "window/sdl_window.h"

namespace OrvPlay {

// False with `error` set when the input could not be read. `*quit` tells
// whether the user ended the run from the window.
bool RunWindowed(const RunParts& parts, WallClock* wall, SdlWindow* window,
                 bool* quit, std::string* error);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_WINDOW_RUN_WINDOW_H_
