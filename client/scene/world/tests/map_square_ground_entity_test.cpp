// The ground entity's drawing state: bounds from its level renderables, the fade-in of a landed
// build over the frame clock, visibility, the tile water's phase, the lighting copied to the
// lit levels, the group lists its levels are submitted with, and (on a Mesa device) what Render
// files into a real queue set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/scene/entities/tests/FlatSquare.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/SceneTileQueries.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

std::shared_ptr<GroundTileRenderable> Level(int32_t level) {
    return std::make_shared<GroundTileRenderable>(level, nullptr, nullptr, 64, 512);
}

// Renderables without triangles keep empty bounds: the node loses only its has-bounds flag.
TEST(MapSquareGroundEntity, EmptyRenderablesClearOnlyTheHasBoundsFlag) {
    SceneNode node;
    MapSquareGeometryEntity entity(&node, nullptr);
    entity.levelRenderables = {Level(0), nullptr, Level(2), nullptr};
    entity.ResetBounds();
    EXPECT_TRUE(entity.bounds.IsEmpty());
    EXPECT_EQ(node.Flags() & 0x08, 0);

    // One level with bounds: the node takes them and the has-bounds flag.
    auto raised = Level(1);
    const float lo[3] = {100, -20, 300}, hi[3] = {900, 480, 1300};
    for (int i = 0; i < 3; ++i) {
        raised->boundsMin[i] = lo[i];
        raised->boundsMax[i] = hi[i];
    }
    entity.levelRenderables[1] = raised;
    const uint8_t before = node.Flags();
    entity.ResetBounds();
    EXPECT_EQ(node.Flags() & 0x09, 0x09);
    EXPECT_EQ(node.Flags() & ~0x0F & 0xFF, before & ~0x0F & 0xFF);
    EXPECT_EQ(node.GetLocalBounds().min.x, 100.0f);
    EXPECT_EQ(node.GetLocalBounds().max.y, 480.0f);
    EXPECT_EQ(node.GetLocalBounds().max.z, 1300.0f);

    entity.levelRenderables = {Level(0)};
    entity.ResetBounds();
    EXPECT_EQ(node.Flags() & 0x08, 0);
    EXPECT_EQ(node.Flags() & 0x01, 0x01);  // the earlier change is still to be taken
}

TEST(MapSquareGroundEntity, TheFadeRunsFromMinusOneToZeroIn300Ms) {
    FrameClock::Reset();
    FrameClock::UpdateAt(1000000000ull);
    MapSquareGeometryEntity entity(nullptr, nullptr);
    EXPECT_EQ(entity.fadeValue, 0.0f);
    EXPECT_EQ(entity.jobDetail, 6);
    entity.StartFade();
    EXPECT_EQ(entity.fadeValue, -1.0f);
    const Matrix4x4 identity = Matrix4x4::Identity();
    entity.Update(0, 0, identity);
    EXPECT_EQ(entity.fadeValue, -1.0f);
    FrameClock::UpdateAt(1000000000ull + 150000000ull);
    entity.Update(0, 0, identity);
    EXPECT_FLOAT_EQ(entity.fadeValue, -0.5f);
    EXPECT_TRUE(entity.fadeActive);
    FrameClock::UpdateAt(1000000000ull + 299000000ull);
    entity.Update(0, 0, identity);
    EXPECT_LT(entity.fadeValue, 0.0f);
    FrameClock::UpdateAt(1000000000ull + 300000000ull);
    entity.Update(0, 0, identity);
    EXPECT_EQ(entity.fadeValue, 0.0f);
    EXPECT_FALSE(entity.fadeActive);
    FrameClock::Reset();
}

TEST(MapSquareGroundEntity, OnRemoveAndHiddenMakeItInvisible) {
    MapSquareGeometryEntity entity(nullptr, nullptr);
    EXPECT_FALSE(entity.IsVisible());
    entity.levelRenderables = {Level(0), nullptr, nullptr, nullptr};
    EXPECT_TRUE(entity.IsVisible());
    entity.hidden = true;
    EXPECT_FALSE(entity.IsVisible());
    entity.hidden = false;
    entity.OnRemove();
    EXPECT_TRUE(entity.levelRenderables.empty());
    EXPECT_FALSE(entity.IsVisible());
}

// The tile water: time in seconds since the clock started, the triangle wave of flow period 10
// at 50t = 0, 5, 10, 15 (0, 0.5, 1, 0.5), the fade; its bounds join the levels'. The clock starts
// 300 days into the steady clock's count, as on a machine up that long: 0.1 s steps stay 0.1 s.
TEST(MapSquareGroundEntity, TheTileWaterTakesTimePhaseFadeAndBounds) {
    FrameClock::Reset();
    constexpr uint64_t kUpNs = 300ull * 86400ull * 1000000000ull;
    SceneNode node;
    MapSquareGeometryEntity entity(&node, nullptr);
    entity.waterMesh = std::make_shared<MeshRenderable>(WaterPlacement{});
    static const MaterialRecord flow{};
    entity.waterMesh->drawState.flowPeriod = 10;
    entity.waterMesh->drawState.flowMaterial1 = &flow;
    entity.waterMesh->drawState.flowMaterial2 = &flow;
    const Matrix4x4 identity = Matrix4x4::Identity();
    const float phases[] = {0.0f, 0.5f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        FrameClock::UpdateAt(kUpNs + uint64_t(i) * 100000000ull);  // 0.1 s steps: 50t = 5i
        entity.Update(0, 0, identity);
        EXPECT_NEAR(entity.waterMesh->drawState.params.time, 0.1f * float(i), 1e-6) << i;
        EXPECT_NEAR(entity.waterMesh->drawState.params.flowPhase, phases[i], 1e-5) << i;
    }
    entity.StartFade();
    entity.Update(0, 0, identity);
    EXPECT_EQ(entity.waterMesh->drawState.params.fade, -1.0f);
    entity.waterMesh->localBounds = AABB{{10.0f, -5.0f, 20.0f}, {30.0f, 5.0f, 40.0f}};
    entity.ResetBounds();
    EXPECT_EQ(node.GetLocalBounds().min.z, 20.0f);
    EXPECT_EQ(node.Flags() & 0x09, 0x09);
    FrameClock::Reset();
}

// The square's blend of lighting: before its window the old terms, inside the blend, after it
// the new; levels 0..E get it, E = 0 two squares away from the focus square.
TEST(MapSquareGroundEntity, TheSquaresLightingGoesToItsLitLevels) {
    FrameClock::Reset();
    auto world = std::make_shared<EntityWorld>();
    world->SetGridBounds(8, 8, 14, 14);
    world->focusSquareX = 10;
    world->focusSquareZ = 10;
    world->visibleLevelLimit = 1;
    auto square = MapSquare::Create(nullptr, world, 10, 10, nullptr);
    world->MutableCell(10, 10)->square = square;
    SHIrradianceTerms target;
    for (auto& term : target.terms) std::fill(std::begin(term), std::end(term), 2.0f);
    const SHIrradianceTerms start = square->irradiance.From();
    square->irradiance.SetTarget(target, 1000, 5000);

    auto entity = std::make_shared<MapSquareGeometryEntity>(nullptr, world);
    entity->builtDetail = 0;
    entity->squareX = 10;
    entity->squareZ = 10;
    entity->levelRenderables = {Level(0), Level(1), nullptr, Level(3)};
    SHIrradianceTerms marker;
    for (auto& term : marker.terms) std::fill(std::begin(term), std::end(term), -7.0f);
    for (auto& r : entity->levelRenderables) {
        if (r) r->irradiance = marker;
    }
    const Matrix4x4 identity = Matrix4x4::Identity();
    struct Case {
        uint64_t nowMs;
        float expected;  // term 0's x
    };
    for (const Case& c : {Case{4000, start.terms[0][0]}, Case{5500, (start.terms[0][0] + 2.0f) / 2}, Case{6000, 2.0f}}) {
        FrameClock::UpdateAt(c.nowMs * 1000000ull);
        entity->Update(0, 0, identity);
        EXPECT_NEAR(entity->levelRenderables[0]->irradiance.terms[0][0], c.expected, 1e-5) << c.nowMs;
        EXPECT_NEAR(entity->levelRenderables[1]->irradiance.terms[0][0], c.expected, 1e-5) << c.nowMs;
        EXPECT_EQ(entity->levelRenderables[3]->irradiance.terms[0][0], -7.0f) << "above the limit";
    }
    // Two squares away, or built at detail 3: level 0 only.
    square->irradiance.SetTarget(marker, 0, 0);
    entity->levelRenderables[1]->irradiance = target;
    entity->squareX = 12;
    world->MutableCell(12, 10)->square = square;
    EXPECT_EQ(entity->LitLevelCount(), 0);
    entity->Update(0, 0, identity);
    EXPECT_EQ(entity->levelRenderables[0]->irradiance.terms[0][0], -7.0f);
    EXPECT_EQ(entity->levelRenderables[1]->irradiance.terms[0][0], 2.0f);
    entity->squareX = 10;
    entity->builtDetail = 3;
    EXPECT_EQ(entity->LitLevelCount(), 0);
    entity->builtDetail = 0;
    EXPECT_EQ(entity->LitLevelCount(), 1);
    // Not in the grid: the levels keep their lighting.
    entity->squareX = 30;
    entity->levelRenderables[0]->irradiance = target;
    entity->Update(0, 0, identity);
    EXPECT_EQ(entity->levelRenderables[0]->irradiance.terms[0][0], 2.0f);
    // The square holds its world and the world's cells the square: emptying the grid ends both.
    world->SetGridBounds(8, 8, 14, 14);
    FrameClock::Reset();
}

// A square ground whose level-1 tile flags mark bridges on a set of local tiles.
class BridgeGround final : public test::FlatSquare {
public:
    std::set<std::pair<int32_t, int32_t>> bridges;
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) const override {
        return level == 1 && bridges.count({x, z}) != 0 ? 0x2 : 0;
    }
    bool HasTileData(TileData) const override { return true; }
};

class HideGroupWorld final : public EntityWorld {
public:
    int32_t GetTileHideGroup(int32_t, int32_t x, int32_t z) const override {
        return x == 10 * 64 + 1 && z == 10 * 64 + 1 ? 3 : 0;
    }
};

class MinimapPass final : public RenderPass {
public:
    explicit MinimapPass(int32_t limit) : RenderPass(kPassMinimap), m_limit(limit) {}
    int32_t LevelLimit() const override { return m_limit; }
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}

private:
    int32_t m_limit;
};

// Square (10, 10) beside the focus square (10, 10) with limit 1, its level-1 tile (10, 10) a
// bridge: the ground entity of it, built at detail 0.
std::shared_ptr<MapSquareGeometryEntity> GroundNextToTheFocus(const std::shared_ptr<HideGroupWorld>& world,
                                                             const std::shared_ptr<BridgeGround>& ground) {
    world->SetGridBounds(8, 8, 14, 14);
    world->focusSquareX = 10;
    world->focusSquareZ = 10;
    world->visibleLevelLimit = 1;
    ground->bridges = {{10, 10}};
    world->MutableCell(10, 10)->square = ground;
    auto entity = std::make_shared<MapSquareGeometryEntity>(nullptr, world);
    entity->builtDetail = 0;
    entity->squareX = 10;
    entity->squareZ = 10;
    return entity;
}

void AddGroup(GroundTileRenderable& r, int32_t id, int32_t triangles, int32_t x0, int32_t x1, int32_t z0, int32_t z1) {
    GroundBatch& b = r.batches.Get(id);
    b.triangleCount = triangles;
    b.minX = x0, b.maxX = x1, b.minZ = z0, b.maxZ = z1;
}

// Square (10, 10) next to the focus square with limit 1; level 2 holds group 0, group 3 on
// tiles (0..3, 0..3), group 5 on (10..12, 10..12) whose first tile is a bridge (level 1 for the
// limit), group 7 without triangles and group 9 at (70, 2): the next square's tile (6, 2).
class GroundGroupLists : public ::testing::Test {
protected:
    void SetUp() override {
        entity = GroundNextToTheFocus(world, ground);
        entity->levelRenderables = {Level(0), Level(1), Level(2), nullptr};
        for (int level = 0; level < 3; ++level) {
            GroundTileRenderable& r = *entity->levelRenderables[size_t(level)];
            AddGroup(r, 0, 8, 0, 63, 0, 63);
            AddGroup(r, 3, 4, 0, 3, 0, 3);
            AddGroup(r, 5, 2, 10, 12, 10, 12);
            AddGroup(r, 7, 0, 0, 1, 0, 1);
        }
    }
    std::vector<uint8_t> List(int32_t level, uint32_t passMask, RenderPass* pass = nullptr, bool* drawn = nullptr) {
        RenderViewDesc view;
        view.passMask = passMask;
        if (pass != nullptr) view.passes.PushBack(pass);
        int32_t limit = 0;
        const auto selection = MapSquareGeometryEntity::SelectionOf(view, limit);
        MapSquareGeometryEntity::GroupList list;
        const bool ok = entity->BuildGroupList(level, selection, limit, entity->LitLevelCount(), list);
        if (drawn != nullptr) *drawn = ok;
        std::vector<uint8_t> out(list.begin(), list.begin() + list.Size());
        // A list that does not start with 0 ends with one; the rest is in the table's order,
        // compared here as a set.
        if (!out.empty() && out.front() != 0) {
            EXPECT_EQ(out.back(), 0);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    std::shared_ptr<HideGroupWorld> world = std::make_shared<HideGroupWorld>();
    std::shared_ptr<BridgeGround> ground = std::make_shared<BridgeGround>();
    std::shared_ptr<MapSquareGeometryEntity> entity;
};

TEST_F(GroundGroupLists, PassesLimitsAndBridgeGroups) {
    using V = std::vector<uint8_t>;
    MinimapPass limitOne(1);
    struct Case {
        const char* what;
        int32_t level;
        uint32_t mask;
        RenderPass* pass;
        int32_t squareX;
        V expected;
    };
    const Case cases[] = {
        {"shadow pass: every group", 2, 0x01, nullptr, 10, {}},
        {"reflection pass: every group", 2, 0x04 | 0x02, nullptr, 10, {}},
        {"no selecting bit: every group", 2, 0x08, nullptr, 10, {}},
        {"minimap limit 1, level 1 in full", 1, 0x20, &limitOne, 10, {}},
        {"minimap limit 1, level 2 group 0 only", 2, 0x20, &limitOne, 10, {0}},
        {"minimap without its record: limit 0", 1, 0x20, nullptr, 10, {0}},
        {"main pass, level 0", 0, 0x10, nullptr, 10, {0}},
        {"main pass, E = 1: level 1 all drawn", 1, 0x10, nullptr, 10, {0, 3, 5}},
        {"main pass, E = 1: level 2 keeps the bridge group", 2, 0x10, nullptr, 10, {0, 5}},
        {"two squares away, E = 0: level 1 keeps the bridge group", 1, 0x10, nullptr, 12, {0, 5}},
        {"two squares away, E = 0: level 2 group 0 only", 2, 0x10, nullptr, 12, {0}},
    };
    for (const Case& c : cases) {
        entity->squareX = c.squareX;
        world->MutableCell(c.squareX, 10)->square = ground;
        // Square 12's bridge is its own local tile (10, 10) too.
        bool drawn = false;
        EXPECT_EQ(List(c.level, c.mask, c.pass, &drawn), c.expected) << c.what;
        EXPECT_TRUE(drawn) << c.what;
    }
}

TEST_F(GroundGroupLists, AllHiddenIsNotDrawnAndAZeroFollowsOtherIds) {
    // Only groups 3 and 5 on level 2, two squares away: every group hidden.
    entity->squareX = 12;
    world->MutableCell(12, 10)->square = ground;
    auto lone = Level(2);
    AddGroup(*lone, 3, 4, 0, 3, 0, 3);
    AddGroup(*lone, 5, 2, 10, 12, 10, 12);
    entity->levelRenderables[2] = lone;
    bool drawn = true;
    EXPECT_TRUE(List(2, 0x10, nullptr, &drawn).empty());
    EXPECT_FALSE(drawn);
    // Next to the focus square group 5 (bridge, level 1) stays: a 0 goes after it.
    entity->squareX = 10;
    MapSquareGeometryEntity::GroupList list;
    ASSERT_TRUE(entity->BuildGroupList(2, MapSquareGeometryEntity::GroupSelection::kSelect, 0, 1, list));
    EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + list.Size()), (std::vector<uint8_t>{5, 0}));
    EXPECT_EQ(List(2, 0x10, nullptr, &drawn), (std::vector<uint8_t>{0, 5}));
    EXPECT_TRUE(drawn);
}

TEST_F(GroundGroupLists, TheHiddenAreaHidesTheTilesOfTheirHideGroup) {
    TileVisibilityGrid tiles;
    tiles.frameStamp = 4;
    tiles.count = 1;
    tiles.firstX = 600, tiles.firstZ = 600, tiles.endX = 700, tiles.endZ = 700;
    *tiles.StampAt(2, 641, 641) = 4;  // local tile (1, 1) of square (10, 10), in group 3
    world->hiddenArea.active = true;
    world->hiddenArea.tiles = &tiles;
    // Active with no marked tile yet: level 2 draws every group.
    EXPECT_TRUE(List(2, 0x10).empty());
    world->hiddenArea.markedTiles = 1;
    // Area rectangle of level 2 around the tile: group 3 hidden (its tile's hide group is 3),
    // group 5 outside the rectangle, group 0 kept.
    world->hiddenArea.bounds[2][0] = 640, world->hiddenArea.bounds[2][1] = 640;
    world->hiddenArea.bounds[2][2] = 4, world->hiddenArea.bounds[2][3] = 4;
    EXPECT_EQ(List(2, 0x10), (std::vector<uint8_t>{0, 5}));
    // An empty rectangle hides nothing, whatever the level limit.
    world->hiddenArea.bounds[2][2] = 0;
    EXPECT_EQ(List(2, 0x10), (std::vector<uint8_t>{0, 3, 5}));
    // The tile's hide group no longer 3 (the tile moves off group 3's tiles): nothing hidden.
    world->hiddenArea.bounds[2][2] = 64;
    world->hiddenArea.bounds[2][3] = 64;
    *tiles.StampAt(2, 641, 641) = 0;
    *tiles.StampAt(2, 642, 642) = 4;
    EXPECT_EQ(List(2, 0x10), (std::vector<uint8_t>{0, 3, 5}));
}

// Render into a real queue set on a Mesa device: per case, which levels the main or minimap pass
// queued and the batch list each queued draw carries, the water mesh, and
// nothing at all from a hidden entity.
class GroundRenderSubmit : public test::HalDeviceSuite {
protected:
    struct Drawable {
        alignas(GroundTileRenderable) unsigned char storage[sizeof(GroundTileRenderable)];
        GroundTileRenderable* level = nullptr;
        ~Drawable() {
            if (level != nullptr) level->~GroundTileRenderable();
        }
    };

    void SetUp() override {
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->GroundResources().Initialise(*renderer);
        renderer->MeshResources().CreateDeviceResources(*renderer);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        entity = GroundNextToTheFocus(world, ground);
        world->MutableCell(12, 10)->square = ground;
        for (int32_t level = 0; level < 3; ++level) entity->levelRenderables.push_back(MakeLevel(level, {0, 3, 5, 7}));
        entity->levelRenderables.push_back(nullptr);
        std::vector<WaterVertex> vertices(3, WaterVertex{});
        entity->waterMesh = std::make_shared<MeshRenderable>(*renderer, AABB({0, 0, 0}, {512, 10, 512}), true,
                                                             MakeWaterPlacement(WaterMaterialParams{}),
                                                             std::vector<uint16_t>{0, 1, 2}, vertices,
                                                             &entity->worldTransform);
    }
    void TearDown() override {
        queues->Clear();
        entity.reset();
        queues.reset();
        renderer.reset();
    }

    // A drawable level of three triangles with the listed groups (group 0 on the whole square).
    std::shared_ptr<GroundTileRenderable> MakeLevel(int32_t level, std::initializer_list<int32_t> groups) {
        auto held = std::make_shared<Drawable>();
        std::vector<GroundVertex> vertices(9, GroundVertex{});
        std::vector<GroundPositionVertex> positions(9, GroundPositionVertex{});
        GroundBatchMap batches;
        for (int32_t id : groups) {
            GroundBatch& b = batches.Get(id);
            b.triangleCount = id == 7 ? 0 : 1;
            if (id == 0) b.minX = 0, b.maxX = 63, b.minZ = 0, b.maxZ = 63;
            if (id == 3) b.minX = 0, b.maxX = 3, b.minZ = 0, b.maxZ = 3;
            if (id == 5) b.minX = 10, b.maxX = 12, b.minZ = 10, b.maxZ = 12;  // first tile a bridge
            if (id == 7) b.minX = 0, b.maxX = 1, b.minZ = 0, b.maxZ = 1;
        }
        const float lo[4] = {0, 0, 0, 0}, hi[4] = {32768, 100, 32768, -1};
        held->level = GroundTileRenderable::CreateFromArrays(held->storage, level, lo, hi, vertices, positions, 64, 512,
                                                             -1, nullptr, batches, &entity->worldTransform,
                                                             &entity->fadeValue);
        return std::shared_ptr<GroundTileRenderable>(held, held->level);
    }

    // The batch lists of every draw of the renderable in the pass's slot, each sorted.
    std::vector<std::vector<uint8_t>> Queued(int32_t pass, const Renderable* renderable) {
        std::vector<std::vector<uint8_t>> lists;
        for (int q = 0; q < 10; ++q) {
            for (const RenderQueueEntry& entry : queues->Queue(pass, q).entries) {
                if (entry.renderable != renderable) continue;
                if (renderable == entity->waterMesh.get()) {
                    lists.emplace_back();
                    continue;
                }
                const auto* draw = static_cast<const GroundTileDrawCallback*>(entry.drawItem);
                std::vector<uint8_t> list(draw->Batches(), draw->Batches() + draw->batchCount);
                // A list that does not start with 0 ends with one.
                if (!list.empty() && list.front() != 0) {
                    EXPECT_EQ(list.back(), 0);
                }
                std::sort(list.begin(), list.end());
                list.erase(std::unique(list.begin(), list.end()), list.end());
                lists.push_back(list);
            }
        }
        return lists;
    }
    size_t QueuedAnywhere() {
        size_t n = 0;
        for (int slot = 0; slot < kQueueSlotCount; ++slot) {
            for (int q = 0; q < 10; ++q) n += queues->Queue(slot, q).entries.size();
        }
        return n;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    std::shared_ptr<HideGroupWorld> world = std::make_shared<HideGroupWorld>();
    std::shared_ptr<BridgeGround> ground = std::make_shared<BridgeGround>();
    std::shared_ptr<MapSquareGeometryEntity> entity;
};

TEST_F(GroundRenderSubmit, RenderQueuesEachDrawnLevelWithItsGroupListAndTheWater) {
    using L = std::vector<std::vector<uint8_t>>;
    MinimapPass limitOne(1);
    struct Case {
        const char* what;
        RenderPass* pass;
        int32_t squareX;
        L levels[3];
        size_t water;
    };
    RenderPass& main = renderer->MainPass();
    const Case cases[] = {
        {"main pass next to the focus square", &main, 10, {{{0}}, {{0, 3, 5}}, {{0, 5}}}, 1},
        {"main pass two squares away", &main, 12, {{{0}}, {{0, 5}}, {{0}}}, 1},
        {"minimap with limit 1", &limitOne, 10, {{{}}, {{}}, {{0}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entity->squareX = c.squareX;
        RenderViewDesc view;
        view.AddPass(c.pass);
        entity->Render(queues->Slots(), *renderer, Matrix4x4::Identity(), view, renderer->EffectBlocks());
        const int32_t slot = c.pass->Index();
        for (size_t level = 0; level < 3; ++level) {
            EXPECT_EQ(Queued(slot, entity->levelRenderables[level].get()), c.levels[level]) << "level " << level;
        }
        EXPECT_EQ(Queued(slot, entity->waterMesh.get()).size(), c.water);
        queues->Clear();
    }

    // Two squares away a level of only groups 3 and 5 hides them all: it is not queued.
    entity->squareX = 12;
    entity->levelRenderables[2] = MakeLevel(2, {3, 5});
    RenderViewDesc view;
    view.AddPass(&main);
    entity->Render(queues->Slots(), *renderer, Matrix4x4::Identity(), view, renderer->EffectBlocks());
    EXPECT_TRUE(Queued(kPassMainGeometry, entity->levelRenderables[2].get()).empty());
    EXPECT_EQ(Queued(kPassMainGeometry, entity->levelRenderables[1].get()), (L{{0, 5}}));
    queues->Clear();

    // Hidden: nothing, water included.
    entity->hidden = true;
    entity->Render(queues->Slots(), *renderer, Matrix4x4::Identity(), view, renderer->EffectBlocks());
    EXPECT_EQ(QueuedAnywhere(), 0u);
}

}  // namespace
}  // namespace mrv
