#include "present/output_size.h"

namespace orv {

namespace {

constexpr std::uint32_t WordBits = 32;

}  // namespace

std::uint32_t OutputShift(std::uint32_t scale) {
  std::uint32_t rest = scale - 1u;  // wraps to 0xFFFFFFFF for scale 0
  std::uint32_t bits = 0;
  while (rest != 0) {
    rest >>= 1;
    ++bits;
  }
  return bits;
}

std::uint32_t ScaledOutputSize(std::uint32_t size, std::uint32_t scale) {
  const std::uint32_t shift = OutputShift(scale);
  // Shifting a 32-bit word by 32 is undefined; every bit is gone by then.
  std::uint32_t scaled = shift >= WordBits ? 0 : size >> shift;
  if (scaled < MinOutputSize) scaled = MinOutputSize;
  if (scaled > MaxOutputSize) scaled = MaxOutputSize;
  return scaled;
}

}  // namespace orv
