// The tile arithmetic and tables of the character stacking passes: a table of (tile key, 16-bit
// value) pairs kept sorted by key, the 641 x 641-tile window around the local player's tile, the
// grid test of a character position and the corner tile of its footprint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mrv {

// Tile key to a 16-bit value, sorted by key and looked up by bisection. Reading a key inserts it
// with 0, in place. Emptying keeps the storage, so a table that stays under its reserve never
// allocates again.
class TileStackTable {
public:
    using Entry = std::pair<int32_t, int16_t>;
    static constexpr size_t kReserved = 1024;

    TileStackTable() { m_entries.reserve(kReserved); }

    // The value of key; an absent key is inserted at its sorted place with 0.
    int16_t& At(int32_t key);
    void Clear() { m_entries.clear(); }
    size_t Size() const { return m_entries.size(); }
    size_t Capacity() const { return m_entries.capacity(); }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// A world tile (x, z).
struct StackTile {
    int32_t x = 0;
    int32_t z = 0;
    bool operator==(const StackTile&) const = default;
};

namespace stacking {

// Tiles on each side of the local player's tile that take part.
inline constexpr int32_t kWindowRadius = 320;
inline constexpr int32_t kWindowSide = 2 * kWindowRadius + 1;

// The first tile of a footprint of size x size tiles whose centre is at world (x, z): (x - size
// x 256) / 512 and the same for z, each truncated toward zero. The local player's tile is the
// one of its own footprint.
StackTile FootprintCorner(float x, float z, int32_t size);

// Whether a character of the size stands on its grid: x and z, truncated, are 256 modulo 512
// (a tile centre) for odd sizes and 0 modulo 512 (a tile corner) for even ones.
bool IsOnStackGrid(float x, float z, int32_t size);

// The key of a window tile (0..640 on both axes).
constexpr int32_t WindowKey(int32_t windowX, int32_t windowZ) { return windowZ * kWindowSide + windowX; }

}  // namespace stacking

}  // namespace mrv
