/*
 * Sets up, empties and tears down one area's scene, and answers lookups by square, tile, light key
 * or tree node. Squares sit in grid cells whose status is compared by address, while their nodes
 * hang under the scene root, so squares have to leave before the root is reset or destroyed.
 * DropAllSquares takes them out through DetachEntity, which runs the remove operation, unlinks the
 * node and lets go of a matching focus square; the destructor unlinks the nodes itself without
 * that operation. Lights live apart in a keyed map that hands unused ones to the release queue.
 * The tree walks reach entities through the owners of the nodes.
 */
#include "client/scene/world/WorldScene.h"

#include "client/scene/world/BatchedLocBuildJob.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/scene/ChunkGridSource.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/LightAnimations.h"
#include "client/scene/world/MapSquare.h"

namespace mrv {

// Turns square-local tiles into world tiles and stores extents as max minus min: square 50 with
// local x 10 to 12 gives tile x 3210 and width 2.
void LocFootprintList::Add(int32_t squareX, int32_t squareZ, int32_t localMinX, int32_t localMinZ, int32_t localMaxX,
                           int32_t localMaxZ) {
    m_records.push_back({0, squareX * 64 + localMinX, squareZ * 64 + localMinZ, localMaxX - localMinX,
                         localMaxZ - localMinZ});
}

bool LocFootprintList::Contains(int32_t tileX, int32_t tileZ) const {
    for (const LocFootprint& r : m_records) {
        // Both ends count because width and length are differences, not tile counts. A one-tile
        // footprint has width 0 and still matches its own tile.
        if (r.tileX <= tileX && tileX <= r.tileX + r.width && r.tileZ <= tileZ && tileZ <= r.tileZ + r.length) {
            return true;
        }
    }
    return false;
}

WorldScene::WorldScene() : m_drawContext(nullptr, kDrawItemSlots, 0) {
    // The frame holds a plain pointer to a member. The scene cannot be copied or assigned, so that
    // address stays fixed for its lifetime.
    m_drawContext.Frame().parts.water = &m_water;
    // Without the registry there is no root, so RootNode() and entityRoot are null here; code
    // using them has to allow for that.
    if (SceneNodeRegistry::Exists()) m_root.emplace();
    entityRoot = RootNode();
    m_pickables.reserve(kMaxPickables);
    m_lightMap.rehash(kLightBuckets);
    irradianceCapture = std::make_unique<SceneJobSet>(nullptr, this);
}

WorldScene::WorldScene(WorldManager* owner, SceneRenderer* renderer, ArchiveStore* store,
                       DefinitionManager* definitions, void* loaderContext, AssetWorkerPool* workers,
                       std::shared_ptr<const EnvironmentPlacementType> placement, int32_t mode, int32_t minX,
                       int32_t minZ, int32_t maxX, int32_t maxZ, std::shared_ptr<const ChunkGridSource> instanceMap)
    : m_renderer(renderer),
      m_store(store),
      m_definitions(definitions),
      m_workers(workers),
      m_loaderContext(loaderContext),
      m_owner(owner),
      m_placement(std::move(placement)),
      m_drawContext(renderer, kDrawItemSlots, 0),
      m_instanceMap(std::move(instanceMap)) {
    m_drawContext.Frame().parts.water = &m_water;
    m_root.emplace();
    entityRoot = RootNode();
    environmentMode = mode;
    m_pickables.reserve(kMaxPickables);
    m_lightMap.rehash(kLightBuckets);
    distanceBands.SetCurrentBand(CurrentDrawDistanceBand());
    irradianceCapture = std::make_unique<SceneJobSet>(renderer, this);
    // The scenery lists are built in batches by their own job.
    BatchedLocBuildJob::InstallFactory();
    footprintFlag = 1;

    // The grid: width + 1 columns of height + 1 cells, each Missing.
    m_gridSize = {maxX - minX, maxZ - minZ, std::max(maxX - minX, maxZ - minZ)};
    // Both bounds are inclusive, unlike the size kept above: x from 48 to 52 gives a size of 4 but
    // five columns.
    SetGridBounds(minX, minZ, maxX, maxZ);
    for (SquareCell& cell : cells) cell.status = ArchiveStatus::Missing;
    // The scene's own sky goes into every view of both queue sets; its passes decide where it draws.
    if (m_renderer != nullptr) skyBox = m_renderer->SkyBoxes().Get(-1);
    // The queues are given a bare pointer; the scene's skyBox member is the reference that keeps
    // the object alive for them.
    if (skyBox) {
        m_drawContext.QueueSet1().AddRenderable(skyBox.get());
        m_drawContext.QueueSet2().AddRenderable(skyBox.get());
    }
}

WorldScene::~WorldScene() {
    environmentMapB.reset();
    environmentMapA.reset();
    releaseQueue.clear();
    m_lightMap.clear();
    targetEnvironment.reset();
    currentEnvironment.reset();
    m_pickables.clear();
    focusSquare.reset();
    // Squares hold the scene only through their own references, which are gone by now; their
    // nodes leave the root before it goes.
    for (SquareCell& cell : cells) {
        // Only direct children of the root are taken out here; a square whose node hangs elsewhere
        // or nowhere just loses its reference.
        if (auto* square = dynamic_cast<MapSquare*>(cell.square.get());
            square != nullptr && square->node != nullptr && square->node->GetParent() == RootNode()) {
            RootNode()->RemoveChild(square->node);
        }
        cell.square.reset();
    }
    cells.clear();
    wantedSquares.clear();
    squaresInRange.clear();
    // entityRoot points into m_root, which is destroyed after this body ends, so it is cleared
    // while the node still exists.
    entityRoot = nullptr;
}

// Walks the tree by its own recursion and asks each owner entity to release its models. The
// entities and their nodes stay in place; the environment references are dropped along with the
// maps.
void WorldScene::ReleaseDeviceResources() {
    struct Walk {
        static void Visit(SceneNode* node) {
            if (node == nullptr) return;
            if (ISceneNodeOwner* owner = node->GetOwner()) {
                if (SceneEntity* entity = owner->AsSceneEntity()) entity->ReleaseModels();
            }
            // Children are looked at only under group nodes, so whatever hangs below another kind
            // of node keeps its models.
            if ((node->Flags() & NodeGroup) == 0) return;
            for (size_t i = 0; i < node->ChildCount(); ++i) Visit(node->Child(i));
        }
    };
    Walk::Visit(RootNode());
    if (skyBox) skyBox->ReleaseDeviceResources();
    environmentMapA.reset();
    environmentMapB.reset();
    currentEnvironment.reset();
    targetEnvironment.reset();
}

const ArchiveStatus* WorldScene::GetCellState(int32_t squareX, int32_t squareZ) const {
    if (!InGrid(squareX, squareZ)) return ArchiveStatus::Missing;
    const ArchiveStatus* status = GetSquareCell(squareX, squareZ).status;
    // A cell without a status reads as Missing, so callers can compare the returned pointer
    // directly and need no null check.
    return status != nullptr ? status : ArchiveStatus::Missing;
}

const SquareCell& WorldScene::GetCellAt(const Vector3& position) const {
    // A square spans 32768 world units, so position 100000 falls in square 3, which starts at
    // 98304.
    const int32_t x = int32_t(position.x) >> kSquareShift;
    const int32_t z = int32_t(position.z) >> kSquareShift;
    // GetSquareCell answers the shared empty cell outside the grid.
    return GetSquareCell(x, z);
}

MapSquare* WorldScene::SquareAt(int32_t squareX, int32_t squareZ) const {
    // The cast gives null both for an empty cell and for a cell entity that is not a map square.
    return dynamic_cast<MapSquare*>(SquareAtGrid(squareX, squareZ));
}

MapSquare* WorldScene::FindSquare(int32_t tileX, int32_t tileZ) const {
    return SquareAt(tileX >> 6, tileZ >> 6);
}

int32_t WorldScene::GetTileHideGroup(int32_t level, int32_t tileX, int32_t tileZ) const {
    return Tiles().GetTileGroupByte(level, tileX, tileZ);
}

LocEntityManager* WorldScene::FindLocCell(int32_t tileX, int32_t tileZ) const {
    MapSquare* square = FindSquare(tileX, tileZ);
    if (square == nullptr) return nullptr;
    // Scenery cells cover 8 tiles with a chunk template and 16 without. World tile 3210 is local
    // tile 10, so it lands in row 1 or row 0 respectively.
    const int32_t shift = square->chunkTemplate != nullptr ? 3 : 4;
    const size_t row = size_t((tileX & 63) >> shift);
    const size_t column = size_t((tileZ & 63) >> shift);
    // The cell table may be unfilled or shorter than the tile range, so both indices are checked
    // before use.
    if (row >= square->sceneryCells.size() || column >= square->sceneryCells[row].size()) return nullptr;
    return dynamic_cast<LocEntityManager*>(square->sceneryCells[row][column].get());
}

bool WorldScene::AreWantedSquaresReady() const {
    for (const WantedSquare& wanted : wantedSquares) {
        const MapSquare* square = SquareAt(wanted.x, wanted.z);
        if (square == nullptr || !square->HasTileData(SquareGround::kCurrent) ||
            !square->IsTileDataComplete(SquareGround::kCurrent)) {
            return false;
        }
    }
    return true;
}

void WorldScene::SetVisibleLevel(bool visible) {
    // An unchanged value must stop here, since the loop below would start every square's builds
    // over.
    if (visible == m_visibleLevel) return;
    m_visibleLevel = visible;
    ForEachSquare([visible](MapSquare& square) { square.PrepareRebuild(visible ? 1 : 0); });
}

void WorldScene::DropAllSquares() {
    for (SquareCell& cell : cells) {
        if (cell.square) {
            std::shared_ptr<SceneEntity> held = std::dynamic_pointer_cast<SceneEntity>(cell.square);
            // The cell is emptied before the remove operation runs, so code called from there
            // already finds no square in the grid. The local reference keeps the square alive
            // until then.
            cell.square.reset();
            DetachEntity(held);
        }
        cell.status = ArchiveStatus::Missing;
    }
}

// Clears the irradiance jobs first, then takes the squares out while their nodes still have a
// root. Only then is the root reset and entityRoot read again, because the old pointer may no
// longer be the root.
void WorldScene::Reset() {
    if (irradianceCapture) irradianceCapture->Clear();
    ClearPickables();
    DropAllSquares();
    if (m_root) m_root->Reset();
    entityRoot = RootNode();
    currentEnvironment.reset();
    targetEnvironment.reset();
    m_instanceMap.reset();
    // A focus square that was in the grid has already been dropped by DetachEntity; this handles
    // one still held outside it. Moving it out first leaves the member null while OnRemove runs.
    if (focusSquare) {
        std::shared_ptr<MapSquare> focus = std::move(focusSquare);
        focus->OnRemove();
    }
    m_lightMap.clear();
    wantedSquares.clear();
    squaresInRange.clear();
    // The sky box leaves the renderer's cache; the scene keeps its own reference.
    if (skyBox && m_renderer != nullptr) {
        // The extra reference keeps the sky box alive throughout the cache's removal call.
        const std::shared_ptr<SkyBox> held = skyBox;
        m_renderer->SkyBoxes().Remove(held.get());
    }
}

// Changed squares stay in their cells and are marked Pending rather than Missing. Empty cells are
// passed over and do not count towards the result.
bool WorldScene::SetEnvironmentSource(std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool force) {
    m_instanceMap = std::move(source);
    environmentMode = mode;
    bool changed = false;
    for (int32_t x = gridMinX; x <= gridMaxX; ++x) {
        for (int32_t z = gridMinZ; z <= gridMaxZ; ++z) {
            SquareCell* cell = MutableCell(x, z);
            auto square = std::dynamic_pointer_cast<MapSquare>(cell->square);
            if (!square) continue;
            // Without an instance map the new grid is null, and the square compares that null with
            // what it has now.
            std::shared_ptr<ZoneSourceGrid> next = m_instanceMap ? BuildInstanceSourceGrid(x, z) : nullptr;
            if (!force && square->IsEnvironmentUnchanged(next)) continue;
            // The square keeps what it shows until the rebuilt parts are ready.
            square->ApplyEnvironment(std::move(next), force);
            cell->status = ArchiveStatus::Pending;
            changed = true;
        }
    }
    return changed;
}

void WorldScene::SetBrightness(int32_t value) {
    // Value 2 is neutral: 0 gives -0.5 and 4 gives 0.5.
    brightnessOffset = float(value - 2) * 0.25f;
    if (environmentDirty != nullptr) *environmentDirty = true;
    targetEnvironment.reset();
}

// Runs the remove operation while the node is still linked, then unlinks it. The slot is emptied
// last, so the entity survives all the steps before; an empty slot is a no-op.
void WorldScene::DetachEntity(std::shared_ptr<SceneEntity>& slot) {
    if (!slot) return;
    slot->OnRemove();
    if (SceneNode* node = slot->node) {
        // Out of the root's children (the last one moved into its place), else only unlinked.
        if (SceneNode* root = RootNode()) {
            root->RemoveChild(node);
        } else {
            node->RemoveFromParent();
        }
    }
    // Has to come before the slot is emptied, since it recognises the focus square by address.
    if (focusSquare && static_cast<SceneEntity*>(focusSquare.get()) == slot.get()) focusSquare.reset();
    slot.reset();
}

// The map type allows duplicate keys, so looking first is what keeps one light per key. Callers
// must go on with the returned light, which may not be the one they passed; a null light is never
// inserted.
std::shared_ptr<PointLightEntity> WorldScene::FindOrInsertLight(int32_t key,
                                                               const std::shared_ptr<PointLightEntity>& light) {
    auto found = m_lightMap.find(key);
    if (found != m_lightMap.end()) return found->second;
    if (light) m_lightMap.emplace(key, light);
    return light;
}

void WorldScene::SweepLightMap() {
    // Keys are gathered first because erasing inside the range loop would invalidate its iterator.
    std::vector<int32_t> keys;
    for (const auto& [key, light] : m_lightMap) {
        if (light && (light->node == nullptr || light->node->GetParent() == nullptr) && light->users.empty()) {
            keys.push_back(key);
        }
    }
    for (int32_t key : keys) {
        auto found = m_lightMap.find(key);
        // A count of 1 means the map is the sole holder. A light that something else still
        // references stays for a later sweep.
        if (found == m_lightMap.end() || found->second.use_count() != 1) continue;
        found->second->light.reset();
        // The queue takes its reference before the erase, so the entity outlives its map entry and
        // is destroyed when the queue lets go. Its light record was already released above.
        releaseQueue.push_back(found->second);
        m_lightMap.erase(key);
    }
}

void WorldScene::ReleasePointLightShadows() {
    for (auto& [key, light] : m_lightMap) {
        if (light) light->SetShadowRegion(nullptr);
    }
}

void WorldScene::EvaluateLightIntensities(uint32_t time, bool steady) {
    DefinitionLightAnimations animations(m_definitions);
    for (auto& [key, entity] : m_lightMap) {
        // Entities without a light record keep their last intensity. For the others a waveform
        // value of 0.8 at scale 0.5 gives 0.4.
        if (!entity || !entity->light) continue;
        // The same intensity the light's own tick gives: its waveform times its scale.
        entity->currentIntensity =
            entity->light->EvaluateIntensity(&animations, time, steady).first * entity->scale.currentValue;
    }
}

void WorldScene::RebuildLightGridsAroundFocus(int32_t tick) {
    if (!focusSquare) return;
    const int32_t fx = focusSquare->squareX;
    const int32_t fz = focusSquare->squareZ;
    // The block shrinks at the grid's edge: with the focus on the lowest column, only that column
    // and the next are visited.
    for (int32_t x = std::max(gridMinX, fx - 1); x <= std::min(gridMaxX, fx + 1); ++x) {
        for (int32_t z = std::max(gridMinZ, fz - 1); z <= std::min(gridMaxZ, fz + 1); ++z) {
            if (GetCellState(x, z) == ArchiveStatus::Missing) continue;
            MapSquare* square = SquareAt(x, z);
            // A square whose detail is still changing is left out until its built and wanted
            // details agree.
            if (square == nullptr || square->builtDetail != square->wantedDetail) continue;
            square->BuildPointLightGrid(m_renderer, true, tick);
            square->UpdateLightIntensities(m_renderer, tick);
        }
    }
}

// Searches the whole map, because lights are keyed by square and index, not by this id. Several
// lights may share an id, and their order in the result is unspecified.
std::vector<std::shared_ptr<PointLightEntity>> WorldScene::CollectObjectsById(int32_t id) const {
    std::vector<std::shared_ptr<PointLightEntity>> found;
    found.reserve(4);
    for (const auto& [key, light] : m_lightMap) {
        if (light && light->lightId == id) found.push_back(light);
    }
    return found;
}

void WorldScene::AddPickable(const std::shared_ptr<SceneEntity>& entity) {
    // Entities beyond the 1024th are dropped silently, so the list never outgrows the storage
    // reserved at construction.
    if (entity && entity->level == focusLevel && m_pickables.size() < kMaxPickables) m_pickables.push_back(entity);
}

void WorldScene::TickNodes(int32_t tick, SceneNode* node) {
    // The clock is read once, so the whole walk works with the same time.
    WalkEntityUpdate(node != nullptr ? node : RootNode(), AnimationClock::NowNs(), tick);
}

namespace {

SceneEntity* OwnerEntity(SceneNode* node) {
    ISceneNodeOwner* owner = node->GetOwner();
    return owner != nullptr ? owner->AsSceneEntity() : nullptr;
}

// Visits a node before its children; returning false skips the subtree. Visitors must not remove
// children: the last child moves into the gap, and the index would step past it.
template <typename Visit>
void WalkNodes(SceneNode* node, Visit&& visit) {
    if (node == nullptr || !visit(node) || (node->Flags() & NodeGroup) == 0) return;
    for (size_t i = 0; i < node->ChildCount(); ++i) WalkNodes(node->Child(i), visit);
}


}  // namespace

void WorldScene::DrawNodesForView(int32_t viewId, SceneNode* node) {
    WalkNodes(node != nullptr ? node : RootNode(), [this, viewId](SceneNode* visited) {
        // Pruning here means a stamped child is not reached when its parent lacks the stamp, so
        // the stamp has to run unbroken from the starting node.
        if (visited->m_layerTags[1] != viewId) return false;
        if (SceneEntity* entity = OwnerEntity(visited)) entity->OnDrawnInView(*this, visited->GetWorldTransform());
        return true;
    });
}

void WorldScene::ResetNodeOwners(SceneNode* node) {
    WalkNodes(node != nullptr ? node : RootNode(), [](SceneNode* visited) {
        // For a point light this clears its shadow request, so shadow casters have to be picked
        // again after this walk.
        if (SceneEntity* entity = OwnerEntity(visited)) entity->SetHighlight(false);
        return true;
    });
}

void WorldScene::ForEachNodeEntity(const std::function<void(SceneEntity&)>& visit) {
    WalkNodes(RootNode(), [&visit](SceneNode* visited) {
        if (SceneEntity* entity = OwnerEntity(visited)) visit(*entity);
        return true;
    });
}

bool WorldScene::FindNearbyFlaggedLoc(SceneEntity& entity) {
    // No scenery type marks the scene's searched flag, so nothing could ever be found near:
    // every object counts as near one at once and none leaves the reflection views.
    entity.nearFlaggedScenery = true;
    return true;
}

}  // namespace mrv
