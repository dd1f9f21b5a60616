// Direct calls to the top allocator of the stack, for the pools' overflow and oversize blocks;
// the system heap stands in while no stack exists.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "heap/NewCustom.h"

namespace mrv {

inline void* TopAllocatorAlloc(size_t size) {
  AllocatorStack* stack = g_allocatorStack;
  void* p = stack != nullptr ? stack->TopAllocator()->Alloc(size) : std::malloc(size);
  if (p == nullptr) [[unlikely]] {
    ReportAllocationFailure(size, alignof(std::max_align_t));
  }
  return p;
}

inline void* TopAllocatorAllocAligned(size_t size, size_t alignment) {
  if (alignment < kDefaultNewAlignment) {
    alignment = kDefaultNewAlignment;
  }
  AllocatorStack* stack = g_allocatorStack;
  void* p;
  if (stack != nullptr) {
    p = stack->TopAllocator()->AllocAligned(size, stack->TopMemoryTag(), alignment, stack->TopAllocFlags());
  } else if (::posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p == nullptr) [[unlikely]] {
    ReportAllocationFailure(size, alignment);
  }
  return p;
}

inline void TopAllocatorFree(void* pointer) {
  AllocatorStack* stack = g_allocatorStack;
  if (stack != nullptr) {
    stack->TopAllocator()->Free(pointer);
  } else {
    std::free(pointer);
  }
}

// The flags form, for memory from TopAllocatorAllocAligned.
inline void TopAllocatorFreeAligned(void* pointer) { ReleaseSequence(pointer); }

}  // namespace mrv
