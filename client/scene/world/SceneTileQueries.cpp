#include "client/scene/world/SceneTileQueries.h"

#include <algorithm>

namespace mrv {

int32_t* TileVisibilityGrid::StampAt(int32_t level, int32_t tileX, int32_t tileZ)
{
    if (level < 0 || level >= kLevels || tileX < firstX || tileX >= endX || tileZ < firstZ || tileZ >= endZ) {
        return nullptr;
    }
    const int64_t dx = int64_t(tileX) - firstX, dz = int64_t(tileZ) - firstZ;
    if (dx >= kSide || dz >= kSide) return nullptr;
    return &stamps[size_t(level) * kSide * kSide + size_t(dx) * kSide + size_t(dz)];
}

bool TileVisibilityGrid::IsTileVisible(int32_t level, int32_t tileX, int32_t tileZ) const
{
    // Levels outside 0..3 (a bridge can hand over -1) have no stamps.
    if (level < 0 || level >= kLevels || frameStamp == 0 || count <= 0) return false;
    int32_t flags = view != nullptr ? view->GetTileFlags(level, tileX, tileZ) : 0;
    if (flags == -1) flags = 0;
    if (tileX < firstX || tileX >= endX || tileZ < firstZ || tileZ >= endZ) return false;
    if (level > 0 && (flags & SquareGridView::kDrawnOnLevel0) != 0) --level;
    const int32_t* stamp = const_cast<TileVisibilityGrid*>(this)->StampAt(level, tileX, tileZ);
    return stamp != nullptr && *stamp == frameStamp;
}

void HiddenAreaMask::Reset(int32_t firstX, int32_t firstZ, int32_t endX, int32_t endZ)
{
    m_firstX = firstX;
    m_firstZ = firstZ;
    m_endX = endX;
    m_endZ = endZ;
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
    if (at < 0 || level < 0 || level > 3) return 1;
    return (m_bits[size_t(at)] >> level) & 1;
}

}  // namespace mrv
