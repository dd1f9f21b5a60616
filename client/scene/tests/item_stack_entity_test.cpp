// Item piles in a scene: the order by value (with its 32-bit wrap), the drawn entries, the tick
// over the bounds, placement on an unbuilt and a built square and the scattered placement.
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
#include "client/scene/ItemStackList.h"
#include "client/scene/WorldViewModule.h"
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
