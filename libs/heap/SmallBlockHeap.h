// The small-block heap: per-thread pool sets used without locks, one process-wide set of
// shared pools each behind its own mutex, size classes for requests up to 256 bytes and a
// best-fit search above. A release finds the owning pool from the address alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "heap/SmallBlockPool.h"

namespace mrv {

// One slot of a pool set: the pool and the descriptor the heap searches.
struct PoolEntry {
  SmallBlockPool pool;
  uintptr_t rangeBegin = 0;
  uintptr_t rangeEnd = 0;
  // 0 marks an empty slot.
  uint64_t blockSize = 0;
  // The alignment the pool was added with.
  uint64_t alignment = 0;
  // 0 for thread pools, 4 for shared pools.
  int32_t entryFlags = 0;
  // The alignment every block of the pool really has (the buffer's, limited by the block size).
  uint64_t blockAlignment = 0;
};

// A block from SmallBlockHeap::Allocate; pool is null for a block from the allocator stack.
struct SmallBlockAllocation {
  void* pointer = nullptr;
  BlockHandle handle;
  SmallBlockPool* pool = nullptr;
};

class SmallBlockHeap {
 public:
  static constexpr uint64_t kMaxPools = 256;
  static constexpr uint64_t kSizeClassCount = 256;
  static constexpr uint64_t kMaxThreadExtraPools = 32;
  static constexpr uint64_t kMaxMainExtraPools = 256;
  static constexpr uint64_t kDefaultBlockSize = 256;

  // The calling thread's default pool in slot 0 (defaultCount blocks of 256 bytes); on the main
  // thread also the shared default pool (sharedCount blocks). Must be the thread's first pool
  // operation.
  static void InitThread(uint64_t defaultCount, uint64_t sharedCount);
  // Adds a pool to the calling thread's next slot and points the size classes at it; returns
  // the slot index.
  static uint64_t AddPool(uint64_t blockSize, uint64_t count, uint64_t alignment);
  static uint64_t AddSharedPool(uint64_t blockSize, uint64_t count, uint64_t alignment);

  // Flag 4 selects the shared pools. Alignment 0 means none. Never fails.
  static SmallBlockAllocation Allocate(size_t size, size_t alignment, int32_t flags);
  // Releases a block from Allocate from any thread; null is ignored.
  static void Free(void* pointer);
  static PoolEntry* FindPool(PoolEntry* entries, uint64_t count, void* pointer);

  // A pool for a long-lived cache, by block size; flag 1 asks for a new pool.
  static SmallBlockPool* AcquirePool(uint64_t count, uint64_t blockSize, int32_t flags, uint64_t alignment);
  // Makes sure the calling thread's pool state and its cached thread id exist.
  static void AttachThread();
  // Called by a thread when its work is over: records the thread's id where it is not yet
  // recorded, under the attach lock. Reports nothing.
  static void CheckThreadPools();

  // What the calling thread's set and the shared set hold.
  static uint64_t ThreadPoolCount();
  static const PoolEntry* ThreadPool(uint64_t index);
  static uint64_t ThreadSizeClass(uint64_t size);
  static uint64_t SharedPoolCount();
  static const PoolEntry* SharedPool(uint64_t index);
  static uint64_t SharedSizeClass(uint64_t size);
  static uint64_t ThreadExtraPoolCount();
  // Pools of ended threads still waiting for blocks to come back.
  static uint64_t OrphanedPoolCount();

 private:
  static SmallBlockAllocation AllocateSlow(size_t size, size_t alignment, int32_t flags);
  static void FreeSlow(void* pointer);
};

// The main thread's pools and the shared pools, once, when the application initialises.
void ConfigureHeapPools();

}  // namespace mrv
