// GuardedBytes: a test's buffer against a page that cannot be touched, so
// that a read or write past that end of it (and its slack) faults.

#ifndef ORV_TESTS_SUPPORT_GUARDED_BYTES_H_
#define ORV_TESTS_SUPPORT_GUARDED_BYTES_H_

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace orv {

constexpr std::uint8_t Untouched = 0xA5;

// Which end of the buffer the page with no access lies at.
enum class GuardAt { End, Start };

// `bytes` usable bytes, then `slack` bytes and then a page with no access,
// so that touching anything past the slack faults; or, guarded at the
// start, the page, the slack and then the bytes. Everything else in the
// block holds Untouched at first.
class GuardedBytes {
 public:
  // In a mapping of its own.
  GuardedBytes(std::size_t bytes, std::size_t slack,
               GuardAt at = GuardAt::End) {
    mapped_ = BlockBytes(bytes, slack);
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    Place(static_cast<std::uint8_t*>(base), bytes, slack, at);
  }

  // In `block`, page-aligned and BlockBytes(bytes, slack) long, which the
  // caller owns and keeps until this is gone; the guard page is accessible
  // again afterwards.
  GuardedBytes(void* block, std::size_t bytes, std::size_t slack, GuardAt at)
      : mapped_(0) {
    Place(static_cast<std::uint8_t*>(block), bytes, slack, at);
  }

  ~GuardedBytes() {
    if (mapped_ != 0) {
      munmap(base_, mapped_);
    } else {
      mprotect(guard_, PageBytes(), PROT_READ | PROT_WRITE);
    }
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // The whole pages that `bytes` and `slack` take, and the guard page.
  static std::size_t BlockBytes(std::size_t bytes, std::size_t slack) {
    const std::size_t page = PageBytes();
    return ((bytes + slack + page - 1) / page + 1) * page;
  }

  std::uint8_t* data() { return data_; }
  // The bytes as elements of T, for a buffer a whole number of them long.
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data_);
  }
  // Where the bytes start in the block.
  std::size_t offset() const { return static_cast<std::size_t>(data_ - base_); }

  // Whether the slack still holds Untouched.
  bool SlackUntouched() const {
    for (std::size_t i = 0; i < slack_; ++i) {
      if (slackStart_[i] != Untouched) return false;
    }
    return true;
  }

 private:
  static std::size_t PageBytes() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  }

  void Place(std::uint8_t* base, std::size_t bytes, std::size_t slack,
             GuardAt at) {
    const std::size_t page = PageBytes();
    const std::size_t block = BlockBytes(bytes, slack);
    base_ = base;
    slack_ = slack;
    if (at == GuardAt::End) {
      guard_ = base + block - page;
      data_ = guard_ - slack - bytes;
      slackStart_ = data_ + bytes;
      std::memset(base, Untouched, block - page);
    } else {
      guard_ = base;
      slackStart_ = base + page;
      data_ = slackStart_ + slack;
      std::memset(base + page, Untouched, block - page);
    }
    EXPECT_EQ(mprotect(guard_, page, PROT_NONE), 0);
  }

  std::uint8_t* base_;
  std::size_t mapped_;  // 0 in a caller's block
  std::uint8_t* guard_;
  std::uint8_t* data_;
  std::uint8_t* slackStart_;
  std::size_t slack_;
};

}  // namespace orv

#endif  // ORV_TESTS_SUPPORT_GUARDED_BYTES_H_
