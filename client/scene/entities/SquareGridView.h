// The tile queries of the world scene in world tile coordinates over its grid of map squares:
// the flag byte, the group byte, the hidden-area flag under bridges, the drawn level and the
// highest flagged level. Every reader of tile flags asks these; square = tile >> 6, tile in
// square = tile & 63.
#pragma once

#include <cstdint>

namespace mrv {

class EntityWorld;
class SquareGround;

struct SquareGridView {
    // Tile flag bits: a bridge (what stands on it is drawn one level higher), the tile the
    // hidden area grows from, a tile drawn on level 0.
    static constexpr int32_t kBridge = 0x2;
    static constexpr int32_t kHiddenStart = 0x4;
    static constexpr int32_t kDrawnOnLevel0 = 0x8;
    static constexpr int32_t kNoFlaggedLevel = 4;

    // The scene's grid: its cells and their square bounds.
    const EntityWorld* world = nullptr;

    // Whether the tile's square lies inside the bounds of a grid that has cells.
    bool Inside(int32_t tileX, int32_t tileZ) const;
    // The tile's square; null outside or for an empty cell.
    const SquareGround* SquareOf(int32_t tileX, int32_t tileZ) const;

    // Flag byte; 0 for an empty cell, -1 outside.
    int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const;
    // Whether the tile's level-1 flags mark a bridge; false without a square or flags.
    bool IsBridge(int32_t tileX, int32_t tileZ) const;
    // Group byte of the newest ground entity; 0 outside or without one, -1 when not stored.
    int32_t GetTileGroupByte(int32_t level, int32_t tileX, int32_t tileZ) const;
    // Bit 0x4 of the tile, read one level lower under a level-1 bridge (never on level 0).
    int32_t GetTileFlagBit4(int32_t level, int32_t tileX, int32_t tileZ) const;
    // Whether a tile of a level is drawn on the drawn level; true outside the grid.
    bool IsTileOnLevel(int32_t drawnLevel, int32_t level, int32_t tileX, int32_t tileZ) const;
    // The highest level below count with bit 0x4 on a tile of the rectangle; 4 when none.
    int32_t FindHighestFlaggedLevel(int32_t count, int32_t tileX, int32_t tileZ, int32_t width,
                                    int32_t length) const;
};

}  // namespace mrv
