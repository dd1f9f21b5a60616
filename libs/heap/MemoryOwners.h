// The process's owners of memory (pools, arenas, GPU storage, caches) and their figures, for
// the memory report: each owner registers a query once and answers it on request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

// Bytes an owner holds. reserved: address space or storage taken; used: what of it is handed
// out or filled; resident: what of reserved is in memory (equal to reserved where the owner
// cannot tell).
struct MemoryFigures {
  uint64_t reserved = 0;
  uint64_t used = 0;
  uint64_t resident = 0;
};

class MemoryOwners {
 public:
  using Query = MemoryFigures (*)(void* context);
  static constexpr size_t kMaxOwners = 32;

  struct Entry {
    const char* name = nullptr;
    MemoryFigures figures;
  };

  // name must outlive the registration (a literal). False when the table is full or the pair
  // (name, context) is registered already.
  static bool Register(const char* name, Query query, void* context);
  static void Unregister(const char* name, void* context);
  // Asks every owner in registration order (under the table's lock: a query must not register
  // or unregister) and fills up to capacity entries; returns the number of owners.
  static size_t Collect(Entry* out, size_t capacity);
};

// The bytes of the pages of [begin, begin + size) that are in memory, whole pages counted.
uint64_t ResidentBytes(const void* begin, uint64_t size);

}  // namespace mrv
