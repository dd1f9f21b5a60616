// Click markers on a flat 3 x 3-square world: the timed values, the tint, request type and
// footprint tables, placement on the ground, the fades of two quick clicks through the world
// tick, matching by spot, height and NPC id, and the shared model the tick loads. Expected
// values are worked by hand from the marker's formulas (comments beside each).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/WorldTick.h"
#include "client/scene/WorldViewModule.h"
#include "client/config/records/LocType.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/entities/MarkerEntity.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/NpcEntity.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

constexpr int64_t kT0 = 50000;

void ClockAt(int64_t ms) { FrameClock::UpdateAt(uint64_t(ms) * 1000000u); }

// A square whose ground lies at one height everywhere.
class FlatSquare final : public SquareGround {
public:
    int32_t GetTileFlags(int32_t, int32_t, int32_t) const override { return 0; }
    bool HasTileData(TileData which) const override { return which == kCurrent; }
    bool IsTileDataComplete(TileData which) const override { return which == kCurrent; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return height; }
    const TileDataEntry* GetEntry(TileData, int32_t index) const override { return index == 0 ? &entry : nullptr; }
    void AddTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SubtractTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}

    int32_t height = 400;
    TileDataEntry entry;
};

class MarkerWorld final : public ITargetMarkerWorld {
public:
    SceneEntity* LocalPlayerEntity() override { return nullptr; }
    std::shared_ptr<EntityWorld> CurrentScene() override { return scene; }
    std::shared_ptr<Model> LoadModel(int32_t id) override
    {
        asked.push_back(id);
        if (!modelReady) return nullptr;
        auto model = std::make_shared<Model>();
        model->buildState = ModelBuildState::Renderable;
        return model;
    }
    std::shared_ptr<EntityWorld> scene;
    std::vector<int32_t> asked;
    bool modelReady = false;
};

class MarkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        ClockAt(kT0);
        world.scene = std::make_shared<EntityWorld>();
        world.scene->entityRoot = new SceneNode(8);
        world.scene->SetGridBounds(0, 0, 2, 2);
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                auto square = std::make_shared<FlatSquare>();
                squares.push_back(square.get());
                *world.scene->MutableCell(x, z) = {square, ArchiveStatus::Ready};
                world.scene->squaresInRange.push_back({x, z, 1});
            }
        }
        list = std::make_unique<MarkerEntityList>(nullptr, &world, [this](int32_t id) {
            iconsAsked.push_back(id);
            return MakeTextureEntry(id);
        });
    }
    void TearDown() override
    {
        list.reset();
        npc.reset();
        delete world.scene->entityRoot;
        world.scene.reset();
        SceneNodeRegistry::Destroy();
        FrameClock::Reset();
    }
    void SetGround(int32_t height)
    {
        for (FlatSquare* square : squares) square->height = height;
    }
    // A built list model, as the tick leaves it once the loader answered.
    void GiveBuiltModel()
    {
        list->SetAppearance(list->iconId, 9);
        world.modelReady = true;
        list->Tick(FrameClock::NowMs());
        ASSERT_NE(list->model, nullptr);
        ASSERT_EQ(list->model->buildState, ModelBuildState::Renderable);
    }

    MarkerWorld world;
    std::vector<FlatSquare*> squares;
    std::vector<int32_t> iconsAsked;
    std::unique_ptr<MarkerEntityList> list;
    std::shared_ptr<NpcEntity> npc;
};

TEST(MarkerTimedValue, LinearAndSmoothstepReadsAroundTheirTimes)
{
    // (1000, 0.5) to (1375, 0.0): at 1125 t = 1/3, linear 0.5 - 0.5/3 = 0.333333; smoothstep
    // s = 1/9 x (3 - 2/3) = 7/27, 0.5 - 0.5 x 7/27 = 0.370370 (python3: 0.5-0.5*(7/27)).
    TimedValue value;
    value.Restart(1000, 0.5f, 0.0f, 375);
    struct Case {
        int64_t now;
        float linear, smooth;
    };
    const Case cases[] = {
        {999, 0.5f, 0.5f}, {1000, 0.5f, 0.5f}, {1125, 0.333333f, 0.370370f}, {1375, 0.0f, 0.0f}, {5000, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_NEAR(value.Linear(c.now), c.linear, 1e-5f);
        EXPECT_NEAR(value.Smooth(c.now), c.smooth, 1e-5f);
    }
}

TEST(MarkerTables, TintTargetTypeAndFootprintScale)
{
    struct Tint {
        int32_t kind;
        uint8_t r, g, b;
    };
    // The tint table's bytes: scenery and kind 12 cyan, NPC gold, item stack brown, else pale.
    const Tint tints[] = {{0, 0x13, 0xE8, 0xDC}, {12, 0x13, 0xE8, 0xDC}, {1, 0xF0, 0xC8, 0x00},
                          {3, 0xE0, 0xA6, 0x5A}, {2, 0xF0, 0xE0, 0x85}, {-1, 0xF0, 0xE0, 0x85}};
    for (const Tint& t : tints) {
        SCOPED_TRACE(t.kind);
        float rgba[4] = {};
        MarkerTint(t.kind, rgba);
        EXPECT_FLOAT_EQ(rgba[0], float(t.r) / 255.0f);
        EXPECT_FLOAT_EQ(rgba[1], float(t.g) / 255.0f);
        EXPECT_FLOAT_EQ(rgba[2], float(t.b) / 255.0f);
        EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    }
    const int32_t types[] = {1, 3, 4, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};  // kinds 0..13
    for (int32_t kind = 0; kind < 14; ++kind) EXPECT_EQ(MarkerTargetType(kind), types[kind]) << kind;
    EXPECT_EQ(MarkerTargetType(-1), 0);

    struct Footprint {
        float tilesX, tilesZ, scale;
    };
    // 1 x 3: min 1, 3 > 1.5 gives 1.25; 2 x 2: 2; 0.5 x 0.5: at least 1; 2 x 4: 2 x 1.25 = 2.5.
    const Footprint footprints[] = {{1, 3, 1.25f}, {2, 2, 2.0f}, {0.5f, 0.5f, 1.0f}, {2, 4, 2.5f}, {3, 4, 3.0f}};
    for (const Footprint& f : footprints) {
        SCOPED_TRACE(f.tilesX * 10 + f.tilesZ);
        const AABB bounds(Vector3(-256.0f * f.tilesX, 0, -256.0f * f.tilesZ), Vector3(256.0f * f.tilesX, 100, 256.0f * f.tilesZ));
        EXPECT_FLOAT_EQ(MarkerFootprintScale(bounds), f.scale);
    }
}

TEST_F(MarkerTest, NothingIsAddedWithoutSceneIconAndModelOrWhileDisabled)
{
    EXPECT_EQ(list->AddMarker({0, 1000, 0, 1000}, nullptr, -1), nullptr) << "neither icon nor model";
    list->SetAppearance(4, -1);
    ASSERT_EQ(iconsAsked, std::vector<int32_t>{4});
    list->enabled = false;
    EXPECT_EQ(list->AddMarker({0, 1000, 0, 1000}, nullptr, -1), nullptr);
    list->enabled = true;
    const std::shared_ptr<EntityWorld> scene = world.scene;
    world.scene.reset();
    EXPECT_EQ(list->AddMarker({0, 1000, 0, 1000}, nullptr, -1), nullptr) << "no scene";
    world.scene = scene;
    EXPECT_EQ(list->List().Size(), 0u);

    MarkerEntity* marker = list->AddMarker({0, 1000, 0, 1000}, nullptr, -1);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->kind, kEntityMarker);
    EXPECT_EQ(marker->icon, list->icon) << "model id -1 takes the list's icon";
    EXPECT_EQ(marker->Node()->GetParent(), world.scene->entityRoot);
    EXPECT_TRUE(marker->IsVisible());
    // On built ground at 400: y = 400 + 25.
    EXPECT_FLOAT_EQ(marker->Node()->GetPosition().y, 425.0f);
    EXPECT_FLOAT_EQ(marker->Node()->GetPosition().x, 1000.0f);
    // An action's own model id keeps the icon off.
    MarkerEntity* second = list->AddMarker({0, 2000, 0, 2000}, nullptr, 33);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->icon, nullptr);
}

TEST_F(MarkerTest, PlacementOffUnbuiltGroundKeepsTheGivenHeight)
{
    list->SetAppearance(4, -1);
    *world.scene->MutableCell(1, 1) = {nullptr, ArchiveStatus::Pending};
    // Square (1, 1) covers world 32768..65535: the ground is pending there.
    MarkerEntity* marker = list->AddMarker({0, 40000, 77, 40000}, nullptr, -1);
    ASSERT_NE(marker, nullptr);
    EXPECT_FLOAT_EQ(marker->Node()->GetPosition().y, 77.0f);
    EXPECT_FALSE(marker->onTarget);
}

TEST_F(MarkerTest, TwoQuickClicksFadeTheFirstOutAndTheTickDeletesItAtZero)
{
    list->SetAppearance(4, -1);
    WorldViewModule view;
    WorldTickParts parts;
    parts.view = &view;
    parts.markerList = list.get();

    MarkerEntity* first = list->SetMarker({0, 1000, 0, 1000}, nullptr, -1);
    ASSERT_NE(first, nullptr);
    ClockAt(kT0 + 50);
    EXPECT_NEAR(first->alpha.Linear(kT0 + 50), 0.5f, 1e-6f) << "half of the 100 ms fade-in";
    MarkerEntity* second = list->SetMarker({0, 3000, 0, 3000}, nullptr, -1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->fadingOut);
    EXPECT_FALSE(second->fadingOut);
    // The fade-out runs from 0.5 at T0+50 to 0 at T0+250; the new one is in at T0+150.
    ClockAt(kT0 + 150);
    EXPECT_NEAR(first->alpha.Linear(kT0 + 150), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(second->alpha.Linear(kT0 + 150), 1.0f);
    // A second fade-out request changes nothing.
    first->StartFadeOut();
    EXPECT_NEAR(first->alpha.Linear(kT0 + 150), 0.25f, 1e-6f);

    ClockAt(kT0 + 249);  // 0.5 x 1/200 = 0.0025 left
    WorldTick(parts, 1, 0);
    ASSERT_EQ(list->List().Size(), 2u);
    ClockAt(kT0 + 250);
    WorldTick(parts, 2, 0);
    ASSERT_EQ(list->List().Size(), 1u);
    EXPECT_EQ(list->List()[0].get(), second) << "the kept marker stays, in order";

    // A marker made at this very time starts at alpha 0 but is fading in, not out: it stays.
    MarkerEntity* third = list->AddMarker({0, 5000, 0, 5000}, nullptr, -1);
    WorldTick(parts, 3, 0);
    ASSERT_EQ(list->List().Size(), 2u);
    EXPECT_EQ(list->List()[1].get(), third);
}

TEST_F(MarkerTest, TheModelCopyKeepsTheBaseColourRowsAndItsTransformFollowsTheAlpha)
{
    GiveBuiltModel();
    // Base rows 1..16 row by row; the marker's copy carries them.
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) list->model->colourRows[i][j] = float(i * 4 + j + 1);
    MarkerEntity* marker = list->AddMarker({0, 1000, 0, 1000}, nullptr, 5);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(marker->model, nullptr);
    ASSERT_NE(marker->model, list->model);
    EXPECT_EQ(marker->model->colourRows[2][3], 12.0f);
    const ModelColourTransform identity;
    EXPECT_EQ(marker->model->colourTransform.diagonal[0], identity.diagonal[0]) << "identity until drawn";

    // Alpha 0.25: diagonal (0.25, 0.25, 0.25, 1); rows 1-3 a quarter of 1..12, row 4 as it is.
    const struct {
        float alpha;
        float diagonal[4];
        float rows[4][4];
    } cases[] = {
        {0.25f, {0.25f, 0.25f, 0.25f, 1}, {{0.25f, 0.5f, 0.75f, 1}, {1.25f, 1.5f, 1.75f, 2}, {2.25f, 2.5f, 2.75f, 3},
                                           {13, 14, 15, 16}}},
        {1.0f, {1, 1, 1, 1}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
        {0.0f, {0, 0, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {13, 14, 15, 16}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        SetMarkerColourTransform(*marker->model, c.alpha);
        const ModelColourTransform& t = marker->model->colourTransform;
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(t.diagonal[i], c.diagonal[i]) << i;
            for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(t.rows[i][j], c.rows[i][j]) << i << j;
        }
        EXPECT_EQ(marker->model->colourRows[0][1], 2.0f) << "the base rows stay";
    }
}

TEST_F(MarkerTest, ASpotIsMatchedByTileAndHeightAndAnNpcOnlyByItsId)
{
    list->SetAppearance(4, -1);
    GiveBuiltModel();
    MarkerEntity* ground = list->AddMarker({0, 1000, 0, 1000}, nullptr, -1);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(ground->model, nullptr);
    // No target: the last tint row.
    EXPECT_FLOAT_EQ(ground->model->tint[0], float(0xF0) / 255.0f);
    ground->model->tint[0] = 0.1f;
    ground->model->tint[1] = 0.2f;
    ground->model->tint[2] = 0.3f;

    // Same tile (1000 / 512 = 1, 1100 / 512 = 2 is off by one: inside a tolerance of 1 only
    // for the same tile) at the marker's height: already marked, nothing added.
    EXPECT_EQ(ground->Match({0, 1100, 0, 1100}, {0, 0, 0, 0}, 0), kMarkerNoMatch) << "tile 2 against 1";
    EXPECT_EQ(ground->Match({0, 900, 0, 900}, {0, 0, 0, 0}, 0), kMarkerSameSpot);
    EXPECT_TRUE(list->MoveMarker({0, 900, 0, 900}, {0, 0, 0, 0}, 0));
    EXPECT_EQ(list->List().Size(), 1u);
    EXPECT_FALSE(ground->fadingOut);

    // The ground rose to 2000: |2000 - 425| = 1575 > 1049, the marker is placed again with the
    // old icon and tint.
    SetGround(2000);
    EXPECT_EQ(ground->Match({0, 900, 0, 900}, {0, 0, 0, 0}, 0), kMarkerOtherHeight);
    EXPECT_TRUE(list->MoveMarker({0, 900, 0, 900}, {0, 0, 0, 0}, 0));
    ASSERT_EQ(list->List().Size(), 2u);
    EXPECT_TRUE(ground->fadingOut);
    MarkerEntity* again = list->List()[1].get();
    EXPECT_EQ(again->icon, ground->icon);
    ASSERT_NE(again->model, nullptr);
    EXPECT_FLOAT_EQ(again->model->tint[0], 0.1f);
    EXPECT_FLOAT_EQ(again->model->tint[2], 0.3f);
    EXPECT_FLOAT_EQ(again->Node()->GetPosition().y, 2025.0f);
    // A fading marker matches nothing any more; a request on another tile matches nothing.
    EXPECT_FALSE(list->MoveMarker({0, 9000, 0, 9000}, {0, 0, 0, 0}, 0));

    // An NPC marker: the NPC's id decides, wherever the request points.
    npc = std::make_shared<NpcEntity>();
    npc->node = new SceneNode(0);
    npc->node->SetPosition(Vector3(20000, 0, 20000));
    npc->index = 17;
    MarkerEntity* onNpc = list->SetMarker({0, 20000, 0, 20000}, npc, 5);
    ASSERT_NE(onNpc, nullptr);
    EXPECT_FLOAT_EQ(onNpc->model->tint[1], float(0xC8) / 255.0f) << "the NPC row";
    const uint64_t npc17 = 3 | uint64_t(17) << 32, npc18 = 3 | uint64_t(18) << 32;
    EXPECT_EQ(onNpc->Match({0, 1, 0, 1}, {0, 1, 0, 1}, npc17), kMarkerSameSpot);
    EXPECT_EQ(onNpc->Match({0, 20000, 0, 20000}, {0, 20000, 0, 20000}, npc18), kMarkerNoMatch);
    EXPECT_EQ(onNpc->Match({0, 20000, 0, 20000}, {0, 20000, 0, 20000}, 0), kMarkerNoMatch) << "type 0 against 3";
    EXPECT_TRUE(list->MoveMarker({0, 1, 0, 1}, {0, 1, 0, 1}, npc17));
}

TEST_F(MarkerTest, AMarkerOnSceneryMatchesTheObjectsPlacementTile)
{
    list->SetAppearance(4, -1);
    // Square (1, 1) at 32768; its cell from local tile (0, 8) sits at (0, 8 x 512) in it.
    auto* squareNode = new SceneNode(8);
    squareNode->SetPosition(Vector3(32768.0f, 0.0f, 32768.0f));
    world.scene->entityRoot->AddChild(squareNode);
    LocEntityManager cell(new SceneNode(8), world.scene, nullptr, nullptr, 1, 1, 0, 8, 15, 15);
    cell.Node()->SetPosition(Vector3(0.0f, 0.0f, 8.0f * 512.0f));
    squareNode->AddChild(cell.Node());
    // The server adds a 1 x 1 object on tile (70, 75): tile (6, 3) of the cell.
    LocCellRequest add;
    add.x = 70;
    add.z = 75;
    add.shape = 10;
    add.typeId = 7;
    std::shared_ptr<LocEntity> loc = cell.AddLoc(add).loc;
    ASSERT_NE(loc, nullptr);
    // Its build puts the node at the tile's centre in the cell: (6 x 512 + 256, 400, 3 x 512 + 256).
    LocType type(nullptr, 7);
    LocShapeBlock block;
    block.shape = 10;
    loc->Node()->SetPosition(ComputeLocPlacement(type, block, loc->cellTileX, loc->cellTileZ, 400, -1, false).position);
    const Vector3 at = loc->GetWorldPosition();
    ASSERT_FLOAT_EQ(at.x, 70.0f * 512.0f + 256.0f);
    ASSERT_FLOAT_EQ(at.z, 75.0f * 512.0f + 256.0f);
    // The option on the object marks it where it stands; the destination event that follows names
    // the walk's end tile in a and the object's tile in b (type 1: scenery).
    MarkerEntity* marker = list->SetMarker({0, at.x, 0, at.z}, loc, -1);
    ASSERT_NE(marker, nullptr);
    const MarkerPosition walkEnd{0, 69.0f * 512.0f + 256.0f, 0, 75.0f * 512.0f + 256.0f};
    const struct {
        const char* what;
        float bx, bz;  // b's tile: b / 512 truncated
        int32_t answer;
    } rows[] = {
        {"the object's tile (70, 75)", 70.0f * 512.0f + 256.0f, 75.0f * 512.0f + 256.0f, kMarkerSameSpot},
        {"its corner, still (70, 75)", 70.0f * 512.0f, 75.0f * 512.0f + 511.0f, kMarkerSameSpot},
        {"one tile east (71, 75)", 71.0f * 512.0f + 256.0f, 75.0f * 512.0f + 256.0f, kMarkerNoMatch},
        {"one tile south (70, 74)", 70.0f * 512.0f + 256.0f, 74.0f * 512.0f + 256.0f, kMarkerNoMatch},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(marker->Match(walkEnd, {0, r.bx, 0, r.bz}, 1), r.answer);
    }
    EXPECT_EQ(marker->Match(walkEnd, {1, 70.0f * 512.0f + 256.0f, 0, 75.0f * 512.0f + 256.0f}, 1), kMarkerNoMatch)
        << "another level";
    // Already marked: the marker on the object stays as it is.
    EXPECT_TRUE(list->MoveMarker(walkEnd, {0, 70.0f * 512.0f + 256.0f, 0, 75.0f * 512.0f + 256.0f}, 1));
    ASSERT_EQ(list->List().Size(), 1u);
    EXPECT_FALSE(marker->fadingOut);
    EXPECT_EQ(marker->target, loc);
    // The markers let go of the object before its cell goes.
    list.reset();
    loc.reset();
    cell.OnRemove();
}

TEST_F(MarkerTest, TheTickMakesAndLoadsTheSharedModelAndAStateChangeClearsAll)
{
    list->Tick(kT0);
    EXPECT_EQ(list->model, nullptr) << "model id -1";
    EXPECT_TRUE(world.asked.empty());
    list->SetAppearance(-1, 12);
    ASSERT_NE(list->model, nullptr);
    EXPECT_EQ(list->model->buildState, ModelBuildState::Empty);
    list->Tick(kT0);
    list->Tick(kT0);
    EXPECT_EQ(world.asked, (std::vector<int32_t>{12, 12})) << "asked again while nothing came";
    EXPECT_EQ(list->model->buildState, ModelBuildState::Empty);
    world.modelReady = true;
    list->Tick(kT0);
    EXPECT_EQ(list->model->buildState, ModelBuildState::Renderable);
    list->Tick(kT0);
    EXPECT_EQ(world.asked.size(), 3u) << "a built model is not asked for again";

    // Markers get copies of the built model.
    MarkerEntity* marker = list->AddMarker({0, 1000, 0, 1000}, nullptr, 12);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(marker->model, nullptr);
    EXPECT_NE(marker->model, list->model);

    list->OnMainStateChange(30, 25);
    EXPECT_EQ(list->List().Size(), 0u);
    EXPECT_EQ(list->model, nullptr);
    EXPECT_EQ(world.scene->entityRoot->ChildCount(), 0u) << "the marker's node left the scene";
    list->Tick(kT0);
    ASSERT_NE(list->model, nullptr) << "the model id stays: a new model is made";
    list->SetAppearance(-1, -1);
    EXPECT_EQ(list->model, nullptr);
}

TEST(MarkerIcon, ThePlacementGrowsWithTheBobAndRisesEightPixels)
{
    // Viewport (10, 20, 800, 600), image 32 x 16. Centre, bob 1 (factor 1.0): left 400 + 10 -
    // 16 = 394, top 20 + 300 - 8 - 8 = 304. Bob 0 (factor 0.9): left 410 - 14.4 = 395.6, top
    // 320 - 7.2 = 312.8, width 28.8, height 14.4; offset 15 adds 15. Corner (-1, 1), bob 1:
    // left 10 - 16 = -6, top 20 + 600 - 16 = 604.
    const int32_t viewport[4] = {10, 20, 800, 600};
    struct Case {
        float sx, sy, bob;
        int32_t offset;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {0, 0, 1, 0, 394, 304, 426, 320},
        {0, 0, 0, 0, 395.6f, 312.8f, 424.4f, 327.2f},
        {0, 0, 0, 15, 395.6f, 327.8f, 424.4f, 342.2f},
        {-1, 1, 1, 0, -6, 604, 26, 620},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sx * 100 + c.bob * 10 + float(c.offset));
        const MarkerIconRect rect = MarkerIconPlacement(c.sx, c.sy, viewport, 32, 16, c.bob, c.offset);
        EXPECT_NEAR(rect.left, c.left, 1e-3f);
        EXPECT_NEAR(rect.top, c.top, 1e-3f);
        EXPECT_NEAR(rect.right, c.right, 1e-3f);
        EXPECT_NEAR(rect.bottom, c.bottom, 1e-3f);
    }
}

TEST(MarkerIcon, TheBatchOriginIsTheViewOffsetOverTheRenderScaleRoundedHalfAwayFromZero)
{
    // 15 / 2 = 7.5 -> 8, -15 / 2 = -7.5 -> -8, 14 / 4 = 3.5 -> 4, 13 / 4 = 3.25 -> 3,
    // 10 / 0.5 = 20; a scale of 0 counts as 1.
    const struct {
        int32_t offset;
        float scale;
        int32_t origin;
    } cases[] = {{0, 1.0f, 0}, {20, 1.0f, 20}, {15, 2.0f, 8}, {-15, 2.0f, -8}, {14, 4.0f, 4},
                 {13, 4.0f, 3}, {10, 0.5f, 20}, {7, 0.0f, 7}};
    for (const auto& c : cases) EXPECT_EQ(MarkerBatchOrigin(c.offset, c.scale), c.origin) << c.offset << " " << c.scale;
}

TEST_F(MarkerTest, TheBobTurnsRoundAtItsEndsAndTheIconAnchorFollowsTheTarget)
{
    list->SetAppearance(4, -1);
    MarkerEntity* marker = list->AddMarker({0, 1000, 0, 1000}, nullptr, -1);
    ASSERT_NE(marker, nullptr);
    // From 0.5 at T0 to 0 at T0 + 375; then to 1 over 750 ms (half way: smoothstep 0.5 = 0.5),
    // then back to 0.
    EXPECT_FLOAT_EQ(marker->AdvanceBob(kT0), 0.5f);
    EXPECT_FLOAT_EQ(marker->AdvanceBob(kT0 + 375), 0.0f);
    EXPECT_FLOAT_EQ(marker->bob.targetValue, 1.0f);
    EXPECT_EQ(marker->bob.endMs, kT0 + 375 + 750);
    EXPECT_NEAR(marker->AdvanceBob(kT0 + 750), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(marker->AdvanceBob(kT0 + 1125), 1.0f);
    EXPECT_FLOAT_EQ(marker->bob.targetValue, 0.0f);
    EXPECT_NEAR(marker->AdvanceBob(kT0 + 1500), 0.5f, 1e-6f);

    EXPECT_FLOAT_EQ(marker->IconAnchorOffset(), 300.0f) << "raised";
    marker->iconRaised = false;
    EXPECT_FLOAT_EQ(marker->IconAnchorOffset(), -400.0f) << "no target: the model's top";
    npc = std::make_shared<NpcEntity>();
    npc->node = new SceneNode(0);
    npc->node->SetLocalBounds(AABB(Vector3(-256, 0, -256), Vector3(256, 500, 256)));
    marker->SetTarget(npc);
    EXPECT_FLOAT_EQ(marker->IconAnchorOffset(), 650.0f) << "150 above a target 500 high";
    npc->node->SetLocalBounds(AABB(Vector3(-256, 0, -256), Vector3(256, 1024, 256)));
    EXPECT_FLOAT_EQ(marker->IconAnchorOffset(), -400.0f) << "a target of 1024 or more";
    marker->SetTarget(nullptr);
}

}  // namespace
}  // namespace mrv
