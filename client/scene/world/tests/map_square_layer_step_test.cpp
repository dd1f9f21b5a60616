// The square's layer step with the real worker pool and layer build job: the layer entity, the
// job's priority from the view planes, the pieces it installs (bounds by hand: +-size / 2 and
// y +- 75, a quarter turn about y swapping x and z), coarse bands, a square without level-0
// heights, the failed, cancelled, refused and output-less jobs, the hand-over from the previous
// layer, the step inside Build and the removal of a square with a job in flight.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareWaterJob.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"

namespace mrv {
namespace {

using test::kSquare;

// Plays the frame loop by hand: a call to Step submits a job, RunJob pumps the pool until the
// worker has finished, and another Step installs the result. False asks for a further call; true
// means the wanted band is settled, with or without water. The newest layer holds the job between
// calls, so RunJob and Job need a preceding Step that left one there. The closing tests reach the
// same step through Build and check the limits of the piece pool.
std::shared_ptr<WaterBodyList> TwoBodies() {
    auto bodies = std::make_shared<WaterBodyList>();
    WaterBody flat;
    flat.x = 1280.0f;
    flat.z = 768.0f;
    flat.height = 10.0f;
    flat.sizeX = 512;
    flat.sizeZ = 1024;
    flat.constant = 150;
    bodies->push_back(flat);
    // A copy, so height and constant stay the same and both surfaces share one y range.
    WaterBody turned = flat;
    turned.x = 5000.0f;
    turned.z = 6000.0f;
    turned.sizeX = 3072;
    turned.sizeZ = 2048;
    // A quaternion holds half the angle: for 90 degrees, sin 45 = cos 45 = sqrt(0.5).
    const float half = std::sqrt(0.5f);
    turned.orientation = Quaternion{0.0f, half, 0.0f, half};
    bodies->push_back(turned);
    return bodies;
}

class MapSquareLayerStep : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is made before the first node and, in TearDown, destroyed after the square
        // that holds the nodes.
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        // The last argument limits the pending jobs. Without a limit no submission is turned away
        // for want of room; the refusal test puts in a pool with a limit of one.
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        auto* node = new SceneNode(8);
        node->SetPosition({21 * kSquare, 0.0f, 20 * kSquare});
        square = std::make_unique<MapSquare>(node, nullptr, 21, 20, nullptr);
        square->layerRecords = TwoBodies();
        // A ready ground with level-0 heights to lay the layer over.
        square->newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        // The index into heights is the level, so this single grid is level 0.
        square->newestGround->heights = {std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, 0))};
        square->newestGround->wantedDetail = square->newestGround->builtDetail = 0;
    }
    void TearDown() override {
        // Released by hand because fixture members are destroyed only after TearDown, when the
        // registry would be gone already. The square goes before the pool, since its layer may
        // still hold a job submitted there.
        square.reset();
        pool.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
    }
    bool Step(int32_t detail, const Vector4* planes = nullptr) {
        return square->BuildLayer(detail, renderer.get(), pool.get(), planes);
    }
    // Pumps until the layer's job is done (the worker gets 30 seconds).
    void RunJob() {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_NE(square->newestLayer, nullptr);
        ASSERT_NE(square->newestLayer->job, nullptr);
        // An own reference, so the job stays alive for the wait whatever the layer does with its
        // pointer.
        const auto job = square->newestLayer->job;
        // The deadline turns a stuck worker into a failed assertion instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (job->State() != AssetJobState::Done && std::chrono::steady_clock::now() < deadline) {
            pool->PumpJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(job->State(), AssetJobState::Done);
    }
    // The cast is unchecked and the pointer is dereferenced as it is: valid only while the layer
    // holds a job, which it no longer does once a step has installed or dropped it.
    MapSquareWaterJob& Job() { return static_cast<MapSquareWaterJob&>(*square->newestLayer->job); }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    std::unique_ptr<MapSquare> square;
};

TEST_F(MapSquareLayerStep, WithoutRecordsTheStepIsDoneAndMakesNothing) {
    square->layerRecords = std::make_shared<WaterBodyList>();
    EXPECT_TRUE(Step(0));
    // A null list counts like an empty one. Since true comes back without a layer, a done step
    // does not imply that newestLayer is set.
    square->layerRecords.reset();
    EXPECT_TRUE(Step(0));
    EXPECT_EQ(square->newestLayer, nullptr);
    EXPECT_EQ(pool->PendingCount(), 0u);
    EXPECT_EQ(square->Node()->ChildCount(), 0u);
}

TEST_F(MapSquareLayerStep, TheJobsPiecesAreInstalledUnderTheLayer) {
    EXPECT_FALSE(Step(1));
    const auto layer = square->newestLayer;
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->kind, kEntitySquareWater);
    // Compares pointers: the layer shares the square's list and holds no copy.
    EXPECT_EQ(layer->layerSources, square->layerRecords);
    EXPECT_EQ(layer->Node()->GetParent(), square->Node());
    EXPECT_EQ(layer->Node()->GetOwner(), layer.get());
    EXPECT_EQ(layer->wantedDetail, 1);
    // No view planes: the layer counts as in view.
    EXPECT_EQ(Job().Priority(), MapSquareWaterJob::kVisiblePriority);
    EXPECT_EQ(Job().Input()->detailLevel, 1);
    EXPECT_EQ(Job().Input()->gridValue, 64);
    EXPECT_EQ(Job().Input()->squareX, 21);
    EXPECT_EQ(Job().Input()->waterBodies, square->layerRecords);
    EXPECT_GE(Job().Id(), 0);
    // While the job runs the step waits without a second job.
    const auto job = layer->job;
    EXPECT_FALSE(Step(1));
    EXPECT_EQ(layer->job, job);
    RunJob();

    // One call takes the output, installs both pieces, lets the job go and reports done.
    EXPECT_TRUE(Step(1));
    EXPECT_EQ(layer->job, nullptr);
    EXPECT_EQ(layer->built, 1);
    EXPECT_EQ(layer->ready, 1);
    EXPECT_EQ(layer->builtDetail, 1);
    ASSERT_EQ(layer->pieces.size(), 2u);
    EXPECT_EQ(layer->Node()->ChildCount(), 2u);
    // Minimum x, y, z, then maximum. The turned body is 3072 by 2048, so after the swap x reaches
    // 2048 / 2 = 1024 and z 3072 / 2 = 1536; y runs from -65 to 85 for both.
    const float expected[2][6] = {{-256, 10 - 75, -512, 256, 10 + 75, 512}, {-1024, 10 - 75, -1536, 1024, 10 + 75, 1536}};
    for (size_t i = 0; i < 2; ++i) {
        const MapSquareLayerPiece& surface = *layer->pieces[i];
        const WaterBody& body = (*square->layerRecords)[i];
        EXPECT_EQ(surface.kind, kEntityWaterSurface);
        ASSERT_NE(surface.mesh, nullptr);
        // The mesh points into the piece's own transform, so it must not be used after the piece
        // is gone.
        EXPECT_EQ(surface.mesh->transform, &surface.transform);
        EXPECT_EQ(surface.mesh->position.y, 10.0f);
        EXPECT_EQ(surface.Node()->GetOwner(), &surface);
        const AABB& bounds = surface.mesh->localBounds;
        const AABB& nodeBounds = surface.Node()->GetLocalBounds();
        for (int axis = 0; axis < 3; ++axis) {
            // The square root in the orientation is rounded, hence a tolerance here, while the
            // node's copy of the bounds must match exactly.
            EXPECT_NEAR(bounds.min[axis], expected[i][axis], 1e-3) << i << " axis " << axis;
            EXPECT_NEAR(bounds.max[axis], expected[i][3 + axis], 1e-3) << i << " axis " << axis;
            EXPECT_EQ(nodeBounds.min[axis], bounds.min[axis]);
            EXPECT_EQ(nodeBounds.max[axis], bounds.max[axis]);
        }
        // At the record's x and z (y 0) from the square's corner.
        const Vector3& at = surface.Node()->GetWorldPosition();
        EXPECT_EQ(at.x, 21 * kSquare + body.x) << i;
        // The record's height of 10 is already in the mesh position and the bounds; a node raised
        // by it as well would count it twice.
        EXPECT_EQ(at.y, 0.0f) << i;
        EXPECT_EQ(at.z, 20 * kSquare + body.z) << i;
        EXPECT_TRUE(surface.IsVisible());
    }
    // Built: nothing more is made; a finer band keeps the installed water.
    EXPECT_TRUE(Step(1));
    // Band 0 is settled at once without a new job; only builtDetail moves from 1 to 0.
    EXPECT_TRUE(Step(0));
    EXPECT_EQ(layer->builtDetail, 0);
    EXPECT_EQ(layer->pieces.size(), 2u);
    EXPECT_EQ(pool->PendingCount(), 0u);
}

TEST_F(MapSquareLayerStep, ThePriorityFollowsTheViewPlanes) {
    // The layer's box spans the square locally (0..32768 on each axis).
    const Vector4 inside[6] = {{1, 0, 0, 0}, {-1, 0, 0, 40000}, {0, 1, 0, 0}, {0, -1, 0, 40000},
                               {0, 0, 1, 0}, {0, 0, -1, 40000}};
    EXPECT_FALSE(Step(0, inside));
    EXPECT_EQ(Job().Priority(), 32780);
    // New planes need a new job here: the cancelled one is dropped by the next step, and the step
    // after that submits with the priority of its own planes.
    square->newestLayer->job->Cancel();
    EXPECT_FALSE(Step(0, inside));
    EXPECT_EQ(square->newestLayer->job, nullptr);
    Vector4 beyond[6];
    std::copy(inside, inside + 6, beyond);
    beyond[1] = {-1, 0, 0, -40000};  // the box lies wholly left of x = -40000
    EXPECT_FALSE(Step(0, beyond));
    // Out of view the job is still submitted, only with a lower priority than the 32780 above.
    EXPECT_EQ(Job().Priority(), 32772);
}

TEST_F(MapSquareLayerStep, CoarseBandsMakeNoJobAndCountAsBuilt) {
    EXPECT_TRUE(Step(2));
    ASSERT_NE(square->newestLayer, nullptr);
    EXPECT_EQ(square->newestLayer->builtDetail, 2);
    EXPECT_EQ(square->newestLayer->job, nullptr);
    // Going from one coarse band to another also settles in a single call.
    EXPECT_TRUE(Step(5));
    EXPECT_TRUE(square->newestLayer->pieces.empty());
    EXPECT_EQ(pool->PendingCount(), 0u);
    // A fine band asked later builds.
    EXPECT_FALSE(Step(0));
    EXPECT_NE(square->newestLayer->job, nullptr);
}

TEST_F(MapSquareLayerStep, AJobWithoutInputLeavesTheBandBuiltWithoutPieces) {
    EXPECT_FALSE(Step(0));
    // The input has to go before RunJob pumps the pool, so that the worker finds none.
    Job().DropInput();
    RunJob();
    EXPECT_EQ(Job().ResultCode(), AssetJobResultCode::Failed);
    // A failure is final for this band: the step reports done and does not try again, unlike after
    // a cancelled or output-less job.
    EXPECT_TRUE(Step(0));
    EXPECT_EQ(square->newestLayer->job, nullptr);
    EXPECT_EQ(square->newestLayer->builtDetail, 0);
    EXPECT_TRUE(square->newestLayer->pieces.empty());
    // The band counts as settled although no water was built; built and builtDetail answer
    // different questions.
    EXPECT_EQ(square->newestLayer->built, 0);
}

TEST_F(MapSquareLayerStep, CancelledAndOutputLessJobsAreMadeAgain) {
    EXPECT_FALSE(Step(0));
    auto first = square->newestLayer->job;
    first->Cancel();
    // Dropping and remaking take two calls: this one only clears the job, the next one submits.
    EXPECT_FALSE(Step(0));  // dropped
    EXPECT_EQ(square->newestLayer->job, nullptr);
    EXPECT_FALSE(Step(0));  // made again
    auto second = square->newestLayer->job;
    ASSERT_NE(second, nullptr);
    // The test still holds the first job, so its address cannot be reused and the comparison
    // really tells two jobs apart.
    EXPECT_NE(second, first);
    // A worker that ran without input finishes with code 1 and no output.
    RunJob();
    // The job has run normally; overwriting its code makes the next step treat it as one without
    // output, drop it and install nothing.
    second->m_resultCode.store(AssetJobResultCode::NoOutput);
    EXPECT_FALSE(Step(0));
    EXPECT_EQ(square->newestLayer->job, nullptr);
    EXPECT_TRUE(square->newestLayer->pieces.empty());
    EXPECT_FALSE(Step(0));
    RunJob();
    EXPECT_TRUE(Step(0));
    EXPECT_EQ(square->newestLayer->pieces.size(), 2u);
}

// Holds a pending place in the pool; its input never gets ready.
using test::PendingWaterJob;

TEST_F(MapSquareLayerStep, ARefusedJobIsCancelledAndSubmittedAfreshNextCall) {
    pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, 1);
    // A pending job of higher priority fills the list of one.
    auto blocker = std::make_shared<PendingWaterJob>(40000);
    ASSERT_TRUE(pool->Submit(blocker));
    EXPECT_FALSE(Step(0));
    ASSERT_NE(square->newestLayer, nullptr);
    // The refused job is let go within the same call, which leaves the layer ready for a fresh
    // one.
    EXPECT_EQ(square->newestLayer->job, nullptr);
    EXPECT_EQ(pool->PendingCount(), 1u);
    EXPECT_EQ(pool->LastPendingPriority(), 40000);
    // The place frees: the next call submits a new job.
    blocker->Cancel();
    // The cancelled blocker gives up its place only when the pool is pumped.
    pool->PumpJobs();
    ASSERT_EQ(pool->PendingCount(), 0u);
    EXPECT_FALSE(Step(0));
    ASSERT_NE(square->newestLayer->job, nullptr);
    EXPECT_FALSE(square->newestLayer->job->IsCancelled());
    EXPECT_EQ(square->newestLayer->job->State(), AssetJobState::Submitted);
    EXPECT_EQ(pool->PendingCount(), 1u);
    EXPECT_EQ(pool->LastPendingPriority(), 32780);
}

TEST_F(MapSquareLayerStep, BandThreeMakesTheLayerSubmitsNothingAndIsDone) {
    EXPECT_TRUE(Step(3));
    ASSERT_NE(square->newestLayer, nullptr);
    // Even a band without water gets its layer entity and node, with both details set to the band.
    EXPECT_EQ(square->newestLayer->wantedDetail, 3);
    EXPECT_EQ(square->newestLayer->builtDetail, 3);
    EXPECT_EQ(square->newestLayer->job, nullptr);
    EXPECT_EQ(square->newestLayer->Node()->GetParent(), square->Node());
    EXPECT_EQ(pool->PendingCount(), 0u);
}

TEST_F(MapSquareLayerStep, WithoutLevelZeroHeightsTheLayerEndsBuiltAndEmpty) {
    // No ground at all, then a ground whose level 0 has no height grid.
    for (bool withGround : {false, true}) {
        SCOPED_TRACE(withGround);
        // Both are cleared in each round; otherwise the second would find the layer already built
        // by the first.
        square->newestLayer.reset();
        square->newestGround.reset();
        if (withGround) {
            square->newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
            // Level 0 is null and level 1 has a grid: the coarser grid does not stand in for the
            // missing one.
            square->newestGround->heights = {nullptr, std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, 0))};
            square->newestGround->wantedDetail = square->newestGround->builtDetail = 0;
        }
        EXPECT_TRUE(Step(0));
        ASSERT_NE(square->newestLayer, nullptr);
        // Unlike after a failed job, built and ready are set here, though there are no pieces
        // either.
        EXPECT_EQ(square->newestLayer->built, 1);
        EXPECT_EQ(square->newestLayer->ready, 1);
        EXPECT_EQ(square->newestLayer->builtDetail, 0);
        EXPECT_TRUE(square->newestLayer->pieces.empty());
        EXPECT_EQ(square->newestLayer->job, nullptr);
        EXPECT_EQ(pool->PendingCount(), 0u);
    }
}

TEST_F(MapSquareLayerStep, ThePreviousLayerIsReleasedInTheCallThatReportsDone) {
    // The square's layer before a change of its environment.
    auto* oldNode = new SceneNode(8);
    // Wired by hand as the step would do it: the node hangs under the square and names the layer
    // as its owner.
    square->Node()->AddChild(oldNode);
    square->previousLayer = MapSquareLayerPool().Create(oldNode, nullptr, 21, 20, square->layerRecords);
    oldNode->SetOwner(square->previousLayer.get());
    // A weak pointer, so that the test itself does not keep the layer alive and expiry shows that
    // the last owner let go.
    std::weak_ptr<MapSquareLayer> previous = square->previousLayer;
    EXPECT_FALSE(Step(0));
    EXPECT_EQ(oldNode->GetParent(), square->Node());
    // Old and new layer hang under the square together while the job runs, so the water does not
    // vanish in between.
    EXPECT_EQ(square->Node()->ChildCount(), 2u);
    RunJob();
    EXPECT_TRUE(Step(0));
    EXPECT_TRUE(previous.expired());
    EXPECT_EQ(square->previousLayer, nullptr);
    ASSERT_EQ(square->Node()->ChildCount(), 1u);
    EXPECT_EQ(square->newestLayer->pieces.size(), 2u);
}

TEST_F(MapSquareLayerStep, RemovingTheSquareCancelsItsJobAndTakesTheLayerOut) {
    EXPECT_FALSE(Step(0));
    // The job is held strongly to be examined after the removal, the layer only weakly so that its
    // release can be seen.
    const auto job = square->newestLayer->job;
    std::weak_ptr<MapSquareLayer> layer = square->newestLayer;
    square->OnRemove();
    EXPECT_TRUE(job->IsCancelled());
    EXPECT_TRUE(layer.expired());
    EXPECT_EQ(square->Node()->ChildCount(), 0u);
    // Gives the pool time to get rid of the cancelled job now that no layer is left to collect it.
    for (int i = 0; i < 100; ++i) pool->PumpJobs();
    EXPECT_EQ(pool->PendingCount(), 0u);
}

// Build runs the layer step after the ground: the square is complete once its layer is.
struct ReadySteps : MapSquareBuildSteps {
    // These stubs report the other steps as finished, which leaves Build's answer to the layer
    // step alone.
    bool Environment(MapSquare&, const MapSquareBuildInput&) override { return true; }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override { return ArchiveStatus::Ready; }
    // With this answer Build goes on to the layer step.
    int32_t Ground(MapSquare&, int32_t*, const MapSquareBuildInput&) override { return 3; }
    bool Scenery(MapSquare&, const MapSquareBuildInput&) override { return true; }
};

TEST_F(MapSquareLayerStep, BuildFinishesOnceTheLayerIs) {
    square->SetBuildSteps(std::make_shared<ReadySteps>());
    square->wantedDetail = 0;
    square->newestGround->wantedDetail = square->newestGround->builtDetail = 0;
    MapSquareBuildInput input;
    input.renderer = renderer.get();
    input.workers = pool.get();
    // Nonzero means unfinished: this call has only submitted the layer's job. The call after
    // RunJob installs it and returns 0.
    EXPECT_NE(square->Build(input), 0);
    EXPECT_FALSE(square->IsComplete());
    RunJob();
    EXPECT_EQ(square->Build(input), 0);
    EXPECT_TRUE(square->IsComplete());
    EXPECT_EQ(square->newestLayer->pieces.size(), 2u);
}

TEST(LayerPiecePoolTest, PastItsCapacityAPieceComesFromTheHeap) {
    auto& pool = LayerPiecePool();
    // The free function and the class's own Pool must give the same object, or the counts below
    // would watch a different pool.
    EXPECT_EQ(&pool, &MapSquareLayerPiece::Pool());
    EXPECT_EQ(pool.Capacity(), 128);
    EXPECT_EQ(MapSquareLayerPool().Capacity(), 32);
    EXPECT_EQ(MeshRenderablePool().Capacity(), 196);
    if (SharedObjectPool<MapSquareLayerPiece>::kPlain) GTEST_SKIP() << "plain pools hand out heap blocks only";
    std::vector<std::shared_ptr<MapSquareLayerPiece>> live;
    for (int i = 0; i < 128; ++i) live.push_back(pool.Create(nullptr, nullptr, nullptr));
    // Holds only if no other piece is alive at the start: the 128 made here fill the capacity
    // exactly, and the next one must come from the heap.
    EXPECT_EQ(pool.HeapLive(), 0);
    auto extra = pool.Create(nullptr, nullptr, nullptr);
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    extra.reset();
    live.clear();
    // Dropping the last references returns pooled and heap pieces alike, so both counts end at
    // zero.
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), 0);
}

}  // namespace
}  // namespace mrv
