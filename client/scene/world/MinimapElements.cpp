// The minimap's world elements: the element records of the world-map areas that cover the
// window's squares, collected once per window and kept until the window moves.
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/MapElementType.h"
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
    for (int32_t x = m_bounds.xSquareStart; x < m_bounds.xSquareEnd; ++x) {
        for (int32_t z = m_bounds.zSquareStart; z < m_bounds.zSquareEnd; ++z) {
            const MapSquare* square = scene.SquareAt(x, z);
            if (square == nullptr) {
                if (scene.GetSquareCell(x, z).status != ArchiveStatus::Missing) complete = false;
                continue;
            }
            // Squares assembled from chunks of others take no world elements here.
            if (square->chunkTemplate != nullptr || m_areas == nullptr) continue;
            WorldMapArea* area = AreaAt(*m_areas, x * 64, z * 64);
            if (area == nullptr) continue;
            if (!WorldMapDataGroup::Load(*area)) {
                complete = false;
                continue;
            }
            for (const WorldMapElementPlacement& p : area->elements.placements) {
                if (p.level != m_window.level || (p.x >> 6) != x || (p.z >> 6) != z) continue;
                const ElementState s = state(p.definitionId);
                if (s == ElementState::Waiting) {
                    complete = false;
                    continue;
                }
                // An element that does not exist is never drawn; it does not hold the scan.
                if (s == ElementState::Missing) continue;
                m_collected.push_back(MinimapElement{p.x << 9, p.z << 9, p.definitionId, {}, {}});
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
