// The system-heap allocator at the bottom of the allocator stack.
#include "systemheap/CRTHeapAllocatorProxy.h"

#include <unwind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "systemheap/SystemHeapFatal.h"

namespace mrv {
namespace {

// Printed as it stands as the file of both exhaustion reports; the death tests match this exact
// text.
constexpr const char* kSourcePath = "libs/systemheap/CRTHeapAllocatorProxy";

struct UnwindState {
  void** frames;
  uint32_t count;
  uint32_t capacity;
};

// Returning anything but _URC_NO_REASON ends the walk. The limit is tested before the store, so
// even a capacity of 0 writes nothing.
_Unwind_Reason_Code StoreFrame(_Unwind_Context* context, void* argument) {
  auto* state = static_cast<UnwindState*>(argument);
  if (state->count >= state->capacity) {
    return _URC_END_OF_STACK;
  }
  uintptr_t ip = _Unwind_GetIP(context);
  if (ip != 0) {
    state->frames[state->count++] = reinterpret_cast<void*>(ip);
  }
  return _URC_NO_REASON;
}

}  // namespace

__attribute__((noinline, cold)) void CRTHeapAllocatorProxy::ReportExhausted(size_t size, int line) {
  char message[96];
  // Formatted on the stack because the heap has just failed. The longest 64-bit size has 20
  // digits, so the text always fits in 96 bytes.
  std::snprintf(message, sizeof message, "Failed to allocate %zu bytes", size);
  SystemHeapReportFatal("mem != nullptr", kSourcePath, line, 0, message);
}

void* CRTHeapAllocatorProxy::Alloc(size_t size) {
  void* mem = std::malloc(size);
  if (mem == nullptr) [[unlikely]] {
    ReportExhausted(size, kAllocLine);
  }
  return mem;
}

void* CRTHeapAllocatorProxy::AllocAligned(size_t size, uint32_t /*memoryTag*/, size_t alignment,
                                          uint32_t /*flags*/) {
  return AllocAlignedDirect(size, alignment);
}

void CRTHeapAllocatorProxy::Free(void* pointer) { std::free(pointer); }

// malloc and posix_memalign blocks are both released by free, so the two overloads do the same,
// and null is ignored.
void CRTHeapAllocatorProxy::Free(void* pointer, uint32_t /*flags*/) { std::free(pointer); }

void CRTHeapAllocatorProxy::CaptureCallStack(void** frames, uint32_t skip) {
  if (frames == nullptr) {
    return;
  }
  if (!m_captureCallStacks) {
    for (uint32_t i = 0; i < m_maxCallStackFrames; ++i) {
      frames[i] = nullptr;
    }
    return;
  }
  // The walk also stores the frames to be skipped, so skipping uses up capacity: with 24 slots and
  // skip 2, at most 22 addresses remain.
  UnwindState state{frames, 0, m_maxCallStackFrames};
  _Unwind_Backtrace(&StoreFrame, &state);
  uint32_t n = state.count;
  // Without this clamp n - skip would wrap around below.
  if (skip > n) {
    skip = n;
  }
  // Moving down in place works front to back. With n = 10 and skip = 2, entries 2 to 9 land in 0
  // to 7 and the rest become null.
  for (uint32_t i = skip; i < n; ++i) {
    frames[i - skip] = frames[i];
  }
  for (uint32_t i = n - skip; i < m_maxCallStackFrames; ++i) {
    frames[i] = nullptr;
  }
}

}  // namespace mrv
