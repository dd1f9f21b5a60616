/*
 * Answers tile questions by finding the map square that holds a tile and asking it for the tile's
 * bytes. Inside tests the grid, SquareOf builds on it, and the remaining queries reach the flags
 * or group byte through SquareOf. Shift and mask stay in step for negative tiles: tile -1 is tile
 * 63 of square -1.
 */
#include "client/scene/entities/SquareGridView.h"

#include "client/scene/entities/EntityWorld.h"

namespace mrv {

bool SquareGridView::Inside(int32_t tileX, int32_t tileZ) const
{
    return world != nullptr && !world->cells.empty() && world->InGrid(tileX >> 6, tileZ >> 6);
}

const SquareGround* SquareGridView::SquareOf(int32_t tileX, int32_t tileZ) const
{
    return Inside(tileX, tileZ) ? world->SquareAtGrid(tileX >> 6, tileZ >> 6) : nullptr;
}

int32_t SquareGridView::GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const
{
    // SquareOf is null both outside and for an empty cell, so the outside case is split off first
    // to give -1 instead of 0.
    if (!Inside(tileX, tileZ)) return -1;
    const SquareGround* square = SquareOf(tileX, tileZ);
    return square != nullptr ? square->GetTileFlags(level, tileX & 63, tileZ & 63) : 0;
}

bool SquareGridView::IsBridge(int32_t tileX, int32_t tileZ) const
{
    const SquareGround* square = SquareOf(tileX, tileZ);
    if (square == nullptr) return false;
    const int32_t flags = square->GetTileFlags(1, tileX & 63, tileZ & 63);
    // -1 has every bit set, so without the first test a tile with no flags would count as a
    // bridge.
    return flags != -1 && (flags & kBridge) != 0;
}

int32_t SquareGridView::GetTileGroupByte(int32_t level, int32_t tileX, int32_t tileZ) const
{
    const SquareGround* square = SquareOf(tileX, tileZ);
    return square != nullptr ? square->GetTileGroupByte(level, tileX & 63, tileZ & 63) : 0;
}

int32_t SquareGridView::GetTileFlagBit4(int32_t level, int32_t tileX, int32_t tileZ) const
{
    const SquareGround* square = SquareOf(tileX, tileZ);
    if (square == nullptr) return 0;
    if (level > 0 && IsBridge(tileX, tileZ)) --level;
    const int32_t flags = square->GetTileFlags(level, tileX & 63, tileZ & 63);
    return flags == -1 ? 0 : (flags >> 2) & 1;
}

bool SquareGridView::IsTileOnLevel(int32_t drawnLevel, int32_t level, int32_t tileX, int32_t tileZ) const
{
    if (!Inside(tileX, tileZ)) return true;
    const SquareGround* square = SquareOf(tileX, tileZ);
    if (square == nullptr) return drawnLevel == level;
    const int32_t flags = square->GetTileFlags(level, tileX & 63, tileZ & 63);
    if (flags == -1) return true;
    // Bit 0x8 wins over the bridge bit: on level 2, flags 0xA put the tile on level 0, flags 0x2
    // on level 1.
    if ((flags & kDrawnOnLevel0) != 0) return drawnLevel == 0;
    const int32_t effective = level > 0 && (flags & kBridge) != 0 ? level - 1 : level;
    return effective == drawnLevel;
}

int32_t SquareGridView::FindHighestFlaggedLevel(int32_t count, int32_t tileX, int32_t tileZ, int32_t width,
                                                int32_t length) const
{
    if (count <= 0 || width <= 0 || length <= 0) return kNoFlaggedLevel;
    // Going down makes the first hit the highest. On a bridge tile levels 1 and 0 both read level
    // 0, so a bit there yields 1 when count is above 1.
    for (int32_t level = count - 1; level >= 0; --level) {
        // The 64-bit counters keep tileX + width from overflowing near the end of the int32 range.
        for (int64_t x = tileX; x < int64_t(tileX) + width; ++x) {
            for (int64_t z = tileZ; z < int64_t(tileZ) + length; ++z) {
                if (GetTileFlagBit4(level, int32_t(x), int32_t(z)) == 1) return level;
            }
        }
    }
    return kNoFlaggedLevel;
}

}  // namespace mrv
