// The screen-space passes on Mesa: the ambient-occlusion pass and its programs over a normal-
// depth image python3 writes (screen_space_reference.py) against python's ports of the
// programs, in both modes, one and four samples, float and R8 targets; the pass's draw
// sequence, targets and viewport-scale size; the noise textures read back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/CascadeSelectionPass.h"
#include "client/renderer/core/DeferredShadowPass.h"
#include "client/renderer/core/SsaoPass.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// The side of the reference images and of the targets drawn here. The two must agree, because
// value i of a reference line is compared with texel i of a readback.
constexpr int32_t kSide = 64;
// Values of the texture description's format field: 1 is RGBA32F and 24 is R8. The tests choose
// their tolerance by them.
constexpr int32_t kFloatFormat = 1, kR8Format = 24;
// The effect key that turns the blur program into its vertical direction. It is a bit of the
// effect mask, so the two directions are separate program entries.
constexpr uint32_t kBlurVertical = 101;
constexpr uint32_t kDebugShadowCascade = 6;
constexpr int32_t kRgba8Format = 7;

// The reference script's lines by their first word.
std::map<std::string, std::vector<float>> LoadReference(const std::string& mode) {
    int status = -1;
    // A failed script is reported but does not stop the function; it returns whatever lines could
    // be parsed. The callers then fail on a size check or on looking up a name that is not there.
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
        // Indexing creates the entry on first use, so a name with no numbers after it still gets
        // an empty vector, and a repeated name adds to the earlier values.
        std::vector<float>& values = lines[name];
        // Each number is read as a double and then narrowed to float. Reading stops at the first
        // field that is not a number.
        for (double v; fields >> v;) values.push_back(float(v));
    }
    return lines;
}

// The static local runs the script once per process, on first use; the parameterised cases and the
// other tests share the parsed lines.
const std::map<std::string, std::vector<float>>& OcclusionReference() {
    static const auto reference = LoadReference("");
    return reference;
}

// The values go into m in their printed order, the translation at 12 to 14. A line shorter than 16
// values leaves the remaining elements as the default constructor set them.
Matrix4x4 MatrixOf(const std::vector<float>& values) {
    Matrix4x4 m;
    for (int i = 0; i < 16 && i < int(values.size()); ++i) m.m[i] = values[size_t(i)];
    return m;
}

// A 64 x 64 target of `samples` samples, colour format `colourFormat` and a D32F depth, holding
// the given colours (RGBA) and depths, written by a program that copies each texel.
class FilledTarget {
public:
    // The data is first uploaded to two plain textures and then drawn into the target, because GL
    // offers no upload into a multisample texture. The quad covers each pixel fully, so all
    // samples of a pixel receive the same colour and depth, and a multisample image holds the same
    // picture as a single-sample one.
    FilledTarget(const std::vector<float>& rgba, const std::vector<float>& depths, int32_t samples,
                 int32_t colourFormat, const VertexLayout& layout, const VertexBuffer_OGL& quad) {
        TextureDesc source;
        source.width = source.height = kSide;
        source.format = kFloatFormat;
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        // Texture creation belongs on the render thread. Waiting for it is what lets the lambda
        // use the caller's vectors and the local description by reference; the lambda also changes
        // that description's format between the two uploads.
        EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                               EXPECT_TRUE(m_normals.CreateGL(source, rgba.data()));
                               source.format = 11;  // R32F
                               EXPECT_TRUE(m_depths.CreateGL(source, depths.data()));
                           }).value);
        // The copy supplies the size. Its format is by now the one of the depth upload, so the
        // colour format has to be set again here.
        TextureDesc colour = source;
        colour.format = colourFormat;
        colour.samples = samples;
        TextureDesc depth = colour;
        depth.format = 10;  // D32F
        target = MakeSharedRenderTarget();
        EXPECT_TRUE(target->Create("GBufferNormalDepth", samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                                   &colour, 1, &depth, 0)
                        .value);
        // Multisample textures have no filter or wrap state in GL, and setting it on one is an
        // error, so just the single-sample target gets the point samplers.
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
        // The uniform locations looked up below exist once the program is linked, so the build has
        // to finish first.
        m_program.WaitUntilReady();
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &quad);
        RenderStateSet* set = item.GetStateSet();
        set->m_program = &m_program;
        set->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        // GL writes no depth while the depth test is off. A test that passes for any value lets
        // gl_FragDepth reach the target whatever was stored there before.
        set->m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
        AddTexture(*set, 0, &m_normals, m_program.GetUniformLocation(UniformName("uNormals")),
                   &GetDefaultRenderStates()->m_pointClampSampler);
        AddTexture(*set, 1, &m_depths, m_program.GetUniformLocation(UniformName("uDepths")),
                   &GetDefaultRenderStates()->m_pointClampSampler);
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        EXPECT_TRUE(context.BeginFrame());
        context.DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
        context.EndFrame();
        // The item holds pointers to the two source textures, so it is emptied before they are
        // released.
        item.Reset();
        // No copy stays bound: a program that samples the target through the wrong sampler
        // type finds nothing rather than the same texels.
        EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                               m_normals.Release();
                               m_depths.Release();
                           }).value);
    }

    // A shared handle: a test assigns it to a pass's input slot, and the target then lives for as
    // long as either side holds it.
    RenderTargetHandle target;

private:
    Texture2D_OGL m_normals{"ColourImageSource"};
    Texture2D_OGL m_depths{"DepthImageSource"};
    ShaderProgram_OGL m_program{"TargetFill"};
};

// The normal-depth target of the reference's normals (xyz of RGBA32F) and depths.
class NormalDepthImage : public FilledTarget {
public:
    NormalDepthImage(const std::vector<float>& normals, const std::vector<float>& depths, int32_t samples,
                     const VertexLayout& layout, const VertexBuffer_OGL& quad)
        : FilledTarget(Rgba(normals), depths, samples, kFloatFormat, layout, quad) {}

private:
    // Widens three floats per pixel to four, with alpha 0. The bound on i keeps a short reference
    // line from being read past its end; the pixels it does not cover stay zero. It is static
    // because it runs while the base class is being constructed, before this object exists.
    static std::vector<float> Rgba(const std::vector<float>& normals) {
        std::vector<float> rgba(size_t(kSide * kSide) * 4, 0.0f);
        for (size_t i = 0; i < size_t(kSide * kSide) && i * 3 + 2 < normals.size(); ++i) {
            for (size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = normals[i * 3 + c];
        }
        return rgba;
    }
};

// Each test gets a new bare renderer, so pass targets, effect switches and pooled targets do not
// carry over. SsaoMode is the exception: it lives outside the renderer, which is why both SetUp
// and TearDown store 1 in it.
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
        effects.SetEnabled(kBlurVertical, true);  // on from start-up, as in the client
        // The lookup size is deliberately unlike the 64 x 64 targets. A pass sets its own size for
        // the draw, and LookupSize() can then tell whether it put 640 x 360 back.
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

    // Reads the viewport size the effect block currently holds, so a test can compare it before
    // and after a frame.
    std::array<float, 2> LookupSize() {
        return static_cast<ViewportLookupScale&>(renderer->EffectBlocks().GetBlock(EFFECT_VIEWPORTLOOKUPSCALE)).Size();
    }

    // The viewport is appended and does not replace earlier ones, so a second call on the same
    // view leaves two in the list, of which the pass takes the last.
    static void SetView(RenderViewDesc& view, const Matrix4x4& projection) {
        view.camera.projection = projection;
        Viewport viewport;
        viewport.width = viewport.height = kSide;
        viewport.farDepth = 1.0f;
        view.viewports.PushBack(viewport);
    }

    // Builds the program the pass must ask for with these switches before the frame that
    // draws: the viewport scale, MSAA over a multisample image, the vertical blur direction.
    void Warm(uint32_t number, bool multisample, bool vertical) {
        EffectBlockSet& effects = renderer->EffectBlocks();
        EffectMask wanted;
        wanted.Set(EFFECT_VIEWPORTLOOKUPSCALE);
        if (multisample) wanted.Set(EFFECT_MSAA);
        if (vertical) wanted.Set(kBlurVertical);
        // A program can only be asked for with switches that are on. Were one of them off, the
        // entry built here would not be the one the pass looks up. A failing ASSERT leaves this
        // helper but not the test that called it.
        ASSERT_EQ(effects.EnabledMask() & wanted, wanted);
        ShaderProgramEntryPtr entry = renderer->Shaders().GetProgram(number, &effects, wanted.words,
                                                                     &renderer->AmbientOcclusionPass().quadLayout, 0, -1);
        ASSERT_TRUE(entry);
        // Waiting here means that the frame finds the program already built, so its draw count
        // does not depend on how long compiling takes.
        entry->program.WaitUntilReady();
        ASSERT_EQ(entry->program.GetState(), ProgramState::Ready) << number << "\n" << entry->program.GetLastError();
    }

    // One frame of the pass over the view; the draws it made.
    uint32_t RenderFrame(RenderViewDesc& view) {
        SsaoPass& pass = renderer->AmbientOcclusionPass();
        EffectBlockSet& effects = renderer->EffectBlocks();
        RenderItem item;
        EXPECT_TRUE(pass.PrepareWork(item, Context(), effects, view, nullptr));
        // The draw counter is read through the context on either side of Render, inside the same
        // frame, so that the difference holds the pass's own draws. The subtraction is done after
        // EndFrame, when both readings have been taken.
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

// One row of the comparison table: how the pass is set up, which reference line its image must
// match and how many draws it may take.
struct OcclusionCase {
    const char* name;
    uint32_t mode;
    // Stored in the pass's enabled flag, which asks for the blur and matters in mode 2 alone: the
    // mode 1 rows set it and still expect a single draw.
    bool blur;
    int32_t format;
    int32_t samples;
    const char* expected;  // the reference line
    // The occlusion draw alone is 1; with the blur's two directions it is 3.
    uint32_t draws;
    bool lent = false;  // the normals and depth lent as a world frame's scene target, none of its own
};

class OcclusionImageGL : public ScreenSpaceGL, public ::testing::WithParamInterface<OcclusionCase> {};

// Draws one frame per table row and compares the red channel with python's result for the same
// input. The programs are built before the frame, the input goes into one of the pass's two slots,
// and the state the pass must restore is checked before the pixels.
TEST_P(OcclusionImageGL, TheImageEqualsTheReferencePorts) {
    const OcclusionCase& c = GetParam();
    if (c.samples > 1 && !s_device->m_hasMultisampleTextures) GTEST_SKIP() << "no multisample textures";
    const auto& reference = OcclusionReference();
    const std::vector<float>& expected = reference.at(c.expected);
    // Marks the pixels whose result can jump when a coordinate rounds the other way. GPU and
    // python may differ there without either being wrong, so they are left out of the comparison.
    const std::vector<float>& edges = reference.at(std::string(c.expected) + "-edge");
    ASSERT_EQ(expected.size(), size_t(kSide * kSide));
    SsaoPass& pass = renderer->AmbientOcclusionPass();
    NormalDepthImage image(reference.at("normal"), reference.at("depth"), c.samples, pass.quadLayout,
                           pass.blitter.GetPlainBuffer());
    // Only one of the two slots is filled per case, so the lent row shows that the pass can read
    // the scene target when it has no normal-depth target of its own.
    pass.normalDepthTarget = c.lent ? nullptr : image.target;
    pass.lentSceneTarget = c.lent ? image.target : nullptr;
    pass.ssaoTarget = test::MakeTarget(kSide, kSide, c.format);
    renderer->Ssao().enabled = c.blur;
    SsaoMode.store(c.mode);
    // These must be the very entries the frame will use: mode 1 selects the normal program and
    // mode 2 the horizon one, and the blur needs an entry for each direction.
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

    pass.lentSceneTarget.reset();
    const std::vector<float> pixels = test::ReadFloatPixels(Context(), *pass.ssaoTarget, kSide, kSide);
    // R8 stores steps of 1/255, so two steps, about 0.0078, are allowed for rounding in the
    // program and in the target. Float targets are held to 1e-4.
    const float tolerance = c.format == kR8Format ? 2.0f / 255.0f : 1e-4f;
    int compared = 0, mismatched = 0, sky = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Depth 1 means that no geometry was drawn. Such pixels must be exactly 1 in all modes and
        // formats, and they are checked before the edge test can skip them.
        if (reference.at("depth")[i] == 1.0f) {
            ++sky;
            EXPECT_EQ(pixels[i * 4], 1.0f) << "sky pixel " << i;
        }
        if (edges[i] != 0.0f) continue;
        ++compared;
        // The short circuit counts a pixel only when it is out of tolerance, and just the first
        // eight are printed. The total is checked after the loop, so later mismatches still fail
        // the test.
        if (std::fabs(pixels[i * 4] - expected[i]) > tolerance && ++mismatched <= 8) {
            ADD_FAILURE() << c.name << " pixel (" << i % kSide << ", " << i / kSide << "): " << pixels[i * 4]
                          << " expected " << expected[i];
        }
    }
    EXPECT_EQ(mismatched, 0);
    // More than 3686 of the 4096 pixels have to be compared. Without this bound a reference that
    // marked nearly everything as an edge would let any image pass.
    EXPECT_GT(compared, kSide * kSide * 9 / 10) << "a rounding step moves too few pixels to skip";
    EXPECT_GT(sky, 0);
}

// The 4-sample rows use the same reference lines as the single-sample ones, since the input holds
// one value in all samples of a pixel. A difference between the two would come from the
// multisample variant of the program.
INSTANTIATE_TEST_SUITE_P(
    Cases, OcclusionImageGL,
    ::testing::Values(OcclusionCase{"normal float", 1, true, kFloatFormat, 1, "ssao-float", 1},
                      OcclusionCase{"normal r8", 1, true, kR8Format, 1, "ssao-r8", 1},
                      OcclusionCase{"normal float 4 samples", 1, true, kFloatFormat, 4, "ssao-float", 1},
                      OcclusionCase{"horizon float", 2, false, kFloatFormat, 1, "hbao-float", 1},
                      OcclusionCase{"horizon r8", 2, false, kR8Format, 1, "hbao-r8", 1},
                      OcclusionCase{"horizon float 4 samples", 2, false, kFloatFormat, 4, "hbao-float", 1},
                      OcclusionCase{"horizon float lent", 2, false, kFloatFormat, 1, "hbao-float", 1, true},
                      OcclusionCase{"blurred float", 2, true, kFloatFormat, 1, "blur-float", 3},
                      OcclusionCase{"blurred r8", 2, true, kR8Format, 1, "blur-r8", 3},
                      OcclusionCase{"blurred r8 4 samples", 2, true, kR8Format, 4, "blur-r8", 3}),
    [](const ::testing::TestParamInfo<OcclusionCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts letters, digits and underscores in a parameter name, so the spaces of
        // the table's names are replaced.
        for (char& ch : name) {
            if (ch == ' ') ch = '_';
        }
        return name;
    });

// The texels of a 4 x 4 float texture, read back on the render thread.
std::vector<float> ReadNoise(DeferredRenderContext_OGL& context, const Texture_OGL& texture, GLenum format,
                             int components) {
    // Filled with -1 so that a read that never happens shows up as wrong values and not as
    // plausible zeros.
    std::vector<float> texels(size_t(16 * components), -1.0f);
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
                        glPixelStorei(GL_PACK_ALIGNMENT, 1);
                        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_FLOAT, texels.data());
                        // The raw bind above bypasses the context's own binding calls, so the
                        // texture that was bound before is put back for later draws.
                        RestoreActiveTextureBinding();
                    })
                    .value);
    return texels;
}

TEST_F(ScreenSpaceGL, TheNoiseTexturesHoldTheTableAndTheGeneratorsTexels) {
    SsaoPass& pass = renderer->AmbientOcclusionPass();
    ASSERT_TRUE(pass.offsetNoiseTexture.IsCreated());
    ASSERT_TRUE(pass.rotationNoiseTexture.IsCreated());
    EXPECT_EQ(pass.offsetNoiseTexture.GetName(), "Texture2D");
    EXPECT_EQ(pass.offsetNoiseTexture.GetDesc().format, SsaoPass::kOffsetNoiseFormat);
    EXPECT_EQ(pass.rotationNoiseTexture.GetDesc().format, SsaoPass::kRotationNoiseFormat);
    const std::vector<float> offsets = ReadNoise(Context(), pass.offsetNoiseTexture, GL_RG, 2);
    // The table's decimal values as float32, bit for bit.
    const float table[32] = {0.0643006414f, 0.499473989f, 0.754730523f, 0.470394403f, 0.917082727f, 0.669971049f,
                             0.750094295f,  0.909873724f, 0.489370346f, 0.487404943f, 0.516263187f, 0.167334691f,
                             0.485000849f,  0.557228208f, 0.59648335f,  0.795701504f, 0.221382767f, 0.437881052f,
                             0.618153334f,  0.480939627f, 0.253275156f, 0.374922216f, 0.961525023f, 0.360171288f,
                             0.633285582f,  0.312503576f, 0.03387364f,  0.210884213f, 0.496586829f, 0.119688496f,
                             0.336636335f,  0.948734462f};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(offsets[size_t(i)], table[i]) << i;

    const std::vector<float> rotations = ReadNoise(Context(), pass.rotationNoiseTexture, GL_RGB, 3);
    const auto noise = LoadReference("noise");
    const std::vector<float>& expected = noise.at("rotation");
    // Sixteen texels of three components each.
    ASSERT_EQ(expected.size(), 48u);
    for (size_t i = 0; i < 48; ++i) EXPECT_NEAR(rotations[i], expected[i], 1e-6) << i;
    // The first texel is also compared with literal numbers, so a mistake shared by the script and
    // the generator would not go unnoticed.
    EXPECT_NEAR(rotations[0], 0.982520f, 1e-6);
    EXPECT_NEAR(rotations[1], 0.186155f, 1e-6);
    EXPECT_NEAR(rotations[2], 0.247085f, 1e-6);

    // Lost, then reset: made again.
    pass.OnDeviceLost();
    EXPECT_FALSE(pass.offsetNoiseTexture.IsCreated());
    pass.OnDeviceReset(1);
    ASSERT_TRUE(Context().BeginFrame());
    Context().EndFrame();
    EXPECT_TRUE(pass.rotationNoiseTexture.IsCreated());
    // Exact equality, not a tolerance: rebuilding has to start the generator from the same state
    // again. One that carried on from where it stopped would produce other rotations after a
    // device reset.
    EXPECT_EQ(ReadNoise(Context(), pass.rotationNoiseTexture, GL_RGB, 3), rotations);
}

// A 64 x 64 RGBA32F target cleared to a grey, so what a frame leaves can be told apart.
RenderTargetHandle GreyTarget(DeferredRenderContext_OGL& context) {
    RenderTargetHandle target = test::MakeTarget(kSide, kSide, kFloatFormat);
    EXPECT_TRUE(context.BeginFrame());
    // 0.25 is exact in a float, so a target that was not touched can be compared for equality. It
    // also differs from the 1 that the pass writes for sky or when it clears.
    context.ClearRenderTargetColour(target.get(), 0.25f, 0.25f, 0.25f, 0.25f);
    context.EndFrame();
    return target;
}

TEST_F(ScreenSpaceGL, TheModesDrawTheirSequencesAndPutTheViewportSizeBack) {
    const auto& reference = OcclusionReference();
    SsaoPass& pass = renderer->AmbientOcclusionPass();
    NormalDepthImage image(reference.at("normal"), reference.at("depth"), 1, pass.quadLayout,
                           pass.blitter.GetPlainBuffer());
    pass.normalDepthTarget = image.target;
    RenderViewDesc view;
    SetView(view, MatrixOf(reference.at("projection")));
    // Built ahead so that the first frame in mode 2 draws, and so that this program is already
    // part of the entry count taken below.
    Warm(SsaoPass::kHorizonProgram, false, false);

    // Mode 0 and any other: nothing drawn, the target as it was.
    for (uint32_t mode : {0u, 3u}) {
        SsaoMode.store(mode);
        pass.ssaoTarget = GreyTarget(Context());
        EXPECT_EQ(RenderFrame(view), 0u) << mode;
        EXPECT_EQ(LookupSize(), (std::array<float, 2>{640.0f, 360.0f})) << mode;
        const std::vector<float> pixels = test::ReadFloatPixels(Context(), *pass.ssaoTarget, kSide, kSide);
        EXPECT_EQ(pixels[0], 0.25f) << mode;
        // The middle of the array is 16384 / 2 = 8192, the red value of the first pixel in row 32,
        // so the check is not confined to the corner.
        EXPECT_EQ(pixels[pixels.size() / 2], 0.25f) << mode;
    }

    // Mode 2 without the blur flag: one draw, and the blur program is never asked for.
    SsaoMode.store(2);
    renderer->Ssao().enabled = false;
    // The horizon program is already in the count. A larger number after the frame would mean that
    // the pass had asked for another program, such as the blur, although it was switched off.
    const size_t entries = renderer->Shaders().EntryCount();
    EXPECT_EQ(RenderFrame(view), 1u);
    EXPECT_EQ(renderer->Shaders().EntryCount(), entries);
    EXPECT_FALSE(pass.programEffectMask.Test(kBlurVertical));
    for (const RenderTargetManager::Entry& entry : renderer->RenderTargets().GetEntries()) {
        // An entry may have no target; it is then compared as an empty name and the null handle is
        // not dereferenced.
        EXPECT_NE(entry.target ? entry.target->GetName() : "", std::string(SsaoPass::kBlurTargetName));
    }

    // With it: three draws, the temporary target back in the pool; the vertical switch is on
    // after the frame and off again at the start of the next.
    renderer->Ssao().enabled = true;
    Warm(SsaoPass::kBlurProgram, false, false);
    Warm(SsaoPass::kBlurProgram, false, true);
    EXPECT_EQ(RenderFrame(view), 3u);
    EXPECT_TRUE(pass.programEffectMask.Test(kBlurVertical));
    EXPECT_EQ(LookupSize(), (std::array<float, 2>{640.0f, 360.0f}));
    int pooled = 0;
    for (const RenderTargetManager::Entry& entry : renderer->RenderTargets().GetEntries()) {
        if (entry.target && entry.target->GetName() == SsaoPass::kBlurTargetName) {
            ++pooled;
            // A count of one means that the manager's own handle is the last one, so the target
            // can be handed out again. A handle kept by the pass would make it two.
            EXPECT_EQ(entry.target.use_count(), 1) << "given back";
        }
    }
    EXPECT_EQ(pooled, 1);
    SsaoMode.store(1);
    Warm(SsaoPass::kNormalProgram, false, false);
    // The vertical switch was still on after the blurred frame. This frame has no blur, so finding
    // the bit clear afterwards shows that the pass resets it when it starts and not just before
    // its next blur.
    EXPECT_EQ(RenderFrame(view), 1u);
    EXPECT_FALSE(pass.programEffectMask.Test(kBlurVertical));
}

TEST_F(ScreenSpaceGL, MissingInputsClearToWhiteOrDrawNothing) {
    SsaoPass& pass = renderer->AmbientOcclusionPass();
    RenderViewDesc view;
    SetView(view, Matrix4x4::Identity());
    EffectBlockSet& effects = renderer->EffectBlocks();
    RenderItem item;
    // No targets: no work.
    EXPECT_FALSE(pass.PrepareWork(item, Context(), effects, view, nullptr));
    pass.ssaoTarget = GreyTarget(Context());
    EXPECT_FALSE(pass.PrepareWork(item, Context(), effects, view, nullptr)) << "no normal-depth target";

    // A normal-depth target without its textures: the image is cleared to white.
    pass.normalDepthTarget = MakeSharedRenderTarget();
    // PrepareWork asks only that the target object exists. That it holds no textures is dealt with
    // in Render, which then clears and does not draw.
    ASSERT_TRUE(pass.PrepareWork(item, Context(), effects, view, nullptr));
    ASSERT_TRUE(Context().BeginFrame());
    pass.Render(*renderer, item, effects, view, nullptr);
    Context().EndFrame();
    item.Reset();
    std::vector<float> pixels = test::ReadFloatPixels(Context(), *pass.ssaoTarget, kSide, kSide);
    EXPECT_EQ(pixels[0], 1.0f);
    // The last value is the alpha of the last pixel, so with the first red value this covers both
    // ends of the image and two channels. The target began at 0.25, so the white comes from the
    // pass.
    EXPECT_EQ(pixels[pixels.size() - 1], 1.0f);

    // A view without viewports: no work, rather than a viewport read from an empty list.
    RenderViewDesc empty;
    RenderItem other;
    EXPECT_FALSE(pass.PrepareWork(other, Context(), effects, empty, nullptr));
    // The view's last viewport becomes the item's only one.
    Viewport second;
    second.x = 8;
    second.width = 16;
    second.height = 32;
    // The view already has the 64 x 64 viewport from SetView. The new one differs from it in x,
    // width and height, so the values checked below tell which of the two was taken.
    view.viewports.PushBack(second);
    ASSERT_TRUE(pass.PrepareWork(other, Context(), effects, view, nullptr));
    ASSERT_EQ(other.GetTargetSetup()->m_viewports.Size(), 1u);
    EXPECT_EQ(other.GetTargetSetup()->m_viewports[0].x, 8);
    EXPECT_EQ(other.GetTargetSetup()->m_viewports[0].height, 32);
    other.Reset();
}

// The bytes of a GL buffer, read back on the render thread.
std::vector<uint8_t> ReadBuffer(DeferredRenderContext_OGL& context, uint32_t name, size_t bytes) {
    // The fill byte makes a read that falls short stand out in the comparison.
    std::vector<uint8_t> data(bytes, 0xEE);
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        // The copy-read binding point takes no part in drawing, so this leaves the
                        // vertex and index buffer bindings alone.
                        glBindBuffer(GL_COPY_READ_BUFFER, name);
                        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes), data.data());
                        glBindBuffer(GL_COPY_READ_BUFFER, 0);
                    })
                    .value);
    return data;
}

// Covers the pass from its buffers to its pixels: the box geometry byte for byte, the rebuild
// after device loss, the order of the cascade matrices, and one draw into a target with known
// colour and depth. The input slot starts empty, and the test fills it itself.
TEST_F(ScreenSpaceGL, CascadeSelectionWritesEachCascadesValueIntoRedOnly) {
    const auto reference = LoadReference("cascades");
    CascadeSelectionPass& pass = renderer->ShadowCascadeSelection();
    EXPECT_FALSE(pass.inputTarget) << "the renderer never fills its slot";
    EXPECT_TRUE(pass.IsRegistered());

    // The geometry as the script lays it out.
    std::vector<uint8_t> vertices, indices;
    for (float b : reference.at("vertices")) vertices.push_back(uint8_t(b));
    for (float i : reference.at("indices")) {
        // Each index becomes two bytes, low byte first, to match the memory of the 16-bit index
        // buffer. For example, 258 is stored as 2 and 1.
        const uint16_t index = uint16_t(i);
        indices.push_back(uint8_t(index & 0xFF));
        indices.push_back(uint8_t(index >> 8));
    }
    ASSERT_EQ(vertices.size(), 512u);
    // 288 bytes are 144 indices of two bytes.
    ASSERT_EQ(indices.size(), 288u);
    ASSERT_NE(pass.vertexBuffer.GetName(), 0u);
    ASSERT_NE(pass.indexBuffer.GetName(), 0u);
    EXPECT_EQ(pass.indexBuffer.m_indexType, GL_UNSIGNED_SHORT);
    EXPECT_EQ(ReadBuffer(Context(), pass.vertexBuffer.GetName(), 512), vertices);
    EXPECT_EQ(ReadBuffer(Context(), pass.indexBuffer.GetName(), 288), indices);
    EXPECT_EQ(pass.vertexLayout.m_streamCount, 1u);

    // Reset phase 2 changes nothing; loss and phase 1 build everything again.
    const uint32_t vertexName = pass.vertexBuffer.GetName();
    pass.OnDeviceReset(2);
    EXPECT_EQ(pass.vertexBuffer.GetName(), vertexName);
    pass.OnDeviceLost();
    EXPECT_EQ(pass.vertexBuffer.GetName(), 0u);
    EXPECT_EQ(pass.indexBuffer.GetName(), 0u);
    EXPECT_EQ(pass.vertexLayout.m_streamCount, 0u);
    pass.OnDeviceReset(1);
    ASSERT_NE(pass.vertexBuffer.GetName(), 0u);
    EXPECT_EQ(pass.vertexLayout.m_streamCount, 1u);
    EXPECT_EQ(ReadBuffer(Context(), pass.vertexBuffer.GetName(), 512), vertices);
    EXPECT_EQ(ReadBuffer(Context(), pass.indexBuffer.GetName(), 288), indices);

    // The cascades' boxes into the sun-shadow block; the view-projection is the identity.
    EffectBlockSet& effects = renderer->EffectBlocks();
    auto& shadows = static_cast<SunlightShadows&>(effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    const std::vector<float>& boxes = reference.at("boxes");
    // Fifteen floats per cascade: the centre, the half-extents and the three axis rows, for four
    // cascades.
    ASSERT_EQ(boxes.size(), 60u);
    for (int c = 0; c < 4; ++c) {
        const float* b = boxes.data() + 15 * c;
        OrientedBox& box = shadows.Cascades().Pass(c).cullingBox;
        box.centre = Vector3{b[0], b[1], b[2]};
        box.halfExtents = Vector3{b[3], b[4], b[5]};
        box.axes = Matrix3x3::FromRows(Vector3{b[6], b[7], b[8]}, Vector3{b[9], b[10], b[11]},
                                       Vector3{b[12], b[13], b[14]});
    }
    // Element k of the matrices is cascade 3 - k's box.
    OrientedBox fitted[4];
    for (int c = 0; c < 4; ++c) fitted[c] = shadows.Cascades().Pass(c).cullingBox;
    const auto matrices = CascadeSelectionPass::CascadeMatrices(Matrix4x4::Identity(), fitted);
    for (int k = 0; k < 4; ++k) {
        // The order is reversed: element 0 takes its centre from boxes[45], cascade 3. With an
        // identity view-projection the last row is the centre and the first row is the first axis
        // times the x half-extent, for element 0 boxes[51] * boxes[48].
        EXPECT_EQ(matrices[size_t(k)](3, 0), boxes[size_t(15 * (3 - k))]) << k;
        EXPECT_EQ(matrices[size_t(k)](0, 0), boxes[size_t(15 * (3 - k) + 6)] * boxes[size_t(15 * (3 - k) + 3)]) << k;
    }

    // A target whose colour and depth the pass must leave but for red.
    const std::vector<float>& depth = reference.at("depth");
    std::vector<float> colour(size_t(kSide * kSide) * 4);
    for (size_t i = 0; i < colour.size(); i += 4) {
        colour[i] = 0.2f;
        colour[i + 1] = 0.4f;
        colour[i + 2] = 0.6f;
        colour[i + 3] = 0.8f;
    }
    SsaoPass& quad = renderer->AmbientOcclusionPass();
    // The colour goes into an 8-bit RGBA target, where 0.2, 0.4, 0.6 and 0.8 become 51, 102, 153
    // and 204. Four different values make a write to the wrong channel visible.
    FilledTarget target(colour, depth, 1, 7, quad.quadLayout, quad.blitter.GetPlainBuffer());
    pass.inputTarget = target.target;
    // The program is requested with an empty effect mask, whatever effects the fixture has
    // switched on.
    const uint64_t none[2] = {0, 0};
    ShaderProgramEntryPtr entry = renderer->Shaders().GetProgram(22, &effects, none, &pass.vertexLayout, 0, -1);
    ASSERT_TRUE(entry);
    entry->program.WaitUntilReady();
    ASSERT_EQ(entry->program.GetState(), ProgramState::Ready) << entry->program.GetLastError();

    RenderViewDesc view;
    RenderItem item;
    ASSERT_TRUE(pass.PrepareWork(item, Context(), effects, view, nullptr));
    ASSERT_EQ(item.GetTargetSetup()->m_viewports.Size(), 1u);
    // The view has no viewports here. Unlike the occlusion pass, this one still accepts the work
    // and takes the size from its target.
    EXPECT_EQ(item.GetTargetSetup()->m_viewports[0].width, kSide);
    uint32_t before = 0, after = 0;
    ASSERT_TRUE(Context().BeginFrame());
    Context().Run([&](DeferredRenderContext_OGL& c) { before = c.Immediate().m_stats.m_drawCalls; });
    pass.Render(*renderer, item, effects, view, nullptr);
    Context().Run([&](DeferredRenderContext_OGL& c) { after = c.Immediate().m_stats.m_drawCalls; });
    Context().EndFrame();
    item.Reset();
    EXPECT_EQ(after - before, 1u);

    const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), pass.inputTarget.get(), kSide, kSide);
    const std::vector<float>& expect = reference.at("expect");
    ASSERT_GT(expect.size(), 3000u);
    int seen[5] = {};
    // The reference holds triples of x, y and cascade, with -1 for a pixel inside no box.
    for (size_t e = 0; e + 2 < expect.size(); e += 3) {
        const int x = int(expect[e]), y = int(expect[e + 1]), cascade = int(expect[e + 2]);
        const test::Pixel p = test::At(pixels, kSide, x, y);
        // Cascade c writes 1 - c/4, so cascades 0 to 3 read 255, 191, 128 and 64. A pixel in no
        // cascade keeps the 51 it was filled with.
        const int red = cascade < 0 ? 51 : int(std::lround(255.0 * (1.0 - cascade / 4.0)));
        EXPECT_NEAR(int(p[0]), red, 1) << "(" << x << ", " << y << ") cascade " << cascade;
        EXPECT_NEAR(int(p[1]), 102, 1);
        EXPECT_NEAR(int(p[2]), 153, 1);
        EXPECT_NEAR(int(p[3]), 204, 1);
        ++seen[cascade + 1];
    }
    // Slot 0 counts the pixels outside the boxes and slots 1 to 4 the cascades. Each needs more
    // than 50, so that no value above goes untested.
    for (int c = 0; c < 5; ++c) EXPECT_GT(seen[c], 50) << "cascade " << c - 1 << " covers pixels";

    // The pass is given this depth to test against, so a write would alter the very image later
    // passes read. A 32-bit float depth returns what was stored, which allows exact equality.
    std::vector<float> stored(size_t(kSide * kSide), -1.0f);
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        glBindTexture(GL_TEXTURE_2D, target.target->GetDepthTexture()->GetGLName());
                        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, stored.data());
                        RestoreActiveTextureBinding();
                    })
                    .value);
    EXPECT_EQ(stored, depth) << "the depth is never written";
}

TEST_F(ScreenSpaceGL, EveryMaskOfTheScreenSpaceProgramsValidatesAndLinks) {
    const VertexLayout& quad = renderer->AmbientOcclusionPass().quadLayout;
    const VertexLayout& boxes = renderer->ShadowCascadeSelection().vertexLayout;
    for (uint32_t program : {17u, 18u, 19u, 22u, 23u}) {
        // Several masks can produce the same text. The set keeps each pair from being compiled
        // twice, across both settings of the uniform-buffer flag, and its size afterwards is the
        // number of distinct variants.
        std::set<std::pair<std::string, std::string>> seen;
        for (bool ubo : {true, false}) {
            // The flag can be switched off for the second round but is not forced on where the
            // device lacks uniform buffers; both rounds then produce the same texts and the second
            // adds nothing.
            test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers,
                                             ubo && GetRenderDevice()->m_hasUniformBuffers);
            for (const auto& [name, mask] : test::MaskTable(program)) {
                const std::string vs = test::VertexText(program, mask.data());
                const std::string fs = test::FragmentText(program, mask.data());
                if (!seen.insert({vs, fs}).second) continue;
                std::string output;
                // Each pair is checked twice, by the validator on the text and then by the driver
                // through a real link, since one may accept what the other rejects.
                EXPECT_EQ(test::ValidateLinked(vs, fs, output), 0)
                    << "program " << program << " " << name << " ubo " << ubo << "\n" << output;
                ShaderProgram_OGL linked{"ScreenSpaceLink"};
                // Program 22 draws the cascade boxes and needs their vertex layout; the others
                // draw the full-screen quad.
                linked.CreateFromSource(vs, fs, program == 22 ? boxes : quad, 0);
                linked.WaitUntilReady();
                EXPECT_EQ(linked.GetState(), ProgramState::Ready)
                    << "program " << program << " " << name << " ubo " << ubo << "\n" << linked.GetLastError();
            }
        }
        // Every subset of the optional keys writes its own text.
        EXPECT_GE(seen.size(), program == 22 ? 1u : program == 17 ? 8u : 4u) << program;
    }
}

TEST_F(ScreenSpaceGL, TheDeferredShadowPassDrawsOnlyWithItsOutputAndSendsTheViewSpaceSun) {
    DeferredShadowPass& pass = renderer->DeferredShadows();
    EffectBlockSet& effects = renderer->EffectBlocks();
    RenderViewDesc view;
    RenderItem item;
    // As the renderer builds it: no output target, no work.
    EXPECT_FALSE(pass.outputTarget);
    EXPECT_FALSE(pass.PrepareWork(item, Context(), effects, view, nullptr));
    const std::string names[3] = {pass.uniformDescs[0].name, pass.uniformDescs[1].name, pass.uniformDescs[2].name};
    EXPECT_EQ(names[0], "uCustomProjectionMatrix");
    EXPECT_EQ(names[1], "uSceneInvProjSunlightViewMatrix");
    EXPECT_EQ(names[2], "uInvViewSpaceSunDirection");

    effects.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    ASSERT_TRUE(effects.IsEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    auto& sun = static_cast<Sunlight&>(effects.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    sun.SetDirection({0.0f, -1.0f, 0.0f}, 0, 0);  // towards the sun: +y

    const auto& reference = OcclusionReference();
    NormalDepthImage image(reference.at("normal"), reference.at("depth"), 1, pass.quadLayout,
                           pass.blitter.GetPlainBuffer());
    pass.sourceTarget = image.target;
    // The R8 target of a screen's size the renderer does not make.
    pass.outputTarget = test::MakeTarget(kSide, kSide, kR8Format);
    // The pass combines the enabled effects with the ones it uses in this way. The same mask is
    // built here so that the program made ready is the one its draw looks up.
    const EffectMask requested = effects.EnabledMask() & pass.usedEffects;
    ShaderProgramEntryPtr entry =
        renderer->Shaders().GetProgram(DeferredShadowPass::kProgram, &effects, requested.words, &pass.quadLayout, 0, -1);
    ASSERT_TRUE(entry);
    entry->program.WaitUntilReady();
    ASSERT_EQ(entry->program.GetState(), ProgramState::Ready) << entry->program.GetLastError();

    // The direction the pass sends for a view: the sun through the view's rotation, normalised;
    // a view that maps it to nothing sends zero.
    struct SunCase {
        const char* name;
        Matrix4x4 view;
        Vector3 expected;
    };
    Matrix4x4 flattened;  // y goes to nothing
    // A default matrix is the identity, so replacing rows is enough to describe each view.
    flattened.SetRow(1, Vector4{0.0f, 0.0f, 0.0f, 0.0f});
    Matrix4x4 turned;  // y to 2z, z to -2y: a quarter turn about x, scaled by 2
    turned.SetRow(1, Vector4{0.0f, 0.0f, 2.0f, 0.0f});
    turned.SetRow(2, Vector4{0.0f, -2.0f, 0.0f, 0.0f});
    // The sun is at (0, 1, 0), so each view's second row is the unnormalised result. Turned gives
    // (0, 0, 2), scaled to (0, 0, 1). Flattened gives length zero, where dividing by the length
    // would produce NaN, and the expected answer is the zero vector.
    for (const SunCase& c : {SunCase{"flattened", flattened, {0.0f, 0.0f, 0.0f}},
                             SunCase{"turned", turned, {0.0f, 0.0f, 1.0f}},
                             SunCase{"identity", Matrix4x4::Identity(), {0.0f, 1.0f, 0.0f}}}) {
        const Vector3 d = DeferredShadowPass::ViewSpaceSunDirection(sun.BlockData(), c.view);
        EXPECT_EQ(d.x, c.expected.x) << c.name;
        EXPECT_EQ(d.y, c.expected.y) << c.name;
        EXPECT_EQ(d.z, c.expected.z) << c.name;
        view.camera.view = c.view;
        RenderItem draw;
        ASSERT_TRUE(pass.PrepareWork(draw, Context(), effects, view, nullptr)) << c.name;
        ASSERT_EQ(draw.GetTargetSetup()->m_viewports.Size(), 1u);
        // The view was given no viewport, so the size comes from the output target.
        EXPECT_EQ(draw.GetTargetSetup()->m_viewports[0].width, kSide);
        uint32_t before = 0, after = 0;
        ASSERT_TRUE(Context().BeginFrame());
        Context().Run([&](DeferredRenderContext_OGL& ctx) { before = ctx.Immediate().m_stats.m_drawCalls; });
        pass.Render(*renderer, draw, effects, view, nullptr);
        Context().Run([&](DeferredRenderContext_OGL& ctx) { after = ctx.Immediate().m_stats.m_drawCalls; });
        Context().EndFrame();
        draw.Reset();
        EXPECT_EQ(after - before, 1u) << c.name;
        EXPECT_EQ(LookupSize(), (std::array<float, 2>{640.0f, 360.0f})) << c.name;
    }
    // Without sun shadows every pixel is unshadowed.
    const std::vector<float> pixels = test::ReadFloatPixels(Context(), *pass.outputTarget, kSide, kSide);
    // Dividing by four channels, the indices are pixels 0, 2048 and 4095: the first pixel, the
    // start of row 32 and the last pixel.
    for (size_t i : {size_t(0), pixels.size() / 8, pixels.size() / 4 - 1}) EXPECT_EQ(pixels[i * 4], 1.0f) << i;
    pass.outputTarget.reset();
    EXPECT_FALSE(pass.PrepareWork(item, Context(), effects, view, nullptr));
    item.Reset();
}

// Shadow map units away from the pass's own 0 and 1.
class SunShadowUnits final : public TextureSlotAllocator {
public:
    // Ids other than the two shadow maps get -1, meaning no unit.
    int32_t AcquireTextureSlot(uint32_t id) override {
        return id == SunlightShadows::kShadowMapSlotId ? 4 : id == SunlightShadows::kTranslucencySlotId ? 5 : -1;
    }
};

// The pass over the reference's normal-depth image seen through deferred_shadow_reference.py's
// camera, with the sun-shadow block's buffer holding python's block and its atlas python's depth
// tiles (the light view the identity a quality level starts with): at every shader quality and
// both cascade counts the R8 red channel equals python's port within one step, and pixels without
// geometry keep the clear value. The low and medium qualities pick the cascade by sphere around
// the world position the program passes, (0, 0, 0, 0), so every pixel with geometry reads one
// texel at depth 0 and stays unshadowed; the high and ultra ones select by map coordinates from
// the light-view position, so python's tiles shadow part of the floor and the wall. A 4-sample
// image gives the same through the multisample variants, and the debug variant writes python's
// cascade colours.
TEST_F(ScreenSpaceGL, TheDeferredShadowPassWritesThePortsAttenuationPerQualityAndCascadeCount) {
    if (!s_device->m_hasUniformBuffers || !s_device->m_hasShadowSamplers) GTEST_SKIP() << "no uniform buffers";
    DeferredShadowPass& pass = renderer->DeferredShadows();
    EffectBlockSet& effects = renderer->EffectBlocks();
    TextureSlotAllocator* savedSlots = effects.TextureSlots();
    // The allocator is on this test's stack, while the effect set lives until TearDown. The saved
    // one is therefore put back at the end of the test.
    SunShadowUnits units;
    effects.SetTextureSlots(&units);
    auto made = std::make_unique<SunlightShadows>(renderer.get(), &effects);
    // Taken before the pointer is moved into the effect set. The move passes on ownership and
    // leaves the object where it is, so the reference stays valid for as long as the set keeps the
    // block.
    SunlightShadows& sun = *made;
    effects.ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::move(made), true);
    sun.SetDeviceServices(&renderer->RenderTargets(), nullptr);
    ASSERT_TRUE(sun.Update());
    ASSERT_TRUE(sun.SetQualityLevel(0));
    // The python port assumes an identity light view, so anything else would make its expected
    // values meaningless.
    ASSERT_EQ(sun.ViewBlockData(), Matrix4x4::Identity());
    const int32_t size = sun.Cascades().AtlasSize();
    Texture_OGL* map = sun.Cascades().GetShadowMapTexture();
    ASSERT_NE(map, nullptr);
    ASSERT_GT(size, 0);

    const auto& ref = OcclusionReference();
    int status = -1;
    // The atlas size is known only after the quality level is set, and it is passed on so that the
    // script's tiles and block fit this atlas.
    std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                "/tests/deferred_shadow_reference.py " + std::to_string(size),
                                            &status));
    ASSERT_EQ(status, 0);
    std::map<std::string, std::vector<float>> lines;
    std::vector<std::pair<std::string, std::vector<float>>> expects;
    std::map<std::string, std::vector<float>> colours;
    for (std::string line; std::getline(out, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        const std::string kind = name;
        // These lines carry a quality and a cascade count after the first word. Together they form
        // the key, for example "HIGH 4", which drawOnce later takes apart again.
        if (kind == "expect" || kind == "colour") {
            std::string quality;
            int count = 0;
            fields >> quality >> count;
            name = quality + " " + std::to_string(count);
        }
        std::vector<float> values;
        for (double v; fields >> v;) values.push_back(float(v));
        if (kind == "expect") {
            expects.emplace_back(name, std::move(values));
        } else if (kind == "colour") {
            colours[name] = std::move(values);
        } else {
            lines[name] = std::move(values);
        }
    }
    // Four qualities times two cascade counts.
    ASSERT_EQ(colours.size(), 8u);
    ASSERT_EQ(expects.size(), 8u);
    ASSERT_EQ(lines["block4"].size(), 164u);
    ASSERT_EQ(lines["block2"].size(), 164u);
    const std::vector<float>& tile = lines["tile"];
    // The side of a tile in texels, followed by 16 x 16 tile depths.
    ASSERT_EQ(tile.size(), 257u);
    const int32_t blockSide = int32_t(tile[0]);

    // The atlas's depths: python's tiles of blockSide texels.
    std::vector<float> depths(size_t(size) * size_t(size));
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            // The pattern repeats every 16 tiles in both directions. With a tile side of 8, for
            // example, texel (20, 9) lies in column 2 and row 1 and reads tile[1 + 16 + 2].
            depths[size_t(y) * size_t(size) + size_t(x)] = tile[1 + size_t((y / blockSide % 16) * 16 + x / blockSide % 16)];
        }
    }
    std::vector<float> back(depths.size(), -1.0f);
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        glBindTexture(GL_TEXTURE_2D, map->GetGLName());
                        // The update writes into the existing storage, so the texture object the
                        // shadow block refers to stays the same. Reading it back at once shows
                        // whether the upload took effect before any pass depends on it.
                        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, back.data());
                        glBindTexture(GL_TEXTURE_2D, 0);
                    })
                    .value);
    for (size_t i : {size_t(0), depths.size() / 3, depths.size() - 1}) {
        ASSERT_NEAR(back[i], depths[i], 1e-4f) << "the atlas holds the tiles, texel " << i;
    }

    effects.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    effects.SetEnabled(EFFECT_SUNLIGHT_SHADOWS, true);
    effects.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    auto* transforms = dynamic_cast<ViewTransforms*>(&effects.GetBlock(EFFECT_VIEW_TRANSFORMS));
    // The slot may hold a block of another type, in which case the cast gives null and a real one
    // is installed. Its raw pointer is taken before ownership moves to the effect set.
    if (transforms == nullptr) {
        auto block = std::make_unique<ViewTransforms>(renderer.get(), &effects);
        transforms = block.get();
        effects.ReplaceBlockForTest(EFFECT_VIEW_TRANSFORMS, std::move(block), true);
    }
    ASSERT_TRUE(transforms->Update());
    const std::vector<float>& planes = lines["near"];
    ASSERT_EQ(planes.size(), 2u);
    RenderViewDesc view;
    view.camera.view = MatrixOf(lines["view"]);
    view.camera.projection = MatrixOf(ref.at("projection"));
    // Vectors are rows here, so the view comes first in the product.
    view.camera.viewProjection = view.camera.view * view.camera.projection;
    transforms->SetTransforms(view.camera.view, view.camera.projection, planes[0], planes[1]);

    const std::vector<float>& sky = lines["sky"];
    ASSERT_GT(sky.size(), 100u);
    const char* qualities[4] = {"LOW", "MED", "HIGH", "ULTRA"};
    // Returns the index of the quality that the name starts with, or 4 when none matches, which
    // drawOnce turns down.
    const auto qualityOf = [&](const std::string& name) {
        return int(std::find_if(std::begin(qualities), std::end(qualities),
                                [&](const char* q) { return name.rfind(q, 0) == 0; }) -
                   std::begin(qualities));
    };
    // One frame of the pass at the named quality and cascade count into the output target
    // cleared to 0.25; its pixels read back.
    const auto drawOnce = [&](const std::string& name) {
        std::vector<float> pixels;
        const int quality = qualityOf(name);
        EXPECT_LT(quality, 4);
        // ASSERT cannot be used in a lambda that returns a value. Failures return the empty vector
        // instead, and the callers stop when its size is not that of the image.
        if (quality >= 4) return pixels;
        // Exactly one of the four quality effects is left on; their ids follow one another from
        // the low one.
        for (int q = 0; q < 4; ++q) effects.SetEnabled(uint8_t(EFFECT_SHADOWS_QUALITY_LOW + q), q == quality);
        // The last character of the key is the cascade count: "LOW 4" selects block4 and "LOW 2"
        // selects block2.
        const std::vector<float>& block = lines[name.back() == '4' ? "block4" : "block2"];
        EXPECT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            glBindBuffer(GL_UNIFORM_BUFFER, sun.Buffer().GetName());
                            // Python's values go directly into the GL buffer, replacing what the
                            // class uploaded. It is done for each draw because the cascade count
                            // changes between names.
                            glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(block.size() * 4), block.data());
                            glBindBuffer(GL_UNIFORM_BUFFER, 0);
                        })
                        .value);
        const EffectMask requested = effects.EnabledMask() & pass.usedEffects;
        // Enabling a quality has an effect only if the pass lists it among the effects it uses;
        // otherwise the bit would be masked out and all four names would draw with the same
        // program.
        EXPECT_TRUE(requested.Test(uint32_t(EFFECT_SHADOWS_QUALITY_LOW + quality)));
        ShaderProgramEntryPtr entry = renderer->Shaders().GetProgram(DeferredShadowPass::kProgram, &effects,
                                                                     requested.words, &pass.quadLayout, 0, -1);
        EXPECT_TRUE(entry);
        if (!entry) return pixels;
        entry->program.WaitUntilReady();
        EXPECT_EQ(entry->program.GetState(), ProgramState::Ready) << entry->program.GetLastError();

        RenderItem draw;
        EXPECT_TRUE(pass.PrepareWork(draw, Context(), effects, view, nullptr));
        EXPECT_TRUE(Context().BeginFrame());
        // Done in the same frame, before the pass, so that pixels the program discards can be
        // recognised. In 8 bits 0.25 is 63.75, stored as 64, which is the value the sky checks
        // expect.
        Context().ClearRenderTargetColour(pass.outputTarget.get(), 0.25f, 0.25f, 0.25f, 0.25f);
        uint32_t before = 0, after = 0;
        Context().Run([&](DeferredRenderContext_OGL& c) { before = c.Immediate().m_stats.m_drawCalls; });
        pass.Render(*renderer, draw, effects, view, nullptr);
        Context().Run([&](DeferredRenderContext_OGL& c) { after = c.Immediate().m_stats.m_drawCalls; });
        Context().EndFrame();
        EXPECT_EQ(after - before, 1u);
        draw.Reset();
        pixels = test::ReadFloatPixels(Context(), *pass.outputTarget, kSide, kSide);
        EXPECT_EQ(pixels.size(), size_t(kSide * kSide) * 4);
        return pixels;
    };

    // The attenuation over a one-sample image and, where the device has them, a 4-sample one
    // read through the multisample variants.
    pass.outputTarget = test::MakeTarget(kSide, kSide, kR8Format);
    for (const int32_t samples : {1, 4}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        if (samples > 1 && !s_device->m_hasMultisampleTextures) continue;
        NormalDepthImage image(ref.at("normal"), ref.at("depth"), samples, pass.quadLayout,
                               pass.blitter.GetPlainBuffer());
        pass.sourceTarget = image.target;
        // The switch has to follow the image's sample count, because a multisample texture can
        // only be read through a multisample sampler type.
        effects.SetEnabled(EFFECT_MSAA, samples > 1);
        for (const auto& [name, expected] : expects) {
            SCOPED_TRACE(name);
            const std::vector<float> pixels = drawOnce(name);
            ASSERT_EQ(pixels.size(), size_t(kSide * kSide) * 4);
            ASSERT_GT(expected.size(), 2500u) << "most pixels with geometry are checked";
            int shaded = 0;
            for (size_t i = 0; i + 2 < expected.size(); i += 3) {
                const int x = int(expected[i]), y = int(expected[i + 1]);
                const float e = expected[i + 2];
                // Counts shadowed pixels in python's expectation, not in the image. It shows
                // whether a case exercises the shadowing at all; the image itself is judged by the
                // next line.
                shaded += e < 0.99f;
                EXPECT_NEAR(pixels[size_t(y * kSide + x) * 4], e, 1.0f / 255.0f) << "pixel " << x << ", " << y;
            }
            if (qualityOf(name) < 2) {
                EXPECT_EQ(shaded, 0) << "the cascade around (0, 0, 0, 0): one unshadowed texel";
            } else {
                EXPECT_GT(shaded, 50) << "selection by map coordinates reaches the shadowing tiles";
            }
            // The sky line holds x and y pairs. These pixels have no geometry, so the pass must
            // leave the cleared value in them.
            for (size_t i = 0; i + 1 < sky.size(); i += 2) {
                const int x = int(sky[i]), y = int(sky[i + 1]);
                EXPECT_NEAR(pixels[size_t(y * kSide + x) * 4], 64.0f / 255.0f, 1e-6f) << "sky " << x << ", " << y;
            }
        }
        pass.sourceTarget.reset();
    }

    // The debug variant into RGBA8: the selected cascade's colour in red, green and blue, alpha 1;
    // pixels without geometry keep the clear. The pass asks for the debug key once it uses it.
    effects.SetEnabled(EFFECT_MSAA, false);
    // The loop above ends with a multisample image where the device has them, so the debug variant
    // gets a fresh single-sample one, in step with the MSAA switch being off.
    NormalDepthImage image(ref.at("normal"), ref.at("depth"), 1, pass.quadLayout, pass.blitter.GetPlainBuffer());
    pass.sourceTarget = image.target;
    pass.outputTarget = test::MakeTarget(kSide, kSide, kRgba8Format);
    // The key must be among the used effects as well as enabled, since the request is the overlap
    // of the two. Both are undone at the end of the test.
    pass.usedEffects.Set(kDebugShadowCascade);
    effects.SetEnabled(uint8_t(kDebugShadowCascade), true);
    ASSERT_TRUE(effects.IsEnabled(uint8_t(kDebugShadowCascade)));
    for (const auto& [name, expected] : colours) {
        SCOPED_TRACE("debug " + name);
        const std::vector<float> pixels = drawOnce(name);
        ASSERT_EQ(pixels.size(), size_t(kSide * kSide) * 4);
        ASSERT_GT(expected.size(), 5u * 2500u);
        std::set<int> seen;
        // Five values per pixel: x, y and the three colour channels.
        for (size_t i = 0; i + 4 < expected.size(); i += 5) {
            const int x = int(expected[i]), y = int(expected[i + 1]);
            const float* p = &pixels[size_t(y * kSide + x) * 4];
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(p[c], expected[i + 2 + size_t(c)], 1.0f / 255.0f) << "pixel " << x << ", " << y << " channel " << c;
            }
            EXPECT_NEAR(p[3], 1.0f, 1.0f / 255.0f) << "pixel " << x << ", " << y;
            // Packs the colour into a number from 0 to 7, one bit per channel; (1, 0, 1) gives 5.
            // Truncation turns partial values into 0, so different colours can share a number and
            // the count is a lower bound.
            seen.insert(int(expected[i + 2]) * 4 + int(expected[i + 3]) * 2 + int(expected[i + 4]));
        }
        // Low and medium read a single cascade everywhere, so one colour is enough. High and ultra
        // have to show at least four, which proves that the selection varies over the image.
        EXPECT_GE(seen.size(), qualityOf(name) < 2 ? 1u : 4u) << "colours among the checked pixels";
        for (size_t i = 0; i + 1 < sky.size(); i += 2) {
            const int x = int(sky[i]), y = int(sky[i + 1]);
            EXPECT_NEAR(pixels[size_t(y * kSide + x) * 4 + 1], 64.0f / 255.0f, 1e-6f) << "sky " << x << ", " << y;
        }
    }
    effects.SetEnabled(uint8_t(kDebugShadowCascade), false);
    pass.usedEffects.Clear(kDebugShadowCascade);
    pass.outputTarget.reset();
    pass.sourceTarget.reset();
    effects.SetTextureSlots(savedSlots);
}

}  // namespace
}  // namespace mrv
