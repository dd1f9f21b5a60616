// Addresses of HAL objects destroyed off the render thread, each with the number of replayed
// frame starts it still has. Sorted by address; the owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

inline constexpr int8_t kDestroyedFrames = 3;

class DestroyedResourceTable {
public:
    struct Entry {
        uintptr_t address;
        int8_t framesLeft;
    };

    // Inserts the address (once) with 3 frames left; a repeated mark refreshes it.
    void Mark(uintptr_t address);
    // Removes the address when present.
    void Clear(uintptr_t address);
    bool Contains(uintptr_t address) const;
    // One frame start: counts every entry down and drops those that reach 0.
    void Age();
    void ClearAll() { m_entries.clear(); }

    size_t Size() const { return m_entries.size(); }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    size_t LowerBound(uintptr_t address) const;
    std::vector<Entry> m_entries;
};

}  // namespace mrv
