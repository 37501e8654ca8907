/*
 * Draws through cairo straight into the pixels of an Image, so there is no separate cairo buffer
 * to convert. The constructor allocates the pixels, lays a surface over them and opens the context
 * that the drawing calls share; Finish hands back a copy, so drawing may go on afterwards.
 * ScaleImage is a one-picture use of the same class.
 */
#include "output/canvas.h"

#include <algorithm>

namespace OrvPlay {
namespace {

constexpr int BytesPerPixel = 4;

// RGB24 ignores the top byte; the layout is that of Image (0xFFRRGGBB in a
// native 32-bit word), so cairo draws straight into and from Images.
cairo_surface_t* SurfaceOn(Image* image) {
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(image->pixels.data()),
      CAIRO_FORMAT_RGB24, static_cast<int>(image->width),
      static_cast<int>(image->height),
      static_cast<int>(image->width) * BytesPerPixel);
}

}  // namespace

Canvas::Canvas(std::uint32_t width, std::uint32_t height, Colour background) {
  image_.width = width;
  image_.height = height;
  // The pixels get their final size before SurfaceOn, because the surface keeps a bare pointer to
  // them. Resizing image_.pixels later would leave cairo drawing into freed memory.
  image_.pixels.assign(std::size_t{width} * height, 0xFF000000u);
  surface_ = SurfaceOn(&image_);
  cr_ = cairo_create(surface_);
  SetColour(background);
  cairo_paint(cr_);
}

// Both handles are released in the body, while image_ still exists; members are destroyed only
// after it.
Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void Canvas::SetColour(Colour colour) {
  cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
}

void Canvas::DrawImage(const Image& image, double x, double y, double width,
                       double height) {
  if (image.width == 0 || image.height == 0) return;
  // SurfaceOn needs a mutable Image, hence the copy. It must outlive the source surface, which the
  // context lets go of at cairo_restore and which is destroyed below.
  Image copy = image;
  cairo_surface_t* source = SurfaceOn(&copy);
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, width, height);
  // The clip is set before the transform, so the rectangle is in canvas units.
  cairo_clip(cr_);
  cairo_translate(cr_, x, y);
  // The source is set after this scaling, so it is drawn in image pixels: an image 640 wide drawn
  // 320 wide is scaled by 0.5.
  cairo_scale(cr_, width / image.width, height / image.height);
  cairo_set_source_surface(cr_, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(source);
}

void Canvas::Text(const std::string& text, double x, double y, double size,
                  Colour colour, bool bold, bool alignRight) {
  cairo_select_font_face(
      cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
      bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, size);
  if (alignRight) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    x -= extents.x_advance;
  }
  SetColour(colour);
  cairo_move_to(cr_, x, y);
  cairo_show_text(cr_, text.c_str());
}

Image Canvas::Finish() {
  // Pending drawing must reach the pixels before they are read directly.
  cairo_surface_flush(surface_);
  Image result = image_;
  // Cairo leaves the unused top byte of RGB24 undefined, so full opacity is put back.
  for (std::uint32_t& p : result.pixels) p |= 0xFF000000u;
  return result;
}

Image ScaleImage(const Image& image, std::uint32_t maxWidth,
                 std::uint32_t maxHeight) {
  const std::uint64_t w = std::max<std::uint32_t>(image.width, 1);
  const std::uint64_t h = std::max<std::uint32_t>(image.height, 1);
  std::uint64_t width = maxWidth;
  std::uint64_t height = maxHeight;
  // Compares the shapes by cross-multiplying in 64 bits, without fractions. For 1920x1080 within
  // 320x320, 614400 > 345600, so the width stays 320 and the height is (345600 + 960) / 1920 =
  // 180. Adding half the divisor rounds to nearest, and the minimum of 1 keeps very thin pictures
  // visible.
  if (w * maxHeight > h * maxWidth) {
    height = std::max<std::uint64_t>((h * maxWidth + w / 2) / w, 1);
  } else {
    width = std::max<std::uint64_t>((w * maxHeight + h / 2) / h, 1);
  }
  Canvas canvas(static_cast<std::uint32_t>(width),
                static_cast<std::uint32_t>(height), {0, 0, 0});
  canvas.DrawImage(image, 0, 0, static_cast<double>(width),
                   static_cast<double>(height));
  return canvas.Finish();
}

}  // namespace OrvPlay
