// The process's resident memory by owner: the kernel's totals, the mapped regions by kind, the C
// heap, and the figures of every registered owner (pools, arenas, GPU storage, caches).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "heap/MemoryOwners.h"

namespace mrv {

struct MemoryReport {
  // From /proc/self/status, in bytes.
  uint64_t resident = 0;
  uint64_t residentAnonymous = 0;
  uint64_t residentFiles = 0;
  uint64_t residentShared = 0;
  // Resident bytes of the mapped regions (/proc/self/smaps) by kind: the GL driver's code and
  // data files (Mesa's drivers, LLVM, the GL dispatch libraries), generated code (anonymous
  // executable regions: the driver's compiled shaders), other mapped files, and anonymous
  // memory (the C heap's regions and every other private mapping).
  uint64_t driverFiles = 0;
  uint64_t generatedCode = 0;
  uint64_t otherFiles = 0;
  uint64_t anonymous = 0;
  // The C heap (every allocation of ours, the GL driver's and the libraries'): in use and held
  // free.
  uint64_t heapInUse = 0;
  uint64_t heapFree = 0;
  std::vector<MemoryOwners::Entry> owners;

  // Asks the kernel, the C heap and the registered owners.
  static MemoryReport Collect();
  // Adds one smaps region to the kinds: its path (empty when anonymous), its permissions
  // ("rwxp" form) and its resident bytes.
  void AddRegion(const std::string& path, const std::string& permissions, uint64_t rss);
  // Reads an smaps text into the kinds.
  void AddSmaps(const std::string& text);
  // One line, sizes in MiB with one decimal: "memory: resident …; regions: …; C heap: …;
  // owners: name reserved/used/resident, …".
  std::string Format() const;
};

}  // namespace mrv
