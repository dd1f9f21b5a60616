// The GPU test run's host on a Mesa device with recording test scenes: the order of the tests,
// their progress, what is switched off while they run and restored after, the shared target
// (made, cleared each frame, through device loss). Then the run of the five real scenes: their
// records, a slow run of two-second frames, a refused target or SetUp, a device reset in mid-run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/GpuTestRunner.h"
#include "client/prefs/gputest/GpuTestScenes.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Everything the runner switched, in order.
struct Switches {
    std::vector<std::string> log;
    std::vector<int32_t> ran;  // test ids, one per Run
    int32_t parameter = 1;
    bool rendererFlag = true;
    bool worldViewUpdate = true;
    int32_t applied = -1;  // result count handed to the auto-setup
    std::vector<int32_t> appliedIds;
    int32_t failingSetUp = -1;
};

// Budget 2 s: fed half-second frames (not long ones), a test reports finished at its fifth.
class RecordingTest final : public GpuTestBase {
public:
    RecordingTest(int32_t id, Switches& s, DeferredRenderContext_OGL& context)
        : GpuTestBase(id, "", "", nullptr, 2), m_s(s), m_context(context)
    {
    }
    bool SetUp() override { return Id() != m_s.failingSetUp; }
    void Run(int32_t&) override
    {
        m_s.ran.push_back(Id());
        // The first frame of test 256 paints its target red; the run clears it every frame.
        if (Id() == 256 && ++m_frames == 1 && renderTarget) {
            m_context.ClearRenderTargetColour(renderTarget.get(), 1.0f, 0.0f, 0.0f, 1.0f);
        }
    }

private:
    Switches& m_s;
    DeferredRenderContext_OGL& m_context;
    int32_t m_frames = 0;
};

class GpuTestRunnerGL : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        GpuTestRunnerServices services;
        services.context = &Context();
        services.makeTests = [this] {
            std::vector<std::unique_ptr<GpuTestBase>> tests;
            for (const int32_t id : {256, 260, 259, 258, 261}) tests.push_back(std::make_unique<RecordingTest>(id, s, Context()));
            return tests;
        };
        services.setFrameCaps = [this](uint32_t f, uint32_t b) {
            s.log.push_back("caps " + std::to_string(f) + " " + std::to_string(b));
        };
        services.preferenceCaps = [] { return std::pair<uint32_t, uint32_t>(70, 30); };
        services.resetFrameStatistics = [this] { s.log.push_back("stats"); };
        services.contextParameter = [this] { return s.parameter; };
        services.setContextParameter = [this](int32_t p) { s.parameter = p; };
        services.setRendererFlag = [this](bool on) { s.rendererFlag = on; };
        services.setWorldViewUpdate = [this](bool on) { s.worldViewUpdate = on; };
        services.clearPreferencesSent = [this] { s.log.push_back("prefs"); };
        services.applyAutoSetup = [this](const GpuTestResults& results) {
            s.applied = int32_t(results.Size());
            for (const GpuTestResult& r : results.Records()) s.appliedIds.push_back(r.testId);
        };
        runner = std::make_unique<GpuTestRunner>(std::move(services));
    }
    void TearDown() override { runner.reset(); }

    // What GL reports of the target's attachments (the device does not defer).
    static GLint Attachment(const RenderTarget_OGL& target, GLenum attachment, GLenum what)
    {
        GLint value = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, target.GetFramebuffer());
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, what, &value);
        glBindFramebuffer(GL_FRAMEBUFFER, Context().Immediate().m_state.m_framebuffer);
        return value;
    }

    void Frame()
    {
        test::RecordFrame(Context(), [&] { runner->Update(0.5f); });
        runner->OnEndFrame();
    }
    float Progress() const
    {
        int32_t count = 0;
        float percent = 0.0f;
        runner->GetProgress(count, percent);
        return percent;
    }

    Switches s;
    std::unique_ptr<GpuTestRunner> runner;
};

TEST_F(GpuTestRunnerGL, TheTestsRunInTheirOrderEachWhileItsRecordIsUnfinishedWithTheProgressOfFifths)
{
    EXPECT_EQ(Progress(), 100.0f) << "no tests held";
    s.parameter = 1;
    runner->Start();
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    EXPECT_EQ(s.parameter, 0);
    EXPECT_FALSE(s.rendererFlag);
    EXPECT_FALSE(s.worldViewUpdate);
    EXPECT_EQ(s.log, std::vector<std::string>{"stats"});

    // A second start while running changes nothing.
    runner->Start();
    EXPECT_EQ(runner->TestCount(), 5u);

    // The percentage as the state instruction pushes it: rounded to the nearest integer.
    std::vector<long> progress;
    for (int32_t frame = 0; frame < 25 && runner->State() == GpuTestRunner::kRunning; ++frame) {
        progress.push_back(std::lround(Progress()));
        test::RecordFrame(Context(), [&] { runner->Update(0.5f); });
        if (frame < 24) {
            EXPECT_EQ(s.log.back(), "caps 0 0") << frame;
            EXPECT_EQ(runner->State(), GpuTestRunner::kRunning) << frame;
        }
    }
    std::vector<int32_t> order;
    std::vector<long> fifths;
    for (const int32_t id : {256, 260, 259, 258, 261}) {
        order.insert(order.end(), 5, id);
        fifths.insert(fifths.end(), 5, long(20 * (fifths.size() / 5)));
    }
    EXPECT_EQ(s.ran, order);
    EXPECT_EQ(progress, fifths);

    // The last test finished: the caps come back from the options, the preferences go again,
    // the parameter and both flags are restored; the results wait for the end of the frame.
    ASSERT_EQ(runner->State(), GpuTestRunner::kFinished);
    EXPECT_EQ(std::vector<std::string>(s.log.end() - 2, s.log.end()), (std::vector<std::string>{"prefs", "caps 70 30"}));
    EXPECT_EQ(s.parameter, 1);
    EXPECT_TRUE(s.rendererFlag);
    EXPECT_TRUE(s.worldViewUpdate);
    EXPECT_EQ(s.applied, -1);
    runner->OnEndFrame();
    EXPECT_EQ(s.applied, 5);
    EXPECT_EQ(s.appliedIds, (std::vector<int32_t>{256, 258, 259, 260, 261}));
    EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
    EXPECT_EQ(runner->TestCount(), 0u);
    EXPECT_EQ(Progress(), 100.0f);
}

TEST_F(GpuTestRunnerGL, AFailingSetUpStartsNothingAndChangesNoSetting)
{
    s.failingSetUp = 259;
    runner->Start();
    EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
    EXPECT_EQ(runner->TestCount(), 0u);
    EXPECT_TRUE(s.log.empty()) << "neither caps nor statistics";
    EXPECT_EQ(s.parameter, 1);
    EXPECT_TRUE(s.rendererFlag);
    EXPECT_TRUE(s.worldViewUpdate);
    Frame();
    EXPECT_TRUE(s.ran.empty());
}

TEST_F(GpuTestRunnerGL, TheSharedTargetIs2048SquareClearedEachFrameAndMadeAgainAfterADeviceReset)
{
    runner->Start();
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    const RenderTargetHandle& target = runner->Target();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->GetColourTexture(0), nullptr);
    EXPECT_EQ(target->GetColourTexture(0)->GetDesc().width, 2048u);
    EXPECT_EQ(target->GetColourTexture(0)->GetDesc().height, 2048u);
    EXPECT_TRUE(target->HasDepth());

    EXPECT_EQ(Attachment(*target, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 16);
    EXPECT_EQ(Attachment(*target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE), 8);
    EXPECT_EQ(Attachment(*target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE), 8);
    // Frame 1: cleared, then painted red by the test; frame 2: cleared, nothing painted.
    test::RecordFrame(Context(), [&] { runner->Update(0.5f); });
    EXPECT_EQ(test::ReadTarget(Context(), target.get(), 4, 4)[0], (test::Pixel{255, 0, 0, 255}));
    test::RecordFrame(Context(), [&] { runner->Update(0.5f); });
    EXPECT_EQ(test::ReadTarget(Context(), target.get(), 4, 4)[0], (test::Pixel{0, 0, 0, 255}));

    runner->OnDeviceLost();
    EXPECT_EQ(target->GetColourTexture(0), nullptr);
    runner->OnDeviceReset(1);
    ASSERT_NE(target->GetColourTexture(0), nullptr);
    EXPECT_EQ(target->GetColourTexture(0)->GetDesc().width, 2048u);
}

// A scene whose SetUp the case refuses, standing for test 258.
class RefusedSetUp final : public GpuTestBase {
public:
    explicit RefusedSetUp(int32_t& setUps) : GpuTestBase(258, "", "", nullptr, 2), m_setUps(setUps) {}
    bool SetUp() override
    {
        ++m_setUps;
        return false;
    }
    void Run(int32_t&) override {}

private:
    int32_t& m_setUps;
};

class GpuTestRunScenes : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        GpuTestRunnerServices services;
        services.context = &Context();
        services.makeTests = [this] {
            std::vector<std::unique_ptr<GpuTestBase>> tests = MakeGpuTestScenes(nullptr);
            if (refuseSetUp) tests[3] = std::make_unique<RefusedSetUp>(refusedSetUps);
            return tests;
        };
        services.setFrameCaps = [this](uint32_t f, uint32_t b) { caps = {f, b}; };
        services.preferenceCaps = [] { return std::pair<uint32_t, uint32_t>(70, 30); };
        services.contextParameter = [this] { return interval; };
        services.setContextParameter = [this](int32_t p) { interval = p; };
        services.setRendererFlag = [this](bool on) { rendererFlag = on; };
        services.setWorldViewUpdate = [this](bool on) { worldViewUpdate = on; };
        services.clearPreferencesSent = [this] { preferencesSent = false; };
        services.applyAutoSetup = [this](const GpuTestResults& results) {
            ++applied;
            for (const GpuTestResult& r : results.Records()) {
                applyIds.push_back(r.testId);
                applyStates.push_back(r.data.state);
                EXPECT_NE(r.data.description, nullptr) << r.testId;
                if (r.data.description != nullptr) {
                    EXPECT_EQ(r.data.description->testId, r.testId);
                }
                EXPECT_GE(r.data.frameSeconds, 2.0f) << r.testId;
                appliedRecords.push_back(r);
            }
        };
        services.refuseTarget = [this] { return refuseTarget; };
        runner = std::make_unique<GpuTestRunner>(std::move(services));
    }
    void TearDown() override { runner.reset(); }

    int32_t Progress() const
    {
        int32_t count = 0;
        float percent = 0.0f;
        runner->GetProgress(count, percent);
        return int32_t(percent + 0.5f);
    }
    // A frame of a quarter second, as the interface renderer steps the run, then its end.
    void Frame()
    {
        test::RecordFrame(Context(), [&] { runner->Update(0.25f); });
        runner->OnEndFrame();
    }
    bool Untouched() const
    {
        return caps == std::pair<uint32_t, uint32_t>(1, 1) && interval == 1 && rendererFlag && worldViewUpdate &&
               preferencesSent;
    }
    // Frames until the results were applied; the progress read before each frame.
    std::vector<int32_t> RunToTheEnd(int32_t limit = 80)
    {
        std::vector<int32_t> progress;
        for (int32_t frame = 0; frame < limit && runner->State() == GpuTestRunner::kRunning; ++frame) {
            if (progress.empty() || progress.back() != Progress()) progress.push_back(Progress());
            Frame();
            if (runner->State() == GpuTestRunner::kRunning) {
                EXPECT_EQ(caps, (std::pair<uint32_t, uint32_t>(0, 0))) << frame;
                EXPECT_EQ(interval, 0);
                EXPECT_FALSE(rendererFlag || worldViewUpdate);
            }
        }
        return progress;
    }

    std::unique_ptr<GpuTestRunner> runner;
    std::pair<uint32_t, uint32_t> caps{1, 1};
    int32_t interval = 1;
    bool rendererFlag = true, worldViewUpdate = true, preferencesSent = true;
    bool refuseTarget = false, refuseSetUp = false;
    int32_t refusedSetUps = 0;
    int32_t applied = 0;
    std::vector<int32_t> applyIds, applyStates;
    std::vector<GpuTestResult> appliedRecords;
};

// The steady clock the client reads (the render thread too), moved by the case.
std::atomic<uint64_t> g_clockMs{0};
uint64_t CaseClockNs() { return g_clockMs.load() * 1000000u; }

TEST_F(GpuTestRunScenes, TheFiveScenesRunInOrderAndHandTheirFinishedRecordsOnOnceThenAgainFromEmpty)
{
    for (int32_t run = 0; run < 2; ++run) {
        runner->Start();
        ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
        ASSERT_EQ(runner->TestCount(), 5u);
        EXPECT_TRUE(runner->Results().Size() == 0) << "every run starts from empty results";
        Frame();
        // A second start while running changes nothing.
        const GpuTestBase* current = runner->Current().At(0);
        runner->Start();
        EXPECT_EQ(runner->Current().At(0), current);
        EXPECT_EQ(runner->TestCount(), 5u);
        const std::vector<int32_t> progress = RunToTheEnd();
        EXPECT_EQ(progress, (std::vector<int32_t>{0, 20, 40, 60, 80})) << run;
        EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
        EXPECT_EQ(applied, run + 1);
        EXPECT_EQ(Progress(), 100);
        EXPECT_EQ(caps, (std::pair<uint32_t, uint32_t>(70, 30)));
        EXPECT_EQ(interval, 1);
        EXPECT_TRUE(rendererFlag && worldViewUpdate);
        EXPECT_FALSE(preferencesSent);
        preferencesSent = true;
        caps = {1, 1};
    }
    const std::vector<int32_t> ids{256, 258, 259, 260, 261};
    std::vector<int32_t> twice = ids;
    twice.insert(twice.end(), ids.begin(), ids.end());
    EXPECT_EQ(applyIds, twice);
    EXPECT_EQ(applyStates, std::vector<int32_t>(10, 2));
    // Applied once: further frame ends find nothing to hand on.
    runner->ApplyResults();
    runner->OnEndFrame();
    EXPECT_EQ(applied, 2);
}

TEST_F(GpuTestRunScenes, ARunOfTwoSecondFramesEndsFinishedAndAppliesItsFiveRecordsOnce)
{
    // Each frame lasts 2 s, on the frame clock and the steady clock alike. A test: frames 1-5
    // are long frames left out, frame 6 adds 2 s, frame 7 sees the budget reached, reports
    // finished and adds its 2 s too. So 7 frames a test (4 s counted), 35 for the run, 70 s.
    g_clockMs = 1000000;
    SetSteadyClockSource(&CaseClockNs);
    runner->Start();
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    int32_t frames = 0;
    for (int32_t frame = 1; frame <= 40 && runner->State() == GpuTestRunner::kRunning; ++frame) {
        g_clockMs += 2000;
        test::RecordFrame(Context(), [&] { runner->Update(2.0f); });
        if (runner->State() != GpuTestRunner::kRunning) {
            EXPECT_EQ(applied, 0) << "the results wait for the end of the frame";
            EXPECT_EQ(runner->State(), GpuTestRunner::kFinished) << frame;
        }
        runner->OnEndFrame();
        frames = frame;
    }
    SetSteadyClockSource(nullptr);
    EXPECT_EQ(frames, 35);
    EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(applyIds, (std::vector<int32_t>{256, 258, 259, 260, 261}));
    EXPECT_EQ(applyStates, std::vector<int32_t>(5, 2));
    for (const GpuTestResult& r : appliedRecords) {
        EXPECT_EQ(r.data.longFrames, 5) << r.testId;
        EXPECT_EQ(r.data.frameSeconds, 4.0f) << r.testId;
    }
    EXPECT_EQ(caps, (std::pair<uint32_t, uint32_t>(70, 30)));
    EXPECT_FALSE(preferencesSent);
}

TEST_F(GpuTestRunScenes, ARefusedTargetOrSetUpLeavesEverySettingAndHoldsNoTest)
{
    refuseTarget = true;
    runner->Start();
    EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
    EXPECT_EQ(runner->TestCount(), 0u);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(refusedSetUps, 0) << "no test is made without the target";

    refuseTarget = false;
    refuseSetUp = true;
    runner->Start();
    EXPECT_EQ(refusedSetUps, 1);
    EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
    EXPECT_EQ(runner->TestCount(), 0u);
    EXPECT_EQ(runner->Current().Size(), 0u);
    EXPECT_EQ(runner->Target()->GetColourTexture(0), nullptr) << "the target's GL objects are released";
    EXPECT_TRUE(Untouched());
    Frame();
    EXPECT_EQ(runner->Results().Size(), 0u);
    EXPECT_EQ(applied, 0);
}

TEST_F(GpuTestRunScenes, ADeviceResetInMidRunMakesTheTargetAndTheScenesAgainAndTheRunEnds)
{
    runner->Start();
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    // Into the third test (259), whose tiny targets and sphere the reset must make again.
    for (int32_t frame = 0; frame < 20 && Progress() < 40; ++frame) Frame();
    ASSERT_EQ(Progress(), 40);
    s_device->OnDeviceReset(0);
    EXPECT_EQ(runner->Target()->GetColourTexture(0), nullptr);
    s_device->OnDeviceReset(1);
    ASSERT_NE(runner->Target()->GetColourTexture(0), nullptr);
    EXPECT_EQ(runner->Target()->GetColourTexture(0)->GetDesc().width, 2048u);
    const auto* states = dynamic_cast<const StateChangeTest*>(runner->Current().At(0));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->Mesh().indexCount, 21240);
    ASSERT_NE(states->Target(4)->GetColourTexture(0), nullptr);
    RunToTheEnd();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(applyIds, (std::vector<int32_t>{256, 258, 259, 260, 261}));
    EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
}

}  // namespace
}  // namespace mrv
