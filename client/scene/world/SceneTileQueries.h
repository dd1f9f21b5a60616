// Tile structures of the world scene beside its tile queries (SquareGridView): the window of
// per-tile frame stamps its rendering fills, and the per-level hidden-area mask.
#pragma once

#include <cstdint>
#include <vector>

#include "client/scene/entities/SquareGridView.h"

namespace mrv {

// Frame stamps of the tiles of a 192 x 192 window, per level; a tile is visible when its stamp
// is the current frame stamp.
struct TileVisibilityGrid {
    static constexpr int32_t kSide = 192;
    static constexpr int32_t kLevels = 4;

    TileVisibilityGrid() : stamps(size_t(kLevels) * kSide * kSide, 0) {}

    // Stamp slot of a tile inside the window on a level 0..3, else null.
    int32_t* StampAt(int32_t level, int32_t tileX, int32_t tileZ);
    bool IsTileVisible(int32_t level, int32_t tileX, int32_t tileZ) const;
    // On the window the scene keeps for its hidden area: whether the tile is marked hidden.
    bool IsTileHidden(int32_t level, int32_t tileX, int32_t tileZ) const { return IsTileVisible(level, tileX, tileZ); }

    int32_t frameStamp = 0;
    int32_t firstX = 0, firstZ = 0, endX = 0, endZ = 0;  // end exclusive
    int32_t count = 0;
    std::vector<int32_t> stamps;  // level x 36864 + (x - firstX) x 192 + (z - firstZ)
    // The scene's tile queries; without them every tile reads flags 0.
    const SquareGridView* view = nullptr;
};

// One byte per tile of a 256 x 256 window, one bit per level.
class HiddenAreaMask {
public:
    static constexpr int32_t kSide = 256;

    HiddenAreaMask() : m_bits(size_t(kSide) * kSide, 0) {}

    void Reset(int32_t firstX, int32_t firstZ, int32_t endX, int32_t endZ);
    // Nothing outside the window or for a level outside 0..3.
    void SetBit(int32_t level, int32_t tileX, int32_t tileZ);
    // 1 outside the window or for a level outside 0..3.
    int32_t TestBit(int32_t level, int32_t tileX, int32_t tileZ) const;

    int32_t FirstX() const { return m_firstX; }
    int32_t FirstZ() const { return m_firstZ; }
    int32_t EndX() const { return m_endX; }
    int32_t EndZ() const { return m_endZ; }

private:
    // Byte of a tile, or -1 outside the window (or the stored bytes).
    int64_t IndexOf(int32_t tileX, int32_t tileZ) const;

    int32_t m_firstX = 0, m_firstZ = 0, m_endX = 0, m_endZ = 0;
    std::vector<uint8_t> m_bits;
};

}  // namespace mrv
