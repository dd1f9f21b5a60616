// The "Render" frame-rate panel over a deferring device. Its menu's sample count and reset reach
// the "Deferred Render" thread's frame timer as commands of the next frame and run there; its
// drawing reads the rates that thread copied. Neither touches the timer from "Main" while a
// replay writes it (which the thread-sanitizer run would report).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/dev/overlays/DebugOverlays.h"
#include "client/dev/overlays/FpsCounterDisplay.h"
#include "client/dev/widgets/tests/WidgetTestSupport.h"
#include "core/time/FrameTimer.h"

namespace mrv {
namespace {

// The render thread's timer as the render thread reads it.
struct TimerState {
    uint32_t window = 0;
    size_t samples = 0;
    uint32_t sinceReset = 0;
};

std::shared_ptr<DebugWidget> FindWidget(const DebugGroup& group, const std::string& label)
{
    for (const auto& child : group.Children()) {
        if (child->Label() == label) return child;
        if (child->Kind() == DebugWidgetKind::Group) {
            if (auto found = FindWidget(static_cast<const DebugGroup&>(*child), label)) return found;
        }
    }
    return nullptr;
}

class RenderFpsPanelTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_main->Defers());
        ASSERT_NE(RenderThreadFrameStats(), nullptr);
        // As the client makes it.
        m_panel = std::make_shared<FpsCounterDisplay>(nullptr, "Render", [] { return RenderThreadFrameStats(); });
        m_panel->RegisterOptions(*m_menu);
        m_slider = std::dynamic_pointer_cast<DebugFloatSlider>(FindWidget(*m_menu->Root(), "FPS Sample Count"));
        m_reset = FindWidget(*m_menu->Root(), "Reset FPS Counter");
        ASSERT_NE(m_slider, nullptr);
        ASSERT_NE(m_reset, nullptr);
        Frame();  // shown: the panel pushes its values
        Frame();
    }
    void TearDown() override
    {
        m_slider.reset();
        m_reset.reset();
        m_panel.reset();
        WidgetFixture::TearDown();
    }

    static TimerState Read(DeferredRenderContext_OGL& c)
    {
        const FrameTimer* timer = c.GetFrameTimer();
        return {timer->window, timer->intervals.size(), timer->averageCount};
    }
    // One application frame: the menu's posted events run first, then two device frames.
    // before: the timer as the events left it; after: at the end of the first device frame.
    void AppFrame(TimerState& before, TimerState& after)
    {
        m_app->render = [&] {
            EXPECT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL& c) { before = Read(c); }).value);
            EXPECT_TRUE(m_main->BeginFrame());
            m_main->EndFrame([&after](DeferredRenderContext_OGL& c) { after = Read(c); });
            EXPECT_TRUE(m_main->BeginFrame());
            m_main->EndFrame();
        };
        m_app->RunFrame(1.0f / 60);
        m_app->render = nullptr;
    }

    std::shared_ptr<FpsCounterDisplay> m_panel;
    std::shared_ptr<DebugFloatSlider> m_slider;
    std::shared_ptr<DebugWidget> m_reset;
};

TEST_F(RenderFpsPanelTest, TheSampleCountReachesTheRenderTimerWithTheNextFrame)
{
    uint32_t previous = FrameTimer::kDefaultWindow;
    for (const uint32_t count : {100u, 1u, 15u, 100u, 37u}) {
        SCOPED_TRACE(count);
        m_slider->SetValue(float(count));
        TimerState before, after;
        AppFrame(before, after);
        EXPECT_EQ(before.window, previous) << "the timer changed outside the render thread";
        EXPECT_EQ(after.window, count);
        EXPECT_EQ(after.samples, size_t(count));
        previous = count;
    }
}

TEST_F(RenderFpsPanelTest, TheResetButtonClearsTheRenderTimerAtTheNextFramesStart)
{
    TimerState before, after;
    AppFrame(before, after);
    ASSERT_GT(after.sinceReset, 1u);
    // A click on the button, through the menu.
    const DebugRect& r = m_reset->Rect();
    const float x = float(r.x0 + r.x1) / 2, y = float(r.y0 + r.y1) / 2;
    ASSERT_TRUE(m_menu->OnMouseDown(x, y));
    ASSERT_TRUE(m_menu->OnMouseUp(x, y));
    AppFrame(before, after);
    EXPECT_GT(before.sinceReset, 1u) << "the timer was reset outside the render thread";
    // Reset as the frame starts; the frame's own sample is the one counted since.
    EXPECT_EQ(after.sinceReset, 1u);
}

TEST_F(RenderFpsPanelTest, ThePanelDrawsTheRatesTheRenderThreadMeasuredWhileItReplays)
{
    // As the client makes the overlays: enabled, with the render panel added.
    DebugOverlays overlays(m_input, *m_renderer, m_text, true);
    auto panel = std::make_shared<FpsCounterDisplay>(&overlays, "Render", [] { return RenderThreadFrameStats(); });
    overlays.AddDisplay(panel);
    // Each application frame draws the overlays as the client's frame does, while the render
    // thread replays the frames before it; nothing waits for a replay.
    m_app->render = [&] {
        EXPECT_TRUE(m_main->BeginFrame());
        m_batch->SetTargetMode(2, test::kWidgetTarget, test::kWidgetTarget);
        RenderItem item = TargetItem(0, 0, 0);
        m_batch->PushRenderItem(item);
        overlays.DrawAll(m_font);
        m_batch->PopRenderItem();
        m_main->EndFrame();
        m_renderer->FlushFrame();
    };
    for (int frame = 0; frame < 200; ++frame) m_app->RunFrame(1.0f / 60);
    m_app->render = nullptr;
    ASSERT_GT(m_main->GetRecordedFrames(), 200u);

    // The render thread's own rate, read there once every recorded frame has been replayed.
    const uint64_t recorded = m_main->GetRecordedFrames();
    uint64_t replayed = 0;
    float fps = 0.0f;
    for (int attempt = 0; attempt < 100000 && replayed < recorded; ++attempt) {
        ASSERT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
            replayed = c.GetReplayedFrames();
            fps = c.GetFrameTimer()->fps;
        }).value);
    }
    ASSERT_EQ(replayed, recorded);
    ASSERT_GE(fps, 1.0f);
    ASSERT_TRUE(panel->HasData(1000000));
    ASSERT_NE(panel->m_history.Newest(), nullptr);
    EXPECT_EQ(panel->m_history.Newest()->value, int32_t(fps));
}

}  // namespace
}  // namespace mrv
