// The main thread's pool set and the shared pools, as the application configures them.
#include <mutex>

#include "heap/MemoryOwners.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {
namespace {

struct PoolSpec {
  uint64_t blockSize;
  uint64_t count;
  uint64_t alignment;
};

// 16348, not 16384, for the 16- and 96-byte pools.
constexpr PoolSpec kMainSmallPools[] = {
    {4, 2048, 4},   {8, 3072, 8},    {16, 16348, 16}, {32, 8192, 32},  {48, 4096, 16},
    {64, 4096, 64}, {96, 16348, 32}, {128, 8192, 64}, {192, 1024, 64},
};

constexpr PoolSpec kMainLargePools[] = {
    {512, 2048, 64},  {672, 1024, 32}, {768, 256, 64},   {1024, 256, 64}, {2048, 8192, 64},
    {4096, 128, 64},  {8192, 128, 64}, {16384, 128, 64}, {32768, 6, 64},  {65536, 4, 64},
};

constexpr PoolSpec kSharedPools[] = {
    {8, 256, 8},     {48, 256, 16},  {96, 32768, 32}, {512, 32, 64},   {1024, 128, 64},
    {2048, 32, 64},  {4096, 16, 64}, {8192, 8, 64},   {16384, 4, 64},  {131072, 4, 64},
};

constexpr uint64_t kMainDefaultCount = 512;
constexpr uint64_t kSharedDefaultCount = 16;

void AddPool(MemoryFigures& figures, const PoolEntry& entry, bool locked) {
  const SmallBlockPool& pool = entry.pool;
  if (!pool.IsInitialised()) {
    return;
  }
  figures.reserved += pool.BufferBytes();
  figures.resident += ResidentBytes(pool.Blocks(), pool.BufferBytes());
  if (locked && pool.Mutex() != nullptr) {
    std::lock_guard<std::mutex> lock(*pool.Mutex());
    figures.used += pool.Live() * pool.BlockSize();
  } else {
    figures.used += pool.Live() * pool.BlockSize();
  }
}

// The configuring (main) thread's pools and the shared pools; asked on that thread. A pool's
// live count belongs to its thread (shared pools: to their lock), so other threads' pools give
// their reserved size only.
MemoryFigures MainAndSharedPools(void*) {
  MemoryFigures figures;
  for (uint64_t i = 0; i < SmallBlockHeap::ThreadPoolCount(); ++i) {
    AddPool(figures, *SmallBlockHeap::ThreadPool(i), false);
  }
  for (uint64_t i = 0; i < SmallBlockHeap::SharedPoolCount(); ++i) {
    AddPool(figures, *SmallBlockHeap::SharedPool(i), true);
  }
  return figures;
}

MemoryFigures OtherThreadPools(void*) {
  // Only the main and shared pools' sizes are taken off the total: no page query for them here.
  uint64_t mine = 0;
  for (uint64_t i = 0; i < SmallBlockHeap::ThreadPoolCount(); ++i) {
    mine += SmallBlockHeap::ThreadPool(i)->pool.BufferBytes();
  }
  for (uint64_t i = 0; i < SmallBlockHeap::SharedPoolCount(); ++i) {
    mine += SmallBlockHeap::SharedPool(i)->pool.BufferBytes();
  }
  const uint64_t total = SmallBlockPool::TotalBufferBytes();
  MemoryFigures figures;
  figures.reserved = total > mine ? total - mine : 0;
  figures.resident = figures.reserved;
  return figures;
}

}  // namespace

void ConfigureHeapPools() {
  SmallBlockHeap::InitThread(kMainDefaultCount, kSharedDefaultCount);
  for (const PoolSpec& entry : kMainSmallPools) {
    SmallBlockHeap::AddPool(entry.blockSize, entry.count, entry.alignment);
  }
  for (const PoolSpec& entry : kMainLargePools) {
    SmallBlockHeap::AddPool(entry.blockSize, entry.count, entry.alignment);
  }
  for (const PoolSpec& entry : kSharedPools) {
    SmallBlockHeap::AddSharedPool(entry.blockSize, entry.count, entry.alignment);
  }
  MemoryOwners::Register("main and shared pools", &MainAndSharedPools, nullptr);
  MemoryOwners::Register("other threads' pools", &OtherThreadPools, nullptr);
}

}  // namespace mrv
