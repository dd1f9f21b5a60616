// The GPU test run's host on a Mesa device with recording test scenes: the order of the tests,
// their progress, what is switched off while they run and restored after, the shared target
// (made, cleared each frame, through device loss) and the run's time limit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/GpuTestRunner.h"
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
    int64_t now = 0;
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
        services.nowMs = [this] { return s.now; };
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

TEST_F(GpuTestRunnerGL, ARunStillGoingAfterSixtySecondsEndsWithNothingApplied)
{
    runner->Start();
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    Frame();
    s.now = GpuTestRunner::kRunLimitMs + 1;
    Frame();
    EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
    EXPECT_EQ(s.applied, -1);
    EXPECT_EQ(s.log.back(), "caps 70 30");
    EXPECT_EQ(s.parameter, 1);
    EXPECT_TRUE(s.rendererFlag);
    EXPECT_TRUE(s.worldViewUpdate);
    EXPECT_EQ(runner->TestCount(), 0u);
}

}  // namespace
}  // namespace mrv
