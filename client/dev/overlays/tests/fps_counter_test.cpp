// The frame-rate panels over frame timers with canned values: the sampled rate, the first line
// as overlay_expected.py fills it, the refresh delay, the render panel without statistics and
// the reset. Lines are recorded as the panel hands them to DrawTextLine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/dev/overlays/FpsCounterDisplay.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameTimer.h"

namespace mrv {
namespace {

struct Line {
    std::string text;
    int32_t y;
    uint32_t colour, shadow;
};

struct RecordingFpsPanel final : FpsCounterDisplay {
    using FpsCounterDisplay::FpsCounterDisplay;
    void DrawTextLine(const std::string& text, int32_t x, int32_t y, uint32_t colour, uint32_t shadow) override
    {
        lines.push_back({text, y, colour, shadow});
        FpsCounterDisplay::DrawTextLine(text, x, y, colour, shadow);
    }
    std::vector<Line> lines;
};

std::string Expected(const std::string& args)
{
    return test::Trimmed(test::RunCommand(std::string("python3 ") + MRV_OVERLAY_EXPECTED + " fpsline " + args));
}

class FpsCounterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timer.fps = 45.6f;
        timer.averageFps = 50;
        timer.maximumFps = 61;
        timer.minimumFps = 12;
        timer.interval = 100000000;  // 100 ms
        panel = std::make_shared<RecordingFpsPanel>(nullptr, "Main", [this] { return &timer; });
        panel->SetLineHeight(15);
    }
    void TearDown() override { DebugDisplay::s_showGraphs = true; }

    std::string FirstLine()
    {
        panel->lines.clear();
        panel->DrawContents(1200, 40);
        return panel->lines.empty() ? std::string() : panel->lines.front().text;
    }

    FrameTimer timer;
    std::shared_ptr<RecordingFpsPanel> panel;
};

TEST_F(FpsCounterTest, SamplesTheTruncatedRateAndFillsTheFirstLineAsTheScriptDoes)
{
    EXPECT_TRUE(panel->HasData(1000));
    ASSERT_EQ(panel->m_history.Size(), 1u);
    EXPECT_EQ(panel->m_history.Newest()->value, 45);
    EXPECT_EQ(panel->m_history.m_scaleMax, 80);
    EXPECT_TRUE(panel->m_history.m_higherIsBetter);
    EXPECT_EQ(panel->m_id, 1);

    const std::string line = FirstLine();
    EXPECT_EQ(line, Expected("Main 45.6 50 61 12"));
    EXPECT_EQ(line.substr(0, 43), "Main FPS: <colour=81FF40FF>45.6 (21.93ms)</");
    ASSERT_EQ(panel->lines.size(), 1u);  // collapsed: the lowest and peak lines are faded out
    EXPECT_EQ(panel->lines[0].colour, 0x40FF40FFu);
    EXPECT_EQ(panel->lines[0].shadow, 0xFFu);

    // A mean of 0: the short line without the closing tag.
    timer.averageFps = 0;
    panel->m_countdown = 0;
    EXPECT_EQ(FirstLine(), Expected("Main 45.6 0 61 12"));
    EXPECT_EQ(FirstLine().find("</colour>"), std::string::npos);
}

TEST_F(FpsCounterTest, TheShownRateChangesOnlyOnceTheUpdateDelayOfFrameTimeHasPassed)
{
    EXPECT_NE(FirstLine().find(">45.6 ("), std::string::npos);  // the first draw refreshes
    timer.fps = 30.0f;
    // 100 ms frames against 250 ms: two more frames keep 45.6, the third shows 30.
    for (int i = 0; i < 2; ++i) EXPECT_NE(FirstLine().find(">45.6 ("), std::string::npos) << i;
    EXPECT_NE(FirstLine().find(">30.0 (33.33ms)"), std::string::npos);
    EXPECT_EQ(panel->m_countdown, 250000000);
    // A delay of 0 (the countdown set with it, as the delay slider does) refreshes on every frame.
    panel->m_updateDelay = 0;
    panel->m_countdown = 0;
    for (float fps : {20.0f, 10.0f}) {
        timer.fps = fps;
        EXPECT_NE(FirstLine().find(">" + std::to_string(int(fps)) + ".0 ("), std::string::npos) << fps;
    }
}

TEST_F(FpsCounterTest, WithoutStatisticsThePanelEmptiesItsHistoryHidesAndShowsNotAvailable)
{
    FrameTimer* source = &timer;
    auto render = std::make_shared<RecordingFpsPanel>(nullptr, "Render", [&source] { return source; });
    render->SetLineHeight(15);
    render->m_history.m_windowSeconds = 15;
    EXPECT_TRUE(render->HasData(1000));
    timer.fps = 50.0f;
    EXPECT_TRUE(render->HasData(1100));
    render->m_history.m_min = 45;
    render->m_history.m_max = 50;
    render->m_history.m_mean = 47;
    source = nullptr;
    EXPECT_FALSE(render->HasData(1200));
    EXPECT_FALSE(render->m_visible);
    EXPECT_EQ(render->m_history.Size(), 0u);
    EXPECT_EQ(render->m_history.m_min, 0);
    EXPECT_EQ(render->m_history.m_max, 0);
    EXPECT_EQ(render->m_history.m_mean, 0);
    EXPECT_EQ(render->m_history.m_scaleMax, 0);
    EXPECT_FALSE(render->IsActive(1300));
    render->DrawContents(1200, 40);
    ASSERT_EQ(render->lines.size(), 1u);
    EXPECT_EQ(render->lines[0].text, "Render FPS: N/A");
    EXPECT_EQ(render->lines[0].colour, 0x40FF40FFu);
    EXPECT_EQ(render->lines[0].shadow, 0xFFu);
    // Statistics back: visible again, whatever hid it.
    source = &timer;
    EXPECT_TRUE(render->HasData(1400));
    EXPECT_TRUE(render->m_visible);
}

TEST_F(FpsCounterTest, ResetLeavesTheWorstAtIntMaxAndTheLowestAndPeakLinesAtZeroUntilTheNextWalk)
{
    panel->m_history.m_windowSeconds = 15;
    for (uint64_t t : {1000u, 2000u}) {
        timer.fps = float(t / 40);
        panel->HasData(t);
    }
    panel->Draw(3000, 1200, 40);  // a walk: lowest 25, peak 50
    EXPECT_EQ(panel->m_history.m_min, 25);
    EXPECT_EQ(panel->m_history.m_max, 50);
    timer.averageIntervalMs = 17.0f;
    timer.averageCount = 9;
    panel->ResetCounter();
    EXPECT_EQ(timer.minimumFps, 2147483647);
    EXPECT_EQ(timer.averageFps, 0);
    EXPECT_EQ(timer.maximumFps, 0);
    EXPECT_EQ(timer.averageIntervalMs, 0.0f);
    EXPECT_EQ(timer.averageCount, 0u);
    EXPECT_EQ(panel->m_history.Size(), 0u);
    EXPECT_EQ(panel->m_history.m_scaleMax, 0);
    // Expanded, without graphs (no walk): the three lines, stacked upwards a line step apart.
    DebugDisplay::s_showGraphs = false;
    panel->m_heightAnim = AnimatedValue{0, 0.0f, 0, float(panel->m_expandedHeight)};
    panel->lines.clear();
    panel->Draw(4000, 1200, 40);
    ASSERT_EQ(panel->lines.size(), 3u);
    EXPECT_EQ(panel->lines[1].text, "Lowest Main FPS: 0");
    EXPECT_EQ(panel->lines[2].text, "Peak Main FPS: 0");
    EXPECT_EQ(panel->lines[1].y, 40 - 17);
    EXPECT_EQ(panel->lines[2].y, 40 - 34);
    // Fully faded in: the ramp of 0 (red) at alpha 255, shadow 255.
    EXPECT_EQ(panel->lines[1].colour, 0xFF0040FFu);
    EXPECT_EQ(panel->lines[1].shadow, 0xFFu);
    // A reset without statistics does nothing.
    auto none = std::make_shared<RecordingFpsPanel>(nullptr, "Render", [] { return nullptr; });
    none->m_history.AddSample(5, 3);
    none->ResetCounter();
    EXPECT_EQ(none->m_history.Size(), 1u);
}

}  // namespace
}  // namespace mrv
