// The stand-in's contiguous memory: the allocate and free commands, the
// device/CPU mapping, refusal, reuse and the memory controls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "ipusim/control.h"
#include "orv_ipu/ipu_lib.h"

namespace {

int Allocate(IpuMemDesc* mem, std::int32_t size) {
  mem->size = size;
  return vek_ipu_lib_task_control(IpuCommandAllocate, mem, nullptr);
}

void Free(IpuMemDesc* mem) {
  vek_ipu_lib_task_control(IpuCommandFree, mem, nullptr);
}

class IpuSimPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    page_ = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  }
  void TearDown() override {
    for (IpuMemDesc& mem : held_) Free(&mem);
    IpuSim::ResetControls();
  }

  // A block that the fixture frees at the end.
  IpuMemDesc& Hold(std::int32_t size) {
    held_.push_back(IpuMemDesc{});
    EXPECT_EQ(Allocate(&held_.back(), size), 0) << size << " bytes";
    return held_.back();
  }

  std::uintptr_t page_ = 0;
  std::deque<IpuMemDesc> held_;  // stable references for Hold
};

// Blocks are page-aligned on both sides, the two addresses map one to one
// over the whole block, and blocks written at the same time keep their own
// contents.
TEST_F(IpuSimPoolTest, BlocksAreAlignedMappedAndDisjoint) {
  const std::int32_t sizes[] = {1, 4095, 4096, 4097, 1 << 20, 3 * 4096 + 5};
  for (std::int32_t size : sizes) Hold(size);
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const IpuMemDesc& mem = held_[i];
    SCOPED_TRACE(mem.size);
    ASSERT_NE(mem.pixels, nullptr);
    EXPECT_NE(mem.physAddr, 0u);
    EXPECT_EQ(mem.physAddr % page_, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mem.pixels) % page_, 0u);
    EXPECT_LE(std::uint64_t{mem.physAddr} + mem.size, std::uint64_t{1} << 32);
    auto* cpu = static_cast<std::uint8_t*>(mem.pixels);
    EXPECT_EQ(IpuSim::CpuAddress(mem.physAddr), cpu);
    EXPECT_EQ(IpuSim::CpuAddress(mem.physAddr + mem.size - 1),
              cpu + mem.size - 1);
    std::memset(cpu, static_cast<int>(i + 1),
                static_cast<std::size_t>(mem.size));
  }
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const auto* cpu = static_cast<const std::uint8_t*>(held_[i].pixels);
    const std::size_t last = static_cast<std::size_t>(held_[i].size) - 1;
    EXPECT_EQ(cpu[0], i + 1);
    EXPECT_EQ(cpu[last], i + 1);
  }
}

TEST_F(IpuSimPoolTest, AddressesOutsideLiveBlocksHaveNoCpuAddress) {
  IpuMemDesc block{};
  ASSERT_EQ(Allocate(&block, 100), 0);
  // The block is a whole page.
  EXPECT_NE(IpuSim::CpuAddress(block.physAddr + page_ - 1), nullptr);
  EXPECT_EQ(IpuSim::CpuAddress(0), nullptr);
  EXPECT_EQ(IpuSim::CpuAddress(0x1000), nullptr);
  EXPECT_EQ(IpuSim::CpuAddress(0xFFFFF000u), nullptr);
  Free(&block);
  EXPECT_EQ(IpuSim::CpuAddress(block.physAddr), nullptr);
}

TEST_F(IpuSimPoolTest, BytesInUseCountsWholePages) {
  const std::size_t before = IpuSim::BytesInUse();
  IpuMemDesc& one = Hold(1);
  EXPECT_EQ(IpuSim::BytesInUse(), before + page_);
  Hold(static_cast<std::int32_t>(2 * page_ + 1));
  EXPECT_EQ(IpuSim::BytesInUse(), before + 4 * page_);
  Free(&one);
  held_.pop_front();
  EXPECT_EQ(IpuSim::BytesInUse(), before + 3 * page_);
}

// More than the pool has left can never fit: the command fails for real,
// leaving no address in the descriptor.
TEST_F(IpuSimPoolTest, RefusesBlocksThatCannotFit) {
  const std::size_t left = IpuSim::PoolSize() - IpuSim::BytesInUse();
  struct Case {
    const char* what;
    std::int64_t size;
  };
  const Case cases[] = {
      {"zero", 0},
      {"negative", -4096},
      {"more than is left", static_cast<std::int64_t>(left) + 1},
      {"larger than the pool",
       static_cast<std::int64_t>(IpuSim::PoolSize()) + 1},
      {"largest size", INT32_MAX},
  };
  std::uint64_t tried = 0;
  for (const Case& c : cases) {
    if (c.size > INT32_MAX) continue;  // a pool set larger than 2 GiB
    SCOPED_TRACE(c.what);
    IpuMemDesc mem{0xAAAAAAAAu, 0, 0, &mem};
    EXPECT_LT(Allocate(&mem, static_cast<std::int32_t>(c.size)), 0);
    EXPECT_EQ(mem.physAddr, 0u);
    EXPECT_EQ(mem.pixels, nullptr);
    ++tried;
  }
  const IpuSim::Counts counts = IpuSim::GetCounts();
  EXPECT_EQ(counts.allocations, tried);
  EXPECT_EQ(counts.allocationFailures, tried);
}

// Filling the pool up to its last page works, and then one page more
// fails; freeing a block makes exactly its room usable again.
TEST_F(IpuSimPoolTest, FullPoolRefusesUntilABlockIsFreed) {
  std::vector<IpuMemDesc> filler;
  const auto chunk = static_cast<std::int32_t>(16 * page_);
  IpuMemDesc mem{};
  while (Allocate(&mem, chunk) == 0) filler.push_back(mem);
  while (Allocate(&mem, static_cast<std::int32_t>(page_)) == 0) {
    filler.push_back(mem);
  }
  EXPECT_EQ(IpuSim::BytesInUse(), IpuSim::PoolSize());
  EXPECT_LT(Allocate(&mem, 1), 0);

  IpuMemDesc freed = filler[filler.size() / 2];
  Free(&freed);
  IpuMemDesc again{};
  EXPECT_EQ(Allocate(&again, freed.size), 0);
  EXPECT_EQ(again.physAddr, freed.physAddr);
  EXPECT_LT(Allocate(&mem, 1), 0);
  Free(&again);
  for (std::size_t i = 0; i < filler.size(); ++i) {
    if (i != filler.size() / 2) Free(&filler[i]);
  }
}

// A freed block's room goes to the next block that fits (first fit).
TEST_F(IpuSimPoolTest, FreedRoomIsReused) {
  IpuMemDesc first{};
  ASSERT_EQ(Allocate(&first, 8192), 0);
  Hold(4096);
  const std::uint32_t phys = first.physAddr;
  Free(&first);
  IpuMemDesc& reused = Hold(5000);
  EXPECT_EQ(reused.physAddr, phys);
}

// A free that names no live block changes nothing: twice, a stale copy of a
// descriptor whose room was given to a new block, an address that was
// never handed out, and no descriptor at all.
TEST_F(IpuSimPoolTest, FreeOfWhatIsNotLiveIsIgnored) {
  IpuMemDesc block{};
  ASSERT_EQ(Allocate(&block, 4096), 0);
  const IpuMemDesc stale = block;
  Free(&block);
  Free(&block);
  IpuMemDesc& current = Hold(4096);
  ASSERT_EQ(current.physAddr, stale.physAddr);
  const std::size_t inUse = IpuSim::BytesInUse();

  IpuMemDesc staleCopy = stale;
  Free(&staleCopy);
  IpuMemDesc inside = current;
  inside.physAddr += 64;
  Free(&inside);
  IpuMemDesc never{0x00001000u, 0, 4096, nullptr};
  Free(&never);
  EXPECT_LT(vek_ipu_lib_task_control(IpuCommandFree, nullptr, nullptr), 0);

  EXPECT_EQ(IpuSim::BytesInUse(), inUse);
  EXPECT_NE(IpuSim::CpuAddress(current.physAddr), nullptr);
  EXPECT_EQ(IpuSim::GetCounts().frees, 6u);
}

TEST_F(IpuSimPoolTest, UnknownCommandsAndMissingDescriptorsAreRefused) {
  IpuMemDesc mem{};
  mem.size = 4096;
  EXPECT_LT(vek_ipu_lib_task_control(2, &mem, nullptr), 0);
  EXPECT_LT(vek_ipu_lib_task_control(-1, &mem, nullptr), 0);
  EXPECT_EQ(mem.physAddr, 0u);
  EXPECT_LT(vek_ipu_lib_task_control(IpuCommandAllocate, nullptr, nullptr), 0);
  const IpuSim::Counts counts = IpuSim::GetCounts();
  EXPECT_EQ(counts.allocations, 1u);
  EXPECT_EQ(counts.allocationFailures, 1u);
}

TEST_F(IpuSimPoolTest, PoolSizeIsFixedOnceThePoolExists) {
  Hold(4096);
  const std::size_t size = IpuSim::PoolSize();
  EXPECT_GE(size, IpuSim::DefaultPoolBytes);
  EXPECT_FALSE(IpuSim::SetPoolSize(size * 2));
  EXPECT_FALSE(IpuSim::SetPoolSize(0));
  EXPECT_EQ(IpuSim::PoolSize(), size);
}

TEST_F(IpuSimPoolTest, InjectedFailuresRefuseTheNextAllocations) {
  IpuSim::FailNextAllocations(2);
  IpuMemDesc a{}, b{};
  EXPECT_LT(Allocate(&a, 4096), 0);
  EXPECT_LT(Allocate(&b, 4096), 0);
  EXPECT_EQ(a.pixels, nullptr);
  Hold(4096);
  IpuSim::FailNextAllocations(5);
  IpuSim::FailNextAllocations(0);
  Hold(4096);
  const IpuSim::Counts counts = IpuSim::GetCounts();
  EXPECT_EQ(counts.allocations, 4u);
  EXPECT_EQ(counts.allocationFailures, 2u);
}

// The observer sees each memory command with the descriptor as the call
// left it, after the call: it may call back into the stand-in.
TEST_F(IpuSimPoolTest, ObserverSeesDescriptorsAfterEachCommand) {
  std::vector<IpuSim::CallRecord> seen;
  std::vector<std::size_t> inUse;
  IpuSim::SetObserver([&](const IpuSim::CallRecord& r) {
    seen.push_back(r);
    inUse.push_back(IpuSim::BytesInUse());
  });
  IpuMemDesc mem{};
  ASSERT_EQ(Allocate(&mem, 4096), 0);
  const std::size_t held = IpuSim::BytesInUse();
  Free(&mem);
  IpuSim::FailNextAllocations(1);
  IpuMemDesc refused{};
  Allocate(&refused, 4096);
  IpuSim::SetObserver(nullptr);
  Hold(4096);

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].call, IpuSim::Call::Allocate);
  EXPECT_EQ(seen[0].result, 0);
  EXPECT_EQ(seen[0].mem.physAddr, mem.physAddr);
  EXPECT_EQ(seen[0].mem.pixels, mem.pixels);
  EXPECT_EQ(seen[0].mem.size, 4096);
  EXPECT_EQ(inUse[0], held);
  EXPECT_EQ(seen[1].call, IpuSim::Call::Free);
  EXPECT_EQ(seen[1].mem.physAddr, mem.physAddr);
  EXPECT_EQ(inUse[1], held - page_);
  EXPECT_EQ(seen[2].call, IpuSim::Call::Allocate);
  EXPECT_LT(seen[2].result, 0);
  EXPECT_EQ(seen[2].mem.physAddr, 0u);
}

}  // namespace
