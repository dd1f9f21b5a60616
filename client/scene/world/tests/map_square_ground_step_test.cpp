// The square's ground step with the real worker pool and ground job, without content: the
// job's priority from the view planes and the distance rank (0x10000 + 8 in view, + 4 up to
// rank 1, + 2 below rank 4, read from the pool's pending list), admission and eviction by a
// full pending list, a job that finds nothing to build (no archive store: code 2), the tile
// offsets kept over a rebuild, the placeholder answer, the job ids after 65535, the square's
// water bodies the job tests the ground's tiles against and the zone sources it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/assets/WaterBody.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/Visibility.h"
#include "client/scene/ChunkGridSource.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"

namespace mrv {
namespace {

using test::kSquare;

// The ground node's box spans the square locally (0..32768 on each axis): inside all six.
constexpr Vector4 kInside[6] = {{1, 0, 0, 0}, {-1, 0, 0, 40000}, {0, 1, 0, 0},
                                {0, -1, 0, 40000}, {0, 0, 1, 0}, {0, 0, -1, 40000}};
// The fifth plane puts the box wholly behind z = 40000: outside.
constexpr Vector4 kOutside[6] = {{1, 0, 0, 0}, {-1, 0, 0, 40000}, {0, 1, 0, 0},
                                 {0, -1, 0, 40000}, {0, 0, 1, -40000}, {0, 0, -1, 40000}};

// Holds a pending place in the pool; its input never gets ready.
using test::PendingWaterJob;

class MapSquareGroundStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        // No archive store: every ground job finds nothing to build.
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        square = MakeSquare(21, 20);
        input.renderer = renderer.get();
        input.workers = pool.get();
    }
    void TearDown() override
    {
        square.reset();
        pool.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
    }
    static std::unique_ptr<MapSquare> MakeSquare(int32_t x, int32_t z,
                                                 std::shared_ptr<SquareChunkTemplate> chunks = nullptr)
    {
        auto* node = new SceneNode(8);
        node->SetPosition({float(x) * kSquare, 0.0f, float(z) * kSquare});
        return std::make_unique<MapSquare>(node, nullptr, x, z, std::move(chunks));
    }
    int32_t Step(int32_t band = 0)
    {
        int32_t b = band;
        return square->BuildGround(&b, input);
    }
    // Pumps until the square's ground job is done (the worker gets 30 seconds).
    void RunJob()
    {
        ASSERT_NE(square->newestGround, nullptr);
        ASSERT_NE(square->newestGround->pendingBuild, nullptr);
        const auto job = square->newestGround->pendingBuild;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (job->State() != AssetJobState::Done && std::chrono::steady_clock::now() < deadline) {
            pool->PumpJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(job->State(), AssetJobState::Done);
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    std::unique_ptr<MapSquare> square;
    MapSquareBuildInput input;
};

TEST_F(MapSquareGroundStep, TheEntityIsMadeUnderTheSquareAndItsJobQueued)
{
    EXPECT_EQ(Step(), 2);
    const auto ground = square->newestGround;
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->kind, kEntitySquareGeometry);
    EXPECT_EQ(ground->level, -1);  // the ground spans every level
    EXPECT_EQ(ground->Node()->GetParent(), square->Node());
    EXPECT_EQ(ground->Node()->GetOwner(), ground.get());
    EXPECT_EQ(ground->squareX, 21);
    EXPECT_EQ(ground->squareZ, 20);
    EXPECT_EQ(ground->waterRecords, square->layerRecords);
    EXPECT_EQ(ground->wantedDetail, 0);
    EXPECT_EQ(ground->builtDetail, 6);
    ASSERT_NE(ground->pendingBuild, nullptr);
    EXPECT_EQ(ground->pendingBuild->Kind(), kMapSquareGeometryJobKind);
    EXPECT_EQ(ground->pendingBuild->State(), AssetJobState::Submitted);
    EXPECT_GE(ground->pendingBuild->Id(), 0);
    // While the job waits the step makes no second one.
    const auto job = ground->pendingBuild;
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(ground->pendingBuild, job);
    EXPECT_EQ(pool->PendingCount(), 1u);
}

// The view's walk from a root above the square: the square is a container, drawn by its
// children alone, and skipped at once while it has none.
TEST_F(MapSquareGroundStep, TheViewCollectsTheGroundAndNeverTheSquare)
{
    // As the scene makes it: the square owns its node, under the scene's root.
    SceneNode root(8);
    square->node->SetOwner(square.get());
    root.AddChild(square->node);
    Frustum everything;
    for (Plane& p : everything.planes) p = Plane{0, 0, 0, 1};
    everything.matrix = Matrix4x4::Identity();
    const auto cull = [&](int32_t stamp) {
        std::vector<VisibleItem> items;
        SceneNode::Cull(&root, items, stamp, everything, 1, 1,
                        [](uint8_t*, Frustum&, const Frustum&, int, AABB&, const OrientedBox&) { return true; },
                        nullptr, nullptr);
        return items;
    };
    EXPECT_TRUE(cull(1).empty()) << "a square without children";
    EXPECT_NE(square->node->m_layerTags[1], 1) << "is skipped, not stamped";
    ASSERT_EQ(Step(), 2);
    EXPECT_TRUE(cull(2).empty()) << "a ground still building is not drawn, nor its square";
    EXPECT_EQ(square->node->m_layerTags[1], 2) << "the square's node was walked";
    RunJob();
    ASSERT_EQ(Step(), 3);
    const std::vector<VisibleItem> items = cull(3);
    ASSERT_EQ(items.size(), 1u) << "the ground alone, not its square";
    EXPECT_EQ(items[0].owner, static_cast<ISceneNodeOwner*>(square->newestGround.get()));
}

TEST_F(MapSquareGroundStep, ThePriorityFollowsTheViewAndTheDistanceRank)
{
    struct Case {
        const Vector4* planes;
        int32_t rank;
        int32_t priority;
    };
    const Case cases[] = {
        {kInside, 0, 0x1000C}, {kOutside, 2, 0x10002}, {kOutside, 5, 0x10000}, {kInside, 1, 0x1000C},
        {kInside, 3, 0x1000A}, {kOutside, 4, 0x10000}, {nullptr, 5, 0x10008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rank);
        auto workers = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
        square = MakeSquare(21, 20);
        input.workers = workers.get();
        input.viewPlanes = c.planes;
        input.distanceRank = c.rank;
        EXPECT_EQ(Step(), 2);
        ASSERT_EQ(workers->PendingCount(), 1u);
        EXPECT_EQ(workers->LastPendingPriority(), c.priority);
        EXPECT_EQ(square->newestGround->pendingBuild->Priority(), c.priority);
        square.reset();
    }
}

TEST_F(MapSquareGroundStep, AFullPendingListHoldsTheJobBackAndAnEvictedJobIsMadeAgain)
{
    pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 0, 0, 1);
    input.workers = pool.get();
    input.distanceRank = 5;
    input.viewPlanes = kOutside;  // 0x10000
    auto blocker = std::make_shared<PendingWaterJob>(0x10001);
    ASSERT_TRUE(pool->Submit(blocker));
    // The job would not outrank the list's last entry: none is made.
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(square->newestGround->pendingBuild, nullptr);
    EXPECT_EQ(pool->LastPendingPriority(), 0x10001);
    // Once the place is free the next call makes it.
    blocker->Cancel();
    pool->PumpJobs();
    ASSERT_EQ(pool->PendingCount(), 0u);
    EXPECT_EQ(Step(), 2);
    const auto first = square->newestGround->pendingBuild;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool->LastPendingPriority(), 0x10000);
    // A higher job takes the place; the pool cancels ours, which is dropped and made again.
    auto higher = std::make_shared<PendingWaterJob>(0x20000);
    ASSERT_TRUE(pool->Submit(higher));
    EXPECT_TRUE(first->IsCancelled());
    EXPECT_EQ(Step(), 2);
    EXPECT_EQ(square->newestGround->pendingBuild, nullptr);
    higher->Cancel();
    pool->PumpJobs();
    EXPECT_EQ(Step(), 2);
    const auto second = square->newestGround->pendingBuild;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->IsCancelled());
    EXPECT_EQ(second->State(), AssetJobState::Submitted);
}

TEST_F(MapSquareGroundStep, NothingToBuildLeavesAReadyEntityWithoutGeometryAndAnswersThree)
{
    EXPECT_EQ(Step(), 2);
    RunJob();
    ASSERT_EQ(square->newestGround->pendingBuild->ResultCode(), AssetJobResultCode::Failed);
    // Ready in the same call: no renderable waits for textures.
    EXPECT_EQ(Step(), 3);
    const auto& ground = *square->newestGround;
    EXPECT_TRUE(ground.IsReady());
    EXPECT_EQ(ground.builtDetail, 0);
    EXPECT_EQ(ground.pendingBuild, nullptr);
    EXPECT_TRUE(ground.levelRenderables.empty());
    EXPECT_EQ(ground.waterMesh, nullptr);
    EXPECT_EQ(ground.placeholder, 0);
    // Only an installed result fades in.
    EXPECT_FALSE(ground.fadeActive);
    // Built once whatever the band: a coarser band makes no new job.
    const auto entity = square->newestGround;
    EXPECT_EQ(Step(4), 3);
    EXPECT_EQ(square->newestGround, entity);
    EXPECT_EQ(square->newestGround->pendingBuild, nullptr);
    EXPECT_EQ(square->newestGround->builtDetail, 0);
}

TEST_F(MapSquareGroundStep, ARebuiltSquareKeepsTheTileOffsetsAndShowsAtOnce)
{
    EXPECT_EQ(Step(), 2);
    RunJob();
    EXPECT_EQ(Step(), 3);
    // Scenery raised two tiles of levels 0 and 2.
    square->newestGround->AddTileCounts(0, 3, 4, 1, 1, 120, 0);
    square->newestGround->AddTileCounts(2, 63, 63, 1, 1, -7, 55);
    const std::weak_ptr<MapSquareGeometryEntity> previous = square->newestGround;
    SceneNode* previousNode = square->newestGround->Node();
    square->PrepareRebuild(1);
    ASSERT_EQ(square->previousGround, previous.lock());
    EXPECT_EQ(Step(), 2);
    const auto replacement = square->newestGround;
    ASSERT_NE(replacement, previous.lock());
    // The previous entity stays until the new one is ready.
    EXPECT_EQ(previousNode->GetParent(), square->Node());
    EXPECT_EQ(square->Node()->ChildCount(), 2u);
    RunJob();
    EXPECT_EQ(Step(), 3);
    EXPECT_TRUE(previous.expired());
    EXPECT_EQ(square->previousGround, nullptr);
    ASSERT_EQ(square->Node()->ChildCount(), 1u);
    EXPECT_EQ(replacement->OffsetLevelsHeld(), 4);
    EXPECT_EQ(replacement->TileOffsets(0, 3, 4), (std::array<int16_t, 2>{120, 0}));
    EXPECT_EQ(replacement->TileOffsets(2, 63, 63), (std::array<int16_t, 2>{-7, 55}));
    EXPECT_EQ(replacement->TileOffsets(1, 3, 4), (std::array<int16_t, 2>{0, 0}));
    // A replacement is shown at once.
    EXPECT_FALSE(replacement->fadeActive);
    EXPECT_EQ(replacement->fadeValue, 0.0f);
}

TEST_F(MapSquareGroundStep, APlaceholderSquareAnswersZeroAtItsBand)
{
    square->placeholder = true;
    EXPECT_EQ(Step(3), 2);
    RunJob();
    EXPECT_EQ(Step(3), 0);
    EXPECT_EQ(square->builtDetail, 3);
    EXPECT_EQ(square->newestGround->placeholder, 1);
    square->placeholder = false;
    EXPECT_EQ(Step(3), 3);
    EXPECT_EQ(square->newestGround->placeholder, 0);
}

TEST_F(MapSquareGroundStep, TheJobIdAfter65535IsZero)
{
    auto workers = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
    input.workers = workers.get();
    // Rising priorities put each job in front, so the list takes them at once.
    std::vector<std::shared_ptr<PendingWaterJob>> held;
    held.reserve(65536);
    for (int32_t priority = 0;; ++priority) {
        held.push_back(std::make_shared<PendingWaterJob>(priority));
        ASSERT_TRUE(workers->Submit(held.back()));
        if (held.back()->Id() == 65534) break;
        ASSERT_LT(priority, 70000) << "no id 65534 handed out";
    }
    EXPECT_EQ(Step(), 2);
    ASSERT_NE(square->newestGround->pendingBuild, nullptr);
    EXPECT_EQ(square->newestGround->pendingBuild->Id(), 65535);
    auto next = MakeSquare(22, 20);
    int32_t band = 0;
    EXPECT_EQ(next->BuildGround(&band, input), 2);
    ASSERT_NE(next->newestGround->pendingBuild, nullptr);
    EXPECT_EQ(next->newestGround->pendingBuild->Id(), 0);
    next.reset();
    square.reset();
    workers.reset();
}

// The square's water bodies reach its ground job as the rectangles its tiles are tested against:
// a 4096-unit body turned by 45 degrees about (8192, 8192) holds a tile 2800 units along x from
// its centre (its half diagonal is 2896) but not one 1900 units along both axes (2687 along its
// own axis, past the half side of 2048), where an unturned box would answer the other way round.
TEST_F(MapSquareGroundStep, TheJobTestsTheTilesAgainstTheSquaresWaterBodies)
{
    WaterBody turned;
    turned.x = 8192.0f;
    turned.height = 300.0f;
    turned.z = 8192.0f;
    turned.sizeX = 4096;
    turned.sizeZ = 4096;
    turned.orientation = Quaternion{0.0f, std::sin(0.39269908f), 0.0f, std::cos(0.39269908f)};
    turned.flowX = 0.5f;
    turned.flowZ = -0.25f;
    WaterBody still;
    still.x = 20000.0f;
    still.z = 20000.0f;
    still.sizeX = 1000;
    still.sizeZ = 3000;
    square->layerRecords->push_back(turned);
    square->layerRecords->push_back(still);
    EXPECT_EQ(Step(), 2);
    ASSERT_NE(square->newestGround, nullptr);
    const auto job = std::dynamic_pointer_cast<MapSquareGeometryJob>(square->newestGround->pendingBuild);
    ASSERT_NE(job, nullptr);
    ASSERT_NE(job->Input(), nullptr);
    ASSERT_NE(job->Input()->flowAreas, nullptr);
    const std::vector<WaterFlowArea>& areas = job->Input()->flowAreas->areas;
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].placement.position.x, 8192.0f);
    EXPECT_EQ(areas[0].placement.position.z, 8192.0f);
    EXPECT_EQ(areas[0].placement.sizeX, 4096);
    EXPECT_EQ(areas[0].flow[0], 0.5f);
    EXPECT_EQ(areas[0].flow[1], -0.25f);
    EXPECT_EQ(areas[1].placement.sizeZ, 3000);
    struct Tile {
        float x, z;
        bool inTurned;
    };
    for (const Tile& t : {Tile{8192.0f, 8192.0f, true}, Tile{8192.0f + 2800.0f, 8192.0f, true},
                          Tile{8192.0f + 1900.0f, 8192.0f + 1900.0f, false}, Tile{8192.0f, 8192.0f - 2950.0f, false}}) {
        EXPECT_EQ(areas[0].Contains(t.x, t.z), t.inTurned) << t.x << ", " << t.z;
    }
    // The upright body: 500 either side along x, 1500 along z.
    EXPECT_TRUE(areas[1].Contains(20400.0f, 21400.0f));
    EXPECT_FALSE(areas[1].Contains(20600.0f, 20000.0f));
    RunJob();
}

// Without water bodies the job has nothing to test against.
TEST_F(MapSquareGroundStep, ASquareWithoutWaterBodiesGivesTheJobNoAreas)
{
    ASSERT_TRUE(square->layerRecords->empty());
    EXPECT_EQ(Step(), 2);
    const auto job = std::dynamic_pointer_cast<MapSquareGeometryJob>(square->newestGround->pendingBuild);
    ASSERT_NE(job, nullptr);
    ASSERT_NE(job->Input(), nullptr);
    EXPECT_EQ(job->Input()->flowAreas, nullptr);
    RunJob();
}

// A region square takes its zones from the instance map, the border ring included, and its
// ground patches the edges of zones without a source; a square laid out by a placement record
// has only its own zones. Square (21, 20): zone row r, column c of its grid is map zone
// (21 * 8 + r - 1, 20 * 8 + c - 1).
TEST_F(MapSquareGroundStep, TheJobFillsTheZoneBorderOfARegionSquareOnly)
{
    // Level 0, zone x 5, zone z 9, rotation 2: (5 << 14) | (9 << 3) | (2 << 1).
    constexpr ZoneRef kRef = (5 << 14) | (9 << 3) | (2 << 1);
    ChunkGridSource map(21 * 8 + 10, 20 * 8 + 10);
    map.Set(0, 21 * 8 - 1, 20 * 8 + 3, kRef);  // the border row 0, column 4
    map.Set(0, 21 * 8, 20 * 8, kRef);          // the square's own zone (1, 1)
    auto region = std::make_shared<SquareChunkTemplate>();
    ZoneSourceGrid::BuildFromInstanceMap(*region, map, 0, 0, 21, 20);
    EnvironmentPlacementType record(nullptr, 1);
    record.zoneReferences[EnvironmentPosition{0, 21 * 8 * 8, 20 * 8 * 8}] = kRef;
    auto placed = std::make_shared<SquareChunkTemplate>();
    ASSERT_TRUE(ZoneSourceGrid::BuildFromPlacement(*placed, record, nullptr, 21, 20));
    struct Case {
        const char* name;
        std::shared_ptr<SquareChunkTemplate> chunks;
        uint8_t zoneFill;
        int32_t borderLevel;
    };
    for (const Case& c : {Case{"instance map", region, 1, 0}, Case{"placement record", placed, 0, -1}}) {
        SCOPED_TRACE(c.name);
        square = MakeSquare(21, 20, c.chunks);
        Step();
        ASSERT_NE(square->newestGround, nullptr);
        const auto job = std::dynamic_pointer_cast<MapSquareGeometryJob>(square->newestGround->pendingBuild);
        ASSERT_NE(job, nullptr);
        ASSERT_NE(job->Input(), nullptr);
        ASSERT_NE(job->Input()->terrain, nullptr);
        const TerrainSource& terrain = *job->Input()->terrain;
        EXPECT_EQ(terrain.zoneFill, c.zoneFill);
        const TerrainZoneSource& own = terrain.zones[0][1][1];
        EXPECT_EQ(own.level, 0);
        EXPECT_EQ(own.row, 5);
        EXPECT_EQ(own.column, 1);
        EXPECT_EQ(own.rotation, 2);
        EXPECT_EQ(terrain.zones[0][0][4].level, c.borderLevel);
        RunJob();
    }
}

}  // namespace
}  // namespace mrv
