// The scenery request passes of the world tick over a real scenery cell of square (50, 50):
// the queue's kind-4 rule, requests waiting on unloaded squares inside and outside the region,
// placements the cell already shows, stored changes per key, kind-3 and wall-decoration waits,
// and the re-apply of stored changes inside the areas visited for the first time.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/config/records/LocType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldTick.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/entities/LocPlacement.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/tests/SceneCellGrid.h"

namespace mrv {
namespace {

constexpr int32_t kBase = 50 * 64;  // tile 3200: the cell holds tiles 3200 to 3215 on x and z

// One loaded cell; every other tile belongs to a square that is not loaded.
class OneCell final : public LocCellSource {
public:
    LocEntityManager* CellAt(int32_t x, int32_t z) override
    {
        const bool inside = x >= kBase && x < kBase + 16 && z >= kBase && z < kBase + 16;
        return inside ? cell : nullptr;
    }
    const std::vector<LocFootprint>& ChangedAreas() const override { return areas; }

    LocEntityManager* cell = nullptr;
    std::vector<LocFootprint> areas;
};

std::shared_ptr<LocRequest> Request(LocRequestKind kind, int32_t locId, int32_t x, int32_t z, uint8_t shape,
                                    uint8_t rotation = 0, int32_t level = 0)
{
    auto r = std::make_shared<LocRequest>();
    r->kind = kind;
    r->locId = locId;
    r->level = level;
    r->x = x;
    r->z = z;
    r->shape = shape;
    r->rotation = rotation;
    return r;
}

using Queue = std::vector<std::shared_ptr<LocRequest>>;

class LocRequestPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
        cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, 50, 50, 0, 0, 15, 15);
        // Band 0: every request applies; tests that need a loading cell raise it.
        cell->builtDetail = 0;
        cells.cell = cell.get();
        // Region: tiles 3136 to 3392 on both axes.
        view.SetLoadedArea(3136, 3136, 256);
        queue.UpdateArea();
    }
    void TearDown() override
    {
        cell->OnRemove();
        cell.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    // A shown static object of the cell, its definition resolved.
    std::shared_ptr<LocEntity> Static(int32_t typeId, int32_t x, int32_t z, uint8_t shape, uint8_t rotation)
    {
        LocShapeBlock transform;
        transform.shape = shape;
        transform.rotation = rotation;
        auto* node = new SceneNode(0);
        auto loc = LocEntity::CreatePooled(node, world, 0, typeId, transform, 0, 0, x, z, x - kBase, z - kBase,
                                           int8_t(0), -1, 0);
        node->SetOwner(loc.get());
        cell->Node()->AddChild(node);
        loc->baseType = std::make_shared<LocType>(nullptr, typeId);
        loc->wantedDetail = 0;
        loc->builtDetail = 0;
        cell->standaloneLocs.push_back(loc);
        return loc;
    }

    WorldViewModule view;
    LocRequestQueue queue{&view};
    std::shared_ptr<EntityWorld> world;
    std::unique_ptr<LocEntityManager> cell;
    OneCell cells;
};

TEST_F(LocRequestPass, KindFourCancelsQueuedAddsOfItsPlacementOnly)
{
    // (1 << 32) | class 2 << 30 | level 0 | 3200 << 14 | 3200, by hand.
    auto first = Request(LocRequestKind::Add, 5, 3200, 3200, 10);
    EXPECT_EQ(first->PlacementKey(), 0x183200C80u);
    auto second = Request(LocRequestKind::Add, 6, 3200, 3200, 10);
    auto ground = Request(LocRequestKind::Add, 7, 3200, 3200, 22);
    auto replace = Request(LocRequestKind::AddCustom, 8, 3200, 3200, 10);
    for (const auto& r : {first, ground, second, replace}) queue.Push(r);
    EXPECT_EQ(queue.Queue(), (Queue{ground, replace}));

    // Shape 23 is class 0 like shape 0, but of the second-part family: no cancel.
    auto wall = Request(LocRequestKind::Add, 9, 3201, 3200, 0);
    auto secondPart = Request(LocRequestKind::AddCustom, 10, 3201, 3200, 23);
    queue.Push(wall);
    queue.Push(secondPart);
    EXPECT_EQ(queue.Queue(), (Queue{ground, replace, wall, secondPart}));
}

TEST_F(LocRequestPass, UnloadedSquaresKeepRequestsInsideTheRegionOrInModesSixAndSeven)
{
    struct Case {
        int32_t mode;
        bool outsideKept;
    };
    for (const Case c : {Case{3, false}, Case{0, false}, Case{6, true}, Case{7, true}}) {
        SCOPED_TRACE(c.mode);
        queue.Queue().clear();
        queue.SetAreaMode(c.mode);
        auto inside = Request(LocRequestKind::Add, 1, 3392, 3136, 10);
        auto outside = Request(LocRequestKind::Add, 2, 3393, 3136, 10);
        queue.Push(inside);
        queue.Push(outside);
        queue.RunQueuePass(&cells);
        EXPECT_EQ(queue.Queue(), c.outsideKept ? (Queue{inside, outside}) : (Queue{inside}));
    }
    // Without a current scene nothing is looked at or dropped.
    queue.SetAreaMode(3);
    auto outside = Request(LocRequestKind::Add, 2, 9000, 9000, 10);
    queue.Queue() = {outside};
    queue.RunQueuePass(nullptr);
    EXPECT_EQ(queue.Queue(), (Queue{outside}));
}

TEST_F(LocRequestPass, APlacementTheCellShowsRemovesTheAddedObjectsAndStoresNothing)
{
    Static(11, 3202, 3203, 10, 1);
    // An earlier server object at the spot, and an earlier stored change of the key.
    auto earlier = Request(LocRequestKind::Add, 12, 3202, 3203, 10, 1);
    queue.Push(earlier);
    queue.RunQueuePass(&cells);
    ASSERT_EQ(cell->addedLocs.size(), 1u);
    ASSERT_EQ(queue.Entries().Size(), 1u);

    auto back = Request(LocRequestKind::Add, 11, 3202, 3203, 10, 1);
    queue.Push(back);
    queue.RunQueuePass(&cells);
    EXPECT_TRUE(queue.Queue().empty());
    EXPECT_TRUE(cell->addedLocs.empty());
    EXPECT_TRUE(queue.Entries().Empty());
    EXPECT_EQ(earlier->level, -1) << "the forgotten change is reset";
    EXPECT_EQ(earlier->locId, -1);

    // Another rotation is not what the cell shows: it is added and stored.
    auto turned = Request(LocRequestKind::Add, 11, 3202, 3203, 10, 2);
    queue.Push(turned);
    queue.RunQueuePass(&cells);
    EXPECT_EQ(cell->addedLocs.size(), 1u);
    EXPECT_EQ(queue.Entries().Find(PositionKey::Of(*turned)), turned);
}

TEST_F(LocRequestPass, TwoPlacementsOfOneKeyLeaveTheLaterStored)
{
    auto first = Request(LocRequestKind::Add, 20, 3205, 3205, 10);
    auto later = Request(LocRequestKind::Add, 21, 3205, 3205, 11);
    queue.Push(first);
    queue.Push(later);
    queue.RunQueuePass(&cells);
    EXPECT_TRUE(queue.Queue().empty());
    ASSERT_EQ(queue.Entries().Size(), 1u);
    EXPECT_EQ(queue.Entries().Find(PositionKey::Of(*later)), later);
    EXPECT_EQ(first->level, -1);
    EXPECT_FALSE(later->pending);

    // Applied outside the region it is not stored (mode 3); the key's old change is forgotten.
    auto away = Request(LocRequestKind::Add, 22, 3205, 3205, 10);
    view.SetLoadedArea(0, 0, 64);
    queue.UpdateArea();
    ASSERT_TRUE(queue.Entries().Empty()) << "the new bounds dropped the stored change";
    queue.Push(away);
    queue.RunQueuePass(&cells);
    EXPECT_TRUE(queue.Queue().empty());
    EXPECT_TRUE(queue.Entries().Empty());
}

TEST_F(LocRequestPass, StoreDuplicatesKeepsEveryAppliedPlacement)
{
    queue.SetStoreDuplicates(true);
    auto first = Request(LocRequestKind::Add, 20, 3205, 3205, 10);
    queue.Push(first);
    queue.RunQueuePass(&cells);
    // The key's earlier change is forgotten whatever the flag; only an equal key stored again
    // in the same step would double.
    auto later = Request(LocRequestKind::Add, 21, 3205, 3205, 10);
    queue.Push(later);
    queue.RunQueuePass(&cells);
    EXPECT_EQ(queue.Entries().Size(), 1u);
    EXPECT_EQ(queue.Entries().Find(PositionKey::Of(*later)), later);
}

TEST_F(LocRequestPass, KindThreeWaitsForAnObjectAndAnAddOfItsSpotWaitsBehindIt)
{
    cell->builtDetail = 2;
    auto waits = Request(LocRequestKind::Remove, 30, 3206, 3206, 10);
    auto behind = Request(LocRequestKind::Add, 31, 3206, 3206, 11);
    auto otherClass = Request(LocRequestKind::Add, 32, 3206, 3206, 0);
    auto otherFamily = Request(LocRequestKind::Add, 33, 3206, 3206, 9, 0, 1);
    for (const auto& r : {waits, behind, otherClass, otherFamily}) queue.Push(r);
    queue.RunQueuePass(&cells);
    EXPECT_EQ(queue.Queue(), (Queue{waits, behind}));
    EXPECT_FALSE(queue.CanApply(*cell, *waits));
    EXPECT_FALSE(queue.CanApply(*cell, *behind));

    // Once an object stands there the kind 3 applies at once, even while it loads.
    auto loading = Static(40, 3206, 3206, 10, 0);
    loading->builtDetail = 6;
    EXPECT_TRUE(queue.CanApply(*cell, *waits));
    EXPECT_FALSE(queue.CanApply(*cell, *behind)) << "an add waits until the object has loaded";
    loading->builtDetail = 0;
    EXPECT_TRUE(queue.CanApply(*cell, *behind));
}

TEST_F(LocRequestPass, CanApplyByBandKindAndShape)
{
    struct Case {
        uint8_t band;
        LocRequestKind kind;
        uint8_t shape;
        bool expected;
    };
    // By hand from the rules: band 0 takes all; a change waits otherwise; on an empty spot adds
    // apply unless they are wall decorations (4 to 8, 24), other kinds wait.
    const Case cases[] = {
        {0, LocRequestKind::Change, 10, true},    {0, LocRequestKind::Add, 4, true},
        {1, LocRequestKind::Change, 10, false},   {1, LocRequestKind::Add, 10, true},
        {1, LocRequestKind::AddCustom, 22, true}, {1, LocRequestKind::Remove, 10, false},
        {1, LocRequestKind::Add, 4, false},       {1, LocRequestKind::Add, 8, false},
        {1, LocRequestKind::AddCustom, 24, false}, {1, LocRequestKind::Add, 23, true},
        {6, LocRequestKind::Add, 3, true},        {6, LocRequestKind::Add, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.band) << " " << int(c.kind) << " " << int(c.shape));
        cell->builtDetail = c.band;
        EXPECT_EQ(queue.CanApply(*cell, *Request(c.kind, 50, 3210, 3210, c.shape)), c.expected);
    }
    // A wall decoration waits on an empty tile while the band is not 0, and goes in at band 0.
    cell->builtDetail = 3;
    auto decoration = Request(LocRequestKind::Add, 51, 3210, 3210, 4);
    queue.Push(decoration);
    queue.RunQueuePass(&cells);
    EXPECT_EQ(queue.Queue(), (Queue{decoration}));
    cell->builtDetail = 0;
    queue.RunQueuePass(&cells);
    EXPECT_TRUE(queue.Queue().empty());
    EXPECT_EQ(cell->addedLocs.size(), 1u);
}

TEST_F(LocRequestPass, StoredChangesInsideAFirstVisitedAreaAreAppliedAgain)
{
    auto inside = Request(LocRequestKind::Add, 60, 3204, 3212, 10);
    auto edge = Request(LocRequestKind::Add, 61, 3208, 3215, 22);
    auto beyond = Request(LocRequestKind::Add, 62, 3209, 3204, 10);
    for (const auto& r : {inside, edge, beyond}) queue.Push(r);
    queue.RunQueuePass(&cells);
    ASSERT_EQ(queue.Entries().Size(), 3u);
    ASSERT_EQ(cell->addedLocs.size(), 3u);

    // The cell is rebuilt: its objects go, and its first visit announces tiles 3200..3208 x
    // 3200..3215 (edges included).
    cell->OnRemove();
    ASSERT_TRUE(cell->addedLocs.empty());
    cell->builtDetail = 0;
    cells.areas = {LocFootprint{0, 3200, 3200, 8, 15}};
    queue.RunReapplyPass(&cells);
    ASSERT_EQ(cell->addedLocs.size(), 2u);
    for (const auto& loc : cell->addedLocs) EXPECT_NE(loc->GetTypeId(), 62);
    for (const auto& r : {inside, edge, beyond}) EXPECT_FALSE(r->pending);

    // While the cell still loads an inapplicable change is tried again next tick, but only
    // once the cell's first visit is made.
    auto decoration = Request(LocRequestKind::Add, 63, 3201, 3201, 5);
    queue.Entries().Insert(PositionKey::Of(*decoration), decoration);
    cell->builtDetail = 2;
    cell->footprintRegistered = 1;
    queue.RunReapplyPass(&cells);
    EXPECT_TRUE(decoration->pending);
    cells.areas.clear();
    cell->footprintRegistered = 0;
    queue.RunReapplyPass(&cells);
    EXPECT_FALSE(decoration->pending);
}

// A world scene over squares 49 to 51 whose square (50, 50) holds a 4 x 4 grid of cells.
class SceneCells : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        grid.Make();
    }
    void TearDown() override
    {
        grid.Drop();
        SceneNodeRegistry::Destroy();
    }
    LocEntityManager* Cell(size_t row, size_t column) { return grid.Cell(row, column); }

    test::SceneCellGrid grid;
    std::shared_ptr<WorldScene>& scene = grid.scene;
    std::shared_ptr<MapSquare>& square = grid.square;
};

TEST_F(SceneCells, RowsRunAlongXAndMissingSquaresOrCellsAreAbsent)
{
    SceneLocCells cells(*scene);
    // Tile (3200 + 17, 3200 + 40): row 17 / 16 = 1, column 40 / 16 = 2.
    EXPECT_EQ(cells.CellAt(3217, 3240), Cell(1, 2));
    EXPECT_EQ(cells.CellAt(3200, 3263), Cell(0, 3));
    EXPECT_EQ(cells.CellAt(3263, 3200), Cell(3, 0));
    EXPECT_EQ(cells.CellAt(3264, 3200), nullptr) << "square (51, 50) is not loaded";
    EXPECT_EQ(cells.CellAt(3000, 3200), nullptr) << "square 46 is outside the grid";
    EXPECT_EQ(cells.CellAt(-5, 3200), nullptr);
    square->sceneryCells[3].resize(2);
    EXPECT_EQ(cells.CellAt(3263, 3263), nullptr) << "a short row has no cell there";
}

TEST_F(SceneCells, TheWorldViewFindsTheCellsOfTheCurrentSceneOnly)
{
    WorldViewModule view;
    EXPECT_EQ(view.FindLocCell(3217, 3240), nullptr) << "no world manager";
    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    view.SetFocusSources(&manager, nullptr, nullptr);
    manager.scenes.push_back(scene);
    EXPECT_EQ(view.FindLocCell(3217, 3240), nullptr) << "no current scene";
    manager.currentIndex = 0;
    EXPECT_EQ(view.FindLocCell(3217, 3240), Cell(1, 2));
    EXPECT_EQ(scene->FindLocCell(3217, 3240), Cell(1, 2));
    EXPECT_EQ(view.FindLocCell(3264, 3200), nullptr) << "square (51, 50) is not loaded";
    // A square made of chunks has cells of 8 tiles: tile (17, 8) of the square is in cell (2, 1).
    square->chunkTemplate = std::make_shared<SquareChunkTemplate>();
    EXPECT_EQ(view.FindLocCell(3217, 3208), Cell(2, 1));
    EXPECT_EQ(view.FindLocCell(3217, 3240), nullptr) << "column 5 is past the grid";
    square->chunkTemplate.reset();
    manager.scenes.clear();
    manager.currentIndex = -1;
}

TEST_F(SceneCells, TheTickAppliesQueuedAndStoredChangesAndEmptiesTheChangedAreas)
{
    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    manager.scenes.push_back(scene);
    manager.currentIndex = 0;
    WorldViewModule view;
    view.SetLoadedArea(3136, 3136, 256);
    LocRequestQueue queue{&view};
    queue.UpdateArea();
    auto request = Request(LocRequestKind::Add, 70, 3217, 3240, 10);
    queue.Push(request);
    WorldTickParts parts;
    parts.view = &view;
    parts.locRequests = &queue;
    parts.worldManager = &manager;
    WorldTick(parts, 1, 0);
    EXPECT_TRUE(queue.Queue().empty());
    EXPECT_EQ(Cell(1, 2)->addedLocs.size(), 1u);
    EXPECT_EQ(queue.Entries().Find(PositionKey::Of(*request)), request);

    // The cell is rebuilt: its tier, built anew with one object at local tile (20, 36), announces
    // the cell's rectangle to the scene; the tick applies the stored change again and then
    // empties the list.
    Cell(1, 2)->OnRemove();
    Cell(1, 2)->builtDetail = 0;
    LocSetEntry entry;
    entry.placement = LocPlacementPool().Create();
    entry.placement->locId = 71;
    entry.placement->tileX = 20;
    entry.placement->tileZ = 36;
    entry.placement->transform.shape = 10;
    entry.placement->onGround = 1;
    Cell(1, 2)->tiers[4].placements.push_back(entry);
    Cell(1, 2)->tiers[4].CreateLocEntities(*Cell(1, 2), 4);
    ASSERT_EQ(scene->locFootprints.Records().size(), 1u);
    const LocFootprint& area = scene->locFootprints.Records()[0];
    EXPECT_EQ((std::vector<int32_t>{area.kind, area.tileX, area.tileZ, area.width, area.length}),
              (std::vector<int32_t>{0, 3216, 3232, 15, 15}));
    WorldTick(parts, 2, 0);
    EXPECT_EQ(Cell(1, 2)->addedLocs.size(), 1u);
    EXPECT_TRUE(scene->locFootprints.Records().empty());
    manager.scenes.clear();
    manager.currentIndex = -1;
}

TEST(LocStoredKey, OrderedByClassFamilyLevelThenUnsignedTiles)
{
    // Each key sorts before the next by the rules' order, by hand.
    const PositionKey ordered[] = {
        {0, 1, 9, 9, 3},           // class 0, main part
        {0, 0, 0, 0, 0},           // class 0, second part (23/24 family) after the main parts
        {1, 1, 0, 0, 0},           // class 1
        {1, 1, 5, 5, 1},           // level 1
        {1, 1, 6, 0, 1},           // x 6
        {1, 1, -1, 0, 1},          // x as unsigned is the largest
        {1, 1, -1, 3, 1},
    };
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
    }
}

}  // namespace
}  // namespace mrv
