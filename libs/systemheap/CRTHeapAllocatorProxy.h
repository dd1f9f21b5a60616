// The bottom allocator: a thin layer over malloc, posix_memalign and free that reports an
// exhausted system heap itself.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "systemheap/IAllocator.h"

namespace mrv {

class CRTHeapAllocatorProxy final : public IAllocator {
 public:
  // Size of the frame array CaptureCallStack fills.
  static constexpr uint32_t kDefaultMaxCallStackFrames = 24;

  CRTHeapAllocatorProxy() = default;

  // The bodies of AllocAligned and of both Free slots, for callers that know the proxy is the
  // allocator to use and can skip the virtual call.
  [[gnu::always_inline]] static void* AllocAlignedDirect(size_t size, size_t alignment) {
    void* mem;
    // malloc already gives max_align_t alignment; posix_memalign only pays off above it.
    if (alignment <= alignof(std::max_align_t)) {
      mem = std::malloc(size);
    } else if (::posix_memalign(&mem, alignment, size) != 0) {
      mem = nullptr;
    }
    if (mem == nullptr) [[unlikely]] {
      ReportExhausted(size, kAllocAlignedLine);
    }
    return mem;
  }
  static void FreeDirect(void* pointer) { std::free(pointer); }

  void* Alloc(size_t size) override;
  void* AllocAligned(size_t size, uint32_t memoryTag, size_t alignment, uint32_t flags) override;
  void Free(void* pointer) override;
  void Free(void* pointer, uint32_t flags) override;
  void CaptureCallStack(void** frames, uint32_t skip) override;

  static constexpr int kAllocLine = 30;
  static constexpr int kAllocAlignedLine = 37;
  // "Failed to allocate %zu bytes" through the fatal report; never returns.
  [[noreturn]] static void ReportExhausted(size_t size, int line);

  bool m_captureCallStacks = true;
  uint32_t m_maxCallStackFrames = kDefaultMaxCallStackFrames;
};

}  // namespace mrv
