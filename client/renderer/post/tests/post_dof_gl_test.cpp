// Depth of field on Mesa: the focus factors of a scene of two depths at 1/8 size, the
// composite with the far half blurred and the focal half sharp (bokeh off: the plain Kawase
// average), the defaults' targets, the NaN fallback, and the refused-target copy; against
// post_expected.py.
#include "PostImageSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/renderer/post/DepthOfFieldEffect.h"

namespace mrv {
namespace {

using test::Pixel;
using test::PostChainTest;
using test::RecordFrame;

constexpr float kNear = 100.0f, kFar = 100000.0f;

// A perspective projection for row vectors looking down +z: NDC z of -1 at kNear, +1 at kFar.
Matrix4x4 Projection() {
    Matrix4x4 p = Matrix4x4::Identity();
    p(2, 2) = (kFar + kNear) / (kFar - kNear);
    p(2, 3) = 1.0f;
    p(3, 2) = -2.0f * kFar * kNear / (kFar - kNear);
    p(3, 3) = 0.0f;
    return p;
}

class PostDofTest : public PostChainTest {
protected:
    void SetUp() override {
        PostChainTest::SetUp();
        ASSERT_TRUE(m_chain->CreateDeviceResources());
        m_dof = std::make_shared<DepthOfFieldEffect>(kPostEffectDepthOfField, 5);
        ASSERT_TRUE(m_dof->CreateDeviceResources());
        m_dof->m_enabled = 1;
        std::istringstream in(test::PostExpected("dof 64 32 100 100000 5500 5500 30000"));
        int32_t w = 0, h = 0;
        ASSERT_TRUE(in >> w >> h);
        std::vector<uint16_t> depth(size_t(w * h));
        for (uint16_t& d : depth) ASSERT_TRUE(in >> d);
        ASSERT_TRUE(test::ReadImage(in, m_focus));
        ASSERT_TRUE(test::ReadImage(in, m_scene));
        ASSERT_TRUE(test::ReadImage(in, m_composite));
        m_depth = test::MakeTexture(*c, 64, 32, 22, depth.data(), "SceneDepth");
        m_sceneTexture = test::MakeTexture(*c, m_scene);
    }
    void TearDown() override {
        m_dof.reset();
        m_depth.reset();
        m_sceneTexture.reset();
        PostChainTest::TearDown();
    }
    PostViewRecord View() const {
        PostViewRecord view;
        view.projection = Projection();
        return view;
    }
    std::vector<Pixel> ApplyDof() {
        m_chain->AddEffect(m_dof);
        RenderTargetHandle output = test::MakeTarget(64, 32);
        RecordFrame(*c, [&] {
            m_chain->Apply(*c, output.get(), m_sceneTexture.get(), m_depth.get(), Whole(64, 32), 0.0f, View(), 2);
        });
        return test::ReadTarget(*c, output.get(), 64, 32);
    }

    std::shared_ptr<DepthOfFieldEffect> m_dof;
    std::unique_ptr<Texture2D_OGL> m_depth, m_sceneTexture;
    test::ExpectedImage m_focus, m_scene, m_composite;
};

TEST(PostDofParams, ZBufferParamsInvertTheProjection) {
    const std::array<float, 4> z = DepthOfFieldEffect::ZBufferParams(Projection());
    EXPECT_NEAR(z[0], kNear * kFar, kNear * kFar * 1e-4);
    EXPECT_NEAR(z[1], kNear - kFar, 1.0);
    EXPECT_NEAR(z[2], kFar, 1.0);
    EXPECT_EQ(z[3], 0.0f);
    DepthOfFieldEffect dof(kPostEffectDepthOfField, 5);
    // Defaults: depth always; colour levels since level 1 exceeds 0 at half resolution.
    EXPECT_EQ(dof.GetRequiredInputs(), kPostInputSceneDepth | kPostInputColourLevels);
    dof.depthOfField.modes = {0, 0, 2, 3};
    EXPECT_EQ(dof.GetRequiredInputs(), kPostInputSceneDepth | kPostInputDepthMinLevels);
    EXPECT_FALSE(dof.IsEnabled());  // no composite program yet
}

TEST_F(PostDofTest, FocusFactorsOfTwoDepthsAtAnEighth) {
    RenderTargetHandle focus = test::MakeTarget(8, 4, 18);
    m_dof->m_enabled = 0;
    m_chain->AddEffect(m_dof);
    RecordFrame(*c, [&] {
        // The chain's view record arrives with Apply; a frame without enabled effects sets it.
        m_chain->Apply(*c, test::MakeTarget(64, 32).get(), m_sceneTexture.get(), nullptr, Whole(64, 32), 0.0f, View(),
                       2);
        m_dof->RenderFocus(*c, *m_chain, focus.get(), m_depth.get());
    });
    EXPECT_EQ(test::CountMismatches(test::ReadTarget(*c, focus.get(), 8, 4), m_focus, 2, "focus"), 0);
}

TEST_F(PostDofTest, CompositeBlursTheFarHalfAndKeepsTheFocalHalfSharp) {
    m_manager->Clear();
    const std::vector<Pixel> got = ApplyDof();
    for (const char* name : {"acquire DoFBlurFarRT", "acquire DoFFocusRT1", "acquire DoFFocusRT2"}) {
        EXPECT_EQ(std::count(m_manager->m_log.begin(), m_manager->m_log.end(), name), 1) << name;
    }
    EXPECT_EQ(std::count(m_manager->m_log.begin(), m_manager->m_log.end(), "acquire DoFBlurNearRT"), 0);
    EXPECT_EQ(m_manager->m_held, 0);
    int32_t bad = 0;
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // Texels next to the depth edge read blur texels the far pass discarded.
            if (x >= 32 && x < 40) continue;
            const Pixel g = test::At(got, 64, x, y), w = m_composite.pixels[size_t(y * 64 + x)];
            const int32_t tolerance = x < 32 ? 0 : 2;
            for (int ch = 0; ch < 3; ++ch) {
                if (std::abs(int(g[ch]) - int(w[ch])) > tolerance) {
                    if (bad++ < 4) ADD_FAILURE() << x << "," << y << " ch " << ch << ": " << int(g[ch]) << " want " << int(w[ch]);
                }
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(PostDofTest, NaNBlurTexelsFallBackToTheSharpColour) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto blur = test::MakeFlatFloatTexture(*c, 32, 16, nan, nan, nan, 1.0f);
    std::vector<Pixel> farFocus(8 * 4, Pixel{0, 255, 0, 255});
    auto focus = test::MakeTexture(*c, 8, 4, 7, farFocus.data());
    RenderTargetHandle output = test::MakeTarget(64, 32);
    m_dof->m_enabled = 0;
    m_chain->AddEffect(m_dof);
    RecordFrame(*c, [&] {
        // A frame without enabled effects hands the chain the view record.
        m_chain->Apply(*c, output.get(), m_sceneTexture.get(), nullptr, Whole(64, 32), 0.0f, View(), 2);
        c->ClearRenderTargetColour(output.get(), 0.0f, 1.0f, 0.0f, 1.0f);
        m_dof->RenderComposite(*c, *m_chain, output.get(), Whole(64, 32), m_sceneTexture.get(), blur.get(), nullptr,
                               focus.get(), m_depth.get());
    });
    EXPECT_EQ(test::ReadTarget(*c, output.get(), 64, 32), m_scene.pixels);
}

TEST_F(PostDofTest, RefusedTargetCopiesTheInputAndHandsBackTheRest) {
    // Source, destination and two colour levels come first; then far blur, focus 1, focus 2.
    for (const int32_t failAt : {5, 6, 7}) {
        SCOPED_TRACE(failAt);
        m_manager->Clear();
        m_manager->m_failAt = failAt;
        EXPECT_EQ(ApplyDof(), m_scene.pixels);
        EXPECT_EQ(m_manager->m_held, 0);
    }
}

TEST_F(PostDofTest, UnboundLevelsAndShiftsStayInRange) {
    m_dof->depthOfField.modes = {9, 9, 7, 40};
    const std::vector<Pixel> got = ApplyDof();
    // The focal half stays sharp whatever the blur reads.
    for (int32_t y = 0; y < 32; y += 5) {
        for (int32_t x = 0; x < 24; x += 5) {
            EXPECT_EQ(test::At(got, 64, x, y), m_scene.pixels[size_t(y * 64 + x)]) << x << "," << y;
        }
    }
    EXPECT_EQ(m_manager->m_held, 0);
}

}  // namespace
}  // namespace mrv
