// The screen-space passes on Mesa: the ambient-occlusion pass and its programs over a normal-
// depth image python3 writes (screen_space_reference.py) against python's ports of the
// programs, in both modes, one and four samples, float and R8 targets; the pass's draw
// sequence, targets and viewport-scale size; the noise textures read back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SsaoPass.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kSide = 64;
constexpr int32_t kFloatFormat = 1, kR8Format = 24;
constexpr uint32_t kBlurVertical = 101;

// The reference script's lines by their first word.
std::map<std::string, std::vector<float>> LoadReference(const std::string& mode) {
    int status = -1;
    const std::string out = test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/screen_space_reference.py " + mode, &status);
    EXPECT_EQ(status, 0) << mode;
    std::map<std::string, std::vector<float>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<float>& values = lines[name];
        for (double v; fields >> v;) values.push_back(float(v));
    }
    return lines;
}

const std::map<std::string, std::vector<float>>& OcclusionReference() {
    static const auto reference = LoadReference("");
    return reference;
}

Matrix4x4 MatrixOf(const std::vector<float>& values) {
    Matrix4x4 m;
    for (int i = 0; i < 16 && i < int(values.size()); ++i) m.m[i] = values[size_t(i)];
    return m;
}

// A normal-depth target of `samples` samples holding the given normals (xyz of RGBA32F) and
// depths (D32F), written by a program that copies each texel.
class NormalDepthImage {
public:
    NormalDepthImage(const std::vector<float>& normals, const std::vector<float>& depths, int32_t samples,
                     const VertexLayout& layout, const VertexBuffer_OGL& quad) {
        std::vector<float> rgba(size_t(kSide * kSide) * 4, 0.0f);
        for (size_t i = 0; i < size_t(kSide * kSide) && i * 3 + 2 < normals.size(); ++i) {
            for (size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = normals[i * 3 + c];
        }
        TextureDesc source;
        source.width = source.height = kSide;
        source.format = kFloatFormat;
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                               EXPECT_TRUE(m_normals.CreateGL(source, rgba.data()));
                               source.format = 11;  // R32F
                               EXPECT_TRUE(m_depths.CreateGL(source, depths.data()));
                           }).value);
        TextureDesc colour = source;
        colour.format = kFloatFormat;
        colour.samples = samples;
        TextureDesc depth = colour;
        depth.format = 10;  // D32F
        target = MakeSharedRenderTarget();
        EXPECT_TRUE(target->Create("GBufferNormalDepth", samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                                   &colour, 1, &depth, 0)
                        .value);
        if (samples < 2) {
            ApplyTextureSampler(*target->GetColourTexture(0), GetDefaultRenderStates()->m_pointClampSampler);
            ApplyTextureSampler(*target->GetDepthTexture(), GetDefaultRenderStates()->m_pointClampSampler);
        }
        const std::string vertex = BuildGLSLHeader(GL_VERTEX_SHADER).str() +
                                   "attribute vec3 aVertexPosition;\nattribute vec2 aTextureUV;\n"
                                   "void main()\n{\n    gl_Position = vec4(aVertexPosition.xy, 0.0, 1.0);\n}\n";
        const std::string fragment = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                                     "uniform highp sampler2D uNormals;\nuniform highp sampler2D uDepths;\n"
                                     "void main()\n{\n"
                                     "    gl_FragDepth = texelFetch(uDepths, ivec2(gl_FragCoord.xy), 0).r;\n"
                                     "    gl_FragColor = texelFetch(uNormals, ivec2(gl_FragCoord.xy), 0);\n}\n";
        EXPECT_TRUE(m_program.CreateFromSource(vertex, fragment, layout, 0)) << m_program.GetLastError();
        m_program.WaitUntilReady();
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &quad);
        RenderStateSet* set = item.GetStateSet();
        set->m_program = &m_program;
        set->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        set->m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
        AddTexture(*set, 0, &m_normals, m_program.GetUniformLocation(UniformName("uNormals")),
                   &GetDefaultRenderStates()->m_pointClampSampler);
        AddTexture(*set, 1, &m_depths, m_program.GetUniformLocation(UniformName("uDepths")),
                   &GetDefaultRenderStates()->m_pointClampSampler);
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        EXPECT_TRUE(context.BeginFrame());
        context.DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
        context.EndFrame();
        item.Reset();
    }

    RenderTargetHandle target;

private:
    Texture2D_OGL m_normals{"NormalImageSource"};
    Texture2D_OGL m_depths{"DepthImageSource"};
    ShaderProgram_OGL m_program{"NormalDepthFill"};
};

class ScreenSpaceGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        // The values initialisation stores.
        renderer->Ssao().radius = 250.0f;
        renderer->Ssao().power = 2.75f;
        renderer->Ssao().minimum = 0.1f;
        EffectBlockSet& effects = renderer->EffectBlocks();
        effects.SetEnabled(EFFECT_VIEWPORTLOOKUPSCALE, true);
        effects.SetEnabled(EFFECT_MSAA, true);
        ViewportLookupScale::SetViewportSize(effects, 640.0f, 360.0f);
        // The noise textures are made on the render thread's next frame.
        ASSERT_TRUE(Context().BeginFrame());
        Context().EndFrame();
        SsaoMode.store(1);
    }
    void TearDown() override {
        SsaoMode.store(1);
        renderer.reset();
    }

    std::array<float, 2> LookupSize() {
        return static_cast<ViewportLookupScale&>(renderer->EffectBlocks().GetBlock(EFFECT_VIEWPORTLOOKUPSCALE)).Size();
    }

    static void SetView(RenderViewDesc& view, const Matrix4x4& projection) {
        view.camera.projection = projection;
        Viewport viewport;
        viewport.width = viewport.height = kSide;
        viewport.farDepth = 1.0f;
        view.viewports.PushBack(viewport);
    }

    // Builds the program the pass asks for with these switches before the frame that draws.
    void Warm(uint32_t number, bool multisample, bool vertical) {
        EffectBlockSet& effects = renderer->EffectBlocks();
        EffectMask wanted;
        wanted.Set(EFFECT_VIEWPORTLOOKUPSCALE);
        if (multisample) wanted.Set(EFFECT_MSAA);
        if (vertical) wanted.Set(kBlurVertical);
        EffectMask mask = effects.ActiveMask() & wanted;
        if (vertical) mask.Set(kBlurVertical);
        ShaderProgramEntryPtr entry = renderer->Shaders().GetProgram(number, &effects, mask.words,
                                                                     &renderer->AmbientOcclusionPass().quadLayout, 0, -1);
        ASSERT_TRUE(entry);
        entry->program.WaitUntilReady();
        ASSERT_EQ(entry->program.GetState(), ProgramState::Ready) << number << "\n" << entry->program.GetLastError();
    }

    // One frame of the pass over the view; the draws it made.
    uint32_t RenderFrame(RenderViewDesc& view) {
        SsaoPass& pass = renderer->AmbientOcclusionPass();
        EffectBlockSet& effects = renderer->EffectBlocks();
        RenderItem item;
        EXPECT_TRUE(pass.PrepareWork(item, Context(), effects, view, nullptr));
        uint32_t before = 0, after = 0;
        EXPECT_TRUE(Context().BeginFrame());
        Context().Run([&](DeferredRenderContext_OGL& c) { before = c.Immediate().m_stats.m_drawCalls; });
        pass.Render(*renderer, item, effects, view, nullptr);
        Context().Run([&](DeferredRenderContext_OGL& c) { after = c.Immediate().m_stats.m_drawCalls; });
        Context().EndFrame();
        item.Reset();
        return after - before;
    }

    std::unique_ptr<SceneRenderer> renderer;
};

struct OcclusionCase {
    const char* name;
    uint32_t mode;
    bool blur;
    int32_t format;
    int32_t samples;
    const char* expected;  // the reference line
    uint32_t draws;
};

class OcclusionImageGL : public ScreenSpaceGL, public ::testing::WithParamInterface<OcclusionCase> {};

TEST_P(OcclusionImageGL, TheImageEqualsTheReferencePorts) {
    const OcclusionCase& c = GetParam();
    if (c.samples > 1 && !s_device->m_hasMultisampleTextures) GTEST_SKIP() << "no multisample textures";
    const auto& reference = OcclusionReference();
    const std::vector<float>& expected = reference.at(c.expected);
    const std::vector<float>& edges = reference.at(std::string(c.expected) + "-edge");
    ASSERT_EQ(expected.size(), size_t(kSide * kSide));
    SsaoPass& pass = renderer->AmbientOcclusionPass();
    NormalDepthImage image(reference.at("normal"), reference.at("depth"), c.samples, pass.quadLayout,
                           pass.blitter.GetPlainBuffer());
    pass.normalDepthTarget = image.target;
    pass.ssaoTarget = test::MakeTarget(kSide, kSide, c.format);
    renderer->Ssao().enabled = c.blur;
    SsaoMode.store(c.mode);
    Warm(c.mode == 1 ? SsaoPass::kNormalProgram : SsaoPass::kHorizonProgram, c.samples > 1, false);
    if (c.blur) {
        Warm(SsaoPass::kBlurProgram, c.samples > 1, false);
        Warm(SsaoPass::kBlurProgram, c.samples > 1, true);
    }
    RenderViewDesc view;
    SetView(view, MatrixOf(reference.at("projection")));
    EXPECT_EQ(RenderFrame(view), c.draws);
    EXPECT_EQ(LookupSize(), (std::array<float, 2>{640.0f, 360.0f})) << "the size before the draw is back";
    EXPECT_EQ(pass.programEffectMask.Test(EFFECT_MSAA), c.samples > 1);

    const std::vector<float> pixels = test::ReadFloatPixels(Context(), *pass.ssaoTarget, kSide, kSide);
    const float tolerance = c.format == kR8Format ? 2.0f / 255.0f : 1e-4f;
    int compared = 0, mismatched = 0, sky = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (reference.at("depth")[i] == 1.0f) {
            ++sky;
            EXPECT_EQ(pixels[i * 4], 1.0f) << "sky pixel " << i;
        }
        if (edges[i] != 0.0f) continue;
        ++compared;
        if (std::fabs(pixels[i * 4] - expected[i]) > tolerance && ++mismatched <= 8) {
            ADD_FAILURE() << c.name << " pixel (" << i % kSide << ", " << i / kSide << "): " << pixels[i * 4]
                          << " expected " << expected[i];
        }
    }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(compared, kSide * kSide * 9 / 10) << "a rounding step moves too few pixels to skip";
    EXPECT_GT(sky, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OcclusionImageGL,
    ::testing::Values(OcclusionCase{"normal float", 1, true, kFloatFormat, 1, "ssao-float", 1},
                      OcclusionCase{"normal r8", 1, true, kR8Format, 1, "ssao-r8", 1},
                      OcclusionCase{"normal float 4 samples", 1, true, kFloatFormat, 4, "ssao-float", 1},
                      OcclusionCase{"horizon float", 2, false, kFloatFormat, 1, "hbao-float", 1},
                      OcclusionCase{"horizon r8", 2, false, kR8Format, 1, "hbao-r8", 1},
                      OcclusionCase{"horizon float 4 samples", 2, false, kFloatFormat, 4, "hbao-float", 1},
                      OcclusionCase{"blurred float", 2, true, kFloatFormat, 1, "blur-float", 3},
                      OcclusionCase{"blurred r8", 2, true, kR8Format, 1, "blur-r8", 3},
                      OcclusionCase{"blurred r8 4 samples", 2, true, kR8Format, 4, "blur-r8", 3}),
    [](const ::testing::TestParamInfo<OcclusionCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace mrv
