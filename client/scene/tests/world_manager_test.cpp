// The world manager's scene list, region bounds, ground heights, cell test and the highlight
// distance's fade.
#include <gtest/gtest.h>

#include "client/renderer/core/SceneNode.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/scene/ChunkGridSource.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/LocBatchInstanceEntity.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/state/VarDomainStore.h"
#include "client/config/records/LocType.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Drives a WorldManager and reads the outcome from its public state: the scene list, the current
// index, the focus and the highlight values. The fixture's manager has null collaborators, so what
// runs here is the part that needs no renderer or archives. The node registry is created before a
// test body and destroyed after the manager's scenes have been cleared. Tests that ask whether a
// scene, source or light has been let go watch it through a weak pointer. The draw-distance band,
// the frame clock and the highlight styles outlast a test, so a test that changes one puts it back
// itself.
class WorldManagerTest : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        // The manager is a member and is destroyed only after TearDown has returned, so its scenes
        // are dropped by hand while the registry still exists.
        manager.ClearScenes();
        SceneNodeRegistry::Destroy();
    }
    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// The last argument of CreateScene chooses between the two: false appends, true drops the scenes
// there are and leaves the new one at index 0.
TEST_F(WorldManagerTest, CreateSceneAppendsOrReplacesAndMakesTheNewSceneCurrent)
{
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    // A weak pointer, because a shared one would keep the scene alive and the expiry check below
    // could not pass.
    std::weak_ptr<WorldScene> first = manager.scenes[0];
    manager.CreateScene(nullptr, 0, 0, 98, 198, false);
    ASSERT_EQ(manager.scenes.size(), 3u);
    EXPECT_EQ(manager.currentIndex, 2);
    EXPECT_EQ(manager.CurrentScene(), manager.scenes[2].get());
    EXPECT_EQ(manager.CurrentScene()->Owner(), &manager);
    EXPECT_EQ(manager.CurrentScene()->EnvironmentMode(), 3);
    EXPECT_EQ(manager.CurrentScene()->Bounds(), (std::array<int32_t, 4>{0, 0, 98, 198}));
    // Any value unlike the reset one will do: the replacing call has to put the focus back to
    // level -1 at tile (0, 0).
    manager.focus = {1, 2, 3};
    manager.CreateScene(nullptr, 1, 1, 3, 3, true);
    ASSERT_EQ(manager.scenes.size(), 1u);
    EXPECT_EQ(manager.currentIndex, 0);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(manager.focus, (std::array<int32_t, 3>{-1, 0, 0}));
}

// A scene that something still holds lets its environment source go when the manager drops it.
TEST_F(WorldManagerTest, ADroppedSceneReleasesItsEnvironmentSource)
{
    std::weak_ptr<const ChunkGridSource> source;
    // Keeps the scene alive past its removal from the manager, so the source can go only if the
    // manager detaches it from the scene, not because the scene was destroyed.
    std::shared_ptr<WorldScene> held;
    {
        // The block ends the life of this local pointer; after it the test itself holds the grid
        // through the weak pointer alone.
        auto grid = std::make_shared<ChunkGridSource>(13, 13);
        source = grid;
        ASSERT_TRUE(manager.CreateSceneWithSource(RegionOrigin{0, 3200, 3264}, 104, 104, grid, 4, true));
        held = manager.scenes[0];
    }
    ASSERT_FALSE(source.expired());
    manager.CreateScene(nullptr, 0, 0, 2, 2, true);
    EXPECT_NE(held.get(), manager.CurrentScene());
    EXPECT_TRUE(source.expired());
}

// The low corner is the tile divided by 64: 3200 / 64 = 50 and 3264 / 64 = 51. The high corner
// adds the size divided by 8: 104 / 8 = 13 gives 63 and 64. The division truncates towards zero,
// so -7 adds 0 (50), -8 adds -1 (49) and 15 adds 1 (52).
TEST_F(WorldManagerTest, RegionBoundsComeFromTheTilesAndTheZoneCounts)
{
    const struct {
        int32_t width, length;
        std::array<int32_t, 4> bounds;
    } cases[] = {{104, 104, {50, 51, 63, 64}}, {-7, 104, {50, 51, 50, 64}}, {-8, 15, {50, 51, 49, 52}}};
    for (const auto& c : cases) {
        EXPECT_TRUE(manager.CreateSceneWithSource(3200, 3264, c.width, c.length, nullptr, 5, true));
        EXPECT_EQ(manager.CurrentScene()->Bounds(), c.bounds) << c.width;
        // The mode handed to the call is stored as given, unlike CreateScene, whose scenes report
        // 3.
        EXPECT_EQ(manager.CurrentScene()->EnvironmentMode(), 5);
    }
}

TEST_F(WorldManagerTest, GroundHeightsNeedASceneAndASquareWithReadyGround)
{
    // The nines are markers: without a scene the call returns false and must leave the array as it
    // was.
    int32_t out[5] = {9, 9, 9, 9, 9};
    EXPECT_FALSE(manager.GetGroundHeights(out, {100, 0, 100}));
    EXPECT_EQ(out[0], 9);
    manager.CreateScene(nullptr, 0, 0, 1, 1, true);
    EXPECT_FALSE(manager.GetGroundHeights(out, {32767.9f, 0, 100}));  // no square
    WorldScene* scene = manager.CurrentScene();
    // The square is put into the grid by hand, so it exists but has had none of its build steps
    // run.
    auto square = std::make_shared<MapSquare>(nullptr, nullptr, 0, 0, nullptr);
    scene->MutableCell(0, 0)->square = square;
    // A square without ready ground reads -1 on every level.
    EXPECT_FALSE(manager.GetGroundHeights(out, {32767.9f, 0, 100}));
    // The fifth entry is the fourth level's height plus 4096, also when that height is the -1 of
    // missing ground: -1 + 4096 = 4095. The array is filled although the call returns false, so a
    // caller has to look at the result and not at the values.
    EXPECT_EQ((std::array<int32_t, 5>{out[0], out[1], out[2], out[3], out[4]}),
              (std::array<int32_t, 5>{-1, -1, -1, -1, 4095}));
    // A square is 32768 units wide, so these points fall in squares -1 and 2, on either side of a
    // scene whose bounds are (0, 0) to (1, 1).
    EXPECT_FALSE(manager.GetGroundHeights(out, {-1.0f * 32768, 0, 100}));
    EXPECT_FALSE(manager.GetGroundHeights(out, {2.0f * 32768, 0, 100}));
}

// A tile is 512 units on x and z, a height step 256. So 511.9 and 512 are tiles 0 and 1, 1023 and
// 1024 are tiles 1 and 2, and heights 255 and 256 are steps 0 and 1. The last pair is far apart
// but shares tile 0 and step 0 throughout.
TEST_F(WorldManagerTest, CellsDifferByTileOrByHeightStep)
{
    const struct {
        Vector3 a, b;
        bool different;
    } cases[] = {
        {{511.9f, 0, 0}, {512, 0, 0}, true},   {{0, 255, 0}, {0, 200, 0}, false},
        {{0, 256, 0}, {0, 255, 0}, true},      {{0, 0, 1023}, {0, 0, 1024}, true},
        {{100, 10, 100}, {400, 20, 500}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(WorldManager::IsDifferentCell(c.a, c.b), c.different);
}

// Mode 1 grows the radius up to 5000, mode 2 shrinks it to 0 and then falls back to mode 0. The
// argument is the frame's length in seconds. Growing covers 30000 units a second and shrinking
// 10000, so 0.1 s adds 3000 while 0.25 s takes away 2500.
TEST_F(WorldManagerTest, TheHighlightDistanceShrinksAndGrowsByFrame)
{
    manager.highlightDistanceMode = 1;
    // One second would grow the radius far past the end, so this also shows that it stops at
    // exactly 5000.
    manager.AdvanceHighlightDistance(1.0f);
    EXPECT_EQ(manager.highlightRadius, 5000.0f);
    // Switching off does not clear the radius at once; it selects mode 2, and the following
    // advances do the shrinking.
    manager.SetHighlightDistance(false);
    manager.AdvanceHighlightDistance(0.25f);
    EXPECT_EQ(manager.highlightRadius, 2500.0f);
    EXPECT_EQ(manager.highlightDistanceMode, 2);
    manager.AdvanceHighlightDistance(0.25f);
    EXPECT_EQ(manager.highlightRadius, 0.0f);
    EXPECT_EQ(manager.highlightDistanceMode, 0);
    // The derived distances must reach zero together with the radius, or the last step of the fade
    // would leave a remainder behind.
    EXPECT_EQ(manager.highlight.maxDistanceSquared, 0.0f);
    EXPECT_EQ(manager.highlight.nearDistance, 0.0f);

    manager.SetHighlightDistance(true);
    manager.AdvanceHighlightDistance(0.1f);
    EXPECT_FLOAT_EQ(manager.highlightRadius, 3000.0f);
    EXPECT_FLOAT_EQ(manager.highlight.nearDistance, 2000.0f);
    // The squares follow from the two distances above: 3000 x 3000 = 9000000 for the limit and
    // 2000 x 2000 = 4000000 for the start of the fade.
    EXPECT_FLOAT_EQ(manager.highlight.maxDistanceSquared, 9000000.0f);
    EXPECT_FLOAT_EQ(manager.highlight.fadeStartDistanceSquared, 4000000.0f);
    // 3000 + 3000 would be 6000, so the second step is cut to 5000; the third finds the radius at
    // its limit and changes neither it nor the mode.
    manager.AdvanceHighlightDistance(0.1f);
    EXPECT_EQ(manager.highlightRadius, 5000.0f);
    manager.AdvanceHighlightDistance(0.1f);
    EXPECT_EQ(manager.highlightRadius, 5000.0f);
    EXPECT_EQ(manager.highlightDistanceMode, 1);
}

TEST_F(WorldManagerTest, ReSourcingAppliesTheNewTemplatesOnlyToTheSquaresWhoseZoneSourcesChange)
{
    // The band is process-wide. It is saved here, set to 0 so that the window of squares has a
    // known size, and put back in the last line.
    const uint8_t band = CurrentDrawDistanceBand();
    SetCurrentDrawDistanceBand(0);
    EXPECT_FALSE(manager.HasCurrentScene());
    // Without a current scene there is nothing to re-source, and the call reports that no square
    // changed.
    EXPECT_FALSE(manager.SetEnvironmentSource(nullptr, 5, false));
    auto grid = std::make_shared<ChunkGridSource>(13, 13);
    grid->Set(0, 0, 0, 0x12345);
    // Zone 12 is the last of the 13. Counted from zone (400, 408) it is (412, 420), and divided by
    // 8 that lies in square (51, 52), so the grid has one cell in each of two opposite squares.
    grid->Set(0, 12, 12, 0x23456);
    ASSERT_TRUE(manager.CreateSceneWithSource(RegionOrigin{0, 3200, 3264}, 104, 104, grid, 4, true));
    ASSERT_TRUE(manager.HasCurrentScene());
    // A scene made from a source has no placement record behind it.
    EXPECT_EQ(manager.CurrentEnvironmentRecord(), nullptr);
    WorldScene* scene = manager.CurrentScene();
    // The region's tile corner in zones of 8 tiles: 3200 / 8 = 400 and 3264 / 8 = 408.
    EXPECT_EQ(scene->instanceBaseZoneX, 400);
    EXPECT_EQ(scene->instanceBaseZoneZ, 408);
    // The camera in square (50, 51): the window (50..51, 51..52) inside the bounds.
    scene->UpdateSquares(1, {50.5f * 32768, 0, 51.5f * 32768}, nullptr, 0);
    ASSERT_EQ(scene->wantedSquares.size(), 4u);
    // Plain pointers suffice here: they serve to show that the same square objects stay in the
    // grid, and the scene goes on owning them.
    MapSquare* kept[3] = {scene->SquareAt(50, 52), scene->SquareAt(51, 51), scene->SquareAt(51, 52)};
    ASSERT_NE(scene->SquareAt(50, 51), nullptr);
    MapSquare* changing = scene->SquareAt(50, 51);
    const SquareChunkTemplate* keptTemplates[3] = {kept[0]->chunkTemplate.get(), kept[1]->chunkTemplate.get(),
                                                   kept[2]->chunkTemplate.get()};
    ASSERT_NE(scene->SquareAt(50, 51)->chunkTemplate, nullptr);
    EXPECT_EQ(scene->SquareAt(50, 51)->chunkTemplate->instanced, 1);

    // The same cells: nothing changes.
    auto same = std::make_shared<ChunkGridSource>(*grid);
    // The copy is another object with equal cells, so the comparison goes by the cells and not by
    // the address. The result is false since no square changed, yet the scene still takes over the
    // new mode and the new map, as the next two checks show.
    EXPECT_FALSE(manager.SetEnvironmentSource(same, 5, false));
    EXPECT_EQ(scene->EnvironmentMode(), 5);
    EXPECT_EQ(scene->InstanceMap(), same);
    // Zone (0, 0) of square (50, 51) now comes from elsewhere: that square takes the new
    // template and starts its build again in place; the rest keep theirs.
    auto moved = std::make_shared<ChunkGridSource>(*grid);
    moved->Set(0, 0, 0, 0x54321);
    EXPECT_TRUE(manager.SetEnvironmentSource(moved, 7, false));
    ASSERT_EQ(scene->SquareAt(50, 51), changing);
    EXPECT_EQ(changing->chunkTemplate->CellAt(0, 0, 0)->sourceLevel >= 0, true);
    // The build starts over from nothing built, and the cell's status goes back to pending with
    // it; a status left at ready would pass off a square without contents as finished.
    EXPECT_EQ(changing->builtDetail, SceneEntity::kNothingBuilt);
    EXPECT_EQ(scene->GetCellState(50, 51), ArchiveStatus::Pending);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(kept[k]->chunkTemplate.get(), keptTemplates[k]);
    EXPECT_EQ(scene->SquareAt(50, 52), kept[0]);
    EXPECT_EQ(scene->SquareAt(51, 51), kept[1]);
    EXPECT_EQ(scene->SquareAt(51, 52), kept[2]);
    // Forced: every square takes a new template, none leaves the grid.
    EXPECT_TRUE(manager.SetEnvironmentSource(moved, 7, true));
    EXPECT_NE(kept[0]->chunkTemplate.get(), keptTemplates[0]);
    EXPECT_EQ(scene->SquareAt(50, 51), changing);
    for (int32_t x = 50; x <= 51; ++x) {
        for (int32_t z = 51; z <= 52; ++z) {
            ASSERT_NE(scene->SquareAt(x, z), nullptr);
            EXPECT_EQ(scene->SquareAt(x, z)->builtDetail, SceneEntity::kNothingBuilt);
        }
    }
    SetCurrentDrawDistanceBand(band);
}

TEST_F(WorldManagerTest, TheFocusMakesAScenePerPlacementAndRunsTheUpkeepAtItsTile)
{
    EXPECT_EQ(manager.CurrentEnvironmentRecord(), nullptr);
    auto a = std::make_shared<EnvironmentPlacementType>(nullptr, 1);
    auto b = std::make_shared<EnvironmentPlacementType>(nullptr, 2);
    // The arguments are the tick, the placement, the focus as level and tile, and the load flags.
    manager.UpdateFocus(1, a, {0, 3200, 3264}, 0x7);
    ASSERT_EQ(manager.scenes.size(), 1u);
    WorldScene* first = manager.CurrentScene();
    EXPECT_EQ(manager.CurrentEnvironmentRecord(), a.get());
    EXPECT_EQ(first->Bounds(), (std::array<int32_t, 4>{0, 0, 98, 198}));
    EXPECT_EQ(manager.focus, (std::array<int32_t, 3>{0, 3200, 3264}));
    // The flags reach the entities' load weights: bits 0 and 1 make players and NPCs count.
    EXPECT_EQ(first->loadFlags, 0x7u);
    // Made after the first focus call, so it has a scene to belong to; it reads the flags from
    // that scene, and the later call with flags 0 turns its weight to 0 without touching the
    // entity.
    auto npc = std::make_shared<SceneEntity>(new SceneNode(0), manager.GetCurrentScene(), kEntityNpc, 0);
    EXPECT_EQ(npc->GetLoadWeight(), 1.0f);
    // Tile (3200, 3264) is zone (400, 408), square (50, 51).
    EXPECT_EQ(first->cameraZone, (std::array<int32_t, 2>{400, 408}));
    EXPECT_NE(first->SquareAt(50, 51), nullptr);
    // The same placement keeps the scene and just moves the focus: 8 tiles further on x is the
    // next zone, 3208 / 8 = 401.
    manager.UpdateFocus(2, a, {0, 3208, 3264}, 0);
    EXPECT_EQ(manager.CurrentScene(), first);
    EXPECT_EQ(npc->GetLoadWeight(), 0.0f);
    // The NPC was made with a shared pointer to the scene, so it goes first; otherwise it could
    // keep the old scene alive and spoil the expiry check below.
    npc.reset();
    EXPECT_EQ(first->cameraZone, (std::array<int32_t, 2>{401, 408}));
    std::weak_ptr<WorldScene> old = manager.scenes[0];
    // Another placement replaces the scene even though the tile is the same, and the list stays at
    // one entry instead of growing.
    manager.UpdateFocus(3, b, {0, 3208, 3264}, 0);
    ASSERT_EQ(manager.scenes.size(), 1u);
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(manager.CurrentEnvironmentRecord(), b.get());
}

// Steps with the ground, layer, lights and environment done, the scenery step the square's own.
class GroundDoneSteps final : public MapSquareBuildSteps {
public:
    bool Environment(MapSquare&, const MapSquareBuildInput&) override { return true; }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override { return ArchiveStatus::Ready; }
    int32_t Ground(MapSquare&, int32_t*, const MapSquareBuildInput&) override { return 3; }
    bool Layer(MapSquare&, const MapSquareBuildInput&) override { return true; }
    bool Lights(MapSquare&, const MapSquareBuildInput&) override { return true; }
};

// Both ways of making a scene hand the manager's variables down to every scenery cell, where the
// cells' locs pick their variants from them.
TEST_F(WorldManagerTest, TheScenesHandThePlayerVariablesToEverySceneryCell)
{
    // Declared ahead of the manager, so it is destroyed after it: the scenery cells and their locs
    // keep plain pointers to this store.
    VarDomainStore variables;
    // A manager of its own, because the fixture's was built without variables.
    WorldManager owner{nullptr, nullptr, nullptr, &variables, nullptr, nullptr};
    auto placement = std::make_shared<EnvironmentPlacementType>(nullptr, 1);
    // The first pass makes the scene through the focus, the second from a source, which replaces
    // the first pass's scene.
    for (int way = 0; way < 2; ++way) {
        if (way == 0) {
            owner.UpdateFocus(1, placement, {0, 3200, 3264}, 0);
        } else {
            auto grid = std::make_shared<ChunkGridSource>(13, 13);
            grid->Set(0, 0, 0, 0x12345);
            ASSERT_TRUE(owner.CreateSceneWithSource(RegionOrigin{0, 3200, 3264}, 104, 104, grid, 4, true));
        }
        WorldScene* scene = owner.CurrentScene();
        ASSERT_NE(scene, nullptr) << way;
        const Vector3 camera{50.5f * 32768, 0.0f, 51.5f * 32768};
        const uint64_t flags = 0;
        // This update creates the squares around the camera. The build steps can be swapped only
        // once the square exists, hence the lookup and the change between this call and the loop.
        scene->UpdateSquares(0, camera, &flags, 0);
        MapSquare* square = scene->SquareAt(50, 51);
        ASSERT_NE(square, nullptr) << way;
        square->SetBuildSteps(std::make_shared<GroundDoneSteps>());
        // The build advances over several updates, so the loop goes on until the cells appear,
        // with a limit that turns a stuck build into a failure instead of an endless test.
        for (int i = 1; i < 16 && square->sceneryCells.empty(); ++i) scene->UpdateSquares(i, camera, &flags, 0);
        // Without this check the loops below would pass on an empty grid without looking at
        // anything.
        ASSERT_FALSE(square->sceneryCells.empty()) << way;
        for (const auto& row : square->sceneryCells) {
            for (const auto& cell : row) {
                auto* set = dynamic_cast<LocEntityManager*>(cell.get());
                ASSERT_NE(set, nullptr) << way;
                EXPECT_EQ(set->variables, static_cast<VarDomain*>(&variables)) << way;
            }
        }
        // A loc the server adds to a cell reads its variant from the same store.
        LocCellRequest added;
        // A square is 64 tiles wide, so this is tile (3201, 3265), or tile (1, 1) inside square
        // (50, 51), which belongs to its first scenery cell.
        added.x = 50 * 64 + 1;
        added.z = 51 * 64 + 1;
        added.shape = 10;
        added.typeId = 0;
        auto* cell = dynamic_cast<LocEntityManager*>(square->sceneryCells[0][0].get());
        const auto result = cell->AddLoc(added);
        ASSERT_NE(result.loc, nullptr) << way;
        EXPECT_EQ(result.loc->variables, static_cast<VarDomain*>(&variables)) << way;
    }
    // TearDown clears the fixture's manager and not this one, so its scenes are dropped here,
    // before the registry goes.
    owner.ClearScenes();
}

// Counts the tree walk's calls.
class TickedEntity final : public SceneEntity {
public:
    using SceneEntity::SceneEntity;
    // Does not call the base class, so the tick leaves its mark in the list and nowhere else.
    void Update(uint64_t, int32_t tick, const Matrix4x4&) override { ticks.push_back(tick); }
    std::vector<int32_t> ticks;
};

TEST_F(WorldManagerTest, TheTickSweepsTheLightsWalksTheTreeAndAdvancesTheHighlightByTheFrame)
{
    FrameClock::Reset();
    FrameClock::UpdateAt(1'000'000'000);
    // A frame is the time between two updates, so the clock needs both: 1.25 s - 1.0 s.
    FrameClock::UpdateAt(1'250'000'000);  // a frame of 0.25 s
    manager.highlightRadius = 5000.0f;
    manager.SetHighlightDistance(false);
    // No current scene: nothing, not even the highlight.
    manager.TickCurrentScene(4);
    EXPECT_EQ(manager.lastTick, 0);
    EXPECT_EQ(manager.highlightRadius, 5000.0f);

    manager.CreateScene(nullptr, 0, 0, 1, 1, true);
    std::shared_ptr<WorldScene> scene = manager.GetCurrentScene();
    auto entity = std::make_shared<TickedEntity>(new SceneNode(0), scene, 11, 0);
    // The walk goes over nodes; the owner set here is what leads it from the node to the entity.
    entity->node->SetOwner(entity.get());
    scene->RootNode()->AddChild(entity->node);
    auto light = std::make_shared<PointLightEntity>(new SceneNode(0), scene, 11, 0);
    scene->FindOrInsertLight(WorldScene::LightKey(0, 0, 1), light);
    std::weak_ptr<PointLightEntity> watch = light;
    // From here on the scene holds the last reference to the light, and a light nobody else holds
    // is what the sweep takes out.
    light.reset();
    // A focus square built at the detail it wants has its light grid refreshed with the tick.
    auto focus = std::make_shared<MapSquare>(nullptr, nullptr, 0, 0, nullptr);
    focus->builtDetail = focus->wantedDetail = 1;
    scene->MutableCell(0, 0)->square = focus;
    scene->MutableCell(0, 0)->status = ArchiveStatus::Ready;
    scene->focusSquare = focus;

    manager.TickCurrentScene(7);
    EXPECT_EQ(focus->gridTick, 7);
    EXPECT_EQ(focus->lastLightTick, 7);
    EXPECT_EQ(entity->ticks, std::vector<int32_t>{7});
    EXPECT_EQ(scene->LightCount(), 0u);
    // The swept light is not destroyed on the spot: it has moved to the release queue, which keeps
    // it alive until the queue is emptied below.
    EXPECT_EQ(scene->releaseQueue.size(), 1u);
    EXPECT_EQ(manager.lastTick, 7);
    // A frame of 0.25 s shrinks the radius by 2500. The clock is not updated before the next tick,
    // which therefore uses the same frame length again and brings it from 2500 to 0.
    EXPECT_EQ(manager.highlightRadius, 2500.0f);
    manager.TickCurrentScene(8);
    EXPECT_EQ(entity->ticks, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(manager.highlightRadius, 0.0f);
    EXPECT_EQ(manager.highlightDistanceMode, 0);

    // The entity is a local of this test, so its node leaves the tree before the entity is
    // destroyed.
    scene->RootNode()->RemoveChild(entity->node);
    scene->releaseQueue.clear();
    EXPECT_TRUE(watch.expired());
    FrameClock::Reset();
}

TEST_F(WorldManagerTest, ItsScenesHighlightByTheManagersSwitchesDistancesAndDistanceMode)
{
    FrameClock::Reset();
    FrameClock::UpdateAt(1'000'000'000);
    FrameClock::UpdateAt(1'100'000'000);  // a frame of 0.1 s
    manager.CreateScene(nullptr, 0, 0, 1, 1, true);
    std::shared_ptr<WorldScene> scene = manager.GetCurrentScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->Highlight().Enabled()) << "the manager's switches start on";
    // No tick lies between the switch and the check: the scene reads the manager's settings
    // directly while it belongs to it.
    manager.SetHighlightPreference(0);
    EXPECT_FALSE(scene->Highlight().Enabled());
    manager.SetHighlightPreference(1);

    auto type = std::make_shared<LocType>(nullptr, 9);
    type->options[0].Assign("Open", 4);
    LocBatchInstanceEntity instance(nullptr, scene, 0, 0, 0, type, 10, 0, {}, 0, 0, 0, AABB(), 0);
    HighlightStyle* style = MutableHighlightStyle(LocEntity::kDefaultHighlightStyle);
    // The style is a shared entry that other tests see too, so its mode is kept here and written
    // back at the end.
    const int32_t mode = style->mode;
    style->mode = kHighlightFadesWithDistance;
    // Distance mode 0: an instance in a distance style takes no target.
    instance.SetHighlightTarget(30, true, 1.0f);
    EXPECT_EQ(instance.highlight.tick, 0);
    // The script's switch turns the distance mode on; a tick of 0.1 s grows it to 3000.
    manager.SetHighlightDistance(true);
    manager.TickCurrentScene(1);
    EXPECT_EQ(scene->Highlight().maxDistanceSquared, 9'000'000.0f);
    EXPECT_EQ(scene->Highlight().fadeStartDistanceSquared, 4'000'000.0f);
    instance.SetHighlightTarget(30, true, 1.0f);
    // The tick handed to the accepted call is stored, which tells it from a refused one: that
    // leaves the old number, 0 before and 30 further down.
    EXPECT_EQ(instance.highlight.tick, 30);
    // Switching off (mode 2) takes targets no more.
    manager.SetHighlightDistance(false);
    // The radius is still 3000, as nothing has ticked since the switch, so it is the mode and not
    // the distance that refuses the target.
    instance.SetHighlightTarget(40, true, 1.0f);
    EXPECT_EQ(instance.highlight.tick, 30);
    style->mode = mode;

    // A dropped scene keeps its own settings: it may outlive the manager.
    manager.ClearScenes();
    // The held scene no longer reads the manager's settings, which are still switched on at this
    // point.
    EXPECT_FALSE(scene->Highlight().Enabled());
    EXPECT_FALSE(scene->HighlightDistanceOn());
    FrameClock::Reset();
}

TEST_F(WorldManagerTest, TheCurrentSceneEntryIsEmptyWithoutOneAndTheHighlightSwitchesStartOn)
{
    EXPECT_EQ(manager.GetCurrentScene(), nullptr);
    EXPECT_EQ(manager.UpdateCurrentScene(1, {100.0f, 0.0f, 100.0f}, 0, 0), 0);
    EXPECT_EQ(manager.highlight.enable[0], 1);
    EXPECT_EQ(manager.highlight.enable[1], 1);
    EXPECT_EQ(manager.highlight.enable[2], 1);
    EXPECT_TRUE(manager.highlight.Enabled());
    manager.SetHighlightPreference(0);
    EXPECT_FALSE(manager.highlight.Enabled());
    // Just 1 switches on; another value such as 2 leaves the switch at 0 and does not count as
    // true.
    manager.SetHighlightPreference(2);
    EXPECT_EQ(manager.highlight.enable[0], 0);
    manager.SetHighlightPreference(1);
    EXPECT_TRUE(manager.highlight.Enabled());
    manager.CreateScene(nullptr, 0, 0, 1, 1, false);
    EXPECT_EQ(manager.GetCurrentScene().get(), manager.scenes[0].get());
    // No render device: the upkeep waits.
    EXPECT_EQ(manager.UpdateCurrentScene(1, {100.0f, 0.0f, 100.0f}, 0, 0), 0);
    // The point lies in zone (0, 0), so a zone still at (-1, -1) shows that the upkeep did not run
    // at all.
    EXPECT_EQ(manager.GetCurrentScene()->cameraZone, (std::array<int32_t, 2>{-1, -1}));
}

}  // namespace
}  // namespace mrv
