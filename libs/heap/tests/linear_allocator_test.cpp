// The linear arena: cursor arithmetic, capacity checks and reset.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "HeapTestSupport.h"
#include "heap/LinearAllocator.h"

namespace mrv {
namespace {

// Checks an arena that hands out memory by moving one cursor through a fixed buffer. Allocate
// aligns the cursor's address, returns it and advances by the size rounded up to the alignment, or
// returns null and leaves the cursor alone. Free does not move the cursor; Reset is what makes the
// space usable again. A large arena is also checked for using physical memory only where it was
// written.
class LinearAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureAllocatorStack(); }
};

TEST_F(LinearAllocatorTest, AFreshArenaIsZeroedAndAdvancesByAlignedSteps) {
  LinearAllocator arena(256, 1);
  EXPECT_EQ(arena.Tag(), 1u);
  EXPECT_EQ(arena.Capacity(), 256u);
  for (uint64_t s : arena.m_statistics) {
    EXPECT_EQ(s, 0u);
  }
  for (uint64_t i = 0; i < 256; ++i) {
    ASSERT_EQ(arena.Buffer()[i], 0) << i;
  }
  uint8_t* base = arena.Buffer();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
  // The size is rounded up to the alignment: 10 bytes at 16 move the cursor by 16, and 4 bytes at
  // 4 then move it to 20.
  EXPECT_EQ(arena.Allocate(10, 16), base);
  EXPECT_EQ(arena.Cursor(), base + 16);
  EXPECT_EQ(arena.Allocate(4, 4), base + 16);
  EXPECT_EQ(arena.Cursor(), base + 20);
  // Alignment is of the address, not of the offset into the buffer.
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base + 20) + 63) & ~uintptr_t{63});
  EXPECT_EQ(arena.Allocate(1, 64), aligned);
  EXPECT_EQ(arena.Cursor(), aligned + 64);
  arena.Free(base);
  EXPECT_EQ(arena.Cursor(), aligned + 64);
}

// An 8 MiB arena (a frame's command arena): zeroed, usable to its last byte, and resident
// only in the pages written (mincore reads the residency of each page).
TEST_F(LinearAllocatorTest, ALargeArenaIsZeroedAndResidentOnlyWhereWritten) {
  constexpr uint64_t kSize = uint64_t(8) << 20;
  LinearAllocator arena(kSize, 0);
  ASSERT_NE(arena.Buffer(), nullptr);
  EXPECT_EQ(arena.Capacity(), kSize);
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  // mincore fills one byte per page, and its low bit says whether that page is in memory.
  auto residentPages = [&] {
    std::vector<unsigned char> pages(kSize / page);
    EXPECT_EQ(::mincore(arena.Buffer(), kSize, pages.data()), 0);
    uint64_t resident = 0;
    for (unsigned char p : pages) resident += p & 1u;
    return resident;
  };
  EXPECT_EQ(residentPages(), 0u);
  uint8_t* block = static_cast<uint8_t*>(arena.Allocate(3 * page, 16));
  ASSERT_EQ(block, arena.Buffer());
  for (uint64_t i = 0; i < 3 * page; ++i) {
    ASSERT_EQ(block[i], 0) << i;
    block[i] = 0x5a;
  }
  // Counted before the read near the end of the arena below, which touches a page not yet written.
  EXPECT_EQ(residentPages(), 3u);
  // Alignment 1 adds no padding, so this takes exactly what is left and the next single byte
  // fails.
  uint8_t* rest = static_cast<uint8_t*>(arena.Allocate(kSize - 3 * page, 1));
  ASSERT_EQ(rest, block + 3 * page);
  EXPECT_EQ(rest[kSize - 3 * page - 1], 0);
  EXPECT_EQ(arena.Allocate(1, 1), nullptr);
}

TEST_F(LinearAllocatorTest, AFullArenaReturnsNullAndKeepsItsCursor) {
  struct Case {
    uint64_t used;
    uint64_t size;
    uint64_t alignment;
    bool fits;
  };
  // In the case of 8 used bytes the block would start at 16, and 16 + (UINT64_MAX - 4) wraps to
  // 11, which a plain end check would accept. An alignment of 3 is refused because it is not a
  // power of two, and a size of 0 succeeds even in a full arena.
  const Case cases[] = {
      {0, 100, 16, true},   {0, 101, 1, false},  {96, 4, 16, true},   {97, 4, 16, false},
      {90, 10, 1, true},    {90, 11, 1, false},  {0, UINT64_MAX, 1, false},
      {8, UINT64_MAX - 4, 16, false},
      // Alignment pushes the block past the end; padding past the end alone does not.
      {90, 10, 16, false},  {64, 36, 16, true},  {100, 0, 1, true},   {100, 1, 1, false},
      {0, 4, 3, false},
  };
  for (const Case& c : cases) {
    LinearAllocator arena(100, 0);
    // Alignment 1 puts the cursor at exactly the offset the case names.
    if (c.used != 0) {
      ASSERT_NE(arena.Allocate(c.used, 1), nullptr);
    }
    uint8_t* cursor = arena.Cursor();
    void* p = arena.Allocate(c.size, c.alignment);
    if (c.fits) {
      EXPECT_NE(p, nullptr) << c.used << " + " << c.size;
      EXPECT_LE(static_cast<uint8_t*>(p) + c.size, arena.Buffer() + arena.Capacity());
      // With 96 used, 4 bytes at alignment 16 end at 100 and fit, but the padded step would reach
      // 112. The cursor must still stay within the capacity.
      EXPECT_LE(arena.Used(), arena.Capacity());
    } else {
      EXPECT_EQ(p, nullptr) << c.used << " + " << c.size;
      EXPECT_EQ(arena.Cursor(), cursor);
    }
  }
}

TEST_F(LinearAllocatorTest, ResetMakesTheWholeBufferAvailableAgain) {
  LinearAllocator arena(64, 1);
  EXPECT_NE(arena.Allocate(64, 16), nullptr);
  EXPECT_EQ(arena.Allocate(1, 1), nullptr);
  arena.Reset();
  EXPECT_EQ(arena.Allocate(64, 16), arena.Buffer());
}

TEST_F(LinearAllocatorTest, AnArenaWithoutABufferHandsOutNothing) {
  LinearAllocator arena(0, 3);
  EXPECT_EQ(arena.Capacity(), 0u);
  EXPECT_EQ(arena.Buffer(), nullptr);
  EXPECT_EQ(arena.Allocate(1, 1), nullptr);
}

}  // namespace
}  // namespace mrv
