// The fixed-tick frame loop on an injected steady clock: tick counts, the 100-tick limit,
// the frame-rate cap, logic-only frames, post-frame tasks and the end-of-frame work.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/GraphicsApp.h"
#include "app/window/OpenGLView.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

// Runs GraphicsApp::RunFrame on a clock that moves only when a test or the fake sleep adds to
// g_nowNs, so tick counts and waits come out exact. FakeDevice counts the device calls, TestApp
// records ticks, renders and sleeps, and the fixture installs the clock before it builds the app
// and starts the schedule. Most tests spend one Frame() on start-up, then move the clock and run
// further frames. They also read and set the app's own members, so they depend on its internal
// bookkeeping as well as on what it calls.
std::atomic<uint64_t> g_nowNs{0};
uint64_t FakeNow() { return g_nowNs.load(); }
constexpr uint64_t kMs = 1000000;

struct FakeDevice final : IGraphicsDevice {
    // lockDepth is a balance, not a total: 0 after a frame means that each lock was matched by an
    // unlock, including the one StartSchedule takes.
    int lockDepth = 0, locks = 0, begins = 0, ends = 0, presents = 0, resets = 0, endFrameNotices = 0;
    bool beginResult = true;
    void InitialiseHAL() override {}
    void ShutdownHAL() override {}
    bool CreateContexts(const ViewSurfaceDesc&) override { return true; }
    bool HasDevice() const override { return true; }
    bool HasMainContext() const override { return true; }
    void AddListener(IGraphicsDeviceListener*) override {}
    void RemoveListener(IGraphicsDeviceListener*) override {}
    bool CreatePrimitiveShaders() override { return true; }
    void DeletePrimitiveShaders() override {}
    void LockContext() override { ++lockDepth, ++locks; }
    void UnlockContext() override { --lockDepth; }
    // The comma operator counts the call first and then yields beginResult, so a refused frame
    // still shows in begins.
    bool BeginFrame() override { return ++begins, beginResult; }
    void EndFrame() override { ++ends; }
    void Present() override { ++presents; }
    bool IsPrimaryView(const OpenGLView*) const override { return true; }
    void GetRenderSize(int32_t& w, int32_t& h) const override { w = h = 0; }
    void OnDrawableResized(bool) override {}
    bool ResetDevice() override { return ++resets, true; }
    void NotifyEndFrame() override { ++endFrameNotices; }
    void SetView(const std::shared_ptr<OpenGLView>&) override {}
    void StopRenderThread() override {}
    void DestroyDevice() override {}
};

class TestApp final : public GraphicsApp {
public:
    // The base class owns the device through the unique_ptr; dev only observes the same object and
    // is valid as long as the app lives.
    explicit TestApp(FakeDevice* device) : GraphicsApp(std::unique_ptr<IGraphicsDevice>(device)), dev(device) {}
    void Tick(bool isLast) override {
        ++ticks;
        lastFlags.push_back(isLast);
        log += "T";
    }
    void Render(float, float) override {
        ++renders;
        log += "R";
    }
    void OnStart() override { ++starts; }
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
    // Moves the fake clock instead of blocking. With an oversleep of 300000, a request for
    // 11666666 ns is recorded as 11666666 but moves the clock by 11966666.
    void SleepForNs(uint64_t ns) override {
        sleeps.push_back(ns);
        g_nowNs += ns + oversleepNs;  // the sleep ends a little late, as real sleeps do
    }
    // Starts the schedule at the current fake time with nothing done yet.
    void StartSchedule() {
        dev->LockContext();  // the lock Initialise keeps until the first frame
        // The base is in whole milliseconds: the fixture's 1000 s become 1000000, and the due
        // ticks are counted from there.
        m_tickBaseMs = static_cast<int64_t>(g_nowNs / kMs);
        m_ticksDone = 0;
    }

    FakeDevice* dev;
    int ticks = 0, renders = 0, starts = 0;
    std::vector<bool> lastFlags;
    std::vector<uint64_t> sleeps;
    uint64_t oversleepNs = 0;
    std::string log;
};

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nowNs = 1000 * 1000 * kMs;  // 1000 s
        // The fake source goes in before the app is built, so no time read during construction can
        // come from the real clock.
        SetSteadyClockSource(&FakeNow);
        app = std::make_unique<TestApp>(new FakeDevice());
        app->StartSchedule();
    }
    void TearDown() override {
        // The app goes first, while the fake clock is still installed; only then is the source
        // taken out.
        app.reset();
        SetSteadyClockSource(nullptr);
    }
    // The argument stays 1/60 however far the clock has moved; the ticks follow the clock, as the
    // 2500 ms stall shows.
    void Frame() { app->RunFrame(1.0f / 60); }
    std::unique_ptr<TestApp> app;
};

TEST_F(FrameLoopTest, StallOf2500msRunsHundredTicksAndDropsTheRest) {
    Frame();  // first frame: start-up, nothing due
    EXPECT_EQ(app->starts, 1);
    EXPECT_EQ(app->ticks, 0);
    g_nowNs += 2500 * kMs;  // 125 ticks become due
    Frame();
    EXPECT_EQ(app->ticks, 100);
    EXPECT_EQ(app->m_ticksDone, 125u);  // due - 100 before, then +100: the 25 are gone for good
    ASSERT_EQ(app->lastFlags.size(), 100u);
    EXPECT_TRUE(app->lastFlags.back());
    // A batch has a single last tick, also when the 100-tick limit is what ends it.
    EXPECT_EQ(std::count(app->lastFlags.begin(), app->lastFlags.end(), true), 1);
    g_nowNs += 20 * kMs;
    Frame();
    EXPECT_EQ(app->ticks, 101);  // only what became due after the stall
    EXPECT_EQ(app->m_tickCount, 1 + 101);
    g_nowNs += 5 * kMs;
    Frame();
    EXPECT_EQ(app->ticks, 101);  // fewer due than done: no tick
    EXPECT_EQ(app->starts, 1);
}

TEST_F(FrameLoopTest, CapOf60PacesAtTheIntegerPeriodFromTheDueTime) {
    app->m_backgroundFpsCap = 60;  // no window: never the key window
    // The foreground cap is off, so any wait seen here must come from the background cap.
    app->m_foregroundFpsCap = 0;
    app->oversleepNs = 300000;
    Frame();
    const uint64_t paced = app->m_lastPacedNs;
    g_nowNs += 5 * kMs;
    Frame();
    ASSERT_EQ(app->sleeps.size(), 1u);
    // The period is 1000000000 / 60 cut to 16666666 ns. 5 ms of it have passed, so 11666666 ns are
    // left to sleep.
    EXPECT_EQ(app->sleeps[0], 16666666u - 5 * kMs);
    EXPECT_EQ(app->m_lastPacedNs, paced + 16666666u);  // the due time, not the late wake-up
    // The oversleep shortens the next wait instead of accumulating.
    g_nowNs += 10 * kMs;
    Frame();
    ASSERT_EQ(app->sleeps.size(), 2u);
    // The last wake-up was 300000 ns late and 10 ms have passed since, so 10300000 ns of the
    // period are used up and 6366666 remain.
    EXPECT_EQ(app->sleeps[1], 16666666u - (10 * kMs + 300000));
    EXPECT_EQ(app->m_lastPacedNs, paced + 2 * 16666666u);
}

TEST_F(FrameLoopTest, NoCapNeverSleeps) {
    for (int i = 0; i < 5; ++i) {
        g_nowNs += kMs;
        Frame();
    }
    EXPECT_TRUE(app->sleeps.empty());
    EXPECT_EQ(app->renders, 5);
    EXPECT_EQ(app->m_frameNumber, 6);
}

TEST_F(FrameLoopTest, LogicOnlyFramesTickWithoutRenderingOrPacing) {
    Frame();
    const int begins = app->dev->begins;
    app->m_logicOnly = true;
    app->m_backgroundFpsCap = 60;
    const int32_t frameNumber = app->m_frameNumber;
    g_nowNs += 60 * kMs;
    Frame();
    // At 20 ms a tick, 60 ms make three ticks due.
    EXPECT_EQ(app->ticks, 3);
    EXPECT_EQ(app->renders, 1);
    EXPECT_EQ(app->dev->begins, begins);
    EXPECT_EQ(app->m_frameNumber, frameNumber);
    EXPECT_TRUE(app->sleeps.empty());  // no cap in logic-only frames
    // A frame that never begins on the device must still leave the context unlocked.
    EXPECT_EQ(app->dev->lockDepth, 0);
    // Nothing due: a 1 ms sleep, not a spin.
    Frame();
    ASSERT_EQ(app->sleeps.size(), 1u);
    EXPECT_EQ(app->sleeps[0], kMs);
    // Its ticks are counted into the next rendered frame's sample.
    EXPECT_EQ(app->m_frameStats.ticksThisFrame, 3u);
    app->m_logicOnly = false;
    app->m_backgroundFpsCap = 0;
    // This rendered frame takes over the three waiting ticks and leaves the counter at 0. It adds
    // none itself, because only the 1 ms sleep has passed since the last tick.
    Frame();
    EXPECT_EQ(app->renders, 2);
    EXPECT_EQ(app->m_frameStats.ticksThisFrame, 0u);
}

TEST_F(FrameLoopTest, PredicateEndsABatchEarlyAndTheRestStaysDue) {
    Frame();
    int asked = 0;
    // Answers true once and then false. Two ticks run, so the question comes after each tick:
    // asked beforehand, it would have allowed only one.
    app->SetTickContinuePredicate([&] { return ++asked < 2; });
    g_nowNs += 100 * kMs;  // 5 due
    Frame();
    EXPECT_EQ(app->ticks, 2);
    // The batch was cut at two of five, so no tick was the last one due and none carries the flag.
    EXPECT_EQ(std::count(app->lastFlags.begin(), app->lastFlags.end(), true), 0);
    app->SetTickContinuePredicate(nullptr);
    // The clock has not moved: the three ticks left over run now, unlike those beyond the 100-tick
    // limit, which are dropped.
    Frame();
    EXPECT_EQ(app->ticks, 5);
    EXPECT_TRUE(app->lastFlags.back());
}

TEST_F(FrameLoopTest, PostFrameTasksRunFirstInOrderWithFourWithoutHeap) {
    Frame();
    std::string order;
    for (int i = 0; i < 5; ++i) {
        // The tasks run later, inside Frame(), so i is captured by value; order is captured by
        // reference and outlives that call.
        app->PostFrameTask([&order, i](GraphicsApp* a) {
            order += static_cast<char>('0' + i);
            static_cast<TestApp*>(a)->log += "P";
        });
    }
    // Four tasks fit in the built-in nodes, so only the fifth needs one from the heap.
    EXPECT_EQ(app->HeapPostFrameNodeCount(), 1u);
    // Drops the "R" that the start-up frame logged.
    app->log.clear();
    g_nowNs += 20 * kMs;
    Frame();
    EXPECT_EQ(order, "01234");
    // The 20 ms give one tick, so the log shows the whole order: five tasks, the tick, then the
    // render.
    EXPECT_EQ(app->log, "PPPPPTR");
    EXPECT_EQ(app->HeapPostFrameNodeCount(), 0u);
}

TEST_F(FrameLoopTest, FrameThatCannotRecordStillTicksAndAdvances) {
    Frame();
    app->dev->beginResult = false;
    g_nowNs += 40 * kMs;
    const int32_t frameNumber = app->m_frameNumber;
    Frame();
    // 40 ms are two ticks; the logic goes on although nothing can be drawn.
    EXPECT_EQ(app->ticks, 2);
    EXPECT_EQ(app->renders, 1);
    EXPECT_EQ(app->m_frameNumber, frameNumber + 1);
    // The refused BeginFrame must not leave the context locked.
    EXPECT_EQ(app->dev->lockDepth, 0);
}

TEST_F(FrameLoopTest, PendingResetReplacesTheEndOfFrameNotice) {
    Frame();
    EXPECT_EQ(app->dev->endFrameNotices, 1);
    app->m_deviceResetPending = true;
    Frame();
    EXPECT_EQ(app->dev->resets, 1);
    EXPECT_EQ(app->dev->endFrameNotices, 1);
    EXPECT_FALSE(app->m_deviceResetPending);
    // With the flag cleared by the reset, this frame gives the ordinary notice again.
    Frame();
    EXPECT_EQ(app->dev->resets, 1);
    EXPECT_EQ(app->dev->endFrameNotices, 2);
}

TEST_F(FrameLoopTest, SetTickLengthRestartsWithOneTickDueAtOnce) {
    Frame();
    app->SetTickLength(50);
    EXPECT_EQ(app->m_ticksPerSecond, 20u);
    // The clock has not moved since SetTickLength, so this tick comes from the restart itself.
    Frame();
    EXPECT_EQ(app->ticks, 1);
    // 49 ms fall one short of the new 50 ms length; the next millisecond completes it.
    g_nowNs += 49 * kMs;
    Frame();
    EXPECT_EQ(app->ticks, 1);
    g_nowNs += 1 * kMs;
    Frame();
    EXPECT_EQ(app->ticks, 2);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST_F(FrameLoopTest, WindowSizeComesFromTheFirstParametersOnlyRoundedHalfAway) {
    SystemInitParams params;
    // Both sizes halve to a .5 value, 640.5 and 360.5, so truncation or rounding half to even
    // would show up as 640 and 360.
    params.width = 1281;
    params.height = 721;
    params.scale = 2.0f;
    params.flag = false;
    app->SetSystemInitParams(params);
    EXPECT_EQ(app->m_windowParams.width, 641u);   // 640.5 rounds away from zero
    EXPECT_EQ(app->m_windowParams.height, 361u);
    EXPECT_FALSE(app->m_windowParams.flag1);
    params.width = 1280;
    params.height = 720;
    params.scale = 1.0f;
    // Taken into account, these values would give 1280 x 720; the size from the first call has to
    // stay.
    app->SetSystemInitParams(params);
    EXPECT_EQ(app->m_windowParams.width, 641u);
    EXPECT_EQ(app->m_windowParams.height, 361u);
    EXPECT_EQ(app->m_windowParams.minWidth, 160);
    EXPECT_EQ(app->m_windowParams.minHeight, 100);
}

}  // namespace
}  // namespace mrv
