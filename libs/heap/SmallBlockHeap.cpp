// Per-thread and shared pool sets, their size classes, and the return of blocks that cross
// threads or outlive the thread whose pool they came from.
#include "heap/SmallBlockHeap.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "heap/HeapHooks.h"
#include "heap/TopAllocator.h"

namespace mrv {
namespace {

constexpr const char* kSourcePath = "libs/heap/SmallBlockHeap";

// The buffer ranges of a set side by side, so that finding the owner of a block touches a few
// cache lines instead of one per pool.
struct BufferRange {
  uintptr_t begin = 0;
  uint64_t bytes = 0;
};

struct PoolSet {
  // Entry s - 1 holds the slot for a request of s bytes.
  std::atomic<uint64_t> sizeClass[SmallBlockHeap::kSizeClassCount] = {};
  std::atomic<uint64_t> count{0};
  // The slot of the last release, tried first: releases tend to come in runs of one size.
  uint64_t releaseHint = 0;
  BufferRange ranges[SmallBlockHeap::kMaxPools];
  PoolEntry entries[SmallBlockHeap::kMaxPools];
};

struct ThreadHeapState {
  PoolSet set;
  SmallBlockPool extra[SmallBlockHeap::kMaxThreadExtraPools];
  uint64_t extraCount = 0;
};

// The private pools of every thread by buffer range, so that a block released on another
// thread, or after its thread has ended, finds its way back to its own pool. A pool whose
// thread ended with blocks still out stays here, orphaned, until the last one comes back.
class PoolRegistry {
 public:
  constexpr PoolRegistry() = default;

  void Add(uintptr_t begin, uintptr_t end, SmallBlockPool* pool) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == m_capacity) {
      size_t capacity = m_capacity == 0 ? 64 : m_capacity * 2;
      // The system heap, so that the registry never depends on the stack's lifetime.
      auto* items = static_cast<Registered*>(std::realloc(m_items, capacity * sizeof(Registered)));
      if (items == nullptr) {
        HeapReportFatal("items != nullptr", kSourcePath, __LINE__, 0, "Failed to grow the pool registry");
      }
      m_items = items;
      m_capacity = capacity;
    }
    size_t at = UpperBound(begin);
    std::memmove(m_items + at + 1, m_items + at, (m_count - at) * sizeof(Registered));
    m_items[at] = Registered{begin, end, pool, false};
    ++m_count;
  }

  // Returns a block of a registered pool; false when no registered pool holds the address.
  bool Release(void* pointer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t at = Find(reinterpret_cast<uintptr_t>(pointer));
    if (at == kNone) {
      return false;
    }
    Registered& item = m_items[at];
    if (!item.orphaned) {
      // Its owner folds it into its free list; pushing under this mutex keeps the push from
      // racing with the owner's retirement.
      item.pool->PushRemote(pointer);
      return true;
    }
    SmallBlockPool* pool = item.pool;
    pool->FreeBlock(pool->HandleFor(pointer));
    if (pool->Live() == 0) {
      Erase(at);
      pool->Destroy();
      pool->~SmallBlockPool();
      std::free(pool);
    }
    return true;
  }

  // At the end of the owner thread: releases the pool, or orphans it while blocks are out.
  void Retire(SmallBlockPool& pool, uintptr_t begin) {
    std::lock_guard<std::mutex> lock(m_mutex);
    pool.DrainRemote();
    // Overflow blocks are plain allocator blocks; their holders release them.
    pool.ForgetOverflow();
    size_t at = Find(begin);
    if (pool.Live() == 0) {
      if (at != kNone) {
        Erase(at);
      }
      pool.Destroy();
      return;
    }
    void* memory = std::malloc(sizeof(SmallBlockPool));
    if (memory == nullptr) {
      HeapReportFatal("memory != nullptr", kSourcePath, __LINE__, 0, "Failed to keep a pool of an ended thread");
    }
    auto* orphan = new (memory) SmallBlockPool();
    orphan->TakeFrom(pool);
    if (at != kNone) {
      m_items[at].pool = orphan;
      m_items[at].orphaned = true;
    }
  }

  size_t OrphanCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t orphans = 0;
    for (size_t i = 0; i < m_count; ++i) {
      orphans += m_items[i].orphaned ? 1 : 0;
    }
    return orphans;
  }

 private:
  struct Registered {
    uintptr_t begin;
    uintptr_t end;
    SmallBlockPool* pool;
    bool orphaned;
  };
  static constexpr size_t kNone = ~size_t{0};

  size_t UpperBound(uintptr_t address) const {
    size_t low = 0;
    size_t high = m_count;
    while (low < high) {
      size_t mid = (low + high) / 2;
      if (m_items[mid].begin <= address) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  }

  size_t Find(uintptr_t address) const {
    size_t at = UpperBound(address);
    if (at == 0 || address >= m_items[at - 1].end) {
      return kNone;
    }
    return at - 1;
  }

  void Erase(size_t at) {
    std::memmove(m_items + at, m_items + at + 1, (m_count - at - 1) * sizeof(Registered));
    --m_count;
  }

  std::mutex m_mutex;
  Registered* m_items = nullptr;
  size_t m_count = 0;
  size_t m_capacity = 0;
};

// Process-wide state, constant-initialised so it is usable from the first allocation on, and
// never destroyed: static destructors and exit handlers may still release shared blocks.
constinit PoolSet g_shared;
constinit SmallBlockPool g_mainExtraPools[SmallBlockHeap::kMaxMainExtraPools];
constinit uint64_t g_mainExtraPoolCount = 0;
constinit std::mutex g_attachMutex;
constinit PoolRegistry g_registry;

// Initial-exec: the heap is linked into executables, and the general TLS model would cost a
// call on every allocation.
constinit thread_local ThreadHeapState* t_state __attribute__((tls_model("initial-exec"))) = nullptr;
pthread_key_t g_teardownKey;
pthread_once_t g_teardownKeyOnce = PTHREAD_ONCE_INIT;

void TeardownThreadState(void* argument) {
  auto* state = static_cast<ThreadHeapState*>(argument);
  uint64_t count = state->set.count.load(std::memory_order_relaxed);
  for (uint64_t i = 0; i < count; ++i) {
    PoolEntry& entry = state->set.entries[i];
    g_registry.Retire(entry.pool, entry.rangeBegin);
  }
  for (uint64_t i = 0; i < state->extraCount; ++i) {
    SmallBlockPool& pool = state->extra[i];
    pool.ForgetOverflow();
    // Pools handed to caches are not found by address; one that still has blocks out keeps
    // its buffer for good rather than leave them dangling.
    if (pool.Live() == 0) {
      pool.Destroy();
    }
  }
  if (t_state == state) {
    t_state = nullptr;
  }
  state->~ThreadHeapState();
  std::free(state);
}

void CreateTeardownKey() {
  if (pthread_key_create(&g_teardownKey, &TeardownThreadState) != 0) {
    HeapReportFatal("pthread_key_create == 0", kSourcePath, __LINE__, 0, "Failed to create the heap's thread key");
  }
}

__attribute__((noinline)) ThreadHeapState* CreateThreadState() {
  pthread_once(&g_teardownKeyOnce, &CreateTeardownKey);
  // The state is large and lives as long as its thread: straight from the system heap.
  void* memory = std::malloc(sizeof(ThreadHeapState));
  if (memory == nullptr) {
    HeapReportFatal("memory != nullptr", kSourcePath, __LINE__, 0, "Failed to allocate the thread's heap state");
  }
  auto* state = new (memory) ThreadHeapState();
  t_state = state;
  pthread_setspecific(g_teardownKey, state);
  return state;
}

inline ThreadHeapState* ThreadState() {
  ThreadHeapState* state = t_state;
  return state != nullptr ? state : CreateThreadState();
}

uint64_t LowestSetBit(uint64_t value) { return value & (~value + 1); }

void InitEntry(PoolSet& set, uint64_t slot, uint64_t blockSize, uint64_t count, int32_t poolFlags,
               uint64_t poolAlignment, uint64_t descriptorAlignment, int32_t entryFlags) {
  PoolEntry& entry = set.entries[slot];
  entry.pool.Init(count, blockSize, poolFlags, poolAlignment);
  entry.rangeBegin = reinterpret_cast<uintptr_t>(entry.pool.Blocks());
  entry.rangeEnd = entry.rangeBegin + count * blockSize;
  entry.blockSize = blockSize;
  entry.alignment = descriptorAlignment;
  entry.entryFlags = entryFlags;
  uint64_t sizeAlignment = LowestSetBit(blockSize);
  entry.blockAlignment = sizeAlignment < poolAlignment ? sizeAlignment : poolAlignment;
  set.ranges[slot] = BufferRange{entry.rangeBegin, count * blockSize};
}

void PointSizeClasses(PoolSet& set, uint64_t slot, uint64_t blockSize) {
  if (blockSize >= SmallBlockHeap::kDefaultBlockSize) {
    return;
  }
  for (uint64_t s = blockSize; s >= 1; --s) {
    uint64_t current = set.sizeClass[s - 1].load(std::memory_order_relaxed);
    if (set.entries[current].blockSize < blockSize) {
      break;
    }
    set.sizeClass[s - 1].store(slot, std::memory_order_release);
  }
}

uint64_t NextSlot(const PoolSet& set) {
  uint64_t slot = set.count.load(std::memory_order_relaxed);
  if (slot >= SmallBlockHeap::kMaxPools) {
    HeapReportFatal("count < kMaxPools", kSourcePath, __LINE__, 0, "Too many small-block pools in one set");
  }
  return slot;
}

// Smallest block size that serves the request; the lower slot wins on equal sizes.
PoolEntry* SearchPool(PoolSet& set, uint64_t count, size_t size, size_t alignment) {
  PoolEntry* best = nullptr;
  for (uint64_t i = 0; i < count; ++i) {
    PoolEntry& entry = set.entries[i];
    if (entry.blockSize == 0 || entry.alignment == 0 || entry.blockSize < size) {
      continue;
    }
    // The block itself must have the alignment, not just the pool's descriptor.
    if (alignment != 0 && (entry.alignment % alignment != 0 || entry.blockAlignment < alignment)) {
      continue;
    }
    if (best == nullptr || entry.blockSize < best->blockSize) {
      best = &entry;
    }
  }
  return best;
}

}  // namespace

void SmallBlockHeap::InitThread(uint64_t defaultCount, uint64_t sharedCount) {
  ThreadHeapState* state = ThreadState();
  if (state->set.count.load(std::memory_order_relaxed) != 0) {
    HeapReportFatal("count == 0", kSourcePath, __LINE__, 0, "SmallBlockHeap::InitThread after the thread's first pool");
  }
  PoolEntry& entry = state->set.entries[0];
  InitEntry(state->set, 0, kDefaultBlockSize, defaultCount, kPoolPrivate, 16, 16, 0);
  g_registry.Add(entry.rangeBegin, entry.rangeEnd, &entry.pool);
  state->set.count.store(1, std::memory_order_relaxed);

  if (HeapIsMainThread() && sharedCount != 0 && g_shared.count.load(std::memory_order_relaxed) == 0) {
    InitEntry(g_shared, 0, kDefaultBlockSize, sharedCount, kPoolPrivate | kPoolShared, 16, 16, kPoolShared);
    g_shared.count.store(1, std::memory_order_release);
  }
}

uint64_t SmallBlockHeap::AddPool(uint64_t blockSize, uint64_t count, uint64_t alignment) {
  PoolSet& set = ThreadState()->set;
  uint64_t slot = NextSlot(set);
  PoolEntry& entry = set.entries[slot];
  InitEntry(set, slot, blockSize, count, kPoolPrivate, alignment > 16 ? alignment : 16, alignment, 0);
  g_registry.Add(entry.rangeBegin, entry.rangeEnd, &entry.pool);
  set.count.store(slot + 1, std::memory_order_relaxed);
  PointSizeClasses(set, slot, blockSize);
  return slot;
}

uint64_t SmallBlockHeap::AddSharedPool(uint64_t blockSize, uint64_t count, uint64_t alignment) {
  uint64_t slot = NextSlot(g_shared);
  InitEntry(g_shared, slot, blockSize, count, kPoolPrivate | kPoolShared, alignment > 16 ? alignment : 16, alignment,
            kPoolShared);
  // Readers see the slot only once it is complete.
  g_shared.count.store(slot + 1, std::memory_order_release);
  PointSizeClasses(g_shared, slot, blockSize);
  return slot;
}

SmallBlockAllocation SmallBlockHeap::Allocate(size_t size, size_t alignment, int32_t flags) {
  // The common case inline: a thread pool's size class with a block on its free list.
  ThreadHeapState* state = t_state;
  if (state != nullptr && (flags & kPoolShared) == 0 && size - 1 < kSizeClassCount && (alignment & 15) == 0) {
    PoolSet& set = state->set;
    uint64_t slot = set.sizeClass[size - 1].load(std::memory_order_relaxed);
    PoolEntry& entry = set.entries[slot];
    if (entry.pool.HasFreeBlock() && entry.blockSize >= size && alignment <= entry.blockAlignment) [[likely]] {
      BlockHandle handle = entry.pool.TakeFreeBlock();
      return SmallBlockAllocation{handle.pointer, handle, &entry.pool};
    }
  }
  return AllocateSlow(size, alignment, flags);
}

__attribute__((noinline)) SmallBlockAllocation SmallBlockHeap::AllocateSlow(size_t size, size_t alignment,
                                                                          int32_t flags) {
  PoolSet* set;
  uint64_t count;
  if ((flags & kPoolShared) != 0) {
    set = &g_shared;
    count = set->count.load(std::memory_order_acquire);
  } else {
    set = &ThreadState()->set;
    count = set->count.load(std::memory_order_relaxed);
  }
  if (count != 0) {
    PoolEntry* entry = nullptr;
    if (size - 1 < kSizeClassCount && (alignment & 15) == 0) {
      uint64_t slot = set->sizeClass[size - 1].load(std::memory_order_acquire);
      PoolEntry* candidate = &set->entries[slot];
      // The size class is taken only when its blocks really are big and aligned enough; a
      // 16-byte-aligned request never lands in the 4- or 8-byte pool.
      if (slot < count && candidate->blockSize >= size && alignment <= candidate->blockAlignment) {
        entry = candidate;
      }
    }
    if (entry == nullptr) {
      entry = SearchPool(*set, count, size, alignment);
    }
    if (entry != nullptr) {
      BlockHandle handle;
      if (std::mutex* mutex = entry->pool.Mutex()) {
        std::lock_guard<std::mutex> lock(*mutex);
        handle = entry->pool.AllocBlock();
      } else {
        handle = entry->pool.AllocBlock();
      }
      return SmallBlockAllocation{handle.pointer, handle, &entry->pool};
    }
  }
  void* pointer = TopAllocatorAllocAligned(size, alignment > 16 ? alignment : 16);
  return SmallBlockAllocation{pointer, BlockHandle{kOverflowBlock, pointer, 0}, nullptr};
}

PoolEntry* SmallBlockHeap::FindPool(PoolEntry* entries, uint64_t count, void* pointer) {
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  for (uint64_t i = 0; i < count; ++i) {
    PoolEntry& entry = entries[i];
    if (entry.blockSize != 0 && entry.rangeBegin <= address && address < entry.rangeEnd) {
      return &entry;
    }
  }
  for (uint64_t i = 0; i < count; ++i) {
    PoolEntry& entry = entries[i];
    if (entry.blockSize == 0 || !entry.pool.HasOverflow()) {
      continue;
    }
    bool holds;
    if (std::mutex* mutex = entry.pool.Mutex()) {
      std::lock_guard<std::mutex> lock(*mutex);
      holds = entry.pool.HoldsOverflow(pointer);
    } else {
      holds = entry.pool.HoldsOverflow(pointer);
    }
    if (holds) {
      return &entry;
    }
  }
  return nullptr;
}

void SmallBlockHeap::Free(void* pointer) {
  // The common case, a block of one of this thread's buffers, needs no lock and no lookup.
  if (ThreadHeapState* state = t_state) {
    PoolSet& set = state->set;
    uint64_t count = set.count.load(std::memory_order_relaxed);
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    uint64_t hint = set.releaseHint;
    uint64_t offset = address - set.ranges[hint].begin;
    if (offset < set.ranges[hint].bytes) [[likely]] {
      SmallBlockPool& pool = set.entries[hint].pool;
      pool.FreeBufferBlock(static_cast<uint32_t>(pool.IndexOf(offset)));
      return;
    }
    for (uint64_t i = 0; i < count; ++i) {
      offset = address - set.ranges[i].begin;
      if (offset < set.ranges[i].bytes) {
        set.releaseHint = i;
        SmallBlockPool& pool = set.entries[i].pool;
        pool.FreeBufferBlock(static_cast<uint32_t>(pool.IndexOf(offset)));
        return;
      }
    }
  }
  FreeSlow(pointer);
}

__attribute__((noinline)) void SmallBlockHeap::FreeSlow(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  if (ThreadHeapState* state = t_state) {
    PoolSet& set = state->set;
    uint64_t count = set.count.load(std::memory_order_relaxed);
    if (PoolEntry* entry = FindPool(set.entries, count, pointer)) {
      entry->pool.Free(pointer);
      return;
    }
  }
  if (uint64_t sharedCount = g_shared.count.load(std::memory_order_acquire)) {
    if (PoolEntry* entry = FindPool(g_shared.entries, sharedCount, pointer)) {
      entry->pool.Free(pointer);
      return;
    }
  }
  // A block of another thread's pool, or of a thread that has ended: back to its own pool,
  // never to the allocator as an interior pointer.
  if (g_registry.Release(pointer)) {
    return;
  }
  TopAllocatorFreeAligned(pointer);
}

SmallBlockPool* SmallBlockHeap::AcquirePool(uint64_t count, uint64_t blockSize, int32_t flags, uint64_t alignment) {
  SmallBlockPool* pools;
  uint64_t* poolCount;
  uint64_t limit;
  if (HeapIsMainThread()) {
    pools = g_mainExtraPools;
    poolCount = &g_mainExtraPoolCount;
    limit = kMaxMainExtraPools;
  } else {
    ThreadHeapState* state = ThreadState();
    pools = state->extra;
    poolCount = &state->extraCount;
    limit = kMaxThreadExtraPools;
  }
  if ((flags & kPoolPrivate) == 0) {
    for (uint64_t i = 0; i < *poolCount; ++i) {
      if (pools[i].BlockSize() == blockSize && (pools[i].Flags() & kPoolShared) == (flags & kPoolShared)) {
        return &pools[i];
      }
    }
  }
  if (*poolCount >= limit) {
    HeapReportFatal("count < limit", kSourcePath, __LINE__, 0, "Too many cache pools on one thread");
  }
  SmallBlockPool* pool = &pools[*poolCount];
  pool->Init(count, blockSize, flags, alignment);
  ++*poolCount;
  return pool;
}

void SmallBlockHeap::AttachThread() {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  ThreadState();
  // Makes the core cache the thread's id.
  (void)HeapIsMainThread();
}

void SmallBlockHeap::CheckThreadPools() {
  // The pools carry no owner ids of their own; what there is to record is the thread's id.
  AttachThread();
}

uint64_t SmallBlockHeap::ThreadPoolCount() { return ThreadState()->set.count.load(std::memory_order_relaxed); }

const PoolEntry* SmallBlockHeap::ThreadPool(uint64_t index) {
  ThreadHeapState* state = ThreadState();
  return index < state->set.count.load(std::memory_order_relaxed) ? &state->set.entries[index] : nullptr;
}

uint64_t SmallBlockHeap::ThreadSizeClass(uint64_t size) {
  return size - 1 < kSizeClassCount ? ThreadState()->set.sizeClass[size - 1].load(std::memory_order_relaxed) : 0;
}

uint64_t SmallBlockHeap::SharedPoolCount() { return g_shared.count.load(std::memory_order_acquire); }

const PoolEntry* SmallBlockHeap::SharedPool(uint64_t index) {
  return index < SharedPoolCount() ? &g_shared.entries[index] : nullptr;
}

uint64_t SmallBlockHeap::SharedSizeClass(uint64_t size) {
  return size - 1 < kSizeClassCount ? g_shared.sizeClass[size - 1].load(std::memory_order_acquire) : 0;
}

uint64_t SmallBlockHeap::ThreadExtraPoolCount() {
  return HeapIsMainThread() ? g_mainExtraPoolCount : ThreadState()->extraCount;
}

uint64_t SmallBlockHeap::OrphanedPoolCount() { return g_registry.OrphanCount(); }

}  // namespace mrv
