// The square's static scenery step over the real archive store and the loopback content
// server: the cell grid made for a square without placement files (plain and templated), the
// held files, the square beyond the bands, and the environment re-sourcing over that grid:
// the chunk cell comparison, the per-chunk release, release all, and the previous ground,
// layer and environment record kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareWaterJob.h"
#include "client/renderer/SceneRenderer.h"
#include "client/scene/ChunkGridSource.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/renderer/models/Model.h"
#include "client/scene/world/BatchedLocBuildJob.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/MapArchiveSupport.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"

namespace mrv {
namespace {

using test::kSquare;
// Squares of the standard set's map archive without any placement file.
constexpr int32_t kEmptyX = 40, kEmptyZ = 40;

// A template whose chunks all copy chunk (0, 0) of level 0 of the empty square.
std::shared_ptr<SquareChunkTemplate> EmptySourceTemplate()
{
    auto grid = std::make_shared<SquareChunkTemplate>();
    grid->sourceSquares = {{kEmptyX, kEmptyZ}};
    for (int32_t level = 0; level < world::kLevels; ++level) {
        for (int32_t row = 1; row <= 8; ++row) {
            for (int32_t column = 1; column <= 8; ++column) {
                SquareChunkCell& cell = grid->cells[level][row][column];
                cell.sourceLevel = level == 0 ? 0 : -1;
                cell.sourceZoneX = kEmptyX * 8;
                cell.sourceZoneZ = kEmptyZ * 8;
            }
        }
    }
    return grid;
}

class MapSquareScenery : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        if (square) square->OnRemove();
        square.reset();
        harness.reset();
        SceneNodeRegistry::Destroy();
    }
    bool Serve(const std::vector<std::string>& switches = {})
    {
        return test::ServeMapArchive(server, harness, switches);
    }
    void MakeSquare(std::shared_ptr<SquareChunkTemplate> chunks, std::shared_ptr<EntityWorld> scene = nullptr)
    {
        auto* node = new SceneNode(8);
        node->SetPosition({kEmptyX * kSquare, 0.0f, kEmptyZ * kSquare});
        square = std::make_shared<MapSquare>(node, std::move(scene), kEmptyX, kEmptyZ, std::move(chunks));
        node->SetOwner(square.get());
        square->wantedDetail = 0;
    }
    MapSquareBuildInput Input() const
    {
        MapSquareBuildInput input;
        input.store = harness->store.get();
        // Near the square's corner, inside cell (0, 0)'s box.
        input.camera = {kEmptyX * kSquare + 1000.0f, 100.0f, kEmptyZ * kSquare + 1000.0f};
        input.sceneryBands.limits = {16384, 32768, 49152, 65536, 65536};
        return input;
    }
    // Calls the step until it answers 1 (at most while the store answers within its time).
    bool BuildUntilDone(const MapSquareBuildInput& input)
    {
        return harness->TickUntil([&] { return square->BuildScenery(input) == 1; });
    }
    LocEntityManager* Set(size_t row, size_t column) const
    {
        return dynamic_cast<LocEntityManager*>(square->sceneryCells[row][column].get());
    }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::shared_ptr<MapSquare> square;
};

TEST_F(MapSquareScenery, APlainSquareWithoutFilesGetsSixteenEmptyCellsAndIsDoneOnceTheirBandsAreBuilt)
{
    ASSERT_TRUE(Serve());
    MakeSquare(nullptr);
    ASSERT_TRUE(BuildUntilDone(Input()));
    EXPECT_TRUE(square->sceneryDistributed);
    EXPECT_TRUE(square->placements.empty());
    ASSERT_EQ(square->sceneryCells.size(), 4u);
    EXPECT_EQ(square->node->ChildCount(), 16u);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(square->sceneryCells[i].size(), 4u);
        for (size_t j = 0; j < 4; ++j) {
            LocEntityManager* set = Set(i, j);
            ASSERT_NE(set, nullptr) << i << ", " << j;
            EXPECT_EQ(set->kind, kEntityLocManager);
            EXPECT_EQ(set->cellMinX, int32_t(i) * 16);
            EXPECT_EQ(set->cellMaxX, int32_t(i) * 16 + 15);
            EXPECT_EQ(set->cellMinZ, int32_t(j) * 16);
            EXPECT_EQ(set->cellMaxZ, int32_t(j) * 16 + 15);
            EXPECT_EQ(set->squareX, kEmptyX);
            for (const auto& tier : set->tiers) EXPECT_TRUE(tier.placements.empty());
            EXPECT_TRUE(set->standalonePlacements.empty());
            ASSERT_NE(set->node, nullptr);
            EXPECT_EQ(set->node->GetParent(), square->node);
            EXPECT_EQ(set->node->GetOwner(), static_cast<ISceneNodeOwner*>(set));
            EXPECT_EQ(set->node->GetPosition().x, float(i * 16 * 512));
            EXPECT_EQ(set->node->GetPosition().z, float(j * 16 * 512));
            const AABB& box = set->node->GetLocalBounds();
            EXPECT_EQ(box.max.x - box.min.x, 8192.0f);
            EXPECT_EQ(box.max.y, 32768.0f);
            // Lists complete for the requested band.
            EXPECT_EQ(set->builtDetail, set->wantedDetail);
            EXPECT_EQ(set->detailMark, set->wantedDetail);
        }
    }
    // Bands by hand from the camera at (1000, 1000) of the square: (0, 0) holds it; (3, 0) lies
    // 24576 - 1000 = 23576 away (T0 16384 <= d < T1 32768); (2, 2) at 15384 x sqrt 2 = 21756;
    // (3, 3) at 23576 x sqrt 2 = 33341.
    EXPECT_EQ(Set(0, 0)->wantedDetail, 0);
    EXPECT_EQ(Set(2, 0)->wantedDetail, 0);
    EXPECT_EQ(Set(3, 0)->wantedDetail, 1);
    EXPECT_EQ(Set(2, 2)->wantedDetail, 1);
    EXPECT_EQ(Set(3, 3)->wantedDetail, 2);
    EXPECT_EQ(square->nearCellsComplete, 1);

    // The grid stays: a second call makes no new sets.
    LocEntityManager* first = Set(1, 2);
    EXPECT_EQ(square->BuildScenery(Input()), 1);
    EXPECT_EQ(Set(1, 2), first);
}

// A batched group of a tier as the cell keeps it: it only records the level it was given.
class DetailGroup final : public LocBatchGroup {
public:
    bool FindInstance(int32_t, int32_t, int32_t, uint8_t, LocInstanceView&) override { return false; }
    bool FindInstanceById(int32_t, int32_t, int32_t, int32_t, LocInstanceView&) override { return false; }
    bool HideInstance(int32_t, int32_t, int32_t, int32_t, uint8_t) override { return false; }
    bool RestoreInstance(int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override { return false; }
    void RestoreInstancesIn(int32_t, float, float, float, float) override {}
    bool ModelBuilt() const override { return true; }
    bool MaterialsReady() const override { return true; }
    void OnRemove() override {}
    SceneNode* GroupNode() const override { return nullptr; }
    void SetBuiltDetail(uint8_t detail) override { builtDetail = detail; }
    uint8_t builtDetail = 6;
};

// A cell that completes its band again hands that band to the batched groups of its kept tiers.
TEST_F(MapSquareScenery, ACompletedCellGivesItsBandToTheGroupsOfItsTiers)
{
    ASSERT_TRUE(Serve());
    MakeSquare(nullptr);
    ASSERT_TRUE(BuildUntilDone(Input()));
    LocEntityManager* cell = Set(3, 3);
    ASSERT_EQ(cell->wantedDetail, 2);  // as the band table above works out
    std::vector<std::shared_ptr<DetailGroup>> groups;
    for (int32_t tier : {2, 4}) {
        groups.push_back(std::make_shared<DetailGroup>());
        cell->tiers[size_t(tier)].groups.push_back(groups.back());
    }
    cell->builtDetail = 6;
    ASSERT_TRUE(BuildUntilDone(Input()));
    EXPECT_EQ(cell->builtDetail, 2);
    for (const auto& group : groups) EXPECT_EQ(group->builtDetail, 2);
}

TEST_F(MapSquareScenery, WithoutAStoreASquareHasNoFilesAndGetsEmptyCells)
{
    MakeSquare(EmptySourceTemplate());
    MapSquareBuildInput input;
    input.sceneryBands.limits = {16384, 32768, 49152, 65536, 65536};
    input.sceneryBands.forcedBand = 1;
    EXPECT_EQ(square->BuildScenery(input), 1);
    ASSERT_EQ(square->sceneryCells.size(), 8u);
    EXPECT_EQ(square->sceneryCells[7][7]->builtDetail, 1);
}

TEST_F(MapSquareScenery, HeldFilesKeepTheStepAtZeroWithoutCells)
{
    // Square (20, 20) of the set has placement files; its group is held back.
    ASSERT_TRUE(Serve({"--hold", "5/" + std::to_string(MapSquareGroup(20, 20))}));
    auto* node = new SceneNode(8);
    square = std::make_shared<MapSquare>(node, nullptr, 20, 20, nullptr);
    square->wantedDetail = 0;
    for (int i = 0; i < 40; ++i) {
        harness->Tick();
        ASSERT_EQ(square->BuildScenery(Input()), 0);
    }
    EXPECT_TRUE(square->sceneryCells.empty());
    EXPECT_FALSE(square->sceneryDistributed);
}

TEST_F(MapSquareScenery, TheFirstVisitsFillTheChangedAreaListAndHoldTheAnswerOfThatCall)
{
    ASSERT_TRUE(Serve());
    auto scene = std::make_shared<WorldScene>();
    scene->allSquaresReady = true;
    MakeSquare(nullptr, scene);
    const MapSquareBuildInput input = Input();
    int32_t answer = -1;
    ASSERT_TRUE(harness->TickUntil([&] {
        answer = square->BuildScenery(input);
        return square->sceneryDistributed;
    }));
    // The cells after the first one were processed while the list held its rectangle.
    EXPECT_EQ(answer, 0);
    // Every cell's rectangle, once: world tile 40 x 64 + 16 i, width and length 15.
    const auto& areas = scene->locFootprints.Records();
    ASSERT_EQ(areas.size(), 16u);
    EXPECT_EQ(areas[0].tileX, 2560);
    EXPECT_EQ(areas[0].tileZ, 2560);
    EXPECT_EQ(areas[5].tileX, 2576);
    EXPECT_EQ(areas[5].tileZ, 2576);
    EXPECT_EQ(areas[5].width, 15);
    EXPECT_EQ(areas[5].length, 15);
    // Every cell reached its band: nothing is processed and nothing added again.
    EXPECT_EQ(square->BuildScenery(input), 1);
    EXPECT_EQ(areas.size(), 16u);
    // A re-evaluation after an emptied cell processes that cell while the list is not empty.
    LocEntityManager* cell = Set(1, 1);
    cell->OnRemove();
    square->reevaluateCells = 1;
    EXPECT_EQ(square->BuildScenery(input), 0);
    EXPECT_EQ(areas.size(), 17u);
    // Emptied again over an empty list: its new first visit is the one rectangle and holds the
    // answer; the next call has nothing to process.
    scene->locFootprints.Clear();
    cell->OnRemove();
    square->reevaluateCells = 1;
    EXPECT_EQ(square->BuildScenery(input), 0);
    EXPECT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].tileX, 2576);
    EXPECT_EQ(square->BuildScenery(input), 1);
}

TEST_F(MapSquareScenery, FarCellsWaitUntilTheSceneReportsItsNearSceneryComplete)
{
    ASSERT_TRUE(Serve());
    auto scene = std::make_shared<WorldScene>();
    scene->allSquaresReady = false;
    MakeSquare(nullptr, scene);
    const MapSquareBuildInput input = Input();
    ASSERT_TRUE(harness->TickUntil([&] {
        (void)square->BuildScenery(input);
        return square->sceneryDistributed;
    }));
    scene->locFootprints.Clear();
    // Cell (3, 0) has band 1 (above): untouched while the near scenery is incomplete; the near
    // cells (band 0) are built meanwhile.
    EXPECT_EQ(square->BuildScenery(input), 0);
    EXPECT_EQ(Set(3, 0)->wantedDetail, 1);
    EXPECT_EQ(Set(3, 0)->builtDetail, LocEntityManager::kNoDetail);
    EXPECT_EQ(Set(3, 0)->footprintRegistered, 0);
    EXPECT_EQ(Set(0, 0)->builtDetail, 0);
    EXPECT_EQ(square->nearCellsComplete, 1);
    scene->allSquaresReady = true;
    EXPECT_EQ(square->BuildScenery(input), 0) << "the far cells' first visits fill the list";
    EXPECT_EQ(Set(3, 0)->builtDetail, 1);
    scene->locFootprints.Clear();
    EXPECT_EQ(square->BuildScenery(input), 1);
}

TEST_F(MapSquareScenery, FarScenerySurvivesOnlyInRetainModeBeyondTheBands)
{
    ASSERT_TRUE(Serve());
    MakeSquare(nullptr);
    ASSERT_TRUE(BuildUntilDone(Input()));
    ASSERT_EQ(square->sceneryCells.size(), 4u);
    MapSquareBuildInput input = Input();
    input.sceneryBands.maximumBand = 1;
    square->wantedDetail = 2;
    input.retainMode = 1;
    EXPECT_EQ(square->BuildScenery(input), 1);
    EXPECT_EQ(square->sceneryCells.size(), 4u);
    input.retainMode = 0;
    EXPECT_EQ(square->BuildScenery(input), 1);
    EXPECT_TRUE(square->sceneryCells.empty());
    EXPECT_EQ(square->node->ChildCount(), 0u);
    // Back in range, the grid is made again.
    square->wantedDetail = 0;
    EXPECT_TRUE(BuildUntilDone(Input()));
    EXPECT_EQ(square->sceneryCells.size(), 4u);
}

TEST_F(MapSquareScenery, ATemplatedSquareGetsSixtyFourCellsOfEightTiles)
{
    ASSERT_TRUE(Serve());
    MakeSquare(EmptySourceTemplate());
    ASSERT_TRUE(BuildUntilDone(Input()));
    ASSERT_EQ(square->sceneryCells.size(), 8u);
    EXPECT_EQ(square->node->ChildCount(), 64u);
    for (size_t i = 0; i < 8; ++i) {
        ASSERT_EQ(square->sceneryCells[i].size(), 8u);
        for (size_t j = 0; j < 8; ++j) {
            LocEntityManager* set = Set(i, j);
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->cellMinX, int32_t(i) * 8);
            EXPECT_EQ(set->cellMaxZ, int32_t(j) * 8 + 7);
            EXPECT_EQ(set->node->GetLocalBounds().max.z - set->node->GetLocalBounds().min.z, 4096.0f);
        }
    }
}

// The standard set's squares and loc types served to a definition manager and the store.
class MapSquareServedScenery : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        if (square) square->OnRemove();
        square.reset();
        if (scene) scene->Reset();
        scene.reset();
        SceneNodeRegistry::Destroy();
    }
    bool Start()
    {
        if (!served.Start(MRV_CONTENT_STANDARD_DIR)) return false;
        const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
        if (archive == nullptr) return false;
        return served.store->TickUntil([&] {
            served.manager->Update();
            if (!served.store->store->IsIndexReady(*archive)) {
                served.store->store->RequestIndex(archive->number, *archive);
                return false;
            }
            return served.manager->IsLoadingComplete() && served.manager->Locs() != nullptr;
        });
    }
    // A square of the scene's grid, with a ready ground whose level-1 flags are bridge flags on
    // the tiles of the rectangle.
    void MakeSquare(int32_t x, int32_t z, int32_t bridgeX0, int32_t bridgeX1, int32_t bridgeZ0, int32_t bridgeZ1,
                    std::shared_ptr<SquareChunkTemplate> chunks = nullptr)
    {
        scene = std::make_shared<WorldScene>();
        scene->allSquaresReady = true;
        scene->SetGridBounds(x, z, x, z);
        auto* node = new SceneNode(8);
        node->SetPosition({x * kSquare, 0.0f, z * kSquare});
        square = std::make_shared<MapSquare>(node, scene, x, z, chunks);
        node->SetOwner(square.get());
        square->wantedDetail = 0;
        auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        TileByteGrid flat(66, std::vector<uint8_t>(66, 0));
        TileByteGrid bridge = flat;
        for (int32_t tx = bridgeX0; tx <= bridgeX1; ++tx) {
            for (int32_t tz = bridgeZ0; tz <= bridgeZ1; ++tz) bridge[size_t(tx + 1)][size_t(tz + 1)] = 0x02;
        }
        ground->tileFlags = {std::make_shared<TileByteGrid>(flat), std::make_shared<TileByteGrid>(bridge),
                             std::make_shared<TileByteGrid>(flat), std::make_shared<TileByteGrid>(flat)};
        ground->wantedDetail = 0;
        ground->builtDetail = 0;
        square->newestGround = ground;
        scene->MutableCell(x, z)->square = square;
    }
    MapSquareBuildInput Input() const
    {
        MapSquareBuildInput input;
        input.store = served.store->store.get();
        input.definitions = served.manager.get();
        input.camera = {square->squareX * kSquare + 1000.0f, 100.0f, square->squareZ * kSquare + 1000.0f};
        input.sceneryBands.limits = {16384, 32768, 49152, 65536, 65536};
        input.sceneryBands.forcedBand = 4;
        return input;
    }
    bool Distribute()
    {
        const MapSquareBuildInput input = Input();
        return served.store->TickUntil([&] {
            (void)square->BuildScenery(input);
            return square->sceneryDistributed;
        });
    }
    LocEntityManager& Set(size_t row, size_t column) const
    {
        return *dynamic_cast<LocEntityManager*>(square->sceneryCells[row][column].get());
    }
    // (loc id, x, z, shape) of a list's entries, in order.
    static std::vector<std::array<int32_t, 4>> Entries(const LocEntityManager& set, int32_t list)
    {
        std::vector<std::array<int32_t, 4>> out;
        for (const LocSetEntry& entry : set.tiers[size_t(list)].placements) {
            out.push_back({entry.placement->locId, entry.placement->tileX, entry.placement->tileZ,
                           entry.placement->transform.shape});
        }
        return out;
    }

    test::ServedDefinitions served;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
};

using Entry = std::array<int32_t, 4>;

TEST_F(MapSquareServedScenery, ThePlacementsOfAPlainSquareGoToTheListsOfTheirCells)
{
    ASSERT_TRUE(Start());
    MakeSquare(21, 20, -1, -2, -1, -2);
    ASSERT_TRUE(Distribute());
    // Square (21, 20) of the set (tools/contentpack/standard/content.py): file 0 holds loc 0
    // shape 2 at (8, 8) (with its shape-23 copy), loc 0 shape 8 at (9, 8) (with its shape-24
    // copy) and loc 1 shape 5 at (63, 63) on level 3; file 1 loc 2 (2 x 2) shape 10 at (30, 30)
    // and loc 3 shape 22 at (1, 1). The locs keep detail class 5 and selector 0, so walls (2, 23)
    // go to list 2, shapes 5, 8, 22 and 24 to list 0, and the 2 x 2 shape-10 object, with no
    // other square in the grid than its own (flags 0 on its level), to list 2 as not enclosed.
    ASSERT_EQ(square->placements.size(), 7u);
    EXPECT_EQ(Entries(Set(0, 0), 2), (std::vector<Entry>{{0, 8, 8, 2}, {0, 8, 8, 23}}));
    EXPECT_EQ(Entries(Set(0, 0), 0), (std::vector<Entry>{{0, 9, 8, 8}, {0, 9, 8, 24}, {3, 1, 1, 22}}));
    EXPECT_EQ(Entries(Set(1, 1), 2), (std::vector<Entry>{{2, 30, 30, 10}}));
    EXPECT_TRUE(Entries(Set(1, 1), 0).empty());
    EXPECT_EQ(Entries(Set(3, 3), 0), (std::vector<Entry>{{1, 63, 63, 5}}));
    size_t entries = 0;
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            for (const auto& tier : Set(i, j).tiers) entries += tier.placements.size();
        }
    }
    EXPECT_EQ(entries, 7u);
    EXPECT_EQ(square->placements[0]->tier, 2);
    EXPECT_EQ(square->placements[2]->tier, 0);
    for (const auto& placement : square->placements) EXPECT_NE(placement->locType, nullptr);
}

TEST_F(MapSquareServedScenery, TheBandMakesAndDropsTheObjectsOfEachList)
{
    ASSERT_TRUE(Start());
    MakeSquare(21, 20, -1, -2, -1, -2);
    ASSERT_TRUE(Distribute());
    LocEntityManager& cell = Set(0, 0);
    // The objects of cell (0, 0) by list: two in list 2 and three in list 0 (above).
    auto count = [&](int32_t list) {
        return std::count_if(cell.tieredLocs.begin(), cell.tieredLocs.end(),
                             [&](const std::shared_ptr<LocEntity>& loc) { return loc->tier == list; });
    };
    MapSquareBuildInput input = Input();
    // Forced band 4 at distribution: lists 4 (empty) only.
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ(count(0), 0);
    EXPECT_EQ(cell.wantedDetail, 4);
    // Forced band 2: lists 2 to 4 made, 0 and 1 cleared.
    input.sceneryBands.forcedBand = 2;
    square->reevaluateCells = 1;
    (void)square->BuildScenery(input);
    EXPECT_EQ(cell.wantedDetail, 2);
    EXPECT_EQ(count(2), 2);
    EXPECT_EQ(count(0), 0);
    // Band 0: list 0 too.
    input.sceneryBands.forcedBand = 0;
    square->reevaluateCells = 1;
    (void)square->BuildScenery(input);
    EXPECT_EQ(count(2), 2);
    EXPECT_EQ(count(0), 3);
    // The objects build only with a renderer: the cell stays at its old band and the step at 0.
    EXPECT_NE(cell.builtDetail, 0);
    EXPECT_EQ(square->BuildScenery(input), 0);
    // Band 3 in retain mode clears nothing; without it lists 0 to 2 go.
    input.sceneryBands.forcedBand = 3;
    input.retainMode = 1;
    square->reevaluateCells = 1;
    (void)square->BuildScenery(input);
    EXPECT_EQ(count(2), 2);
    EXPECT_EQ(count(0), 3);
    input.retainMode = 0;
    square->reevaluateCells = 1;
    (void)square->BuildScenery(input);
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ(count(0), 0);
    // Nothing left to build: the cell completes at band 3, its cleared band with it.
    EXPECT_EQ(cell.builtDetail, 3);
    EXPECT_EQ(cell.detailMark, 3);
}

TEST_F(MapSquareServedScenery, PlacementsOnBridgeTilesMoveDownALevel)
{
    ASSERT_TRUE(Start());
    // Square (22, 20): loc 1 shape 10 at (20, 32) and loc 2 shape 0 at (40, 31), both on level
    // 0 of tiles whose level-1 flags carry the bridge bit here; (40, 31) is left off the bridge.
    MakeSquare(22, 20, 10, 39, 30, 34);
    ASSERT_TRUE(Distribute());
    ASSERT_EQ(square->placements.size(), 2u);
    EXPECT_EQ(int8_t(square->placements[0]->level), -1);
    EXPECT_EQ(square->placements[1]->level, 0);
}

TEST_F(MapSquareServedScenery, TheBatchSnapshotRaisesTheRenderLevelOnlyOnALoadedBridgeTile)
{
    ASSERT_TRUE(Start());
    // Square (22, 20) as above: loc 1 at (20, 32) on the bridge (moved to level -1), loc 2 at
    // (40, 31) beside it.
    MakeSquare(22, 20, 10, 39, 30, 34);
    ASSERT_TRUE(Distribute());
    auto model = std::make_shared<Model>();
    model->buildState = ModelBuildState::RenderPiecesBuilt;
    model->emitterPoints.push_back(std::make_shared<ModelParticlePoint>());
    struct Found {
        LocEntityManager* cell;
        int32_t list;
    };
    std::vector<Found> lists;
    for (const auto& row : square->sceneryCells) {
        for (const auto& entity : row) {
            auto* cell = dynamic_cast<LocEntityManager*>(entity.get());
            for (int32_t list = 0; cell != nullptr && list < int32_t(cell->tiers.size()); ++list) {
                if (cell->tiers[size_t(list)].placements.empty()) continue;
                for (LocSetEntry& entry : cell->tiers[size_t(list)].placements) entry.modelRequest.result = model;
                lists.push_back({cell, list});
            }
        }
    }
    // (loc id, level, render level) of every snapshot item.
    const auto snapshot = [&] {
        std::vector<std::array<int32_t, 3>> items;
        for (const Found& f : lists) {
            BatchedLocBuildJob job(nullptr, 32768, *f.cell, f.list, 22, 20);
            EXPECT_EQ(job.Update(nullptr, nullptr), ArchiveStatus::Ready);
            for (const LocBuildItem& item : job.State()->items) items.push_back({item.locId, item.level, item.renderLevel});
        }
        std::sort(items.begin(), items.end());
        return items;
    };
    using Item = std::array<int32_t, 3>;
    EXPECT_EQ(snapshot(), (std::vector<Item>{{1, -1, 0}, {2, 0, 0}}));
    // The square gone from the scene's grid: its tiles are no longer loaded, nothing is raised.
    scene->MutableCell(22, 20)->square.reset();
    EXPECT_EQ(snapshot(), (std::vector<Item>{{1, -1, -1}, {2, 0, 0}}));
    scene->MutableCell(22, 20)->square = square;
}

TEST_F(MapSquareServedScenery, ATemplatedChunkCopiesItsSourceChunkTurned)
{
    ASSERT_TRUE(Start());
    // Chunk (2, 5) of level 0 copies chunk (1, 1) of square (21, 20) turned once; the rest is
    // empty.
    auto chunks = std::make_shared<SquareChunkTemplate>();
    chunks->sourceSquares = {{21, 20}};
    chunks->cells[0][3][6] = {0, 21 * 8 + 1, 20 * 8 + 1, 1, 0};
    MakeSquare(30, 30, -1, -2, -1, -2, chunks);
    ASSERT_TRUE(Distribute());
    // Chunk (1, 1) holds (8, 8) shape 2 rotation 3, its shape-23 copy rotation 0, (9, 8) shape
    // 8 rotation 1 and its shape-24 copy rotation 3, all 1 x 1. One turn: (sx, sz) -> (sz,
    // 8 - sx - 1), so (0, 0) -> (0, 7) and (1, 0) -> (0, 6), at tiles (16, 47) and (16, 46);
    // rotations 0, 1, 2 and 0.
    ASSERT_EQ(square->placements.size(), 4u);
    const std::array<int32_t, 4> shapes{2, 23, 8, 24}, xs{16, 16, 16, 16}, zs{47, 47, 46, 46}, turns{0, 1, 2, 0};
    for (size_t k = 0; k < 4; ++k) {
        const LocPlacementRecord& p = *square->placements[k];
        EXPECT_EQ(p.transform.shape, shapes[k]) << k;
        EXPECT_EQ(p.tileX, xs[k]) << k;
        EXPECT_EQ(p.tileZ, zs[k]) << k;
        EXPECT_EQ(p.transform.rotation, turns[k]) << k;
        EXPECT_EQ(p.level, 0) << k;
    }
    ASSERT_EQ(square->sceneryCells.size(), 8u);
    EXPECT_EQ(Entries(Set(2, 5), 2), (std::vector<Entry>{{0, 16, 47, 2}, {0, 16, 47, 23}}));
    EXPECT_EQ(Entries(Set(2, 5), 0), (std::vector<Entry>{{0, 16, 46, 8}, {0, 16, 46, 24}}));
    EXPECT_TRUE(Entries(Set(1, 1), 0).empty());
}

// Files read under one template while the loc types load are not the files of the next one.
TEST_F(MapSquareServedScenery, ANewTemplateAppliedWhileGatheringReadsItsOwnSourceSquares)
{
    ASSERT_TRUE(Start());
    auto from = std::make_shared<SquareChunkTemplate>();
    from->sourceSquares = {{20, 20}};
    from->cells[0][3][6] = {0, 20 * 8 + 1, 20 * 8 + 1, 1, 0};
    MakeSquare(30, 30, -1, -2, -1, -2, from);
    // Without definitions the files are read and the loc types stay unresolved.
    MapSquareBuildInput input = Input();
    input.definitions = nullptr;
    ASSERT_TRUE(served.store->TickUntil([&] {
        EXPECT_EQ(square->BuildScenery(input), 0);
        return square->sceneryGathering != nullptr && square->sceneryGathering->read.size() == 1 &&
               square->sceneryGathering->read[0] == 1;
    }));
    // The template of the test above: chunk (1, 1) of square (21, 20) turned once.
    auto to = std::make_shared<SquareChunkTemplate>();
    to->sourceSquares = {{21, 20}};
    to->cells[0][3][6] = {0, 21 * 8 + 1, 20 * 8 + 1, 1, 0};
    square->ApplyEnvironment(to, false);
    ASSERT_TRUE(Distribute());
    ASSERT_EQ(square->placements.size(), 4u);
    const std::array<int32_t, 4> shapes{2, 23, 8, 24}, xs{16, 16, 16, 16}, zs{47, 47, 46, 46}, turns{0, 1, 2, 0};
    for (size_t k = 0; k < 4; ++k) {
        const LocPlacementRecord& p = *square->placements[k];
        EXPECT_EQ(p.transform.shape, shapes[k]) << k;
        EXPECT_EQ(p.tileX, xs[k]) << k;
        EXPECT_EQ(p.tileZ, zs[k]) << k;
        EXPECT_EQ(p.transform.rotation, turns[k]) << k;
    }
}

TEST_F(MapSquareServedScenery, ApplyKeepsTheObjectsOfUnchangedChunksAndReleasesThoseOfAChangedOne)
{
    ASSERT_TRUE(Start());
    auto chunks = std::make_shared<SquareChunkTemplate>();
    chunks->sourceSquares = {{21, 20}};
    chunks->cells[0][3][6] = {0, 21 * 8 + 1, 20 * 8 + 1, 1, 0};
    MakeSquare(30, 30, -1, -2, -1, -2, chunks);
    ASSERT_TRUE(Distribute());
    MapSquareBuildInput input = Input();
    input.sceneryBands.forcedBand = 0;
    square->reevaluateCells = 1;
    (void)square->BuildScenery(input);
    // The four copies of chunk (2, 5) stand as objects of its set.
    const std::shared_ptr<SceneEntity> set = square->sceneryCells[2][5];
    ASSERT_EQ(Set(2, 5).tieredLocs.size(), 4u);
    std::vector<std::shared_ptr<LocEntity>> objects = Set(2, 5).tieredLocs;

    // Chunk (0, 0) changes: the set of (2, 5) keeps its objects.
    auto other = std::make_shared<SquareChunkTemplate>(*chunks);
    other->cells[1][1][1] = {1, 21 * 8, 20 * 8, 0, 0};
    square->ApplyEnvironment(other, false);
    EXPECT_EQ(square->sceneryCells[0][0], nullptr);
    ASSERT_EQ(square->sceneryCells[2][5], set);
    EXPECT_EQ(Set(2, 5).tieredLocs, objects);

    // Now chunk (2, 5) changes: its set goes with its objects.
    auto changed = std::make_shared<SquareChunkTemplate>(*other);
    changed->cells[0][3][6].rotation = 2;
    square->ApplyEnvironment(changed, false);
    EXPECT_EQ(square->sceneryCells[2][5], nullptr);
    const LocEntityManager& released = *dynamic_cast<LocEntityManager*>(set.get());
    EXPECT_TRUE(released.tieredLocs.empty());
    for (const auto& loc : objects) EXPECT_EQ(loc.use_count(), 1) << "held by the test alone";
}

// Cell comparison on hand-built templates.
TEST(MapSquareChunkCells, CellsCompareBySourceLevelChunkAndLowRotationByte)
{
    struct Case {
        const char* what;
        SquareChunkCell a, b;
        bool same;
    };
    const Case cases[] = {
        {"only the source index differs", {0, 10, 11, 1, 0}, {0, 10, 11, 1, 3}, true},
        {"source level -1 against 0", {-1, 10, 11, 1, 0}, {0, 10, 11, 1, 0}, false},
        {"source level 0 against -1", {0, 10, 11, 1, 0}, {-1, 10, 11, 1, 0}, false},
        {"two empty cells, other fields apart", {-1, 1, 2, 3, 0}, {-1, 7, 8, 0, 2}, true},
        {"rotation apart above the low byte", {2, 10, 11, 0x101, 0}, {2, 10, 11, 0x201, 0}, true},
        {"rotation apart in the low byte", {2, 10, 11, 1, 0}, {2, 10, 11, 2, 0}, false},
        {"source chunk x apart", {1, 10, 11, 0, 0}, {1, 12, 11, 0, 0}, false},
        {"source chunk z apart", {1, 10, 11, 0, 0}, {1, 10, 12, 0, 0}, false},
        {"source level apart", {1, 10, 11, 0, 0}, {2, 10, 11, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SquareChunkTemplate a, b;
        a.cells[3][3][6] = c.a;
        b.cells[3][3][6] = c.b;
        EXPECT_EQ(MapSquare::SameChunkCell(a, b, 3, 3, 6), c.same) << c.what;
        auto square = std::make_shared<MapSquare>(nullptr, nullptr, 1, 1, std::make_shared<SquareChunkTemplate>(a));
        EXPECT_EQ(square->IsEnvironmentUnchanged(std::make_shared<SquareChunkTemplate>(b)), c.same) << c.what;
    }
    // Negative indexes and indexes outside both tables compare equal whatever the cells hold.
    SquareChunkTemplate a, b;
    b.cells[0][0][0].sourceLevel = 1;
    EXPECT_FALSE(MapSquare::SameChunkCell(a, b, 0, 0, 0));
    EXPECT_TRUE(MapSquare::SameChunkCell(a, b, -1, 0, 0));
    EXPECT_TRUE(MapSquare::SameChunkCell(a, b, 0, -1, 0));
    EXPECT_TRUE(MapSquare::SameChunkCell(a, b, 0, 0, -1));
    EXPECT_TRUE(MapSquare::SameChunkCell(a, b, 4, 0, 0));
    EXPECT_TRUE(MapSquare::SameChunkCell(a, b, 0, 10, 0));
    // The border (row 0) is not compared by the square.
    auto bordered = std::make_shared<MapSquare>(nullptr, nullptr, 1, 1, std::make_shared<SquareChunkTemplate>(a));
    EXPECT_TRUE(bordered->IsEnvironmentUnchanged(std::make_shared<SquareChunkTemplate>(b)));
    // A missing template on either side counts as changed.
    EXPECT_FALSE(bordered->IsEnvironmentUnchanged(nullptr));
    MapSquare plain(nullptr, nullptr, 1, 1, nullptr);
    EXPECT_FALSE(plain.IsEnvironmentUnchanged(std::make_shared<SquareChunkTemplate>(a)));
}

TEST_F(MapSquareScenery, ApplyReleasesOnlyTheSetsOfChangedChunks)
{
    ASSERT_TRUE(Serve());
    MakeSquare(EmptySourceTemplate());
    ASSERT_TRUE(BuildUntilDone(Input()));
    ASSERT_EQ(square->sceneryCells.size(), 8u);
    std::vector<std::vector<SceneEntity*>> before(8);
    for (size_t i = 0; i < 8; ++i) {
        for (size_t j = 0; j < 8; ++j) before[i].push_back(square->sceneryCells[i][j].get());
    }
    const std::shared_ptr<SceneEntity> released = square->sceneryCells[2][5];
    auto next = std::make_shared<SquareChunkTemplate>(*square->chunkTemplate);
    // Level 3, row 3, column 6: chunk (2, 5). The source index alone changes in chunk (4, 4).
    next->cells[3][3][6].sourceLevel = 3;
    next->cells[0][5][5].sourceIndex = 7;
    EXPECT_FALSE(square->IsEnvironmentUnchanged(next));
    square->ApplyEnvironment(next, false);

    EXPECT_EQ(square->sceneryCells[2][5], nullptr);
    EXPECT_EQ(released->node->GetParent(), nullptr);
    EXPECT_EQ(released->node->Flags() & kNodeParentChanged, kNodeParentChanged);
    EXPECT_EQ(released->builtDetail, LocEntityManager::kNoDetail);
    EXPECT_EQ(square->node->ChildCount(), 63u);
    for (size_t i = 0; i < 8; ++i) {
        for (size_t j = 0; j < 8; ++j) {
            if (i == 2 && j == 5) continue;
            EXPECT_EQ(square->sceneryCells[i][j].get(), before[i][j]) << i << ", " << j;
            EXPECT_EQ(square->sceneryCells[i][j]->builtDetail, square->sceneryCells[i][j]->wantedDetail);
        }
    }
    EXPECT_EQ(square->chunkTemplate, next);
    EXPECT_FALSE(square->sceneryDistributed);
    EXPECT_EQ(square->reevaluateCells, 1);
    EXPECT_EQ(square->builtDetail, SceneEntity::kNothingBuilt);

    // The next scenery step makes only the emptied slot again.
    ASSERT_TRUE(BuildUntilDone(Input()));
    ASSERT_NE(square->sceneryCells[2][5], nullptr);
    EXPECT_NE(square->sceneryCells[2][5], released);
    EXPECT_EQ(square->sceneryCells[0][0].get(), before[0][0]);
    EXPECT_EQ(square->node->ChildCount(), 64u);

    // Release all empties the grid; the next step makes every set again.
    square->ApplyEnvironment(std::make_shared<SquareChunkTemplate>(*next), true);
    EXPECT_TRUE(square->sceneryCells.empty());
    EXPECT_EQ(square->node->ChildCount(), 0u);
    ASSERT_TRUE(BuildUntilDone(Input()));
    EXPECT_EQ(square->sceneryCells.size(), 8u);
    EXPECT_EQ(square->node->ChildCount(), 64u);
    EXPECT_NE(square->sceneryCells[0][0].get(), before[0][0]);
}

TEST_F(MapSquareScenery, ApplyWithoutANewTemplateReleasesEverySet)
{
    ASSERT_TRUE(Serve());
    MakeSquare(EmptySourceTemplate());
    ASSERT_TRUE(BuildUntilDone(Input()));
    square->ApplyEnvironment(nullptr, false);
    EXPECT_TRUE(square->sceneryCells.empty());
    EXPECT_EQ(square->chunkTemplate, nullptr);
    // Now a plain square: sixteen cells.
    ASSERT_TRUE(BuildUntilDone(Input()));
    EXPECT_EQ(square->sceneryCells.size(), 4u);
}

TEST(MapSquareApply, TheNewestPartsBecomeThePreviousOnesAndTheOlderOnesGo)
{
    SceneNodeRegistry::Create();
    {
        auto* node = new SceneNode(8);
        auto square = std::make_shared<MapSquare>(node, nullptr, 3, 4, std::make_shared<SquareChunkTemplate>());
        node->SetOwner(square.get());
        auto attach = [&](SceneEntity& entity) {
            entity.node->SetOwner(&entity);
            node->AddChild(entity.node);
        };
        auto olderGround = MapSquareGeometryEntity::Create(new SceneNode(0), nullptr);
        auto newestGround = MapSquareGeometryEntity::Create(new SceneNode(0), nullptr);
        attach(*olderGround);
        attach(*newestGround);
        square->previousGround = olderGround;
        square->newestGround = newestGround;
        auto olderLayer = MapSquareLayerPool().Create(new SceneNode(8), nullptr, 3, 4, square->layerRecords);
        auto newestLayer = MapSquareLayerPool().Create(new SceneNode(8), nullptr, 3, 4, square->layerRecords);
        attach(*olderLayer);
        attach(*newestLayer);
        // A layer job still out on the workers at the apply.
        auto job = LayerJobBlockPool().Create(MapSquareWaterJob::kPriority, 3, 4, 0, square->layerRecords,
                                                  MapSquareWaterJob::kGridValue);
        newestLayer->job = job;
        square->previousLayer = olderLayer;
        square->newestLayer = newestLayer;
        auto olderRecord = MapSquareEnvironmentRecord::Create(3, 4, nullptr);
        auto newestRecord = MapSquareEnvironmentRecord::Create(3, 4, nullptr);
        square->previousEnvironment = olderRecord;
        square->newestEnvironment = newestRecord;
        square->completionReported = true;
        square->lightsBuilt = true;
        square->builtDetail = 0;
        ASSERT_EQ(node->ChildCount(), 4u);

        square->ApplyEnvironment(std::make_shared<SquareChunkTemplate>(), false);

        EXPECT_EQ(square->previousGround, newestGround);
        EXPECT_EQ(square->newestGround, nullptr);
        EXPECT_EQ(square->previousLayer, newestLayer);
        EXPECT_EQ(square->newestLayer, nullptr);
        EXPECT_EQ(square->previousEnvironment, newestRecord);
        EXPECT_EQ(square->newestEnvironment, nullptr);
        // The previous parts stay in the square's node; the older ones left it.
        EXPECT_EQ(newestGround->node->GetParent(), node);
        EXPECT_EQ(newestLayer->node->GetParent(), node);
        EXPECT_EQ(olderGround->node->GetParent(), nullptr);
        EXPECT_EQ(olderLayer->node->GetParent(), nullptr);
        EXPECT_EQ(node->ChildCount(), 2u);
        // Only this test holds the older parts now.
        EXPECT_EQ(olderGround.use_count(), 1);
        EXPECT_EQ(olderLayer.use_count(), 1);
        EXPECT_EQ(olderRecord.use_count(), 1);
        // The moved layer's job is dropped: it is never installed.
        EXPECT_TRUE(job->IsCancelled());
        EXPECT_EQ(newestLayer->job, nullptr);
        EXPECT_FALSE(square->completionReported);
        EXPECT_FALSE(square->lightsBuilt);
        EXPECT_EQ(square->builtDetail, SceneEntity::kNothingBuilt);
        square->OnRemove();
    }
    SceneNodeRegistry::Destroy();
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// The ground step with the real worker pool over a re-sourced square: no archive store, so
// every ground job ends with nothing to build and a ready entity without geometry.
TEST(MapSquareApplyGround, ThePreviousGroundStaysInTheSquareUntilTheRebuiltOneIsReady)
{
    SceneNodeRegistry::Create();
    {
        auto renderer = std::make_unique<SceneRenderer>(
            nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
        auto pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        auto* node = new SceneNode(8);
        auto square = std::make_shared<MapSquare>(node, nullptr, 21, 20, nullptr);
        MapSquareBuildInput input;
        input.renderer = renderer.get();
        input.workers = pool.get();
        auto stepUntilReady = [&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            int32_t band = 0;
            int32_t answer = 0;
            while ((answer = square->BuildGround(&band, input)) != 3 && std::chrono::steady_clock::now() < deadline) {
                // Until the new entity is ready the previous one stays in the square's node.
                if (square->previousGround) {
                    EXPECT_EQ(square->previousGround->node->GetParent(), node);
                }
                pool->PumpJobs();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                band = 0;
            }
            return answer;
        };
        ASSERT_EQ(stepUntilReady(), 3);
        auto& entities = MapSquareGeometryEntity::Pool();
        const int32_t live = entities.PooledLive() + entities.HeapLive();
        const std::shared_ptr<MapSquareGeometryEntity> built = square->newestGround;
        const SceneNode* builtNode = built->node;

        // A plain square stays plain: applied as changed.
        EXPECT_FALSE(square->IsEnvironmentUnchanged(nullptr));
        square->ApplyEnvironment(nullptr, false);
        EXPECT_EQ(square->previousGround, built);
        EXPECT_EQ(builtNode->GetParent(), node);
        ASSERT_EQ(stepUntilReady(), 3);
        ASSERT_NE(square->newestGround, nullptr);
        EXPECT_NE(square->newestGround, built);
        EXPECT_EQ(square->previousGround, nullptr);
        EXPECT_EQ(builtNode->GetParent(), nullptr);
        EXPECT_EQ(square->newestGround->node->GetParent(), node);
        EXPECT_EQ(node->ChildCount(), 1u);
        EXPECT_EQ(built.use_count(), 1);
        if (!SharedObjectPool<MapSquareGeometryEntity>::kPlain) {
            // The rebuilt entity took the place of the released one once this test lets go.
            EXPECT_EQ(entities.PooledLive() + entities.HeapLive(), live + 1);
        }
        square->OnRemove();
    }
    SceneNodeRegistry::Destroy();
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// The scene's re-sourcing over a templated square's cell grid: only the square whose chunk
// changed is applied, with the set of that chunk released; the same source again changes
// nothing; force releases every set.
TEST(WorldSceneEnvironmentSource, ASourceChangingOneChunkReleasesOnlyThatChunksSet)
{
    SceneNodeRegistry::Create();
    {
        auto scene = std::make_shared<WorldScene>();
        scene->SetGridBounds(1, 1, 1, 1);
        auto* node = new SceneNode(8);
        auto square = std::make_shared<MapSquare>(node, scene, 1, 1, nullptr);
        node->SetOwner(square.get());
        square->wantedDetail = 0;
        scene->MutableCell(1, 1)->square = square;
        // Zones 7..16 on both axes (square (1, 1) and its border) copy zone (168, 160) of level
        // 0, unturned: 168 << 14 | 160 << 3.
        constexpr int32_t kSource = 168 << 14 | 160 << 3;
        auto grid = std::make_shared<ChunkGridSource>(24, 24);
        for (int32_t row = 7; row <= 16; ++row) {
            for (int32_t column = 7; column <= 16; ++column) grid->Set(0, row, column, kSource);
        }
        // A plain square given a template is applied.
        EXPECT_TRUE(scene->SetEnvironmentSource(grid, 5, false));
        ASSERT_NE(square->chunkTemplate, nullptr);
        EXPECT_EQ(square->chunkTemplate->CellAt(0, 2, 5)->sourceZoneX, 168);
        MapSquareBuildInput input;
        (void)square->BuildScenery(input);
        ASSERT_EQ(square->sceneryCells.size(), 8u);
        const SceneEntity* kept = square->sceneryCells[0][0].get();
        const std::shared_ptr<SquareChunkTemplate> first = square->chunkTemplate;

        // The same cells again: nothing changes.
        EXPECT_FALSE(scene->SetEnvironmentSource(std::make_shared<ChunkGridSource>(*grid), 5, false));
        EXPECT_EQ(square->chunkTemplate, first);
        EXPECT_EQ(square->sceneryCells[0][0].get(), kept);

        // Zone (8 + 2, 8 + 5), chunk (2, 5) of the square, turned once (rotation bits 1-2).
        auto moved = std::make_shared<ChunkGridSource>(*grid);
        moved->Set(0, 10, 13, kSource | 1 << 1);
        square->builtDetail = 0;
        EXPECT_TRUE(scene->SetEnvironmentSource(moved, 5, false));
        EXPECT_EQ(square->sceneryCells[2][5], nullptr);
        EXPECT_EQ(square->sceneryCells[0][0].get(), kept);
        EXPECT_EQ(square->node->ChildCount(), 63u);
        EXPECT_EQ(square->builtDetail, SceneEntity::kNothingBuilt);
        EXPECT_EQ(square->chunkTemplate->CellAt(0, 2, 5)->rotation, 1);
        EXPECT_FALSE(scene->SetEnvironmentSource(moved, 5, false));

        // Forced: every set goes.
        EXPECT_TRUE(scene->SetEnvironmentSource(moved, 5, true));
        EXPECT_TRUE(square->sceneryCells.empty());
        square->OnRemove();
        scene->Reset();
    }
    SceneNodeRegistry::Destroy();
}

}  // namespace
}  // namespace mrv
