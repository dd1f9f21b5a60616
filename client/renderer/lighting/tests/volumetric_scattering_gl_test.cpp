// The volumetric scattering block on Mesa: its dither texture and uniforms, when it has nothing
// to do, its timed parameters, its targets and program rebuilds, and its draws over a scene and
// sun shadow map written by volumetric_cases.py, against that script's values.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/camera/SceneCamera.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

#include "volumetric_cases.inc"

// Values for TextureDesc::format, which are the HAL's own numbers and not GL enums.
constexpr int32_t kRGBA32F = 1, kRGBA8 = 7, kD32F = 10, kD24 = 15;
constexpr int32_t kShadowUnit = 5;

// The sun's shadows as the march reads them: one cascade whose scale and offset the script
// chose, over a depth map lit on its left half and shadowed on its right.
class ScriptedShadows final : public EffectBlock {
public:
    bool Update() override { return true; }
    // Keeps the pointer without owning the map, so the map has to outlive the draws that use it.
    // The block is laid out in rows of four floats: 4 to 7 are the mapping parameters, 8 to 11 the
    // fade, 12 to 27 four cascade scales, 28 to 43 four offsets and 124 to 139 four atlas extents.
    void Fill(RenderTarget_OGL* map) {
        m_map = map;
        float block[164] = {};
        block[7] = 1.0f;  // one cascade
        block[9] = kShadowFar;
        // Fills the first cascade's scale and offset; the other three rows of each stay 0, which
        // fits the cascade count of 1 set above.
        for (int k = 0; k < 4; ++k) {
            block[12 + k] = kCascadeScale[k];
            block[28 + k] = kCascadeOffset[k];
        }
        // The one cascade covers the entire map, from corner 0, 0 to corner 1, 1.
        const float extents[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        std::memcpy(block + 124, extents, sizeof extents);
        // The fallback path in Bind reads this copy, because the local array is gone by then.
        std::memcpy(m_block, block, sizeof block);
        if (DeviceHasUniformBuffers()) {
            EXPECT_TRUE(m_buffer.SetData(sizeof block, 0, block));
            EXPECT_TRUE(m_view.SetData(sizeof kLightView, 0, kLightView));
        }
        m_sampler.m_filter = 9;  // nearest, compared
        m_sampler.m_wrapS = m_sampler.m_wrapT = m_sampler.m_wrapR = GL_CLAMP_TO_EDGE;
        // The lookup passes where the reference depth is at most the stored one. A stored 1
        // therefore passes for any reference in range and means lit, while a stored 0 fails for
        // any reference above 0 and means shadowed.
        m_sampler.m_compareFunc = GL_LEQUAL;
        // Pins sampling to the base level.
        m_sampler.m_minLod = m_sampler.m_maxLod = 0.0f;
    }
    // Ties the two block names to slots 2 and 6. Bind attaches the buffers to the same numbers, so
    // a change in one place needs the other.
    void BindUniformBlock(ShaderProgram_OGL& program) override {
        if (!DeviceHasUniformBuffers()) return;
        program.BindUniformBlock(2, UniformName("SunlightShadows"));
        program.BindUniformBlock(6, UniformName("SunlightViewTransform"));
    }
    void Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) override {
        if (DeviceHasUniformBuffers()) {
            AddUniformBuffer(*item.GetStateSet(), 2, &m_buffer);
            AddUniformBuffer(*item.GetStateSet(), 6, &m_view);
        } else {
            // Offsets into m_block have to match the rows written by Fill. For an array, the
            // location of element [0] with a count of 4 sets all four vectors at once, so m_block
            // + 12 supplies floats 12 to 27.
            SetUniform4fv(&program, program.GetUniformLocation(UniformName("uMappingParams")), 1, m_block + 4);
            SetUniform4fv(&program, program.GetUniformLocation(UniformName("uSunlightFadeAttenParams")), 1, m_block + 8);
            SetUniform4fv(&program, program.GetUniformLocation(UniformName("uSunlightProjTexMatScale[0]")), 4, m_block + 12);
            SetUniform4fv(&program, program.GetUniformLocation(UniformName("uSunlightProjTexMatOffset[0]")), 4, m_block + 28);
            SetUniform4fv(&program, program.GetUniformLocation(UniformName("uCascadeMinAtlasExtents[0]")), 4, m_block + 124);
            SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uSunlightViewMatrix")), 1, kLightView);
        }
        // The shadow map goes in as a texture on either path, with the comparing sampler set up in
        // Fill.
        AddTexture(*item.GetStateSet(), kShadowUnit, m_map->GetDepthTexture(),
                   program.GetUniformLocation(UniformName("uSunlightShadowMap")), &m_sampler);
    }

private:
    RenderTarget_OGL* m_map = nullptr;
    float m_block[164] = {};
    UniformBuffer_OGL m_buffer;
    UniformBuffer_OGL m_view;
    SamplerState m_sampler;
};

// A pool that hands out nothing under one name.
class RefusingTargets final : public RenderTargetManager {
public:
    explicit RefusingTargets(const char* refused) : RenderTargetManager("RefusingTargets", 16, -1), m_refused(refused) {}
    RenderTargetHandle Acquire(const char* name, uint32_t textureTarget, const TextureDesc* colours, int32_t colourCount,
                               const TextureDesc* depth, uint32_t flags) override {
        // The comparison is by text and not by pointer. An empty handle tests as false, which is
        // how the block learns of the failure.
        if (m_refused == name) return {};
        return RenderTargetManager::Acquire(name, textureTarget, colours, colourCount, depth, flags);
    }

private:
    std::string m_refused;
};

// Puts the engine's GLSL header for the stage in front of a shader body.
std::string Stage(uint32_t kind, const std::string& body) {
    std::ostringstream stream = BuildGLSLHeader(kind);
    // A string stream that already holds text may have its write position at the start; without
    // the move to the end the body would overwrite the header.
    stream.seekp(0, std::ios_base::end);
    stream << body;
    return stream.str();
}

// A full-screen quad and a program from two texts.
struct Pass {
    // Clip-space corners from -1 to 1, so the quad covers the viewport and gl_FragCoord visits
    // each of its pixels.
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"VolumetricTest"};

    // Returns false both when creation is refused and when the finished program is not Ready;
    // callers print GetLastError in either case. The wait makes sure the first draw does not meet
    // a program still being built.
    bool Build(const std::string& vertexText, const std::string& fragmentText) {
        if (!program.CreateFromSource(vertexText, fragmentText, quad.layout, 0)) return false;
        program.WaitUntilReady();
        return program.GetState() == ProgramState::Ready;
    }
};

const char* kQuadVertex = "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";

// Creates a single-level RGBA float texture on the render context. The size is 16 bytes per texel,
// four channels of four bytes, so rgba must hold w x h x 4 floats.
std::unique_ptr<Texture2D_OGL> FloatTexture(DeferredRenderContext_OGL& context, int w, int h, const float* rgba) {
    auto texture = std::make_unique<Texture2D_OGL>("VolumetricInput");
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = kRGBA32F;
    desc.levels = 1;
    TextureLevelData level{rgba, 0, false};
    bool created = false;
    // Two results are checked apart: whether the command ran at all, and whether CreateGL
    // succeeded in it. Waiting for the command is also what lets the lambda capture locals by
    // reference.
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = texture->CreateGL(desc, &level, size_t(w) * size_t(h) * 16);
                       }).value);
    EXPECT_TRUE(created);
    return texture;
}

// Returns four floats per pixel, starting with the bottom row as GL does: pixel x, y begins at (y
// x w + x) x 4. An 8-bit target reads back as fractions from 0 to 1.
std::vector<float> ReadFloats(DeferredRenderContext_OGL& context, const RenderTarget_OGL& target, int w, int h) {
    std::vector<float> pixels(size_t(w) * size_t(h) * 4);
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        test::WithFramebufferBound(target.GetFramebuffer(), [&] {
                            gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, pixels.data());
                        });
                    })
                    .value);
    return pixels;
}

// Like ReadFloats, but with one float per pixel, so the result has w x h entries.
std::vector<float> ReadDepths(DeferredRenderContext_OGL& context, const RenderTarget_OGL& target, int w, int h) {
    std::vector<float> depths(size_t(w) * size_t(h));
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        test::WithFramebufferBound(target.GetFramebuffer(), [&] {
                            gl.ReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                        });
                    })
                    .value);
    return depths;
}

// Compares element by element and stops after 12 mismatches to keep the log short. A wrong size
// ends this helper but not the calling test. The message assumes four channels: for depths,
// element 9 is reported as pixel 2 channel 1. A tolerance of 0 asks for equal values.
void ExpectNear(const std::vector<float>& got, const float* want, size_t count, float tolerance, const char* what) {
    ASSERT_EQ(got.size(), count) << what;
    int faults = 0;
    for (size_t i = 0; i < count && faults < 12; ++i) {
        if (std::fabs(got[i] - want[i]) > tolerance) {
            ++faults;
            ADD_FAILURE() << what << " pixel " << i / 4 << " channel " << i % 4 << ": " << got[i] << " against "
                          << want[i];
        }
    }
}

// Fills in the view that the script used: its two matrices, their product and the camera position.
ViewConstants Camera() {
    ViewConstants view;
    std::memcpy(view.uViewMatrix.m, kView, sizeof kView);
    std::memcpy(view.uProjectionMatrix.m, kProjection, sizeof kProjection);
    Multiply(view.uViewProjMatrix, view.uViewMatrix, view.uProjectionMatrix);  // projection after view
    for (int i = 0; i < 3; ++i) view.uCameraPosition[i] = kCamera[i];
    return view;
}

// Each test gets a fresh target pool and effect set, with the scripted shadows in place of the
// real ones and the script's sun and fog values loaded. Tests then change single settings on the
// block and run frames through RunFrame.
class VolumetricScatteringGL : public test::HalDeviceSuite {
protected:
    void SetUp() override { Make(std::make_unique<RenderTargetManager>("VolumetricTargets", 16, -1)); }
    // The effects go first, because their blocks hold handles from the pool and a plain pointer to
    // it. The pool goes last, after ReleaseAll. The null check covers a SetUp that stopped before
    // there was a pool.
    void TearDown() override {
        effects.reset();
        shadowMap.reset();
        if (targets) targets->ReleaseAll();
        targets.reset();
    }
    void Make(std::unique_ptr<RenderTargetManager> pool) {
        effects.reset();
        targets = std::move(pool);
        effects = std::make_unique<EffectBlockSet>(nullptr);
        auto stand = std::make_unique<ScriptedShadows>();
        // The plain pointer is taken before ownership moves into the set; it stays valid until the
        // effects are reset.
        shadows = stand.get();
        effects->ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::move(stand), true);
        block = FindVolumetricScattering(*effects);
        ASSERT_NE(block, nullptr);
        // Hands the block its pool before it is enabled below.
        block->SetDeviceServices(targets.get());
        for (uint8_t index : {EFFECT_SUNLIGHT_DIRECT_LIGHTING, EFFECT_SUNLIGHT_SHADOWS, EFFECT_VIEWPORTLOOKUPSCALE,
                              EFFECT_VOLUMETRIC_SCATTERING}) {
            effects->SetEnabled(index, true);
            // Checks the active mask and not just the request, so a block that refuses to start
            // fails here and not later as a wrong picture.
            ASSERT_TRUE(effects->ActiveMask().Test(index)) << int(index);
        }
        // A cast to a reference throws if the set holds another type, so a wrong block cannot go
        // unnoticed.
        auto& sun = dynamic_cast<Sunlight&>(effects->GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
        sun.SetDirection({kSunDirection[0], kSunDirection[1], kSunDirection[2]}, 0, 0);
        sun.SetSunColour({kSunColour[0], kSunColour[1], kSunColour[2]}, 0, 0);
        sun.SetAmbientColour({kAmbientColour[0], kAmbientColour[1], kAmbientColour[2]}, 0, 0);
        // The setters alone do not change the sun's block data; this call writes the values, which
        // take effect at once because their durations are 0.
        sun.UpdateUniforms();
        VolumetricParams p;
        // The order of the pointers has to match the order of kParams, since the loop pairs them
        // by index.
        float* scalars[8] = {&p.density, &p.scatteringRatio, &p.extinctionRatio, &p.skyFactor,
                             &p.litExponent, &p.mieG, &p.skyMieG, &p.blurDepthFalloff};
        for (int i = 0; i < 8; ++i) *scalars[i] = kParams[i];
        p.litFogColour = {kLitFog[0], kLitFog[1], kLitFog[2]};
        p.unlitFogColour = {kUnlitFog[0], kUnlitFog[1], kUnlitFog[2]};
        block->SetParams(p, 0, 0);
        // A field of the block itself and not part of VolumetricParams, so SetParams does not
        // touch it.
        block->sampleCount = 8;
    }
    // The script's shadow map: depth 1 left of the middle, 0 right of it.
    void MakeShadowMap() {
        shadowMap = test::MakeTarget(kShadowWidth, kShadowHeight, 0, kD32F);
        Pass pass;
        ASSERT_TRUE(pass.Build(Stage(GL_VERTEX_SHADER, kQuadVertex),
                               Stage(GL_FRAGMENT_SHADER, "void main()\n{\n    gl_FragDepth = gl_FragCoord.x < " +
                                                             std::to_string(kShadowWidth / 2) +
                                                             ".0 ? 1.0 : 0.0;\n    gl_FragColor = vec4(0.0);\n}\n")))
            << pass.program.GetLastError();
        RenderItem item;
        pass.quad.Fill(item, &pass.program, shadowMap.get());
        // GL writes no depth while the depth test is off, so the test stays on with a comparison
        // that lets every fragment through.
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStatesOrCreate().m_depthAlwaysDepthStencil;
        item.GetTargetSetup()->m_viewports.PushBack(Viewport{0, 0, kShadowWidth, kShadowHeight, 0.0f, 1.0f});
        ASSERT_TRUE(Context().BeginFrame());
        Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
        Context().EndFrame();
        item.Reset();
        shadows->Fill(shadowMap.get());
    }
    // The script's scene colour and depth in a target of the colour format.
    RenderTargetHandle MakeScene(int32_t colourFormat, const float* colours) {
        RenderTargetHandle scene = test::MakeTarget(kWidth, kHeight, colourFormat, kD32F);
        std::vector<float> depth(size_t(kWidth * kHeight) * 4, 0.0f);
        // The depths come one float per pixel but the texture has four channels, so each goes into
        // red and the other three stay 0.
        for (int i = 0; i < kWidth * kHeight; ++i) depth[size_t(i) * 4] = kSceneDepth[i];
        auto colour = FloatTexture(Context(), kWidth, kHeight, colours);
        auto depths = FloatTexture(Context(), kWidth, kHeight, depth.data());
        Pass pass;
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and this
        // function returns a handle.
        EXPECT_TRUE(pass.Build(Stage(GL_VERTEX_SHADER, kQuadVertex),
                               Stage(GL_FRAGMENT_SHADER,
                                     "uniform highp sampler2D sColour;\nuniform highp sampler2D sDepth;\n"
                                     "void main()\n{\n    ivec2 p = ivec2(gl_FragCoord.xy);\n"
                                     "    gl_FragColor = texelFetch(sColour, p, 0);\n"
                                     "    gl_FragDepth = texelFetch(sDepth, p, 0).x;\n}\n")))
            << pass.program.GetLastError();
        RenderItem item;
        pass.quad.Fill(item, &pass.program, scene.get());
        // As for the shadow map: without an enabled depth test the fragment depths would not be
        // stored.
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStatesOrCreate().m_depthAlwaysDepthStencil;
        item.GetTargetSetup()->m_viewports.PushBack(Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        const SamplerState* point = &GetDefaultRenderStatesOrCreate().m_pointClampSampler;
        AddTexture(*item.GetStateSet(), 0, colour.get(), pass.program.GetUniformLocation(UniformName("sColour")), point);
        AddTexture(*item.GetStateSet(), 1, depths.get(), pass.program.GetUniformLocation(UniformName("sDepth")), point);
        EXPECT_TRUE(Context().BeginFrame());
        Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
        Context().EndFrame();
        item.Reset();
        return scene;
    }
    // One frame of the effect as the geometry pass runs it: prepare, resolve, draw.
    bool RunFrame(RenderTarget_OGL& scene) {
        // The lookup scale has to match the scene size, since the passes turn pixel positions into
        // texture coordinates.
        ViewportLookupScale::SetViewportSize(*effects, float(kWidth), float(kHeight));
        if (!block->PrepareFrame(*effects, Camera(), scene)) return false;
        EXPECT_TRUE(Context().BeginFrame());
        Context().SetRenderTarget(&scene);
        // Copies the bound scene's colour and depth into the block's own target, so the passes can
        // read the scene while they write to it.
        Context().ResolveRenderTarget(block->ResolveTarget(), GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        block->Render(Context(), scene, Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        Context().EndFrame();
        return true;
    }

    // Declared before the effects, so that C++, which destroys members in reverse order, removes
    // the effects before the pool.
    std::unique_ptr<RenderTargetManager> targets;
    std::unique_ptr<EffectBlockSet> effects;
    // This pointer and the next look into objects owned by effects, and both are set anew by Make.
    ScriptedShadows* shadows = nullptr;
    VolumetricScattering* block = nullptr;
    RenderTargetHandle shadowMap;
};

// Reads the dither texture and the block's uniforms back through small programs, since neither can
// be compared directly on the CPU side.
TEST_F(VolumetricScatteringGL, TheDitherTextureAndTheBlockUniformsReadBackAsTheTable) {
    ASSERT_TRUE(block->IsReady());
    const Texture2D_OGL* dither = block->DitherTexture();
    ASSERT_NE(dither, nullptr);
    EXPECT_EQ(dither->GetDesc().format, 23);
    EXPECT_EQ(dither->GetDesc().levels, 1);
    // The texels drawn out through a program, as fractions of 255.
    {
        Pass pass;
        ASSERT_TRUE(pass.Build(Stage(GL_VERTEX_SHADER, kQuadVertex),
                               Stage(GL_FRAGMENT_SHADER, "uniform sampler2D sDither;\nvoid main()\n{\n"
                                                         "    gl_FragColor = texelFetch(sDither, ivec2(gl_FragCoord.xy), 0);\n}\n")))
            << pass.program.GetLastError();
        // A float target, so the texel values arrive without being rounded to 8 bits a second
        // time.
        RenderTargetHandle target = test::MakeTarget(4, 4, kRGBA32F);
        RenderItem item;
        pass.quad.Fill(item, &pass.program, target.get());
        item.GetTargetSetup()->m_viewports.PushBack(Viewport{0, 0, 4, 4, 0.0f, 1.0f});
        AddTexture(*item.GetStateSet(), 0, dither, pass.program.GetUniformLocation(UniformName("sDither")),
                   &GetDefaultRenderStatesOrCreate().m_pointClampSampler);
        ASSERT_TRUE(Context().BeginFrame());
        Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
        Context().EndFrame();
        item.Reset();
        const std::vector<float> texels = ReadFloats(Context(), *target, 4, 4);
        const uint8_t rows[16] = {0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80};
        // One red value per texel, rows of four: texel 1 is 128 / 255, about 0.502. The step of 4
        // skips the other channels.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(texels[size_t(i) * 4], rows[i] / 255.0f, 1e-6f) << "texel " << i;
    }

    // The block's own uniforms as a scene program sees them: uMieG, then the matrix's columns.
    Pass pass;
    // Each pixel shows one vector: pixel 0 uMieG, pixels 1 to 4 the matrix columns 0 to 3. That
    // needs a target of 5 x 1.
    ASSERT_TRUE(pass.Build(Stage(GL_VERTEX_SHADER, kQuadVertex),
                           Stage(GL_FRAGMENT_SHADER, "uniform vec4 uMieG;\nuniform mat4 uVolumetricDitherMat;\n"
                                                     "void main()\n{\n    int i = int(gl_FragCoord.x);\n"
                                                     "    gl_FragColor = i == 0 ? uMieG : uVolumetricDitherMat[i - 1];\n}\n")))
        << pass.program.GetLastError();
    RenderTargetHandle scene = MakeScene(kRGBA32F, kSceneColour);
    // Has to come before Bind, so that the block's values for this camera and these parameters are
    // worked out.
    ASSERT_TRUE(block->PrepareFrame(*effects, Camera(), *scene));
    RenderTargetHandle target = test::MakeTarget(5, 1, kRGBA32F);
    RenderItem item;
    pass.quad.Fill(item, &pass.program, target.get());
    item.GetTargetSetup()->m_viewports.PushBack(Viewport{0, 0, 5, 1, 0.0f, 1.0f});
    block->Bind(item, Context(), pass.program);
    ASSERT_TRUE(Context().BeginFrame());
    Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
    Context().EndFrame();
    item.Reset();
    const std::vector<float> got = ReadFloats(Context(), *target, 5, 1);
    // Expected values in the same order as the pixels: 4 floats for uMieG, then 16 for the matrix.
    // A failure reported at pixel 3 therefore means column 2.
    std::vector<float> want(kMieG, kMieG + 4);
    want.insert(want.end(), kDitherMatrix, kDitherMatrix + 16);
    ExpectNear(got, want.data(), want.size(), 1e-6f, "block uniforms");
}

// The effect may be skipped when it could not change the picture. One ratio above 0 is enough to
// keep it on, whereas density, sunlight and sun shadows are each required.
TEST_F(VolumetricScatteringGL, IsInactiveWithoutDensityOrBothRatiosOrTheSunsLightAndShadows) {
    const struct {
        float density, scattering, extinction;
        bool sunlight, sunShadows;
        bool inactive;
        const char* name;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, true, true, true, "the constructor's density"},
        {5.0f, 0.0f, 0.0f, true, true, true, "both ratios 0"},
        {5.0f, 0.0f, 1.0f, true, true, false, "no scattering, extinction still darkens"},
        {5.0f, 1.0f, 0.0f, true, true, false, "scattering alone"},
        {5.0f, 1.0f, 1.0f, false, true, true, "no sunlight"},
        {5.0f, 1.0f, 1.0f, true, false, true, "no sun shadows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VolumetricParams p;
        p.density = c.density;
        p.scatteringRatio = c.scattering;
        p.extinctionRatio = c.extinction;
        block->SetParams(p, 0, 0);
        // Both switches are set for each case, so none inherits its state from the case before.
        effects->SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, c.sunlight);
        effects->SetEnabled(EFFECT_SUNLIGHT_SHADOWS, c.sunShadows);
        EXPECT_EQ(block->IsInactive(*effects), c.inactive);
    }
    VolumetricScattering fresh(nullptr, effects.get());
    // The last case left the sun's shadows off. With both switched on again, the new block's
    // density is what keeps it inactive.
    effects->SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    effects->SetEnabled(EFFECT_SUNLIGHT_SHADOWS, true);
    EXPECT_TRUE(fresh.IsInactive(*effects)) << "a new block stays off until a density arrives";
}

// Works on explicit times in milliseconds passed to SetParams and Evaluate, so the global clock
// plays no part in the expected values.
TEST_F(VolumetricScatteringGL, SetParamsBlendsFromTheShowingValueOverItsDuration) {
    VolumetricParams a;
    a.density = 10.0f;
    a.mieG = 0.2f;
    a.litFogColour = {0.0f, 0.0f, 0.0f};
    // Duration 0 makes these values the showing ones at once, a known start for the blend that
    // follows.
    block->SetParams(a, 0, 1000);
    VolumetricParams b = a;
    b.density = 30.0f;
    b.mieG = 0.6f;
    b.litFogColour = {1.0f, 0.5f, 0.25f};
    // Runs from 2000 to 2400 ms. At 2100 a quarter has passed: density 10 + 0.25 x 20 = 15, g 0.2
    // + 0.25 x 0.4 = 0.3, red 0.25. Before the start, at 1999, the old values hold; at 2400 the
    // new ones are reached.
    block->SetParams(b, 400, 2000);
    const struct {
        uint64_t t;
        float density, g, red;
    } at[] = {{1999, 10.0f, 0.2f, 0.0f}, {2100, 15.0f, 0.3f, 0.25f}, {2200, 20.0f, 0.4f, 0.5f}, {2400, 30.0f, 0.6f, 1.0f}};
    for (const auto& s : at) {
        const VolumetricParams v = block->Evaluate(s.t);
        // Densities are tens of times larger than the other values, so their tolerance is wider.
        EXPECT_NEAR(v.density, s.density, 1e-4f) << s.t;
        EXPECT_NEAR(v.mieG, s.g, 1e-6f) << s.t;
        EXPECT_NEAR(v.litFogColour[0], s.red, 1e-6f) << s.t;
    }
    // A new target halfway starts from the value showing then.
    VolumetricParams c = b;
    c.density = 0.0f;
    // Density is 20 at 2200, halfway through the blend, and now runs to 0 within 100 ms: 10 at
    // 2250. Starting from b's target of 30 would give a visible jump.
    block->SetParams(c, 100, 2200);
    EXPECT_NEAR(block->Evaluate(2200).density, 20.0f, 1e-4f);
    EXPECT_NEAR(block->Evaluate(2250).density, 10.0f, 1e-4f);
    // The environment's eight curve values are the eight scalars; the colours stay.
    block->SetCurveValues({1, 2, 3, 4, 5, 6, 7, 8}, 0, 3000);
    // A time after every transition, so this returns the final targets. The green 0.5 comes from b
    // by way of c.
    const VolumetricParams d = block->Evaluate(kTransitionEndOfTime);
    EXPECT_EQ(d.density, 1.0f);
    EXPECT_EQ(d.blurDepthFalloff, 8.0f);
    EXPECT_EQ(d.litFogColour[1], 0.5f);
}

// Checks the sizes of the targets for odd dimensions, then that a change of sample count replaces
// the programs and the resolved copy exactly once.
TEST_F(VolumetricScatteringGL, AnOddSceneGetsIntegerHalvesAndMultisamplingRebuildsOnce) {
    RenderTargetHandle odd = test::MakeTarget(641, 361, kRGBA8, kD24);
    ASSERT_TRUE(block->PrepareFrame(*effects, Camera(), *odd));
    const struct {
        int32_t index;
        const char* name;
        bool depth;
    } halves[] = {{1, "HalfResDepthRT", true}, {2, "HalfResVolumetricsRT1", false}, {3, "HalfResVolumetricsRT2", false}};
    for (const auto& h : halves) {
        const RenderTargetHandle& t = block->Target(h.index);
        ASSERT_TRUE(t) << h.name;
        EXPECT_EQ(t->GetName(), h.name);
        const Texture_OGL* tex = h.depth ? t->GetDepthTexture() : t->GetColourTexture(0);
        ASSERT_NE(tex, nullptr) << h.name;
        EXPECT_EQ(tex->GetDesc().width, 320) << h.name;
        EXPECT_EQ(tex->GetDesc().height, 180) << h.name;
    }
    EXPECT_EQ(block->Target(0)->GetName(), "ResolvedRT");
    EXPECT_EQ(block->Target(0)->GetColourTexture(0)->GetDesc().width, 641);
    EXPECT_FALSE(block->Multisampled());

    // Ends the test here on devices without 4-sample textures; the size checks above have run by
    // then, though the test is reported as skipped.
    if (GetRenderDevice()->m_maxColourTextureSamples < 4) GTEST_SKIP() << "no 4-sample colour textures";
    const int32_t builds = block->ProgramBuilds();
    const RenderTarget_OGL* resolved = block->Target(0).get();
    RenderTargetHandle multi = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = 641;
    colour.height = 361;
    colour.format = kRGBA8;
    colour.samples = 4;
    // Copying the colour description gives the depth the same size and the same 4 samples, which
    // the attachments of one framebuffer have to share.
    TextureDesc depth = colour;
    depth.format = kD24;
    ASSERT_TRUE(multi->Create("Multisampled", GL_TEXTURE_2D_MULTISAMPLE, &colour, 1, &depth, 0).value);
    ASSERT_TRUE(block->PrepareFrame(*effects, Camera(), *multi));
    EXPECT_TRUE(block->Multisampled());
    // ProgramBuilds counts rebuilds of the whole set and not single programs, so it rises by 1.
    EXPECT_EQ(block->ProgramBuilds(), builds + 1) << "all four programs once";
    EXPECT_TRUE(block->IsReady());
    EXPECT_NE(block->Target(0).get(), resolved) << "a new resolved copy";
    EXPECT_EQ(block->Target(0)->GetColourTexture(0)->GetDesc().samples, 4);
    // The same scene again: the sample count has not changed, so the programs have to be kept.
    ASSERT_TRUE(block->PrepareFrame(*effects, Camera(), *multi));
    EXPECT_EQ(block->ProgramBuilds(), builds + 1) << "the same scene builds nothing";
}

// Level -1 leaves the block not ready. The call with 1 comes second to show that the block
// recovers from that state.
TEST_F(VolumetricScatteringGL, QualityLevelMinusOneAnswersFalseAndAnyOtherRebuilds) {
    EXPECT_FALSE(block->SetQualityLevel(-1));
    EXPECT_FALSE(block->IsReady());
    EXPECT_TRUE(block->SetQualityLevel(1));
    EXPECT_TRUE(block->IsReady());
}

// Checks each stage in the order the data passes through: half-size depth, march, blur, composite.
// A fault can then be placed at the first stage that differs.
TEST_F(VolumetricScatteringGL, HalfResolutionMarchBlursAndCompositeMatchTheReference) {
    MakeShadowMap();
    {
        SCOPED_TRACE("without the blur");
        // With the blur off, target 2 still holds the plain march after the frame. With it on, the
        // vertical pass writes over it, so the march can be checked in this part alone.
        block->blur = false;
        RenderTargetHandle scene = MakeScene(kRGBA32F, kSceneColour);
        ASSERT_TRUE(RunFrame(*scene));
        ExpectNear(ReadDepths(Context(), *block->Target(1), kWidth / 2, kHeight / 2), kHalfDepth, std::size(kHalfDepth),
                   1e-6f, "nearest of each 2 x 2 depths");
        ExpectNear(ReadFloats(Context(), *block->Target(2), kWidth / 2, kHeight / 2), kHalfMarch,
                   std::size(kHalfMarch), 1e-3f, "march");
        ExpectNear(ReadFloats(Context(), *scene, kWidth, kHeight), kCompositeUnblurred, std::size(kCompositeUnblurred),
                   1e-3f, "composite");
    }
    {
        SCOPED_TRACE("with the blur");
        block->blur = true;
        // The first frame has drawn into its scene, so the second part starts from a new one.
        RenderTargetHandle scene = MakeScene(kRGBA32F, kSceneColour);
        ASSERT_TRUE(RunFrame(*scene));
        // The blur goes from target 2 to 3 horizontally and back into 2 vertically. After the
        // frame target 3 holds the first pass and target 2 the finished result.
        ExpectNear(ReadFloats(Context(), *block->Target(3), kWidth / 2, kHeight / 2), kBlurH, std::size(kBlurH), 1e-3f,
                   "horizontal blur");
        ExpectNear(ReadFloats(Context(), *block->Target(2), kWidth / 2, kHeight / 2), kBlurV, std::size(kBlurV), 1e-3f,
                   "vertical blur");
        ExpectNear(ReadFloats(Context(), *scene, kWidth, kHeight), kCompositeBlurred, std::size(kCompositeBlurred),
                   1e-3f, "composite");
    }
}

// Without half resolution there is no separate march target to inspect, so the scene itself is
// compared, once in float and once in 8 bits.
TEST_F(VolumetricScatteringGL, FullResolutionAppliesTheMarchToTheSceneInFloatAndInBytes) {
    MakeShadowMap();
    // Set before the first PrepareFrame, so the half-size targets are never acquired and slot 1
    // stays empty.
    block->halfResolution = false;
    {
        RenderTargetHandle scene = MakeScene(kRGBA32F, kSceneColour);
        ASSERT_TRUE(RunFrame(*scene));
        EXPECT_FALSE(block->Target(1)) << "no half-resolution targets";
        ExpectNear(ReadFloats(Context(), *scene, kWidth, kHeight), kFullResolution, std::size(kFullResolution), 1e-3f,
                   "float scene");
    }
    {
        // The inputs are passed as floats here as well; the 8-bit scene format rounds them when
        // they are drawn in. The result is rounded again, hence a tolerance of one step, 1 / 255.
        RenderTargetHandle scene = MakeScene(kRGBA8, kSceneBytes);
        ASSERT_TRUE(RunFrame(*scene));
        ExpectNear(ReadFloats(Context(), *scene, kWidth, kHeight), kFullResolutionBytes,
                   std::size(kFullResolutionBytes), 1.0f / 255.0f, "8-bit scene");
    }
}

// Refuses one half-size target and then the resolved copy, so both kinds of acquisition are seen
// to fail without a partial draw.
TEST_F(VolumetricScatteringGL, AMissingTargetSkipsTheFrameAndLeavesTheSceneUntouched) {
    for (const char* refused : {"HalfResDepthRT", "ResolvedRT"}) {
        SCOPED_TRACE(refused);
        Make(std::make_unique<RefusingTargets>(refused));
        // Needed after each Make, which replaces the shadows object that held the previous map.
        MakeShadowMap();
        RenderTargetHandle scene = MakeScene(kRGBA32F, kSceneColour);
        EXPECT_FALSE(RunFrame(*scene));
        // Called although PrepareFrame failed, and outside a frame: Render has to notice by itself
        // that it has nothing prepared and draw nothing.
        block->Render(Context(), *scene, Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        // Tolerance 0 is possible because the 32-bit float target stores the scripted colours
        // unrounded, so a single blended pixel would show.
        ExpectNear(ReadFloats(Context(), *scene, kWidth, kHeight), kSceneColour, std::size(kSceneColour), 0.0f,
                   "scene");
    }
}

}  // namespace
}  // namespace mrv
