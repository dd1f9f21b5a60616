/*
 * Answers questions about single tiles from world tile coordinates. A coordinate shifted right by
 * 6 picks the map square and its low six bits the tile inside it, so tile 3205 is tile 5 of square
 * 50. The grid queries find their square through Inside and SquareOf, then read its flags or group
 * bytes. The stamp window and the hidden-area mask keep their own bounds and storage, and outside
 * them a tile reads as not visible but as hidden.
 */
#include "client/scene/world/SceneTileQueries.h"

#include <algorithm>

#include "client/scene/world/MapSquare.h"

namespace mrv {

bool SquareGridView::Inside(int32_t tileX, int32_t tileZ) const
{
    if (grid == nullptr || grid->empty()) return false;
    const int32_t sx = tileX >> 6, sz = tileZ >> 6;
    if (sx < firstX || sx > lastX || sz < firstZ || sz > lastZ) return false;
    // The subtraction is 64-bit so that extreme bounds cannot overflow, and each column is
    // measured by itself because columns may differ in length.
    const size_t column = size_t(int64_t(sx) - firstX);
    return column < grid->size() && size_t(int64_t(sz) - firstZ) < (*grid)[column].size();
}

const MapSquare* SquareGridView::SquareOf(int32_t tileX, int32_t tileZ) const
{
    if (!Inside(tileX, tileZ)) return nullptr;
    return (*grid)[size_t(int64_t(tileX >> 6) - firstX)][size_t(int64_t(tileZ >> 6) - firstZ)].get();
}

int32_t SquareGridView::GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const
{
    if (!Inside(tileX, tileZ)) return -1;
    const MapSquare* square = SquareOf(tileX, tileZ);
    return square != nullptr ? square->GetTileFlags(level, tileX & 63, tileZ & 63) : 0;
}

int32_t SquareGridView::GetTileGroupByte(int32_t level, int32_t tileX, int32_t tileZ) const
{
    return GetTileGroupByte(SquareOf(tileX, tileZ), level, tileX, tileZ);
}

int32_t SquareGridView::GetTileGroupByte(const MapSquare* square, int32_t level, int32_t tileX, int32_t tileZ)
{
    // A missing square or ground entity gives 0, while a level or byte that is not stored gives
    // -1.
    if (square == nullptr || !square->newestGround) return 0;
    const auto& groups = square->newestGround->tileGroups;
    if (level < 0 || size_t(level) >= groups.size()) return -1;
    const TileByteGrid* bytes = groups[size_t(level)].get();
    // Stored bytes are read one place in from the edge on both axes: local tile 0 is index 1 and
    // tile 63 is index 64.
    const size_t row = size_t((tileX & 63) + 1), column = size_t((tileZ & 63) + 1);
    if (bytes == nullptr || row >= bytes->size() || column >= (*bytes)[row].size()) return -1;
    return (*bytes)[row][column];
}

int32_t SquareGridView::GetTileFlagBit4(int32_t level, int32_t tileX, int32_t tileZ) const
{
    const MapSquare* square = SquareOf(tileX, tileZ);
    if (square == nullptr) return 0;
    if (level > 0) {
        // The bridge bit is taken from level 1 whatever level was asked for. The -1 test is needed
        // because -1 has every bit set and would pass for a bridge.
        const int32_t bridge = square->GetTileFlags(1, tileX & 63, tileZ & 63);
        if (bridge != -1 && (bridge & kBridge) != 0) --level;
    }
    const int32_t flags = square->GetTileFlags(level, tileX & 63, tileZ & 63);
    return flags == -1 ? 0 : (flags >> 2) & 1;
}

bool SquareGridView::IsTileOnLevel(int32_t drawnLevel, int32_t level, int32_t tileX, int32_t tileZ) const
{
    if (!Inside(tileX, tileZ)) return true;
    const MapSquare* square = SquareOf(tileX, tileZ);
    if (square == nullptr) return drawnLevel == level;
    const int32_t flags = square->GetTileFlags(level, tileX & 63, tileZ & 63);
    // Must come before the bit tests: -1 would otherwise match kDrawnOnLevel0.
    if (flags == -1) return true;
    // This flag outranks the bridge shift below, which would put a level 2 tile on level 1.
    if ((flags & kDrawnOnLevel0) != 0) return drawnLevel == 0;
    const int32_t effective = level > 0 && (flags & kBridge) != 0 ? level - 1 : level;
    return effective == drawnLevel;
}

int32_t SquareGridView::FindHighestFlaggedLevel(int32_t count, int32_t tileX, int32_t tileZ, int32_t width,
                                                int32_t length) const
{
    if (count <= 0 || width <= 0 || length <= 0) return kNoFlaggedLevel;
    // Runs from the top down, so the first hit is the highest level.
    for (int32_t level = count - 1; level >= 0; --level) {
        for (int64_t x = tileX; x < int64_t(tileX) + width; ++x) {
            for (int64_t z = tileZ; z < int64_t(tileZ) + length; ++z) {
                if (GetTileFlagBit4(level, int32_t(x), int32_t(z)) == 1) return level;
            }
        }
    }
    return kNoFlaggedLevel;
}

int32_t* TileVisibilityGrid::StampAt(int32_t level, int32_t tileX, int32_t tileZ)
{
    if (level < 0 || level >= kLevels || tileX < firstX || tileX >= endX || tileZ < firstZ || tileZ >= endZ) {
        return nullptr;
    }
    const int64_t dx = int64_t(tileX) - firstX, dz = int64_t(tileZ) - firstZ;
    // The bounds may span more than the 192 tiles stored per side; tiles past that have no slot.
    if (dx >= kSide || dz >= kSide) return nullptr;
    // Level 1 at offset (2, 5) is slot 36864 + 384 + 5 = 37253.
    return &stamps[size_t(level) * kSide * kSide + size_t(dx) * kSide + size_t(dz)];
}

// A frame stamp of 0 means nothing is visible, since unused slots also hold 0 and would match it.
// Stamps of earlier frames need no clearing as long as the stamp value changes.
bool TileVisibilityGrid::IsTileVisible(int32_t level, int32_t tileX, int32_t tileZ) const
{
    // Levels outside 0..3 (a bridge can hand over -1) have no stamps.
    if (level < 0 || level >= kLevels || frameStamp == 0 || count <= 0) return false;
    int32_t flags = view != nullptr ? view->GetTileFlags(level, tileX, tileZ)
                    : flagSource ? flagSource(level, tileX, tileZ)
                                 : 0;
    if (flags == -1) flags = 0;
    if (tileX < firstX || tileX >= endX || tileZ < firstZ || tileZ >= endZ) return false;
    if (level > 0 && (flags & SquareGridView::kDrawnOnLevel0) != 0) --level;
    // The cast is only for the lookup; nothing is written through the pointer.
    const int32_t* stamp = const_cast<TileVisibilityGrid*>(this)->StampAt(level, tileX, tileZ);
    return stamp != nullptr && *stamp == frameStamp;
}

void HiddenAreaMask::Reset(int32_t firstX, int32_t firstZ, int32_t endX, int32_t endZ)
{
    m_firstX = firstX;
    m_firstZ = firstZ;
    m_endX = endX;
    m_endZ = endZ;
    // Bits are stored relative to the window's first tile, so old ones would land on other tiles
    // after a move.
    std::fill(m_bits.begin(), m_bits.end(), uint8_t(0));
}

int64_t HiddenAreaMask::IndexOf(int32_t tileX, int32_t tileZ) const
{
    if (tileX >= m_endX || tileZ >= m_endZ || tileX < m_firstX || tileZ < m_firstZ) return -1;
    const int64_t dx = int64_t(tileX) - m_firstX, dz = int64_t(tileZ) - m_firstZ;
    if (dx >= kSide || dz >= kSide) return -1;
    return dx * kSide + dz;
}

void HiddenAreaMask::SetBit(int32_t level, int32_t tileX, int32_t tileZ)
{
    const int64_t at = IndexOf(tileX, tileZ);
    if (at < 0 || level < 0 || level > 3) return;
    m_bits[size_t(at)] = uint8_t(m_bits[size_t(at)] | (1u << level));
}

int32_t HiddenAreaMask::TestBit(int32_t level, int32_t tileX, int32_t tileZ) const
{
    const int64_t at = IndexOf(tileX, tileZ);
    // Whatever the mask does not cover counts as hidden.
    if (at < 0 || level < 0 || level > 3) return 1;
    return (m_bits[size_t(at)] >> level) & 1;
}

}  // namespace mrv
