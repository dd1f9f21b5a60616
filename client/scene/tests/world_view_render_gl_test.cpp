// The world view's frame on Mesa: post-processing writes the component's rectangle of the
// output target (turned upward), nothing is posted without camera targets, and a look that is
// not ready runs the chain without FXAA and leaves the settings stack as it was. The expected
// texels are sums worked out by hand from the scene colour and the test effects' additions,
// and the highlight outline blended over the posted rectangle by hand.
#include "client/scene/tests/WorldViewPostFixture.h"

#include <cstdlib>

#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/ObjectHighlightPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/scene/WorldViewRender.h"

namespace mrv {
namespace {

using test::Pixel;

constexpr int32_t kSize = test::WorldViewPostFixture::kSide;
constexpr Pixel kScene{40, 80, 120, 255};
constexpr Pixel kClear{0, 0, 0, 0};

class WorldViewPostTest : public test::WorldViewPostFixture {
protected:
    void SetUp() override
    {
        WorldViewPostFixture::SetUp();
        parts.viewportWidth = kSize;
        parts.viewportHeight = kSize;
        parts.targets.context = c;
        parts.targets.chain = m_chain.get();
        parts.targets.output = m_output.get();
        parts.targets.sceneColour = FilledTexture(kSize, kSize, kScene);
        parts.targets.framebufferHeight = kSize;
        parts.targets.interfaceScale = 1.0f;
        m_program = AddProgram();
    }

    // One frame of the component rectangle (x, y, w, h) over a cleared output.
    std::vector<Pixel> Frame(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        test::RecordFrame(*c, [&] { c->ClearRenderTargetColour(m_output.get(), 0, 0, 0, 0); });
        test::RecordFrame(*c, [&] { WorldViewRender(view, parts, x, y, w, h); });
        return test::ReadTarget(*c, m_output.get(), kSize, kSize);
    }

    WorldViewRenderParts parts;
    ShaderProgramHandle m_program;
};

TEST_F(WorldViewPostTest, TheChainWritesTheComponentRectangleTurnedUpward)
{
    Follow();
    DrawsAdding(*AddTestEffect("add", 1, 0), m_program, {10, 20, 30, 0});
    // Rectangle (8, 4, 32, 16) with y down in a 64-high framebuffer: GL rows 44 to 59.
    EXPECT_EQ(Frame(8, 4, 32, 16), Image(8, 44, 32, 16, Pixel{50, 100, 150, 255}));
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].viewport.x, 8);
    EXPECT_EQ(m_calls[0].viewport.y, 44);
}

TEST_F(WorldViewPostTest, WithoutCameraTargetsNothingIsPosted)
{
    view.ResetCamera(false);
    ASSERT_FALSE(view.ViewCamera().HasTargets());
    DrawsAdding(*AddTestEffect("add", 1, 0), m_program, {10, 20, 30, 0});
    EXPECT_EQ(Frame(0, 0, kSize, kSize), Image(0, 0, 0, 0, kClear));
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(WorldViewPostTest, ALookNotReadyRunsWithoutFxaaAndIsPoppedAgain)
{
    Follow();
    EnvironmentSettingsStack stack;
    stack.Reset(m_chain.get());
    parts.targets.settings = &stack;
    // The FXAA stand-in runs first and adds 1, the second effect 10, 20, 30.
    std::shared_ptr<test::TestEffect> fxaa = AddTestEffect("fxaa", 5, 0);
    fxaa->m_typeId = kPostEffectFxaa;
    DrawsAdding(*fxaa, m_program, {1, 1, 1, 0});
    DrawsAdding(*AddTestEffect("add", 1, 0), m_program, {10, 20, 30, 0});
    stack.Top().fxaa.enabled = 1;
    stack.Apply(stack.Top());
    const size_t depth = stack.Count();

    stack.Top().flag = 1;
    EXPECT_EQ(Frame(0, 0, kSize, kSize), Image(0, 0, kSize, kSize, Pixel{51, 101, 151, 255}));

    stack.Top().flag = 0;
    m_calls.clear();
    EXPECT_EQ(Frame(0, 0, kSize, kSize), Image(0, 0, kSize, kSize, Pixel{50, 100, 150, 255}));
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].effect, "add");
    EXPECT_EQ(stack.Count(), depth);
    EXPECT_EQ(stack.Top().fxaa.enabled, 1);
    EXPECT_EQ(fxaa->m_enabled, 1);
}

TEST_F(WorldViewPostTest, TheHighlightImagesAreBlendedOverThePostedRectangleOnly)
{
    Follow();
    DrawsAdding(*AddTestEffect("add", 1, 0), m_program, {10, 20, 30, 0});
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    ObjectHighlightPass pass(&renderer.RenderTargets());
    pass.sceneTarget = test::MakeTarget(kSize, kSize, 7, 15);
    RenderViewDesc desc;
    pass.PrepareFrame(renderer, renderer.EffectBlocks(), desc, nullptr);
    ASSERT_TRUE(pass.HasTargets());
    parts.targets.highlight = &pass;

    const auto near = [](const Pixel& a, const Pixel& b) {
        for (size_t i = 0; i < 4; ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
        }
        return true;
    };
    // The posted colour is (50, 100, 150, 255). A half-covering red silhouette (alpha 128) under
    // a clear outline: 255 * 128/255 + 50 * 127/255 = 152.9, 100 * 127/255 = 49.8, 150 * 127/255
    // = 74.7, alpha 1; then an opaque blue outline covers it.
    const struct {
        Pixel silhouette, outline, inside;
    } cases[] = {
        {{255, 0, 0, 128}, {0, 0, 0, 0}, {153, 50, 75, 255}},
        {{255, 0, 0, 128}, {0, 0, 255, 255}, {0, 0, 255, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {50, 100, 150, 255}},
    };
    for (const auto& k : cases) {
        test::RecordFrame(*c, [&] {
            const auto fill = [&](RenderTarget_OGL* target, const Pixel& p) {
                c->ClearRenderTargetColour(target, p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
            };
            fill(pass.silhouetteTarget.get(), k.silhouette);
            fill(pass.outlineTarget.get(), k.outline);
        });
        // Rectangle (8, 4, 32, 16), GL rows 44 to 59.
        const std::vector<Pixel> image = Frame(8, 4, 32, 16);
        const std::vector<Pixel> expected = Image(8, 44, 32, 16, k.inside);
        for (size_t i = 0; i < image.size(); ++i) {
            ASSERT_TRUE(near(image[i], expected[i]))
                << i % kSize << ", " << i / kSize << ": " << int(image[i][0]) << " " << int(image[i][1]) << " "
                << int(image[i][2]) << " " << int(image[i][3]);
        }
    }
    parts.targets.highlight = nullptr;
}

}  // namespace
}  // namespace mrv
