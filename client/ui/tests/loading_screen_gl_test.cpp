// The loading screen on Mesa, drawn into 1920 x 1080 and 960 x 540 targets on a frame clock the
// test sets: the black first frame, the fade-in over the background, the bar's fill and track
// under the frame picture, the notice's rectangle, the modes and the close. Expected pixels and
// rectangles come from splash_expected.py, which reads the generated pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "DrawTestSupport.h"
#include "client/ui/LoadingScreen.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

std::vector<int> Expected(const std::string& arguments)
{
    const std::string command = "/usr/bin/python3 -B " MRV_SPLASH_SCRIPT " " + arguments;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    std::istringstream in(out);
    std::vector<int> values;
    for (int v; in >> v;) values.push_back(v);
    return values;
}

class LoadingScreenGL : public test::CacheTest {
protected:
    void SetUp() override
    {
        StartDevice(true);
        m_shaders.reset(test::MakePrimitiveShaders());
        FrameClock::Reset();
    }
    void TearDown() override
    {
        m_shaders.reset();
        FrameClock::Reset();
        test::CacheTest::TearDown();
    }
    // A screen drawing into the target at the test's clock.
    std::unique_ptr<LoadingScreen> Screen(RenderTarget_OGL* target, int32_t language = 0)
    {
        auto screen = std::make_unique<LoadingScreen>(nullptr);
        screen->SetTarget(target);
        screen->SetClockSource([this] { return m_nowMs * 1000000u; });
        screen->SetLanguageSource([language] { return language; });
        return screen;
    }
    // One draw at the time, replayed.
    void DrawAt(LoadingScreen& screen, uint64_t ms)
    {
        m_nowMs = ms;
        screen.Draw();
        ASSERT_TRUE(m_main->BeginFrame());
        m_main->EndFrame();
    }
    // The parameter once the calls recorded so far have run. They go out with the next frame,
    // and EndFrame waits only for the frame before its own: a read posted right after the first
    // frame may run before or in the middle of its replay, so a second frame comes first.
    int32_t ContextParameter()
    {
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_TRUE(m_main->BeginFrame());
            m_main->EndFrame();
        }
        int32_t value = -1;
        EXPECT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                        value = c.Immediate().m_vsyncSetting;
                    }).value);
        return value;
    }
    static test::Pixel At(const std::vector<test::Pixel>& p, int32_t width, int32_t x, int32_t y)
    {
        return test::At(p, width, x, y);  // y from the bottom
    }

    std::unique_ptr<PrimitiveShaderSet> m_shaders;
    uint64_t m_nowMs = 1000;
};

TEST_F(LoadingScreenGL, ModesBuildImagesOnlyWhenKindOrArgumentChangeAndCloseReleasesAll)
{
    // A display with swap-interval control, so that the stored setting shows each call.
    test::CapabilityOverride swapControl(&RenderDevice_OGL::m_hasSwapIntervalControl, true);
    // A value neither the constructor nor the close sets, so that each check sees a change.
    m_main->SetContextParameter(7);
    ASSERT_EQ(ContextParameter(), 7);
    std::unique_ptr<LoadingScreen> screen = Screen(nullptr);
    EXPECT_EQ(ContextParameter(), 0) << "the constructor's parameter";
    screen->SetMode(2, 2);
    EXPECT_FALSE(screen->ShowsSplash());
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_TRUE(screen->IsSplashFinished());
    screen->SetMode(4, 4);
    SplashImage* first = screen->Image();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(screen->IsVisible());
    EXPECT_EQ(screen->SplashStage(), 4);
    EXPECT_TRUE(first->Background().IsCreated());
    EXPECT_TRUE(first->Frame().IsCreated());
    EXPECT_FALSE(first->Notice().IsCreated());
    screen->SetMode(4, 4);
    EXPECT_EQ(screen->Image(), first) << "the same kind and argument build nothing";
    screen->SetPhase(7);
    EXPECT_EQ(screen->Image(), first);
    screen->SetPhase(3);  // SetMode(3, 3): the image stays, its resources made again
    EXPECT_EQ(screen->Image(), first);
    EXPECT_TRUE(first->Background().IsCreated());
    screen->SetMode(5, 4);
    ASSERT_NE(screen->Image(), nullptr);
    EXPECT_TRUE(screen->Image()->WithNotice());
    EXPECT_TRUE(screen->Image()->Notice().IsCreated());
    EXPECT_EQ(screen->Image()->Notice().GetDesc().width, 883);

    std::unique_ptr<LoadingScreen> bare = Screen(nullptr);
    ASSERT_EQ(ContextParameter(), 0);
    bare->Close();
    EXPECT_FALSE(bare->IsVisible());
    EXPECT_EQ(ContextParameter(), 1) << "Close without an image still resets the parameter";
    m_main->SetContextParameter(7);
    bare.reset();
    EXPECT_EQ(ContextParameter(), 7) << "deleting a closed screen does not close it again";
    screen->Close();
    EXPECT_EQ(screen->Image(), nullptr);
}

TEST_F(LoadingScreenGL, TheFillEasesTowardsEachHigherProgress)
{
    SplashImage image(nullptr, 4, false);
    const auto at = [](uint64_t ms) { FrameClock::UpdateAt(ms * 1000000u); };
    at(1000);
    EXPECT_FLOAT_EQ(image.DisplayedValue(1000), 0.01f) << "1 percent before any progress";
    image.SetProgress(0.0f);
    EXPECT_EQ(image.HighestProgress(), 0.0f);
    EXPECT_TRUE(image.IsAnimationDone()) << "0 starts no animation";
    image.SetProgress(40.0f);  // 250 - 100 = 150 ms from 0.01
    at(1075);
    EXPECT_FALSE(image.IsAnimationDone());
    EXPECT_NEAR(image.DisplayedValue(1075), 0.01 + (0.4 - 0.01) * 0.5 * 0.5 * 2.0, 1e-6) << "halfway: half the way";
    image.SetProgress(30.0f);
    EXPECT_EQ(image.HighestProgress(), 40.0f) << "not above the highest: ignored";
    image.SetProgress(50.0f);  // from the value shown now, over 125 ms
    const float from = image.DisplayedValue(1075);
    EXPECT_FLOAT_EQ(image.DisplayedValue(1075), from);
    at(1200);
    EXPECT_FLOAT_EQ(image.DisplayedValue(1200), 0.5f);
    EXPECT_TRUE(image.IsAnimationDone());
    image.SetProgress(100.0f);
    EXPECT_FLOAT_EQ(image.DisplayedValue(1200), 1.0f) << "100 at once";
    EXPECT_TRUE(image.IsAnimationDone());
}

TEST_F(LoadingScreenGL, BlackFirstThenTheBackgroundFadesInAndTheBarShowsFillTrackAndFrame)
{
    RenderTargetHandle target = test::MakeTarget(1920, 1080, 7);
    std::unique_ptr<LoadingScreen> screen = Screen(target.get());
    screen->SetMode(4, 4);
    screen->SetProgress(50.0f);
    DrawAt(*screen, 1000);
    std::vector<test::Pixel> p = test::ReadTarget(*m_main, target.get(), 1920, 1080);
    const std::pair<int, int> backgroundPoints[] = {{100, 900}, {960, 660}};
    for (auto [x, y] : backgroundPoints) EXPECT_EQ(At(p, 1920, x, y), (test::Pixel{0, 0, 0, 0})) << x << "," << y;
    struct Fade {
        uint64_t ms;
    };
    for (uint64_t elapsed : {100u, 350u}) {
        DrawAt(*screen, 1000 + elapsed);
        p = test::ReadTarget(*m_main, target.get(), 1920, 1080);
        for (auto [x, y] : backgroundPoints) {
            const std::vector<int> want = Expected("fade " MRV_SPLASH_DIR " " + std::to_string(x) + " " +
                                                   std::to_string(y) + " " + std::to_string(elapsed));
            ASSERT_EQ(want.size(), 3u);
            const test::Pixel got = At(p, 1920, x, y);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[size_t(c)], 2) << elapsed << " ms at " << x << "," << y;
        }
    }
    // Past 500 ms no fade; the fill rests at 0.5. Two draws so far moved the highlight; it
    // reaches the bar's left half after some 50 more.
    int draws = 2;
    for (int more : {1, 49}) {
        for (int i = 0; i < more; ++i) DrawAt(*screen, 1600 + uint64_t(draws + i));
        draws += more;
        ASSERT_TRUE(screen->IsSplashFinished());
        const float phase = screen->Image()->HighlightPhase();
        p = test::ReadTarget(*m_main, target.get(), 1920, 1080);
        for (auto [x, y] : {std::pair{700, 325}, std::pair{1200, 325}, std::pair{1500, 300}}) {
            char args[160];
            std::snprintf(args, sizeof args, "bar %s %d %d 0.5 %.9g 50", MRV_SPLASH_DIR, x, y, double(phase));
            const std::vector<int> want = Expected(args);
            ASSERT_EQ(want.size(), 3u);
            const test::Pixel got = At(p, 1920, x, y);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[c], want[size_t(c)], 3) << "phase " << phase << " at " << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(LoadingScreenGL, TheNoticeInkLiesInItsRectangleAtFullAndHalfSize)
{
    for (int32_t width : {1920, 960}) {
        const int32_t height = width * 9 / 16;
        SCOPED_TRACE(width);
        const std::vector<int> rect = Expected("rect " + std::to_string(width) + " " + std::to_string(height) +
                                               " 883 329 0.149999976");
        ASSERT_EQ(rect.size(), 4u);
        std::vector<test::Pixel> frames[2];
        for (int withNotice = 0; withNotice < 2; ++withNotice) {
            RenderTargetHandle target = test::MakeTarget(width, height, 7);
            std::unique_ptr<LoadingScreen> screen = Screen(target.get());
            screen->SetMode(withNotice ? 5 : 4, 4);
            DrawAt(*screen, 1000);
            DrawAt(*screen, 2000);
            frames[withNotice] = test::ReadTarget(*m_main, target.get(), width, height);
        }
        int32_t box[4] = {width, height, -1, -1};
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if (At(frames[0], width, x, y) == At(frames[1], width, x, y)) continue;
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
        }
        ASSERT_GE(box[2], 0) << "the notice drew";
        EXPECT_GE(box[0], rect[0]);
        EXPECT_GE(box[1], std::max(rect[1], 0));
        EXPECT_LE(box[2], rect[0] + rect[2]);
        EXPECT_LE(box[3], rect[1] + rect[3]);
        // Ink well inside: more than half the rectangle's width.
        EXPECT_GT(box[2] - box[0], rect[2] / 2);
    }
}

}  // namespace
}  // namespace mrv
