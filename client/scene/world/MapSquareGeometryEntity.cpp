#include "client/scene/world/MapSquareGeometryEntity.h"

#include <algorithm>
#include <cstring>

#include "client/config/records/EnvironmentTypes.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareLayer.h"
#include "client/scene/world/SceneTileQueries.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "core/time/FrameClock.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "heap/NewCustom.h"

namespace mrv {

namespace {

constexpr size_t kOffsetBytes = size_t(MapSquareGeometryEntity::kOffsetLevels) * 64 * 64 * 2 * sizeof(int16_t);

}  // namespace

GroundGeometrySettings GroundGeometrySettings::Of(const EnvironmentType* record)
{
    const EnvironmentType empty(nullptr, -1);
    const EnvironmentType& r = record != nullptr ? *record : empty;
    // Word B fills two slots.
    return {r.idA,       r.idB,        r.scaleA, r.idC,    r.idD,    r.scaleB,  r.valueA,  r.idE,
            r.factorA,   r.percentA,   r.idF,    r.scaleC, r.scaleD, r.eighthA, r.eighthB, r.scaleE,
            r.pairFirst, r.pairSecond, r.valueB, r.valueC, r.valueD, r.valueE,  r.valueF,  r.wordA,
            r.valueG,    r.wordB,      r.wordB,  r.signedValue,    r.scaleF,  r.vector,  r.valueH};
}

MapSquareGeometryEntity::MapSquareGeometryEntity(SceneNode* n, std::shared_ptr<EntityWorld> s, SceneRenderer* r)
    : SceneEntity(n, std::move(s), kEntitySquareGeometry, -1),
      renderer(r),
      capturePool(r != nullptr ? &r->IrradianceCaptures() : nullptr)
{
    worldTransform = Matrix4x4::Identity();
    lightingBlock.m_drawState.terms = MapSquare::DefaultAmbientTerms();
    lightingBlock.m_drawnTerms = MapSquare::DefaultAmbientTerms();
    lightingBlock.flags |= 0x08 | 0x10;
}

MapSquareGeometryEntity::~MapSquareGeometryEntity()
{
    if (m_offsets != nullptr) ReleaseSequence(m_offsets);
    levelRenderables.clear();
    levelResources.clear();
    levelResourcesB.clear();
    levelResourcesC.clear();
    groundResourceA.reset();
    groundResourceB.reset();
    waterMesh.reset();
    pendingBuild.reset();
    if (capturePool != nullptr) capturePool->Release(lightingBlock);
}

SharedObjectPool<MapSquareGeometryEntity>& MapSquareGeometryEntity::Pool()
{
    static SharedObjectPool<MapSquareGeometryEntity> pool("MapSquareGeometryPool", kPoolCapacity);
    return pool;
}

std::shared_ptr<MapSquareGeometryEntity> MapSquareGeometryEntity::Create(SceneNode* n, std::shared_ptr<EntityWorld> s,
                                                                        SceneRenderer* r)
{
    return Pool().Create(n, std::move(s), r);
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
    if (waterMesh != nullptr) bounds.Union(waterMesh->localBounds);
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
    const int64_t now = FrameClock::NowMs();
    if (fadeActive && fadeValue < 0.0f) {
        fadeValue = float(now - fadeStart) / kFadeMilliseconds - 1.0f;
        if (fadeValue >= 0.0f) {
            fadeValue = 0.0f;
            fadeActive = false;
        }
    }
    if (waterMesh != nullptr) {
        SetWaterMeshPhase(*waterMesh, FrameClock::SecondsSinceStart());
        waterMesh->drawState.params.fade = fadeValue;
    }
    if (levelRenderables.empty()) return;
    const int32_t lit = LitLevelCount();
    if (lit < 0 || scene == nullptr) return;
    // A square not in the grid keeps its levels' lighting.
    const auto* square = dynamic_cast<const MapSquare*>(scene->SquareAtGrid(squareX, squareZ));
    if (square == nullptr) return;
    const SHIrradianceTerms terms = square->irradiance.ValueAt(uint64_t(now));
    const size_t last = std::min<size_t>(size_t(std::min(lit, 3)), levelRenderables.size() - 1);
    for (size_t level = 0; level <= last; ++level) {
        if (levelRenderables[level] != nullptr) levelRenderables[level]->irradiance = terms;
    }
}

int32_t MapSquareGeometryEntity::LitLevelCount() const
{
    if (scene == nullptr || builtDetail > 2) return 0;
    if (squareX < scene->focusSquareX - 1 || squareX > scene->focusSquareX + 1 || squareZ < scene->focusSquareZ - 1 ||
        squareZ > scene->focusSquareZ + 1) {
        return 0;
    }
    return scene->visibleLevelLimit;
}

MapSquareGeometryEntity::GroupSelection MapSquareGeometryEntity::SelectionOf(const RenderViewDesc& view,
                                                                             int32_t& levelLimit)
{
    const uint32_t f = view.passMask;
    levelLimit = 0;
    if ((f & 0x20) != 0) {
        if (view.passes.Size() != 0 && view.passes[0] != nullptr && view.passes[0]->Index() == kPassMinimap) {
            levelLimit = view.passes[0]->LevelLimit();
        }
        return GroupSelection::kLevelLimited;
    }
    if ((f & 0x03) != 0) return GroupSelection::kNone;
    return (f & 0x14) != 0 ? GroupSelection::kSelect : GroupSelection::kNone;
}

bool MapSquareGeometryEntity::BuildGroupList(int32_t level, GroupSelection selection, int32_t levelLimit,
                                             int32_t litLevels, GroupList& out) const
{
    out.Clear();
    if (selection == GroupSelection::kLevelLimited) {
        if (level > 0 && levelLimit < level) out.PushBack(0);
        return true;
    }
    if (selection == GroupSelection::kNone) return true;
    if (level == 0) {
        out.PushBack(0);
        return true;
    }
    const HiddenTileArea* area = scene != nullptr && scene->hiddenArea.active ? &scene->hiddenArea : nullptr;
    if (area != nullptr && area->markedTiles == 0) return true;
    const GroundTileRenderable& renderable = *levelRenderables[size_t(level)];
    auto absolute = [](int32_t v, int32_t square) {
        const int32_t carry = v >= 0 ? v / 64 : -((63 - v) / 64);
        return v - carry * 64 + (square + carry) * 64;
    };
    bool hidAny = false;
    renderable.batches.ForEach([&](const GroundBatch& group) {
        if (group.batchNumber == 0) {
            out.PushBack(0);
            return;
        }
        if (group.batchNumber < 0 || group.triangleCount <= 0) return;
        const int32_t x0 = absolute(group.minX, squareX), x1 = absolute(group.maxX, squareX);
        const int32_t z0 = absolute(group.minZ, squareZ), z1 = absolute(group.maxZ, squareZ);
        const int32_t groupLevel = level - (scene != nullptr && scene->GetBridgeFlag(x0, z0) != 0 ? 1 : 0);
        const uint8_t id = uint8_t(group.batchNumber);
        if (area != nullptr) {
            const int32_t* r = area->bounds[std::min(level, 3)];
            const bool disjoint = x1 < x0 || z1 < z0 || r[2] <= 0 || r[3] <= 0 || x1 < r[0] || x0 >= r[0] + r[2] ||
                                  z1 < r[1] || z0 >= r[1] + r[3];
            bool hide = false;
            if (!disjoint && area->tiles != nullptr) {
                for (int32_t x = x0; x <= x1 && !hide; ++x) {
                    for (int32_t z = z0; z <= z1 && !hide; ++z) {
                        hide = area->tiles->IsTileHidden(groupLevel, x, z) &&
                               scene->GetTileHideGroup(level, x, z) == group.batchNumber;
                    }
                }
            }
            if (hide) {
                hidAny = true;
            } else {
                out.PushBack(id);
            }
            return;
        }
        if (litLevels < groupLevel) {
            hidAny = true;
        } else {
            out.PushBack(id);
        }
    });
    if (out.Size() == 0) return !hidAny;
    if (out[0] != 0) out.PushBack(0);
    return true;
}

void MapSquareGeometryEntity::Render(RenderPassSlot* slots, SceneRenderer& sceneRenderer,
                                     const Matrix4x4& nodeTransform, RenderViewDesc& view, EffectBlockSet& effects)
{
    if (!IsVisible()) return;
    worldTransform = nodeTransform;
    const int32_t lit = LitLevelCount();
    int32_t levelLimit = 0;
    const GroupSelection selection = SelectionOf(view, levelLimit);
    GroupList list;
    for (size_t level = 0; level < levelRenderables.size() && level < 4; ++level) {
        GroundTileRenderable* renderable = levelRenderables[level].get();
        if (renderable == nullptr) continue;
        if (!BuildGroupList(int32_t(level), selection, levelLimit, lit, list)) continue;
        renderable->Submit(slots, sceneRenderer, view, effects, std::span<const uint8_t>(list.begin(), list.Size()));
    }
    if (waterMesh != nullptr) waterMesh->Submit(slots, sceneRenderer, view, effects);
}

void MapSquareGeometryEntity::OnRemove()
{
    levelRenderables.clear();
    levelResources.clear();
    levelResourcesB.clear();
    groundResourceA.reset();
}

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

void MapSquareGeometryEntity::CopyTileOffsetsFrom(const MapSquareGeometryEntity& other)
{
    if (other.m_offsets == nullptr || other.m_offsetLevels == 0) return;
    if (m_offsetLevels == 0) {
        if (m_offsets == nullptr) m_offsets = static_cast<int16_t*>(AllocateSequence(kOffsetBytes, 16));
        std::memset(m_offsets, 0, kOffsetBytes);
        m_offsetLevels = kOffsetLevels;
    }
    const size_t levelBytes = kOffsetBytes / size_t(kOffsetLevels);
    const int32_t levels = std::min(other.m_offsetLevels, m_offsetLevels);
    for (int32_t level = 0; level < levels; ++level) {
        std::memcpy(m_offsets + size_t(level) * levelBytes / sizeof(int16_t),
                    other.m_offsets + size_t(level) * levelBytes / sizeof(int16_t), levelBytes);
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
