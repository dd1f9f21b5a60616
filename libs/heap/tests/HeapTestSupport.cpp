// Helpers shared by the heap's tests.
#include "HeapTestSupport.h"

#include <pthread.h>

#include <cstdlib>

#include "heap/AllocatorStack.h"
#include "heap/HeapHooks.h"

namespace mrv::test {
namespace {

// Gives the tests a process set-up and an allocator that records what reaches it. The main-thread
// hook compares the caller with a saved thread, while CountingAllocator serves from the system
// heap, counts calls and keeps the latest arguments. Teardown events go to an optional witness,
// which must outlive the allocator.
pthread_t g_mainThread;

bool TestIsMainThread() { return pthread_equal(pthread_self(), g_mainThread) != 0; }

}  // namespace

void EnsureAllocatorStack() { CreateAllocatorStack(); }

void EnsureMainThreadHook() {
  if (!HeapIsMainThread()) {
    // Saved before the hook is registered, because the hook reads it.
    g_mainThread = pthread_self();
    SetHeapMainThreadTest(&TestIsMainThread);
  }
}

void* CountingAllocator::Alloc(size_t size) {
  allocs.fetch_add(1);
  return failAll ? nullptr : std::malloc(size);
}

void* CountingAllocator::AllocAligned(size_t size, uint32_t memoryTag, size_t alignment, uint32_t flags) {
  // Counted and recorded before the failure check, so a refused request still shows up.
  allocs.fetch_add(1);
  lastTag = memoryTag;
  lastFlags = flags;
  lastAlignment = alignment;
  if (failAll) {
    return nullptr;
  }
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size) != 0) {
    return nullptr;
  }
  if (size == watchedSize) {
    watchedAllocs.fetch_add(1);
    lastWatched = p;
  }
  return p;
}

void CountingAllocator::Free(void* pointer) {
  frees.fetch_add(1);
  std::free(pointer);
}

void CountingAllocator::Free(void* pointer, uint32_t flags) {
  frees.fetch_add(1);
  lastFreeFlags = flags;
  // Only this overload compares with the watched block, so a watched free also shows that the
  // flags form was used.
  if (pointer != nullptr && pointer == lastWatched.load()) {
    watchedFrees.fetch_add(1);
  }
  std::free(pointer);
}

void CountingAllocator::CaptureCallStack(void** frames, uint32_t /*skip*/) {
  if (frames != nullptr) {
    frames[0] = nullptr;
  }
}

void CountingAllocator::OnPop() {
  if (witness != nullptr) {
    witness->onPop.fetch_add(1);
    // Each event appends a digit: a leak report, a pop and a deletion turn 0 into 1, 12 and then
    // 123.
    witness->order = witness->order * 10 + 2;
  }
}

void CountingAllocator::ReportLeaks() {
  if (witness != nullptr) {
    witness->reportLeaks.fetch_add(1);
    witness->order = witness->order * 10 + 1;
  }
}

CountingAllocator::~CountingAllocator() {
  if (witness != nullptr) {
    witness->destroyed.fetch_add(1);
    witness->order = witness->order * 10 + 3;
  }
}

}  // namespace mrv::test
