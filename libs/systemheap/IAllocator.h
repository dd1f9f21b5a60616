// The allocator interface every allocation of the process is served through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

class IAllocator {
 public:
  virtual ~IAllocator() = default;

  // Memory of size bytes with the system heap's natural alignment, or null.
  virtual void* Alloc(size_t size) = 0;
  // Memory of size bytes aligned to alignment (a power of two, at least 8), or null.
  virtual void* AllocAligned(size_t size, uint32_t memoryTag, size_t alignment, uint32_t flags) = 0;
  // Releases memory from Alloc.
  virtual void Free(void* pointer) = 0;
  // Releases memory from AllocAligned.
  virtual void Free(void* pointer, uint32_t flags) = 0;

  // Hooks; nothing in the system calls the unnamed ones, they keep their slots for allocators
  // that want them.
  virtual uint64_t Reserved6() { return 0; }
  virtual uint64_t Reserved7() { return 0; }
  virtual void Reserved8() {}
  // Called on a pushed allocator just before it is popped at shutdown.
  virtual void OnPop() {}
  // Whether the allocator still holds unreleased memory.
  virtual bool HasLeaks() { return false; }
  virtual void ReportLeaks() {}
  virtual uint64_t Reserved12() { return 0; }
  virtual void Reserved13() {}
  virtual void Reserved14() {}
  virtual uint64_t Reserved15() { return 0; }
  virtual void Reserved16() {}
  virtual void Reserved17() {}
  virtual void Reserved18() {}
  virtual void Reserved19() {}
  virtual void Reserved20() {}

  // Fills frames with the caller's return addresses, leaving out the innermost skip ones.
  virtual void CaptureCallStack(void** frames, uint32_t skip) = 0;
};

}  // namespace mrv
