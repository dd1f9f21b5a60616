// Item piles in a scene: the order by value (with its 32-bit wrap), the drawn entries, the tick
// over the bounds, placement on an unbuilt and a built square and the scattered placement, the
// placement that waits for the ground under a corner, and the outline of the piles' style.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/config/records/ObjType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelObjectPool.h"
#include "client/renderer/models/ModelPart.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/EntityWorld.h"
#include "core/math/Noise.h"

namespace mrv {
namespace {

// A square whose ground lies at one height, built or not.
class Square final : public SquareGround {
public:
    int32_t GetTileFlags(int32_t, int32_t, int32_t) const override { return 0; }
    bool HasTileData(TileData which) const override { return which == kCurrent; }
    bool IsTileDataComplete(TileData which) const override { return built && which == kCurrent; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return height; }
    const TileDataEntry* GetEntry(TileData, int32_t index) const override { return index == 0 ? &entry : nullptr; }
    void AddTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SubtractTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}

    bool built = true;
    int32_t height = 300;
    TileDataEntry entry;
};

// Object ids of the tests, value and stack mode.
constexpr int32_t kA = 10, kB = 20, kC = 30, kUnknown = 99, kScattered = 40;

class ItemStackEntityTest : public ::testing::Test {
protected:
    // The loaded area: tiles [3200, 3208] x [3264, 3272], in square (50, 51).
    static constexpr int32_t kBaseX = 3200, kBaseZ = 3264;

    void SetUp() override
    {
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
        world->entityRoot = new SceneNode(8);
        world->SetGridBounds(50, 51, 50, 51);
        *world->MutableCell(50, 51) = {square, ArchiveStatus::Ready};
        world->squaresInRange.push_back({50, 51, 1});
        Define(kA, 100, 1);
        Define(kB, 250, 0);
        Define(kC, 90, 0);
        Define(kScattered, 5, 0)->randomPlacement = true;
        view.SetLoadedArea(kBaseX, kBaseZ, 8);
        list = std::make_unique<ItemStackList>(&view);
        list->UpdateArea();
        list->SetSources([this] { return world; }, nullptr, [this](int32_t id) -> ObjType* {
            auto it = objects.find(id);
            return it == objects.end() ? nullptr : it->second.get();
        });
    }
    void TearDown() override
    {
        list.reset();
        delete world->entityRoot;
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    ObjType* Define(int32_t id, int32_t cost, uint8_t stackMode)
    {
        auto object = std::make_shared<ObjType>(nullptr, id);
        object->cost = cost;
        object->stackMode = stackMode;
        objects[id] = object;
        return object.get();
    }
    std::shared_ptr<ItemStackEntity> Pile(int32_t x = kBaseX + 2, int32_t z = kBaseZ + 3)
    {
        return list->FindPile(0, x, z);
    }
    static std::vector<std::pair<int32_t, int32_t>> Ids(const std::vector<ItemStackEntry>& entries)
    {
        std::vector<std::pair<int32_t, int32_t>> ids;
        for (const ItemStackEntry& e : entries) ids.push_back({e.itemId, e.quantity});
        return ids;
    }

    std::shared_ptr<Square> square = std::make_shared<Square>();
    std::shared_ptr<EntityWorld> world;
    std::map<int32_t, std::shared_ptr<ObjType>> objects;
    WorldViewModule view;
    std::unique_ptr<ItemStackList> list;
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST(ItemStackValue, StackableObjectsMultiplyByQuantityPlusOneAndWrapIn32Bits)
{
    struct Case {
        int32_t cost;
        uint8_t stackMode;
        int32_t quantity;
        int32_t value;
    };
    // By hand: 2^30 x 4 = 2^32 wraps to 0; 10^6 x 3000 = 3 x 10^9 = 3000000000 - 2^32.
    const Case cases[] = {
        {100, 1, 4, 500}, {100, 0, 4, 100}, {100, 2, 4, 100}, {1 << 30, 1, 3, 0},
        {1000000, 1, 2999, -1294967296}, {-7, 1, 1, -14},
    };
    for (const Case& c : cases) {
        ObjType object(nullptr, 1);
        object.cost = c.cost;
        object.stackMode = c.stackMode;
        EXPECT_EQ(ItemStackValue(object, c.quantity), c.value) << c.cost << " x " << c.quantity;
    }
}

TEST_F(ItemStackEntityTest, TheDrawnEntriesAreTheFirstTheNextOtherIdAndTheLastOfAThirdId)
{
    // Values: A (stackable, 100) 100 x (q + 1); B 250; C 90 whatever the quantity. Sorted
    // falling; equal entries (the two C) keep no order, so the last C is whichever ends the list.
    struct Case {
        Pairs added;
        std::vector<int32_t> sortedIds;
        std::vector<int32_t> drawnIds;
    };
    const Case cases[] = {
        // [A, A, B, C, C]: A 600, A 300, B 250, C 90, C 90 -> A, B and the last C.
        {{{kC, 1}, {kA, 2}, {kB, 1}, {kA, 5}, {kC, 7}}, {kA, kA, kB, kC, kC}, {kA, kB, kC}},
        // [A, B, A]: A 600, B 250, A 200 -> A and B only.
        {{{kA, 1}, {kB, 1}, {kA, 5}}, {kA, kB, kA}, {kA, kB}},
        // One id however many entries.
        {{{kB, 1}, {kB, 2}, {kB, 3}}, {kB, kB, kB}, {kB}},
    };
    int32_t x = kBaseX;
    for (const Case& c : cases) {
        for (auto [id, q] : c.added) list->AddItem({0, x, kBaseZ}, id, q);
        std::shared_ptr<ItemStackEntity> pile = Pile(x, kBaseZ);
        ASSERT_NE(pile, nullptr);
        std::vector<int32_t> sortedIds, drawnIds;
        for (const ItemStackEntry& e : pile->entries) sortedIds.push_back(e.itemId);
        for (const ItemStackEntry& e : pile->drawn) drawnIds.push_back(e.itemId);
        EXPECT_EQ(sortedIds, c.sortedIds);
        EXPECT_EQ(drawnIds, c.drawnIds);
        EXPECT_EQ(pile->drawn.front().quantity, pile->entries.front().quantity);
        if (c.drawnIds.size() == 3) {
            EXPECT_EQ(pile->drawn.back().quantity, pile->entries.back().quantity);
        }
        if (c.drawnIds.size() == 2) {
            EXPECT_EQ(pile->drawn[0].quantity, 5);
        }
        EXPECT_TRUE(pile->sorted);
        ++x;
    }
}

TEST_F(ItemStackEntityTest, UnknownObjectsSortFirstAndRemovalAndQuantityChangesReorder)
{
    list->AddItem({0, kBaseX + 2, kBaseZ + 3}, kB, 1);
    list->AddItem({0, kBaseX + 2, kBaseZ + 3}, kA, 1);
    list->AddItem({0, kBaseX + 2, kBaseZ + 3}, kUnknown, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile();
    ASSERT_NE(pile, nullptr);
    // Unknown first, then B 250, A 200.
    EXPECT_EQ(Ids(pile->entries), (Pairs{{kUnknown, 1}, {kB, 1}, {kA, 1}}));
    EXPECT_EQ(Ids(pile->drawn), (Pairs{{kUnknown, 1}, {kB, 1}, {kA, 1}}));
    list->Tick(nullptr, nullptr, 0);
    EXPECT_EQ(pile->drawn[0].model.job, nullptr) << "no model request without an object";

    // Removing the first drawn item promotes the next at once.
    ASSERT_TRUE(pile->RemoveItem(kUnknown));
    EXPECT_EQ(Ids(pile->drawn), (Pairs{{kB, 1}, {kA, 1}}));

    // A 100 x (2 + 1) = 300 passes B on the next tick, not before.
    pile->ChangeQuantity(kA, 1, 2);
    EXPECT_FALSE(pile->sorted);
    EXPECT_EQ(Ids(pile->entries), (Pairs{{kB, 1}, {kA, 2}}));
    list->Tick(nullptr, nullptr, 0);
    EXPECT_EQ(Ids(pile->entries), (Pairs{{kA, 2}, {kB, 1}}));
    EXPECT_EQ(Ids(pile->drawn), (Pairs{{kA, 2}, {kB, 1}}));
    EXPECT_TRUE(pile->sorted);
}

TEST_F(ItemStackEntityTest, PilesOnTheMaximumTileAreTickedAndThoseOutsideInModeSixAreNot)
{
    list->SetAreaMode(6);
    list->AddItem({0, kBaseX + 8, kBaseZ + 8}, kA, 1);
    list->AddItem({0, kBaseX + 9, kBaseZ}, kA, 1);
    std::shared_ptr<ItemStackEntity> edge = Pile(kBaseX + 8, kBaseZ + 8);
    std::shared_ptr<ItemStackEntity> outside = Pile(kBaseX + 9, kBaseZ);
    ASSERT_NE(edge, nullptr);
    ASSERT_NE(outside, nullptr);
    edge->ChangeQuantity(kA, 1, 2);
    outside->ChangeQuantity(kA, 1, 2);
    list->Tick(nullptr, nullptr, 0);
    EXPECT_TRUE(edge->sorted);
    EXPECT_EQ(edge->node->GetParent(), world->entityRoot);
    EXPECT_FALSE(outside->sorted);
    EXPECT_EQ(outside->node->GetParent(), nullptr);
}

TEST_F(ItemStackEntityTest, APileOnAnUnbuiltSquareWaitsAtMinusOneAndIsPlacedOnceBuilt)
{
    square->built = false;
    list->AddItem({0, kBaseX + 2, kBaseZ + 3}, kA, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile();
    ASSERT_NE(pile, nullptr);
    EXPECT_EQ(pile->node->GetPosition().y, -1.0f);
    pile->drawn[0].instance = std::make_shared<Model>();
    list->Tick(nullptr, nullptr, 0);
    pile->Update(0, 1, Matrix4x4::Identity());
    EXPECT_EQ(pile->node->GetPosition().y, -1.0f);
    EXPECT_FALSE(pile->IsVisible());

    square->built = true;
    list->Tick(nullptr, nullptr, 0);
    EXPECT_EQ(pile->node->GetPosition().y, 300.0f);
    pile->Update(0, 2, Matrix4x4::Identity());
    EXPECT_TRUE(pile->IsVisible());
    // The tile centre, on the ground, 15 units up.
    const Matrix4x4& t = pile->drawn[0].transform;
    EXPECT_FLOAT_EQ(t(3, 0), float((kBaseX + 2) * 512 + 256));
    EXPECT_FLOAT_EQ(t(3, 1), 315.0f);
    EXPECT_FLOAT_EQ(t(3, 2), float((kBaseZ + 3) * 512 + 256));
}

TEST_F(ItemStackEntityTest, ScatteredItemsLandWhereTheGeneratorsDrawsPutThem)
{
    list->AddItem({0, kBaseX + 2, kBaseZ + 3}, kScattered, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile();
    ASSERT_NE(pile, nullptr);
    pile->drawn[0].instance = std::make_shared<Model>();
    list->Tick(nullptr, nullptr, 0);
    // The three draws, stepped here from the same state: s = s x m + 1 mod 2^30.
    Lcg30& g = SharedLcg30();
    uint64_t s = g.state;
    uint64_t draws[3];
    for (uint64_t& d : draws) d = s = (s * g.multiplier + 1) % (uint64_t(1) << 30);
    pile->Update(0, 1, Matrix4x4::Identity());
    const double dx = double(draws[0]) / 8388608.0 + 192.0, dz = double(draws[1]) / 8388608.0 + 192.0;
    const double angle = double(draws[2]) * 6.283185307179586 / 1073741824.0 - 3.141592653589793;
    const Matrix4x4& t = pile->drawn[0].transform;
    // Within a float's step at these coordinates (1/8).
    EXPECT_NEAR(t(3, 0), (kBaseX + 2) * 512 + dx, 0.125);
    EXPECT_NEAR(t(3, 2), (kBaseZ + 3) * 512 + dz, 0.125);
    EXPECT_NEAR(t(3, 1), 315.0, 1e-3);
    // Row 0 of the identity turned: (cos a, 0, -sin a); row 2: (sin a, 0, cos a).
    EXPECT_NEAR(t(0, 0), std::cos(angle), 1e-5);
    EXPECT_NEAR(t(0, 2), -std::sin(angle), 1e-5);
    EXPECT_NEAR(t(2, 0), std::sin(angle), 1e-5);
    EXPECT_NEAR(t(2, 2), std::cos(angle), 1e-5);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// A model build whose state the case sets: it builds into its model up to the renderable state.
class HeldBuild final : public ModelBuildJob {
public:
    explicit HeldBuild(std::shared_ptr<Model> into) : ModelBuildJob(0, 0), model(std::move(into)) {}
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override { return ArchiveStatus::Ready; }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return nullptr; }
    const void* GetInput() const override { return nullptr; }
    uint8_t TargetBuildState() const override { return uint8_t(ModelBuildState::Renderable); }
    const std::shared_ptr<Model>& BuiltModel() const override { return model; }

    std::shared_ptr<Model> model;
};

// A handle holds the model a job builds into while the job runs (that is how a submitted build
// answers): the drawn entry copies it only once the build is done, with the built bounds.
TEST_F(ItemStackEntityTest, TheDrawnCopyIsMadeOnlyFromAFinishedBuild)
{
    list->AddItem({0, kBaseX + 2, kBaseZ + 3}, kA, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile();
    ASSERT_NE(pile, nullptr);
    ASSERT_EQ(pile->drawn.size(), 1u);
    auto model = std::make_shared<Model>();
    auto build = std::make_shared<HeldBuild>(model);
    pile->drawn[0].model.result = model;
    pile->drawn[0].model.job = build;

    struct Step {
        const char* what;
        bool finish;
        bool copied;
    };
    const Step steps[] = {{"build running", false, false}, {"build running, next tick", false, false},
                          {"build done", true, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.finish) {
            model->bounds = AABB(Vector3(-64.0f, 0.0f, -64.0f), Vector3(64.0f, 128.0f, 64.0f));
            model->buildState = ModelBuildState::Renderable;
            build->m_state.store(AssetJobState::Done);
        }
        list->Tick(nullptr, nullptr, 0);
        ASSERT_EQ(pile->drawn[0].instance != nullptr, step.copied);
        if (!step.copied) continue;
        EXPECT_NE(pile->drawn[0].instance, model) << "a copy";
        const AABB& b = pile->drawn[0].instance->bounds;
        EXPECT_EQ((std::vector<float>{b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}),
                  (std::vector<float>{-64.0f, 0.0f, -64.0f, 64.0f, 128.0f, 64.0f}));
    }
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// A model with one part and the box of a 128-unit crate.
std::shared_ptr<Model> PartModel()
{
    auto model = std::make_shared<Model>();
    model->bounds = AABB(Vector3(-64.0f, 0.0f, -64.0f), Vector3(64.0f, 128.0f, 64.0f));
    PartHandle<ModelPart> handle;
    EmplaceInPool(ModelPartPool(), handle, model.get(), 4u);
    model->parts.push_back(std::move(handle));
    return model;
}

class ItemStackHighlightTest : public ItemStackEntityTest {
protected:
    void SetUp() override
    {
        ItemStackEntityTest::SetUp();
        world->highlight.enable[0] = world->highlight.enable[1] = world->highlight.enable[2] = 1;
        world->highlight.widthOffset = 1.5f;
    }
    void TearDown() override
    {
        RestoreDefaultHighlightStyles();
        ItemStackEntityTest::TearDown();
    }
};

// The outline per tick of 0.02 s: a hover fades in at 20 per second (0.4 a tick) to 1; the
// outline's alpha is (0.63 + 0.2) x that, its width the style's 6 plus the world's 1.5, its
// colour the style's (0.88, 0.65, 0.35). Kept hovered by the style (mode 2) or hovered by the menu
// each tick (the plain mode 0), the same; neither, nothing. With a switch off the outline goes.
TEST_F(ItemStackHighlightTest, ThePilesStyleFadesTheOutlineInOverTheTicks)
{
    struct Case {
        const char* what;
        int32_t mode;
        bool hovered;
        std::vector<float> alphas;
    };
    const Case cases[] = {
        {"kept hovered", 2, false, {0.332f, 0.664f, 0.83f, 0.83f}},
        {"hovered by the menu", 0, true, {0.332f, 0.664f, 0.83f, 0.83f}},
        {"not hovered", 0, false, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    int32_t x = kBaseX;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MutableHighlightStyle(6)->mode = c.mode;
        list->AddItem({0, x, kBaseZ}, kA, 1);
        std::shared_ptr<ItemStackEntity> pile = Pile(x, kBaseZ);
        ASSERT_NE(pile, nullptr);
        pile->drawn[0].instance = PartModel();
        const Model& model = *pile->drawn[0].instance;
        int32_t tick = 100;
        for (float alpha : c.alphas) {
            ++tick;
            if (c.hovered) pile->OnHovered(tick);
            list->Tick(nullptr, nullptr, tick);
            EXPECT_NEAR(model.highlightColour[3], alpha, 1e-6f) << "tick " << tick;
        }
        if (c.alphas.back() > 0.0f) {
            EXPECT_EQ(model.highlightScale, 7.5f);
            EXPECT_NEAR(model.highlightColour[0], 0.88f, 1e-6f);
            EXPECT_NEAR(model.highlightColour[1], 0.65f, 1e-6f);
            EXPECT_NEAR(model.highlightColour[2], 0.35f, 1e-6f);
        }
        ++x;
    }

    // The camera switch off: the shown outline is taken off at the next tick.
    std::shared_ptr<ItemStackEntity> pile = Pile(kBaseX, kBaseZ);
    world->highlight.enable[2] = 0;
    list->Tick(nullptr, nullptr, 200);
    EXPECT_EQ(pile->drawn[0].instance->highlightColour[3], 0.0f);
    EXPECT_EQ(pile->drawn[0].instance->highlightScale, 0.0f);
}

// Until every drawn entry has its model the pile's outline does not move.
TEST_F(ItemStackHighlightTest, APileWaitingForAModelKeepsItsOutlineState)
{
    MutableHighlightStyle(6)->mode = 2;
    list->AddItem({0, kBaseX, kBaseZ}, kA, 1);
    list->AddItem({0, kBaseX, kBaseZ}, kB, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile(kBaseX, kBaseZ);
    ASSERT_NE(pile, nullptr);
    ASSERT_EQ(pile->drawn.size(), 2u);
    pile->drawn[1].instance = PartModel();
    list->Tick(nullptr, nullptr, 1);
    EXPECT_EQ(pile->highlight.alpha, 0.0f);
    EXPECT_EQ(pile->highlight.hoverFrame, 0) << "a new pile's";
    EXPECT_EQ(pile->drawn[1].instance->highlightColour[3], 0.0f);
}

// The pick ray's hover: kept while the piles' style keeps entities hovered (mode 2), or fades them
// by distance (mode 1) with the world's switch on; a frame right after the last hover extends
// it, a later one does not unless forced; a distance of 0 or more is kept.
TEST_F(ItemStackHighlightTest, ThePickRayHoversThePileOnlyUnderTheHoveringStyles)
{
    struct Case {
        int32_t mode;
        uint8_t distanceSwitch;
        int32_t frame;
        bool force;
        float distanceSquared;
        int32_t hoverFrame;
        float keptDistance;
    };
    // Each case starts from hover frame 10 and distance 4.
    const Case cases[] = {
        {2, 0, 11, false, 25.0f, 11, 25.0f}, {2, 0, 12, false, 25.0f, 10, 25.0f}, {2, 0, 12, true, -1.0f, 12, 4.0f},
        {1, 1, 11, false, 9.0f, 11, 9.0f},   {1, 0, 11, true, 9.0f, 10, 4.0f},    {0, 1, 11, true, 9.0f, 10, 4.0f},
        {3, 1, 11, true, 9.0f, 10, 4.0f},
    };
    list->AddItem({0, kBaseX, kBaseZ}, kA, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile(kBaseX, kBaseZ);
    ASSERT_NE(pile, nullptr);
    for (const Case& c : cases) {
        MutableHighlightStyle(6)->mode = c.mode;
        world->highlightSwitch = c.distanceSwitch;
        pile->highlight.hoverFrame = 10;
        pile->highlight.distanceSquared = 4.0f;
        pile->OnPickCandidate(c.frame, c.force, c.distanceSquared);
        EXPECT_EQ(pile->highlight.hoverFrame, c.hoverFrame) << "mode " << c.mode << " frame " << c.frame;
        EXPECT_EQ(pile->highlight.distanceSquared, c.keptDistance) << "mode " << c.mode << " frame " << c.frame;
    }
}

// The menu's outline flag goes on and off on every part of every drawn model.
TEST_F(ItemStackHighlightTest, TheOutlineFlagCoversEveryDrawnModel)
{
    list->AddItem({0, kBaseX, kBaseZ}, kA, 1);
    list->AddItem({0, kBaseX, kBaseZ}, kB, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile(kBaseX, kBaseZ);
    ASSERT_NE(pile, nullptr);
    ASSERT_EQ(pile->drawn.size(), 2u);
    EXPECT_FALSE(pile->HasHighlight()) << "no models yet";
    pile->drawn[0].instance = PartModel();
    pile->drawn[1].instance = PartModel();
    pile->SetHighlight(true);
    EXPECT_TRUE(pile->HasHighlight());
    for (const ItemStackEntry& e : pile->drawn) EXPECT_NE(e.instance->parts[0]->flags & 0x08, 0);
    pile->drawn[0].instance->SetRenderableFlag8(false);
    EXPECT_TRUE(pile->HasHighlight()) << "one drawn model still carries it";
    pile->SetHighlight(false);
    EXPECT_FALSE(pile->HasHighlight());
}

// A box reaching over the tile's edge into a square that is not there yet: the tilt cannot
// follow the ground, so the pile stays unplaced (and out of the tick's placed models) and tries
// again on the next update; on its own tile it is placed, level, and listed.
TEST_F(ItemStackEntityTest, ATiltOverGroundNotYetBuiltLeavesThePileUnplaced)
{
    // Tile 3263, the last of square 50; the grid reaches square (51, 51), in range and still
    // loading: its slot is Pending, without a square yet.
    world->SetGridBounds(50, 51, 51, 51);
    *world->MutableCell(50, 51) = {square, ArchiveStatus::Ready};
    *world->MutableCell(51, 51) = {nullptr, ArchiveStatus::Pending};
    world->squaresInRange.push_back({51, 51, 1});
    list->SetAreaMode(6);
    list->AddItem({0, 3263, kBaseZ}, kA, 1);
    std::shared_ptr<ItemStackEntity> pile = Pile(3263, kBaseZ);
    ASSERT_NE(pile, nullptr);
    auto model = PartModel();
    model->bounds = AABB(Vector3(-400.0f, 0.0f, -64.0f), Vector3(400.0f, 128.0f, 64.0f));
    pile->drawn[0].instance = model;
    FrameCharacterModels().clear();
    pile->Update(0, 1, Matrix4x4::Identity());
    EXPECT_FALSE(pile->placed);
    EXPECT_EQ(pile->groundHeight, -1.0f);
    EXPECT_FALSE(pile->IsVisible());
    EXPECT_TRUE(FrameCharacterModels().empty());

    model->bounds = AABB(Vector3(-64.0f, 0.0f, -64.0f), Vector3(64.0f, 128.0f, 64.0f));
    pile->Update(0, 2, Matrix4x4::Identity());
    EXPECT_TRUE(pile->placed);
    EXPECT_EQ(pile->groundHeight, 300.0f);
    const Matrix4x4& t = pile->drawn[0].transform;
    EXPECT_EQ((std::vector<float>{t(0, 0), t(0, 1), t(1, 0), t(1, 1), t(2, 2), t(3, 1)}),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 315.0f}));
    ASSERT_EQ(FrameCharacterModels().size(), 1u);
    EXPECT_EQ(FrameCharacterModels()[0], model);
    FrameCharacterModels().clear();
}

}  // namespace
}  // namespace mrv
