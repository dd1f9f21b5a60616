// Billboard pieces drawn by the main geometry pass on Mesa into 64 x 64: three quads of known
// colours read back pixel by pixel, a face group hidden by a run visibility list, and the
// uniform values a draw sends (alpha test, skinning, irradiance, fade, model matrix).
// Program 5 gets a body of this test's own in place of the renderer's, in its shader manager entry:
// each quad's corners are expanded by aBillboardSize and mapped by a test view-projection.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelQueueTestSupport.h"

#include "ModelTestSupport.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/tests/BloomPreference.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/PassFrame.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int kSize = 64;

// Corner (u, v) of each vertex moves it by (u - 0.5, v - 0.5) x the size; 1/100 maps world
// units to clip space. The other uniforms only steer a colour no case reaches, so that they
// stay active.
const char* const kBillboardVertexBody =
    "attribute vec4 aVertexPositionDepthOffset;\nattribute vec4 aVertexColour;\nattribute vec2 aBillboardSize;\n"
    "attribute vec4 aMaterialSettingsSlotXY_UV;\n"
    "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\nuniform float uFade;\n"
    "uniform vec4 uIrradianceSHCoefs[7];\nuniform vec4 uBoneTransforms[3];\n"
    "out vec4 vColour;\n"
    "void main() {\n"
    "    vec2 corner = aMaterialSettingsSlotXY_UV.zw - vec2(0.5);\n"
    "    vec4 world = uModelMatrix * vec4(aVertexPositionDepthOffset.xyz, 1.0);\n"
    "    world.xy += corner * aBillboardSize;\n"
    "    gl_Position = uTestViewProj * world;\n"
    "    float s = uFade + uBoneTransforms[0].x + uBoneTransforms[2].w;\n"
    "    for (int i = 0; i < 7; ++i) s += dot(uIrradianceSHCoefs[i], vec4(1.0));\n"
    "    vColour = s > 1.0e6 ? vec4(1.0, 0.0, 1.0, 1.0) : aVertexColour;\n"
    "}\n";

struct Quad {
    float x, y;  // centre, world units
    uint8_t colour[3];
};
// Centres at clip (-0.5, -0.5), (0.5, -0.5) and (0, 0.5); 40 units wide (0.4 of clip, 12.8 pixels).
const Quad kQuads[3] = {{-50, -50, {200, 30, 40}}, {50, -50, {20, 180, 60}}, {0, 50, {70, 90, 250}}};

// A switchable block at an index: enabled when the test asks.
class PlainBlock final : public EffectBlock {};

class BillboardDrawGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        renderer = test::MakeBareRenderer();
        renderer->ModelGlobals().Initialise(*renderer);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        target = test::MakeTarget(kSize, kSize, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSize, kSize});
        view.clearColour[0] = 0.0f;
        view.clearColour[1] = 0.0f;
        view.clearColour[2] = 0.0f;
        view.clearColour[3] = 1.0f;
        view.clearFlags = kClearColour | kClearDepth;
        view.AddPass(&renderer->MainPass());
        BuildPiece();
    }
    void TearDown() override
    {
        queues.reset();
        for (PartHandle<ModelPiece>& p : model.pieces) p->geometry->ReleaseGpuResources();
        renderer.reset();
    }

    void BuildPiece()
    {
        PartHandle<ModelPiece> handle;
        EmplaceInPool(ModelPiecePool(), handle, &model, uint16_t(3));
        BillboardGeometry& g = *handle->geometry;
        for (uint16_t q = 0; q < 3; ++q) {
            const uint8_t corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& c : corners) {
                BillboardVertex v = test::Billboard(kQuads[q].x, kQuads[q].y, 0.0f, 40.0f, 40.0f);
                v.u = c[0];
                v.v = c[1];
                std::copy(std::begin(kQuads[q].colour), std::end(kQuads[q].colour), v.colour);
                v.colour[3] = 255;
                g.vertices.push_back(v);
            }
            const uint16_t b = uint16_t(q * 4);
            // Clockwise, as the pass's default state culls counter-clockwise faces.
            for (uint16_t i : {0, 2, 1, 0, 3, 2}) g.indices.push_back(uint16_t(b + i));
            FaceGroup group;
            group.tilePosition = q + 1;
            group.lodRange[0] = {uint32_t(q * 6), uint32_t(q * 6 + 6)};
            group.vertexRange = {uint32_t(q * 4), uint32_t(q * 4 + 4)};
            handle->faceGroups.push_back(group);
        }
        handle->drawState.alphaMode = &MaterialAlphaMode::kValues[2];
        handle->drawState.passMask = 0x10;
        handle->flags |= kRenderableAlwaysDraw;
        model.pieces.push_back(std::move(handle));
        model.ComputeBounds();
        g.Upload();
        ModelPiece::SetCompactDefine(piece().drawState, g.compact != 0);
    }
    ModelPiece& piece() { return *model.pieces[0]; }
    ShaderProgram_OGL& Program() { return piece().drawState.programs[4].program->program; }

    // Submits, gives the resolved entry this test's body, draws the main pass and reads back.
    std::vector<test::Pixel> Draw(const RunVisibilityList* visibility, EffectMask extraKey = EffectMask())
    {
        piece().Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks(), visibility);
        ShaderProgramRef& ref = piece().drawState.programs[4];
        EXPECT_TRUE(ref.program);
        if (!ref.program) return {};
        ref.key = ref.key | extraKey;
        ShaderProgramEntry& entry = *ref.program;
        // The manager builds program 5 from its own stage texts; this test's body replaces it.
        const bool ours = entry.program.GetState() == ProgramState::Ready &&
                          entry.program.GetUniformLocation(UniformName("uTestViewProj")) >= 0;
        if (!ours) {
            entry.program.Release();
            const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kBillboardVertexBody;
            const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + test::kAlphaTestedColourFragment;
            EXPECT_TRUE(entry.program.CreateFromSource(vs, fs, BillboardVertexLayout::Full(), 0));
            entry.program.WaitUntilReady();
        }
        entry.PollReady(&renderer->EffectBlocks());
        EXPECT_TRUE(ref.IsReady());
        const float scale[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
        SetUniformMatrix4fv(&entry.program, entry.program.GetUniformLocation(UniformName("uTestViewProj")), 1, scale,
                            0);
        MainGeometryPass& pass = renderer->MainPass();
        DeferredRenderContext_OGL& context = Context();
        test::RecordPassFrame(pass, *renderer, context, view, *queues);
        queues->Clear();
        return test::ReadTarget(context, target.get(), kSize, kSize);
    }

    // The pixel at a quad's centre: clip x, y in [-1, 1] to pixel centres.
    static test::Pixel CentreOf(const std::vector<test::Pixel>& pixels, const Quad& q)
    {
        const int32_t x = int32_t((q.x * 0.01f + 1.0f) * 0.5f * kSize);
        const int32_t y = int32_t((q.y * 0.01f + 1.0f) * 0.5f * kSize);
        return test::At(pixels, kSize, x, y);
    }
    static void ExpectColour(const test::Pixel& got, const uint8_t want[3], const char* what)
    {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], want[c], 1) << what << " channel " << c;
    }

    // The value of one uniform (count floats: 1, 4 or 16) as GL holds it.
    std::vector<float> Uniform(const std::string& name, size_t count)
    {
        std::vector<float> values(count, -99.0f);
        const uint32_t gl = Program().GetProgramName();
        const GLint location = glGetUniformLocation(gl, name.c_str());
        EXPECT_GE(location, 0) << name;
        if (location >= 0) glGetUniformfv(gl, location, values.data());
        return values;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    RenderTargetHandle target;
    RenderViewDesc view;
    Model model;
};

TEST_F(BillboardDrawGL, EachQuadShowsItsColourOnTheClearColour)
{
    const std::vector<test::Pixel> pixels = Draw(nullptr);
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
    const char* names[3] = {"quad A", "quad B", "quad C"};
    for (int q = 0; q < 3; ++q) ExpectColour(CentreOf(pixels, kQuads[q]), kQuads[q].colour, names[q]);
    const uint8_t clear[3] = {0, 0, 0};
    ExpectColour(test::At(pixels, kSize, 2, 2), clear, "corner");
    ExpectColour(test::At(pixels, kSize, 32, 32), clear, "between the quads");
}

TEST_F(BillboardDrawGL, AHiddenGroupShowsTheBackground)
{
    const uint8_t clear[3] = {0, 0, 0};
    struct Case {
        const char* what;
        RunVisibilityList list;
        bool drawn[3];
    };
    const Case cases[] = {
        {"B hidden", {{2, 1, 0}}, {true, false, true}},
        {"A hidden", {{1, 1, 0}}, {false, true, true}},
        {"C hidden", {{3, 1, 0}}, {true, true, false}},
        {"hidden byte 0", {{1, 0, 0}, {2, 0, 0}}, {true, true, true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<test::Pixel> pixels = Draw(&k.list);
        ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
        for (int q = 0; q < 3; ++q) {
            ExpectColour(CentreOf(pixels, kQuads[q]), k.drawn[q] ? kQuads[q].colour : clear, "quad");
        }
    }
}

TEST_F(BillboardDrawGL, TheValuesADrawSends)
{
    model.fade = 0.375f;
    model.SetWorldTransform(Matrix4x4::Translation({2.0f, 0.0f, 0.0f}));  // two units right: well inside the view
    for (int t = 0; t < 7; ++t) {
        for (int c = 0; c < 4; ++c) model.irradiance.terms[t][c] = float(t * 4 + c) * 0.125f;
    }
    EffectMask irradianceKey;
    irradianceKey.Set(20);

    // Opaque: no alpha test (-1 gives (-1 + 0.5) / 255); a bone counter of 1 leaves the pose alone.
    piece().drawState.alphaMode = &MaterialAlphaMode::kValues[0];
    piece().drawState.passMask = 0x10;
    Draw(nullptr, irradianceKey);
    EXPECT_NEAR(Uniform("uAlphaTestThreshold", 1)[0], -0.5f / 255.0f, 1e-6f);
    EXPECT_FALSE(piece().pose.HasStorage());
    EXPECT_EQ(Uniform("uBoneTransforms", 4)[0], 0.0f);
    EXPECT_FLOAT_EQ(Uniform("uFade", 1)[0], 0.375f);
    const std::vector<float> model16 = Uniform("uModelMatrix", 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(model16[size_t(i)], model.finalTransform.m[i]) << i;
    // The model's own irradiance terms.
    for (int t = 0; t < 7; ++t) {
        const std::vector<float> term = Uniform("uIrradianceSHCoefs[" + std::to_string(t) + "]", 4);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(term[size_t(c)], float(t * 4 + c) * 0.125f) << t << " " << c;
    }

    // Alpha-tested at 128: (128 + 0.5) / 255; two bones fill the pose with identities.
    piece().drawState.alphaMode = &MaterialAlphaMode::kValues[1];
    piece().drawState.alphaThreshold = 128;
    piece().geometry->boneCount = 2;
    renderer->EffectBlocks().ReplaceBlockForTest(39, std::make_unique<PlainBlock>(), false);
    renderer->EffectBlocks().SetEnabled(39, true);
    ASSERT_TRUE(renderer->EffectBlocks().EnabledMask().Test(39));
    Draw(nullptr, irradianceKey);
    EXPECT_NEAR(Uniform("uAlphaTestThreshold", 1)[0], 128.5f / 255.0f, 1e-6f);
    EXPECT_TRUE(piece().pose.HasStorage());
    EXPECT_EQ(Uniform("uBoneTransforms", 4)[0], 1.0f);
    // SOFT_DISABLE_IRRADIANCE: (0, 0, 0, 1) three times, then zeros, whatever the model's terms.
    for (int t = 0; t < 7; ++t) {
        const std::vector<float> term = Uniform("uIrradianceSHCoefs[" + std::to_string(t) + "]", 4);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(term[size_t(c)], t < 3 && c == 3 ? 1.0f : 0.0f) << t << " " << c;
    }
}

TEST_F(BillboardDrawGL, AnAnimatedPieceSendsItsAnimatorsPose)
{
    BillboardGeometry& g = *piece().geometry;
    g.boneCount = 2;
    g.boneMap = {LabelMapEntry{7, 0}};
    test::ShiftAnimator animator;
    animator.layer.shift = 40.0f;
    model.SetPartOverride(&animator);
    ASSERT_EQ(piece().override, &animator);
    model.Animate(1);
    Draw(nullptr);
    // Bone 0's rows: the third holds the shift in its second element (float 9 of 12).
    const std::vector<float> row = Uniform("uBoneTransforms[2]", 4);
    EXPECT_EQ(row[1], 40.0f) << "the animator's pose, not the identity defaults";
    EXPECT_EQ(Uniform("uBoneTransforms[0]", 4)[0], 1.0f);
    model.SetPartOverride(nullptr);
}

TEST_F(BillboardDrawGL, HdrScaleFollowsTheBloomPreference)
{
    renderer->EffectBlocks().ReplaceBlockForTest(60, std::make_unique<PlainBlock>(), false);
    renderer->EffectBlocks().SetEnabled(60, true);
    ASSERT_TRUE(renderer->EffectBlocks().EnabledMask().Test(60));
    piece().drawState.programs[4].allow.Set(60);
    for (int32_t level : {0, 2, 0, 1}) {
        test::SetBloomPreference(*renderer, level);
        Draw(nullptr, EffectMask());
        EXPECT_EQ(piece().drawState.programs[4].key.Test(60), level != 0) << "Bloom " << level;
    }
}

}  // namespace
}  // namespace mrv
