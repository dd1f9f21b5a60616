// The overlays' arithmetic without drawing: the colour ramp against overlay_expected.py, the
// animated value, the history's sampling, trimming and node pool, and the graph walk's figures
// on a panel without a 2-D batch.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/dev/overlays/DebugOverlays.h"
#include "core/tests/TestTools.h"
#include "heap/tests/AllocationCounter.h"

namespace mrv {
namespace {

std::vector<std::pair<int32_t, uint64_t>> Samples(const DebugHistory& history)
{
    std::vector<std::pair<int32_t, uint64_t>> out;
    for (const DebugHistory::Node* n = history.Oldest(); n != nullptr; n = n->next) out.emplace_back(n->value, n->time);
    return out;
}

TEST(DebugColourRamp, EveryValueOfEachBoundPairMatchesTheScript)
{
    const std::string table = test::RunCommand(std::string("python3 ") + MRV_OVERLAY_EXPECTED + " ramp");
    std::istringstream lines(table);
    const int32_t bounds[4][2] = {{0, 60}, {1000, 0}, {0, 5120}, {0, 0}};
    for (const auto& b : bounds) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << table;
        std::istringstream words(line);
        for (int32_t v = -50; v <= 200; ++v) {
            std::string word;
            ASSERT_TRUE(words >> word);
            EXPECT_EQ(DebugColourRamp(v, b[0], b[1]), uint32_t(std::stoul(word, nullptr, 16)))
                << v << " in (" << b[0] << ", " << b[1] << ")";
        }
    }
    // By hand from the four rules: red, yellow, yellow-green, green, the first step past full,
    // lavender.
    const struct {
        int32_t value;
        uint32_t colour;
    } named[] = {{0, 0xFF0040FF}, {30, 0xFFFE40FF}, {45, 0x81FF40FF},
                 {60, 0x01FF40FF}, {61, 0x05F74CFF}, {120, 0x8180FFFF}};
    for (const auto& n : named) EXPECT_EQ(DebugColourRamp(n.value, 0, 60) | 0x010000FFu, n.colour) << n.value;
    // Equal bounds other than (0, 0) give no range: no colour rather than a division by zero.
    EXPECT_EQ(DebugColourRamp(7, 5, 5), 0u);
    EXPECT_EQ(DebugColourRamp(3, 5, 5), 0u);
}

TEST(AnimatedValue, HoldsBeforeMovesLinearlyInsideAndHoldsAfter)
{
    AnimatedValue a{1000, 10.0f, 1500, 60.0f};
    const struct {
        uint64_t now;
        float value;
    } cases[] = {{0, 10.0f}, {999, 10.0f}, {1000, 10.0f}, {1100, 20.0f}, {1250, 35.0f}, {1499, 59.9f},
                 {1500, 60.0f}, {9000, 60.0f}};
    for (const auto& c : cases) EXPECT_NEAR(a.Value(c.now), c.value, 1e-4) << c.now;
    // From where it stands at 1250 (35) back to 10 in 100 ms.
    a.Retarget(1250, 10.0f, 100);
    EXPECT_FLOAT_EQ(a.Value(1250), 35.0f);
    EXPECT_FLOAT_EQ(a.Value(1300), 22.5f);
    EXPECT_FLOAT_EQ(a.Value(1350), 10.0f);
    EXPECT_FLOAT_EQ(a.Value(1200), 35.0f);
}

TEST(DebugHistory, RecordsChangesOnlyIgnoresTimeZeroAndTrimsToTheWindowPlusATenth)
{
    auto history = std::make_unique<DebugHistory>();
    history->AddSample(0, 5);
    EXPECT_EQ(history->Size(), 0u);
    history->AddSample(1000, 5);
    history->AddSample(1100, 5);
    history->AddSample(1200, 9);
    history->AddSample(1300, 9);
    EXPECT_EQ(Samples(*history), (std::vector<std::pair<int32_t, uint64_t>>{{5, 1000}, {9, 1200}}));
    EXPECT_EQ(history->m_scaleMax, 9);
    EXPECT_EQ(history->m_oldestTime, 1000u);
    // Before the first draw the window is 0: a third value leaves only the one before it.
    history->AddSample(1400, 2);
    EXPECT_EQ(Samples(*history), (std::vector<std::pair<int32_t, uint64_t>>{{9, 1200}, {2, 1400}}));
    history->Clear();
    history->m_windowSeconds = 15;  // as a draw sets it
    for (uint64_t t : {10000u, 20000u, 25000u, 30000u}) history->AddSample(t, int32_t(t / 1000));
    // At 30 s the cutoff is 13.5 s: 10 s is the newest sample older than it and stays.
    EXPECT_EQ(Samples(*history).front(), (std::pair<int32_t, uint64_t>{10, 10000}));
    history->AddSample(37000, 1);
    // Cutoff 20.5 s: 20 s stays as the left edge's value, 10 s goes.
    EXPECT_EQ(Samples(*history),
              (std::vector<std::pair<int32_t, uint64_t>>{{20, 20000}, {25, 25000}, {30, 30000}, {1, 37000}}));
    EXPECT_EQ(history->m_oldestTime, 20000u);
    EXPECT_EQ(history->m_scaleMax, 30);
}

TEST(DebugHistory, ThePoolHolds3072SamplesAndTheNextComesFromTheHeap)
{
    if (!test::AllocationCounter::Available()) GTEST_SKIP() << "no allocator stack";
    auto history = std::make_unique<DebugHistory>();
    history->m_windowSeconds = 15;
    for (int32_t i = 1; i < 3072; ++i) history->AddSample(uint64_t(i), i);
    EXPECT_EQ(test::CountAllocations([&] { history->AddSample(3072, 3072); }), 0);
    EXPECT_EQ(test::CountAllocations([&] { history->AddSample(3073, 3073); }), 1);
    EXPECT_EQ(history->Size(), 3073u);
    // Freed pool nodes are taken again before the heap.
    history->Clear();
    EXPECT_EQ(test::CountAllocations([&] {
                  for (int32_t i = 1; i <= 3072; ++i) history->AddSample(uint64_t(i), i);
              }),
              0);
}

// A panel without overlays: its graph walk runs without a batch to draw into.
struct WalkPanel final : DebugDisplay {
    WalkPanel() : DebugDisplay(nullptr, 8, true) {}
};

TEST(DebugDisplay, TheWalkCountsTheSampleAtTheLeftEdgeAndTheFirstOlderOneThenKeepsTwoBeyondIt)
{
    auto panel = std::make_shared<WalkPanel>();
    panel->SetLineHeight(15);
    panel->m_history.m_windowSeconds = 15;
    const uint64_t now = 100000;
    // 40 s, 20 s, 16 s, exactly 15 s and 5 s old.
    for (auto [age, value] : {std::pair{40000, 99}, {20000, 10}, {16000, 20}, {15000, 30}, {5000, 40}}) {
        panel->m_history.AddSample(now - uint64_t(age), value);
    }
    panel->Draw(now, 1200, 40);
    EXPECT_EQ(panel->m_graphWidth, 5 * 17);
    // 5 s, 15 s (column 0, the walk goes on) and 16 s (ends it); 20 s stays unvisited, 40 s goes.
    EXPECT_EQ(panel->m_history.m_mean, (40 + 30 + 20) / 3);
    EXPECT_EQ(panel->m_history.m_min, 20);
    EXPECT_EQ(panel->m_history.m_max, 40);
    EXPECT_EQ(Samples(panel->m_history).front(), (std::pair<int32_t, uint64_t>{10, now - 20000}));
    EXPECT_EQ(panel->m_history.Size(), 4u);
    // An empty history leaves the figures alone.
    panel->m_history.Clear();
    panel->Draw(now + 1, 1200, 40);
    EXPECT_EQ(panel->m_history.m_mean, 30);
    // Time 0 draws nothing at all.
    panel->m_lastDrawTime = 7;
    panel->Draw(0, 1200, 40);
    EXPECT_EQ(panel->m_lastDrawTime, 7u);
}

TEST(DebugDisplay, LineFadeIsZeroCollapsedAndFullFromTwoLineSteps)
{
    WalkPanel panel;
    panel.SetLineHeight(15);
    EXPECT_EQ(panel.m_lineStep, 17);
    EXPECT_EQ(panel.m_expandedHeight, 53);
    const struct {
        int32_t height;
        int32_t line1, line2;
    } cases[] = {{17, 0, 0}, {25, 120, 0}, {34, 255, 0}, {43, 255, 135}, {53, 255, 255}};
    for (const auto& c : cases) {
        panel.m_currentHeight = c.height;
        EXPECT_EQ(panel.GetLineFade(0), 255) << c.height;
        EXPECT_EQ(panel.GetLineFade(1), c.line1) << c.height;
        EXPECT_EQ(panel.GetLineFade(2), c.line2) << c.height;
    }
}

}  // namespace
}  // namespace mrv
