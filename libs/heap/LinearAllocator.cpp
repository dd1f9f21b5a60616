// The cursor arena.
#include "heap/LinearAllocator.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>

#include "heap/MemoryOwners.h"
#include "heap/NewCustom.h"

namespace mrv {

namespace {

// Buffers from this size on are mapped pages of their own: zero until first written, and
// resident only as far as the arena is used (a frame's command arena is 8 MiB and most frames
// use a small part of it).
constexpr uint64_t kMappedBufferBytes = uint64_t(1) << 20;

}  // namespace

// The arenas with mapped buffers, reported as one owner: reserved is their size, resident (and
// used: a mapped page is in memory once written) what of them has been written.
struct MappedArenas {
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static LinearAllocator*& Head() {
    static LinearAllocator* head = nullptr;
    return head;
  }
  static MemoryFigures Figures(void*) {
    MemoryFigures figures;
    std::lock_guard<std::mutex> lock(Mutex());
    for (const LinearAllocator* a = Head(); a != nullptr; a = a->m_nextMapped) {
      figures.reserved += a->m_capacity;
      figures.resident += ResidentBytes(a->m_buffer, a->m_capacity);
    }
    figures.used = figures.resident;
    return figures;
  }
  static void Add(LinearAllocator* arena) {
    static const bool registered = MemoryOwners::Register("command arenas", &Figures, nullptr);
    (void)registered;
    std::lock_guard<std::mutex> lock(Mutex());
    arena->m_nextMapped = Head();
    if (Head() != nullptr) {
      Head()->m_prevMapped = arena;
    }
    Head() = arena;
  }
  static void Remove(LinearAllocator* arena) {
    std::lock_guard<std::mutex> lock(Mutex());
    if (arena->m_prevMapped != nullptr) {
      arena->m_prevMapped->m_nextMapped = arena->m_nextMapped;
    } else {
      Head() = arena->m_nextMapped;
    }
    if (arena->m_nextMapped != nullptr) {
      arena->m_nextMapped->m_prevMapped = arena->m_prevMapped;
    }
  }
};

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
  if (size >= kMappedBufferBytes) {
    MappedArenas::Add(this);
  }
}

LinearAllocator::~LinearAllocator() {
  if (m_capacity >= kMappedBufferBytes) {
    MappedArenas::Remove(this);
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
