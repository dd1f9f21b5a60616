// The overlays drawn for real on Mesa into a 1280 x 160 target cleared to (102, 153, 204), with
// the anchor at (1200, 40), DejaVu Sans 12 (line height 12 + 3, so a line step of 17), the frame
// clock set by the test and frame timers with canned values. Colours come from
// overlay_expected.py; sample points lie at least 2 pixels inside their regions except the
// one-pixel bar, which is one pixel by rule.
#include <gtest/gtest.h>

#include <sstream>

#include "client/dev/overlays/DebugOverlays.h"
#include "client/dev/overlays/FpsCounterDisplay.h"
#include "client/dev/widgets/tests/WidgetTestSupport.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "core/time/FrameTimer.h"

namespace mrv {
namespace {

constexpr int32_t kWidth = 1280, kHeight = 160;
constexpr int32_t kAnchorX = 1200, kAnchorY = 40;
constexpr uint32_t kClear = 0x6699CC;

std::string Script(const std::string& args)
{
    return test::Trimmed(test::RunCommand(std::string("python3 ") + MRV_OVERLAY_EXPECTED + " " + args));
}
// a colour (0xRRGGBB) at alpha over another, as the script blends it.
uint32_t Blend(uint32_t rgb, int32_t alpha, uint32_t under)
{
    std::ostringstream args;
    args << "blend " << (rgb >> 16) << ' ' << ((rgb >> 8) & 0xFF) << ' ' << (rgb & 0xFF) << ' ' << alpha << ' '
         << (under >> 16) << ' ' << ((under >> 8) & 0xFF) << ' ' << (under & 0xFF);
    std::istringstream out(Script(args.str()));
    uint32_t r = 0, g = 0, b = 0;
    out >> r >> g >> b;
    return r << 16 | g << 8 | b;
}
uint32_t Ramp(int32_t v, int32_t zero, int32_t full)
{
    return uint32_t(std::stoul(Script("rampof " + std::to_string(v) + " " + std::to_string(zero) + " " +
                                      std::to_string(full)),
                                nullptr, 16)) >>
           8;
}

// A panel with one line of text, counting its ticks.
struct TextPanel final : DebugDisplay {
    TextPanel(DebugOverlays* owner) : DebugDisplay(owner, 8, true) {}
    void DrawContents(int32_t x, int32_t y) override { DrawTextLine("Panel", x, y, 0xFFFFFFFFu, kShadow); }
    void Tick(uint64_t now) override { ticks.push_back(now); }
    std::vector<uint64_t> ticks;
};

class OverlaysDrawTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        if (HasFatalFailure()) return;
        m_target = test::MakeTarget(kWidth, kHeight, 7);
        m_overlays = std::make_shared<DebugOverlays>(m_input, *m_renderer, m_text, true);
        m_overlays->m_anchorX = kAnchorX;
        m_overlays->m_anchorY = kAnchorY;
        m_panel = std::make_shared<TextPanel>(m_overlays.get());
        m_overlays->AddDisplay(m_panel);
    }
    void TearDown() override
    {
        m_panel.reset();
        m_overlays.reset();
        FrameClock::Reset();
        DebugDisplay::s_showGraphs = true;
        WidgetFixture::TearDown();
    }

    // One frame at ms on the frame clock: the overlays drawn into the cleared target, read back.
    void DrawAt(uint64_t ms)
    {
        FrameClock::UpdateAt(ms * 1000000u);
        EXPECT_TRUE(m_main->BeginFrame());
        m_batch->SetTargetMode(2, kWidth, kHeight);
        RenderItem item = TargetItem(0.4f, 0.6f, 0.8f);
        m_batch->PushRenderItem(item);
        // A marker in the corner, so the target is cleared even when the overlays draw nothing.
        m_batch->DrawQuad(0, 0, 2, 2, 0xFFFFFFFFu, 0, 0, 1, 1, nullptr, false);
        m_overlays->DrawAll(m_font);
        m_batch->PopRenderItem();
        m_main->EndFrame();
        m_renderer->FlushFrame();
        Settle();
        m_pixels = test::ReadTarget(*m_main, m_target.get(), kWidth, kHeight);
    }
    uint32_t At(int32_t x, int32_t y) const
    {
        const test::Pixel p = test::At(m_pixels, kWidth, x, kHeight - 1 - y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    ::testing::AssertionResult Near(int32_t x, int32_t y, uint32_t rgb) const
    {
        const uint32_t got = At(x, y);
        for (int shift = 0; shift <= 16; shift += 8) {
            const int32_t a = int32_t((got >> shift) & 0xFF), b = int32_t((rgb >> shift) & 0xFF);
            if (a - b > 2 || b - a > 2) {
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << std::hex << got << ", expected " << rgb;
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<DebugOverlays> m_overlays;
    std::shared_ptr<TextPanel> m_panel;
};

TEST_F(OverlaysDrawTest, AFifteenSecondOldSampleSpansTheGraphAsOneBarHalfTheGraphHigh)
{
    // Collapsed: height 17, so W = 85 and H = 15; 40 at scale 80 is a bar 7 high, coloured as a
    // frame-rate graph is (higher is better).
    m_panel->m_history.m_higherIsBetter = true;
    m_panel->m_history.m_windowSeconds = 15;
    m_panel->m_history.AddSample(1000, 40);
    m_panel->m_history.m_scaleMax = 80;
    DrawAt(16000);
    ASSERT_FALSE(m_pixels.empty());
    EXPECT_EQ(m_overlays->m_lineHeight, 15);
    EXPECT_EQ(m_panel->m_currentHeight, 17);
    EXPECT_EQ(m_panel->m_graphWidth, 85);
    const uint32_t background = Blend(0x000000, 128, kClear);
    const uint32_t bar = Blend(Ramp(7, 0, 15), 128, background);
    // Background (1115, 40)-(1200, 55); the bar (1115, 48)-(1200, 55) from column 0 to the end.
    for (int32_t x : {1117, 1150, 1197}) {
        EXPECT_TRUE(Near(x, 42, background));
        EXPECT_TRUE(Near(x, 45, background));
        EXPECT_TRUE(Near(x, 50, bar));
        EXPECT_TRUE(Near(x, 53, bar));
    }
    EXPECT_TRUE(Near(1202, 50, kClear));
    EXPECT_TRUE(Near(1150, 57, kClear));
    EXPECT_TRUE(Near(1150, 37, kClear));
    // The hover rectangle spans the text and the graph.
    EXPECT_GT(m_panel->m_width, 85);
    EXPECT_EQ(m_panel->m_hoverRect[0], kAnchorX - m_panel->m_width);
    EXPECT_EQ(m_panel->m_hoverRect[3], 16);
}

TEST_F(OverlaysDrawTest, AZeroSampleDrawsNoBarAndAPositiveOneBelowAPixelDrawsOne)
{
    m_panel->m_history.m_windowSeconds = 15;
    m_panel->m_history.AddSample(1000, 0);
    m_panel->m_history.m_scaleMax = 80;
    DrawAt(2000);
    const uint32_t background = Blend(0x000000, 128, kClear);
    for (int32_t y : {42, 53, 54}) EXPECT_TRUE(Near(1190, y, background)) << y;
    // 1 at scale 80 is less than a pixel of 15: one pixel, the graph's bottom row, in the
    // mirrored ramp of a lower-is-better graph.
    m_panel->m_history.AddSample(2000, 1);
    DrawAt(3000);
    EXPECT_TRUE(Near(1195, 53, background));
    EXPECT_TRUE(Near(1195, 54, Blend(Ramp(1, 15, 0), 128, background)));
    EXPECT_TRUE(Near(1195, 55, kClear));
}

TEST_F(OverlaysDrawTest, UnderTheMouseAPanelGrowsToThreeLinesAndLeavingShrinksItFromWhereItStands)
{
    m_panel->m_history.m_windowSeconds = 15;
    m_panel->m_history.AddSample(1000, 40);
    m_panel->m_history.m_scaleMax = 80;
    DrawAt(20000);  // lays the panel out: its hover rectangle
    m_input.OnMouseMoved(1190.0f, 45.0f);
    const struct {
        uint64_t at;
        int32_t height;
    } growing[] = {{30000, 17}, {30250, 35}, {30500, 53}, {31000, 53}};
    for (const auto& g : growing) {
        DrawAt(g.at);
        EXPECT_EQ(m_panel->m_currentHeight, g.height) << g.at;
    }
    EXPECT_EQ(m_panel->GetLineFade(1), 255);
    EXPECT_EQ(m_panel->GetLineFade(2), 255);
    // Expanded: opaque black over rows 40..90 (H = 51), the bar 25 high at alpha 255.
    EXPECT_TRUE(Near(1150, 50, 0x000000));
    EXPECT_TRUE(Near(1150, 88, Ramp(25, 51, 0)));
    EXPECT_TRUE(Near(1150, 93, kClear));
    // Away at mid-growth: down from 35 back to 17 in 500 ms.
    DrawAt(40000);
    m_input.OnMouseMoved(10.0f, 10.0f);
    const struct {
        uint64_t at;
        int32_t height;
    } shrinking[] = {{40000, 53}, {40250, 35}, {40500, 17}};
    for (const auto& s : shrinking) {
        DrawAt(s.at);
        EXPECT_EQ(m_panel->m_currentHeight, s.height) << s.at;
    }
    EXPECT_EQ(m_panel->GetLineFade(1), 0);
    m_input.OnMouseMoved(1190.0f, 45.0f);
    DrawAt(50000);  // starts growing from 17
    DrawAt(50250);
    EXPECT_EQ(m_panel->m_currentHeight, 35);
    m_input.OnMouseMoved(10.0f, 10.0f);
    DrawAt(50250);  // still 35, now shrinking from there
    DrawAt(50500);
    EXPECT_EQ(m_panel->m_currentHeight, 26);
    DrawAt(50750);
    EXPECT_EQ(m_panel->m_currentHeight, 17);
    // Without hover expansion the mouse changes nothing.
    m_overlays->m_hoverExpand = false;
    m_input.OnMouseMoved(1190.0f, 45.0f);
    DrawAt(60000);
    DrawAt(60500);
    EXPECT_EQ(m_panel->m_currentHeight, 17);
}

TEST_F(OverlaysDrawTest, TheMouseIsTestedInInterfacePixelsAtTheInterfaceScale)
{
    // An interface twice the back buffer's size: the window point (595, 22) is the interface
    // pixel (1190, 44), over the panel; the point (1190, 45) is (2380, 90), beside it.
    m_renderer->SetUiScale(0.5f);
    const struct {
        float x, y;
        int32_t height;
    } cases[] = {{1190.0f, 45.0f, 17}, {595.0f, 22.0f, 53}};
    uint64_t at = 20000;
    for (const auto& c : cases) {
        DrawAt(at);  // lays the panel out
        m_input.OnMouseMoved(c.x, c.y);
        DrawAt(at + 10);
        DrawAt(at + 1000);
        EXPECT_EQ(m_panel->m_currentHeight, c.height) << c.x << ", " << c.y;
        at += 10000;
    }
    m_renderer->SetUiScale(1.0f);
}

TEST_F(OverlaysDrawTest, DisabledOverlaysDrawNothingWhileThePanelsStillTick)
{
    m_panel->m_history.AddSample(1000, 40);
    m_overlays->m_enabled = false;
    DrawAt(16000);
    for (int32_t x : {1117, 1150, 1197}) EXPECT_TRUE(Near(x, 50, kClear));
    EXPECT_EQ(m_overlays->GetFont(), nullptr);
    m_overlays->TickAll(16000);
    m_overlays->TickAll(16050);
    EXPECT_EQ(m_panel->ticks, (std::vector<uint64_t>{16000, 16050}));
    // A hidden panel is not drawn either; an empty font draws nothing.
    m_overlays->m_enabled = true;
    m_panel->m_visible = false;
    DrawAt(17000);
    EXPECT_TRUE(Near(1150, 50, kClear));
    m_panel->m_visible = true;
    // After a device loss the next draw applies the line height again.
    DrawAt(18000);
    m_panel->SetLineHeight(40);
    m_overlays->OnDeviceLost();
    DrawAt(19000);
    EXPECT_EQ(m_panel->m_lineStep, 17);
}

TEST_F(OverlaysDrawTest, TheFrameRatePanelsOptionsReachTheTimerAndThePanelOneFrameLater)
{
    FrameTimer timer;
    timer.fps = 45.6f;
    timer.interval = 16000000;
    auto fps = std::make_shared<FpsCounterDisplay>(m_overlays.get(), "Main", [&timer] { return &timer; });
    m_overlays->AddDisplay(fps);
    fps->RegisterOptions(*m_menu);
    ASSERT_EQ(m_menu->Root()->Children().size(), 1u);
    const auto group = std::dynamic_pointer_cast<DebugGroup>(m_menu->Root()->Children()[0]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Label(), "Main FPS");
    EXPECT_TRUE(group->IsFramed());
    std::vector<std::string> labels;
    for (const auto& child : group->Children()) labels.push_back(child->Label());
    ASSERT_EQ(labels, (std::vector<std::string>{"Display FPS Counter", "Keep FPS counter expanded", "FPS Sample Count",
                                                "FPS Update Delay (s)", "Reset FPS Counter"}));
    auto& count = static_cast<DebugFloatSlider&>(*group->Children()[2]);
    auto& delay = static_cast<DebugFloatSlider&>(*group->Children()[3]);
    EXPECT_EQ(count.Min(), 1.0f);
    EXPECT_EQ(count.Max(), 100.0f);
    EXPECT_EQ(delay.Max(), 1.0f);
    // Refresh shows the window and the delay.
    m_menu->Root()->Refresh();
    Frame(false);
    Frame(false);
    EXPECT_EQ(count.Value(), 15.0f);
    EXPECT_FLOAT_EQ(delay.Value(), 0.25f);
    EXPECT_EQ(timer.window, 15u);

    count.SetValue(30.0f);
    delay.SetValue(0.5f);
    EXPECT_EQ(timer.window, 15u);
    EXPECT_EQ(fps->m_updateDelay, 250000000u);
    Frame(false);
    EXPECT_EQ(timer.window, 30u);
    EXPECT_EQ(timer.intervals.size(), 30u);
    EXPECT_EQ(fps->m_updateDelay, 500000000u);
    EXPECT_EQ(fps->m_countdown, 500000000);

    // The check boxes write the panel's flags.
    auto& keep = static_cast<DebugCheckBox&>(*group->Children()[1]);
    keep.SetChecked(true);
    keep.PostEvent(DebugWidgetEvent::ValueChanged);
    Frame(false);
    EXPECT_TRUE(fps->m_keepExpanded);

    // Reset through the button, a frame later.
    m_overlays->m_anchorY = 100;
    DrawAt(20000);
    timer.minimumFps = 40;
    group->Children()[4]->PostEvent(DebugWidgetEvent::Activated);
    EXPECT_EQ(timer.minimumFps, 40);
    Frame(false);
    EXPECT_EQ(timer.minimumFps, 2147483647);
    EXPECT_EQ(fps->m_history.Size(), 0u);

    // Widgets left behind by a panel that is gone do nothing.
    m_overlays.reset();
    m_panel.reset();
    fps.reset();
    count.SetValue(60.0f);
    Frame(false);
    EXPECT_EQ(timer.window, 30u);
}

}  // namespace
}  // namespace mrv
