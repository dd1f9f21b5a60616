// The standard world entered with the real client frame loop in this process, on the real render
// device in a 1280 x 720 window, against the loopback web, content and game servers running the
// world-entry script with its post-processing look (tools/gameserver/world_entry.py --post-look):
// a while after the client reports its world entry the server sends an environment override
// (packet 156) with the bloom's brightness threshold 2.0, second value 5.25, bloom scale 2.0 and
// the exposure key 0.35 (and the air's values as the standard environment has them), blended
// over 2000 ms. Until it arrives the bloom effect renders with the
// standard environment's look (tools/contentpack/world/world.py: tone mapping with operator 3,
// threshold 1.35, scale 1.0, key 0.55). From the frame it arrives in, every later frame's bloom
// effect holds the linear blend at that frame's time, (end - start) x (t - t0) / 2000 + start,
// and once the blend is over the frame, read back before its swap, shows the world's colours as
// tools/contentpack/world/project.py's tone mapping gives them under key 0.35.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/PostProcessChain.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

// The standard environment's look (world.py's TONE_MAPPING_OPERATOR, EXPOSURE and BLOOM) and
// the override's (world_entry.py's POST_LOOK and POST_LOOK_MS).
constexpr int32_t kOperator = 3;
constexpr float kThreshold = 1.35f;
constexpr float kBloomScale = 1.0f;
constexpr float kExposureKey = 0.55f;
constexpr float kOverrideThreshold = 2.0f;
constexpr float kOverrideBloomScale = 2.0f;
constexpr float kOverrideExposureKey = 0.35f;
constexpr uint64_t kBlendMs = 2000;

// A value of the blend from `from` to `to` over [t0, t0 + kBlendMs] at t: the fraction in double
// precision narrowed to float, the end value from the end on.
float Blend(float from, float to, uint64_t t0, uint64_t t)
{
    if (t >= t0 + kBlendMs) return to;
    const float f = float(double(t - t0) / double(kBlendMs));
    return (to - from) * f + from;
}

class EnvironmentLookWorldTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_environmentlook", s_dir, s_script));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "post-look", s_script, "--post-look"));
        // By hand: rows 12-14, 24, 27-34, 43 and 44 (mask 0x1807F9007000); 2.0, 5.25, 2.0 and
        // 0.35 as float patterns; the air as the standard environment has it: switch 0, values
        // 0.0, 17500.0, 8.0, 1.5, three zero light colours, byte colours 0xFFFFFF and 0x060606;
        // 2000 ms.
        ASSERT_NE(s_script.find("packet 156 00001807f9007000" "40000000" "40a80000" "40000000" "3eb33333" "00000000"
                                "00000000" "4688b800" "41000000" "3fc00000" + std::string(72, '0') +
                                "00ffffff" "00060606" "07d0"),
                  std::string::npos)
            << s_script;
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    BloomEffect* Bloom() const
    {
        SceneRenderer* renderer = app->GetSceneRenderer();
        if (renderer == nullptr) return nullptr;
        const PostEffectHandle bloom = renderer->PostChain().FindEffect(kPostEffectBloom);
        return dynamic_cast<BloomEffect*>(bloom.get());
    }
    // The top record's bloom scale target: the override's once the world scene took it.
    bool OverrideTaken() const
    {
        EnvironmentSettingsStack& stack = app->GetSceneRenderer()->EnvironmentStack();
        return stack.Top().bloom.bloomScale.transition.targetValue[0] == kOverrideBloomScale;
    }

    static std::string s_dir, s_script;
};

std::string EnvironmentLookWorldTest::s_dir, EnvironmentLookWorldTest::s_script;

TEST_F(EnvironmentLookWorldTest, TheServersOverrideBlendsTheAppliedLookFrameByFrameAndTheFrameShowsItsExposure)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    SceneRenderer* renderer = app->GetSceneRenderer();
    ASSERT_NE(renderer, nullptr);
    BloomEffect* bloom = Bloom();
    ASSERT_NE(bloom, nullptr);
    PostProcessChain& chain = renderer->PostChain();

    // Until the override comes, each frame renders with the standard environment's look.
    int before = 0;
    uint64_t t0 = 0;
    for (int i = 0; i < 20000 && t0 == 0; ++i) {
        Frame();
        if (OverrideTaken()) {
            t0 = uint64_t(FrameClock::NowMs());
            break;
        }
        ++before;
        const uint64_t now = uint64_t(FrameClock::NowMs());
        ASSERT_EQ(bloom->settings.toneMapping, 1) << "frame " << i;
        ASSERT_EQ(bloom->settings.toneMappingOperator, kOperator) << "frame " << i;
        ASSERT_FLOAT_EQ(bloom->settings.brightnessThreshold.current, kThreshold) << "frame " << i;
        ASSERT_FLOAT_EQ(bloom->settings.bloomScale.current, kBloomScale) << "frame " << i;
        ASSERT_FLOAT_EQ(chain.m_exposureKey.Evaluate(now)[0], kExposureKey) << "frame " << i;
    }
    ASSERT_NE(t0, 0u) << Dump();
    // The server waits 2 s after the entry report: frames ran with the plain look before.
    EXPECT_GT(before, 0);
    // The frame that took it started the blends at its own time.
    const EnvironmentSettings& top = renderer->EnvironmentStack().Top();
    EXPECT_EQ(top.bloom.bloomScale.transition.startTime, t0);
    EXPECT_EQ(top.bloom.bloomScale.transition.endTime, t0 + kBlendMs);
    EXPECT_EQ(top.bloom.brightnessThreshold.transition.endTime, t0 + kBlendMs);

    // Every later frame: the bloom effect renders with the blend at that frame's time, and the
    // chain's exposure key blends alike.
    int inside = 0;
    float lastScale = kBloomScale;
    uint64_t now = t0;
    while (now <= t0 + kBlendMs + 100) {
        Frame();
        now = uint64_t(FrameClock::NowMs());
        SCOPED_TRACE("at " + std::to_string(now - t0) + " ms");
        const float scale = bloom->settings.bloomScale.current;
        EXPECT_NEAR(scale, Blend(kBloomScale, kOverrideBloomScale, t0, now), 1e-5);
        EXPECT_NEAR(bloom->settings.brightnessThreshold.current, Blend(kThreshold, kOverrideThreshold, t0, now), 1e-5);
        EXPECT_NEAR(chain.m_exposureKey.Evaluate(now)[0], Blend(kExposureKey, kOverrideExposureKey, t0, now), 1e-5);
        if (now < t0 + kBlendMs) {
            ++inside;
            EXPECT_GT(scale, lastScale);
        }
        lastScale = scale;
        ASSERT_EQ(bloom->settings.toneMapping, 1);
    }
    // The blend moved over several frames and ended at the override's values.
    EXPECT_GE(inside, 3);
    EXPECT_FLOAT_EQ(bloom->settings.bloomScale.current, kOverrideBloomScale);
    EXPECT_FLOAT_EQ(bloom->settings.brightnessThreshold.current, kOverrideThreshold);

    // The drawn frame: the square lighting measured again under the changed environment, then
    // the colours through the tone mapping under key 0.35 at the luminance the frame adapted to.
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << LightingState();
    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", double(adapted));
    test::WorldPoints expected, plain;
    for (const auto& [key, points] : {std::pair{"0.35", &expected}, std::pair{"0.55", &plain}}) {
        const std::string out = s_dir + "/key-" + key + "-points.txt";
        int status = -1;
        test::RunCommand("python3 " + std::string(MRV_SOURCE_DIR) + "/tools/contentpack/world/project.py --adapted " +
                             value + " --exposure-key " + key + " " + out,
                         &status);
        ASSERT_EQ(status, 0);
        *points = test::ReadWorldPoints(out);
        ASSERT_EQ(points->points.size(), 24u);
    }
    int differing = 0;
    for (size_t p = 0; p < expected.points.size(); ++p) {
        const test::CheckPoint& point = expected.points[p];
        SCOPED_TRACE(point.name);
        std::array<double, 3> mean;
        EXPECT_EQ(test::NearestColour(rgba, kWidth, kHeight, point, expected.colours, mean), point.colour)
            << "the mean is " << mean[0] << " " << mean[1] << " " << mean[2] << " (adapted " << adapted << ")";
        for (size_t c = 0; c < expected.colours.size(); ++c) {
            if (expected.colours[c].name != point.colour) continue;
            for (size_t ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(mean[ch], expected.colours[c].rgb[ch], 8.0) << "channel " << ch;
                // The standard key would show another colour here.
                if (std::fabs(plain.colours[c].rgb[ch] - expected.colours[c].rgb[ch]) > 16.0) ++differing;
            }
        }
    }
    EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace mrv
