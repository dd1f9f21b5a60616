// The memory owners' table, the page residency query, and the two heap owners that report
// through it: mapped arenas and small-block pools.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "HeapTestSupport.h"
#include "heap/LinearAllocator.h"
#include "heap/MemoryOwners.h"
#include "heap/SmallBlockPool.h"

namespace mrv {
namespace {

// Checks how memory use is reported. An owner registers a name, a query function and a context,
// and Collect calls the queries to fill in reserved, used and resident figures. ResidentBytes
// supplies the page counts that the mapped arena figures are compared with, and small-block pools
// keep a process-wide total of their buffer bytes. The table and that total are shared by the
// process, so the tests compare against values taken beforehand and undo their own registrations.
const uint64_t kPage = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));

// Reads the number behind context on each call and derives three different figures from it, so
// swapped fields would show: 4096 gives 4096 reserved, 2048 used and 1024 resident.
MemoryFigures Fixed(void* context) {
  const uint64_t n = *static_cast<uint64_t*>(context);
  return MemoryFigures{n, n / 2, n / 4};
}

// The figures of the owner of name, or null when it is not registered.
bool FindOwner(const char* name, MemoryFigures& out) {
  MemoryOwners::Entry entries[MemoryOwners::kMaxOwners];
  const size_t count = MemoryOwners::Collect(entries, MemoryOwners::kMaxOwners);
  // Collect returns the number of owners even when that exceeds the room it was given, so the loop
  // is bounded by the array as well.
  for (size_t i = 0; i < count && i < MemoryOwners::kMaxOwners; ++i) {
    if (std::strcmp(entries[i].name, name) == 0) {
      out = entries[i].figures;
      return true;
    }
  }
  // The caller's figures are left untouched when the name is not found.
  return false;
}

class MemoryOwnersTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureAllocatorStack(); }
};

TEST_F(MemoryOwnersTest, OwnersAnswerInOrderOncePerNameAndContextWhileRegistered) {
  uint64_t a = 4096, b = 800;
  ASSERT_TRUE(MemoryOwners::Register("test owner a", &Fixed, &a));
  ASSERT_TRUE(MemoryOwners::Register("test owner b", &Fixed, &b));
  // Name and context together identify an owner. The same pair is refused, while one name with
  // different contexts is accepted, as the filler loop below relies on.
  EXPECT_FALSE(MemoryOwners::Register("test owner a", &Fixed, &a)) << "registered twice";
  EXPECT_FALSE(MemoryOwners::Register(nullptr, &Fixed, &a));
  EXPECT_FALSE(MemoryOwners::Register("no query", nullptr, &a));

  MemoryOwners::Entry entries[MemoryOwners::kMaxOwners];
  const size_t count = MemoryOwners::Collect(entries, MemoryOwners::kMaxOwners);
  int seenA = -1, seenB = -1;
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(entries[i].name, "test owner a") == 0) seenA = int(i);
    if (std::strcmp(entries[i].name, "test owner b") == 0) seenB = int(i);
  }
  ASSERT_GE(seenA, 0);
  ASSERT_GT(seenB, seenA) << "registration order";
  EXPECT_EQ(entries[seenA].figures.reserved, 4096u);
  EXPECT_EQ(entries[seenA].figures.used, 2048u);
  EXPECT_EQ(entries[seenA].figures.resident, 1024u);
  a = 8192;  // asked anew on every collection
  MemoryFigures figures;
  ASSERT_TRUE(FindOwner("test owner a", figures));
  EXPECT_EQ(figures.reserved, 8192u);

  MemoryOwners::Unregister("test owner a", &a);
  EXPECT_FALSE(FindOwner("test owner a", figures));
  ASSERT_TRUE(FindOwner("test owner b", figures)) << "the others stay";
  MemoryOwners::Unregister("test owner b", &b);

  // The table is bounded: registrations beyond it are refused, and room comes back.
  const size_t used = MemoryOwners::Collect(entries, 0);
  // Each element lends its address as a distinct context, so the filler entries do not count as
  // duplicates.
  uint64_t contexts[MemoryOwners::kMaxOwners];
  size_t added = 0;
  while (MemoryOwners::Register("filler", &Fixed, &contexts[added])) {
    ++added;
    ASSERT_LE(added, MemoryOwners::kMaxOwners);
  }
  EXPECT_EQ(used + added, MemoryOwners::kMaxOwners);
  // The contexts are locals, so their entries must leave the table before this function returns.
  for (size_t i = 0; i < added; ++i) MemoryOwners::Unregister("filler", &contexts[i]);
  EXPECT_EQ(MemoryOwners::Collect(entries, 0), used);
}

// The three writes touch pages 0, 5 and 63, the last one through the final byte of the region, so
// exactly three pages count.
TEST_F(MemoryOwnersTest, ResidentBytesCountsTheWrittenPagesOfARange) {
  const uint64_t pages = 64;
  auto* region = static_cast<uint8_t*>(::mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  EXPECT_EQ(ResidentBytes(region, pages * kPage), 0u) << "fresh anonymous pages are not in memory";
  region[0] = 1;
  region[5 * kPage + 17] = 1;
  region[63 * kPage + kPage - 1] = 1;
  EXPECT_EQ(ResidentBytes(region, pages * kPage), 3 * kPage);
  // A range inside one page counts that whole page; a range between written pages none.
  EXPECT_EQ(ResidentBytes(region + 5 * kPage + 100, 1), kPage);
  // Covers pages 1 to 4, which lie between the written pages 0 and 5.
  EXPECT_EQ(ResidentBytes(region + kPage, 4 * kPage), 0u);
  // A null address, an empty range and, further down, an unmapped range all give 0 instead of an
  // error.
  EXPECT_EQ(ResidentBytes(nullptr, kPage), 0u);
  EXPECT_EQ(ResidentBytes(region, 0), 0u);
  ASSERT_EQ(::munmap(region, pages * kPage), 0);
  EXPECT_EQ(ResidentBytes(region, pages * kPage), 0u) << "an unmapped range";
}

TEST_F(MemoryOwnersTest, MappedArenasReportTheirSizeAndTheirWrittenPages) {
  MemoryFigures before;
  {
    // The owner registers with the first mapped arena.
    LinearAllocator first(uint64_t(2) << 20, 0);
    ASSERT_TRUE(FindOwner("command arenas", before));
  }
  // The baseline is taken again after the first arena is gone, so its 2 MiB are not part of it.
  // The owner stays registered without any arena from this test.
  ASSERT_TRUE(FindOwner("command arenas", before));
  {
    LinearAllocator arena(uint64_t(4) << 20, 0);
    MemoryFigures fresh;
    ASSERT_TRUE(FindOwner("command arenas", fresh));
    EXPECT_EQ(fresh.reserved - before.reserved, uint64_t(4) << 20);
    EXPECT_EQ(fresh.resident, before.resident) << "nothing written yet";
    // Page alignment keeps the block on exactly three pages; a block of this size starting inside
    // a page would touch four.
    auto* bytes = static_cast<uint8_t*>(arena.Allocate(3 * kPage, kPage));
    ASSERT_NE(bytes, nullptr);
    // Allocate by itself does not make the pages resident, the write does.
    std::memset(bytes, 7, 3 * kPage);
    MemoryFigures written;
    ASSERT_TRUE(FindOwner("command arenas", written));
    EXPECT_EQ(written.resident - before.resident, 3 * kPage);
    EXPECT_EQ(written.used, written.resident);
    // A small arena is a heap block, not a mapping of its own: it is not listed.
    LinearAllocator small(4096, 0);
    MemoryFigures withSmall;
    ASSERT_TRUE(FindOwner("command arenas", withSmall));
    EXPECT_EQ(withSmall.reserved, written.reserved);
  }
  MemoryFigures after;
  ASSERT_TRUE(FindOwner("command arenas", after));
  // Destroying the arena takes its 4 MiB out of the sum.
  EXPECT_EQ(after.reserved, before.reserved);
}

// The buffer is 100 blocks of 48 bytes, 4800 in all. TakeFrom hands it to the other pool, so
// destroying the source changes nothing and the total drops only when the new holder is destroyed.
TEST_F(MemoryOwnersTest, PoolBuffersJoinTheProcessTotalUntilDestroyed) {
  const uint64_t before = SmallBlockPool::TotalBufferBytes();
  SmallBlockPool pool;
  pool.Init(100, 48, 0, 16);
  EXPECT_EQ(pool.BufferBytes(), 4800u);
  EXPECT_EQ(SmallBlockPool::TotalBufferBytes() - before, 4800u);
  SmallBlockPool moved;
  moved.TakeFrom(pool);
  EXPECT_EQ(SmallBlockPool::TotalBufferBytes() - before, 4800u) << "a move keeps the total";
  pool.Destroy();
  EXPECT_EQ(SmallBlockPool::TotalBufferBytes() - before, 4800u);
  moved.Destroy();
  EXPECT_EQ(SmallBlockPool::TotalBufferBytes(), before);
}

}  // namespace
}  // namespace mrv
