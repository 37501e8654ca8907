// A long run's memory: the records kept in temporary files whole and in
// order, and a run's heap the same for ten times the frames.

#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/record_file.h"
#include "output/analysis.h"
#include "in_process.h"
#include "scratch.h"
#include "player.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_OWN_ALLOCATOR true
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_OWN_ALLOCATOR true
#endif
#endif
#ifndef ORV_OWN_ALLOCATOR
#define ORV_OWN_ALLOCATOR false
#endif

namespace OrvPlay {
namespace {

struct Sample {
  std::int64_t a;
  std::uint32_t b;
};

// Writes and reads spread over many pages, some far apart, against the same
// done to a vector.
TEST(RecordFileTest, KeepsEveryRecordWrittenWhereverItIs) {
  RecordFile<Sample> file;
  std::vector<Sample> expected;
  const std::size_t count = RecordFile<Sample>::PageRecords * 12 + 7;
  for (std::size_t i = 0; i < count; ++i) {
    file.push_back({static_cast<std::int64_t>(i), 0});
    expected.push_back({static_cast<std::int64_t>(i), 0});
  }
  std::mt19937 random(5);
  std::uniform_int_distribution<std::size_t> anywhere(0, count - 1);
  for (int n = 0; n < 20000; ++n) {
    const std::size_t i = anywhere(random);
    if (n % 3 == 0) {
      const Sample s{-static_cast<std::int64_t>(i),
                     static_cast<std::uint32_t>(n)};
      file.Set(i, s);
      expected[i] = s;
    } else {
      ASSERT_EQ(file[i].a, expected[i].a) << i;
      ASSERT_EQ(file[i].b, expected[i].b) << i;
    }
  }
  const RecordFile<Sample> moved = std::move(file);
  EXPECT_TRUE(file.empty());
  ASSERT_EQ(moved.size(), count);
  std::size_t i = 0;
  for (const Sample s : moved) {
    EXPECT_EQ(s.a, expected[i].a) << i;
    EXPECT_EQ(s.b, expected[i].b) << i;
    ++i;
  }
  EXPECT_EQ(i, count);
  EXPECT_THROW(moved.at(count), std::out_of_range);
}

// TMPDIR for as long as it lives.
class TemporaryDirectoryAs {
 public:
  explicit TemporaryDirectoryAs(const std::string& dir) {
    const char* before = std::getenv("TMPDIR");
    had_ = before != nullptr;
    if (had_) before_ = before;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  TemporaryDirectoryAs(const TemporaryDirectoryAs&) = delete;
  TemporaryDirectoryAs& operator=(const TemporaryDirectoryAs&) = delete;
  ~TemporaryDirectoryAs() {
    if (had_) {
      setenv("TMPDIR", before_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_;
  std::string before_;
};

// The records' file is made in the temporary directory and has no name
// there, so nothing is left behind whatever becomes of the process.
TEST(RecordFileTest, LeavesNoNamedFile) {
  const std::string dir = Scratch("record_file_tmp");
  std::filesystem::create_directories(dir);
  {
    const TemporaryDirectoryAs tmp(dir);
    RecordFile<Sample> file;
    for (std::size_t i = 0; i < RecordFile<Sample>::PageRecords * 6; ++i)
      file.push_back({1, 2});
    EXPECT_EQ(file[0].b, 2u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Records that cannot be kept fail the run with the system's reason, not
// a summary of what is left of them.
TEST(RunMemoryTest, ARunWhoseRecordsCannotBeKeptFails) {
  const TemporaryDirectoryAs tmp(Scratch("no_such_dir") + "/missing");
  // A minute's display ticks are more than the pages in memory hold.
  const Played p = Play({"--duration", "60", "--crop", "64x48+0+0", "--json"});
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.err.find("cannot keep the run's records: cannot make a "
                       "temporary file in"),
            std::string::npos)
      << p.err;
  EXPECT_NE(p.err.find("No such file or directory"), std::string::npos)
      << p.err;
  EXPECT_EQ(p.out, "");
}

std::int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// Throws the summary away, noting the heap in use as it is written: the
// report and every frame's fate are held then.
class HeapSamplingSink : public std::streambuf {
 public:
  std::int64_t highest = 0;

 protected:
  int_type overflow(int_type c) override {
    Note();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    Note();
    return n;
  }

 private:
  void Note() { highest = std::max(highest, HeapInUse()); }
};

std::int64_t HeapOfRun(int frames) {
  Options options;
  std::string error;
  EXPECT_TRUE(
      ParseOptions({"--frames", std::to_string(frames), "--duration", "3600",
                    "--crop", "64x48+0+0", "--json", "--no-progress"},
                   &options, &error))
      << error;
  HeapSamplingSink sink;
  std::ostream out(&sink);
  std::ostream err(&sink);
  Report report;
  EXPECT_EQ(RunPlayer(options, out, err, &report), 0);
  EXPECT_EQ(report.shown, frames);
  return std::max(sink.highest, HeapInUse());
}

// The old per-frame record was some 280 bytes a frame on the heap: 5 MB
// more for the longer run. The bound leaves room for the allocator's own
// bookkeeping and the few growing lists (threshold changes, formats).
TEST(RunMemoryTest, TenTimesTheFramesTakeTheSameHeap) {
  if (ORV_OWN_ALLOCATOR)
    GTEST_SKIP() << "the sanitizer's allocator keeps the heap; mallinfo2 sees "
                    "none of it";
  if (HeapInUse() == 0) GTEST_SKIP() << "the allocator reports no heap";
  HeapOfRun(200);  // the first run's one-off allocations
  const std::int64_t shorter = HeapOfRun(2000);
  const std::int64_t longer = HeapOfRun(20000);
  EXPECT_LT(longer - shorter, 256 * 1024)
      << "2,000 frames: " << shorter << " bytes, 20,000: " << longer;
}

}  // namespace
}  // namespace OrvPlay
