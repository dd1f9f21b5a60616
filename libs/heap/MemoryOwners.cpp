// The owners' table and the page residency query.
#include "heap/MemoryOwners.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mrv {

namespace {

struct Slot {
  const char* name;
  MemoryOwners::Query query;
  void* context;
};

// A function-local static is built on first use, so an owner may register from a static
// initialiser in another source file.
std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

Slot g_slots[MemoryOwners::kMaxOwners];
size_t g_count = 0;

}  // namespace

// The pair is compared by context and by the text of the name, so two arenas can share one name as
// long as their contexts differ.
bool MemoryOwners::Register(const char* name, Query query, void* context) {
  if (name == nullptr || query == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(TableMutex());
  for (size_t i = 0; i < g_count; ++i) {
    if (g_slots[i].context == context && std::strcmp(g_slots[i].name, name) == 0) {
      return false;
    }
  }
  if (g_count == kMaxOwners) {
    return false;
  }
  g_slots[g_count++] = Slot{name, query, context};
  return true;
}

void MemoryOwners::Unregister(const char* name, void* context) {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (size_t i = 0; i < g_count; ++i) {
    if (g_slots[i].context == context && std::strcmp(g_slots[i].name, name) == 0) {
      // Closing the gap by shifting keeps the rest in registration order, the order Collect
      // reports.
      for (size_t j = i + 1; j < g_count; ++j) {
        g_slots[j - 1] = g_slots[j];
      }
      --g_count;
      return;
    }
  }
}

// Holding the lock through the queries means that once Unregister returns, no query is still
// running on that context. A result above capacity tells the caller that entries were left out.
size_t MemoryOwners::Collect(Entry* out, size_t capacity) {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (size_t i = 0; i < g_count && i < capacity; ++i) {
    out[i].name = g_slots[i].name;
    out[i].figures = g_slots[i].query(g_slots[i].context);
  }
  return g_count;
}

uint64_t ResidentBytes(const void* begin, uint64_t size) {
  if (begin == nullptr || size == 0) {
    return 0;
  }
  static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // Rounds down to a page start, which mincore requires; the mask relies on the page size being a
  // power of two.
  const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(begin) + size;
  uint64_t resident = 0;
  // A fixed vector on the stack, walked in chunks: the query allocates nothing.
  unsigned char pages[4096];
  for (uintptr_t at = first; at < end;) {
    // Rounds up to whole pages. With 4096-byte pages, begin 0x1800 and size 0x1000 give first
    // 0x1000 and end 0x2800, so two pages are asked about.
    const uint64_t count = std::min<uint64_t>((end - at + page - 1) / page, sizeof(pages));
    if (::mincore(reinterpret_cast<void*>(at), count * page, pages) != 0) {
      // Not mapped (a range given wrongly): nothing of it is counted.
      at += count * page;
      continue;
    }
    for (uint64_t i = 0; i < count; ++i) {
      // Only the lowest bit of each byte says whether the page is resident.
      resident += pages[i] & 1u;
    }
    at += count * page;
  }
  return resident * page;
}

}  // namespace mrv
