/*
 * Packs 32-bit pixels into RGB bytes, has libpng encode them in memory and passes the finished PNG
 * to WriteWholeFile, so a picture that fails to encode never touches the path.
 */
#include "output/png_writer.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "output/file_write.h"

namespace OrvPlay {

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  constexpr int BytesPerPixel = 3;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.pixels.size() * BytesPerPixel);
  for (std::uint32_t p : image.pixels) {
    // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7. The top byte is left out:
    // 0xFF102030 becomes 10 20 30.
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
  const auto rowBytes = static_cast<png_int_32>(image.width * BytesPerPixel);
  // Encoded in memory and written by the player itself, so that a write
  // that fails says why (libpng's own file writing says only "Write Error").
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> encoded;
  // With a null buffer libpng only reports in size the bytes needed; the second call fills the
  // buffer.
  if (png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), rowBytes,
                                nullptr) != 0) {
    encoded.resize(size);
    if (png_image_write_to_memory(&png, encoded.data(), &size, 0, rgb.data(),
                                  rowBytes, nullptr) == 0)
      size = 0;
  }
  if (size == 0 || encoded.empty()) {
    *error = std::string("cannot make the PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  return WriteWholeFile(path, encoded.data(), size, error);
}

}  // namespace OrvPlay
