// The per-frame evaluation of a GPU test and the list of active tests, with the owner's frame
// rate and the frame seconds injected; the expected sums are float32 sums worked by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/prefs/GpuTests.h"

namespace mrv {
namespace {

// A test whose owner's frame rate the case sets; it counts its Runs and hooks.
class InjectedTest final : public GpuTestBase {
public:
    // The owner is null, so the frame rate has to come from the OwnerFramesPerSecond override
    // below. Most cases work their sums against the default budget of 2 seconds.
    explicit InjectedTest(int32_t id, int32_t budget = 2) : GpuTestBase(id, "n", "d", nullptr, budget) {}
    void Run(int32_t& flag) override
    {
        ++runs;
        flag = runFlag;
    }
    void OnFinished(GpuTestResultData&) override { ++finished; }
    void OnOtherState(GpuTestResultData&) override { ++other; }
    float fps = 60.0f;
    int32_t runFlag = 0;
    int32_t runs = 0, finished = 0, other = 0;

protected:
    // The cast cuts towards zero, so 59.9 becomes 59 and 0.4 becomes 0.
    int32_t OwnerFramesPerSecond() const override { return int32_t(fps); }
};

// The root's own evaluation.
class PlainTest final : public PerfTest {
public:
    PlainTest() : PerfTest(7, "", "") {}
    void Run(int32_t&) override {}
};

TEST(GpuTestEvaluation, FramesOfATenthReachTheBudgetAfterTwentyAndTheTwentyFirstReportsFinished)
{
    InjectedTest test(256);
    GpuTestResultData record;
    EXPECT_EQ(test.State(), -1);
    // 0.1f added 20 times in float is 2.0000002 >= 2; after 19 it is 1.9000003.
    for (int32_t frame = 1; frame <= 20; ++frame) {
        EXPECT_EQ(test.Evaluate(record, 0, 0.1f, 0.001f), 0) << frame;
        EXPECT_EQ(record.state, 0);
    }
    EXPECT_FLOAT_EQ(record.frameSeconds, 2.0f);
    // The budget is compared with the sum of the earlier frames. Call 20 starts from about 1.9 and
    // still returns 0, although it brings the sum to 2; only call 21 finds the budget reached.
    EXPECT_EQ(test.Evaluate(record, 0, 0.1f, 0.001f), 2);
    EXPECT_EQ(record.state, 2);
    EXPECT_EQ(test.State(), 2);
    EXPECT_EQ(record.description, &test.Info());
    // 21 x 0.001: the run time of the finishing call is counted too.
    EXPECT_NEAR(record.runSeconds, 0.021f, 1e-6);
    EXPECT_EQ(record.longFrames, 0);
}

TEST(GpuTestEvaluation, TheFirstFiveLongFramesAddNothingAndASixthAdds)
{
    InjectedTest test(256);
    GpuTestResultData record;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(test.Evaluate(record, 0, 1.5f, 0.0f), 0);
        EXPECT_EQ(record.longFrames, frame);
        EXPECT_EQ(record.frameSeconds, 0.0f);
    }
    // Half a second is not long.
    test.Evaluate(record, 0, 0.5f, 0.0f);
    EXPECT_EQ(record.frameSeconds, 0.5f);
    test.Evaluate(record, 0, 0.75f, 0.0f);
    test.Evaluate(record, 0, 0.9f, 0.0f);
    // Three frames of 1.5 s, then 0.75 and 0.9, make five. The half-second frame between them was
    // added to the sum and left the count alone, so long frames need not be consecutive.
    EXPECT_EQ(record.longFrames, 5);
    EXPECT_EQ(record.frameSeconds, 0.5f);
    EXPECT_EQ(test.Evaluate(record, 0, 1.5f, 0.0f), 0) << "1.5 s counted were below the budget before";
    EXPECT_EQ(record.longFrames, 5);
    // 0.5 + 1.5. The call that reached the budget still returned 0 because it started from 0.5, so
    // the finish shows one call later.
    EXPECT_EQ(record.frameSeconds, 2.0f);
    EXPECT_EQ(test.Evaluate(record, 0, 0.1f, 0.0f), 2);
}

TEST(GpuTestEvaluation, TheScoreIsTheLastFramesRateTruncated)
{
    InjectedTest test(259);
    GpuTestResultData record;
    for (const auto& [fps, score] : std::vector<std::pair<float, int32_t>>{{120.7f, 120}, {59.9f, 59}, {0.4f, 0}}) {
        test.fps = fps;
        // The three calls share one record, so each score has to replace the one before. The flag
        // of 1 is not added in, and 0.03 s in all stays far below the budget.
        test.Evaluate(record, 1, 0.01f, 0.0f);
        EXPECT_EQ(record.score, score) << fps;
    }
}

TEST(GpuTestEvaluation, TheRootsEvaluationAddsFrameAndRunTimeAndTheFlag)
{
    PlainTest test;
    GpuTestResultData record;
    EXPECT_EQ(test.Evaluate(record, 3, 0.25f, 0.5f), -1);
    EXPECT_EQ(test.Evaluate(record, 4, 0.75f, 0.25f), -1);
    EXPECT_EQ(record.description, &test.Info());
    EXPECT_EQ(record.state, -1);
    EXPECT_EQ(record.frameSeconds, 1.0f);
    EXPECT_EQ(record.runSeconds, 0.75f);
    // The sum of the flags 3 and 4, not the test's id, which is also 7. The base evaluation leaves
    // the state at -1 however much time has been added.
    EXPECT_EQ(record.score, 7);
}

TEST(GpuTestList, AddRefusesANullADuplicateAndASeventeenthTest)
{
    // The list hands back the same raw pointers it was given. The tests are declared before it and
    // so outlive it.
    std::vector<std::unique_ptr<InjectedTest>> tests;
    for (int32_t i = 0; i < 17; ++i) tests.push_back(std::make_unique<InjectedTest>(300 + i));
    GpuTestList list;
    list.Add(nullptr);
    EXPECT_EQ(list.Size(), 0u);
    list.Add(tests[0].get());
    list.Add(tests[0].get());
    EXPECT_EQ(list.Size(), 1u);
    // The first test is already in, so i = 15 fills the sixteenth place and i = 16 is the one
    // refused.
    for (int32_t i = 1; i < 17; ++i) list.Add(tests[size_t(i)].get());
    ASSERT_EQ(list.Size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(list.At(i), tests[i].get());
}

TEST(GpuTestList, RunAllOfAnEmptyListIsTrueAndLeavesTheResultsAlone)
{
    GpuTestResults results;
    // A record from before, with a score no evaluation here would give, shows that an empty run
    // neither clears nor rewrites it.
    results.Insert(258).score = 44;
    GpuTestList list;
    EXPECT_TRUE(list.RunAll(results, 0.1f));
    ASSERT_EQ(results.Size(), 1u);
    EXPECT_EQ(results.FindResult(258)->score, 44);
    EXPECT_EQ(results.FindResult(258)->state, -1);
}

TEST(GpuTestList, RunAllRunsEachTestIntoItsSortedRecordAndCallsTheFinishedHook)
{
    InjectedTest late(261, 1), early(256, 1);
    late.fps = 30.0f;
    GpuTestList list;
    // Added against the order of their ids, so the sorted records below cannot simply come from
    // the order of adding.
    list.Add(&late);
    list.Add(&early);
    GpuTestResults results;
    // Half-second frames: the budget of 1 s is reached after two, the third reports finished.
    for (int32_t frame = 0; frame < 3; ++frame) EXPECT_TRUE(list.RunAll(results, 0.5f));
    ASSERT_EQ(results.Size(), 2u);
    EXPECT_EQ(results.Records()[0].testId, 256);
    EXPECT_EQ(results.Records()[1].testId, 261);
    // Run is also called on the frame that reports finished, while the hook is called just once.
    EXPECT_EQ(late.runs, 3);
    EXPECT_EQ(late.finished, 1);
    EXPECT_EQ(late.other, 0);
    EXPECT_EQ(results.FindResult(261)->score, 30);
    EXPECT_EQ(results.FindResult(256)->score, 60);
    EXPECT_TRUE(results.AllFinished());
}

}  // namespace
}  // namespace mrv
