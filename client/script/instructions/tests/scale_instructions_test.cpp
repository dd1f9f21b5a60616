// The interface scale and viewport instructions on a device-less renderer's interface scaler
// (a back buffer of no size, as before the window has one), the display values, the long-press
// time, and the GPU run's start and progress on a run whose state and progress a test chooses.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/input/Input.h"
#include "app/input/TouchHandlers.h"
#include "client/prefs/tests/PrefsTestSupport.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/text/UiRenderParts.h"
#include "client/text/UiScaler.h"

namespace mrv {
namespace {

using test::InstructionResult;

class ScaleRun : public test::InstructionRun {
public:
    ScaleRun()
    {
        renderer = prefs_test::MakeRenderer();
        InstallUiRenderParts(*renderer);
    }
    SceneRenderer* Renderer() override { return renderer.get(); }
    int32_t GpuRunState() override { return gpuState; }
    void GpuRunProgress(int32_t& count, float& percent) override
    {
        count = gpuCount;
        percent = gpuPercent;
    }
    void StartGpuRun() override
    {
        ++gpuStarts;
        gpuState = 0;
    }
    UiScaler& Scaler() { return *GetUiScaler(*renderer); }

    std::unique_ptr<SceneRenderer> renderer;
    int32_t gpuState = 1, gpuCount = 0, gpuStarts = 0;
    float gpuPercent = 100.0f;
};

TEST(ScaleInstructions, ViewportAndSizesWithoutABackBuffer)
{
    ScaleRun run;
    const float requested = run.Scaler().RequestedRatio();
    InstructionResult r = run.Run("push_int 800\npush_int 600\nop 92\npush_int 640\npush_int 480\nop 1517\n"
                                  "push_int 0\nop 340\npush_int 5\nop 340\nop 1077\nop 502\nop 228\nreturn\n");
    ASSERT_FALSE(r.failed) << (r.reports.empty() ? "" : r.reports[0]);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(run.Scaler().RequestedRatio(), requested) << "no size, no scale";

    r = run.Run("push_int 10\npush_int 20\npush_int 300\npush_int 200\nop 1098\nop 1166\nop 957\nop 1166\nop 949\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{10, 20, 300, 200, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ScaleInstructions, LongPressTime)
{
    ScaleRun run;
    const int64_t before = GetTouchLongPressThresholdMs();
    for (int32_t t : {250, -5, 600}) {
        EXPECT_FALSE(run.Run("push_int " + std::to_string(t) + "\nop 923\nreturn\n").failed);
        EXPECT_EQ(GetTouchLongPressThresholdMs(), int64_t(t));
    }
    SetTouchLongPressThresholdMs(before);
}

// The time 923 sets is what the touch emulator's long press compares the held time with, as
// unsigned values: a finger held for a few milliseconds right-clicks with 0, and with a negative
// time it is never long, so its release is the left click.
TEST(ScaleInstructions, TheLongPressTimeDecidesWhetherAHeldTouchRightClicks)
{
    ScaleRun run;
    const int64_t before = GetTouchLongPressThresholdMs();
    struct Case {
        int32_t time;
        int leftDowns, rightDowns;
    } cases[] = {{0, 0, 1}, {-5, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        ASSERT_FALSE(run.Run("push_int " + std::to_string(c.time) + "\nop 923\nreturn\n").failed);
        Input input;
        InputLayer layer;
        input.SetBaseLayer(&layer);
        int left = 0, right = 0;
        PointerListeners::Callback onLeft = [&](float, float) { return ++left, false; };
        PointerListeners::Callback onRight = [&](float, float) { return ++right, false; };
        layer.leftDown.Add(&onLeft);
        layer.rightDown.Add(&onRight);
        TouchMouseEmulator emulator(&input);
        TouchState touches;
        emulator.OnTouchDown(touches, 1, 40, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        emulator.Update();
        emulator.OnTouchUp(touches, 1, 40, 50);
        EXPECT_EQ(left, c.leftDowns);
        EXPECT_EQ(right, c.rightDowns);
    }
    SetTouchLongPressThresholdMs(before);
}

TEST(ScaleInstructions, GpuRunStartsOnceAndShowsItsProgress)
{
    ScaleRun run;
    EXPECT_EQ(run.Run("op 711\nreturn\n").ints, (std::vector<int32_t>{1, 100})) << "before any run";
    EXPECT_FALSE(run.Run("op 652\nop 652\nreturn\n").failed);
    EXPECT_EQ(run.gpuStarts, 1) << "a second start during the run does nothing";
    // (count, share the runner reports) -> the pushed percent: a negative share is 0, the
    // share never passes 100, and it rounds half up.
    struct Case {
        int32_t count;
        float percent;
        int32_t shown;
    } cases[] = {{5, -20.0f, 0}, {5, 0.0f, 0}, {5, 39.5f, 40}, {5, 80.0f, 80}, {5, 100.0f, 100}, {5, 120.0f, 100}, {0, -20.0f, 100}};
    for (const Case& c : cases) {
        run.gpuCount = c.count;
        run.gpuPercent = c.percent;
        EXPECT_EQ(run.Run("op 711\nreturn\n").ints, (std::vector<int32_t>{0, c.shown})) << c.percent;
    }
    run.gpuState = 2;
    EXPECT_FALSE(run.Run("op 652\nreturn\n").failed);
    EXPECT_EQ(run.gpuStarts, 2) << "after a run, another starts";
}

}  // namespace
}  // namespace mrv
