#include "client/scene/world/MapSquareGeometryEntity.h"

#include <algorithm>
#include <cstring>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "core/time/FrameClock.h"
#include "client/scene/world/WorldCoordinates.h"
#include "heap/NewCustom.h"

namespace mrv {

namespace {

constexpr size_t kOffsetBytes = size_t(MapSquareGeometryEntity::kOffsetLevels) * 64 * 64 * 2 * sizeof(int16_t);

}  // namespace

MapSquareGeometryEntity::MapSquareGeometryEntity(SceneNode* n, std::shared_ptr<EntityWorld> s)
    : SceneEntity(n, std::move(s), kEntitySquareGeometry, 0)
{
    worldTransform = Matrix4x4::Identity();
}

MapSquareGeometryEntity::~MapSquareGeometryEntity()
{
    if (m_offsets != nullptr) ReleaseSequence(m_offsets);
}

PooledShared<MapSquareGeometryEntity>& MapSquareGeometryEntity::Pool()
{
    static PooledShared<MapSquareGeometryEntity> pool("MapSquareGeometryPool", kPoolCapacity);
    return pool;
}

std::shared_ptr<MapSquareGeometryEntity> MapSquareGeometryEntity::Create(SceneNode* n, std::shared_ptr<EntityWorld> s)
{
    return Pool().Create(n, std::move(s));
}

void MapSquareGeometryEntity::Release(std::shared_ptr<MapSquareGeometryEntity>& entity) { entity.reset(); }

void MapSquareGeometryEntity::UpdateBounds()
{
    if (node != nullptr) {
        node->SetLocalBounds(AABB{{0.0f, 0.0f, 0.0f}, {float(world::kSquareUnits), float(world::kSquareUnits),
                                                       float(world::kSquareUnits)}});
    }
}

void MapSquareGeometryEntity::ResetBounds()
{
    bounds.Reset();
    for (const auto& renderable : levelRenderables) {
        if (renderable == nullptr) continue;
        // An empty level (no triangles) leaves the box as it is.
        bounds.Union(AABB{{renderable->boundsMin[0], renderable->boundsMin[1], renderable->boundsMin[2]},
                          {renderable->boundsMax[0], renderable->boundsMax[1], renderable->boundsMax[2]}});
    }
    if (node == nullptr) return;
    if (!bounds.IsEmpty()) {
        node->SetLocalBounds(bounds);
    } else {
        node->ClearBounds();
    }
}

void MapSquareGeometryEntity::StartFade()
{
    fadeStart = FrameClock::NowMs();
    fadeValue = -1.0f;
    fadeActive = true;
}

void MapSquareGeometryEntity::Update(uint64_t, int32_t, const Matrix4x4&)
{
    if (fadeActive && fadeValue < 0.0f) {
        fadeValue = float(FrameClock::NowMs() - fadeStart) / kFadeMilliseconds - 1.0f;
        if (fadeValue >= 0.0f) {
            fadeValue = 0.0f;
            fadeActive = false;
        }
    }
}

void MapSquareGeometryEntity::OnRemove() { levelRenderables.clear(); }

const ArchiveStatus* MapSquareGeometryEntity::GetHeight(int32_t& out, int32_t level, int32_t localX, int32_t localZ,
                                                        bool useSurface, int32_t offsetKind) const
{
    out = -1;
    if (flat) {
        out = 0;
        return ArchiveStatus::Missing;
    }
    if (level < 0 || size_t(level) >= heights.size()) return ArchiveStatus::Missing;
    const HeightGrid* grid = level == 0 && useSurface ? upperSurface.get() : heights[size_t(level)].get();
    if (grid == nullptr) return ArchiveStatus::Missing;
    const int32_t tx = localX / world::kTileUnits, tz = localZ / world::kTileUnits;
    const int32_t fx = localX & (world::kTileUnits - 1), fz = localZ & (world::kTileUnits - 1);
    if (tx + 1 < 0 || tz + 1 < 0) return ArchiveStatus::Missing;
    // Corners past the stored border read as missing rather than out of the grid.
    const size_t rowsNeeded = size_t(tx + 1) + (fx != 0 ? 2 : 1);
    const size_t columnsNeeded = size_t(tz + 1) + (fz != 0 ? 2 : 1);
    if (grid->size() < rowsNeeded) return ArchiveStatus::Missing;
    for (size_t r = size_t(tx + 1); r < rowsNeeded; ++r) {
        if ((*grid)[r].size() < columnsNeeded) return ArchiveStatus::Missing;
    }
    auto h = [grid](int32_t a, int32_t b) { return int64_t((*grid)[size_t(a + 1)][size_t(b + 1)]); };
    auto alongX = [&](int32_t b) {
        return fx == 0 ? h(tx, b) : (h(tx, b) * (512 - fx) + h(tx + 1, b) * fx) / 512;
    };
    const int64_t h0 = alongX(tz);
    int64_t result = h0;
    if (fz != 0) {
        const int64_t h1 = alongX(tz + 1);
        result = (h0 * (512 - fz) + h1 * fz) / 512;
    }
    if (offsetKind != kNoOffset && m_offsets != nullptr && level < m_offsetLevels) {
        const std::array<int16_t, 2> offsets =
            TileOffsets(level, std::clamp(tx, 0, kOffsetTiles - 1), std::clamp(tz, 0, kOffsetTiles - 1));
        if (offsetKind == kFirstOffset) {
            result += offsets[0];
        } else if (offsetKind == kLargerOffset) {
            result += std::max(offsets[0], offsets[1]);
        }
    }
    out = int32_t(result);
    return ArchiveStatus::Ready;
}

std::array<int16_t, 2> MapSquareGeometryEntity::TileOffsets(int32_t level, int32_t tileX, int32_t tileZ) const
{
    if (m_offsets == nullptr || level < 0 || level >= m_offsetLevels || tileX < 0 || tileX >= kOffsetTiles ||
        tileZ < 0 || tileZ >= kOffsetTiles) {
        return {0, 0};
    }
    const int16_t* entry = m_offsets + (size_t(level) * 4096 + size_t(tileX) * 64 + size_t(tileZ)) * 2;
    return {entry[0], entry[1]};
}

void MapSquareGeometryEntity::AddTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width,
                                            int32_t length, int32_t first, int32_t second)
{
    ApplyTileCounts(level, tileX, tileZ, width, length, first, second, 1);
}

void MapSquareGeometryEntity::SubtractTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width,
                                                 int32_t length, int32_t first, int32_t second)
{
    ApplyTileCounts(level, tileX, tileZ, width, length, first, second, -1);
}

void MapSquareGeometryEntity::ApplyTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width,
                                              int32_t length, int32_t first, int32_t second, int32_t sign)
{
    if (uint32_t(level) > 3u || (first == 0 && second == 0)) return;
    if (first > 0) second = 0;
    if (m_offsetLevels == 0) {
        if (m_offsets == nullptr) m_offsets = static_cast<int16_t*>(AllocateSequence(kOffsetBytes, 16));
        std::memset(m_offsets, 0, kOffsetBytes);
        m_offsetLevels = kOffsetLevels;
    }
    if (tileX >= kOffsetTiles || width <= 0 || tileZ >= kOffsetTiles || length <= 0) return;
    // Tiles before the square are not part of it.
    const int64_t endX = std::min<int64_t>(int64_t(tileX) + width, kOffsetTiles);
    const int64_t endZ = std::min<int64_t>(int64_t(tileZ) + length, kOffsetTiles);
    for (int64_t x = std::max(tileX, 0); x < endX; ++x) {
        for (int64_t z = std::max(tileZ, 0); z < endZ; ++z) {
            int16_t* entry = m_offsets + (size_t(level) * 4096 + size_t(x) * 64 + size_t(z)) * 2;
            entry[0] = int16_t(uint16_t(uint16_t(entry[0]) + uint16_t(sign * first)));
            entry[1] = int16_t(uint16_t(uint16_t(entry[1]) + uint16_t(sign * second)));
        }
    }
}

int32_t MapSquareGeometryEntity::TileFlags(int32_t level, int32_t tileX, int32_t tileZ) const
{
    if (level < 0 || size_t(level) >= tileFlags.size() || tileX < -1 || tileZ < -1) return -1;
    const TileByteGrid* grid = tileFlags[size_t(level)].get();
    if (grid == nullptr || size_t(tileX + 1) >= grid->size()) return -1;
    const std::vector<uint8_t>& row = (*grid)[size_t(tileX + 1)];
    if (size_t(tileZ + 1) >= row.size()) return -1;
    return row[size_t(tileZ + 1)];
}

}  // namespace mrv
