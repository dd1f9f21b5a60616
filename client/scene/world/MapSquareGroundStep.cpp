// The ground step of a map square: the ground entity, the environment record its settings come
// from, its ground job on the asset workers with the job's priority and admission, the
// level-by-level install of the job's result, the hand-over from the previous ground entity and
// the wait for the ground textures.
#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareLayer.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr int32_t kGroundLevelCount = 4;
constexpr int32_t kGridSide = 66;
constexpr int32_t kLevelRise = 960;
constexpr int32_t kGroundJobPriority = 0x10000;

// What the ground jobs read of a renderer's materials, one per renderer for the jobs' lifetime
// (a job keeps the address while it runs, also after its square went).
const GroundMaterialSource* GroundMaterialsOf(SceneRenderer& renderer)
{
    static std::map<const SceneRenderer*, std::unique_ptr<GroundMaterialSource>> sources;
    std::unique_ptr<GroundMaterialSource>& source = sources[&renderer];
    if (!source) source = std::make_unique<GroundMaterialSource>();
    source->table = &renderer.Materials();
    source->atlases = &renderer.Textures().AtlasSet();
    return source.get();
}

// A level made drawable on the main thread from the worker's arrays; destroyed in place.
struct DrawableGroundLevel {
    alignas(GroundTileRenderable) std::byte storage[sizeof(GroundTileRenderable)];
    GroundTileRenderable* level = nullptr;

    DrawableGroundLevel() = default;
    DrawableGroundLevel(const DrawableGroundLevel&) = delete;
    DrawableGroundLevel& operator=(const DrawableGroundLevel&) = delete;
    ~DrawableGroundLevel()
    {
        if (level != nullptr) level->~GroundTileRenderable();
    }
};

bool BoxInsideAll(const AABB& box, const Vector4* planes)
{
    if (planes == nullptr) return true;
    // Two halves of three planes, as the view keeps them.
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 3; ++i) {
            if (BoxOutsidePlane(box, planes[half * 3 + i])) return false;
        }
    }
    return true;
}

// The square's water bodies as the ground job tests its tiles against them: each body's
// rectangle and flow; none without bodies.
std::shared_ptr<WaterFlowAreas> FlowAreasOf(const WaterBodyList* bodies)
{
    if (bodies == nullptr || bodies->empty()) return {};
    auto areas = std::make_shared<WaterFlowAreas>();
    areas->areas.reserve(bodies->size());
    for (const WaterBody& body : *bodies) {
        WaterFlowArea& area = areas->areas.emplace_back();
        area.placement.position = Vector3{body.x, body.height, body.z};
        area.placement.sizeX = body.sizeX;
        area.placement.sizeZ = body.sizeZ;
        area.placement.orientation = body.orientation;
        area.placement.material = body.material;
        area.flow[0] = body.flowX;
        area.flow[1] = body.flowZ;
    }
    return areas;
}

// The square's zone sources in the ground job's terms.
std::shared_ptr<TerrainSource> TerrainSourceOf(const SquareChunkTemplate* chunks)
{
    if (chunks == nullptr) return {};
    auto terrain = std::make_shared<TerrainSource>();
    terrain->sourceSquares = chunks->sourceSquares;
    // A grid from an instance map has its border zones too: the ground reads them and patches
    // the edges of zones without a source.
    terrain->zoneFill = chunks->instanced;
    for (int32_t level = 0; level < kGroundLevels && level < world::kLevels; ++level) {
        for (int32_t row = 0; row < ZoneSourceGrid::kSide; ++row) {
            for (int32_t column = 0; column < ZoneSourceGrid::kSide; ++column) {
                const SquareChunkCell& cell = chunks->cells[level][row][column];
                TerrainZoneSource& zone = terrain->zones[size_t(level)][size_t(row)][size_t(column)];
                zone.level = cell.sourceLevel;
                zone.row = cell.sourceZoneX & 7;
                zone.column = cell.sourceZoneZ & 7;
                zone.rotation = uint8_t(cell.rotation & 3);
                zone.fileIndex = uint32_t(cell.sourceIndex);
            }
        }
    }
    return terrain;
}

// Ground jobs come from a pool of 32 (the heap once it is full).
SharedObjectPool<MapSquareGeometryJob>& GroundJobPool()
{
    static SharedObjectPool<MapSquareGeometryJob> pool("MapSquareGeometryJobPool", 32);
    return pool;
}

std::vector<WaterVertex> WaterVerticesOf(const std::vector<GroundWaterVertex>& from)
{
    std::vector<WaterVertex> out(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        const GroundWaterVertex& v = from[i];
        out[i] = WaterVertex{{v.x, v.surface, v.z, v.depth}, {v.colour[0], v.colour[1], v.colour[2], v.colour[3]},
                             {v.flowU, v.flowV}};
    }
    return out;
}

// Takes the other entity's node out of the square node and lets it go to its pool.
void RemoveGround(SceneNode* squareNode, std::shared_ptr<MapSquareGeometryEntity>& entity)
{
    entity->OnRemove();
    if (squareNode != nullptr && entity->node != nullptr && entity->node->GetParent() == squareNode) {
        squareNode->RemoveChild(entity->node);
    }
    MapSquareGeometryEntity::Release(entity);
}

}  // namespace

int32_t MapSquareBuildSteps::Ground(MapSquare& square, int32_t* band, const MapSquareBuildInput& input)
{
    return square.BuildGround(band, input);
}

bool MapSquare::FindDefaultLayer(const MapSquareBuildInput& input, WaterMaterialParams& out) const
{
    // A scene without layer definitions lays no default layer and need not wait for one.
    if (input.layerDefinitions == nullptr) return false;
    return input.layerDefinitions->Find(input.defaultLayerId, out) == ArchiveStatus::Ready;
}

void MapSquare::CreateGroundEntity(SceneRenderer* renderer)
{
    SceneNode* groundNode = node != nullptr ? new SceneNode(0) : nullptr;
    newestGround = MapSquareGeometryEntity::Create(groundNode, scene, renderer);
    MapSquareGeometryEntity& ground = *newestGround;
    ground.squareX = squareX;
    ground.squareZ = squareZ;
    ground.squareContext = chunkTemplate;
    ground.waterRecords = layerRecords;
    ground.buildOption = buildOption;
    if (groundNode != nullptr) {
        groundNode->SetOwner(newestGround.get());
        node->AddChild(groundNode);
        // The square's box until the ground's own bounds are known.
        ground.UpdateBounds();
    }
}

SquareGroundFile MapSquare::CheckGroundFiles(const MapSquareBuildInput& input)
{
    if (input.store == nullptr) return SquareGroundFile::Whole;
    if (!chunkTemplate) {
        if (groundFileChecks.empty()) {
            const SquareGroundFile file =
                CheckSquareGroundFile(*input.store, squareX, squareZ, "the square has no ground");
            if (file == SquareGroundFile::Pending) return file;
            groundFileChecks.assign(1, file == SquareGroundFile::Bad ? 2 : 1);
        }
        return groundFileChecks[0] == 2 ? SquareGroundFile::Bad : SquareGroundFile::Whole;
    }
    // A template takes zones from several files: a bad one is logged and the job builds what
    // the others hold.
    const auto& sources = chunkTemplate->sourceSquares;
    groundFileChecks.resize(sources.size(), 0);
    bool pending = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (groundFileChecks[i] != 0) continue;
        const SquareGroundFile file = CheckSquareGroundFile(*input.store, sources[i].first, sources[i].second,
                                                           "the zones taken from it keep the tiles read");
        if (file == SquareGroundFile::Pending) {
            pending = true;
            continue;
        }
        groundFileChecks[i] = file == SquareGroundFile::Bad ? 2 : 1;
    }
    return pending ? SquareGroundFile::Pending : SquareGroundFile::Whole;
}

void MapSquare::SubmitGroundJob(const MapSquareBuildInput& input)
{
    MapSquareGeometryEntity& ground = *newestGround;
    int32_t priority = kGroundJobPriority;
    if (ground.node != nullptr && BoxInsideAll(ground.node->GetLocalBounds(), input.viewPlanes)) priority += 8;
    if (input.distanceRank <= 1) {
        priority += 4;
    } else if (input.distanceRank < 4) {
        priority += 2;
    }
    AssetWorkerPool& pool = *input.workers;
    // Far squares wait while the pending list is full of jobs that outrank them.
    if (!pool.CanAccept(priority)) return;
    MapSquareGeometryParams params;
    params.squareX = squareX;
    params.squareZ = squareZ;
    params.value = 0;
    const auto terrain = TerrainSourceOf(chunkTemplate.get());
    params.terrain = &terrain;
    const auto flowAreas = FlowAreasOf(layerRecords.get());
    if (flowAreas) params.flowAreas = &flowAreas;
    params.flag = ground.buildOption;
    const GroundMaterialSource* materials = input.renderer != nullptr ? GroundMaterialsOf(*input.renderer) : nullptr;
    auto job = GroundJobPool().Create(materials, params, priority);
    ground.pendingBuild = job;
    if (!pool.Submit(job)) job->Cancel();
    if (job->IsCancelled()) ground.pendingBuild.reset();
}

void MapSquare::InstallGround(const MapSquareBuildInput& input, const WaterMaterialParams* defaultLayer)
{
    MapSquareGeometryEntity& ground = *newestGround;
    auto result = std::static_pointer_cast<MapSquareGeometryResult>(ground.pendingBuild->Result());
    if (!result) {
        ground.flat = true;
        return;
    }
    ground.OnRemove();
    ground.levelRenderables.resize(kGroundLevelCount);
    ground.heights.resize(kGroundLevelCount);
    ground.tileFlags.resize(kGroundLevelCount);
    ground.tileGroups.resize(kGroundLevelCount);
    ground.levelMaterialsReady.assign(kGroundLevelCount, 0);
    for (int32_t level = 0; level < kGroundLevelCount; ++level) {
        const size_t i = size_t(level);
        GroundTileRenderable* built = result->renderables[i].get();
        if (built != nullptr) {
            if (!built->vertices.empty()) {
                auto held = std::make_shared<DrawableGroundLevel>();
                GroundBatchMap batches = std::move(built->batches);
                // The level's material set is its atlas binding; its viewport-map texture is the
                // first its materials name.
                held->level = GroundTileRenderable::CreateFromArrays(
                    held->storage, level, built->boundsMin, built->boundsMax, built->vertices, built->positions,
                    built->TilesPerSide(), built->TileSize(), built->FirstViewportMapTextureId(), built->materialSet,
                    batches, &ground.worldTransform, &ground.fadeValue);
                // Every level casts sun shadows (the shadow submit drops a flat level 0) and
                // stands in the occlusion-query pass.
                held->level->flags |= 1;
                held->level->drawState.drawFlags |= GroundTileDrawState::kOcclusionFlag;
                held->level->materialSet = built->materialSet;
                held->level->regions = built->regions;
                held->level->firstBatchValue = built->firstBatchValue;
                ground.levelRenderables[i] = std::shared_ptr<GroundTileRenderable>(held, held->level);
            }
            if (const GroundTileGrid* grid = built->Grid()) {
                ground.heights[i] = std::make_shared<HeightGrid>(grid->heights);
                ground.tileFlags[i] = std::make_shared<TileByteGrid>(grid->tileFlags);
                if (level == 0) ground.upperSurface = std::make_shared<HeightGrid>(grid->topHeights);
            }
            // The job keeps the grid it had before.
            std::swap(ground.tileGroups[i], built->regions);
            continue;
        }
        ground.levelRenderables[i].reset();
        ground.tileFlags[i].reset();
        if (level == 0) {
            ground.heights[0].reset();
            ground.upperSurface.reset();
            continue;
        }
        const std::shared_ptr<HeightGrid> below = ground.heights[i - 1];
        if (!below) {
            ground.heights[i].reset();
            continue;
        }
        if (!ground.heights[i]) ground.heights[i] = std::make_shared<HeightGrid>();
        HeightGrid& grid = *ground.heights[i];
        grid.resize(kGridSide);
        for (auto& row : grid) row.resize(kGridSide, 0);
        const HeightGrid* surface = ground.upperSurface.get();
        for (int32_t x = 1; x <= 64; ++x) {
            for (int32_t z = 1; z <= 64; ++z) {
                int32_t height;
                if (ground.flat) {
                    height = kLevelRise;
                } else if (level == 1) {
                    height = surface != nullptr ? (*surface)[size_t(x)][size_t(z)] + kLevelRise : kLevelRise - 1;
                } else {
                    height = (*below)[size_t(x)][size_t(z)] + kLevelRise;
                }
                grid[size_t(x)][size_t(z)] = height;
            }
        }
    }
    const GroundWaterSurface* water = result->water.get();
    if (water != nullptr && !water->vertices.empty() && input.renderer != nullptr) {
        const AABB bounds({water->boundsMin[0], water->boundsMin[1], water->boundsMin[2]},
                          {water->boundsMax[0], water->boundsMax[1], water->boundsMax[2]});
        const WaterPlacement placement = defaultLayer != nullptr ? MakeWaterPlacement(*defaultLayer) : WaterPlacement{};
        ground.waterMesh = MeshRenderablePool().Create(*input.renderer, bounds, true, placement, water->indices,
                                                       WaterVerticesOf(water->vertices), &ground.worldTransform);
    }
}

bool MapSquare::FetchEnvironmentType(const MapSquareBuildInput& input)
{
    environmentType.reset();
    const DefinitionManager* definitions = input.definitions;
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready) return true;
    const ShortPairDefaults* pair = definitions->Defaults().group1.get();
    auto* list = dynamic_cast<EnvironmentTypeList*>(definitions->GetList(EnvironmentType::kOrdinal));
    if (pair == nullptr || list == nullptr) return true;
    const ArchiveStatus* status = ArchiveStatus::Pending;
    const EnvironmentTypeList::Ref* record = list->Get(pair->second, &status);
    if (record != nullptr && *record) {
        environmentType = *record;
        return true;
    }
    return status != ArchiveStatus::Pending;
}

void MapSquare::FinishGround(bool fadeIn)
{
    MapSquareGeometryEntity& ground = *newestGround;
    ground.pendingBuild.reset();
    ground.geometrySettings = GroundGeometrySettings::Of(environmentType.get());
    if (fadeIn) ground.StartFade();
    ground.ResetBounds();
    ground.builtDetail = 0;
    ground.ResetBounds();
}

int32_t MapSquare::BuildGround(int32_t* band, const MapSquareBuildInput& input)
{
    if (!newestGround) CreateGroundEntity(input.renderer);
    MapSquareGeometryEntity& ground = *newestGround;
    ground.wantedDetail = uint8_t(*band);
    if (ground.wantedDetail != ground.builtDetail) {
        // The ground is built once, whatever the band.
        ground.wantedDetail = 0;
        if (ground.builtDetail != 0) {
            if (ground.pendingBuild) {
                AssetJob& job = *ground.pendingBuild;
                if (job.State() != AssetJobState::Done) {
                    if (job.IsCancelled()) ground.pendingBuild.reset();
                } else if (job.IsCancelled()) {
                    ground.pendingBuild.reset();
                } else if (job.ResultCode() == AssetJobResultCode::Ok) {
                    WaterMaterialParams defaultLayer;
                    const bool found = FindDefaultLayer(input, defaultLayer);
                    // Waits, keeping the job, until the default layer definition is there.
                    if (found || input.layerDefinitions == nullptr) {
                        InstallGround(input, found ? &defaultLayer : nullptr);
                        FinishGround(true);
                    }
                } else if (job.ResultCode() == AssetJobResultCode::Failed) {
                    // Nothing to build: ready without geometry.
                    ground.pendingBuild.reset();
                    ground.OnRemove();
                    FinishGround(false);
                } else {
                    ground.pendingBuild.reset();
                }
            } else if (input.workers != nullptr && FetchEnvironmentType(input)) {
                const SquareGroundFile file = CheckGroundFiles(input);
                if (file == SquareGroundFile::Bad) {
                    // A bad own file: ready without geometry, as a square without one.
                    ground.OnRemove();
                    FinishGround(false);
                } else if (file != SquareGroundFile::Pending) {
                    SubmitGroundJob(input);
                }
            }
        }
        if (ground.builtDetail != ground.wantedDetail) return 2;
        if (previousGround) {
            if (previousGround->OffsetLevelsHeld() > 0) ground.CopyTileOffsetsFrom(*previousGround);
            RemoveGround(node, previousGround);
            // A replacement is shown at once; only a first build fades in.
            ground.fadeActive = false;
            ground.fadeValue = 0.0f;
        }
        WaterMaterialParams defaultLayer;
        if (ground.waterMesh && layerRecords && layerRecords->empty() && FindDefaultLayer(input, defaultLayer)) {
            WaterBody record;
            record.material = defaultLayer;
            layerRecords->push_back(record);
        }
    }
    if (placeholder) {
        builtDetail = uint8_t(*band);
        ground.placeholder = 1;
        return 0;
    }
    if (ground.levelMaterialsReady.size() < ground.levelRenderables.size()) {
        ground.levelMaterialsReady.resize(ground.levelRenderables.size(), 0);
    }
    for (size_t level = 0; level < ground.levelRenderables.size(); ++level) {
        const GroundTileRenderable* renderable = ground.levelRenderables[level].get();
        if (renderable == nullptr || ground.levelMaterialsReady[level] != 0) continue;
        const MaterialSet* materials = renderable->materialSet.get();
        if (materials != nullptr && materials->Atlas() != nullptr) {
            const bool ready = materials->Atlas()->AreTexturesReady(materials->Refs());
            ground.levelMaterialsReady[level] = ready ? 1 : 0;
            if (!ready) return 2;
        } else {
            ground.levelMaterialsReady[level] = 1;
        }
    }
    ground.placeholder = 0;
    return 3;
}

}  // namespace mrv
