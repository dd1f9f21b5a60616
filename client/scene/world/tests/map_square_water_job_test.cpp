// The map-square water job: square (21, 21)'s file 8 read through the real store from the
// loopback content server and run through the real worker pool, its bounds against
// water_bounds_reference.py; random rotations through the worker task; the paths without input,
// the kind and the pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareWaterJob.h"
#include "client/scene/world/SquareFiles.h"
#include "client/scene/world/tests/MapArchiveSupport.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Checks the bounds worked out for a square's water bodies against numbers printed by a Python
// script. Reference parses that output and ExpectBounds compares one render record with one parsed
// body, so the two lists are matched purely by index and must keep the same order. One route loads
// real records and sends a job through the worker pool; the other builds the bodies by hand and
// calls the task directly through RunTask. The closing tests cover missing input and fixed
// capacities.
struct ExpectedBody {
    int32_t sizeX = 0, sizeZ = 0;
    float y = 0.0f;
    Quaternion orientation;
    float min[3] = {}, max[3] = {};
};

std::vector<ExpectedBody> Reference(const std::string& arguments) {
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/water_bounds_reference.py " + arguments, &status));
    // An EXPECT, since gtest's ASSERT macros need a function returning void. A failed script
    // therefore still reaches the parsing, and the callers' check of the count ends the test.
    EXPECT_EQ(status, 0);
    std::vector<ExpectedBody> bodies;
    ExpectedBody b;
    // Thirteen numbers make one body. The loop ends at the first value that fails to parse, so a
    // cut-off last body is dropped and shows up as a wrong count.
    while (out >> b.sizeX >> b.sizeZ >> b.y >> b.orientation.x >> b.orientation.y >> b.orientation.z >>
           b.orientation.w >> b.min[0] >> b.min[1] >> b.min[2] >> b.max[0] >> b.max[1] >> b.max[2]) {
        bodies.push_back(b);
    }
    return bodies;
}

void ExpectBounds(const WaterRenderRecord& record, const ExpectedBody& expected, size_t index) {
    // The tolerance leaves 1e-3 once sizeX + sizeZ passes 3850: a 2048 by 3072 body gives 5270 *
    // 2.5e-7, about 0.0013.
    for (int axis = 0; axis < 3; ++axis) {
        // 1e-3, or a few float steps of the half sizes where those are too large for that.
        const float tolerance = std::max(1e-3f, 2.5e-7f * float(expected.sizeX + expected.sizeZ + 150));
        EXPECT_NEAR(record.boundsMin[axis], expected.min[axis], tolerance) << index << " axis " << axis;
        EXPECT_NEAR(record.boundsMax[axis], expected.max[axis], tolerance) << index << " axis " << axis;
    }
    EXPECT_EQ(record.boundsMin[3], 0.0f);
    EXPECT_EQ(record.boundsMax[3], -1.0f);
    EXPECT_EQ(record.boundsValid, 1);
    // The task yields bounds only; no geometry is built at this stage.
    EXPECT_TRUE(record.indices.empty());
    EXPECT_TRUE(record.vertices.empty());
}

// Runs a worker task over input as the pool does (the job's input bound to the task).
std::shared_ptr<WaterRenderList> RunTask(const std::shared_ptr<MapSquareWaterInput>& input) {
    auto task = MapSquareWaterTaskPool().Create();
    task->m_input = input;
    EXPECT_EQ(task->Run(nullptr), ArchiveStatus::Ready);
    // The output pointer carries no type, so this cast is unchecked and holds only because this
    // task stores a WaterRenderList. A null output stays null, hence the callers' ASSERT_NE.
    return std::static_pointer_cast<WaterRenderList>(task->m_output);
}

class MapSquareWaterJobServed : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::ServeMapArchive(server, harness)); }
    // Releases the store and its worker while the content server is still alive.
    void TearDown() override { harness.reset(); }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(MapSquareWaterJobServed, TheBodiesOfFileEightGetTheScriptsBoundsThroughTheWorkerPool) {
    auto bodies = std::make_shared<WaterBodyList>();
    std::vector<int32_t> ids;
    ASSERT_TRUE(harness->TickUntil([&] {
        return LoadSquareWaterRecords(*bodies, ids, *harness->store, 21, 21, Vector3{0.0f, 0.0f, 1.0f});
    }));
    const std::vector<ExpectedBody> expected = Reference("standard");
    // Fatal, because the checks further down index up to record 2.
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(bodies->size(), expected.size());

    auto job = LayerJobBlockPool().Create(MapSquareWaterJob::kVisiblePriority, 21, 21, 1, bodies,
                                              MapSquareWaterJob::kGridValue);
    EXPECT_EQ(job->Kind(), kMapSquareWaterJobKind);
    EXPECT_EQ(job->Priority(), 32780);
    EXPECT_EQ(job->Input()->detailLevel, 1);
    EXPECT_EQ(job->Input()->gridValue, 64);
    // The same object, not a copy: GetInput hands out the address of the job's own input.
    EXPECT_EQ(job->GetInput(), &job->Input());
    AssetWorkerPool pool(harness->store.get(), nullptr, 2, 0, AssetWorkerPool::kNoLimit);
    ASSERT_TRUE(pool.Submit(job));
    // The pool is pumped inside the condition, so the store's ticks and the job's progress advance
    // together until Done is seen.
    ASSERT_TRUE(harness->TickUntil([&] {
        pool.PumpJobs();
        return job->State() == AssetJobState::Done;
    }));
    // Done alone doesn't mean success: a job without input also ends Done, with the code Failed.
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
    auto list = std::static_pointer_cast<WaterRenderList>(job->Result());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const WaterRenderRecord& record = list->records[i];
        EXPECT_EQ(record.body.sizeX, expected[i].sizeX) << i;
        EXPECT_EQ(record.body.sizeZ, expected[i].sizeZ) << i;
        EXPECT_EQ(record.body.x, (*bodies)[i].x) << i;
        EXPECT_EQ(record.body.flowX, (*bodies)[i].flowX) << i;
        ExpectBounds(record, expected[i], i);
    }
    // Unturned: +-size / 2 and y +- 75; a quarter turn about y swaps the x and z extents.
    EXPECT_NEAR(list->records[0].boundsMax[0], 256.0f, 1e-3);
    // The height is part of the bounds, 5 - 75 = -70, while x and z are centred on the body's own
    // origin.
    EXPECT_NEAR(list->records[0].boundsMin[1], 5.0f - 75.0f, 1e-3);
    EXPECT_NEAR(list->records[1].boundsMax[0], 3072.0f / 2, 1e-3);
    EXPECT_NEAR(list->records[1].boundsMax[2], 2048.0f / 2, 1e-3);
    // Compared exactly, so the flow must come from the same float product; dividing by 50 instead
    // could round differently.
    EXPECT_EQ(list->records[2].body.flowX, 10 * 0.02f);
    EXPECT_EQ(list->records[2].body.flowZ, -5 * 0.02f);
}

TEST(MapSquareWaterTask, HundredRandomRotationsGetTheScriptsBounds) {
    const std::vector<ExpectedBody> expected = Reference("random 100 98");
    ASSERT_EQ(expected.size(), 100u);
    auto bodies = std::make_shared<WaterBodyList>();
    for (const ExpectedBody& e : expected) {
        WaterBody& r = bodies->emplace_back();
        r.sizeX = e.sizeX;
        r.sizeZ = e.sizeZ;
        r.height = e.y;
        // The script prints no x or z. Bounds that wrongly included the position would be off by
        // 1000 on both axes.
        r.x = 1000.0f;
        r.z = -1000.0f;
        r.orientation = e.orientation;
        r.constant = 150;
    }
    auto input = MapSquareWaterInputPool().Create();
    input->waterBodies = bodies;
    auto list = RunTask(input);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ExpectBounds(list->records[i], expected[i], i);
}

TEST(MapSquareWaterTask, WithoutInputOrBodies) {
    // No input: Ready and no output (the pool's code 1).
    auto task = MapSquareWaterTaskPool().Create();
    // A stale output is planted first, so the null check below proves that Run clears it.
    task->m_output = std::make_shared<int>(1);
    EXPECT_EQ(task->Run(nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(task->m_output, nullptr);
    EXPECT_EQ(task->GetKind(), 40);
    // An input without a record list: an empty list.
    auto list = RunTask(MapSquareWaterInputPool().Create());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->records.empty());
}

TEST(MapSquareWaterJobClass, WithoutInputTheJobEndsMissingWithCodeTwo) {
    auto job = LayerJobBlockPool().Create(MapSquareWaterJob::kPriority, 3, 4, 6, nullptr, 64);
    // A null body list isn't enough to reach this path: an input without a list still gives an
    // empty result. The input itself has to go.
    job->DropInput();
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Missing);
    AssetWorkerPool pool(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
    ASSERT_TRUE(pool.Submit(job));
    // Bounded, so a job that never finishes fails the state check instead of hanging the test.
    for (int i = 0; i < 1000 && job->State() != AssetJobState::Done; ++i) pool.PumpJobs();
    EXPECT_EQ(job->State(), AssetJobState::Done);
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Failed);
    EXPECT_EQ(job->Result(), nullptr);
}

TEST(MapSquareWaterJobClass, PoolCapacities) {
    EXPECT_EQ(LayerJobBlockPool().Capacity(), 16);
    EXPECT_EQ(MapSquareWaterInputPool().Capacity(), 32);
    EXPECT_EQ(MapSquareWaterTaskPool().Capacity(), 16);
    EXPECT_EQ(WaterRenderListPool().Capacity(), 32);
}

}  // namespace
}  // namespace mrv
