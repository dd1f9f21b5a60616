// An arena that hands out memory from one buffer by moving a cursor forward; its owner resets
// the cursor as a whole (per-frame staging memory).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

class LinearAllocator {
 public:
  // With a non-zero size the arena takes, zeroes and owns a buffer of size bytes.
  LinearAllocator(uint64_t size, uint64_t tag);
  virtual ~LinearAllocator();
  LinearAllocator(const LinearAllocator&) = delete;
  LinearAllocator& operator=(const LinearAllocator&) = delete;

  // Memory at the cursor rounded up to alignment (a power of two), or null when the request
  // does not fit in what is left of the buffer.
  virtual void* Allocate(uint64_t size, uint64_t alignment);
  // Does nothing: memory comes back only with Reset.
  virtual void Free(void* address);

  // Moves the cursor back to the buffer's start.
  void Reset() { m_cursor = m_buffer; }

  uint64_t Tag() const { return m_tag; }
  uint64_t Capacity() const { return m_capacity; }
  uint8_t* Buffer() const { return m_buffer; }
  uint8_t* Cursor() const { return m_cursor; }
  uint64_t Used() const { return static_cast<uint64_t>(m_cursor - m_buffer); }

  // Kept by the owner: counts of allocations, a high-water mark.
  uint64_t m_statistics[4] = {};

 private:
  uint64_t m_tag = 0;
  uint64_t m_capacity = 0;
  uint8_t* m_buffer = nullptr;
  uint8_t* m_cursor = nullptr;
  // Arenas with mapped pages of their own are listed for the memory report.
  LinearAllocator* m_prevMapped = nullptr;
  LinearAllocator* m_nextMapped = nullptr;

  friend struct MappedArenas;
};

}  // namespace mrv
