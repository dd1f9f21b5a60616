// The cursor arena.
#include "heap/LinearAllocator.h"

#include <sys/mman.h>

#include <cstring>

#include "heap/NewCustom.h"

namespace mrv {

namespace {

// Buffers from this size on are mapped pages of their own: zero until first written, and
// resident only as far as the arena is used (a frame's command arena is 8 MiB and most frames
// use a small part of it).
constexpr uint64_t kMappedBufferBytes = uint64_t(1) << 20;

}  // namespace

LinearAllocator::LinearAllocator(uint64_t size, uint64_t tag) : m_tag(tag) {
  if (size == 0) {
    return;
  }
  if (size >= kMappedBufferBytes) {
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
      ReportAllocationFailure(size, kDefaultNewAlignment);
    }
    m_buffer = static_cast<uint8_t*>(pages);
  } else {
    m_buffer = static_cast<uint8_t*>(AllocateSequence(size, kDefaultNewAlignment));
    std::memset(m_buffer, 0, size);
  }
  m_capacity = size;
  m_cursor = m_buffer;
}

LinearAllocator::~LinearAllocator() {
  if (m_capacity >= kMappedBufferBytes) {
    ::munmap(m_buffer, m_capacity);
  } else if (m_capacity != 0) {
    ReleaseSequence(m_buffer);
  }
}

void* LinearAllocator::Allocate(uint64_t size, uint64_t alignment) {
  if (alignment == 0) {
    alignment = 1;
  }
  if ((alignment & (alignment - 1)) != 0 || m_buffer == nullptr) {
    return nullptr;
  }
  // Offsets, not pointers, so that a huge request cannot wrap around the address space.
  uintptr_t base = reinterpret_cast<uintptr_t>(m_buffer);
  uintptr_t cursor = reinterpret_cast<uintptr_t>(m_cursor);
  uintptr_t start = (cursor + (alignment - 1)) & ~(alignment - 1);
  if (start < cursor || start - base > m_capacity || size > m_capacity - (start - base)) {
    return nullptr;
  }
  uintptr_t end = start + size;
  uintptr_t limit = base + m_capacity;
  uintptr_t next = (end + (alignment - 1)) & ~(alignment - 1);
  if (next > limit || next < end) {
    // The block fits; only its padding would not.
    next = limit;
  }
  m_cursor = m_buffer + (next - base);
  return m_buffer + (start - base);
}

void LinearAllocator::Free(void* /*address*/) {}

}  // namespace mrv
