// The map-square ground job: on Main it gathers a square's ground files, the ground definitions
// they name and the levels' material sets and lookups into a shared input; its worker task
// decodes the files on an asset worker and answers a result with the square's ground renderables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/assets/GroundFile.h"
#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class PacketT;
struct GroundLevelGrid;
struct GroundMaterialLookup;
struct GroundVertex;
class GroundTileRenderable;
struct GroundCellLayer;
class GroundColourType;
class GroundTextureType;
class MaterialSet;
class MaterialTable;
struct MaterialRecord;
class TextureAtlasSet;
struct AtlasKind;

// What the ground job takes of the renderer's materials: its material table and the atlas set
// the level material sets are made in (the ground atlas kind).
struct GroundMaterialSource {
    const MaterialTable* table = nullptr;
    TextureAtlasSet* atlases = nullptr;
};

// One entry of a terrain source's zone table.
struct TerrainZoneSource {
    int32_t level = -1;      // 0-3; other values: no source
    int32_t row = 0;         // low 3 bits
    int32_t column = 0;      // low 3 bits
    uint8_t rotation = 0;    // 0-3
    uint32_t fileIndex = 0;  // position in the source-square list
};

// A square's optional terrain description: the squares whose ground files it uses.
struct TerrainSource {
    std::vector<std::pair<int32_t, int32_t>> sourceSquares;  // (x, z)
    uint8_t zoneFill = 0;
    // Per level 10 rows of 10 entries: 1-8 the square's own zones, 0 and 9 the ring around it.
    std::array<std::array<std::array<TerrainZoneSource, 10>, 10>, kGroundLevels> zones{};
};

// One water body of the square as the ground build sees it: its rectangle (square-local) and
// the flow the ground under it takes.
struct WaterFlowArea {
    WaterPlacement placement;
    float flow[2] = {};

    bool Contains(float x, float z) const { return IsPointInWaterRect(placement, uint32_t(x), uint32_t(z)); }
};

struct WaterFlowAreas {
    std::vector<WaterFlowArea> areas;
};

struct MapSquareGeometryParams {
    int32_t squareX = 0;
    int32_t squareZ = 0;
    uint8_t value = 6;
    const std::shared_ptr<TerrainSource>* terrain = nullptr;
    const std::shared_ptr<WaterFlowAreas>* flowAreas = nullptr;
    uint8_t flag = 0;
};

// What the worker reads; written on Main only until the job publishes it.
struct MapSquareGeometryInput {
    int32_t squareX = 0;
    int32_t squareZ = 0;
    uint64_t value = 6;
    std::shared_ptr<TerrainSource> terrain;
    std::shared_ptr<WaterFlowAreas> flowAreas;
    std::vector<std::shared_ptr<PacketT>> groundFiles;
    std::vector<std::shared_ptr<const GroundColourType>> overlayRecords;
    std::vector<std::shared_ptr<const GroundTextureType>> underlayRecords;
    uint8_t flag = 0;
    // Material id to its table record (the default record for ids without a valid one).
    std::map<int32_t, const MaterialRecord*> materialRecords;
    std::array<std::shared_ptr<GroundMaterialLookup>, kGroundLevels> levelLookups;
};

// One vertex of the tile water: square-centred x and z, the surface height and its depth over
// the ground, the linear water colour and the flow vector x 2047.
struct GroundWaterVertex {
    int16_t x = 0;
    int16_t surface = 0;
    int16_t z = 0;
    int16_t depth = 0;
    uint8_t colour[4] = {0, 0, 0, 0};
    int16_t flowU = 0;
    int16_t flowV = 0;
};
static_assert(sizeof(GroundWaterVertex) == 16);

// The water of level 0's tiles.
struct GroundWaterSurface {
    std::vector<uint16_t> indices;
    std::vector<GroundWaterVertex> vertices;
    float boundsMin[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f};
    float boundsMax[4] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -1.0f};
};

// The worker's answer: per level a ground renderable (none for a level without cells), and
// level 0's water surface.
struct MapSquareGeometryResult {
    std::array<std::shared_ptr<GroundTileRenderable>, kGroundLevels> renderables;
    std::shared_ptr<GroundWaterSurface> water;
};

// A pooled unit's ground renderable, built in place on the calling thread and destroyed with
// the unit.
struct GroundRenderableSlot {
    GroundRenderableSlot(int32_t level, std::shared_ptr<const GroundMaterialLookup> lookup,
                         std::shared_ptr<GroundLevelGrid> grid);
    ~GroundRenderableSlot();
    GroundRenderableSlot(const GroundRenderableSlot&) = delete;
    GroundRenderableSlot& operator=(const GroundRenderableSlot&) = delete;

    alignas(GroundTileRenderable) std::byte storage[sizeof(GroundTileRenderable)];
    GroundTileRenderable* renderable;
};

// A level's ground renderable from the pool of 64 (the heap once it is full), built on the
// calling thread (whose tile builders the grid carries).
std::shared_ptr<GroundTileRenderable> MakeGroundRenderable(int32_t level, std::shared_ptr<const GroundMaterialLookup> lookup,
                                                           std::shared_ptr<GroundLevelGrid> grid);
// Cuts level 0's water out of its ground vertices (three per triangle, changed in place: shore
// byte and colour) into surface; grid is level 0's.
void ExtractGroundWater(const GroundLevelGrid& grid, std::vector<GroundVertex>& vertices,
                        const WaterFlowAreas* flowAreas, GroundWaterSurface& surface);

class MapSquareGeometryTask final : public AssetWorkerTask {
public:
    MapSquareGeometryTask();
    ~MapSquareGeometryTask() override;

    // The tile-flag bit under a raised surface: the roof bit (0x4), from whose tiles the scene
    // grows its hidden area. The surfaces above such tiles become regions, the hide groups that
    // roof removal compares; the bridge bit (0x2) plays no part here.
    static constexpr uint8_t kRaisedSurfaceTileFlag = 0x4;

    int32_t GetKind() const override { return kMapSquareGeometryJobKind; }
    // Decodes the input's ground files on the first run, builds the level grids, then answers
    // Ready with a result.
    const ArchiveStatus* Run(void* context) override;

    // Decodes the input's ground files (when they are not the decoded ones).
    void DecodeFiles(const MapSquareGeometryInput& input);
    // Fills the four level grids from the decoded files (a level without source tiles keeps
    // an empty handle).
    void BuildLevelGrids(const MapSquareGeometryInput& input);
    int32_t GetCornerHeight(int level, int row, int column, uint8_t heightByte, bool water) const;
    void ApplyUnderlayMaterial(const MapSquareGeometryInput& input, const GroundTextureType& underlay,
                               GroundCellLayer& layer, uint16_t hslColour) const;
    void ApplyOverlayMaterial(const MapSquareGeometryInput& input, const GroundColourType& overlay,
                              GroundCellLayer& layer) const;
    // Terrain source with zone fill: the first row and column of a zone without source (zone
    // row and column 1-8) take the neighbouring zones' edge.
    void FillMissingZoneEdge(int level, int zoneRow, int zoneColumn);
    // Whether a level above the nearest bridge at or below level covers the tile.
    bool HasSurfaceAboveBridge(int level, int row, int column) const;
    // Raised-surface regions over bridges, ids from 2 on each level.
    void LabelRegions();

    const std::vector<GroundFileLevels>& DecodedFiles() const { return m_files; }
    const std::array<std::shared_ptr<GroundLevelGrid>, kGroundLevels>& LevelGrids() const { return m_levelGrids; }

private:
    struct SourceTile {
        const GroundTileRecord* tile = nullptr;
        int32_t zoneRotation = 0;
    };
    SourceTile FindSourceTile(const MapSquareGeometryInput& input, int level, int row, int column) const;
    void BuildLevel(const MapSquareGeometryInput& input, int level);
    void ChooseDiagonals(GroundLevelGrid& grid) const;
    void FillFarBorder(int level);

    int32_t m_cellsPerSide = 0;
    int32_t m_cellStep = 0;
    std::vector<GroundFileLevels> m_files;
    std::array<std::shared_ptr<GroundLevelGrid>, kGroundLevels> m_levelGrids;
    bool m_gridsBuilt = false;
    int32_t m_regionCounter = 2;
    // Per level, the cells that found a source tile (what the zone fill copies into).
    std::array<std::vector<uint8_t>, kGroundLevels> m_sourced;
};

class MapSquareGeometryJob final : public AssetJob {
public:
    static constexpr uint32_t kGroundArchive = 5;
    static constexpr uint32_t kGroundFile = 5;
    static uint32_t GroundGroup(int32_t x, int32_t z) { return uint32_t(z) << 7 | uint32_t(x); }
    // The atlas kind the level material sets select.
    static const AtlasKind* GroundAtlasKind();
    // The lookup entry: atlas column and row, the record's two settings bytes and its value.
    static uint64_t PackMaterialEntry(int32_t atlasSlot, const MaterialRecord& record);

    // materials: the renderer's, not owned (none: the job waits for them).
    MapSquareGeometryJob(const GroundMaterialSource* materials, const MapSquareGeometryParams& params,
                         int32_t priority);
    ~MapSquareGeometryJob() override;

    const ArchiveStatus* Update(ArchiveStore* owner, DefinitionManager* context) override;
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override;
    std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& workerOutput) override;
    // The address of the job's own input reference.
    const void* GetInput() const override { return &m_state; }

    const std::shared_ptr<MapSquareGeometryInput>& Input() const { return m_state; }
    const GroundFileIds& ScannedIds() const { return m_ids; }
    bool FilesScanned() const { return m_filesScanned; }
    bool OverlaysLoaded() const { return m_overlaysLoaded; }
    bool UnderlaysLoaded() const { return m_underlaysLoaded; }
    const std::set<int32_t>& MaterialIds(int level) const { return m_materialIds[level]; }
    const std::shared_ptr<MaterialSet>& LevelMaterialSet(int level) const { return m_levelMaterials[level]; }
    // Scan passes run, for tests: the scan runs once per job.
    int32_t ScanPasses() const { return m_scanPasses; }
    // Drops the input, as a creator that gave up on the square does.
    void DropInput() { m_state.reset(); }

private:
    const ArchiveStatus* RequestFiles(ArchiveStore& store);
    void ScanFiles();
    // Stages 3 and 4: the records of one kind's ids; true once every one was loaded.
    template <typename Record, typename List>
    bool LoadDefinitions(List* list, const std::array<std::set<int32_t>, kGroundLevels>& ids,
                         std::vector<std::shared_ptr<const Record>>& records);
    void AddMaterialId(int level, int32_t material);
    void BuildMaterialSets();
    void BuildLookups();

    const GroundMaterialSource* m_materialSource = nullptr;
    std::vector<std::shared_ptr<PacketT>> m_staging;
    bool m_filesScanned = false;
    GroundFileIds m_ids;
    bool m_overlaysLoaded = false;
    bool m_underlaysLoaded = false;
    std::array<std::set<int32_t>, kGroundLevels> m_materialIds;
    bool m_materialsBuilt = false;
    bool m_lookupsBuilt = false;
    int32_t m_scanPasses = 0;
    std::array<std::shared_ptr<MaterialSet>, kGroundLevels> m_levelMaterials;
    std::shared_ptr<MapSquareGeometryInput> m_state;
};

// The process-wide pools of the ground job's shared objects.
SharedObjectPool<MapSquareGeometryInput>& MapSquareGeometryInputPool();       // 32
SharedObjectPool<MapSquareGeometryTask>& MapSquareGeometryTaskPool();         // 32
SharedObjectPool<MapSquareGeometryResult>& MapSquareGeometryResultPool();     // 16
SharedObjectPool<GroundLevelGrid>& GroundLevelGridPool();                     // 64
SharedObjectPool<GroundWaterSurface>& GroundWaterSurfacePool();               // 32
SharedObjectPool<GroundRenderableSlot>& GroundRenderablePool();               // 64

// Ground jobs and tasks destroyed on a thread other than Main (each one is a fault).
int32_t MapSquareGeometryOffMainDestructions();

}  // namespace mrv
