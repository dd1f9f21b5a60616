// The per-tick upkeep of the scene's squares around the camera: the wanted window, square
// creation with its zone source grid, one build step per wanted square, the drop of squares
// that left the window and the loading percentage.
#include <algorithm>
#include <cmath>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/ZoneEnvironmentTable.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/scene/ChunkGridSource.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

namespace {

// A square is 8 zones on a side (32768 / 4096), so zone edges also fall on every square edge and
// on every half-square line.
constexpr int32_t kZoneUnits = 4096;
constexpr float kSquareUnits = 32768.0f;
constexpr int32_t kPlacementListOrdinal = 83;

// Rounds toward minus infinity where a plain cast would round toward zero: -1 / 32768 gives square
// -1, not 0.
int32_t FloorDiv(float value, float unit) { return int32_t(std::floor(value / unit)); }

// Horizontal distance from the camera to the box; 0 inside it on all three axes.
uint32_t DistanceToBox(const AABB& box, const Vector3& camera)
{
    if (camera.x >= box.min.x && camera.x <= box.max.x && camera.y >= box.min.y && camera.y <= box.max.y &&
        camera.z >= box.min.z && camera.z <= box.max.z) {
        return 0;
    }
    // Height plays no part from here on: a camera straight above the box has dx = dz = 0 and gets
    // 0 as well. Offsets of 3 and 4 give 5, and the cast drops a fraction.
    const float dx = camera.x - std::clamp(camera.x, box.min.x, box.max.x);
    const float dz = camera.z - std::clamp(camera.z, box.min.z, box.max.z);
    return uint32_t(std::sqrt(dx * dx + dz * dz));
}

// A null square counts as unfinished, while a square without near cells has nothing to wait for
// and counts as finished.
bool SceneryUnfinished(const MapSquare* square)
{
    return square == nullptr || (square->hasNearCells != 0 && square->nearCellsComplete == 0);
}

bool HasWantedTileData(const MapSquare* square)
{
    return square != nullptr && square->HasTileData(SquareGround::kCurrent) &&
           square->IsTileDataComplete(SquareGround::kCurrent);
}

}  // namespace

int32_t WorldScene::MaximumSceneryBand(int32_t forcedBand) const
{
    // The draw-distance code the client set (0, 1, 2 or 4); a forced band of 4 or less above it
    // raises it.
    const int32_t code = distanceBands.CurrentBand();
    // With code 2, a forced band of 4 gives 4 and a forced band of 1 leaves 2; a forced band above
    // 4 is ignored.
    return forcedBand <= 4 ? std::max(code, forcedBand) : code;
}

// Returns false and leaves out unwritten when no planes are kept, so the caller must test the
// result before it passes the array on.
bool WorldScene::SquareViewPlanes(int32_t squareX, int32_t squareZ, std::array<Vector4, 6>& out) const
{
    if (!viewPlanesKept) return false;
    // A point p of the square's frame lies at p + origin: the plane's d takes the origin in.
    const float originX = float(squareX) * float(kSquareUnits), originZ = float(squareZ) * float(kSquareUnits);
    for (size_t i = 0; i < out.size(); ++i) {
        const Vector4& p = viewPlanes[i];
        // The normal stays as it is because the frames differ by a shift alone. For square x = 1,
        // a plane (1, 0, 0, -40000) becomes (1, 0, 0, -7232); y needs no term, as the origin has
        // height 0.
        out[i] = Vector4(p.x, p.y, p.z, p.w + p.x * originX + p.z * originZ);
    }
    return true;
}

// Rounds the band's distance up to whole squares: 32768 gives 1 and 32769 gives 2. A band above 4
// must not index the table; it takes distance 0 and, through the lower bound, radius 1.
int32_t WorldScene::LoadRadius(uint8_t band)
{
    const uint32_t threshold = band <= 4 ? DistanceBands::kThresholds[band] : 0;
    return std::max(1, int32_t((threshold + 32767) / 32768));
}

// The window is {min x, min z, max x, max z}, both ends included. It comes out crossed when the
// camera is further outside the grid than the load radius, and the list is then empty.
std::vector<WorldScene::WantedSquare> WorldScene::BuildWantedList(const std::array<int32_t, 4>& window,
                                                                  const Vector3& camera)
{
    std::vector<WantedSquare> list;
    if (window[0] > window[2] || window[1] > window[3]) return list;
    const float sx = camera.x / kSquareUnits;
    const float sz = camera.z / kSquareUnits;
    const int32_t cx = FloorDiv(camera.x, kSquareUnits);
    const int32_t cz = FloorDiv(camera.z, kSquareUnits);
    // Picks the two columns nearest the camera: sx = 10.7 gives 10 and 11, sx = 10.3 gives 9 and
    // 10. At sx = 0.3 both casts give 0, so the block is one column wide there.
    const int32_t nearX[2] = {int32_t(sx - 0.5f), int32_t(sx + 0.5f)};
    const int32_t nearZ[2] = {int32_t(sz - 0.5f), int32_t(sz + 0.5f)};
    for (int32_t x = window[0]; x <= window[2]; ++x) {
        for (int32_t z = window[1]; z <= window[3]; ++z) {
            const bool nearBlock = (x == nearX[0] || x == nearX[1]) && (z == nearZ[0] || z == nearZ[1]);
            // Priority 0 marks the near block, which the loading percentage treats apart. The rest
            // take their distance in steps along x and z: 2 across and 1 up gives 3.
            WantedSquare wanted{x, z, nearBlock ? 0 : std::abs(x - cx) + std::abs(z - cz), 0};
            // Squares in the camera's own row or column get no edge flags. Flags add up at a
            // corner: max x with max z gives 1 | 2 = 3.
            if (x != cx && z != cz) {
                if (z == window[3]) wanted.edgeFlags |= 1;
                if (x == window[2]) wanted.edgeFlags |= 2;
                if (z == window[1]) wanted.edgeFlags |= 4;
                if (x == window[0]) wanted.edgeFlags |= 8;
            }
            list.push_back(wanted);
        }
    }
    // Stable insertion sort by priority.
    for (size_t i = 1; i < list.size(); ++i) {
        // The strict comparison keeps equal priorities in the x, then z order of the loops above.
        // UpdateSquares walks the list from the front, so near squares get their build step first.
        const WantedSquare held = list[i];
        size_t j = i;
        for (; j > 0 && list[j - 1].priority > held.priority; --j) list[j] = list[j - 1];
        list[j] = held;
    }
    return list;
}

// Null when there are no definitions or when the list at that ordinal has another type;
// ResolveSourceGrid then treats the zone table as missing.
EnvironmentPlacementTypeList* WorldScene::PlacementList() const
{
    return m_definitions != nullptr
               ? dynamic_cast<EnvironmentPlacementTypeList*>(m_definitions->GetList(kPlacementListOrdinal))
               : nullptr;
}

// Pending as the result means the table is still on its way and nothing was decided. With Ready, a
// null grid is a valid answer, and the pending argument tells whether the square is to be a
// placeholder.
const ArchiveStatus* WorldScene::ResolveSourceGrid(int32_t x, int32_t z, std::shared_ptr<ZoneSourceGrid>& grid,
                                                   bool& pending)
{
    grid.reset();
    pending = false;
    // An instance map decides alone: neither the zone table nor the placement is looked at.
    if (m_instanceMap) {
        grid = BuildInstanceSourceGrid(x, z);
        return ArchiveStatus::Ready;
    }
    EnvironmentPlacementTypeList* list = PlacementList();
    std::shared_ptr<const ZoneEnvironmentTable> table;
    const ArchiveStatus* status = list != nullptr ? list->GetZoneTable(table, x, z) : ArchiveStatus::Missing;
    if (status == ArchiveStatus::Pending) return status;
    const EnvironmentPlacementType* placement = m_placement.get();
    const bool touches = placement != nullptr && placement->HasSquare(x, z);
    auto fromPlacement = [&]() { grid = BuildPlacementSourceGrid(x, z, table.get()); };
    // Without a table the placement record alone can supply zones. If it does not touch the
    // square, the grid stays null and the square is still not a placeholder.
    if (status != ArchiveStatus::Ready || !table) {
        if (touches) fromPlacement();
        return ArchiveStatus::Ready;
    }
    // With no single key for the square, the grid is worked out zone by zone from the table's
    // keys. A null grid here means that no zone of the square got a source.
    if (table->singleKey < 0) {
        fromPlacement();
        pending = grid == nullptr;
    } else if (placement != nullptr && uint32_t(table->singleKey) == placement->zoneKey) {
        // The square lies wholly in the placement's own zone: no grid.
    } else if (touches) {
        fromPlacement();
    } else {
        // The square's one key is not the placement's and the placement does not touch the square,
        // so it becomes a placeholder.
        pending = true;
    }
    return ArchiveStatus::Ready;
}

std::shared_ptr<ZoneSourceGrid> WorldScene::BuildInstanceSourceGrid(int32_t x, int32_t z) const
{
    auto grid = std::make_shared<ZoneSourceGrid>();
    if (m_instanceMap) {
        ZoneSourceGrid::BuildFromInstanceMap(*grid, *m_instanceMap, instanceBaseZoneX, instanceBaseZoneZ, x, z);
    }
    return grid;
}

// Null when there is no placement or when the record fills no cell, so a grid returned from here
// has at least one source zone.
std::shared_ptr<ZoneSourceGrid> WorldScene::BuildPlacementSourceGrid(int32_t x, int32_t z,
                                                                     const ZoneEnvironmentTable* table) const
{
    auto grid = std::make_shared<ZoneSourceGrid>();
    if (m_placement == nullptr || !ZoneSourceGrid::BuildFromPlacement(*grid, *m_placement, table, x, z)) return nullptr;
    return grid;
}

// The scene must already be held by a shared_ptr, since shared_from_this needs one. The node
// stands at the square's minimum corner at height 0. The caller has to store the result in the
// square's cell, which is not touched here.
std::shared_ptr<MapSquare> WorldScene::CreateSquare(int32_t x, int32_t z, std::shared_ptr<ZoneSourceGrid> grid)
{
    auto* node = new SceneNode(8);
    auto square = MapSquare::Create(node, shared_from_this(), x, z, std::move(grid));
    node->SetOwner(square.get());
    node->SetPosition(Vector3{float(x << kSquareShift), 0.0f, float(z << kSquareShift)});
    node->MarkDirty(7);
    RootNode()->AddChild(node);
    return square;
}

// One tick: refresh the window and list if needed, give the wanted squares a build step, note the
// camera's square, drop squares outside the window, then work out the percentage. The list, window
// and ready flag live in the scene between ticks, so a tick without a rebuild reuses them.
int32_t WorldScene::UpdateSquares(int32_t tick, const Vector3& camera, const uint64_t* flags, int32_t progressMode)
{
    releaseQueue.clear();
    // At exactly the origin the tick ends here. refreshAllSquares and cameraZone stay as they
    // were, so a requested refresh still happens at the next other position.
    if (camera.x == 0.0f && camera.y == 0.0f && camera.z == 0.0f) return 0;

    const std::array<int32_t, 2> zone{FloorDiv(camera.x, float(kZoneUnits)), FloorDiv(camera.z, float(kZoneUnits))};
    const bool zoneChanged = zone != cameraZone;
    if (zoneChanged) cameraZone = zone;
    // Checking zones is fine enough for the near block too: it changes at half a square, 16384
    // units, which is a zone edge (4 * 4096).
    const bool rebuildList = zoneChanged || refreshAllSquares;

    if (rebuildList) {
        const int32_t radius = LoadRadius(distanceBands.CurrentBand());
        const int32_t cx = FloorDiv(camera.x, kSquareUnits);
        const int32_t cz = FloorDiv(camera.z, kSquareUnits);
        activeWindow = {std::max(cx - radius, gridMinX), std::max(cz - radius, gridMinZ),
                        std::min(cx + radius, gridMaxX), std::min(cz + radius, gridMaxZ)};
        allSquaresReady = false;
        wantedSquares = BuildWantedList(activeWindow, camera);
        // The ground queries answer only for squares listed in range.
        squaresInRange.clear();
        for (const WantedSquare& wanted : wantedSquares) squaresInRange.push_back({wanted.x, wanted.z, wanted.priority});
    }

    bool ready = true;
    for (const WantedSquare& wanted : wantedSquares) {
        SquareCell* cell = MutableCell(wanted.x, wanted.z);
        if (cell == nullptr) continue;
        std::shared_ptr<MapSquare> square = std::dynamic_pointer_cast<MapSquare>(cell->square);
        // A placeholder is resolved again only when the camera enters another zone; a square that
        // is not a placeholder is not resolved again.
        if (!square || (square->placeholder && zoneChanged)) {
            std::shared_ptr<ZoneSourceGrid> grid;
            bool pending = false;
            if (ResolveSourceGrid(wanted.x, wanted.z, grid, pending) == ArchiveStatus::Pending) {
                cell->status = ArchiveStatus::Pending;
                // The build step is skipped while the table is pending. A square that does not
                // exist yet also holds allSquaresReady back.
                if (SceneryUnfinished(square.get())) ready = false;
                continue;
            }
            if (!square) {
                square = CreateSquare(wanted.x, wanted.z, std::move(grid));
                cell->square = square;
            } else if (pending && !square->placeholder) {
                std::shared_ptr<SceneEntity> old = square;
                square.reset();
                cell->square.reset();
                DetachEntity(old);
                square = CreateSquare(wanted.x, wanted.z, nullptr);
                cell->square = square;
            }
            square->PrepareRebuild(m_visibleLevel ? 1 : 0);
            // Without a template the square shows its ground only.
            square->placeholder = pending;
        }

        if (SceneNode* node = square->node) {
            // Worked out on every pass, not just on a rebuild, since the distance changes while
            // the camera moves within one zone.
            square->wantedDetail = uint8_t(DistanceBands::BandForDistance(DistanceToBox(node->GetWorldBounds(), camera)));
        }
        if (rebuildList) square->reevaluateCells = 1;

        MapSquareBuildInput input;
        input.renderer = m_renderer;
        input.store = m_store;
        input.definitions = m_definitions;
        input.context = m_loaderContext;
        input.workers = m_workers;
        input.camera = camera;
        input.edgeMask = wanted.edgeFlags;
        input.distanceRank = wanted.priority;
        input.tick = tick;
        // The || binds tighter than the ?:, so modes 6 and 7 both give 1 and the others 0.
        input.retainMode = environmentMode == 6 || environmentMode == 7 ? 1 : 0;
        input.batched = footprintFlag != 0;
        std::copy(DistanceBands::kThresholds.begin(), DistanceBands::kThresholds.end(),
                  input.sceneryBands.limits.begin());
        input.sceneryBands.maximumBand = MaximumSceneryBand(input.sceneryBands.forcedBand);
        std::array<Vector4, 6> squarePlanes;
        // input.viewPlanes points into the local array above, so it is good for this pass of the
        // loop only.
        if (SquareViewPlanes(wanted.x, wanted.z, squarePlanes)) input.viewPlanes = squarePlanes.data();
        const bool finished = square->Build(input) == 0;
        if (progressMode != 0 && finished && !square->probeRequested) square->probeRequested = true;
        // Must be read before the status is overwritten on the next line; otherwise the change to
        // Ready could not be seen and the capture would not be queued.
        const bool becameReady = finished && cell->status != ArchiveStatus::Ready;
        cell->status = finished ? ArchiveStatus::Ready : ArchiveStatus::Pending;
        if (becameReady && irradianceCapture && irradianceCapture->IsOn()) {
            irradianceCapture->QueueSquare(SquareIrradianceId(wanted.x, wanted.z));
        }
        if (SceneryUnfinished(square.get())) ready = false;
    }
    allSquaresReady = ready;

    const int32_t cx = FloorDiv(camera.x, kSquareUnits);
    const int32_t cz = FloorDiv(camera.z, kSquareUnits);
    // With the camera off the grid, or over a cell without a square, the previous focus stays.
    if (MapSquare* focus = InGrid(cx, cz) ? SquareAt(cx, cz) : nullptr) {
        focusSquare = std::dynamic_pointer_cast<MapSquare>(MutableCell(cx, cz)->square);
        focusSquareX = focus->squareX;
        focusSquareZ = focus->squareZ;
    }

    if (rebuildList) {
        for (int32_t x = gridMinX; x <= gridMaxX; ++x) {
            for (int32_t z = gridMinZ; z <= gridMaxZ; ++z) {
                if (x >= activeWindow[0] && x <= activeWindow[2] && z >= activeWindow[1] && z <= activeWindow[3]) {
                    continue;
                }
                SquareCell* cell = MutableCell(x, z);
                if (cell->square) {
                    // This reference keeps the entity alive after the cell lets go of it, until
                    // DetachEntity is done.
                    std::shared_ptr<SceneEntity> old = std::dynamic_pointer_cast<SceneEntity>(cell->square);
                    cell->square.reset();
                    DetachEntity(old);
                }
                cell->status = ArchiveStatus::Missing;
            }
        }
    }
    // The entities' load weights and progress stages read these flags.
    if (flags != nullptr) loadFlags = *flags;

    float progress = 1.0f;
    bool nearReady = true;
    if (!wantedSquares.empty()) {
        float done = 0.0f;
        for (const WantedSquare& wanted : wantedSquares) {
            const MapSquare* square = SquareAt(wanted.x, wanted.z);
            if (wanted.priority == 0 && !HasWantedTileData(square)) nearReady = false;
            if (GetCellState(wanted.x, wanted.z) == ArchiveStatus::Ready && HasWantedTileData(square)) {
                // In progress mode a square counts once its probe is requested, which the build
                // loop does when the square finishes.
                done += progressMode != 0 ? (square->probeRequested ? 1.0f : 0.0f) : 1.0f;
            }
        }
        progress = done / float(wantedSquares.size());
    }
    // The root's share counts only once the near squares have their tile data. With 20 of 25
    // squares done and a root share of 0.5 the result is 0.8 * 0.5, or 40 percent.
    if (nearReady) progress *= RootLoadFraction();
    if (progressMode != 0 && flags != nullptr && (*flags & 0x20) != 0 && !wantedSquares.empty() && queuedProbes > 0) {
        // Queued probes hold the value at 75 percent or below: 5 queued of 25 with progress 1
        // gives min(0.75, 0.8) = 0.75.
        progress = std::min(0.75f, (1.0f - float(queuedProbes) / float(wantedSquares.size())) * progress);
    }
    refreshAllSquares = false;
    // The cast drops the fraction, so 0.999 shows as 99.
    return int32_t(progress * 100.0f);
}

float WorldScene::RootLoadFraction() const
{
    SceneNode* root = RootNode();
    if (root == nullptr) return 1.0f;
    float weights = 0.0f;
    float progress = 0.0f;
    root->GetLoadProgress(weights, progress);
    // Zero weight means nothing to load and counts as done; it also avoids dividing by zero.
    return weights == 0.0f ? 1.0f : progress / weights;
}

}  // namespace mrv
