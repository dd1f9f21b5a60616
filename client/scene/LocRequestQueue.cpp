// The scenery request queue.
#include "client/scene/LocRequestQueue.h"

#include "client/config/records/LocType.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

// Holds scenery requests until their cell can take them, then remembers the applied placements by
// position. RunQueuePass moves requests from m_queue through CanApply into the cell and on into
// m_map. RunReapplyPass then puts remembered ones back where the scene reports changed areas. Both
// passes share CanApply, which also looks at m_queue, so what is still waiting there can hold back
// a remembered request too.
LocRequestQueue::LocRequestQueue(const WorldViewModule* worldView) : TileAreaMap(worldView)
{
    m_queue.reserve(kQueueReserve);
}

LocRequestQueue::~LocRequestQueue()
{
    m_queue.clear();
    m_queue.shrink_to_fit();
    m_map.DestroyNodes();
}

void LocRequestQueue::Push(std::shared_ptr<LocRequest> request)
{
    // A custom add supersedes plain adds waiting for the same slot. The key carries the shape's
    // class, so a queued add of shape 0 is dropped for a custom one of shape 3. Other kinds are
    // appended without looking for duplicates.
    if (request->kind == LocRequestKind::AddCustom) {
        const uint64_t key = request->PlacementKey();
        std::erase_if(m_queue, [key](const std::shared_ptr<LocRequest>& queued) {
            return queued->kind == LocRequestKind::Add && queued->PlacementKey() == key;
        });
    }
    m_queue.push_back(std::move(request));
}

// Touches the waiting requests only; what was applied and remembered under the key stays until
// ForgetAt.
void LocRequestQueue::DropQueuedAt(uint64_t placementKey)
{
    std::erase_if(m_queue, [placementKey](const std::shared_ptr<LocRequest>& queued) {
        return queued->PlacementKey() == placementKey;
    });
}

void LocRequestQueue::ForgetAt(uint64_t placementKey)
{
    std::vector<PositionKey> keys;
    for (auto& [key, request] : m_map) {
        if (key.Packed() != placementKey) continue;
        // Reset wipes the request's own tile and level, so the erase below relies on the map's
        // key. Anyone else still holding the request sees it as invalidated.
        request->Reset();
        keys.push_back(key);
    }
    for (const PositionKey& key : keys) m_map.Erase(key);
}

namespace {

bool InZone(int32_t level, int32_t x, int32_t z, int32_t zoneLevel, int32_t x0, int32_t z0)
{
    // With x0 3200 the tiles 3200 to 3207 match.
    return level == zoneLevel && uint32_t(x) >= uint32_t(x0) && uint32_t(x) < uint32_t(x0) + 8 &&
           uint32_t(z) >= uint32_t(z0) && uint32_t(z) < uint32_t(z0) + 8;
}

}  // namespace

void LocRequestQueue::ClearZone(int32_t level, int32_t x0, int32_t z0)
{
    std::vector<PositionKey> keys;
    for (auto& [key, request] : m_map) {
        if (!InZone(key.level, key.x, key.z, level, x0, z0)) continue;
        request->Reset();
        keys.push_back(key);
    }
    for (const PositionKey& key : keys) m_map.Erase(key);
    std::erase_if(m_queue, [&](const std::shared_ptr<LocRequest>& queued) {
        return InZone(queued->level, queued->x, queued->z, level, x0, z0);
    });
}

void LocRequest::Apply(LocEntityManager& cell) const
{
    switch (kind) {
        case LocRequestKind::Add:
        case LocRequestKind::Remove:
        case LocRequestKind::AddCustom:
            // The loc id, not the kind, decides between removing and adding: an Add with loc -1
            // takes the object away.
            if (locId == -1) {
                cell.RemoveLoc(LocCellRequest::From(*this), nullptr);
            } else {
                cell.AddLoc(LocCellRequest::From(*this));
            }
            return;
        case LocRequestKind::Change:
            cell.ChangeLoc(LocCellRequest::From(*this));
            return;
    }
}

LocEntityManager* SceneLocCells::CellAt(int32_t x, int32_t z)
{
    return m_scene.FindLocCell(x, z);
}

const std::vector<LocFootprint>& SceneLocCells::ChangedAreas() const
{
    return m_scene.locFootprints.Records();
}

namespace {

bool SecondPart(uint8_t shape)
{
    return shape == 23 || shape == 24;
}

bool WallDecoration(uint8_t shape)
{
    return (shape >= 4 && shape <= 8) || shape == 24;
}

bool IsPlacement(LocRequestKind kind)
{
    return kind == LocRequestKind::Add || kind == LocRequestKind::Remove || kind == LocRequestKind::AddCustom;
}

// Whether the cell's own object at the spot (added ones skipped) already is what the request
// asks for: the same loc, and for a loc the same rotation and shape.
bool CellShowsRequest(LocEntityManager& cell, const LocRequest& request)
{
    // These defaults stand for an empty spot, so a removal request (loc -1) counts as already
    // shown when nothing is found.
    int32_t locId = -1;
    uint8_t rotation = 0;
    uint8_t shape = 0;
    const LocEntityManager::Found found = cell.FindLoc(LocCellRequest::From(request), true);
    if (found.loc) {
        const std::shared_ptr<LocType>& type = found.loc->GetBaseType();
        locId = type ? type->Id() : -1;
        rotation = found.loc->GetRotation();
        shape = found.loc->GetShape();
    } else if (found.group != nullptr) {
        locId = found.instance.typeId;
        rotation = found.instance.transform.rotation;
        shape = found.instance.transform.shape;
    }
    // For loc -1 rotation and shape are left out, since an empty spot has neither.
    return locId == request.locId && (locId == -1 || (rotation == request.rotation && shape == request.shape));
}

}  // namespace

// Decides whether a request may touch the cell now or has to wait. A cell with no built detail
// takes anything; a built one refuses changes, and takes placements only under the conditions
// below.
bool LocRequestQueue::CanApply(LocEntityManager& cell, const LocRequest& request) const
{
    if (cell.builtDetail == 0) return true;
    if (request.kind == LocRequestKind::Change) return false;
    const LocEntityManager::Found found = cell.FindLoc(LocCellRequest::From(request), false);
    if (found) {
        if (request.kind == LocRequestKind::Remove) return true;
        // A batched instance is part of a built tier.
        return found.loc == nullptr || found.loc->builtDetail == found.loc->wantedDetail;
    }
    // Nothing stands at the spot, so a removal has nothing to act on and is refused.
    if (request.kind != LocRequestKind::Add && request.kind != LocRequestKind::AddCustom) return false;
    const int32_t shapeClass = LocRequest::ShapeClass(request.shape);
    // A removal still queued for the same slot goes first, wherever it sits in the queue;
    // otherwise it could later take away the object added now. Second parts are compared too, so a
    // waiting removal of shape 23 does not block an add of shape 2.
    for (const std::shared_ptr<LocRequest>& queued : m_queue) {
        if (queued->kind == LocRequestKind::Remove && queued->level == request.level && queued->x == request.x &&
            queued->z == request.z && LocRequest::ShapeClass(queued->shape) == shapeClass &&
            SecondPart(queued->shape) == SecondPart(request.shape)) {
            return false;
        }
    }
    // A wall decoration for an empty spot in a built cell waits until the cell's built detail is
    // 0.
    return !WallDecoration(request.shape);
}

void LocRequestQueue::RunQueuePass(LocCellSource* cells)
{
    if (cells == nullptr) return;
    const bool keepOutside = m_areaMode == 6 || m_areaMode == 7;
    size_t i = 0;
    while (i < m_queue.size()) {
        // The copied pointer keeps the request alive after its queue entry is erased below.
        const std::shared_ptr<LocRequest> request = m_queue[i];
        LocEntityManager* cell = cells->CellAt(request->x, request->z);
        if (cell == nullptr || !CanApply(*cell, *request)) {
            // Requests that cannot run yet stay only while their tile is in the area, or in modes
            // 6 and 7. The index advances just for those kept, because an erase moves the next
            // request into position i.
            if (keepOutside || ContainsTile(request->x, request->z)) {
                ++i;
            } else {
                m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
            }
            continue;
        }
        m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
        // Changes are applied once and not remembered, so the reapply pass does not repeat them.
        if (request->kind == LocRequestKind::Change) {
            cell->ChangeLoc(LocCellRequest::From(*request));
            continue;
        }
        // A request with a customisation is never treated as the same, even if loc, rotation and
        // shape agree, because that comparison does not cover replaced models or colours.
        const bool same = !request->customisation && CellShowsRequest(*cell, *request);
        const PositionKey key = PositionKey::Of(*request);
        if (IsPlacement(request->kind)) {
            // The request itself may be stored under its key; it is not reset.
            m_map.ForEachAt(key, [&](LocRequest& stored) {
                // Resetting the request itself would wipe the loc and tile that are still needed
                // to apply it.
                if (&stored != request.get()) stored.Reset();
            });
            m_map.Erase(key);
            // The cell's own object already matches, so taking away the added one is enough, and
            // nothing has to be remembered for this placement.
            if (same) {
                cell->RemoveAddedLoc(LocCellRequest::From(*request));
                continue;
            }
            request->Apply(*cell);
        } else if (same) {
            cell->RemoveAddedLoc(LocCellRequest::From(*request));
        } else {
            request->Apply(*cell);
        }
        request->pending = false;
        if (!m_flag && m_map.Find(key)) continue;
        // The request has been applied by now; outside the area it is just not remembered.
        if (!keepOutside && !ContainsTile(request->x, request->z)) continue;
        m_map.Insert(key, request);
    }
}

void LocRequestQueue::RunReapplyPass(LocCellSource* cells)
{
    if (cells == nullptr || m_map.Empty()) return;
    for (const LocFootprint& area : cells->ChangedAreas()) {
        const uint32_t x0 = uint32_t(area.tileX);
        const uint32_t z0 = uint32_t(area.tileZ);
        const uint32_t x1 = x0 + uint32_t(area.width);
        const uint32_t z1 = z0 + uint32_t(area.length);
        for (auto& [key, request] : m_map) {
            const uint32_t x = uint32_t(request->x);
            const uint32_t z = uint32_t(request->z);
            // Both ends count: an area at tile 100 with width 2 marks requests on 100 to 102.
            // Marking first and applying in a second loop means overlapping areas cause one
            // application, not two.
            if (x >= x0 && x <= x1 && z >= z0 && z <= z1) request->pending = true;
        }
    }
    for (auto& [key, request] : m_map) {
        if (!request->pending) continue;
        // Cleared before the cell lookup, so a request whose cell is absent loses its mark and
        // waits for a later changed area that covers it.
        request->pending = false;
        LocEntityManager* cell = cells->CellAt(request->x, request->z);
        if (cell == nullptr) continue;
        if (CanApply(*cell, *request)) {
            // The mark is restored for a refused request only while the cell's footprint is
            // registered, so that the next pass tries again.
            request->Apply(*cell);
        } else if (cell->footprintRegistered != 0) {
            request->pending = true;
        }
    }
}

}  // namespace mrv
