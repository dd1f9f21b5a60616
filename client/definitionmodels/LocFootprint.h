// What the loc footprint queries read of the world: ground heights at world positions, the
// world scene's tile flag bit 4, and the tile flags of the loaded map squares. The map squares
// and the world scene implement them.
#pragma once

#include <cstdint>

#include "core/config/ProductTables.h"

namespace mrv {

class LocFootprintGround {
public:
    // The ground height at world x, z (512 units a tile) on a level: Ready with the height,
    // Pending while that ground is not built, Missing where there is none.
    virtual const ArchiveStatus* GetGroundHeightAt(int32_t& height, int32_t level, int32_t x, int32_t z,
                                                   bool heightFlag) = 0;
    // Bit 4 of the world scene's tile flags of a tile on a level.
    virtual bool GetTileFlagBit4(int32_t level, int32_t tileX, int32_t tileZ) = 0;

protected:
    ~LocFootprintGround() = default;
};

class LocFootprintSquares {
public:
    // Tile flag bit of a bridge.
    static constexpr int32_t kBridgeFlag = 0x2;

    // The flag byte of a tile (0..63) of the square at (squareX, squareZ); -1 without a square
    // there or outside the grid.
    virtual int32_t GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t tileX, int32_t tileZ) = 0;

protected:
    ~LocFootprintSquares() = default;
};

}  // namespace mrv
