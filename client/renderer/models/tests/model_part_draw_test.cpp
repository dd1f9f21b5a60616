// A mesh part drawn on Mesa into 64 x 64 by the draw job in passes 0 and 4: the quad's centre
// shows its vertex colour on the clear colour, and the uniforms the draw sends are read back
// (alpha threshold by pass, fade with and without TRANSITIONS, vertex scale, animation clock,
// irradiance). Program 4 gets a body of this test's own: position x uVertexScale, then
// uModelMatrix and a test view-projection.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelQueueTestSupport.h"

#include <array>

#include "ModelTestSupport.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int kSize = 64;

const char* const kVertexBody =
    "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec4 aVertexColour;\n"
    "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\nuniform float uFade;\nuniform float uVertexScale;\n"
    "uniform float uTextureAnimationTime;\nuniform vec4 uIrradianceSHCoefs[7];\n"
    "uniform vec4 uTint;\nuniform float uHighlightScale;\n"
    "out vec4 vColour;\n"
    "void main() {\n"
    "    vec4 world = uModelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0);\n"
    "    gl_Position = uTestViewProj * world;\n"
    "    float s = uFade + uTextureAnimationTime + dot(uTint, vec4(1.0)) + uHighlightScale;\n"
    "    for (int i = 0; i < 7; ++i) s += dot(uIrradianceSHCoefs[i], vec4(1.0));\n"
    "    vColour = s > 1.0e6 ? vec4(1.0, 0.0, 1.0, 1.0) : aVertexColour;\n"
    "}\n";
// With ANIMATION_VERTEX: the bone of each vertex (the low byte of w) moves it first.
const char* const kSkinnedVertexBody =
    "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec4 aVertexColour;\n"
    "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\nuniform float uVertexScale;\n"
    "uniform vec4 uBoneTransforms[168];\n"
    "out vec4 vColour;\n"
    "void main() {\n"
    "    float w = aVertexPosition_BoneLabel.w;\n"
    "    int b = int(w - floor(w / 256.0) * 256.0) * 3;\n"
    "    vec4 t0 = uBoneTransforms[b];\n    vec4 t1 = uBoneTransforms[b + 1];\n    vec4 t2 = uBoneTransforms[b + 2];\n"
    "    mat4 bone = mat4(vec4(t0.xyz, 0.0), vec4(t0.w, t1.xy, 0.0), vec4(t1.zw, t2.x, 0.0), vec4(t2.yzw, 1.0));\n"
    "    vec4 world = uModelMatrix * (bone * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0));\n"
    "    gl_Position = uTestViewProj * world;\n"
    "    vColour = aVertexColour;\n"
    "}\n";

const uint8_t kColour[3] = {30, 200, 90};

using test::PlainBlock;

class ModelPartDrawGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        renderer = test::MakeBareRenderer();
        renderer->ModelGlobals().Initialise(*renderer);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        target = test::MakeTarget(kSize, kSize, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSize, kSize});
        view.clearFlags = kClearColour | kClearDepth;
        view.AddPass(&renderer->MainPass());
        // Blocks 39 and 83 switchable by the cases.
        for (uint8_t index : {uint8_t(36), uint8_t(39), uint8_t(83)}) {
            renderer->EffectBlocks().ReplaceBlockForTest(index, std::make_unique<PlainBlock>(), false);
        }
        BuildPart({0, 0, 0, 0});
    }
    void TearDown() override
    {
        for (PartHandle<ModelPart>& p : model.parts) p->geometry->ReleaseGpuResources();
        queues.reset();
        renderer.reset();
        FrameClock::Reset();
    }

    // One quad, 40 units wide around the origin, in 16-bit positions scaled by 2 (inverse 0.5);
    // corners with bone id 1 follow label 7's bone.
    void BuildPart(std::array<uint8_t, 4> bones)
    {
        PartHandle<ModelPart> handle;
        EmplaceInPool(ModelPartPool(), handle, &model, 2u);
        ModelPartGeometry& g = *handle->geometry;
        const int16_t corners[4][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
        for (size_t i = 0; i < 4; ++i) {
            const auto& c = corners[i];
            QuantisedPosition q{};
            q.x = c[0];
            q.y = c[1];
            q.boneId = bones[i];
            g.quantised.push_back(q);
            ModelPartVertex v;
            std::copy(std::begin(kColour), std::end(kColour), v.colour);
            v.colour[3] = 255;
            g.vertices.push_back(v);
        }
        g.inverseScale = 0.5f;
        g.bounds = AABB(Vector3{-20.0f, -20.0f, -1.0f}, Vector3{20.0f, 20.0f, 1.0f});
        g.boneIdCount = bones == std::array<uint8_t, 4>{} ? 1 : 2;
        g.boneLabelMap = {{7, 1}};
        g.lodIndices[0] = {0, 2, 1, 0, 3, 2};  // clockwise, as the pass culls the other side
        g.lodCount = 1;
        handle->drawState.passMask = 0x11;
        model.parts.push_back(std::move(handle));
        g.Upload();
    }
    ModelPart& part() { return *model.parts[0]; }

    // Resolves the pass's program with this test's body and records the job's draw in it.
    std::vector<test::Pixel> Draw(int32_t passIndex, EffectMask key, uint8_t highlightDraw = 0)
    {
        ShaderProgramRef& ref = part().drawState.programs[size_t(passIndex)];
        ref.key = key;
        // Program 5's entry takes this test's body in place of the program the manager builds.
        ref.Resolve(renderer->EffectBlocks(), renderer->Shaders(), 5, &ModelVertexLayout::Get(), 4, 3);
        EXPECT_TRUE(ref.program);
        if (!ref.program) return {};
        ShaderProgramEntry& entry = *ref.program;
        const bool ours = entry.program.GetState() == ProgramState::Ready &&
                          entry.program.GetUniformLocation(UniformName("uTestViewProj")) >= 0;
        if (!ours) {
            entry.program.Release();
            const std::string vs =
                BuildGLSLHeader(GL_VERTEX_SHADER).str() + (key.Test(67) ? kSkinnedVertexBody : kVertexBody);
            const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + test::kAlphaTestedColourFragment;
            EXPECT_TRUE(entry.program.CreateFromSource(vs, fs, ModelVertexLayout::Get(), 0));
            entry.program.WaitUntilReady();
        }
        entry.PollReady(&renderer->EffectBlocks());
        EXPECT_TRUE(ref.IsReady());
        program = &entry.program;
        const float scale[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
        SetUniformMatrix4fv(program, program->GetUniformLocation(UniformName("uTestViewProj")), 1, scale, 0);
        ModelPieceDrawJob* job = ModelPieceDrawJob::Create();
        job->part = &part();
        job->highlightDraw = highlightDraw;
        job->bounds = part().ComputeViewExtent(false, view).box;
        MainGeometryPass& pass = renderer->MainPass();
        DeferredRenderContext_OGL& context = Context();
        test::RecordFrame(context, [&] {
            RenderItem item;
            pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
            if (pass.PrepareWork(item, context, renderer->EffectBlocks(), view, queues->Slots())) {
                if (templateRasterizer != nullptr) item.GetStateSet()->m_rasterizer = templateRasterizer;
                ModelPieceDrawJob::Draw(renderer->ModelGlobals(), *job, context, item, view, passIndex,
                                        renderer->EffectBlocks());
            }
            item.Reset();
        });
        job->Release();
        return test::ReadTarget(context, target.get(), kSize, kSize);
    }

    std::vector<float> Uniform(const std::string& name, size_t count)
    {
        std::vector<float> values(count, -99.0f);
        const uint32_t gl = program->GetProgramName();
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
    ShaderProgram_OGL* program = nullptr;
    const RasterizerState* templateRasterizer = nullptr;  // in place of the pass's own
};

EffectMask Key(std::initializer_list<uint32_t> defines)
{
    EffectMask m;
    for (uint32_t d : defines) m.Set(d);
    return m;
}

TEST_F(ModelPartDrawGL, TheQuadShowsItsColourOnTheClearColourAtItsPlace)
{
    // A quarter of the view to the right: by the world matrix alone, or by a local matrix (a kept
    // ground tilt's place) times the world matrix.
    struct Placement {
        float local, world;
    };
    for (const Placement placement : {Placement{0.0f, 25.0f}, Placement{50.0f, -25.0f}}) {
        SCOPED_TRACE(testing::Message() << "local " << placement.local << ", world " << placement.world);
        model.localTransform = Matrix4x4::Translation({placement.local, 0.0f, 0.0f});
        model.SetWorldTransform(Matrix4x4::Translation({placement.world, 0.0f, 0.0f}));
        const std::vector<test::Pixel> pixels = Draw(4, EffectMask());
        ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
        // Vertex scale 0.5: the quad spans 40 units around x = 25, that is clip 0.05 to 0.45.
        const test::Pixel centre = test::At(pixels, kSize, int32_t((0.25f + 1.0f) * 0.5f * kSize), kSize / 2);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[size_t(c)], kColour[c], 1) << c;
        for (auto [x, y] : {std::pair{2, 2}, std::pair{kSize - 3, kSize - 3}, std::pair{kSize / 4, kSize / 2}}) {
            const test::Pixel p = test::At(pixels, kSize, x, y);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[size_t(c)], 0, 1) << x << "," << y;
        }
        EXPECT_FLOAT_EQ(Uniform("uVertexScale", 1)[0], 0.5f);
        EXPECT_EQ(Uniform("uModelMatrix", 16)[12], 25.0f);
    }
}

TEST_F(ModelPartDrawGL, AlphaThresholdByPass)
{
    // Blended, own threshold 0: 90 in pass 0, its own in pass 4 (values as (t + 0.5) / 255).
    part().drawState.alphaMode = &MaterialAlphaMode::kValues[2];
    part().drawState.alphaThreshold = 0;
    const EffectMask key = Key({61});
    Draw(0, key);
    EXPECT_NEAR(Uniform("uAlphaTestThreshold", 1)[0], 90.5f / 255.0f, 1e-6f);
    Draw(4, key);
    EXPECT_NEAR(Uniform("uAlphaTestThreshold", 1)[0], 0.5f / 255.0f, 1e-6f);
    // Opaque and not alpha-enabled: the test is off.
    part().drawState.alphaMode = &MaterialAlphaMode::kValues[0];
    Draw(4, key);
    EXPECT_NEAR(Uniform("uAlphaTestThreshold", 1)[0], -0.5f / 255.0f, 1e-6f);
}

TEST_F(ModelPartDrawGL, FadeClockAndIrradiance)
{
    model.fade = 0.625f;
    for (int t = 0; t < 7; ++t) {
        for (int c = 0; c < 4; ++c) model.irradiance.terms[t][c] = float(t * 4 + c) * 0.25f;
    }
    // The clock started 5,000 s into the steady clock: the draw takes the application's time,
    // 70,000 s since that start, brought into [0, 65535), as the ground and particle draws do.
    FrameClock::Reset();
    FrameClock::UpdateAt(5000ull * 1000000000ull);
    FrameClock::UpdateAt(75000ull * 1000000000ull);
    Draw(4, Key({20}));
    EXPECT_EQ(Uniform("uFade", 1)[0], 0.0f);  // no TRANSITIONS in the view
    EXPECT_FLOAT_EQ(Uniform("uTextureAnimationTime", 1)[0], 4465.0f);
    for (int t = 0; t < 7; ++t) {
        const std::vector<float> term = Uniform("uIrradianceSHCoefs[" + std::to_string(t) + "]", 4);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(term[size_t(c)], float(t * 4 + c) * 0.25f) << t << " " << c;
    }
    renderer->EffectBlocks().SetEnabled(83, true);
    renderer->EffectBlocks().SetEnabled(39, true);
    Draw(4, Key({20}));
    EXPECT_FLOAT_EQ(Uniform("uFade", 1)[0], 0.625f);
    // SOFT_DISABLE_IRRADIANCE: (0, 0, 0, 1) three times, then zeros.
    for (int t = 0; t < 7; ++t) {
        const std::vector<float> term = Uniform("uIrradianceSHCoefs[" + std::to_string(t) + "]", 4);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(term[size_t(c)], t < 3 && c == 3 ? 1.0f : 0.0f) << t << " " << c;
    }
}

TEST_F(ModelPartDrawGL, TintAndHighlight)
{
    const float tint[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    std::copy(std::begin(tint), std::end(tint), model.tint);
    // No highlight: uTint is the model's tint when the key has TINT.
    Draw(4, Key({74}));
    EXPECT_EQ(Uniform("uTint", 4), std::vector<float>(std::begin(tint), std::end(tint)));
    // A highlight: its colour and scale on the highlight draw, else the tint with -0.5 under TINT
    // and zeros without.
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.75f};
    std::copy(std::begin(colour), std::end(colour), model.highlightColour);
    model.highlightScale = 3.0f;
    Draw(4, Key({74}), 1);
    EXPECT_EQ(Uniform("uTint", 4), std::vector<float>(std::begin(colour), std::end(colour)));
    EXPECT_EQ(Uniform("uHighlightScale", 1)[0], 3.0f);
    Draw(4, Key({74}), 0);
    EXPECT_EQ(Uniform("uTint", 4), std::vector<float>(std::begin(tint), std::end(tint)));
    EXPECT_EQ(Uniform("uHighlightScale", 1)[0], -0.5f);
    Draw(4, EffectMask(), 0);
    EXPECT_EQ(Uniform("uTint", 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(Uniform("uHighlightScale", 1)[0], 0.0f);
}

TEST_F(ModelPartDrawGL, ASkinnedPartFollowsItsAnimatorsBone)
{
    for (PartHandle<ModelPart>& p : model.parts) {
        p->geometry->ReleaseGpuResources();
        ReleasePartHandle(p);
    }
    model.parts.clear();
    BuildPart({0, 1, 1, 0});  // the right-hand corners on bone 1 (label 7)
    test::ShiftAnimator animator;
    animator.layer.shift = 40.0f;
    model.SetPartOverride(&animator);
    ASSERT_EQ(part().override, &animator);
    model.Animate(1);
    const std::vector<test::Pixel> pixels = Draw(4, Key({67}));
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_DRAW_EXPECTED);
    // "skinned edges L R": the key holds L, the value R.
    float left = 0.0f, right = 0.0f;
    for (const auto& [key, value] : expected) {
        if (key.rfind("skinned edges ", 0) == 0) {
            left = std::stof(key.substr(14));
            right = std::stof(value);
        }
    }
    ASSERT_GT(right, left);
    const int32_t y = kSize / 2;
    for (int32_t x : {int32_t(left) + 3, int32_t(right) - 3}) {
        const test::Pixel p = test::At(pixels, kSize, x, y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[size_t(c)], kColour[c], 1) << x;
    }
    for (int32_t x : {int32_t(left) - 3, int32_t(right) + 3}) {
        const test::Pixel p = test::At(pixels, kSize, x, y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[size_t(c)], 0, 1) << x;
    }
    model.SetPartOverride(nullptr);
}

TEST_F(ModelPartDrawGL, APointLightInsideThePartSeesItsInnerFaces)
{
    // The quad is wound as a back face: a template that culls back faces hides it, unless the
    // light is inside its box, where the shadow pass culls front faces instead.
    templateRasterizer = &GetDefaultRenderStates()->m_cullBackRasterizer;
    renderer->EffectBlocks().SetEnabled(36, true);
    const auto centre = [&] {
        const std::vector<test::Pixel> pixels = Draw(1, EffectMask());
        return pixels.empty() ? test::Pixel{} : test::At(pixels, kSize, kSize / 2, kSize / 2);
    };
    view.lightPosition[0] = 500.0f;  // outside
    EXPECT_NEAR(centre()[1], 0, 1);
    view.lightPosition[0] = 5.0f;  // inside the box of the quad (x and y within 20, z within 1)
    EXPECT_NEAR(centre()[1], kColour[1], 1);
    renderer->EffectBlocks().SetEnabled(36, false);
    EXPECT_NEAR(centre()[1], 0, 1);  // not a point-light shadow pass
}

}  // namespace
}  // namespace mrv
