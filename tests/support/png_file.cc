/*
 * Reads a PNG through libpng's simplified API into opaque 32-bit pixels, reporting a libpng error
 * as a test failure.
 */
#include "support/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace orv_test {

Picture ReadPng(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    ADD_FAILURE() << path << ": " << png.message;
    return picture;
  }
  png.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on little-endian
  picture.width = png.width;
  picture.height = png.height;
  picture.pixels.resize(std::size_t{png.width} * png.height);
  if (png_image_finish_read(&png, nullptr, picture.pixels.data(), 0, nullptr) ==
      0)
    ADD_FAILURE() << path << ": " << png.message;
  // Alpha is forced to 0xFF so that pictures compare by colour alone, whatever alpha the file
  // stored.
  for (std::uint32_t& p : picture.pixels) p |= 0xFF000000u;
  return picture;
}

}  // namespace orv_test
