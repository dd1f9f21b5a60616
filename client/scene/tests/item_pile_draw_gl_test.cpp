// A placed pile's draw and screen bounds: each drawn model is given its entry's matrix as its
// world matrix (its final matrix the model's own local matrix times it), nothing is placed in the
// special passes or for an entry cut away on an upper level, and the node's bounds become the
// drawn models' box, with the pile on the view's pick list.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

#include "client/config/records/ObjType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/Model.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/EntityWorld.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// A built square whose ground lies at 300 everywhere; tiles carry the flags given them.
class FlatSquare final : public SquareGround {
public:
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) const override
    {
        const auto it = flags.find({level, x, z});
        return it != flags.end() ? it->second : 0;
    }
    bool HasTileData(TileData which) const override { return which == kCurrent; }
    bool IsTileDataComplete(TileData which) const override { return which == kCurrent; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return 300; }
    const TileDataEntry* GetEntry(TileData, int32_t index) const override { return index == 0 ? &entry : nullptr; }
    void AddTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SubtractTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}

    TileDataEntry entry;
    std::map<std::array<int32_t, 3>, int32_t> flags;  // by level, local tile x, z
};

constexpr int32_t kItem = 10;

class ItemPileDrawGL : public ::testing::Test {
protected:
    // Tiles [3200, 3208] x [3264, 3272], in square (50, 51); the pile on tile (3202, 3267).
    static constexpr int32_t kBaseX = 3200, kBaseZ = 3264, kTileX = 3202, kTileZ = 3267;

    static void SetUpTestSuite() { test::SuiteRenderDevice::Start(); }
    static void TearDownTestSuite() { test::SuiteRenderDevice::Stop(); }

    void SetUp() override
    {
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        world = std::make_shared<EntityWorld>();
        world->entityRoot = new SceneNode(8);
        world->SetGridBounds(50, 51, 50, 51);
        *world->MutableCell(50, 51) = {square, ArchiveStatus::Ready};
        world->squaresInRange.push_back({50, 51, 1});
        object = std::make_shared<ObjType>(nullptr, kItem);
        object->cost = 7;
        view.SetLoadedArea(kBaseX, kBaseZ, 8);
        list = std::make_unique<ItemStackList>(&view);
        list->UpdateArea();
        list->SetSources([this] { return world; }, nullptr,
                         [this](int32_t id) -> ObjType* { return id == kItem ? object.get() : nullptr; });
    }
    void TearDown() override
    {
        list.reset();
        delete world->entityRoot;
        world.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
    }

    // A pile of one item on the level, its model a 128-unit box scaled by 2, placed.
    std::shared_ptr<ItemStackEntity> PlacedPile(int32_t level)
    {
        list->AddItem({level, kTileX, kTileZ}, kItem, 1);
        std::shared_ptr<ItemStackEntity> pile = list->FindPile(level, kTileX, kTileZ);
        if (pile == nullptr || pile->drawn.size() != 1) return nullptr;
        auto model = std::make_shared<Model>();
        model->bounds = AABB({-64.0f, 0.0f, -64.0f}, {64.0f, 128.0f, 64.0f});
        model->localTransform = Matrix4x4::Identity();
        model->localTransform(0, 0) = model->localTransform(1, 1) = model->localTransform(2, 2) = 2.0f;
        pile->drawn[0].instance = model;
        list->Tick(nullptr, nullptr, 0);
        pile->Update(0, 1, Matrix4x4::Identity());
        return pile;
    }
    // A draw in a view of the pass mask (bit n: pass n in the view) and render flags.
    void Draw(ItemStackEntity& pile, uint32_t passMask, uint32_t renderFlags = 0)
    {
        RenderViewDesc desc;
        desc.passMask = passMask;
        desc.renderFlags = renderFlags;
        pile.Render(nullptr, *renderer, pile.node->GetWorldTransform(), desc, renderer->EffectBlocks());
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::shared_ptr<FlatSquare> square = std::make_shared<FlatSquare>();
    std::shared_ptr<EntityWorld> world;
    std::shared_ptr<ObjType> object;
    WorldViewModule view;
    std::unique_ptr<ItemStackList> list;
};

TEST_F(ItemPileDrawGL, TheDrawPlacesEachModelAtItsEntryMatrixOutsideTheSpecialPasses)
{
    std::shared_ptr<ItemStackEntity> pile = PlacedPile(0);
    ASSERT_NE(pile, nullptr);
    ASSERT_TRUE(pile->IsVisible());
    Model& model = *pile->drawn[0].instance;
    // The tile centre on the ground (300), 15 units up.
    const float x = float(kTileX * 512 + 256), y = 315.0f, z = float(kTileZ * 512 + 256);

    // The sun shadow, point shadow and reflection passes (0, 1, 2) draw no piles, also beside the
    // main geometry pass.
    for (uint32_t special : {1u, 2u, 4u, 4u | 1u << 4}) {
        model.worldTransform = Matrix4x4::Zero();
        Draw(*pile, special);
        EXPECT_EQ(model.worldTransform(3, 0), 0.0f) << "pass mask " << special;
    }

    // The main geometry pass under the world view's render flags (2 | 1).
    Draw(*pile, 1u << 4, 3u);
    EXPECT_FLOAT_EQ(model.worldTransform(3, 0), x);
    EXPECT_FLOAT_EQ(model.worldTransform(3, 1), y);
    EXPECT_FLOAT_EQ(model.worldTransform(3, 2), z);
    // Final = local x world: the scaled axes, the entry's position.
    EXPECT_FLOAT_EQ(model.finalTransform(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(model.finalTransform(1, 1), 2.0f);
    EXPECT_FLOAT_EQ(model.finalTransform(2, 2), 2.0f);
    EXPECT_FLOAT_EQ(model.finalTransform(3, 0), x);
    EXPECT_FLOAT_EQ(model.finalTransform(3, 1), y);
    EXPECT_FLOAT_EQ(model.finalTransform(3, 2), z);
}

TEST_F(ItemPileDrawGL, AnUpperLevelPileIsCutAwayBelowTheCutAwayLevel)
{
    // Level 1 with no supporting tile below: support level 4.
    std::shared_ptr<ItemStackEntity> pile = PlacedPile(1);
    ASSERT_NE(pile, nullptr);
    ASSERT_EQ(pile->supportLevel, 4);
    Model& model = *pile->drawn[0].instance;
    struct Case {
        int32_t visibleLevel;
        bool drawn;
    };
    // Hidden when 4 >= the visible level and the visible level is below the pile's level 1.
    for (const Case& c : {Case{4, true}, Case{3, true}, Case{1, true}, Case{0, false}}) {
        world->visibleLevelLimit = c.visibleLevel;
        model.worldTransform = Matrix4x4::Zero();
        Draw(*pile, 1u << 4);
        EXPECT_EQ(model.worldTransform(3, 1) != 0.0f, c.drawn) << "visible level " << c.visibleLevel;
    }
}

// The support level is the first level below the pile whose tile carries flag 0x4, read one level
// lower where the level-1 tile is a bridge (0x2), else 4; under cut-away level 1 a level-2 pile
// shows only when level 0 carries it.
TEST_F(ItemPileDrawGL, TheSupportLevelReadsTheHiddenAreaFlagALevelLowerUnderABridge)
{
    struct Case {
        const char* what;
        std::map<std::array<int32_t, 3>, int32_t> flags;
        int32_t level, support;
        bool drawnUnderCutAway1;
    };
    const int32_t x = kTileX & 63, z = kTileZ & 63;
    const Case cases[] = {
        {"level 1 carries it", {{{1, x, z}, 0x4}}, 2, 1, false},
        {"level 0 carries it", {{{0, x, z}, 0x4}}, 2, 0, true},
        {"a bridge tile reads level 0 for level 1", {{{1, x, z}, 0x2}, {{0, x, z}, 0x4}}, 2, 1, false},
        {"under a bridge level 1's own flag is not read", {{{1, x, z}, 0x2 | 0x4}}, 2, 4, false},
        {"flag 0x10 carries nothing", {{{1, x, z}, 0x10}, {{0, x, z}, 0x10}}, 2, 4, false},
        {"the neighbour's flag", {{{0, x + 1, z}, 0x4}}, 2, 4, false},
        {"nothing below level 0", {{{0, x, z}, 0x4}}, 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        square->flags = c.flags;
        std::shared_ptr<ItemStackEntity> pile = PlacedPile(c.level);
        ASSERT_NE(pile, nullptr);
        EXPECT_EQ(pile->supportLevel, c.support);
        world->visibleLevelLimit = 1;
        Model& model = *pile->drawn[0].instance;
        model.worldTransform = Matrix4x4::Zero();
        Draw(*pile, 1u << 4);
        EXPECT_EQ(model.worldTransform(3, 1) != 0.0f, c.drawnUnderCutAway1);
        world->visibleLevelLimit = 3;
        list->ClearZone(c.level, kBaseX, kBaseZ);
    }
}

TEST_F(ItemPileDrawGL, TheScreenBoundsTakeTheDrawnBoxAndListThePileForPicking)
{
    std::shared_ptr<ItemStackEntity> pile = PlacedPile(0);
    ASSERT_NE(pile, nullptr);
    const float x = float(kTileX * 512 + 256), z = float(kTileZ * 512 + 256);
    // A camera 2000 units south of the pile and 1000 up, looking at it.
    RenderViewDesc desc;
    BuildLookAtMatrix(desc.camera.view, {x, 1300.0f, z - 2000.0f}, {x, 315.0f, z}, {0.0f, 1.0f, 0.0f}, 0.0f);
    BuildPerspectiveMatrix(desc.camera.projection, 0.785398f, 16.0f / 9.0f, 50.0f, 20000.0f);
    desc.camera.viewProjection = desc.camera.view * desc.camera.projection;
    RenderView renderView(desc);
    renderView.width = 1280;
    renderView.height = 720;

    const Matrix4x4 node = pile->node->GetWorldTransform();
    pile->UpdateScreenBounds(&renderView, node);
    // The model's box at the entry's matrix (a translation to the tile centre, 315 up), less the
    // node's own position (the tile corner on the ground).
    const AABB& local = pile->node->GetLocalBounds();
    EXPECT_FLOAT_EQ(local.min.x, 256.0f - 64.0f);
    EXPECT_FLOAT_EQ(local.max.x, 256.0f + 64.0f);
    EXPECT_FLOAT_EQ(local.min.y, 15.0f);
    EXPECT_FLOAT_EQ(local.max.y, 15.0f + 128.0f);
    EXPECT_FLOAT_EQ(local.min.z, 256.0f - 64.0f);
    EXPECT_FLOAT_EQ(local.max.z, 256.0f + 64.0f);
    EXPECT_NE(pile->node->Flags() & NodeHasBounds, 0);
    EXPECT_TRUE(pile->screenCircle.valid);
    ASSERT_EQ(renderView.pickables.size(), 1u);
    EXPECT_EQ(renderView.pickables[0].get(), pile.get());

    // Another level's view does not list it.
    renderView.pickables.clear();
    renderView.currentLevel = 1;
    pile->UpdateScreenBounds(&renderView, node);
    EXPECT_TRUE(renderView.pickables.empty());
}

}  // namespace
}  // namespace mrv
