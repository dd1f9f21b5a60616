// The loading screen's frame into a 320 x 240 target: cleared black, the track over the bar's
// rectangle and the fill up to the settled progress. Expected values: batch2d_expected.py.
#include <thread>

#include "client/ui/LoadingScreen.h"
#include "client/ui/text/tests/Batch2DTestSupport.h"
#include "client/ui/text/tests/batch2d_expected.inc"

namespace mrv {
namespace {

// Gives these tests a suite name of their own over the shared fixture, which supplies m_renderer,
// m_main and m_batch.
class LoadingBar : public test::Batch2DFixture {};

TEST_F(LoadingBar, TrackAndFillOverTheBarRectangle) {
    RenderTargetHandle target = test::MakeTarget(320, 240, 7);
    LoadingScreen screen(nullptr);
    screen.SetRenderer(m_renderer.get());
    screen.SetTarget(target.get());
    // Drawn pixels are expected with alpha 255 and cleared ones with alpha 0, so black here also
    // means that nothing was drawn.
    const test::Pixel track{kTrackColour[0], kTrackColour[1], kTrackColour[2], 255};
    const test::Pixel fill{kFillColour[0], kFillColour[1], kFillColour[2], 255};
    const test::Pixel black{0, 0, 0, 0};
    // Turns a row counted from the top into the read-back's row: y = 0 reads row 239 and y = 239
    // reads row 0.
    const auto at = [](const std::vector<test::Pixel>& p, int32_t x, int32_t y) {
        return test::At(p, 320, x, 239 - y);
    };
    const int32_t x0 = kLoadingBar[0], x1 = kLoadingBar[1], top = kLoadingBar[2], bottom = kLoadingBar[3];
    // SplashProgress animates neither value: 0 starts nothing and 100 shows at once. The order
    // matters to it too, as a value below the highest so far is ignored.
    for (float progress : {0.0f, 100.0f}) {
        screen.SetProgress(progress);
        screen.Draw();
        Settle();
        const std::vector<test::Pixel> p = test::ReadTarget(*m_main, target.get(), 320, 240);
        const test::Pixel inside = progress > 0 ? fill : track;
        // Well inside, and one pixel outside each edge.
        for (auto [x, y] : {std::pair{x0 + 1, top + 1}, std::pair{x1 - 2, bottom - 2}, std::pair{160, 168}}) {
            EXPECT_EQ(at(p, x, y), inside) << progress << "% at " << x << "," << y;
        }
        for (auto [x, y] : {std::pair{x0 - 2, 168}, std::pair{x1 + 1, 168}, std::pair{160, top - 2},
                            std::pair{160, bottom + 1}, std::pair{10, 10}}) {
            EXPECT_EQ(at(p, x, y), black) << progress << "% at " << x << "," << y;
        }
    }
    // One draw for each of the two progress values.
    EXPECT_EQ(screen.DrawCount(), 2u);
    EXPECT_EQ(m_batch->TargetMode(), 1) << "the batch's own mode is back";
}

TEST(SplashProgress, SmoothstepTowardsEachHigherValue) {
    SplashProgress bar;
    bar.SetProgress(0.0f, 1000);
    EXPECT_TRUE(bar.IsAnimationDone(1000)) << "0 starts no animation";
    bar.SetProgress(50.0f, 1000);  // 250 - 125 = 125 ms
    EXPECT_FALSE(bar.IsAnimationDone(1100));
    // Times are in milliseconds and displayed values run from 0 to 1. At 1062 the fraction is 62 /
    // 125 = 0.496, smoothstep makes it about 0.494, and half of that, about 0.247, is shown.
    EXPECT_FLOAT_EQ(bar.DisplayedValue(1000), 0.0f);
    // f = 62.5 / 125 = 0.5: 0.5 * (0.25 * 2) = 0.25 of the way.
    EXPECT_NEAR(bar.DisplayedValue(1062), 0.5 * (62.0 / 125) * (62.0 / 125) * (3 - 2 * 62.0 / 125), 1e-6);
    // The animation ends at 1000 + 125 = 1125 on 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(bar.DisplayedValue(1125), 0.5f);
    // 40 is below the 50 already reached, so it neither lowers the bar nor restarts the animation.
    bar.SetProgress(40.0f, 1200);
    EXPECT_FLOAT_EQ(bar.DisplayedValue(1300), 0.5f) << "not above the highest: ignored";
    bar.SetProgress(100.0f, 1300);
    EXPECT_FLOAT_EQ(bar.DisplayedValue(1300), 1.0f) << "100 % at once";
    EXPECT_TRUE(bar.IsAnimationDone(1300));
}

}  // namespace
}  // namespace mrv
