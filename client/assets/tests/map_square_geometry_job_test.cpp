// The map-square ground job: its pools, its input reference and the stages that need no content
// (the content stages and the real worker pool are in ground_file_store_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/assets/MapSquareGeometryJob.h"

namespace mrv {
namespace {

// Exercises the ground job and its pools on the calling thread alone, passing null for the
// arguments of Update. The pool tests share one process-wide input pool and compare exact live
// counts, so a test must release every input it creates before it ends, or the next test starts
// from a wrong count. The job tests build a job from local parameters, step it with Update and
// read its state back. When plain pools are in use there are no slots to count, and the slot tests
// skip themselves.
constexpr bool kPlain = SharedObjectPool<MapSquareGeometryInput>::kPlain;

// The parameters hold the address of the local shared pointer, which is gone once this returns, so
// the job's constructor has to take its own reference to the terrain.
std::shared_ptr<MapSquareGeometryJob> JobWithoutSquares() {
    auto terrain = std::make_shared<TerrainSource>();
    MapSquareGeometryParams params;
    params.squareX = 21;
    params.squareZ = 20;
    params.terrain = &terrain;
    return std::make_shared<MapSquareGeometryJob>(nullptr, params, 5);
}

TEST(MapSquareGeometryPools, CapacitiesOfTheGroundRows) {
    EXPECT_EQ(MapSquareGeometryInputPool().Capacity(), 32);
    EXPECT_EQ(MapSquareGeometryTaskPool().Capacity(), 32);
    EXPECT_EQ(MapSquareGeometryResultPool().Capacity(), 16);
}

TEST(MapSquareGeometryPools, ThePastCapacityInputComesFromTheHeapAndGoesBack) {
    if (kPlain) GTEST_SKIP() << "plain pools hand out heap blocks only";
    auto& pool = MapSquareGeometryInputPool();
    std::vector<std::shared_ptr<MapSquareGeometryInput>> live;
    for (int i = 0; i < 32; ++i) live.push_back(pool.Create());
    EXPECT_EQ(pool.PooledLive(), 32);
    EXPECT_EQ(pool.HeapLive(), 0);
    auto extra = pool.Create();
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), 32);
    live.clear();
    EXPECT_EQ(pool.PooledLive(), 0);
}

TEST(MapSquareGeometryPools, FreedSlotsAreTakenLastFreedFirstAndTheLiveListStaysDense) {
    if (kPlain) GTEST_SKIP() << "plain pools hand out heap blocks only";
    auto& pool = MapSquareGeometryInputPool();
    std::vector<std::shared_ptr<MapSquareGeometryInput>> live;
    for (int i = 0; i < 5; ++i) live.push_back(pool.Create());
    const int32_t second = pool.UnitIndex(live[1].get());
    const int32_t fourth = pool.UnitIndex(live[3].get());
    live[1].reset();
    // The temporary takes the slot freed above and gives it back at the end of the statement,
    // which leaves that slot free again.
    EXPECT_EQ(pool.UnitIndex(pool.Create().get()), second);  // taken and released again at once
    live[3].reset();
    // This pointer is already null, so the reset frees nothing: two of the five slots are free and
    // three remain live.
    live[1].reset();
    EXPECT_EQ(pool.PooledLive(), 3);
    // The fourth input's slot was freed last, so it is taken first, and the second one's follows.
    auto a = pool.Create();
    auto b = pool.Create();
    EXPECT_EQ(pool.UnitIndex(a.get()), fourth);
    EXPECT_EQ(pool.UnitIndex(b.get()), second);
    EXPECT_EQ(pool.PooledLive(), 5);
    for (int i : {0, 2, 4}) EXPECT_GE(pool.UnitIndex(live[i].get()), 0);
}

TEST(MapSquareGeometryPools, AWeakReferenceKeepsTheSlotAfterTheObjectIsGone) {
    if (kPlain) GTEST_SKIP() << "plain pools hand out heap blocks only";
    auto& pool = MapSquareGeometryInputPool();
    auto flow = std::make_shared<WaterFlowAreas>();
    auto input = pool.Create();
    input->flowAreas = flow;
    // The weak reference keeps the control block alive. The block shares the slot with the object,
    // so the slot counts as live until the weak reference goes too.
    std::weak_ptr<MapSquareGeometryInput> weak = input;
    input.reset();
    EXPECT_EQ(flow.use_count(), 1);  // destroyed: its members are released
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(pool.PooledLive(), 1);
    weak.reset();
    EXPECT_EQ(pool.PooledLive(), 0);
}

TEST(MapSquareGeometryJobClass, KindsInputReferenceAndCopiedParameters) {
    auto terrain = std::make_shared<TerrainSource>();
    auto flow = std::make_shared<WaterFlowAreas>();
    MapSquareGeometryParams params;
    EXPECT_EQ(params.value, 6);
    params.squareX = 20;
    params.squareZ = 22;
    params.terrain = &terrain;
    params.flowAreas = &flow;
    params.flag = 1;
    MapSquareGeometryJob job(nullptr, params, 7);
    EXPECT_EQ(job.Kind(), 30);
    EXPECT_EQ(job.Priority(), 7);
    EXPECT_EQ(job.Id(), -1);
    EXPECT_EQ(job.CreateWorkerTask()->GetKind(), 30);
    // The group packs z above the low seven bits that hold x: 22 * 128 + 20 = 2836.
    EXPECT_EQ(MapSquareGeometryJob::GroundGroup(20, 22), (22u << 7) | 20u);
    // Refers into the job's input object, so it must not be read after DropInput below.
    const auto& input = *job.Input();
    EXPECT_EQ(input.squareX, 20);
    EXPECT_EQ(input.squareZ, 22);
    EXPECT_EQ(input.value, 6u);
    EXPECT_EQ(input.terrain, terrain);
    EXPECT_EQ(input.flowAreas, flow);
    EXPECT_EQ(input.flag, 1);
    // GetInput gives the address of the job's shared pointer, not of the input itself. That is why
    // the same address still comes back after the drop, now with a null pointer behind it.
    EXPECT_EQ(job.GetInput(), static_cast<const void*>(&job.Input()));

    job.DropInput();
    EXPECT_EQ(job.GetInput(), static_cast<const void*>(&job.Input()));
    EXPECT_EQ(job.Input(), nullptr);
    EXPECT_EQ(job.Update(nullptr, nullptr), ArchiveStatus::Missing);
}

// No store is needed (nothing is requested); without a ready definition manager the job waits
// at the definition stage, and the scan is not repeated.
TEST(MapSquareGeometryJobClass, AnEmptySourceListRequestsNoFileAndScansOnce) {
    auto job = JobWithoutSquares();
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Pending);
    // While the job is pending, the base's input reference stays null, although the job's own
    // input already exists.
    EXPECT_EQ(job->m_input, nullptr);
    EXPECT_TRUE(job->Input()->groundFiles.empty());
    EXPECT_TRUE(job->FilesScanned());
    EXPECT_EQ(job->ScanPasses(), 1);
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Pending);
    EXPECT_EQ(job->ScanPasses(), 1);
}

TEST(MapSquareGeometryJobClass, TakeResultOfAnEmptyResultIsEmpty) {
    auto job = JobWithoutSquares();
    EXPECT_EQ(job->TakeResult(nullptr), nullptr);
    auto result = MapSquareGeometryResultPool().Create();
    EXPECT_EQ(job->TakeResult(result), result);
}

}  // namespace
}  // namespace mrv
