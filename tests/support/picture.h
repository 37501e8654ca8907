// Picture: an RGB picture as the tests compare them, 32-bit words
// 0xFFRRGGBB (the library's 32-bit pixels read on a little-endian machine),
// and the measures the tests compare pictures by.
//
// Thread-safety: plain values and functions without state.

#ifndef ORV_TESTS_SUPPORT_PICTURE_H_
#define ORV_TESTS_SUPPORT_PICTURE_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv_test {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, rows top down
};

// Peak signal-to-noise ratio of the RGB channels in dB; 99 for equal
// pictures, 0 when the sizes differ or the pictures are empty.
inline double Psnr(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty() ||
      a.pixels.size() != b.pixels.size())
    return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>(a.pixels[i] >> shift & 0xFF) -
                    static_cast<int>(b.pixels[i] >> shift & 0xFF);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * static_cast<double>(a.pixels.size()));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Match {
  int index;    // of the reference picture nearest, -1 when none is
  double psnr;  // against it, in dB
};

// The picture of `references` that `picture` is nearest to.
inline Match BestMatch(const Picture& picture,
                       const std::vector<Picture>& references) {
  Match best = {-1, 0};
  for (std::size_t i = 0; i < references.size(); ++i) {
    const double psnr = Psnr(picture, references[i]);
    if (psnr > best.psnr) best = {static_cast<int>(i), psnr};
  }
  return best;
}

// The region `width` x `height` at the top left of `picture`, as a
// screenshot of a screen holds a window placed there; empty when the
// picture is smaller.
inline Picture TopLeft(const Picture& picture, std::uint32_t width,
                       std::uint32_t height) {
  Picture region;
  if (picture.width < width || picture.height < height) return region;
  region.width = width;
  region.height = height;
  region.pixels.reserve(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t* row =
        picture.pixels.data() + std::size_t{y} * picture.width;
    region.pixels.insert(region.pixels.end(), row, row + width);
  }
  return region;
}

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_PICTURE_H_
