// The world view's frame on Mesa: post-processing writes the component's rectangle of the
// output target (turned upward), nothing is posted without camera targets, and a look that is
// not ready runs the chain without FXAA and leaves the settings stack as it was. The expected
// texels are sums worked out by hand from the scene colour and the test effects' additions,
// and the highlight outline blended over the posted rectangle by hand.
#include "client/scene/tests/WorldViewPostFixture.h"

#include <cstdlib>

#include "client/camera/AnchoredControllers.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/GpuQueryPool.h"
#include "client/renderer/core/ObjectHighlightPass.h"
#include "client/renderer/core/OcclusionDepthPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/models/Model.h"
#include "client/scene/WorldViewRender.h"
#include "client/scene/entities/PlayerVisibilityEstimate.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/GpuQuery_OGL.h"

namespace mrv {
namespace {

using test::Pixel;

// The displayed model is the component's own; the test gives the player one directly.
struct DisplayedModelAccess : EntityModelComponent {
    static std::shared_ptr<Model>& Of(EntityModelComponent& component)
    {
        return component.*(&DisplayedModelAccess::displayedModel);
    }
};

// A raw GL program of a covering triangle at clip depth 0; 0 when it did not link.
uint32_t CoverProgram()
{
    const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() +
                           "void main()\n{\n    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), "
                           "float((gl_VertexID & 2) * 2 - 1));\n    gl_Position = vec4(p, 0.0, 1.0);\n}\n";
    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                           "void main()\n{\n    gl_FragColor = vec4(1.0);\n}\n";
    const uint32_t program = glCreateProgram();
    for (const auto& [kind, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs}, std::pair{GLenum(GL_FRAGMENT_SHADER), fs}}) {
        const uint32_t shader = glCreateShader(kind);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) glDeleteProgram(program);
    return linked ? program : 0;
}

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

// The local player's visibility through the frame: the renderer's occlusion depth pass takes
// its 320 x 240 depth once the player's counting query is held, and the query counts the
// player's silhouette there while the world view fills a 1280 x 720 scene. The player's
// rectangle, 120 x 240 view pixels, is 30 x 80 depth pixels, of which a fully visible player
// covers 0.175 x 2400 = 420: a 21 x 20 silhouette samples 420 / 420 = 1, half of it behind a
// nearer occluder 210 / 420 = 0.5 (the scene's size would expect 0.175 x 28800 = 5040). Frames
// of half a second take a sample each and ease all the way to the ring's average.
TEST_F(WorldViewPostTest, ThePlayersVisibilityScalesByTheOcclusionDepthItsQueryCountsIn)
{
    Follow();
    const std::shared_ptr<PlayerEntity> player = players.Get(2);
    players.SetLocalIndex(2);
    DisplayedModelAccess::Of(player->modelComponent) = std::make_shared<Model>();
    player->screenRect = EntityScreenRect{580, 240, 700, 480, 0, true};
    // The cut-out's camera: the plain camera mode, the free camera with active anchored
    // controllers on both channels.
    view.GetOrbitCamera().SetControlMode(OrbitCamera::kModePlainCamera);
    Camera& free = view.GetCamera();
    free.SetPositionControllerType(kPositionAnchored, true);
    free.SetLookAtControllerType(kLookAtAnchored, true);
    auto* look = dynamic_cast<AnchoredLookAtController*>(free.GetLookAtControllerHandle().get());
    auto* eye = dynamic_cast<AnchoredPositionController*>(free.GetPositionControllerHandle().get());
    ASSERT_NE(look, nullptr);
    ASSERT_NE(eye, nullptr);
    look->m_active = eye->m_active = true;
    ASSERT_TRUE(view.ViewCamera().HasTargets());
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    PlayerVisibilityEstimate estimate;
    parts.targets = WorldViewTargets{};
    parts.targets.sceneWidth = 1280;
    parts.targets.sceneHeight = 720;
    parts.players = &players;
    parts.visibility = &estimate;
    parts.queries = &renderer.Queries();
    parts.occlusionDepth = &renderer.OcclusionDepth();
    parts.frameSeconds = 0.5f;
    const auto frame = [&] { test::RecordFrame(*c, [&] { WorldViewRender(view, parts, 0, 0, 1280, 720); }); };

    // The first frame takes the player's query; the renderer's next frame draws the occlusion
    // depth into its own target.
    frame();
    Model& model = *player->modelComponent.DisplayedModel();
    ASSERT_TRUE(model.querySet) << "no query set from the pool";
    ASSERT_EQ(model.querySet->queries.size(), 1u);
    GpuQuery_OGL& query = *model.querySet->queries[0];
    OcclusionDepthPass& pass = renderer.OcclusionDepth();
    renderer.BeginInterfaceFrame();
    ASSERT_EQ(pass.queryMode, 1);
    RenderViewDesc desc;
    desc.viewports.PushBack(Viewport{0, 0, 1280, 720});
    pass.PrepareFrame(renderer, renderer.EffectBlocks(), desc, nullptr);
    ASSERT_EQ(pass.GetDepthWidth(), 320u);
    ASSERT_EQ(pass.GetDepthHeight(), 240u);
    uint32_t program = 0;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { program = CoverProgram(); }).value);
    ASSERT_NE(program, 0u);

    // The silhouette 21 x 20 at depth 0.5 inside the player's 30 x 80, rows [hidden, 20) of it
    // behind an occluder at depth 0.25; the query counts the silhouette's passing samples.
    const auto count = [&](int32_t hidden) {
        for (int i = 0; i < 6; ++i) {
            test::RecordFrame(*c, [&] {
                // The pass's own set-up clears its depth to 1.
                RenderItem item;
                EXPECT_TRUE(pass.PrepareWork(item, *c, renderer.EffectBlocks(), desc, nullptr));
                item.Reset();
                c->SetRenderTarget(pass.InUse());
                const auto patch = [&c = *c, program](int32_t rows, float depth, GLenum test) {
                    c.Run([=](DeferredRenderContext_OGL& ctx) {
                        GLboolean mask = GL_FALSE;
                        GLint func = GL_LESS;
                        GLfloat range[2] = {0.0f, 1.0f};
                        const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
                        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
                        glGetIntegerv(GL_DEPTH_FUNC, &func);
                        glGetFloatv(GL_DEPTH_RANGE, range);
                        ctx.Immediate().BindDefaultVertexArray();
                        glViewport(150, 130, 21, rows);
                        glDisable(GL_CULL_FACE);
                        glEnable(GL_DEPTH_TEST);
                        glDepthFunc(test);
                        glDepthMask(GL_TRUE);
                        glDepthRange(depth, depth);
                        glUseProgram(program);
                        glDrawArrays(GL_TRIANGLES, 0, 3);
                        const GLStateCache& state = ctx.Immediate().m_state;
                        glUseProgram(state.m_program);
                        glViewport(state.m_viewportX, state.m_viewportY, state.m_viewportWidth, state.m_viewportHeight);
                        glDepthRange(range[0], range[1]);
                        glDepthFunc(GLenum(func));
                        glDepthMask(mask);
                        if (!depthTest) glDisable(GL_DEPTH_TEST);
                        if (cull) glEnable(GL_CULL_FACE);
                    });
                };
                if (hidden > 0) patch(hidden, 0.25f, GL_ALWAYS);
                query.Begin();
                patch(20, 0.5f, GL_LESS);
                query.End();
                query.RequestResult();
            });
        }
        EXPECT_EQ(query.GetResult(), uint32_t(21 * (20 - hidden)));
    };
    const struct {
        int32_t hidden;
        float value;
    } cases[] = {{0, 1.0f}, {10, 0.5f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.hidden);
        count(k.hidden);
        for (int i = 0; i < PlayerVisibilityEstimate::kRingSize; ++i) frame();
        EXPECT_TRUE(estimate.sampled);
        EXPECT_NEAR(estimate.average, k.value, 1e-5f);
        EXPECT_NEAR(estimate.value, k.value, 1e-5f);
    }
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { glDeleteProgram(program); });
    model.querySet.reset();
    pass.ReleaseRenderTargets();
}

}  // namespace
}  // namespace mrv
