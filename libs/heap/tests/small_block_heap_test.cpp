// The small-block heap: the configured pool sets and size classes, how requests pick a pool,
// spilling, and blocks that cross threads or outlive their thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "HeapTestSupport.h"
#include "heap/AllocatorStack.h"
#include "heap/HeapHooks.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {
namespace {

// Checks a heap that serves small requests from pools of fixed-size blocks, some belonging to one
// thread and some shared by all. Allocate picks a pool by size, alignment and flags; a full pool
// gives an overflow block still tied to it, and a request that no pool suits goes to the allocator
// stack. Free takes just the pointer and finds the way back, also from another thread or after the
// owning thread has ended. Thread pools exist only on threads that set them up, so worker threads
// call InitThread and AddPool first. Tests on the main thread share its pools and give their
// blocks back.
class SmallBlockHeapTest : public ::testing::Test {
 protected:
  // Runs once for the suite on the thread that later runs the tests, so the thread pools
  // configured here are the ones they see.
  static void SetUpTestSuite() {
    test::EnsureAllocatorStack();
    test::EnsureMainThreadHook();
    ConfigureHeapPools();
  }
};

// One expected pool. The row's position matters too, since the test compares pools by index and
// the configured order is not by size.
struct PoolRow {
  uint64_t blockSize;
  uint64_t count;
  uint64_t alignment;
};

TEST_F(SmallBlockHeapTest, ConfigurationBuildsTwentyThreadPoolsAndElevenSharedOnes) {
  const PoolRow thread[] = {
      {256, 512, 16},  {4, 2048, 4},    {8, 3072, 8},      {16, 16348, 16},  {32, 8192, 32},
      {48, 4096, 16},  {64, 4096, 64},  {96, 16348, 32},   {128, 8192, 64},  {192, 1024, 64},
      {512, 2048, 64}, {672, 1024, 32}, {768, 256, 64},    {1024, 256, 64},  {2048, 8192, 64},
      {4096, 128, 64}, {8192, 128, 64}, {16384, 128, 64},  {32768, 6, 64},   {65536, 4, 64},
  };
  const PoolRow shared[] = {
      {256, 16, 16},   {8, 256, 8},     {48, 256, 16},  {96, 32768, 32}, {512, 32, 64},    {1024, 128, 64},
      {2048, 32, 64},  {4096, 16, 64},  {8192, 8, 64},  {16384, 4, 64},  {131072, 4, 64},
  };
  ASSERT_EQ(SmallBlockHeap::ThreadPoolCount(), std::size(thread));
  ASSERT_EQ(SmallBlockHeap::SharedPoolCount(), std::size(shared));
  for (size_t i = 0; i < std::size(thread); ++i) {
    const PoolEntry* e = SmallBlockHeap::ThreadPool(i);
    EXPECT_EQ(e->blockSize, thread[i].blockSize) << i;
    EXPECT_EQ(e->pool.BlockCount(), thread[i].count) << i;
    EXPECT_EQ(e->alignment, thread[i].alignment) << i;
    EXPECT_EQ(e->entryFlags, 0) << i;
    EXPECT_EQ(e->pool.Flags(), kPoolPrivate) << i;
    // The entry keeps the configured alignment while the pool itself uses at least 16: the 4-byte
    // entry says 4 and its pool says 16.
    EXPECT_EQ(e->pool.Alignment(), std::max<uint64_t>(thread[i].alignment, 16)) << i;
  }
  for (size_t i = 0; i < std::size(shared); ++i) {
    const PoolEntry* e = SmallBlockHeap::SharedPool(i);
    EXPECT_EQ(e->blockSize, shared[i].blockSize) << i;
    EXPECT_EQ(e->pool.BlockCount(), shared[i].count) << i;
    EXPECT_EQ(e->alignment, shared[i].alignment) << i;
    EXPECT_EQ(e->entryFlags, kPoolShared) << i;
    // The shared flag appears on the entry and on the pool, whereas the private flag is set on the
    // pool alone.
    EXPECT_EQ(e->pool.Flags(), kPoolPrivate | kPoolShared) << i;
  }
}

// An inclusive range of request sizes and the block size that should serve all of them.
struct ClassRange {
  uint64_t first;
  uint64_t last;
  uint64_t blockSize;
};

// A size class is an index into the pool table. Each range begins one past the previous block
// size: 128 still fits the 128-byte pool, while 129 moves on to 192.
TEST_F(SmallBlockHeapTest, SizeClassesEndAtTheSmallestPoolThatServesTheSize) {
  const ClassRange thread[] = {
      {1, 4, 4},      {5, 8, 8},       {9, 16, 16},     {17, 32, 32},   {33, 48, 48},
      {49, 64, 64},   {65, 96, 96},    {97, 128, 128},  {129, 192, 192}, {193, 256, 256},
  };
  // The shared set has no 16 or 32 byte pool, so a 9-byte request already takes a 48-byte block.
  const ClassRange shared[] = {{1, 8, 8}, {9, 48, 48}, {49, 96, 96}, {97, 256, 256}};
  for (const ClassRange& r : thread) {
    for (uint64_t s = r.first; s <= r.last; ++s) {
      EXPECT_EQ(SmallBlockHeap::ThreadPool(SmallBlockHeap::ThreadSizeClass(s))->blockSize, r.blockSize) << s;
    }
  }
  for (const ClassRange& r : shared) {
    for (uint64_t s = r.first; s <= r.last; ++s) {
      EXPECT_EQ(SmallBlockHeap::SharedPool(SmallBlockHeap::SharedSizeClass(s))->blockSize, r.blockSize) << s;
    }
  }
}

// One request and the pool expected to serve it. An alignment of 0 asks for nothing in particular,
// and flags is 0 for the thread's pools or kPoolShared for the shared ones.
struct Request {
  size_t size;
  size_t alignment;
  int32_t flags;
  // 0: from the allocator stack.
  uint64_t blockSize;
};

TEST_F(SmallBlockHeapTest, RequestsPickTheirPoolAndEveryBlockHasTheAskedAlignment) {
  // Size alone does not decide: 16 bytes at alignment 32 skip the 16-byte pool, which is aligned
  // to 16, and get a 32-byte block. 70000 exceeds the largest thread block of 65536 and 200000 the
  // largest shared one of 131072, so both come from the stack.
  const Request requests[] = {
      {1, 0, 0, 4},          {4, 0, 0, 4},        {5, 0, 0, 8},        {17, 0, 0, 32},
      {100, 0, 0, 128},      {193, 0, 0, 256},    {200, 16, 0, 256},   {200, 8, 0, 256},
      {300, 16, 0, 512},     {600, 0, 0, 672},    {65536, 0, 0, 65536}, {4, 4, 0, 4},
      {1, 1, 0, 4},          {64, 64, 0, 64},     {70000, 16, 0, 0},   {70000, 128, 0, 0},
      // A 16-byte-aligned request never lands in a pool whose blocks are less aligned.
      {4, 16, 0, 16},        {8, 16, 0, 16},      {16, 32, 0, 32},     {48, 64, 0, 64},
      {8, 16, kPoolShared, 48}, {40, 16, kPoolShared, 48}, {90, 0, kPoolShared, 96},
      {200, 0, kPoolShared, 256}, {5000, 16, kPoolShared, 8192}, {200000, 16, kPoolShared, 0},
  };
  for (const Request& r : requests) {
    SmallBlockAllocation a = SmallBlockHeap::Allocate(r.size, r.alignment, r.flags);
    ASSERT_NE(a.pointer, nullptr);
    if (r.blockSize == 0) {
      EXPECT_EQ(a.pool, nullptr) << r.size;
      EXPECT_EQ(a.handle.kind, kOverflowBlock) << r.size;
      // Blocks from the stack are aligned to at least 16, even if less was asked for.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a.pointer) % std::max<size_t>(r.alignment, 16), 0u) << r.size;
    } else {
      ASSERT_NE(a.pool, nullptr) << r.size;
      EXPECT_EQ(a.pool->BlockSize(), r.blockSize) << r.size << " align " << r.alignment;
      EXPECT_EQ(a.pool->IsShared(), r.flags == kPoolShared) << r.size;
      EXPECT_EQ(a.handle.kind, kBufferBlock) << r.size;
    }
    if (r.alignment != 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a.pointer) % r.alignment, 0u) << r.size << " align " << r.alignment;
    }
    // Writes the full requested size, so the block has to be usable to its last requested byte.
    std::memset(a.pointer, 0x5A, r.size);
    // Read while the block is still out, so it includes this block and must drop by one after
    // Free.
    uint64_t liveBefore = a.pool != nullptr ? a.pool->Live() : 0;
    SmallBlockHeap::Free(a.pointer);
    if (a.pool != nullptr) {
      EXPECT_EQ(a.pool->Live(), liveBefore - 1) << r.size;
    }
  }
  // Freeing null is accepted and does nothing to check afterwards.
  SmallBlockHeap::Free(nullptr);
}

// The pool holds 2048 blocks and must start with all of them free. The next request gets an
// overflow block that still names the pool and carries index 2048, the first one past the buffer's
// 0 to 2047.
TEST_F(SmallBlockHeapTest, TheFullFourBytePoolSpillsAtItsTwoThousandFortyNinthBlock) {
  const PoolEntry* fourBytes = SmallBlockHeap::ThreadPool(SmallBlockHeap::ThreadSizeClass(4));
  ASSERT_EQ(fourBytes->blockSize, 4u);
  std::vector<void*> blocks;
  for (int i = 0; i < 2048; ++i) {
    SmallBlockAllocation a = SmallBlockHeap::Allocate(4, 0, 0);
    ASSERT_EQ(a.handle.kind, kBufferBlock) << i;
    ASSERT_EQ(a.pool, &fourBytes->pool);
    blocks.push_back(a.pointer);
  }
  SmallBlockAllocation spilled = SmallBlockHeap::Allocate(4, 0, 0);
  EXPECT_EQ(spilled.handle.kind, kOverflowBlock);
  EXPECT_EQ(spilled.pool, &fourBytes->pool);
  EXPECT_EQ(spilled.handle.index, 2048u);
  EXPECT_EQ(fourBytes->pool.OverflowCount(), 1u);
  // Overflow blocks have a count of their own and are not part of Live, so Live stays at 2048
  // while the spilled block comes and goes.
  EXPECT_EQ(fourBytes->pool.Live(), 2048u);
  SmallBlockHeap::Free(spilled.pointer);
  EXPECT_EQ(fourBytes->pool.OverflowCount(), 0u);
  EXPECT_EQ(fourBytes->pool.Live(), 2048u);
  for (void* p : blocks) {
    SmallBlockHeap::Free(p);
  }
  EXPECT_EQ(fourBytes->pool.Live(), 0u);
}

// The new thread has not called InitThread or AddPool, so even one byte, which a pool serves on
// the main thread, has no pool here. Free must cope with that as well.
TEST_F(SmallBlockHeapTest, AThreadWithoutPoolsIsServedByTheAllocatorStack) {
  std::thread([] {
    EXPECT_EQ(SmallBlockHeap::ThreadPoolCount(), 0u);
    for (size_t size : {size_t{1}, size_t{64}, size_t{256}, size_t{5000}}) {
      SmallBlockAllocation a = SmallBlockHeap::Allocate(size, 16, 0);
      EXPECT_EQ(a.pool, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a.pointer) % 16, 0u);
      std::memset(a.pointer, 1, size);
      SmallBlockHeap::Free(a.pointer);
    }
  }).join();
}

#if MRV_RUNTIME_FLOOR
TEST_F(SmallBlockHeapTest, StackServedBlocksGoBackToTheStack) {
  test::CountingAllocator counting;
  g_allocatorStack->PushAllocator(&counting);
  // 70000 is larger than any thread block, so the request reaches the allocator pushed last, with
  // its alignment of 32 unchanged.
  SmallBlockAllocation a = SmallBlockHeap::Allocate(70000, 32, 0);
  EXPECT_EQ(counting.allocs.load(), 1u);
  EXPECT_EQ(counting.lastAlignment.load(), 32u);
  SmallBlockHeap::Free(a.pointer);
  EXPECT_EQ(counting.frees.load(), 1u);
  // The counting allocator is a local and must leave the stack before it goes out of scope. The
  // checks above are non-fatal, so this line is reached even when one fails.
  g_allocatorStack->PopAllocator();
}
#endif

// A worker thread with its own small pool that hands blocks to the test and waits for word.
class PoolThread {
 public:
  // The worker gets a single added pool of 64-byte blocks, and the count given here sets how soon
  // it overflows.
  explicit PoolThread(uint64_t blocks) : m_blocks(blocks) {
    m_thread = std::thread([this] { Run(); });
  }
  ~PoolThread() {
    // A test may have called Finish already, to end the thread at a chosen point; joining a second
    // time would be an error.
    if (m_thread.joinable()) {
      Finish();
    }
  }
  // Runs fn on the worker and waits for it.
  template <typename Fn>
  void Do(Fn fn) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_task = fn;
    m_cv.notify_all();
    // An empty m_task means the worker has finished the call, so lambdas may capture the caller's
    // locals by reference. Waiting releases the mutex, which the worker needs to start. The
    // timeout turns a stuck worker into a test failure.
    ASSERT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return !m_task; }));
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
      m_cv.notify_all();
    }
    m_thread.join();
  }

 private:
  // The pools belong to the calling thread, so they are set up here on the worker and not in the
  // constructor.
  void Run() {
    SmallBlockHeap::InitThread(16, 0);
    SmallBlockHeap::AddPool(64, m_blocks, 64);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
      m_cv.wait(lock, [this] { return m_stop || m_task; });
      // Tested before the stop flag takes effect, so a task that is already set still runs when
      // both are present.
      if (m_task) {
        // Runs with the mutex held, so a task must not call Do or Finish on its own worker: it
        // would wait for itself.
        m_task();
        // Clearing the task is the completion signal that Do waits for, so it comes after the call
        // and before the notify.
        m_task = nullptr;
        m_cv.notify_all();
      } else {
        return;
      }
    }
  }

  uint64_t m_blocks;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::function<void()> m_task;
  bool m_stop = false;
  std::thread m_thread;
};

TEST_F(SmallBlockHeapTest, ABlockReleasedOnAnotherThreadGoesBackToItsOwnPool) {
  PoolThread worker(8);
  SmallBlockAllocation a;
  // Allocated on the worker so that the block belongs to the worker's pool and not to one of this
  // thread.
  worker.Do([&] { a = SmallBlockHeap::Allocate(64, 16, 0); });
  ASSERT_NE(a.pool, nullptr);
  ASSERT_EQ(a.handle.kind, kBufferBlock);
  ASSERT_EQ(a.pool->BlockSize(), 64u);
  std::memset(a.pointer, 7, 64);
  // Not in this thread's pools: before the fix this reached free() on an interior pointer.
  SmallBlockHeap::Free(a.pointer);
  SmallBlockAllocation again;
  worker.Do([&] { again = SmallBlockHeap::Allocate(64, 16, 0); });
  // The same address shows that the block really returned to the worker's pool: had it been lost,
  // one of the other seven would have come out.
  EXPECT_EQ(again.pointer, a.pointer);
  EXPECT_EQ(again.pool->Live(), 1u);
  worker.Do([&] { SmallBlockHeap::Free(again.pointer); });
  EXPECT_EQ(again.pool->Live(), 0u);
}

// When a thread ends with blocks still out, their pool is kept as an orphan until the last block
// is freed. With two blocks in the pool, the third request becomes an overflow block, so both
// kinds are covered.
TEST_F(SmallBlockHeapTest, BlocksOutlivingTheirThreadStayValidUntilTheLastComesBack) {
  uint64_t orphansBefore = SmallBlockHeap::OrphanedPoolCount();
  std::vector<SmallBlockAllocation> blocks(3);
  {
    PoolThread worker(2);
    worker.Do([&] {
      for (SmallBlockAllocation& b : blocks) {
        b = SmallBlockHeap::Allocate(64, 16, 0);
        std::memset(b.pointer, 0x3C, 64);
      }
    });
    // Ends the thread while all three blocks are out, which is what orphans the pool.
    worker.Finish();
  }
  // Two blocks of the buffer and one overflow block, all still handed out.
  EXPECT_EQ(blocks[0].handle.kind, kBufferBlock);
  EXPECT_EQ(blocks[1].handle.kind, kBufferBlock);
  EXPECT_EQ(blocks[2].handle.kind, kOverflowBlock);
  EXPECT_EQ(SmallBlockHeap::OrphanedPoolCount(), orphansBefore + 1);
  for (const SmallBlockAllocation& b : blocks) {
    const auto* bytes = static_cast<const uint8_t*>(b.pointer);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(bytes[i], 0x3C);
    }
  }
  // The overflow block and one buffer block go back first, and the pool must survive both because
  // one block is still out. The last Free then removes it.
  SmallBlockHeap::Free(blocks[2].pointer);
  SmallBlockHeap::Free(blocks[0].pointer);
  EXPECT_EQ(SmallBlockHeap::OrphanedPoolCount(), orphansBefore + 1);
  SmallBlockHeap::Free(blocks[1].pointer);
  EXPECT_EQ(SmallBlockHeap::OrphanedPoolCount(), orphansBefore);
}

// Each thread builds its own pool of 64 blocks and trades pointers through atomic mailboxes. A
// thread can end while a block of its pool still waits in a mailbox, so its pool may be orphaned
// for a while.
TEST_F(SmallBlockHeapTest, ManyThreadsReturningBlocksToEachOtherLoseNone) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<void*> mailbox[kThreads];
  for (auto& m : mailbox) {
    m = nullptr;
  }
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      SmallBlockHeap::InitThread(16, 0);
      SmallBlockHeap::AddPool(32, 64, 32);
      for (int round = 0; round < kRounds; ++round) {
        SmallBlockAllocation a = SmallBlockHeap::Allocate(32, 16, 0);
        // An overflow block still names its pool, so null here means the request went past the
        // pools altogether.
        if (a.pool == nullptr) {
          failed = true;
        }
        std::memset(a.pointer, t, 32);
        // Hand it to the next thread's mailbox; free whatever was waiting there.
        void* previous = mailbox[(t + 1) % kThreads].exchange(a.pointer);
        // The first exchange finds an empty mailbox and yields null, which Free accepts.
        SmallBlockHeap::Free(previous);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  // Every thread has been joined, so the blocks still waiting outlived their owners. Freeing them
  // here must release the last orphaned pools.
  for (auto& m : mailbox) {
    SmallBlockHeap::Free(m.exchange(nullptr));
  }
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(SmallBlockHeap::OrphanedPoolCount(), 0u);
}

// The allocating thread has no pools of its own and has ended before the blocks are freed. Shared
// pools do not belong to a thread, so Live simply rises by 10 and returns to its old value, with
// no orphan involved.
TEST_F(SmallBlockHeapTest, SharedBlocksCrossThreadsFreely) {
  const PoolEntry* shared48 = SmallBlockHeap::SharedPool(SmallBlockHeap::SharedSizeClass(40));
  uint64_t liveBefore = shared48->pool.Live();
  std::vector<void*> blocks;
  std::thread([&] {
    for (int i = 0; i < 10; ++i) {
      blocks.push_back(SmallBlockHeap::Allocate(40, 16, kPoolShared).pointer);
    }
  }).join();
  // Read after the join, so the worker is done with both the pool and the vector.
  EXPECT_EQ(shared48->pool.Live(), liveBefore + 10);
  for (void* p : blocks) {
    SmallBlockHeap::Free(p);
  }
  EXPECT_EQ(shared48->pool.Live(), liveBefore);
}

// Asking twice with the same arguments returns the same pool, while kPoolPrivate brings a separate
// one of the same block size. Three calls therefore add two extra pools.
TEST_F(SmallBlockHeapTest, CachePoolsAreSharedBySizeUnlessANewOneIsAskedFor) {
  uint64_t before = SmallBlockHeap::ThreadExtraPoolCount();
  SmallBlockPool* a = SmallBlockHeap::AcquirePool(640, 4128, 0, 64);
  SmallBlockPool* b = SmallBlockHeap::AcquirePool(640, 4128, 0, 64);
  SmallBlockPool* c = SmallBlockHeap::AcquirePool(8, 4128, kPoolPrivate, 64);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(SmallBlockHeap::ThreadExtraPoolCount(), before + 2);
  BlockHandle h = a->AllocBlock();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h.pointer) % 64, 0u);
  // Not found by address: its user returns blocks to it.
  a->FreeBlock(h);
  EXPECT_EQ(a->Live(), 0u);
  std::thread([] {
    SmallBlockPool* mine = SmallBlockHeap::AcquirePool(4, 100, 0, 0);
    // Extra pools are counted per thread: this one starts with none, and repeating the request
    // below returns the first pool again.
    EXPECT_EQ(SmallBlockHeap::ThreadExtraPoolCount(), 1u);
    EXPECT_EQ(SmallBlockHeap::AcquirePool(4, 100, 0, 0), mine);
  }).join();
}

// A thread may be initialised once, before its pools exist. EXPECT_DEATH runs the calls in a child
// process, so the abort does not end the test run.
TEST(SmallBlockHeapDeathTest, InitThreadAfterTheFirstPoolIsFatal) {
  EXPECT_DEATH(
      {
        SmallBlockHeap::InitThread(16, 0);
        SmallBlockHeap::InitThread(16, 0);
      },
      "InitThread after the thread's first pool");
}

}  // namespace
}  // namespace mrv
