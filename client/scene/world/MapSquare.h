// One 64 x 64-tile square of the loaded world: its scene node, ground entities (newest and the
// previous one kept visible while the newest rebuilds), layer and environment objects, lights,
// scenery cells and ambient irradiance, with the build driver that runs its six steps once per
// logic tick and the tile-data queries over the ready ground entity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/lighting/PointLight.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocPlacement.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/IrradianceTransition.h"
#include "client/scene/world/MapSquareEnvironmentRecord.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/MapSquareLayer.h"
#include "client/scene/world/SceneryCellRules.h"
#include "client/scene/world/SquareFiles.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "core/config/ProductTables.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Vector.h"

namespace mrv {

class ArchiveStore;
class AssetWorkerPool;
class DefinitionManager;
class EnvironmentType;
class MapSquare;
class PointLightEntity;
class SceneRenderer;
struct MapSquareLightGrid;
struct MapSquareLightGridData;
class Texture2D_OGL;

// What the world scene hands every Build call; the steps read what they need.
struct MapSquareBuildInput {
    SceneRenderer* renderer = nullptr;
    ArchiveStore* store = nullptr;
    DefinitionManager* definitions = nullptr;
    void* context = nullptr;
    AssetWorkerPool* workers = nullptr;
    Vector3 camera{};
    int32_t edgeMask = 0;
    int32_t distanceRank = 0;
    int32_t tick = 0;
    int32_t retainMode = 0;
    bool batched = false;
    LayerDefinitionSource* layerDefinitions = nullptr;
    // The layer definition the ground's default layer is made from.
    int32_t defaultLayerId = 0;
    // The scene's six view planes in the square's frame (normal, d; inside where the sum is not
    // negative): the ground and layer nodes' local boxes are tested against them; none counts
    // every box as in view.
    const Vector4* viewPlanes = nullptr;
    // The scene's scenery band thresholds, maximum and forced band.
    scenery::BandThresholds sceneryBands;
};

// The build steps of a square; each keeps its own progress and answers at once when it waits.
// The base runs the environment and layer-record steps when the input has a store and answers
// the others as a square with nothing loaded.
class MapSquareBuildSteps {
public:
    virtual ~MapSquareBuildSteps() = default;
    // True when the environment data is ready.
    virtual bool Environment(MapSquare& square, const MapSquareBuildInput& input);
    // Status of the layer records after the step.
    virtual const ArchiveStatus* LayerRecords(MapSquare& square, const MapSquareBuildInput& input);
    // 0 placeholder finished, 2 waiting, 3 ground ready; band may be changed by the step.
    virtual int32_t Ground(MapSquare& square, int32_t* band, const MapSquareBuildInput& input);
    // The ground step: creates the ground entity, submits its ground job by priority while the
    // pool admits it, installs the result level by level and hands over from the previous
    // entity. 0 placeholder finished, 2 waiting, 3 ground ready (its textures loaded).
    int32_t BuildGround(int32_t* band, const MapSquareBuildInput& input);
    // The square-wide layer step: true when the layer is complete at the wanted band.
    virtual bool Layer(MapSquare& square, const MapSquareBuildInput& input);
    virtual bool Lights(MapSquare& square, const MapSquareBuildInput& input);
    // The static scenery step: true when every visited cell reached its band.
    virtual bool Scenery(MapSquare& square, const MapSquareBuildInput& input);
};

class MapSquare : public SceneEntity, public SquareGround {
public:
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr int32_t kSpillLists = 8;
    static constexpr size_t kReservedLightValues = 256;

    // node: the square's own node, owned from now on (may be null in tests of the queries).
    MapSquare(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t squareX, int32_t squareZ,
              std::shared_ptr<SquareChunkTemplate> chunks);
    ~MapSquare() override;

    // A square from the pool of 32, from the heap when the pool is full.
    static std::shared_ptr<MapSquare> Create(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t squareX,
                                             int32_t squareZ, std::shared_ptr<SquareChunkTemplate> chunks);
    static SharedObjectPool<MapSquare>& Pool();

    // The terms a new square starts from: the default ambient coefficients packed at scale 1.
    static const SHIrradianceTerms& DefaultAmbientTerms();

    // 0 complete, 1 layer records pending, 2 or 3 steps still working. Every call clears the
    // frame mark.
    int32_t Build(const MapSquareBuildInput& input);
    // The frame the square was last marked in; 0 when made, by every build step and after each
    // world warm-up frame.
    uint64_t frameMark = 0;
    void OnRemove() override;
    // A container: its ground, water, layer, lights and scenery stand for it in the views.
    bool IsSingleObject() const override { return false; }
    // Takes the scene's build option (its ground-blending switch); the current tile data
    // becomes the previous copy (the older one released), the probe request is cleared and the
    // built level is reset so the next builds start over.
    void PrepareRebuild(uint8_t option);
    void ClearScenery();
    // The ground step: creates the ground entity, submits its ground job by priority while the
    // pool admits it, installs the result level by level and hands over from the previous
    // entity. 0 placeholder finished, 2 waiting, 3 ground ready (its textures loaded).
    int32_t BuildGround(int32_t* band, const MapSquareBuildInput& input);
    // The square-wide layer step: creates the layer entity, runs its build job on the pool and
    // installs one piece entity per piece record; true once the layer is complete at band (its
    // pieces' materials ready), which also releases the previous layer. Without layer source
    // records it is done at once and makes no entity.
    bool BuildLayer(int32_t band, SceneRenderer* renderer, AssetWorkerPool* pool, const Vector4* viewPlanes = nullptr);
    // The per-call band phase of the square's scenery cells: re-evaluates the cells' bands when
    // asked to, then builds or drops each visited cell's detail lists for its band, near cells
    // first. 1 when every visited cell reached its band, else 0.
    int32_t BuildSceneryBands(const SceneryBandInput& input, SceneryCellOps& cells);
    // The static scenery step at the square's requested band: drops the scenery beyond the
    // bands (unless retained), gathers and distributes the placements over the cell grid when
    // not done yet (0 while files or loc types are pending), then runs the band phase. 1 when
    // the step is complete for the band.
    int32_t BuildScenery(const MapSquareBuildInput& input);
    // Whether a cell (level, row, column of the 10 x 10 tables) of two templates copies the same
    // chunk: negative indexes and indexes outside both tables are equal, an empty cell equals
    // only an empty one, the source index and the rotation above its low byte are not compared.
    static bool SameChunkCell(const SquareChunkTemplate& current, const SquareChunkTemplate& next, int32_t level,
                              int32_t row, int32_t column);
    // True when every chunk cell of the square's template equals the new one's; false when
    // either is missing.
    bool IsEnvironmentUnchanged(const std::shared_ptr<SquareChunkTemplate>& next) const;
    // Installs the new template and restarts the build: the newest environment record, ground
    // and layer become the previous ones (shown until the new ones are ready), the lights are
    // dropped, and the scenery cells of changed chunks (all of them with releaseAll, or when
    // either template is missing) are released; the others keep their lists.
    void ApplyEnvironment(std::shared_ptr<SquareChunkTemplate> next, bool releaseAll);
    // The lights step (MapSquareLights.cpp): collects the square's lights from its light file,
    // then as BuildLightsFrom. True when finished (or nothing to do: a band above 3 or above the
    // maximum scenery band), false while the file is on its way.
    bool BuildLights(const MapSquareBuildInput& input);
    // The lights step from collected lights (positions relative to the square): ground height
    // added, entities found in or added to the scene's light table, the lights that reach no
    // tile of the square dropped, active and spill lists filled, then the grid built.
    void BuildLightsFrom(const std::vector<std::shared_ptr<PointLight>>& collected, SceneRenderer* renderer,
                         int32_t tick);
    // The lights of a square assembled from chunks of other squares: for each level and chunk
    // (x outer), the lights of the cell's source square on the cell's source level inside the
    // source chunk, turned by the cell's rotation into the chunk, on the target level. sources
    // holds the decoded lights of the template's source squares, in their order.
    static std::vector<std::shared_ptr<PointLight>> CollectChunkLights(
        const SquareChunkTemplate& chunks, const std::vector<std::vector<std::shared_ptr<PointLight>>>& sources);
    // The square's grid lights (active lights, then the neighbours' spill lists that point
    // here), its registration in MapSquareLightGrids and, with notify, the grid-dirty flags of
    // the neighbours its own lights reach.
    void BuildPointLightGrid(SceneRenderer* renderer, bool notify, int32_t tick);
    // Once per tick: lights that change every tick mark themselves changed and the grid dirty;
    // a dirty grid is built again (without notifying the neighbours); then the grid lights'
    // current intensities go to the grid entry.
    void UpdateLightIntensities(SceneRenderer* renderer, int32_t tick);
    // Leaving the scene: the light nodes out of the square node (the entities stay in the
    // scene's light table), the lists emptied, the grid registration removed.
    void ReleaseLights();
    // The square key of the light's referencing-squares list.
    uint32_t LightSquareKey() const { return uint32_t(squareX) << 16 | uint32_t(squareZ & 0xFFFF); }
    // The environment step: 1 when the newest environment record is ready (the previous one is
    // then released), else 0.
    int32_t LoadEnvironment(ArchiveStore& store);
    // The layer-record step: loads while the load status is not Ready, then copies each
    // record's definition parameters; Pending while a file or a definition is missing.
    const ArchiveStatus* LoadLayerRecords(ArchiveStore& store, LayerDefinitionSource* definitions);

    // Whether the last Build found every step done at the band asked for.
    bool IsComplete() const { return builtDetail == wantedDetail && builtDetail != kNothingBuilt; }
    void SetBuildSteps(std::shared_ptr<MapSquareBuildSteps> steps) { m_steps = std::move(steps); }

    // The ready ground entity: the newest when ready, else the previous when ready, else null.
    const MapSquareGeometryEntity* ReadyGround() const;

    // Tile data over the ready ground entity.
    const ArchiveStatus* GetHeight(int32_t& out, int32_t level, int32_t localX, int32_t localZ, bool useSurface,
                                   int32_t offsetKind) const;
    using SceneEntity::GetHeight;
    int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) const override;
    int32_t GetTileGroupByte(int32_t level, int32_t tileX, int32_t tileZ) const override;
    // The level's height grid of the ready entity; a static empty pointer without one.
    const std::shared_ptr<HeightGrid>& GetLevelHeights(int32_t level) const;
    void AddTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length, int32_t first,
                       int32_t second) override;
    void SubtractTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length,
                            int32_t first, int32_t second) override;
    // The ambient irradiance transition as it stands at the time.
    bool GetEnvironmentAt(SHIrradianceTerms& out, uint64_t nowMs) const override
    {
        out = irradiance.ValueAt(nowMs);
        return true;
    }

    // The scene's face of the ground: current = newest, next = previous.
    bool HasTileData(TileData which) const override { return Ground(which) != nullptr; }
    bool IsTileDataComplete(TileData which) const override;
    bool HasNoHeights(TileData which) const override;
    int32_t GetHeight(TileData which, int32_t level, int32_t localX, int32_t localZ, int32_t option,
                      int32_t mode) const override;
    const ArchiveStatus* GetHeightStatus(TileData which, int32_t level, int32_t localX, int32_t localZ, int32_t option,
                                         int32_t mode, int32_t& out) const override;
    const TileDataEntry* GetEntry(TileData, int32_t) const override { return nullptr; }

    int32_t squareX;
    int32_t squareZ;
    std::shared_ptr<SquareChunkTemplate> chunkTemplate;

    // Scenery step state.
    uint8_t hasNearCells = 0;
    uint8_t nearCellsComplete = 0;
    int32_t cellStartRow = 0, cellStartColumn = 0, cellEndRow = 0, cellEndColumn = 0;
    uint8_t reevaluateCells = 1;

    std::shared_ptr<MapSquareGeometryEntity> newestGround;
    // The environment record the definitions' defaults name (their pair's second id), fetched by
    // the ground step before it submits a job; its fields become the ground's settings. None
    // without definitions, before they are ready or when there is no such record.
    std::shared_ptr<const EnvironmentType> environmentType;
    // The scene's ground-blending switch as of the last rebuild; the ground job's blend flag.
    uint8_t buildOption = 1;

    // Light state.
    std::vector<std::shared_ptr<PointLightEntity>> lightEntities;
    // The lights that reach a tile of the square, and the neighbours' lights of the last grid.
    std::vector<std::shared_ptr<PointLightEntity>> activeLights;
    std::vector<std::shared_ptr<PointLightEntity>> neighbourLights;
    // Per direction 0 north (0, +1), then clockwise to 7 north-west (-1, +1).
    std::array<std::vector<std::shared_ptr<PointLightEntity>>, kSpillLists> spillLists;
    // One intensity per grid light (active lights, then neighbour lights).
    std::vector<float> lightValues;
    bool lightsBuilt = false;
    // The ground-mesh step's light-state byte; the world render gathers the square's lights
    // when this or lightsBuilt is set.
    uint8_t groundLightState = 0;
    // The grid holder (texture "MapSquarePointLightGridTexture" and the block registered under
    // MapSquareLightGrids::Key(x, z)), made by the first grid build with lights.
    std::shared_ptr<MapSquareLightGrid> lightGrid;
    // The CPU image of the grid texture, made by the first grid build with lights.
    std::shared_ptr<MapSquareLightGridData> lightGridImage;
    // Tile offsets (dx * 64, dz * 64) of the neighbour lights, in their order.
    std::vector<std::array<int32_t, 2>> neighbourOffsets;
    int32_t gridTick = 0;
    int32_t gridSquareX = 0;
    int32_t gridSquareZ = 0;
    bool gridDirty = false;

    // Made by the layer step when the square has layer source records.
    std::shared_ptr<MapSquareLayer> newestLayer;
    std::shared_ptr<MapSquareEnvironmentRecord> newestEnvironment;
    LocPlacementList placements;
    // The scenery step's placement files read so far, kept while their loc types load: one
    // list per source square (the square itself when plain) and whether it is read.
    struct SceneryGathering {
        std::vector<LocPlacementList> sources;
        std::vector<uint8_t> read;
        LocPlacementIndex index;
    };
    std::unique_ptr<SceneryGathering> sceneryGathering;
    bool sceneryDistributed = false;
    // Rows of cells of 16 x 16 tiles (8 x 8 with a chunk template).
    std::vector<std::vector<std::shared_ptr<SceneEntity>>> sceneryCells;

    std::shared_ptr<MapSquareEnvironmentRecord> previousEnvironment;
    std::shared_ptr<MapSquareGeometryEntity> previousGround;
    // The layer shown until the newest one is complete.
    std::shared_ptr<MapSquareLayer> previousLayer;

    IrradianceTransition irradiance;
    int32_t lastLightTick = 0;
    // Set by the scene for a square whose template is not available: the build stops after the
    // ground step.
    bool placeholder = false;
    int32_t spillCount = 0;
    bool completionReported = false;
    bool probeRequested = false;

    // Layer-record set.
    const ArchiveStatus* layerRecordStatus = ArchiveStatus::Pending;
    std::vector<uint8_t> sourceLoaded;  // one per source square of the template
    // The environment step's answers per source square of the template, kept until all are in.
    std::vector<std::shared_ptr<const EnvironmentParameters>> sourceEnvironments;
    // The ground step's check of each ground file (own, or per source square): 0 not yet, 1
    // whole or absent, 2 bad.
    std::vector<uint8_t> groundFileChecks;
    std::vector<int32_t> layerRecordIds;
    std::shared_ptr<WaterBodyList> layerRecords;
    Vector3 referenceDirection{0.0f, 0.0f, 1.0f};

private:
    const MapSquareGeometryEntity* Ground(TileData which) const
    {
        return which == kCurrent ? newestGround.get() : previousGround.get();
    }
    // Takes a child entity's node out of the square node and lets the entity go.
    template <typename Holder>
    void RemoveChildEntity(Holder& entity);
    // The ground entity returns its lighting capture to the renderer's pool when it goes.
    void CreateGroundEntity(SceneRenderer* renderer);
    void SubmitGroundJob(const MapSquareBuildInput& input);
    // Walks the ground files the job would read, each once per square: Bad for a bad own file,
    // Pending while one is on its way, else Whole (a bad source file of a template is logged).
    SquareGroundFile CheckGroundFiles(const MapSquareBuildInput& input);
    // The landed job's levels into the newest ground entity; defaultLayer (may be null) makes
    // the default layer mesh.
    void InstallGround(const MapSquareBuildInput& input, const WaterMaterialParams* defaultLayer);
    // Drops the job and makes the newest ground entity ready with the environment record's
    // settings; a first build fades in.
    void FinishGround(bool fadeIn);
    // Fetches environmentType; false while the definitions are still loading the record.
    bool FetchEnvironmentType(const MapSquareBuildInput& input);
    bool FindDefaultLayer(const MapSquareBuildInput& input, WaterMaterialParams& out) const;
    // Fills placements from the square's files (or its template's source chunks, turned): loc
    // types resolved, decoration offsets, footprint levels and the bridge shift; false, with
    // nothing kept, while a file or a loc type is pending.
    bool GatherScenery(const MapSquareBuildInput& input);
    // A set for every empty slot of the cell grid, given its share of the placements.
    void CreateSceneryCells(const MapSquareBuildInput& input);
    // The set's OnRemove, its node out of the square node, and the slot emptied.
    void ReleaseSceneryCell(std::shared_ptr<SceneEntity>& cell);
    void CreateLayer();
    // Drops the layer's job and installs its piece records; the layer is built after.
    void InstallLayerPieces(SceneRenderer& renderer);
    // Submits a new job for the layer (dropped again when the pool refuses it).
    void SubmitLayerJob(AssetWorkerPool& pool, const Vector4* viewPlanes);

    std::shared_ptr<MapSquareBuildSteps> m_steps;
};

}  // namespace mrv
