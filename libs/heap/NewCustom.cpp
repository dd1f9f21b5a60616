// Out-of-line parts of the allocation sequence: the failure report and the aligned entries.
#include "heap/NewCustom.h"

#include <cstdio>

#include "systemheap/SystemHeapFatal.h"

namespace mrv {

__attribute__((noinline, cold)) void ReportAllocationFailure(size_t size, size_t alignment) {
  // Formatting on the stack needs no heap block at a moment when the heap has just refused one.
  // Two 20-digit numbers still fit.
  char message[128];
  std::snprintf(message, sizeof message, "Failed to allocate %llu bytes with alignment %llu",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(alignment));
  SystemHeapReportFatal("pMem", "libs/heap/NewCustom", 105, 0, message);
}

void* AllocateSequenceSlow(size_t size, size_t alignment) {
  void* p;
  AllocatorStack* stack = g_allocatorStack;
  if (stack == nullptr) {
    if (::posix_memalign(&p, alignment, size) != 0) {
      // posix_memalign returns an error code and need not set p on failure, so null is stored here
      // for the caller's check.
      p = nullptr;
    }
  } else {
    p = stack->TopAllocator()->AllocAligned(size, stack->TopMemoryTag(), alignment, stack->TopAllocFlags());
  }
  return p;
}

void ReleaseSequenceSlow(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  AllocatorStack* stack = g_allocatorStack;
  if (stack == nullptr) {
    std::free(pointer);
    return;
  }
  // The block goes to whichever allocator is on top now, not to a remembered one, so pushes and
  // pops must leave a matching allocator on top at release.
  stack->TopAllocator()->Free(pointer, stack->TopAllocFlags());
}

// The sequence is expanded in place here, so a failure it reports itself shows this function as
// the first frame.
void* OperatorNewAligned(size_t size, size_t alignment) { return AllocateSequence(size, alignment); }

void* OperatorNewAlignedArray(size_t size, size_t alignment) { return AllocateSequence(size, alignment); }

}  // namespace mrv
