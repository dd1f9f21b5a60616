/*
 * Finds or inserts values in a key-sorted table and tests how a footprint sits on the 512-unit
 * tile grid.
 */
#include "client/scene/world/TileStacking.h"

#include <algorithm>

namespace mrv {

int16_t& TileStackTable::At(int32_t key)
{
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, int32_t k) { return entry.first < k; });
    // Inserting can move later entries, so a reference from an earlier call may no longer hold.
    if (at == m_entries.end() || at->first != key) at = m_entries.insert(at, Entry{key, int16_t(0)});
    return at->second;
}

namespace stacking {

StackTile FootprintCorner(float x, float z, int32_t size)
{
    const float half = float(size) * 256.0f;
    // Size 2 at x = 1024 gives (1024 - 512) / 512 = 1.
    return {int32_t((x - half) / 512.0f), int32_t((z - half) / 512.0f)};
}

bool IsOnStackGrid(float x, float z, int32_t size)
{
    const int32_t wanted = (size & 1) != 0 ? 256 : 0;
    // Congruence, so that negative positions test like positive ones.
    auto onGrid = [wanted](float v) {
        // -256 leaves -256, which becomes 256.
        const int32_t r = int32_t(v) % 512;
        return (r < 0 ? r + 512 : r) == wanted;
    };
    return onGrid(x) && onGrid(z);
}

}  // namespace stacking

}  // namespace mrv
