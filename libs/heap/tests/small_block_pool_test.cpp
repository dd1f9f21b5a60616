// One small-block pool: free-list order, the bit map, overflow blocks, returns from other
// threads and misuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "HeapTestSupport.h"
#include "heap/SmallBlockPool.h"

namespace mrv {
namespace {

class SmallBlockPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureAllocatorStack(); }
  void TearDown() override { m_pool.Destroy(); }
  SmallBlockPool m_pool;
};

TEST_F(SmallBlockPoolTest, BlocksAreEqualSlicesOfOneAlignedBuffer) {
  m_pool.Init(10, 96, kPoolPrivate, 64);
  auto* base = static_cast<uint8_t*>(m_pool.Blocks());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 64, 0u);
  for (uint64_t i = 0; i < 10; ++i) {
    BlockHandle h = m_pool.AllocBlock();
    ASSERT_EQ(h.kind, kBufferBlock);
    EXPECT_EQ(h.index, i);
    EXPECT_EQ(h.pointer, base + i * 96);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h.pointer) % 32, 0u);
    std::memset(h.pointer, static_cast<int>(i), 96);
  }
  EXPECT_EQ(m_pool.Live(), 10u);
}

TEST_F(SmallBlockPoolTest, FreedBlocksComeBackFirstTakingTheFirstAndMovingTheLastInItsPlace) {
  m_pool.Init(8, 32, kPoolPrivate, 16);
  BlockHandle a = m_pool.AllocBlock();
  BlockHandle b = m_pool.AllocBlock();
  BlockHandle c = m_pool.AllocBlock();
  BlockHandle d = m_pool.AllocBlock();
  m_pool.FreeBlock(a);
  EXPECT_EQ(m_pool.AllocBlock().pointer, a.pointer);
  m_pool.FreeBlock(a);
  m_pool.FreeBlock(b);
  m_pool.FreeBlock(c);
  EXPECT_EQ(m_pool.FreeListSize(), 3u);
  EXPECT_EQ(m_pool.Live(), 1u);
  // The list [a, b, c] gives a, leaving [c, b].
  EXPECT_EQ(m_pool.AllocBlock().pointer, a.pointer);
  EXPECT_EQ(m_pool.AllocBlock().pointer, c.pointer);
  EXPECT_EQ(m_pool.AllocBlock().pointer, b.pointer);
  // Then the bit map again, after the last block it gave.
  EXPECT_EQ(m_pool.AllocBlock().index, 4u);
  (void)d;
}

TEST_F(SmallBlockPoolTest, ThirtyThreeBlocksUseTwoWordsAndOnlyBitZeroOfTheSecond) {
  m_pool.Init(33, 16, kPoolPrivate, 16);
  EXPECT_EQ(m_pool.UsedWordCount(), 2u);
  std::vector<BlockHandle> handles;
  for (int i = 0; i < 33; ++i) {
    handles.push_back(m_pool.AllocBlock());
    ASSERT_EQ(handles.back().kind, kBufferBlock);
  }
  EXPECT_EQ(m_pool.UsedWord(0), 0xFFFFFFFFu);
  EXPECT_EQ(m_pool.UsedWord(1), 1u);
  BlockHandle spilled = m_pool.AllocBlock();
  EXPECT_EQ(spilled.kind, kOverflowBlock);
  EXPECT_EQ(m_pool.UsedWord(1), 1u);
  m_pool.FreeBlock(spilled);
  // Freed blocks of either word come back through the free list.
  m_pool.FreeBlock(handles[5]);
  m_pool.FreeBlock(handles[32]);
  EXPECT_EQ(m_pool.UsedWord(1), 0u);
  EXPECT_EQ(m_pool.AllocBlock().index, 5u);
  EXPECT_EQ(m_pool.AllocBlock().index, 32u);
}

TEST_F(SmallBlockPoolTest, AFullPoolSpillsToOverflowBlocksThatLeaveLiveAlone) {
  m_pool.Init(4, 48, kPoolPrivate, 16);
  for (uint64_t i = 0; i < 4; ++i) {
    ASSERT_EQ(m_pool.AllocBlock().kind, kBufferBlock);
  }
  BlockHandle first = m_pool.AllocBlock();
  BlockHandle second = m_pool.AllocBlock();
  ASSERT_EQ(first.kind, kOverflowBlock);
  ASSERT_EQ(second.kind, kOverflowBlock);
  EXPECT_EQ(first.index, 4u);
  EXPECT_EQ(second.index, 5u);
  EXPECT_FALSE(m_pool.InBuffer(first.pointer));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first.pointer) % 16, 0u);
  EXPECT_EQ(m_pool.OverflowCount(), 2u);
  EXPECT_EQ(m_pool.Live(), 4u);
  std::memset(first.pointer, 1, 48);

  EXPECT_EQ(m_pool.HandleFor(first.pointer).kind, kOverflowBlock);
  m_pool.Free(first.pointer);
  EXPECT_EQ(m_pool.OverflowCount(), 1u);
  EXPECT_FALSE(m_pool.HoldsOverflow(first.pointer));
  m_pool.FreeBlock(second);
  EXPECT_EQ(m_pool.OverflowCount(), 0u);
  EXPECT_EQ(m_pool.Live(), 4u);
  int outside = 0;
  EXPECT_EQ(m_pool.HandleFor(&outside).kind, kNoBlock);
}

TEST_F(SmallBlockPoolTest, BlocksReturnedFromAnotherThreadAreReusedByTheOwner) {
  m_pool.Init(16, 2, kPoolPrivate, 0);  // too small to hold a link: the side array serves
  std::vector<BlockHandle> handles;
  for (int i = 0; i < 16; ++i) {
    handles.push_back(m_pool.AllocBlock());
  }
  std::thread other([&] {
    for (int i : {3, 9, 12}) {
      m_pool.PushRemote(handles[i].pointer);
    }
  });
  other.join();
  EXPECT_EQ(m_pool.Live(), 16u);
  std::vector<uint64_t> reused;
  for (int i = 0; i < 3; ++i) {
    BlockHandle h = m_pool.AllocBlock();
    ASSERT_EQ(h.kind, kBufferBlock);
    reused.push_back(h.index);
  }
  std::sort(reused.begin(), reused.end());
  EXPECT_EQ(reused, (std::vector<uint64_t>{3, 9, 12}));
  EXPECT_EQ(m_pool.AllocBlock().kind, kOverflowBlock);
}

TEST_F(SmallBlockPoolTest, SharedPoolsOwnAMutex) {
  m_pool.Init(4, 64, kPoolPrivate | kPoolShared, 64);
  EXPECT_NE(m_pool.Mutex(), nullptr);
  EXPECT_TRUE(m_pool.IsShared());
  SmallBlockPool privatePool;
  privatePool.Init(4, 64, kPoolPrivate, 64);
  EXPECT_EQ(privatePool.Mutex(), nullptr);
  privatePool.Destroy();
}

TEST(SmallBlockPoolDeathTest, ReleasingABlockTwiceIsFatal) {
  test::EnsureAllocatorStack();
  EXPECT_DEATH(
      {
        SmallBlockPool pool;
        pool.Init(4, 16, kPoolPrivate, 16);
        BlockHandle h = pool.AllocBlock();
        pool.FreeBlock(h);
        pool.FreeBlock(h);
      },
      "Small block released twice");
}

TEST(SmallBlockPoolDeathTest, InvalidParametersAreFatal) {
  EXPECT_DEATH(
      {
        SmallBlockPool pool;
        pool.Init(4, 16, kPoolPrivate, 24);
      },
      "Invalid small-block pool parameters");
}

}  // namespace
}  // namespace mrv
