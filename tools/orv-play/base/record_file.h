// RecordFile<T>: an array of fixed-size records kept in an unlinked
// temporary file in the system's temporary directory, with a few pages of
// it in memory. A long run's records are then held on disk, and the
// process's memory stays the same however many there are: a record costs
// its bytes of the file, and the file goes when the array does (or the
// process ends) since it has no name.
//
// Reads and writes go through the pages in memory, so walking the records
// in order, or to and fro near one place, touches the file a page at a
// time. A failure to make or to write the file throws std::system_error:
// the records cannot be kept.
//
// Thread-safety: none, reads included (they move the pages in memory);
// callers serialise.

#ifndef ORV_TOOLS_ORV_PLAY_BASE_RECORD_FILE_H_
#define ORV_TOOLS_ORV_PLAY_BASE_RECORD_FILE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace OrvPlay {

// The file's descriptor; it has no name.
class UnlinkedFile {
 public:
  UnlinkedFile() = default;
  UnlinkedFile(UnlinkedFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)) {}
  UnlinkedFile& operator=(UnlinkedFile&& other) noexcept;
  UnlinkedFile(const UnlinkedFile&) = delete;
  UnlinkedFile& operator=(const UnlinkedFile&) = delete;
  ~UnlinkedFile();

  // `size` bytes at `offset`; made on the first write. Bytes never written
  // read as zeros.
  void Write(const void* data, std::size_t size, std::uint64_t offset);
  void Read(void* data, std::size_t size, std::uint64_t offset) const;

 private:
  int fd_ = -1;
};

template <typename T>
class RecordFile {
  static_assert(std::is_trivially_copyable_v<T>,
                "records are stored as their bytes");

 public:
  // A page of records, about 32 KiB.
  static constexpr std::size_t PageRecords =
      sizeof(T) >= 32768 ? 1 : 32768 / sizeof(T);
  static constexpr std::size_t CachedPages = 4;

  RecordFile() = default;
  RecordFile(RecordFile&& other) noexcept { *this = std::move(other); }
  RecordFile& operator=(RecordFile&& other) noexcept {
    file_ = std::move(other.file_);
    size_ = std::exchange(other.size_, 0);
    pages_ = std::move(other.pages_);
    clock_ = other.clock_;
    written_ = std::exchange(other.written_, 0);
    other.pages_ = {};
    return *this;
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void push_back(const T& record) {
    ++size_;
    Record(size_ - 1, true) = record;
  }
  T operator[](std::size_t i) const { return Record(i, false); }
  T at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("RecordFile::at");
    return Record(i, false);
  }
  void Set(std::size_t i, const T& record) { Record(i, true) = record; }

  // Records by value, in order.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    const_iterator(const RecordFile* file, std::size_t i)
        : file_(file), i_(i) {}
    T operator*() const { return (*file_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& other) const {
      return i_ == other.i_;
    }
    bool operator!=(const const_iterator& other) const {
      return i_ != other.i_;
    }

   private:
    const RecordFile* file_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  struct Page {
    std::size_t index = 0;
    std::uint64_t lastUse = 0;  // 0: holds no page
    bool dirty = false;
    std::vector<T> records;
  };

  static std::uint64_t Offset(std::size_t page) {
    return static_cast<std::uint64_t>(page) * PageRecords * sizeof(T);
  }

  // The page of record `i` in memory, the least recently used one written
  // back to make room.
  T& Record(std::size_t i, bool write) const {
    const std::size_t index = i / PageRecords;
    Page* use = nullptr;
    for (Page& p : pages_) {
      if (p.lastUse != 0 && p.index == index) use = &p;
    }
    if (use == nullptr) {
      use = &pages_[0];
      for (Page& p : pages_) {
        if (p.lastUse < use->lastUse) use = &p;
      }
      if (use->dirty)
        file_.Write(use->records.data(), PageRecords * sizeof(T),
                    Offset(use->index));
      use->records.resize(PageRecords);
      use->index = index;
      use->dirty = false;
      // A page past the file's end is new: nothing to read.
      if (Offset(index) < written_) {
        file_.Read(use->records.data(), PageRecords * sizeof(T), Offset(index));
      }
    }
    use->lastUse = ++clock_;
    if (write) {
      use->dirty = true;
      written_ = std::max(written_, Offset(index + 1));
    }
    return use->records[i % PageRecords];
  }

  mutable UnlinkedFile file_;
  std::size_t size_ = 0;
  mutable std::array<Page, CachedPages> pages_;
  mutable std::uint64_t clock_ = 0;
  // The end of what has been or will be written back: pages beyond it are
  // not in the file yet.
  mutable std::uint64_t written_ = 0;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_BASE_RECORD_FILE_H_
