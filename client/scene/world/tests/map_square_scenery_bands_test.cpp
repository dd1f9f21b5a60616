// The band phase of a plain square's 4 x 4 scenery cells (16 tiles, 8192 units a side) over
// a recording cell table: forced bands, the camera inside a cell and at exactly the first
// threshold, the edge mask's window, a cell moving from band 0 to 3 with retain mode off and
// on, the near-first rule, the changed-area list on first visits and a cell beyond the bands.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"

namespace mrv {
namespace {

using test::kSquare;
constexpr float kCell = 8192.0f;
constexpr int32_t kSquareX = 21, kSquareZ = 20;

// Records every call per cell; lists and entities build as told.
class RecordingCells final : public SceneryCellOps {
public:
    void Remove(SceneEntity& cell) override
    {
        Log(cell, "remove");
        cell.builtDetail = scenery::kNoBand;
        firstVisit.erase(&cell);
    }
    bool MarkFirstVisit(SceneEntity& cell) override { return firstVisit.insert(&cell).second; }
    void AddChangedArea(SceneEntity& cell) override { changed.push_back(&cell); }
    bool ChangedAreasEmpty() const override { return changed.empty(); }
    bool NearSceneryComplete() const override { return nearComplete; }
    void ClearLevel(SceneEntity& cell, int32_t list) override { Log(cell, "clear " + std::to_string(list)); }
    void CreateLocEntities(SceneEntity& cell, int32_t list) override { Log(cell, "create " + std::to_string(list)); }
    bool BuildBatchedLocs(SceneEntity& cell, int32_t list, int32_t priority) override
    {
        Log(cell, "batch " + std::to_string(list) + " " + std::to_string(priority));
        return batchesDone;
    }
    bool BuildEntities(SceneEntity& cell) override
    {
        Log(cell, "entities");
        return entitiesBuilt;
    }
    void Complete(SceneEntity& cell, int32_t band) override { Log(cell, "complete " + std::to_string(band)); }

    void Log(SceneEntity& cell, const std::string& call) { calls[&cell].push_back(call); }

    std::map<const SceneEntity*, std::vector<std::string>> calls;
    std::set<const SceneEntity*> firstVisit;
    std::vector<const SceneEntity*> changed;
    bool nearComplete = true;
    bool batchesDone = true;
    bool entitiesBuilt = true;
};

class MapSquareSceneryBands : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        auto* node = new SceneNode(16);
        node->SetPosition({kSquareX * kSquare, 0.0f, kSquareZ * kSquare});
        square = std::make_unique<MapSquare>(node, nullptr, kSquareX, kSquareZ, nullptr);
        square->sceneryCells.resize(4);
        for (int32_t i = 0; i < 4; ++i) {
            for (int32_t j = 0; j < 4; ++j) {
                auto* cellNode = new SceneNode(8);
                cellNode->SetLocalBounds(AABB{{0.0f, 0.0f, 0.0f}, {kCell, kSquare, kCell}});
                cellNode->SetPosition({float(i) * kCell, 0.0f, float(j) * kCell});
                node->AddChild(cellNode);
                square->sceneryCells[size_t(i)].push_back(std::make_shared<SceneEntity>(cellNode, nullptr, 9, -1));
            }
        }
        input.thresholds.limits = {4096, 12000, 20000, 30000, 60000};
        input.thresholds.forcedBand = 5;
        // Camera inside cell (0, 0): local (4096, 100, 4096).
        input.camera = {kSquareX * kSquare + 4096.0f, 100.0f, kSquareZ * kSquare + 4096.0f};
    }
    void TearDown() override
    {
        square.reset();
        SceneNodeRegistry::Destroy();
    }
    SceneEntity& Cell(int32_t i, int32_t j) { return *square->sceneryCells[size_t(i)][size_t(j)]; }
    std::vector<std::string> Calls(int32_t i, int32_t j) { return cells.calls[&Cell(i, j)]; }
    int32_t Run() { return square->BuildSceneryBands(input, cells); }

    std::unique_ptr<MapSquare> square;
    RecordingCells cells;
    SceneryBandInput input;
};

TEST_F(MapSquareSceneryBands, AForcedBandGivesEveryCellThatBand)
{
    input.thresholds.forcedBand = 2;
    Run();
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(Cell(i, j).wantedDetail, 2);
            EXPECT_EQ(Cell(i, j).builtDetail, 2);
            EXPECT_EQ(Calls(i, j), (std::vector<std::string>{"create 4", "create 3", "create 2", "clear 1", "clear 0",
                                                              "entities", "complete 2"}))
                << i << ", " << j;
        }
    }
    EXPECT_EQ(square->reevaluateCells, 0);
    EXPECT_EQ(square->hasNearCells, 0);
}

TEST_F(MapSquareSceneryBands, TheCameraInsideACellGivesBandZeroAndExactlyTheFirstThresholdBandOne)
{
    EXPECT_EQ(Run(), 0);  // the changed-area list holds the first visits
    EXPECT_EQ(Cell(0, 0).wantedDetail, 0);
    // Cell (1, 0) starts 4096 units from the camera: exactly T0.
    EXPECT_EQ(Cell(1, 0).wantedDetail, 1);
    EXPECT_EQ(Cell(0, 1).wantedDetail, 1);
    // (8192 + 4096) x sqrt(2) = 17377: band 2; cell (3, 3) at 20480 x sqrt(2) = 28963: band 3.
    EXPECT_EQ(Cell(2, 2).wantedDetail, 2);
    EXPECT_EQ(Cell(3, 3).wantedDetail, 3);
    EXPECT_EQ(Calls(0, 0).front(), "create 4");
    EXPECT_EQ(Cell(0, 0).builtDetail, 0);
    EXPECT_EQ(square->hasNearCells, 1);
    EXPECT_EQ(square->nearCellsComplete, 1);
    // The camera above the square: still band 0 for the cell under it (horizontal distance 0).
    input.camera.y = 50000.0f;
    square->reevaluateCells = 1;
    Run();
    EXPECT_EQ(Cell(0, 0).wantedDetail, 0);
}

TEST_F(MapSquareSceneryBands, TheEdgeMaskNarrowsTheVisitedCells)
{
    input.edgeMask = 0x1 | 0x8;
    Run();
    EXPECT_EQ(square->cellStartRow, 1);
    EXPECT_EQ(square->cellEndRow, 4);
    EXPECT_EQ(square->cellStartColumn, 0);
    EXPECT_EQ(square->cellEndColumn, 3);
    std::set<std::pair<int32_t, int32_t>> visited;
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t j = 0; j < 4; ++j) {
            if (cells.firstVisit.count(&Cell(i, j)) != 0) visited.insert({i, j});
        }
    }
    std::set<std::pair<int32_t, int32_t>> expected;
    for (int32_t i = 1; i <= 3; ++i) {
        for (int32_t j = 0; j <= 2; ++j) expected.insert({i, j});
    }
    EXPECT_EQ(visited, expected);
    EXPECT_TRUE(Calls(0, 0).empty());
    EXPECT_TRUE(Calls(2, 3).empty());
    EXPECT_EQ(Cell(0, 1).wantedDetail, scenery::kNoBand);
}

TEST_F(MapSquareSceneryBands, MovingFromBandZeroToThreeClearsTheNearListsUnlessRetained)
{
    for (bool retain : {false, true}) {
        SCOPED_TRACE(retain);
        input.retain = retain;
        input.thresholds.forcedBand = 0;
        square->reevaluateCells = 1;
        Run();
        ASSERT_EQ(Cell(1, 1).builtDetail, 0);
        cells.calls.clear();
        input.thresholds.forcedBand = 3;
        square->reevaluateCells = 1;
        Run();
        EXPECT_EQ(Cell(1, 1).builtDetail, 3);
        const std::vector<std::string> expected =
            retain ? std::vector<std::string>{"create 4", "create 3", "entities", "complete 3"}
                   : std::vector<std::string>{"create 4", "create 3", "clear 2", "clear 1", "clear 0", "entities",
                                              "complete 3"};
        EXPECT_EQ(Calls(1, 1), expected);
    }
}

TEST_F(MapSquareSceneryBands, FarCellsWaitForTheNearScenery)
{
    cells.nearComplete = false;
    EXPECT_EQ(Run(), 0);
    // Cell (1, 0) has band 1: untouched, not even visited.
    EXPECT_EQ(Cell(1, 0).wantedDetail, 1);
    EXPECT_TRUE(Calls(1, 0).empty());
    EXPECT_EQ(cells.firstVisit.count(&Cell(1, 0)), 0u);
    EXPECT_EQ(Cell(1, 0).builtDetail, scenery::kNoBand);
    // The near cell is built.
    EXPECT_EQ(Cell(0, 0).builtDetail, 0);
    cells.nearComplete = true;
    cells.changed.clear();
    EXPECT_EQ(Run(), 0);  // the far cells' first visits
    cells.changed.clear();
    EXPECT_EQ(Cell(1, 0).builtDetail, 1);
    EXPECT_EQ(Run(), 1);
}

TEST_F(MapSquareSceneryBands, FirstVisitsFillTheChangedAreaListAndHoldTheAnswer)
{
    input.thresholds.forcedBand = 2;
    // Cell (2, 2) already has its band: it is visited, not processed.
    Cell(2, 2).wantedDetail = Cell(2, 2).builtDetail = 2;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(cells.changed.size(), 16u);
    EXPECT_TRUE(Calls(2, 2).empty());
    // No cell is processed on the next call: the list no longer holds the answer, and no cell
    // is added twice.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(cells.changed.size(), 16u);
    // A processed cell answers 0 while the list is not empty.
    square->reevaluateCells = 1;
    input.thresholds.forcedBand = 1;
    EXPECT_EQ(Run(), 0);
    cells.changed.clear();
    input.thresholds.forcedBand = 3;
    square->reevaluateCells = 1;
    EXPECT_EQ(Run(), 1);
}

TEST_F(MapSquareSceneryBands, UnfinishedBatchesKeepTheOldBand)
{
    input.batched = true;
    input.thresholds.forcedBand = 4;
    cells.batchesDone = false;
    cells.changed.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Cell(0, 0).builtDetail, scenery::kNoBand);
    EXPECT_EQ(Calls(0, 0), (std::vector<std::string>{"batch 4 4096", "clear 3", "clear 2", "clear 1", "clear 0"}));
    cells.batchesDone = true;
    cells.changed.clear();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Cell(0, 0).builtDetail, 4);
}

TEST_F(MapSquareSceneryBands, ACellBeyondTheBandsIsEmptiedAndStaysEmpty)
{
    input.thresholds.forcedBand = 1;
    Run();
    ASSERT_EQ(Cell(3, 3).builtDetail, 1);
    cells.calls.clear();
    cells.changed.clear();
    // Beyond the last threshold: emptied with no band, and not built again in the same call.
    input.thresholds.forcedBand = 5;
    input.thresholds.limits = {10, 20, 30, 40, 50};
    input.camera = {kSquareX * kSquare - 100000.0f, 0.0f, kSquareZ * kSquare};
    square->reevaluateCells = 1;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Cell(3, 3).wantedDetail, scenery::kNoBand);
    EXPECT_EQ(Calls(3, 3), (std::vector<std::string>{"remove"}));
    // Above the maximum band with retain mode on: nothing changes.
    input.thresholds.limits = {10, 20, 30, 40, 500000};
    input.thresholds.maximumBand = 2;
    input.retain = true;
    cells.calls.clear();
    square->reevaluateCells = 1;
    Run();
    EXPECT_EQ(Cell(3, 3).wantedDetail, scenery::kNoBand);
    EXPECT_TRUE(Calls(3, 3).empty());
}

}  // namespace
}  // namespace mrv
