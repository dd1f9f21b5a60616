// The sorted table of destroyed addresses.
#include "hal/render/OGL/caches/DestroyedResourceTable.h"

#include <algorithm>

namespace mrv {

// Keeps destroyed addresses in a sorted vector, where LowerBound finds either the entry or the
// place to insert it, so Mark, Clear and Contains share one binary search and each address appears
// once.
size_t DestroyedResourceTable::LowerBound(uintptr_t address) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), address,
                               [](const Entry& e, uintptr_t a) { return e.address < a; });
    return static_cast<size_t>(it - m_entries.begin());
}

void DestroyedResourceTable::Mark(uintptr_t address) {
    const size_t i = LowerBound(address);
    if (i == m_entries.size() || m_entries[i].address != address) {
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(i), Entry{address, kDestroyedFrames});
    } else {
        m_entries[i].framesLeft = kDestroyedFrames;
    }
}

void DestroyedResourceTable::Clear(uintptr_t address) {
    const size_t i = LowerBound(address);
    if (i < m_entries.size() && m_entries[i].address == address) {
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool DestroyedResourceTable::Contains(uintptr_t address) const {
    const size_t i = LowerBound(address);
    return i < m_entries.size() && m_entries[i].address == address;
}

// A marked address survives two calls and goes on the third: 3, 2, 1, 0. A new Mark in between
// starts again at 3. remove_if keeps the remaining order, which LowerBound depends on.
void DestroyedResourceTable::Age() {
    for (Entry& e : m_entries) {
        --e.framesLeft;
    }
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.framesLeft <= 0; }),
                    m_entries.end());
}

}  // namespace mrv
