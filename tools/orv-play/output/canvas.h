// Canvas: a cairo drawing context on an Image, for the contact sheet and
// the timeline, with the few text helpers they share.
//
// Thread-safety: one thread at a time per canvas.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_CANVAS_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_CANVAS_H_

#include <cairo.h>

#include <cstdint>
#include <string>

#include "base/image.h"

namespace OrvPlay {

struct Colour {
  double r;
  double g;
  double b;
};

class Canvas {
 public:
  // A canvas of `width` x `height` filled with `background`.
  Canvas(std::uint32_t width, std::uint32_t height, Colour background);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }

  // Draws `image` scaled into the rectangle at (x, y) of `width` x `height`.
  void DrawImage(const Image& image, double x, double y, double width,
                 double height);

  // Text with its left end at `x` on the baseline `y`; `alignRight` puts
  // its right end there instead.
  void Text(const std::string& text, double x, double y, double size,
            Colour colour, bool bold = false, bool alignRight = false);

  void SetColour(Colour colour);

  // The picture drawn so far.
  Image Finish();

 private:
  Image image_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// A copy of `image` scaled to the largest size of its shape within
// `maxWidth` x `maxHeight` (each side at least 1), so that a picture of any
// shape gives a picture of bounded size.
Image ScaleImage(const Image& image, std::uint32_t maxWidth,
                 std::uint32_t maxHeight);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_CANVAS_H_
