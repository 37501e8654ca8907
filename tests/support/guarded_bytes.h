// GuardedBytes: a test's buffer that ends right before a page that cannot
// be touched, so that a read or write past its end (and its slack) faults.

#ifndef ORV_TESTS_SUPPORT_GUARDED_BYTES_H_
#define ORV_TESTS_SUPPORT_GUARDED_BYTES_H_

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace orv {

constexpr std::uint8_t Untouched = 0xA5;

// `bytes` usable bytes followed by `slack` bytes and then a page with no
// access, so that touching anything past the slack faults.
class GuardedBytes {
 public:
  GuardedBytes(std::size_t bytes, std::size_t slack) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (bytes + slack + page - 1) / page;
    mapped_ = (pages + 1) * page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    base_ = static_cast<std::uint8_t*>(base);
    EXPECT_EQ(mprotect(base_ + pages * page, page, PROT_NONE), 0);
    data_ = base_ + pages * page - slack - bytes;
    std::memset(base_, Untouched, pages * page);
  }
  ~GuardedBytes() { munmap(base_, mapped_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  std::uint8_t* data() { return data_; }

 private:
  std::uint8_t* base_;
  std::size_t mapped_;
  std::uint8_t* data_;
};

}  // namespace orv

#endif  // ORV_TESTS_SUPPORT_GUARDED_BYTES_H_
