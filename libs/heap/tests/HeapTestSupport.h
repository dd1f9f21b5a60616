// Helpers shared by the heap's tests: a counting allocator and the process set-up the tests
// expect (an allocator stack, a main-thread test) whether or not the core runtime is linked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "systemheap/IAllocator.h"

namespace mrv::test {

// Creates the allocator stack when no first initialiser has done it.
void EnsureAllocatorStack();
// Makes the calling thread the heap's main thread when no core test is registered.
void EnsureMainThreadHook();

// Keeps the compiler from dropping an allocation it can see unused.
inline void Escape(void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

// Serves from the system heap and counts what passes through it; one size can be watched.
class CountingAllocator : public IAllocator {
 public:
  void* Alloc(size_t size) override;
  void* AllocAligned(size_t size, uint32_t memoryTag, size_t alignment, uint32_t flags) override;
  void Free(void* pointer) override;
  void Free(void* pointer, uint32_t flags) override;
  void CaptureCallStack(void** frames, uint32_t skip) override;
  void OnPop() override;
  bool HasLeaks() override { return reportLeaks; }
  void ReportLeaks() override;
  ~CountingAllocator() override;

  std::atomic<uint64_t> allocs{0};
  std::atomic<uint64_t> frees{0};
  size_t watchedSize = 0;
  std::atomic<uint64_t> watchedAllocs{0};
  std::atomic<void*> lastWatched{nullptr};
  std::atomic<uint64_t> watchedFrees{0};
  std::atomic<uint32_t> lastTag{0};
  std::atomic<uint32_t> lastFlags{0};
  std::atomic<size_t> lastAlignment{0};
  std::atomic<uint32_t> lastFreeFlags{0};
  bool failAll = false;
  bool reportLeaks = false;
  // Outlives the allocator, so a test can see what teardown did to it.
  struct Witness {
    std::atomic<int> onPop{0};
    std::atomic<int> reportLeaks{0};
    std::atomic<int> destroyed{0};
    // OnPop and ReportLeaks happen before the deletion, in this order.
    std::atomic<int> order{0};
  };
  Witness* witness = nullptr;
};

}  // namespace mrv::test
