// The frame statistics roll: per-frame counters, sums over a period and the averages stored
// when the period is full, and the last-frame snapshot.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <vector>

#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"

namespace mrv {
namespace {

struct Frame {
    uint32_t draws;
    int64_t triangleVertices;  // drawn as GL_TRIANGLES
    int64_t lineVertices;      // drawn as GL_LINES
    uint32_t dispatches;
};

TEST(RenderStatsTest, AveragesOverEachPeriodOfAKnownSequence) {
    const std::vector<Frame> frames = {
        {1, 3, 2, 0}, {2, 9, 0, 1}, {3, 30, 4, 2}, {6, 6, 8, 5},       // first period of 4
        {10, 300, 0, 0}, {10, 0, 0, 7}, {11, 3, 2, 1}, {9, 3, 0, 0},  // second
        {100, 3000, 0, 0},                                           // a third, not full
    };
    RenderStats stats;
    stats.m_statWindow = 4;
    uint32_t sumDraws = 0, sumTriangles = 0, sumDispatches = 0, inPeriod = 0;
    uint32_t avgDraws = 0, avgTriangles = 0, avgDispatches = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const Frame& frame = frames[f];
        for (uint32_t d = 0; d < frame.draws; ++d) {
            ++stats.m_drawCalls;
        }
        stats.CountDraw(GL_TRIANGLES, frame.triangleVertices);
        stats.CountDraw(GL_LINES, frame.lineVertices);
        stats.m_dispatches += frame.dispatches;
        const uint32_t triangles = static_cast<uint32_t>(frame.triangleVertices / 3);
        const uint32_t lines = static_cast<uint32_t>(frame.lineVertices / 2);
        EXPECT_EQ(stats.m_triangles, triangles);
        EXPECT_EQ(stats.m_lines, lines);
        stats.EndFrame();
        // The same roll done by hand.
        sumDraws += frame.draws;
        sumTriangles += triangles;
        sumDispatches += frame.dispatches;
        if (++inPeriod == 4) {
            avgDraws = sumDraws / 4;
            avgTriangles = sumTriangles / 4;
            avgDispatches = sumDispatches / 4;
            sumDraws = sumTriangles = sumDispatches = inPeriod = 0;
        }
        EXPECT_EQ(stats.m_avgDrawCalls, avgDraws);
        EXPECT_EQ(stats.m_avgTriangles, avgTriangles);
        EXPECT_EQ(stats.m_avgDispatches, avgDispatches);
        const uint32_t snapshot[10] = {frame.draws, avgDraws,   sumDraws,          triangles,     avgTriangles,
                                       sumTriangles, lines, frame.dispatches, avgDispatches, sumDispatches};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(stats.m_lastFrameStats[i], snapshot[i]) << "snapshot entry " << i;
        }
        EXPECT_EQ(stats.m_drawCalls, 0u);
        EXPECT_EQ(stats.m_triangles, 0u);
        EXPECT_EQ(stats.m_dispatches, 0u);
    }
    // Averages of the two full periods, as a check on the hand roll itself.
    EXPECT_EQ(avgDraws, (10u + 10u + 11u + 9u) / 4u);
}

}  // namespace
}  // namespace mrv
