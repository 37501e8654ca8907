/*
 * Hands out page-aligned blocks from one lazily mapped range and turns 32-bit device addresses
 * back into CPU pointers. Allocation, freeing and lookup share a map of live blocks ordered by
 * offset; the gaps between them are the free space, so there is no separate free list. The size is
 * fixed once the mapping exists.
 */
#include "pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <iterator>

namespace IpuSim {
namespace {

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

Pool::Pool(std::size_t bytes)
    : size_(0),
      pageBytes_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
      base_(nullptr),
      bytesInUse_(0),
      nextSerial_(1) {
  // A rejected size leaves size_ at 0, and Allocate then fails until SetSize succeeds.
  SetSize(bytes);
}

bool Pool::SetSize(std::size_t bytes) {
  if (base_ != nullptr || bytes == 0 || bytes > MaxBytes) {
    return false;
  }
  size_ = RoundUp(bytes, pageBytes_);
  return true;
}

bool Pool::Reserve() {
  if (base_ != nullptr) return true;
  // MAP_NORESERVE: pages are backed only once touched, so a large pool costs
  // nothing that the tests and the player do not use.
  void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  base_ = static_cast<std::uint8_t*>(mapped);
  return true;
}

bool Pool::Allocate(std::size_t bytes, std::uint32_t* phys, void** cpu,
                    std::uint32_t* serial) {
  if (bytes == 0 || bytes > size_ || !Reserve()) return false;
  const std::size_t wanted = RoundUp(bytes, pageBytes_);
  std::size_t offset = 0;
  for (const auto& [start, block] : blocks_) {
    // `offset` is the end of the previous block. With 4096-byte pages and one-page blocks at 0 and
    // 12288, a two-page request lands at 4096.
    if (start - offset >= wanted) break;
    offset = start + block.bytes;
  }
  if (size_ - offset < wanted) return false;
  const std::uint32_t blockSerial = nextSerial_++;
  // Serial 0 is skipped when the counter wraps.
  if (nextSerial_ == 0) nextSerial_ = 1;
  blocks_.emplace(offset, Block{wanted, blockSerial});
  bytesInUse_ += wanted;
  *phys = BaseDeviceAddress + static_cast<std::uint32_t>(offset);
  *cpu = base_ + offset;
  *serial = blockSerial;
  return true;
}

bool Pool::Free(std::uint32_t phys, std::uint32_t serial) {
  if (phys < BaseDeviceAddress) return false;
  const auto found = blocks_.find(phys - BaseDeviceAddress);
  if (found == blocks_.end() || found->second.serial != serial) return false;
  bytesInUse_ -= found->second.bytes;
  blocks_.erase(found);
  return true;
}

std::uint8_t* Pool::Span(std::uint32_t phys, std::uint64_t bytes) const {
  if (phys < BaseDeviceAddress || blocks_.empty()) return nullptr;
  const std::size_t offset = phys - BaseDeviceAddress;
  auto after = blocks_.upper_bound(offset);
  if (after == blocks_.begin()) return nullptr;
  const auto& [start, block] = *std::prev(after);
  const std::uint64_t intoBlock = offset - start;
  // The first test keeps the subtraction from going below zero, and subtracting instead of adding
  // keeps a huge `bytes` from wrapping.
  if (intoBlock >= block.bytes || bytes > block.bytes - intoBlock) {
    return nullptr;
  }
  return base_ + offset;
}

}  // namespace IpuSim
