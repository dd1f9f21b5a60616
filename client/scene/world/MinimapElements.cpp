// The minimap's world elements: the element records of the world-map areas that cover the
// window's squares (for a square built from chunks, those of its chunks' sources), collected
// once per window and kept until the window moves.
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/MapElementShape.h"
#include "client/config/records/MapElementType.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/WorldScene.h"
#include "client/worldmap/WorldMapArea.h"

namespace mrv {

namespace {

// The first shown area with a rectangle over the tile.
WorldMapArea* AreaAt(WorldMapAreaList& areas, int32_t tileX, int32_t tileZ)
{
    for (const std::shared_ptr<WorldMapArea>& area : areas.Areas()) {
        if (!area || area->shown == 0 || area->rects.empty()) continue;
        for (const WorldMapAreaRect& rect : area->rects) {
            if (rect.SourceContains(tileX, tileZ)) return area.get();
        }
    }
    return nullptr;
}

}  // namespace

bool MinimapRenderer::CollectWorldElements(WorldScene& scene)
{
    m_collected.clear();
    bool complete = true;
    const auto state = [this](int32_t id) {
        if (m_elementLookup) return m_elementLookup(id);
        if (m_definitions == nullptr || m_definitions->State() != DefinitionLoadState::Ready) return ElementState::Waiting;
        auto* list = dynamic_cast<MapElementTypeList*>(m_definitions->RowList(19));
        if (list == nullptr) return ElementState::Waiting;
        const ArchiveStatus* status = ArchiveStatus::Pending;
        const std::shared_ptr<MapElementType>* record = list->Get(id, &status);
        if (record != nullptr && *record) return ElementState::Loaded;
        return status == ArchiveStatus::Missing ? ElementState::Missing : ElementState::Waiting;
    };
    // A record of an element that exists, at a world tile: collected unless its polygon's tile
    // box (moved to the tile) lies outside the window's squares.
    const auto collect = [&](const WorldMapElementPlacement& p, int32_t tileX, int32_t tileZ) {
        const ElementState s = state(p.definitionId);
        if (s == ElementState::Waiting) {
            complete = false;
            return;
        }
        // An element that does not exist is never drawn; it does not hold the scan.
        if (s == ElementState::Missing) return;
        const std::shared_ptr<MapElementType> definition = FindElementDefinition(p.definitionId);
        const MapElementShape* shape = definition ? definition->Shape() : nullptr;
        if (shape != nullptr && !shape->points.empty()) {
            const int32_t x0 = m_bounds.xSquareStart * 64, x1 = m_bounds.xSquareEnd * 64;
            const int32_t z0 = m_bounds.zSquareStart * 64, z1 = m_bounds.zSquareEnd * 64;
            if (shape->minX + tileX > x1 || shape->maxX + tileX < x0 || shape->minY + tileZ > z1 ||
                shape->maxY + tileZ < z0) {
                return;
            }
        }
        m_collected.push_back(MinimapElement{tileX << 9, tileZ << 9, p.definitionId, {}, {}});
    };
    for (int32_t x = m_bounds.xSquareStart; x < m_bounds.xSquareEnd; ++x) {
        for (int32_t z = m_bounds.zSquareStart; z < m_bounds.zSquareEnd; ++z) {
            const MapSquare* square = scene.SquareAt(x, z);
            if (square == nullptr) {
                if (scene.GetSquareCell(x, z).status != ArchiveStatus::Missing) complete = false;
                continue;
            }
            if (m_areas == nullptr) continue;
            if (square->chunkTemplate == nullptr) {
                WorldMapArea* area = AreaAt(*m_areas, x * 64, z * 64);
                if (area == nullptr) continue;
                if (!WorldMapDataGroup::Load(*area)) {
                    complete = false;
                    continue;
                }
                for (const WorldMapElementPlacement& p : area->elements.placements) {
                    if (p.level != m_window.level || (p.x >> 6) != x || (p.z >> 6) != z) continue;
                    collect(p, p.x, p.z);
                }
                continue;
            }
            // A square built from chunks of others: each chunk takes the elements of its source
            // chunk, turned with the chunk as its tiles are (a tile stays inside its chunk).
            for (int32_t bx = 0; bx < world::kChunksPerSide; ++bx) {
                for (int32_t bz = 0; bz < world::kChunksPerSide; ++bz) {
                    const SquareChunkCell* cell = square->chunkTemplate->CellAt(m_window.level, bx, bz);
                    if (cell == nullptr || cell->sourceLevel == -1) continue;
                    const int32_t sourceX = cell->sourceZoneX * world::kChunkTiles;
                    const int32_t sourceZ = cell->sourceZoneZ * world::kChunkTiles;
                    WorldMapArea* area = AreaAt(*m_areas, sourceX, sourceZ);
                    if (area == nullptr) continue;
                    if (!WorldMapDataGroup::Load(*area)) {
                        complete = false;
                        continue;
                    }
                    for (const WorldMapElementPlacement& p : area->elements.placements) {
                        if (p.level != cell->sourceLevel || p.x < sourceX || p.x >= sourceX + world::kChunkTiles ||
                            p.z < sourceZ || p.z >= sourceZ + world::kChunkTiles) {
                            continue;
                        }
                        const auto [first, second] = RotateChunkTile(p.x & 7, p.z & 7, cell->rotation);
                        collect(p, x * 64 + bx * world::kChunkTiles + first, z * 64 + bz * world::kChunkTiles + second);
                    }
                }
            }
        }
    }
    if (complete) {
        m_elementRange = {m_bounds.zSquareEnd, m_bounds.zSquareStart, m_bounds.xSquareEnd, m_bounds.xSquareStart};
        m_worldElements.swap(m_collected);
    }
    m_collected.clear();
    return complete;
}

}  // namespace mrv
