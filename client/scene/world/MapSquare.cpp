/*
 * Builds one square of the world in resumable passes and answers height and tile queries about it.
 * Build runs its steps in a fixed order, from environment and layer records through ground to
 * layer, lights and scenery, and its return code tells the caller whether the pass finished. Up to
 * two grounds are held: PrepareRebuild moves the newest into the previous slot, and several
 * queries fall back to that one until its successor is ready. OnRemove cancels pending work and
 * detaches the child entities.
 */
#include "client/scene/world/MapSquare.h"

#include <algorithm>

#include "client/assets/AssetJob.h"
#include "client/renderer/core/SceneNode.h"

namespace mrv {

namespace {

MapSquareBuildSteps& DefaultSteps()
{
    // Shared by the squares that have no step object of their own; each step is handed the square
    // it works on.
    static MapSquareBuildSteps steps;
    return steps;
}

}  // namespace

bool MapSquareBuildSteps::Lights(MapSquare& square, const MapSquareBuildInput& input)
{
    return square.BuildLights(input);
}

const SHIrradianceTerms& MapSquare::DefaultAmbientTerms()
{
    // The lambda runs once, on the first call; later calls return the same packed terms.
    static const SHIrradianceTerms terms = [] {
        // The square's default ambient light is the built-in sky.
        float red[9], green[9], blue[9];
        SHIrradiance::GetDefaultCoefficients(red, green, blue);
        SHIrradianceTerms packed;
        SHIrradiance::PackShaderTerms(red, green, blue, packed, 1.0f, 1.0f, 1.0f);
        return packed;
    }();
    return terms;
}

MapSquare::MapSquare(SceneNode* n, std::shared_ptr<EntityWorld> s, int32_t x, int32_t z,
                     std::shared_ptr<SquareChunkTemplate> chunks)
    : SceneEntity(n, std::move(s), kEntityMapSquare, -1),
      squareX(x),
      squareZ(z),
      chunkTemplate(std::move(chunks)),
      irradiance(DefaultAmbientTerms()),
      layerRecords(std::make_shared<WaterBodyList>())
{
    lightValues.reserve(kReservedLightValues);
    // One loaded flag per source square, all starting at 0; without a template the list is left as
    // it is.
    if (chunkTemplate) sourceLoaded.assign(chunkTemplate->sourceSquares.size(), 0);
    if (node != nullptr) {
        const float side = float(world::kSquareUnits);
        // The box is a cube, as tall as the square is wide; Build updates the subtree bounds once
        // everything is in place.
        node->SetLocalBounds(AABB{{0.0f, 0.0f, 0.0f}, {side, side, side}});
        node->MarkDirty(0x01);
    }
}

MapSquare::~MapSquare() = default;

SharedObjectPool<MapSquare>& MapSquare::Pool()
{
    static SharedObjectPool<MapSquare> pool("MapSquarePool", kPoolCapacity);
    return pool;
}

std::shared_ptr<MapSquare> MapSquare::Create(SceneNode* n, std::shared_ptr<EntityWorld> s, int32_t x, int32_t z,
                                             std::shared_ptr<SquareChunkTemplate> chunks)
{
    return Pool().Create(n, std::move(s), x, z, std::move(chunks));
}

// Returns 0 when the square is complete or is a placeholder, 1 while layer records are pending, 2
// when the ground step answers 2 or a later step is unfinished, and 3 when such an unfinished pass
// finds the wanted and built details different.
int32_t MapSquare::Build(const MapSquareBuildInput& input)
{
    frameMark = 0;
    MapSquareBuildSteps& steps = m_steps ? *m_steps : DefaultSteps();
    // Copied before the steps run, so a finished pass records the detail it started with even if
    // wantedDetail changes meanwhile.
    const int32_t band = wantedDetail;
    // A failure here does not stop the pass; it is remembered and keeps the square from counting
    // as complete at the end.
    bool environment = steps.Environment(*this, input);
    if (layerRecordStatus != ArchiveStatus::Ready) {
        // A step may keep the status itself (Ready with its answer Pending while definitions load).
        const ArchiveStatus* records = steps.LayerRecords(*this, input);
        // An answer other than Ready or Pending is stored and the build goes on, but the step is
        // asked again in the next pass.
        if (records != ArchiveStatus::Pending) layerRecordStatus = records;
        if (records == ArchiveStatus::Pending) return 1;
    }
    // The ground step gets its own copy, which it may alter; a placeholder records the altered
    // value as its built detail.
    int32_t groundBand = band;
    const int32_t ground = steps.Ground(*this, &groundBand, input);
    if (ground == 0) {
        // A placeholder shows its ground only.
        builtDetail = uint8_t(groundBand);
        return 0;
    }
    if (ground == 2) return 2;
    // The call stands left of the && so that the layer step runs even when the environment is
    // unfinished. Lights and scenery likewise run before their results are combined, so each can
    // progress in the same pass.
    environment = steps.Layer(*this, input) && environment;
    const bool lights = steps.Lights(*this, input);
    const bool scenery = steps.Scenery(*this, input);
    if (environment && lights && scenery && newestGround && newestGround->IsReady()) {
        builtDetail = uint8_t(band);
        if (node != nullptr) node->UpdateSubtreeBounds(false);
        return 0;
    }
    if (wantedDetail != builtDetail) return 3;
    // Marks the square as one step short of the wanted detail: with band 1 this stores 2, unless
    // kNothingBuilt caps it. If nothing else changes, the next unfinished pass sees the difference
    // and returns 3.
    builtDetail = uint8_t(std::min(band + 1, int32_t(kNothingBuilt)));
    return 2;
}

template <typename Holder>
void MapSquare::RemoveChildEntity(Holder& entity)
{
    if (!entity) return;
    // OnRemove runs while the entity is still attached, and the pointer is reset last because the
    // entity's node is needed to detach it.
    entity->OnRemove();
    // The parent is compared because a node may no longer hang under this square.
    if (node != nullptr && entity->node != nullptr && entity->node->GetParent() == node) {
        node->RemoveChild(entity->node);
    }
    entity.reset();
}

// The template body lives in this source file, so these instantiations let other sources link
// against it for the three holder types.
template void MapSquare::RemoveChildEntity(std::shared_ptr<MapSquareGeometryEntity>&);
template void MapSquare::RemoveChildEntity(std::shared_ptr<MapSquareLayer>&);
template void MapSquare::RemoveChildEntity(std::shared_ptr<SceneEntity>&);

void MapSquare::OnRemove()
{
    newestEnvironment.reset();
    previousEnvironment.reset();
    for (auto* ground : {&newestGround, &previousGround}) {
        // A ground still being built has its job cancelled before the entity is let go.
        if (*ground && (*ground)->pendingBuild) (*ground)->pendingBuild->Cancel();
    }
    if (newestGround) {
        RemoveChildEntity(newestGround);
        completionReported = false;
    }
    RemoveChildEntity(previousGround);
    for (auto* layer : {&newestLayer, &previousLayer}) {
        if (*layer && (*layer)->job) (*layer)->job->Cancel();
        RemoveChildEntity(*layer);
    }
    ClearScenery();
    ReleaseLights();
    builtDetail = kNothingBuilt;
    // Dropped last, so the removals above still run with the scene set.
    scene.reset();
}

void MapSquare::ReleaseSceneryCell(std::shared_ptr<SceneEntity>& cell)
{
    RemoveChildEntity(cell);
}

void MapSquare::ClearScenery()
{
    for (auto& row : sceneryCells) {
        // Clearing the grid alone would skip each entity's OnRemove and the detaching of its node.
        for (auto& cell : row) RemoveChildEntity(cell);
    }
    sceneryCells.clear();
    placements.clear();
}

void MapSquare::PrepareRebuild(uint8_t option)
{
    buildOption = option;
    // Without a newest ground the previous one is kept, so two calls in a row do not lose the last
    // ground that can answer queries.
    if (newestGround) {
        // The older previous entity leaves the square node with its slot.
        RemoveChildEntity(previousGround);
        previousGround = std::move(newestGround);
        newestGround.reset();
        completionReported = false;
    }
    probeRequested = false;
    builtDetail = kNothingBuilt;
}

// Prefers the newest ground, then the previous; null when neither is ready.
const MapSquareGeometryEntity* MapSquare::ReadyGround() const
{
    if (newestGround && newestGround->IsReady()) return newestGround.get();
    if (previousGround && previousGround->IsReady()) return previousGround.get();
    return nullptr;
}

const ArchiveStatus* MapSquare::GetHeight(int32_t& out, int32_t level, int32_t localX, int32_t localZ,
                                          bool useSurface, int32_t offsetKind) const
{
    if (newestGround && newestGround->IsReady()) {
        return newestGround->GetHeight(out, level, localX, localZ, useSurface, offsetKind);
    }
    if (previousGround && previousGround->IsReady()) {
        const ArchiveStatus* status = previousGround->GetHeight(out, level, localX, localZ, useSurface, offsetKind);
        // A height missing from the old ground is reported as pending, not with the old status, as
        // the newest ground is not ready yet.
        return out == -1 ? ArchiveStatus::Pending : status;
    }
    out = -1;
    return ArchiveStatus::Pending;
}

int32_t MapSquare::GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const
{
    const MapSquareGeometryEntity* ground = ReadyGround();
    return ground != nullptr ? ground->TileFlags(level, tileX, tileZ) : 0;
}

int32_t MapSquare::GetTileGroupByte(int32_t level, int32_t tileX, int32_t tileZ) const
{
    // Reads the newest ground without asking whether it is ready: 0 means there is no ground, -1
    // that the level or cell is absent.
    if (!newestGround) return 0;
    const auto& groups = newestGround->tileGroups;
    if (level < 0 || size_t(level) >= groups.size()) return -1;
    const TileByteGrid* bytes = groups[size_t(level)].get();
    // World tiles are wrapped into the 64-tile square and moved past a leading border row and
    // column: tile 3205 gives 5, then index 6.
    const size_t row = size_t((tileX & 63) + 1), column = size_t((tileZ & 63) + 1);
    if (bytes == nullptr || row >= bytes->size() || column >= (*bytes)[row].size()) return -1;
    return (*bytes)[row][column];
}

const std::shared_ptr<HeightGrid>& MapSquare::GetLevelHeights(int32_t level) const
{
    // The function returns a reference, so a miss needs a null pointer that outlives the call.
    static const std::shared_ptr<HeightGrid> empty;
    const MapSquareGeometryEntity* ground = ReadyGround();
    if (ground == nullptr || level < 0 || size_t(level) >= ground->heights.size()) return empty;
    return ground->heights[size_t(level)];
}

void MapSquare::AddTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length,
                              int32_t first, int32_t second)
{
    // Counts go to the newest ground only, and are dropped while there is none, as just after
    // PrepareRebuild.
    if (newestGround) newestGround->AddTileCounts(level, tileX, tileZ, width, length, first, second);
}

void MapSquare::SubtractTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length,
                                   int32_t first, int32_t second)
{
    if (newestGround) newestGround->SubtractTileCounts(level, tileX, tileZ, width, length, first, second);
}

bool MapSquare::IsTileDataComplete(TileData which) const
{
    const MapSquareGeometryEntity* ground = Ground(which);
    return ground != nullptr && ground->IsReady();
}

bool MapSquare::HasNoHeights(TileData which) const
{
    const MapSquareGeometryEntity* ground = Ground(which);
    // A missing ground counts as having no heights; an existing one answers by its flat flag,
    // ready or not.
    return ground == nullptr || ground->flat;
}

const ArchiveStatus* MapSquare::GetHeightStatus(TileData which, int32_t level, int32_t localX, int32_t localZ,
                                                int32_t option, int32_t mode, int32_t& out) const
{
    out = -1;
    const MapSquareGeometryEntity* ground = Ground(which);
    // Asks just the chosen ground, with no fallback to the other; if it is absent, the status is
    // Missing and out stays -1.
    return ground != nullptr ? ground->GetHeight(out, level, localX, localZ, option != 0, mode) : ArchiveStatus::Missing;
}

int32_t MapSquare::GetHeight(TileData which, int32_t level, int32_t localX, int32_t localZ, int32_t option,
                             int32_t mode) const
{
    const MapSquareGeometryEntity* ground = Ground(which);
    int32_t out = -1;
    // The status is discarded, so -1 is the caller's only sign that no height was found.
    if (ground != nullptr) ground->GetHeight(out, level, localX, localZ, option != 0, mode);
    return out;
}

}  // namespace mrv
