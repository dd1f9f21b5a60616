// The scenery model build job on a real asset worker pool: the copy of the shared model, the
// ground fit with the footprint by rotation, the tilt decoded from the packed value, the failure
// codes, the shared material sets and the pools.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/records/LocType.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/scene/entities/LocModelBuildJob.h"

namespace mrv {
namespace {

std::shared_ptr<LocType> Type(int32_t sizeX, int32_t sizeZ, int32_t mode, int32_t parameter)
{
    auto type = std::make_shared<LocType>(nullptr, 1);
    type->sizeX = sizeX;
    type->sizeZ = sizeZ;
    type->contourMode = mode;
    type->contourParameter = parameter;
    return type;
}

// Three vertices at heights 0, 10 and 20, placed unevenly about the origin so that a fit with the
// wrong footprint moves them differently. The one material set gives the sharing test something to
// compare.
std::shared_ptr<Model> FittedSourceModel()
{
    auto model = std::make_shared<Model>();
    test::AddPart(*model, {{-200, 0, -700}, {250, 10, 100}, {0, 20, 650}});
    model->materialSets.PushBack(std::make_shared<MaterialSet>(nullptr, MaterialRefList{}, false));
    // The bounds are computed from the vertices, so this comes after the part has been added.
    model->ComputeBounds();
    return model;
}

// A slope rising along x by 90 and along z by 40 a tile, 4 x 6 tiles.
HeightGrid Slope()
{
    // The rows are z and the columns x, so the outer vector has 6 entries of 4 heights. The far
    // corner, grid[5][3], is 90 * 3 + 40 * 5 = 470.
    HeightGrid grid(6, std::vector<int32_t>(4));
    for (size_t z = 0; z < grid.size(); ++z)
        for (size_t x = 0; x < grid[z].size(); ++x) grid[z][x] = int32_t(90 * x + 40 * z);
    return grid;
}

// Reads the first part only, which is the only one the source model has, in vertex order so that
// two lists can be compared directly.
std::vector<float> Heights(const Model& model)
{
    std::vector<float> out;
    for (const ModelPartPosition& p : model.parts[0]->geometry->positions) out.push_back(p.y);
    return out;
}

class LocModelBuild : public ::testing::Test {
protected:
    // Submits and pumps until the job is done (bounded).
    void Run(const std::shared_ptr<LocModelBuildJob>& job)
    {
        ASSERT_TRUE(pool.Submit(job));
        // The job reaches Done only through pumping on this thread, so the loop alternates pumping
        // and short sleeps. 20000 rounds of 200 microseconds allow at least 4 seconds before
        // giving up.
        for (int i = 0; i < 20000 && job->State() != AssetJobState::Done; ++i) {
            pool.PumpJobs();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A fatal assertion leaves only this helper and not the calling test, which is why tests
        // that read the result check its pointer first.
        ASSERT_EQ(job->State(), AssetJobState::Done);
    }
    const LocModelBuildResult* Result(const std::shared_ptr<LocModelBuildJob>& job)
    {
        // The job keeps ownership, so the pointer is good only while the job lives. It is null
        // when the job produced no result.
        return static_cast<const LocModelBuildResult*>(job->m_result.get());
    }

    AssetWorkerPool pool{nullptr, nullptr, 2, 0, 256};
};

TEST_F(LocModelBuild, WithoutAFitTheResultIsAnUntiltedCopy)
{
    const std::shared_ptr<Model> source = FittedSourceModel();
    const std::vector<float> before = Heights(*source);
    struct Case {
        const char* what;
        int32_t mode;
        bool heights;
    };
    // Either condition alone is enough to skip the fit: mode 0 although heights are present, or
    // missing heights although the mode asks for a fit or a tilt.
    for (const Case& c : {Case{"mode 0", 0, true}, Case{"no heights", 1, false}, Case{"no heights, mode 3", 3, false}}) {
        SCOPED_TRACE(c.what);
        HeightGrid a = c.heights ? Slope() : HeightGrid{}, b = a;
        // The grids are taken from the caller's variables and left empty, so they have to be named
        // variables and are built anew for each job that needs heights.
        auto job = CreateLocModelBuildJob(LocModelBuildJob::kPriority, Type(1, 3, c.mode, 0x20100804), Type(1, 3, 0, 0),
                                          source, 1, 50, a, b);
        EXPECT_TRUE(a.empty() && b.empty()) << "the grids are moved into the job";
        Run(job);
        EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
        const LocModelBuildResult* result = Result(job);
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(result->model);
        EXPECT_NE(result->model.get(), source.get());
        EXPECT_FALSE(result->tilted);
        EXPECT_EQ(result->tiltTransform, Matrix4x4::Zero());
        EXPECT_EQ(Heights(*result->model), before);
        // An unfitted copy still counts as unmodified and keeps the source's serial; the fit test
        // further down expects the opposite of both.
        EXPECT_EQ(result->model->parts[0]->geometry->modified, 0);
        EXPECT_EQ(result->model->serial, source->serial) << "no fresh serial without a fit";
    }
    EXPECT_EQ(Heights(*source), before) << "the source is only read";
}

TEST_F(LocModelBuild, ModeThreeCarriesTheTiltOfTheDecodedValueAndKeepsTheVertices)
{
    const std::shared_ptr<Model> source = FittedSourceModel();
    // Bytes, least significant first: 4, 8, 16, 32 -> footprint 64 x 128, limits 64 and 128.
    const int32_t packed = 0x20100804;
    HeightGrid a = Slope(), b = Slope();
    auto job = CreateLocModelBuildJob(LocModelBuildJob::kPriority, Type(2, 1, 3, packed), Type(2, 1, 0, 0), source, 2,
                                      70, a, b);
    Run(job);
    const LocModelBuildResult* result = Result(job);
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->tilted);
    Matrix4x4 expected;
    // Worked out apart from the job with the same rotation 2 and height 70. It needs a fresh
    // slope, since the job has emptied the grids passed to it.
    ComputeGroundTiltTransform(expected, 64, 128, 64, 128, 2, Slope(), 70);
    EXPECT_EQ(result->tiltTransform, expected);
    // Guards the comparison above: if the expected matrix were the identity, a job that ignored
    // the slope could pass as well.
    EXPECT_NE(expected, Matrix4x4::Identity()) << "the slope tilts";
    // In mode 3 the ground's slope goes into the matrix alone. Bending the vertices too would
    // apply it twice.
    EXPECT_EQ(Heights(*result->model), Heights(*source));
}

TEST_F(LocModelBuild, OtherModesFitWithTheFootprintSwappedForOddRotations)
{
    const std::shared_ptr<Model> source = FittedSourceModel();
    for (int32_t rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        HeightGrid a = Slope(), b = Slope();
        // One differing corner makes the second grid distinguishable from the first, so the two
        // are not interchangeable inputs.
        b[0][0] = 900;
        auto job = CreateLocModelBuildJob(LocModelBuildJob::kPriority, Type(1, 3, 2, 0x40), Type(1, 3, 0, 0), source,
                                          rotation, 30, a, b);
        Run(job);
        const LocModelBuildState& state = *job->BuildState();
        const bool odd = (rotation & 1) != 0;
        // A tile is 512 units, so 1 x 3 tiles are 512 x 1536, and a quarter or three-quarter turn
        // exchanges the two.
        EXPECT_EQ(state.footprintWidth, odd ? 1536 : 512);
        EXPECT_EQ(state.footprintLength, odd ? 512 : 1536);
        EXPECT_EQ(state.groundFitMode, 2);
        EXPECT_EQ(state.groundFitParameter, 0x40);
        const LocModelBuildResult* result = Result(job);
        ASSERT_NE(result, nullptr);
        EXPECT_FALSE(result->tilted);

        // A deep copy, because FitToGround changes the vertices in place and the source is used
        // again for the next rotation.
        Model direct(*source, ModelCopyMode::Deep);
        HeightGrid gridB = Slope();
        gridB[0][0] = 900;
        direct.FitToGround(2, 0x40, odd ? 1536 : 512, odd ? 512 : 1536, uint8_t(rotation), Slope(), gridB, 30);
        EXPECT_EQ(Heights(*result->model), Heights(direct));
        // Shows that the test can tell the difference: fitted with the unswapped footprint, the
        // same model gets other heights, so a job that forgot the swap would fail above.
        if (odd) {
            Model unswapped(*source, ModelCopyMode::Deep);
            unswapped.FitToGround(2, 0x40, 512, 1536, uint8_t(rotation), Slope(), gridB, 30);
            EXPECT_NE(Heights(unswapped), Heights(direct)) << "the footprint's orientation shows in the heights";
        }
        EXPECT_EQ(result->model->parts[0]->geometry->modified, 1);
        EXPECT_NE(result->model->serial, source->serial) << "a fitted copy takes a fresh serial";
    }
}

TEST_F(LocModelBuild, TheCopySharesTheSourcesMaterialSets)
{
    const std::shared_ptr<Model> source = FittedSourceModel();
    HeightGrid a, b;
    auto job = CreateLocModelBuildJob(LocModelBuildJob::kPriority, Type(1, 1, 0, 0), Type(1, 1, 0, 0), source, 0, 0,
                                      a, b);
    Run(job);
    const LocModelBuildResult* result = Result(job);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->model->materialSets.Size(), source->materialSets.Size());
    for (size_t i = 0; i < source->materialSets.Size(); ++i) {
        // Compares addresses, not contents: the copy refers to the same material set objects even
        // though its geometry is its own.
        EXPECT_EQ(result->model->materialSets[i].get(), source->materialSets[i].get()) << i;
    }
}

TEST_F(LocModelBuild, FailureCodes)
{
    // Empty from the start and still empty after each job takes them, so one pair serves all three
    // cases.
    HeightGrid a, b;
    struct Case {
        const char* what;
        bool model, placed, base;
    };
    for (const Case& c : {Case{"no source model", false, true, true}, Case{"no placed type", true, false, true},
                          Case{"no base type", true, true, false}}) {
        SCOPED_TRACE(c.what);
        auto job = CreateLocModelBuildJob(LocModelBuildJob::kPriority, c.placed ? Type(1, 1, 0, 0) : nullptr,
                                          c.base ? Type(1, 1, 0, 0) : nullptr, c.model ? FittedSourceModel() : nullptr, 0, 0,
                                          a, b);
        Run(job);
        // A failed job still reaches Done, so State alone does not tell success from failure; the
        // result code and the missing result do.
        EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Failed);
        EXPECT_EQ(job->m_result, nullptr);
    }
    // A task without input finishes without output.
    LocModelBuildWorkerTask task;
    EXPECT_EQ(task.GetKind(), kLocModelBuildJobKind);
    // A leftover output is planted first, so that the null check afterwards proves that Run clears
    // it and does not merely leave it unset.
    task.m_output = std::make_shared<int>(1);
    EXPECT_EQ(task.Run(nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(task.m_output, nullptr);
}

TEST(LocModelBuildPools, The161stJobComesFromTheHeap)
{
    SharedObjectPool<LocModelBuildJob>& pool = LocModelJobPool();
    if (SharedObjectPool<LocModelBuildJob>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    EXPECT_EQ(pool.Capacity(), 160);
    EXPECT_EQ(LocModelBuildStatePool().Capacity(), 160);
    EXPECT_EQ(LocModelBuildTaskPool().Capacity(), 128);
    EXPECT_EQ(LocModelBuildResultPool().Capacity(), 160);
    // Jobs that are already live count towards the limit, so the filling starts from this number
    // and the last check returns to it.
    const int32_t before = pool.PooledLive();
    std::vector<std::shared_ptr<LocModelBuildJob>> jobs;
    HeightGrid a, b;
    // These jobs have no inputs and are never submitted; they only occupy pool slots.
    for (int32_t i = before; i < 160; ++i) jobs.push_back(CreateLocModelBuildJob(0, nullptr, nullptr, nullptr, 0, 0, a, b));
    EXPECT_EQ(pool.PooledLive(), 160);
    auto extra = CreateLocModelBuildJob(0, nullptr, nullptr, nullptr, 0, 0, a, b);
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_TRUE(pool.InPool(jobs.front().get()));
    extra.reset();
    // Releasing the overflow job gives its memory back to the heap and leaves the pool's count as
    // it was.
    EXPECT_EQ(pool.PooledLive(), 160);
    jobs.clear();
    EXPECT_EQ(pool.PooledLive(), before);
}

}  // namespace
}  // namespace mrv
