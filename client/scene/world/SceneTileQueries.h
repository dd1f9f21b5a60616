// Tile queries of the world scene in world tile coordinates: the view of its square grid with
// the flag, group-byte, hidden-flag and drawn-level queries, the window of per-tile frame
// stamps its rendering fills, and the per-level hidden-area mask.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mrv {

class MapSquare;

// Columns by square x from firstX, each a cell per square z from firstZ.
using SquareGrid = std::vector<std::vector<std::shared_ptr<MapSquare>>>;

struct SquareGridView {
    static constexpr int32_t kBridge = 0x2;
    static constexpr int32_t kHiddenStart = 0x4;
    static constexpr int32_t kDrawnOnLevel0 = 0x8;
    static constexpr int32_t kNoFlaggedLevel = 4;

    const SquareGrid* grid = nullptr;
    int32_t firstX = 0, lastX = -1, firstZ = 0, lastZ = -1;

    // Whether the tile's square lies inside the bounds of a grid that has cells.
    bool Inside(int32_t tileX, int32_t tileZ) const;
    // The tile's square; null outside or for an empty cell.
    const MapSquare* SquareOf(int32_t tileX, int32_t tileZ) const;

    // Flag byte; 0 for an empty cell, -1 outside.
    int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const;
    // Group byte of the newest ground entity; 0 outside or without one, -1 when not stored.
    int32_t GetTileGroupByte(int32_t level, int32_t tileX, int32_t tileZ) const;
    // The same read in a square found elsewhere (null: 0).
    static int32_t GetTileGroupByte(const MapSquare* square, int32_t level, int32_t tileX, int32_t tileZ);
    // Bit 0x4 of the tile, read one level lower under a level-1 bridge (never on level 0).
    int32_t GetTileFlagBit4(int32_t level, int32_t tileX, int32_t tileZ) const;
    // Whether a tile of a level is drawn on the drawn level; true outside the grid.
    bool IsTileOnLevel(int32_t drawnLevel, int32_t level, int32_t tileX, int32_t tileZ) const;
    // The highest level below count with bit 0x4 on a tile of the rectangle; 4 when none.
    int32_t FindHighestFlaggedLevel(int32_t count, int32_t tileX, int32_t tileZ, int32_t width,
                                    int32_t length) const;
};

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
    const SquareGridView* view = nullptr;
    // The tile flags read without a grid view (the scene's own lookup); -1 reads as 0.
    std::function<int32_t(int32_t level, int32_t tileX, int32_t tileZ)> flagSource;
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
