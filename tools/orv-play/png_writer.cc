/*
 * Packs an image's 32-bit pixels into tight RGB bytes and has libpng's simplified API write them
 * to a file in one call.
 */
#include "png_writer.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace OrvPlay {

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  constexpr int BytesPerPixel = 3;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.pixels.size() * BytesPerPixel);
  // Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7, so 0xFF336699 becomes the bytes
  // 33 66 99; the top byte is dropped.
  for (std::uint32_t p : image.pixels) {
    rgb.push_back(static_cast<std::uint8_t>(p >> 16));
    rgb.push_back(static_cast<std::uint8_t>(p >> 8));
    rgb.push_back(static_cast<std::uint8_t>(p));
  }
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(
          &png, path.c_str(), 0, rgb.data(),
          static_cast<png_int_32>(image.width * BytesPerPixel), nullptr) == 0) {
    *error = std::string("cannot write the PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

}  // namespace OrvPlay
