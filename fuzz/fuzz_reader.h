// FuzzReader: reads a fuzzer's input front to back as little-endian
// numbers, so that a seed file can be written by hand. Past the end every
// read gives 0.
//
// Thread-safety: one thread at a time.

#ifndef ORV_FUZZ_FUZZ_READER_H_
#define ORV_FUZZ_FUZZ_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzReader {
 public:
  FuzzReader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }

  // A value in [0, bound), from as few bytes as the bound needs.
  std::uint32_t Below(std::uint32_t bound) {
    if (bound <= 1) return 0;
    const std::uint32_t raw = bound <= 0x100     ? U8()
                              : bound <= 0x10000 ? U16()
                                                 : U32();
    return raw % bound;
  }

  // Copies up to `n` bytes to `out`, zero-filling what the input lacks.
  void Bytes(void* out, std::size_t n) {
    const std::size_t taken = n < size_ ? n : size_;
    if (taken > 0) std::memcpy(out, data_, taken);
    std::memset(static_cast<std::uint8_t*>(out) + taken, 0, n - taken);
    data_ += taken;
    size_ -= taken;
  }

 private:
  std::uint64_t Take(std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n && size_ > 0; ++i) {
      value |= std::uint64_t{*data_++} << (8 * i);
      --size_;
    }
    return value;
  }

  const std::uint8_t* data_;
  std::size_t size_;
};

#endif  // ORV_FUZZ_FUZZ_READER_H_
