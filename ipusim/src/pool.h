// Pool: the stand-in's contiguous device memory.
//
// One anonymous mapping, reserved at the first allocation, holds every
// block. A block is a page-aligned run of whole pages; its device address is
// `BaseDeviceAddress` plus its offset in the mapping, so device and CPU
// addresses map one to one and every device address is 32-bit and non-zero,
// also on 64-bit machines. Blocks are placed first fit in the gaps between
// the live blocks.
//
// Thread-safety: none; the stand-in's lock guards its one pool.

#ifndef IPUSIM_SRC_POOL_H_
#define IPUSIM_SRC_POOL_H_

#include <cstddef>
#include <cstdint>
#include <map>

namespace IpuSim {

class Pool {
 public:
  // Device address of the pool's first byte.
  static constexpr std::uint32_t BaseDeviceAddress = 0x10000000u;
  // The largest pool whose every byte has a 32-bit device address.
  static constexpr std::uint64_t MaxBytes =
      (std::uint64_t{1} << 32) - BaseDeviceAddress;

  explicit Pool(std::size_t bytes);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Changes the size the pool will have; false, changing nothing, once the
  // pool is reserved or when `bytes` is 0 or above MaxBytes.
  bool SetSize(std::size_t bytes);
  std::size_t Size() const { return size_; }

  // A new block of `bytes` rounded up to whole pages, reserving the pool on
  // first use. False when the pool cannot be reserved or has no gap that
  // large. `serial` tells this block from earlier ones at the same address.
  bool Allocate(std::size_t bytes, std::uint32_t* phys, void** cpu,
                std::uint32_t* serial);

  // Ends the block that starts at `phys` and carries `serial`; false, and
  // nothing happens, when no such block is live.
  bool Free(std::uint32_t phys, std::uint32_t serial);

  // CPU address of [phys, phys + bytes) when that range lies inside one live
  // block, otherwise null. A range of 0 bytes needs `phys` inside a block.
  std::uint8_t* Span(std::uint32_t phys, std::uint64_t bytes) const;

  // Bytes of all live blocks, whole pages.
  std::size_t BytesInUse() const { return bytesInUse_; }

 private:
  struct Block {
    std::size_t bytes;  // whole pages
    std::uint32_t serial;
  };

  bool Reserve();

  std::size_t size_;  // bytes, whole pages
  std::size_t pageBytes_;
  std::uint8_t* base_;                   // null until reserved
  std::map<std::size_t, Block> blocks_;  // live blocks by offset
  std::size_t bytesInUse_;
  std::uint32_t nextSerial_;
};

}  // namespace IpuSim

#endif  // IPUSIM_SRC_POOL_H_
