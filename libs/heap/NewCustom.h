// The allocation and release sequences every allocation site of the process runs: through the
// allocator stack while it exists, straight to the system heap outside its lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "heap/AllocatorStack.h"

namespace mrv {

// Alignment of operator new and of nearly every allocation site.
inline constexpr size_t kDefaultNewAlignment = 16;

// Reports "Failed to allocate %llu bytes with alignment %llu"; never returns. The report's call
// stack starts at this function's caller.
[[noreturn]] void ReportAllocationFailure(size_t size, size_t alignment);

// The sequences for a pushed allocator or a missing stack; the allocation returns null on failure.
void* AllocateSequenceSlow(size_t size, size_t alignment);
void ReleaseSequenceSlow(void* pointer);

// Never returns null: a failure ends the process through the fatal report. Always written in
// place, so it is never a frame of its own.
[[gnu::always_inline]] inline void* AllocateSequence(size_t size, size_t alignment) {
  // posix_memalign rejects alignments below a pointer; smaller requests are served at 16.
  if (alignment < kDefaultNewAlignment) {
    alignment = kDefaultNewAlignment;
  }
  // Nothing pushes in the running system, so the top is nearly always the proxy: call its body
  // directly (it ignores tag and flags and reports its own failure) instead of the virtual slot.
  if (g_allocatorStackAtProxy) [[likely]] {
    return CRTHeapAllocatorProxy::AllocAlignedDirect(size, alignment);
  }
  void* p = AllocateSequenceSlow(size, alignment);
  // Reported from here, so the report's call stack starts at the allocating function.
  if (p == nullptr) [[unlikely]] {
    ReportAllocationFailure(size, alignment);
  }
  return p;
}

inline void ReleaseSequence(void* pointer) {
  if (g_allocatorStackAtProxy) [[likely]] {
    // free ignores null as the sequence does.
    CRTHeapAllocatorProxy::FreeDirect(pointer);
    return;
  }
  ReleaseSequenceSlow(pointer);
}

// The allocation sequence with the caller's alignment (a power of two), for containers, pools
// and objects with a stricter alignment; the second entry serves arrays.
void* OperatorNewAligned(size_t size, size_t alignment);
void* OperatorNewAlignedArray(size_t size, size_t alignment);

}  // namespace mrv
