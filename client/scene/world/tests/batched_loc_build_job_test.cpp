// The batched scenery job on the main thread: the snapshot of a list's ready placements, the
// worker run it feeds, and cancelling with and without the worker holding the state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/config/records/LocType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelMergeTestSupport.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/BatchedLocBuildJob.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {
namespace {

// Fills one tier of a small scenery cell with hand-made placements and drives the batched job over
// it the way a scene would. Update snapshots the list into a shared state, CreateWorkerTask wraps
// that state, Run on a second thread writes m_output, and TakeResult turns the output into
// entities back on the main thread. The fixture owns the world and the cell, and each test builds
// its jobs from them. Two further tests check neighbouring pieces without a job: a batch entity's
// hide lists and filters, and the highlight's distance factor.
constexpr int32_t kSquareCoord = 50;

// One triangle with its feet at y 0 and its apex at top, so the computed bounds run from 0 to top
// and tests can predict heights from that single number. A state other than the default lets a
// test hand over a model that has geometry but isn't finished.
std::shared_ptr<Model> ReadyModel(float top, ModelBuildState state = ModelBuildState::RenderPiecesBuilt)
{
    auto model = std::make_shared<Model>();
    ModelPart& part = merge_test::NewPart(*model);
    ModelPartGeometry& g = *part.geometry;
    g.positions = {{100, 0, 0}, {0, 0, 0}, {0, top, 0}};
    g.vertices.resize(3);
    g.lodIndices[0] = {0, 1, 2};
    g.faceColours = {1};
    g.faceAlphas = {0};
    FaceGroup group;
    group.lodRange[0] = {0, 3};
    group.vertexRange = {0, 3};
    part.faceGroups.push_back(group);
    model->buildState = state;
    // Bounds are stored, not derived on demand, so a test that moves a position afterwards has to
    // call this again.
    model->ComputeBounds();
    return model;
}

class BatchedLocJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry has to exist before the first SceneNode is made, and TearDown destroys it
        // only after the cell and the world are gone.
        SceneNodeRegistry::Create();
        world = std::make_shared<WorldScene>();
        // The cell starts at tile (8, 16). A placement at tile (10, 20) is therefore at (2, 4)
        // relative to it, which is where the snapshot test's relativeX and relativeZ come from.
        cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, kSquareCoord, kSquareCoord, 8, 16,
                                                  15, 23);
    }
    void TearDown() override
    {
        // OnRemove runs while the world and the registry still exist; the resets then release the
        // cell before the world it was built with.
        cell->OnRemove();
        cell.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    // A placement of the tier-0 list whose model request holds the model.
    LocPlacementRecord& Place(int32_t locId, uint8_t shape, uint8_t rotation, std::shared_ptr<Model> model,
                              std::shared_ptr<LocType> type = nullptr)
    {
        auto record = std::make_shared<LocPlacementRecord>();
        record->locId = locId;
        record->tileX = 10;
        record->tileZ = 20;
        record->transform.shape = shape;
        record->transform.rotation = rotation;
        // A placement without a type of its own gets a fresh default LocType carrying the same id.
        record->locType = type != nullptr ? type : std::make_shared<LocType>(nullptr, locId);
        LocSetEntry entry;
        entry.placement = record;
        entry.modelRequest.result = std::move(model);
        entry.groundHeight = 7;
        cell->tiers[0].placements.push_back(std::move(entry));
        return *record;
    }
    // Nothing is read from the cell's list yet; that waits for Update. 32768 is the priority,
    // which the factory test reads back through Priority().
    std::shared_ptr<BatchedLocBuildJob> Job()
    {
        return std::make_shared<BatchedLocBuildJob>(nullptr, 32768, *cell, 0, kSquareCoord, kSquareCoord);
    }

    std::shared_ptr<WorldScene> world;
    std::unique_ptr<LocEntityManager> cell;
};

TEST_F(BatchedLocJob, TheSnapshotTakesReadyPlacementsWithTheirFootprintsAndCounts)
{
    auto wide = std::make_shared<LocType>(nullptr, 1234);
    wide->sizeX = 2;
    wide->sizeZ = 1;
    wide->value75 = 1;
    // The model offset places the copies; the build offset is already in the model.
    wide->offset2[0] = -7.0f;
    wide->offset2[1] = 8.0f;
    wide->offset2[2] = 3.0f;
    wide->offset[0] = 64.0f;
    wide->offset[1] = -64.0f;
    wide->offset[2] = 128.0f;
    const auto model = ReadyModel(40000.0f);
    // Two placements of one type, shape and rotation that differ in isShape2 alone; with the
    // rotated third they make three keys and so three groups.
    Place(1234, 10, 2, model, wide).isShape2 = 1;
    Place(1234, 10, 2, model, wide).isShape2 = 0;  // the variant bit alone: another group
    Place(1234, 10, 1, ReadyModel(10.0f), wide).onGround = 1;
    Place(99, 10, 0, ReadyModel(10.0f, ModelBuildState::MaterialsApplied));  // not ready: left out
    Place(98, 10, 0, std::make_shared<Model>());                             // nothing to draw

    const auto job = Job();
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Ready);
    const BatchedLocBuildState& state = *job->State();
    ASSERT_EQ(state.items.size(), 3u);
    // The key packs id, rotation, variant bit and shape: 1234 * 256 + 2 * 64 + 1 * 32 + 10 =
    // 316074.
    EXPECT_EQ(state.items[0].Key(), 316074u);
    EXPECT_EQ(state.groups.size(), 3u);
    EXPECT_TRUE(state.groups.count(LocModelKey(1234, 2, 0, 10)));
    const LocBuildItem& even = state.items[0];
    // An even rotation keeps the 2 by 1 tile size, 1024 by 512 units. Rotation 1 of the third item
    // swaps the two sides.
    EXPECT_EQ(even.footprintWidth, 1024);
    EXPECT_EQ(even.footprintDepth, 512);
    EXPECT_EQ(even.relativeX, 2);
    EXPECT_EQ(even.relativeZ, 4);
    // Relative tile times 512, plus offset2, plus half the footprint: 1024 - 7 + 512 = 1529. The
    // 64 in offset would show up here if it were added a second time.
    EXPECT_EQ(even.localX, 2 * 512 - 7 + 512);
    EXPECT_EQ(even.localY, 8 + 7);
    EXPECT_EQ(even.localZ, 4 * 512 + 3 + 256);
    EXPECT_EQ(even.groundHeight, 7);
    EXPECT_EQ(even.tileX, kSquareCoord * 64 + 10);
    // The world centre is the square's origin (64 tiles of 512 units), the tile and half the
    // footprint; unlike localX it leaves out the -7 of offset2.
    EXPECT_EQ(even.worldCentreX, kSquareCoord * 32768 + 10 * 512 + 512);
    EXPECT_EQ(even.tileCountB, 0) << "counts only for placements with the flag byte";
    const LocBuildItem& odd = state.items[2];
    EXPECT_EQ(odd.footprintWidth, 512);
    EXPECT_EQ(odd.footprintDepth, 1024);
    EXPECT_EQ(odd.tileCountA, 0);
    // The flagged placement counts its model's top, here 10.
    EXPECT_EQ(odd.tileCountB, 10);
    EXPECT_EQ(odd.placementRenderFlag, 0);

    // A model top past 16 bits counts 1.
    auto job2 = Job();
    // The list is replaced after job2 was made but before its Update. Item 0 being the new
    // placement shows that the snapshot is taken in Update and not in the constructor.
    cell->tiers[0].placements.clear();
    Place(1234, 10, 1, ReadyModel(40000.0f), wide).onGround = 1;
    job2->Update(nullptr, nullptr);
    EXPECT_EQ(job2->State()->items.at(0).tileCountB, 1);
}

// Contoured scenery whose model offset lifts it by 40, at the ground height 7 (Place's): ground
// fitting measures from the ground height, and the copy is then placed at 7 + 40. Worked by hand
// from the bilinear rule: over corner heights 90 x + 40 z every vertex near the footprint's
// centre samples 195, 188 above the ground height, so mode 1 rests a vertex at y on y + 235;
// over flat ground at 100, mode 3 lifts by (93 + 93) / 2, so a vertex at y stands at y + 140.
TEST_F(BatchedLocJob, GroundFittingKeepsTheDefinitionsHeightOffset)
{
    const OwnedBufferList slope = [] {
        OwnedBufferList grid(4, std::vector<int32_t>(4));
        // At the middle of the 4 by 4 grid, x = z = 1.5, this gives 135 + 60 = 195.
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t z = 0; z < 4; ++z) grid[size_t(x)][size_t(z)] = 90 * x + 40 * z;
        return grid;
    }();
    const OwnedBufferList flat(4, std::vector<int32_t>(4, 100));
    const struct {
        const char* what;
        int32_t mode, parameter;
        const OwnedBufferList& heights;
        // The expected lift is the fitted height over the ground, plus ground height, plus
        // offset2: 188 + 7 + 40 = 235 for mode 1 and 93 + 7 + 40 = 140 for mode 3.
        float lift;
    } cases[] = {{"mode 1 on a slope", 1, 0, slope, 235.0f}, {"mode 3 on flat ground", 3, 0x2020, flat, 140.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cell->tiers[0].placements.clear();
        auto type = std::make_shared<LocType>(nullptr, 1234);
        type->contourMode = c.mode;
        type->contourParameter = c.parameter;
        type->offset2[1] = 40.0f;
        type->offset[1] = -1000.0f;  // the build offset: in the model already
        // A triangle near the footprint's centre, 30 high.
        auto model = ReadyModel(30.0f);
        // Pulls the corner in from x = 100, where the slope would already be about 17 higher (90 *
        // 100 / 512); at 1 the difference stays below one unit.
        model->parts[0]->geometry->positions[0].x = 1;
        model->ComputeBounds();
        Place(1234, 10, 0, model, type);
        // The height grids belong to the list entry, not to the record, and must be in place
        // before Update takes its snapshot.
        cell->tiers[0].placements.back().heightsA = c.heights;
        cell->tiers[0].placements.back().heightsB = c.heights;

        const auto job = Job();
        ASSERT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Ready);
        const std::shared_ptr<AssetWorkerTask> task = job->CreateWorkerTask();
        std::thread worker([&] { EXPECT_EQ(task->Run(nullptr), ArchiveStatus::Ready); });
        // Joining first makes the worker's write to m_output visible here before it is read.
        worker.join();
        const auto out = std::static_pointer_cast<BatchedLocOutput>(task->m_output);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->batches.size(), 1u);
        ASSERT_EQ(out->batches[0].instances.size(), 1u);
        const AABB& bounds = out->batches[0].instances[0].bounds;
        EXPECT_NEAR(bounds.min.y, c.lift, 0.01f);
        EXPECT_NEAR(bounds.max.y, c.lift + 30.0f, 0.01f);
    }
}

TEST_F(BatchedLocJob, TheInstalledFactoryTakesJobsFromAPoolOf96ThenTheHeap)
{
    SharedObjectPool<BatchedLocBuildJob>& pool = BatchedLocJobPool();
    if (SharedObjectPool<BatchedLocBuildJob>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    EXPECT_EQ(pool.Capacity(), 96);
    BatchedLocBuildJob::InstallFactory();
    const BatchedLocJobFactory& factory = BatchedLocBuildJobFactory();
    ASSERT_TRUE(factory);
    // The pool is shared by the whole process, so jobs still alive elsewhere are counted first and
    // only the remaining places are filled.
    const int32_t before = pool.PooledLive();
    std::vector<std::shared_ptr<AssetJob>> jobs;
    for (int32_t i = before; i < 96; ++i) jobs.push_back(factory(nullptr, 32768, *cell, 0, kSquareCoord, kSquareCoord));
    EXPECT_EQ(pool.PooledLive(), 96);
    EXPECT_TRUE(pool.InPool(static_cast<BatchedLocBuildJob*>(jobs.back().get())));
    auto extra = factory(nullptr, 32768, *cell, 0, kSquareCoord, kSquareCoord);
    ASSERT_NE(extra, nullptr);
    EXPECT_FALSE(pool.InPool(static_cast<BatchedLocBuildJob*>(extra.get())));
    EXPECT_EQ(extra->Priority(), 32768);
    // The extra job is still alive here, but it came from the heap and so doesn't count towards
    // the pool's live number.
    jobs.clear();
    EXPECT_EQ(pool.PooledLive(), before);
}

// An empty snapshot is no failure: Update and Run both answer Ready, and TakeResult still returns
// a result object, just with nothing in it.
TEST_F(BatchedLocJob, ANotReadyListGivesNoBatchAndNoEntity)
{
    Place(99, 10, 0, ReadyModel(10.0f, ModelBuildState::MaterialsApplied));
    const auto job = Job();
    ASSERT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Ready);
    EXPECT_TRUE(job->State()->items.empty());
    const std::shared_ptr<AssetWorkerTask> task = job->CreateWorkerTask();
    std::thread worker([&] { EXPECT_EQ(task->Run(nullptr), ArchiveStatus::Ready); });
    worker.join();
    const auto result = std::static_pointer_cast<BatchedLocResult>(job->TakeResult(task->m_output));
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->groups.empty() && result->locs.empty());
    EXPECT_TRUE(job->batchEntities.empty() && job->singleEntities.empty());
}

TEST_F(BatchedLocJob, CancelLeavesAHeldStateAloneAndMakesNothing)
{
    Place(5, 10, 0, ReadyModel(10.0f));
    const auto job = Job();
    ASSERT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Ready);
    const std::shared_ptr<BatchedLocBuildState> state = job->State();
    const std::shared_ptr<AssetWorkerTask> task = job->CreateWorkerTask();

    // The worker holds the state's mutex while the main thread cancels.
    std::atomic<bool> holding{false}, cancelled{false};
    std::thread worker([&] {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Raised only once the mutex is held, so the cancel below is certain to meet a locked
        // state.
        holding = true;
        while (!cancelled) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    // Cancel must return without waiting for the mutex: the worker lets go only after cancelled is
    // set on the next line, so a blocking lock here would hang the test.
    job->Cancel();
    cancelled = true;
    worker.join();
    EXPECT_TRUE(job->IsCancelled());
    EXPECT_EQ(job->State(), state) << "a held state stays with the job";
    EXPECT_EQ(state->items.size(), 1u);
    EXPECT_EQ(state->groups.size(), 1u);
    EXPECT_TRUE(job->batchEntities.empty() && job->singleEntities.empty());

    // The worker's run still finishes; the cancelled job installs nothing.
    std::thread run([&] { EXPECT_EQ(task->Run(nullptr), ArchiveStatus::Ready); });
    run.join();
    ASSERT_NE(task->m_output, nullptr);
    const auto result = std::static_pointer_cast<BatchedLocResult>(job->TakeResult(task->m_output));
    EXPECT_TRUE(result->groups.empty() && result->locs.empty());
    EXPECT_EQ(std::static_pointer_cast<BatchedLocOutput>(task->m_output)->batches.size(), 1u)
        << "the output is left as the worker made it";

    // With the state free, cancel drops it.
    const auto free = Job();
    free->Update(nullptr, nullptr);
    free->Cancel();
    EXPECT_EQ(free->State(), nullptr);
}

TEST_F(BatchedLocJob, ViewsPickTheirHideListAndFiltersHoldOnlyMarkedEntries)
{
    LocBatchEntity::Arguments args;
    args.node = new SceneNode(8);
    args.scene = world;
    const std::vector<LocBatchInstance> none;
    args.instances = &none;
    const std::shared_ptr<LocBatchEntity> batch = LocBatchEntity::Construct(args);
    struct Case {
        uint32_t passMask;
        const InstanceHideList* list;
    };
    // Bit 5 wins over bit 4 when both are set, giving listC, while bit 4 alone gives listA. A mask
    // with none of the handled bits, such as bit 3 or 0, gives no list.
    for (const Case& c : {Case{1u << 0, &batch->listB}, Case{1u << 1, &batch->listB}, Case{1u << 2, &batch->listB},
                          Case{1u << 7, &batch->listB}, Case{(1u << 5) | (1u << 4), &batch->listC},
                          Case{1u << 4, &batch->listA}, Case{1u << 8, &batch->listA}, Case{1u << 3, nullptr},
                          Case{0, nullptr}}) {
        EXPECT_EQ(batch->ListForPasses(c.passMask), c.list) << c.passMask;
    }
    // Keys go in as 30, 10, 20 and must come out ascending. A hide bit becomes hidden = 1, and a
    // highlight bit is passed on in mask with hidden left at 0.
    InstanceHideList list;
    list.FindOrInsert(30).hideBits = LocBatchEntity::kHideGroundDecor;
    list.FindOrInsert(10).highlightBits = LocBatchEntity::kHighlightFlash;
    list.FindOrInsert(20);  // nothing set: not in the filter
    RunVisibilityList filter;
    LocBatchEntity::BuildFilter(list, filter);
    ASSERT_EQ(filter.size(), 2u);
    EXPECT_EQ(filter[0].key, 10);
    EXPECT_EQ(filter[0].hidden, 0);
    EXPECT_EQ(filter[0].mask, uint32_t(LocBatchEntity::kHighlightFlash));
    EXPECT_EQ(filter[1].key, 30);
    EXPECT_EQ(filter[1].hidden, 1);
    // The batch has its own node, so it is removed here, before TearDown destroys the registry.
    batch->OnRemove();
}

TEST(BatchHighlight, DistanceFactor)
{
    WorldHighlightSettings settings;
    settings.maxDistanceSquared = 4000.0f * 4000.0f;
    settings.nearDistance = 1000.0f;
    settings.fadeStartDistanceSquared = 1000.0f * 1000.0f;
    // By hand: 0.6 + 0.4 d / start up to the start, then 1 - (d - start) / 1000.
    struct Case {
        float d2, factor;
    };
    // Distance 500 gives 0.6 + 0.4 * 0.5 = 0.8 and 1500 gives 1 - 0.5 = 0.5. Distance 0 is a case
    // apart, giving 0 and not 0.6. At 3999 the formula falls to about -2 and is held at 0, and the
    // maximum distance itself, 4000, also gives 0.
    for (const Case c : {Case{0.0f, 0.0f}, Case{250000.0f, 0.8f}, Case{1000000.0f, 1.0f}, Case{2250000.0f, 0.5f},
                         Case{3999.0f * 3999.0f, 0.0f}, Case{16000000.0f, 0.0f}}) {
        EXPECT_NEAR(HighlightDistanceFactor(settings, c.d2), c.factor, 1e-5f) << c.d2;
    }
}

}  // namespace
}  // namespace mrv
