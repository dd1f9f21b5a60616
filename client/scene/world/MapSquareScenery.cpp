// The static scenery step of a map square: gathers the square's placements (its own files, or
// the chunks its template copies from other squares, rotated), resolves their loc types, and
// distributes them over a grid of scenery cells with five detail lists each; then, on every
// call, runs the band phase over the cells.
#include <algorithm>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/LocType.h"
#include "client/config/records/LocTypeList.h"
#include "client/definitionmodels/LocFootprint.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/entities/LocPlacementFile.h"
#include "client/scene/entities/WorldFootprintGround.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

namespace {

constexpr int32_t kTileUnits = EntityWorld::kUnitsPerTile;
constexpr int32_t kSquareTiles = EntityWorld::kTilesPerSquare;
// Height of each cell node's local bounds, which start at 0.
constexpr float kCellHeight = 32768.0f;

// Placement tiles are signed bytes: a rotated object copied out of its chunk may lie at -1.
int32_t TileOf(uint8_t stored) { return int8_t(stored); }

// The tile flags of the scene's loaded squares, -1 where the grid holds none.
class SquareTileFlags final : public LocFootprintSquares {
public:
    // The world pointer is only borrowed and may be null, in which case every tile reads as -1.
    explicit SquareTileFlags(const EntityWorld* world) : m_world(world) {}
    int32_t GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t tileX, int32_t tileZ) override
    {
        const SquareGround* square = m_world != nullptr ? m_world->SquareAtGrid(squareX, squareZ) : nullptr;
        return square != nullptr ? square->GetTileFlags(level, tileX, tileZ) : -1;
    }

private:
    const EntityWorld* m_world;
};

// The level-1 flags of a world tile, -1 without a square there.
int32_t LevelOneFlags(const EntityWorld* world, int32_t worldX, int32_t worldZ)
{
    // The shift and the mask split a world tile into square and local tile: 3210 becomes square
    // 50, tile 10. They also hold below zero, where tile -1 becomes square -1, tile 63.
    SquareTileFlags flags(world);
    return flags.GetTileFlags(worldX >> 6, worldZ >> 6, 1, worldX & 63, worldZ & 63);
}

// Can be repeated cheaply, since a placement that already has its type returns at once. The answer
// stays false while the definitions are not Ready or the list gives no type for the id.
bool ResolveLocType(LocPlacementRecord& placement, DefinitionManager* definitions)
{
    if (placement.locType != nullptr) return true;
    if (definitions != nullptr && definitions->State() == DefinitionLoadState::Ready) {
        if (LocTypeList* list = definitions->Locs()) {
            if (const auto* record = list->Get(placement.locId)) placement.locType = *record;
        }
    }
    return placement.locType != nullptr;
}

// The detail list of a placement of the square (its loc type set and without alternatives).
int32_t DetailListOf(const LocPlacementRecord& placement, const EntityWorld* world, int32_t squareX, int32_t squareZ)
{
    const LocType& type = *placement.locType;
    scenery::DetailChoice choice;
    choice.detailClass = type.byte196;
    choice.detailSelector = type.byte197;
    choice.shape = placement.transform.shape;
    choice.sizeX = type.sizeX;
    choice.sizeZ = type.sizeZ;
    // The tile scan is handed over as a callable, so its cost is paid only if ChooseDetailList
    // asks for it.
    const auto enclosed = [&]() {
        // With no world, or a grid whose maximum lies below its minimum on either axis, there are
        // no tiles to examine and the placement counts as enclosed.
        if (world == nullptr || world->gridMaxX < world->gridMinX || world->gridMaxZ < world->gridMinZ) return true;
        const auto footprint = scenery::Footprint(type.sizeX, type.sizeZ, placement.transform.rotation);
        const scenery::TileRange range =
            scenery::EnclosureRange(TileOf(placement.tileX), TileOf(placement.tileZ), footprint[0], footprint[1]);
        const int32_t level = TileOf(placement.level);
        return scenery::IsEnclosed(range, [&](int32_t x, int32_t z) {
            // The range can reach past the square's edge, so tiles go through world coordinates:
            // in square 50, x = -1 becomes 3199, which is tile 63 of square 49.
            const int32_t worldX = squareX * kSquareTiles + x;
            const int32_t worldZ = squareZ * kSquareTiles + z;
            // Tiles of squares beyond the grid are not examined.
            if (!world->InGrid(worldX >> 6, worldZ >> 6)) return -1;
            const SquareGround* square = world->SquareAtGrid(worldX >> 6, worldZ >> 6);
            // A position inside the grid without a loaded square gets its own value, distinct from
            // the -1 used for positions outside the grid.
            if (square == nullptr) return scenery::kNoSquareThere;
            return square->GetTileFlags(level, worldX & 63, worldZ & 63);
        });
    };
    return scenery::ChooseDetailList(choice, enclosed);
}

// The cell's share of the square's placements: special placements, else an entry of the
// chosen detail list.
void Distribute(LocEntityManager& cell, const LocPlacementList& placements, const EntityWorld* world)
{
    // Each cell walks the square's whole placement list and picks out the tiles in its own range.
    const scenery::CellTiles range{cell.cellMinX, cell.cellMinZ, cell.cellMaxX, cell.cellMaxZ};
    for (const auto& placement : placements) {
        if (placement == nullptr || placement->locType == nullptr) continue;
        if (!scenery::InCell(range, TileOf(placement->tileX), TileOf(placement->tileZ))) continue;
        // A loc type with transform ids goes to the standalone list, from which BuildEntities
        // later makes one object each. It gets no detail list, and its tier is left as it was.
        if (!placement->locType->transformIds.Empty()) {
            cell.standalonePlacements.push_back(placement);
            continue;
        }
        const int32_t list = DetailListOf(*placement, world, cell.squareX, cell.squareZ);
        // The chosen list is also written to the placement, which the cell shares with the
        // square's own list, so both see the same tier.
        placement->tier = uint8_t(list);
        auto& entries = cell.tiers[size_t(list)].placements;
        // Growth is requested explicitly as 1, 2, 4, 8 and so on, independent of the library's own
        // growth policy.
        if (entries.size() == entries.capacity()) entries.reserve(entries.empty() ? 1 : entries.size() * 2);
        LocSetEntry entry;
        entry.placement = placement;
        entries.push_back(std::move(entry));
    }
}

// The operations of the band phase over the square's cells.
class LocCellOps final : public SceneryCellOps {
public:
    // The input is held by reference, so it must outlive this object. BuildScenery meets that by
    // keeping the object local to one call.
    LocCellOps(const MapSquareBuildInput& input, WorldScene* scene) : m_input(input), m_scene(scene) {}

    void Remove(SceneEntity& cell) override { cell.OnRemove(); }
    // Answers true once per cell: the first call sets footprintRegistered, and later calls see it
    // and answer false.
    bool MarkFirstVisit(SceneEntity& cell) override
    {
        LocEntityManager* set = Set(cell);
        if (set == nullptr || set->footprintRegistered != 0) return false;
        set->footprintRegistered = 1;
        return true;
    }
    void AddChangedArea(SceneEntity& cell) override
    {
        const LocEntityManager* set = Set(cell);
        if (set == nullptr || m_scene == nullptr) return;
        m_scene->locFootprints.Add(set->squareX, set->squareZ, set->cellMinX, set->cellMinZ, set->cellMaxX,
                                   set->cellMaxZ);
    }
    // Without a WorldScene there is no record of changed areas, so the answer is the same as for
    // an empty one.
    bool ChangedAreasEmpty() const override { return m_scene == nullptr || m_scene->locFootprints.Records().empty(); }
    bool NearSceneryComplete() const override { return m_scene == nullptr || m_scene->allSquaresReady; }
    void ClearLevel(SceneEntity& cell, int32_t list) override
    {
        LocEntityManager* set = Set(cell);
        if (set == nullptr) return;
        set->tiers[size_t(list)].ClearLevel(*set, list);
        // The mark only rises here: clearing list 3 lifts a mark of 1 to 3, while clearing list 1
        // leaves a mark of 3 alone. Complete is the place that can lower it.
        if (set->detailMark < list) set->detailMark = uint8_t(list);
    }
    void CreateLocEntities(SceneEntity& cell, int32_t list) override
    {
        if (LocEntityManager* set = Set(cell)) set->tiers[size_t(list)].CreateLocEntities(*set, list);
    }
    bool BuildBatchedLocs(SceneEntity& cell, int32_t list, int32_t priority) override
    {
        LocEntityManager* set = Set(cell);
        if (set == nullptr) return true;
        // Without workers nothing can be batched, so a list counts as finished only when it holds
        // no placements.
        if (m_input.workers == nullptr) return set->tiers[size_t(list)].placements.empty();
        return set->tiers[size_t(list)].BuildBatchedLocs(*set, m_input.renderer, *m_input.workers, list, priority);
    }
    // Returns true when all single objects of the cell have their models, or when there are none.
    // A false means some are still outstanding, and the models are asked for again on the next
    // call.
    bool BuildEntities(SceneEntity& cell) override
    {
        LocEntityManager* set = Set(cell);
        if (set == nullptr) return true;
        // The special objects are created on the first call that finds none, so later calls reuse
        // them instead of adding a second set.
        if (set->standaloneLocs.empty() && !set->standalonePlacements.empty()) CreateSpecialEntities(*set);
        const bool nothing = set->tieredLocs.empty() && set->addedLocs.empty() && set->standaloneLocs.empty();
        if (nothing) return true;
        // This comes after the check for an empty cell, so a missing worker pool holds back only
        // cells that have something to build.
        if (m_input.workers == nullptr) return false;
        AssetWorkerPool& workers = *m_input.workers;
        // The loop runs over a copy of the list, which keeps the objects alive and the iteration
        // valid even if the cell's own list changes while models are built.
        const std::vector<std::shared_ptr<LocEntity>> tiered = set->tieredLocs;
        for (const auto& loc : tiered) {
            loc->BuildModel(m_input.renderer, m_input.definitions, workers, m_input.tick, set->variables);
        }
        bool built = std::all_of(tiered.begin(), tiered.end(),
                                 [](const std::shared_ptr<LocEntity>& loc) { return loc->builtDetail == 0; });
        // The call stands to the left of the && on purpose. With built first, an unfinished tiered
        // object would short-circuit the expression and the added and standalone objects would not
        // be advanced in this call.
        built = MapSquareLocSet::BuildLocs(*set, set->addedLocs, m_input.renderer, m_input.definitions, workers,
                                           m_input.tick) &&
                built;
        built = MapSquareLocSet::BuildLocs(*set, set->standaloneLocs, m_input.renderer, m_input.definitions, workers,
                                           m_input.tick) &&
                built;
        return built;
    }
    // Records the finished band on the cell and its batched groups, then brings the tiered
    // objects' nodes into the cell's subtree.
    void Complete(SceneEntity& cell, int32_t band) override
    {
        LocEntityManager* set = Set(cell);
        if (set == nullptr) return;
        set->detailMark = uint8_t(band);
        for (int32_t tier = MapSquareLocSet::kUsedTiers - 1; tier >= 0; --tier) {
            for (const auto& group : set->tiers[size_t(tier)].groups) {
                if (group) group->SetBuiltDetail(uint8_t(band));
            }
        }
        if (set->node == nullptr) return;
        for (const auto& loc : set->tieredLocs) {
            // Only a node without a parent is attached, so completing the same cell again does not
            // attach it twice.
            if (loc->node != nullptr && loc->node->GetParent() == nullptr) set->node->AddChild(loc->node);
        }
        // Bounds are updated after the nodes are attached, so that the new children are taken into
        // account.
        set->node->UpdateSubtreeBounds(true);
    }

private:
    // Gives null for an entity that is not a LocEntityManager. The operations that use it must
    // test for that before touching the cell.
    static LocEntityManager* Set(SceneEntity& cell) { return dynamic_cast<LocEntityManager*>(&cell); }

    // One object per special placement, under the cell's node.
    void CreateSpecialEntities(LocEntityManager& set)
    {
        for (const auto& placement : set.standalonePlacements) {
            const LocPlacementRecord& record = *placement;
            auto* locNode = new SceneNode(8);
            // The object receives its tile twice, in the world and within the cell: for square 50,
            // tile 20 and a cell starting at tile 16, these are 3220 and 4.
            std::shared_ptr<LocEntity> loc = LocEntity::CreatePooled(
                locNode, set.scene, TileOf(record.level), record.locId, record.transform, record.isShape2,
                uint8_t(record.onGround == 0), set.squareX * kSquareTiles + TileOf(record.tileX),
                set.squareZ * kSquareTiles + TileOf(record.tileZ), TileOf(record.tileX) - set.cellMinX,
                TileOf(record.tileZ) - set.cellMinZ, record.supportLevel, record.decorOffset, record.isShape8);
            loc->definitions = set.definitions;
            loc->variables = set.variables;
            locNode->SetOwner(loc.get());
            if (set.standaloneLocs.size() == set.standaloneLocs.capacity()) {
                set.standaloneLocs.reserve(set.standaloneLocs.empty() ? 1 : set.standaloneLocs.size() * 2);
            }
            set.standaloneLocs.push_back(loc);
            if (set.node != nullptr) set.node->AddChild(locNode);
            loc->wantedDetail = 0;
        }
    }

    const MapSquareBuildInput& m_input;
    WorldScene* m_scene;
};

}  // namespace

bool MapSquareBuildSteps::Scenery(MapSquare& square, const MapSquareBuildInput& input)
{
    return square.BuildScenery(input) != 0;
}

// Fills placements from the square's files and returns false until every file has answered and
// every loc type is known. The order matters: the later steps dereference locType without a test,
// and the copies made for a templated square inherit what was worked out on their source records.
bool MapSquare::GatherScenery(const MapSquareBuildInput& input)
{
    placements.clear();
    const bool templated = chunkTemplate != nullptr;
    // What is read is kept until the loc types are in, so each file is read (and a bad one
    // logged) once per gathering.
    if (!sceneryGathering) sceneryGathering = std::make_unique<SceneryGathering>();
    SceneryGathering& kept = *sceneryGathering;
    // A plain square is treated as a single source, itself, so both kinds share the reading and
    // resolving code.
    const size_t sourceCount = templated ? chunkTemplate->sourceSquares.size() : 1;
    kept.sources.resize(sourceCount);
    kept.read.resize(sourceCount, 0);
    // Files 0 and 1 of the square (plain) or of every source square (templated); without a
    // store the square has no files and is gathered empty.
    bool pending = false;
    for (size_t i = 0; i < kept.sources.size() && input.store != nullptr; ++i) {
        if (kept.read[i] != 0) continue;
        const int32_t sourceX = templated ? chunkTemplate->sourceSquares[i].first : squareX;
        const int32_t sourceZ = templated ? chunkTemplate->sourceSquares[i].second : squareZ;
        // Only Pending leads to another attempt. Any other status marks the source as read, so one
        // that has no file is not asked for again and simply adds nothing.
        if (LoadSquarePlacements(kept.index, kept.sources[i], *input.store, sourceX, sourceZ) ==
            ArchiveStatus::Pending) {
            pending = true;
        } else {
            kept.read[i] = 1;
        }
    }
    if (pending) return false;

    bool resolved = true;
    for (auto& source : kept.sources) {
        // ResolveLocType stands before the && so that every placement is tried in each pass, even
        // after one has failed.
        for (const auto& placement : source) resolved = ResolveLocType(*placement, input.definitions) && resolved;
    }
    if (!resolved) return false;
    // The kept state is moved out and the member dropped, so a later gathering starts by reading
    // afresh.
    SceneryGathering gathering = std::move(kept);
    sceneryGathering.reset();

    for (const auto& decoration : gathering.index.decorations) {
        // A decoration takes its offset from a wall on the same level and tile. The lookup uses
        // the tiles as stored in the files, so it has to precede any move or rotation.
        const auto wall = gathering.index.walls.find(
            LocPlacementIndex::WallKey(decoration->level, decoration->tileX, decoration->tileZ));
        if (wall != gathering.index.walls.end() && wall->second->locType != nullptr) {
            decoration->decorOffset = wall->second->locType->shapeOffset;
        }
    }
    gathering.index.walls.clear();
    gathering.index.decorations.clear();

    WorldFootprintGround ground(scene.get());
    SquareTileFlags squares(scene.get());
    for (const auto& source : gathering.sources) {
        for (const auto& placement : source) {
            // The scan uses the level as stored, before BridgeLevel may change it further down.
            placement->supportLevel = placement->locType->ScanFootprintLevels(
                ground, &squares, int8_t(TileOf(placement->level)), squareX * kSquareTiles + TileOf(placement->tileX),
                squareZ * kSquareTiles + TileOf(placement->tileZ), placement->transform.rotation);
        }
    }

    const EntityWorld* world = scene.get();
    if (!templated) {
        placements = std::move(gathering.sources[0]);
        for (const auto& placement : placements) {
            // The flags are those of level 1 at the placement's tile whatever its own level is,
            // and -1 where no square is loaded.
            const int32_t flags = LevelOneFlags(world, squareX * kSquareTiles + TileOf(placement->tileX),
                                                squareZ * kSquareTiles + TileOf(placement->tileZ));
            placement->level = uint8_t(scenery::BridgeLevel(TileOf(placement->level), flags));
        }
        return true;
    }
    for (int32_t level = 0; level < world::kLevels; ++level) {
        for (int32_t i = 0; i < world::kChunksPerSide; ++i) {
            for (int32_t j = 0; j < world::kChunksPerSide; ++j) {
                // The template's cells are shifted by one on both axes, so chunk (0, 0) of the
                // square is stored at [1][1].
                const SquareChunkCell& cell = chunkTemplate->cells[level][i + 1][j + 1];
                if (cell.sourceLevel == -1) continue;
                if (cell.sourceIndex < 0 || size_t(cell.sourceIndex) >= gathering.sources.size()) continue;
                // The first tile of the chunk within its source square: a source zone of 53 gives
                // 53 & 7 = 5, so tiles 40 to 47 are taken.
                const int32_t chunkX = (cell.sourceZoneX & 7) * 8;
                const int32_t chunkZ = (cell.sourceZoneZ & 7) * 8;
                const int32_t turn = cell.rotation & 3;
                // The whole source list is scanned for each chunk, because the same source chunk
                // may be used by several cells or by none.
                for (const auto& source : gathering.sources[size_t(cell.sourceIndex)]) {
                    const int32_t x = TileOf(source->tileX), z = TileOf(source->tileZ);
                    if (TileOf(source->level) != cell.sourceLevel || x < chunkX || x > chunkX + 7 || z < chunkZ ||
                        z > chunkZ + 7) {
                        continue;
                    }
                    const auto footprint =
                        scenery::Footprint(source->locType->sizeX, source->locType->sizeZ, source->transform.rotation);
                    // The rotation works on the tile within the chunk and on the footprint as
                    // already turned by the object's own rotation. Using the type's plain sizes
                    // would misplace turned objects that are not square.
                    const auto moved = scenery::RotateInChunk(turn, x & 7, z & 7, footprint[0], footprint[1]);
                    if (!scenery::KeepsRotatedCopy(source->transform.shape, moved[0], moved[1])) continue;
                    // Each use needs its own record, since tile, level and rotation differ per
                    // chunk. Writing to the source would spoil it for the next cell that copies
                    // it.
                    std::shared_ptr<LocPlacementRecord> copy = LocPlacementPool().Create();
                    *copy = *source;
                    const int32_t tileX = i * 8 + moved[0];
                    const int32_t tileZ = j * 8 + moved[1];
                    // A tile of -1, from chunk 0 and a moved offset of -1, is stored as 255 and
                    // read back as -1 by TileOf. The flag lookup below uses the unnarrowed value.
                    copy->tileX = uint8_t(tileX);
                    copy->tileZ = uint8_t(tileZ);
                    const int32_t flags =
                        LevelOneFlags(world, squareX * kSquareTiles + tileX, squareZ * kSquareTiles + tileZ);
                    // The level starts from the chunk's place in this square, not from the level
                    // it was copied from.
                    copy->level = uint8_t(scenery::BridgeLevel(level, flags));
                    // The turns add up modulo four: rotation 3 turned by 2 gives 5 & 3, which is
                    // 1.
                    copy->transform.rotation = uint8_t((source->transform.rotation + turn) & 3);
                    // The copy starts without a detail list, dropping any tier of the source.
                    // Distribute sets it for placements that go into one.
                    copy->tier = scenery::kNoDetailList;
                    placements.push_back(std::move(copy));
                }
            }
        }
    }
    return true;
}

// Brings the grid to the size the square needs and fills its empty slots. The placements must be
// gathered first, because each new cell is given its share as it is made.
void MapSquare::CreateSceneryCells(const MapSquareBuildInput& input)
{
    // The scene's context is the player's variable domain: the loc variants switch on it.
    auto* variables = static_cast<VarDomain*>(input.context);
    const bool templated = chunkTemplate != nullptr;
    const int32_t side = scenery::CellsPerSide(templated);
    // Sets of rows or entries beyond the grid's size leave the square like any released one.
    for (size_t i = size_t(side); i < sceneryCells.size(); ++i) {
        for (auto& cell : sceneryCells[i]) ReleaseSceneryCell(cell);
    }
    // Surplus cells have to be released before this shrink, which would otherwise drop them
    // without passing through ReleaseSceneryCell.
    sceneryCells.resize(size_t(side));
    for (auto& row : sceneryCells) {
        for (size_t j = size_t(side); j < row.size(); ++j) ReleaseSceneryCell(row[j]);
        row.resize(size_t(side));
    }
    for (int32_t i = 0; i < side; ++i) {
        for (int32_t j = 0; j < side; ++j) {
            auto& slot = sceneryCells[size_t(i)][size_t(j)];
            // A cell that already exists is kept as it is and receives no placements from this
            // pass.
            if (slot != nullptr) continue;
            const scenery::CellTiles tiles = scenery::CellTileRange(i, j, templated);
            auto* cellNode = new SceneNode(8);
            auto set = std::make_shared<LocEntityManager>(cellNode, scene, input.definitions, variables, squareX,
                                                          squareZ, tiles.minX, tiles.minZ, tiles.maxX, tiles.maxZ);
            for (int32_t list = scenery::kDetailLists - 1; list >= 0; --list) {
                set->tiers[size_t(list)] = MapSquareLocSet{};
            }
            // The tile range includes its maximum, hence the + 1: tiles 0 to 15 span 16 tiles. The
            // box starts at the node's origin, as the position set below already carries the
            // offset in the square.
            cellNode->SetLocalBounds(AABB{{0.0f, 0.0f, 0.0f},
                                          {float((tiles.maxX + 1 - tiles.minX) * kTileUnits), kCellHeight,
                                           float((tiles.maxZ + 1 - tiles.minZ) * kTileUnits)}});
            cellNode->MarkDirty(NodeBoundsChanged);
            // Sized for the extreme case in which every placement of the square is a special one
            // of this cell.
            set->standalonePlacements.reserve(placements.size());
            Distribute(*set, placements, scene.get());
            // The node gets a plain pointer to the cell, while the shared ownership stays with the
            // grid slot filled below.
            cellNode->SetOwner(set.get());
            cellNode->SetPosition(Vector3{float(tiles.minX * kTileUnits), 0.0f, float(tiles.minZ * kTileUnits)});
            cellNode->MarkDirty(kNodePositionChanged);
            if (node != nullptr) node->AddChild(cellNode);
            slot = std::move(set);
        }
    }
}

// Returns 0 while the placements are still being gathered, and after that whatever the band phase
// reports. The caller treats any value but 0 as finished.
int32_t MapSquare::BuildScenery(const MapSquareBuildInput& input)
{
    const int32_t band = wantedDetail;
    // A square beyond the last band needs no scenery, so the step counts as finished. Existing
    // cells are cleared unless the input asks to retain them.
    if (band > 4 || band > input.sceneryBands.maximumBand) {
        if (input.retainMode == 0) ClearScenery();
        return 1;
    }
    if (!sceneryDistributed || sceneryCells.empty()) {
        // Leaving here keeps sceneryDistributed false, so the next call resumes the gathering. The
        // flag is set only after the cells exist.
        if (!GatherScenery(input)) return 0;
        CreateSceneryCells(input);
        sceneryDistributed = true;
    }
    SceneryBandInput bands;
    bands.camera = input.camera;
    bands.edgeMask = input.edgeMask;
    bands.retain = input.retainMode != 0;
    bands.batched = input.batched;
    bands.thresholds = input.sceneryBands;
    // The cast gives null if the scene is absent or not a WorldScene, a case the cell operations
    // handle themselves.
    LocCellOps cells(input, dynamic_cast<WorldScene*>(scene.get()));
    return BuildSceneryBands(bands, cells);
}

}  // namespace mrv
