// Program 0 (the lit model stages) on Mesa: one quad of the model layout drawn into RGBA32F
// with a script-made atlas and settings texture, against lit_model_cases.py (Gouraud, forward
// and specular sun light over a table of normals and sun directions, flag-8 texels, texture
// alpha usage, the alpha test, fog, clip plane, tint, debug normals, forced opacity and the DA7
// material terms); and the pass-4 start-up masks through the shader manager.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SimpleScattering.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/lit_model_cases.inc"

using test::Bits;

// The view: world x and y onto the target, the camera 100 units before the quad (row-vector
// matrices, translation in the last row); the plain draws take their product as one matrix.
constexpr float kLitView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 100, 1};
constexpr float kLitProjection[16] = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1};
constexpr float kLitViewProj[16] = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0.1f, 1};

// A quad of +-100 (scale 0.5: +-50 world units) at z 0 in the two streams of the model layout.
struct LitQuad {
    VertexBuffer_OGL positions;
    VertexBuffer_OGL records;
    IndexBuffer_OGL indices;

    LitQuad(const int8_t normal[3], uint8_t flags, uint8_t slot, uint8_t alpha) {
        const int16_t p[4][4] = {{-100, -100, 0, 0}, {100, -100, 0, 0}, {100, 100, 0, 0}, {-100, 100, 0, 0}};
        uint8_t r[4][24] = {};
        for (auto& v : r) {
            const uint16_t quarter = 0x3400;  // half-float 0.25: inside the first texel of a cell
            std::memcpy(v + 0, &quarter, 2);
            std::memcpy(v + 2, &quarter, 2);
            std::memcpy(v + 4, normal, 3);
            v[7] = flags;
            const int8_t tangent[4] = {127, 0, 0, 127};
            std::memcpy(v + 8, tangent, 4);
            std::memcpy(v + 12, kLitWhitened, 3);
            v[15] = alpha;
            std::memcpy(v + 16, kLitUnwhitened, 3);
            v[20] = slot;
        }
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(positions.Create(sizeof p, 0, p));
        EXPECT_TRUE(records.Create(sizeof r, 0, r));
        EXPECT_TRUE(indices.Create(sizeof order, 0, order, GL_UNSIGNED_SHORT));
    }
};

// Plain uniforms (no uniform buffers); the albedo decoded by SRGBToLinear as the script does.
class LitModelDrawGL : public test::HalDeviceSuite {
public:
    void SetUp() override {
        atlas = test::MakeSquareTexture(Context(), kLitAtlasSide, 1, kLitAtlasTexels, sizeof kLitAtlasTexels);
        settings = test::MakeSettingsTexture(Context(), kLitSettingsTexels);
        nearest.m_filter = 0;
    }
    void TearDown() override {
        programs.clear();
        atlas.reset();
        settings.reset();
    }

    static std::vector<uint64_t> Mask(const uint32_t* bits, int count) {
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, Bits(bits, bits + count));
        return {mask[0], mask[1]};
    }

    // The stage texts of a mask linked directly on the model layout, one program per mask.
    ShaderProgram_OGL* Direct(const std::vector<uint64_t>& mask) {
        std::unique_ptr<ShaderProgram_OGL>& held = programs[mask];
        if (held) return held.get();
        held = std::make_unique<ShaderProgram_OGL>("LitModelDraw");
        const std::string vs = test::VertexText(0, mask.data()), fs = test::FragmentText(0, mask.data());
        EXPECT_TRUE(held->CreateFromSource(vs, fs, ModelVertexLayout::Get(), 0));
        held->WaitUntilReady();
        EXPECT_EQ(held->GetState(), ProgramState::Ready) << held->GetLastError();
        return held.get();
    }

    // Clears to kLitClear, draws the case's quad with its uniforms and reads the target back.
    // With `blocks` the view, sun, fog, clip-plane, viewport and scattering values come from the
    // set's blocks for the program's keys; otherwise they are set as plain uniforms.
    std::vector<float> Draw(ShaderProgram_OGL& program, const LitCase& c, EffectBlockSet* blocks = nullptr,
                            const EffectMask* keys = nullptr) {
        LitQuad quad(c.normal, c.flags, c.slot, c.alpha);
        RenderTargetHandle target = test::MakeTarget(kLitSide, kLitSide, 1);
        RenderItem item;
        const Buffer_OGL* streams[2] = {&quad.positions, &quad.records};
        item.GetGeometry()->SetVertexBuffers(&ModelVertexLayout::Get(), 2, streams);
        item.GetGeometry()->SetIndexBuffer(&quad.indices);
        item.GetStateSet()->m_program = &program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        ShaderProgram_OGL* p = &program;
        auto at = [p](const char* name) { return p->GetUniformLocation(UniformName(name)); };
        SetUniformMatrix4fv(p, at("uModelMatrix"), 1, test::kIdentity, 0);
        SetUniform1f(p, at("uVertexScale"), 0.5f);
        std::vector<float> bones(168 * 4, 0.0f);  // identity bones: four columns of three
        for (size_t b = 0; b < 56; ++b) bones[b * 12 + 0] = bones[b * 12 + 4] = bones[b * 12 + 8] = 1.0f;
        SetUniform4fv(p, at("uBoneTransforms[0]"), 168, bones.data(), 1);
        SetUniform1f(p, at("uAlphaTestThreshold"), c.threshold);
        SetUniform4f(p, at("uTint"), kLitTint[0], kLitTint[1], kLitTint[2], kLitTint[3]);
        SetUniform4f(p, at("uGlobalEnvironmentMappingParams"), 0.0f, kLitEnvPowerBase, 0.0f, 0.0f);
        SetUniform4f(p, at("uMappingParams"), kLitMappingParams[0], kLitMappingParams[1], kLitMappingParams[2],
                     kLitMappingParams[3]);
        SetUniform4f(p, at("uAtlasMeta"), kLitAtlasMeta[0], kLitAtlasMeta[1], kLitAtlasMeta[2], kLitAtlasMeta[3]);
        if (blocks != nullptr) {
            FeedBlocks(*blocks, c);
            blocks->BindUniformBlocks(program, *keys);
            blocks->BindUsed(item, Context(), program, *keys);
        } else {
            const float* s = kLitScattering[0];
            SetUniformMatrix4fv(p, at("uViewProjMatrix"), 1, kLitViewProj, 0);
            SetUniformMatrix4fv(p, at("uViewMatrix"), 1, kLitView, 0);
            SetUniform3f(p, at("uCameraPosition"), kLitCamera[0], kLitCamera[1], kLitCamera[2]);
            SetUniform4f(p, at("uViewportLookupScale"), 1.0f / kLitSide, 1.0f / kLitSide, kLitSide, kLitSide);
            SetUniform3f(p, at("uInvSunDirection"), c.sun[0], c.sun[1], c.sun[2]);
            SetUniform3f(p, at("uAmbientColour"), kLitAmbient[0], kLitAmbient[1], kLitAmbient[2]);
            SetUniform3f(p, at("uSunColour"), kLitSunColour[0], kLitSunColour[1], kLitSunColour[2]);
            SetUniform4f(p, at("uFogColour"), kLitFogColour[0], kLitFogColour[1], kLitFogColour[2], kLitFogColour[3]);
            SetUniform4f(p, at("uFogParams"), c.fog[0], c.fog[1], c.fog[2], c.fog[3]);
            SetUniform4f(p, at("uClipPlane"), c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
            SetUniform3f(p, at("uOutscatteringAmount"), s[0], s[1], s[2]);
            SetUniform3f(p, at("uInscatteringAmount"), s[4], s[5], s[6]);
            SetUniform3f(p, at("uScatteringTintColour"), s[8], s[9], s[10]);
            SetUniform4f(p, at("uScatteringParameters"), s[12] * 1000.0f, s[13], s[14], s[15]);
        }
        // The samplers of other types than the atlas's (cube, shadow) read units of their own, left
        // empty; Mesa refuses a draw whose samplers of two types share a unit.
        SetUniform1i(p, at("uGlobalEnvironmentMap"), 10);
        SetUniform1i(p, at("uSunlightShadowMap"), 11);
        AddTexture(*item.GetStateSet(), 0, atlas.get(), at("uTextureAtlas"), &nearest);
        AddTexture(*item.GetStateSet(), 1, settings.get(), at("uTextureAtlasSettings"), &nearest);
        DeferredRenderContext_OGL& context = Context();
        EXPECT_TRUE(context.BeginFrame());
        context.ClearRenderTargetColour(target.get(), kLitClear[0], kLitClear[1], kLitClear[2], kLitClear[3]);
        context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
        context.EndFrame();
        item.Reset();
        return test::ReadFloatPixels(context, *target, kLitSide, kLitSide);
    }

    // The case's values given to the blocks the way the renderer gives them.
    static void FeedBlocks(EffectBlockSet& set, const LitCase& c) {
        for (uint32_t b : {28u, 46u, 53u, 71u, 78u, 93u}) set.SetEnabled(static_cast<uint8_t>(b), true);
        auto& sun = static_cast<Sunlight&>(set.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
        sun.SetDirection({-c.sun[0], -c.sun[1], -c.sun[2]}, 0, 0);  // the block holds the inverse
        sun.SetSunColour({kLitSunColour[0], kLitSunColour[1], kLitSunColour[2]}, 0, 0);
        sun.SetAmbientColour({kLitAmbient[0], kLitAmbient[1], kLitAmbient[2]}, 0, 0);
        Matrix4x4 view, projection;
        std::memcpy(view.m, kLitView, sizeof view.m);
        std::memcpy(projection.m, kLitProjection, sizeof projection.m);
        static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS)).SetTransforms(view, projection, 0.1f, 1000.0f);
        auto& fog = static_cast<DistanceFog&>(set.GetBlock(EFFECT_FOG_DISTANCE));
        fog.SetColour({kLitFogColour[0], kLitFogColour[1], kLitFogColour[2], kLitFogColour[3]}, 0, 0);
        fog.SetIntensity(1.0f);
        // Distances in 1/256 units: uFogParams becomes (1 / (far - near), far).
        const float far = c.fog[1], nearDistance = c.fog[0] > 0.0f ? far - 1.0f / c.fog[0] : far;
        fog.SetDistances(nearDistance * 256.0f, far * 256.0f, 0, 0);
        fog.UpdateUniforms();
        static_cast<ClipPlane&>(set.GetBlock(EFFECT_CLIP_PLANE)).SetPlane(Vector4{c.clip[0], c.clip[1], c.clip[2], c.clip[3]});
        ViewportLookupScale::SetViewportSize(set, float(kLitSide), float(kLitSide));
        auto& scattering = static_cast<SimpleScattering&>(set.GetBlock(EFFECT_LIGHT_SCATTERING));
        ScatteringParams params;
        for (size_t i = 0; i < 4; ++i) {
            params.outScattering[i] = kLitScattering[0][i];
            params.inScattering[i] = kLitScattering[1][i];
            params.tint[i] = kLitScattering[2][i];
            params.parameters[i] = kLitScattering[3][i];
        }
        scattering.SetParams(params, 0, 0);
        scattering.UpdateUniforms();
    }

    static void ExpectCase(const std::vector<float>& pixels, const LitCase& c) {
        ASSERT_EQ(pixels.size(), size_t(kLitSide) * kLitSide * 4) << c.name;
        for (size_t i = 0; i < sizeof kLitPoints / sizeof kLitPoints[0]; ++i) {
            const float* got = &pixels[(size_t(kLitPoints[i][1]) * kLitSide + size_t(kLitPoints[i][0])) * 4];
            for (int k = 0; k < 4; ++k) {
                const float want = c.expected[i][k];
                EXPECT_NEAR(got[k], want, std::max(1e-4f, std::fabs(want) * 1e-4f))
                    << c.name << " at " << kLitPoints[i][0] << "," << kLitPoints[i][1] << " channel " << k;
            }
        }
    }

    test::CapabilityOverride plainUniforms{&RenderDevice_OGL::m_hasUniformBuffers, false};
    test::CapabilityOverride linearFetch{&RenderDevice_OGL::m_hasSRGB, false};
    std::unique_ptr<Texture2D_OGL> atlas, settings;
    SamplerState nearest;
    std::map<std::vector<uint64_t>, std::unique_ptr<ShaderProgram_OGL>> programs;
};

TEST_F(LitModelDrawGL, EveryCaseShadesAsTheScriptSays) {
    for (const LitCase& c : kLitCases) {
        ShaderProgram_OGL* program = Direct(Mask(c.bits, c.bitCount));
        if (program->GetState() != ProgramState::Ready) continue;
        ExpectCase(Draw(*program, c), c);
    }
}

// The real Sunlight, ViewTransforms, DistanceFog, SimpleScattering, ClipPlane and viewport
// blocks feed the same cases, through uniform buffers and as plain uniforms.
TEST_F(LitModelDrawGL, TheEffectBlocksFeedTheDrawsAsTheScriptSays) {
    for (bool buffers : {true, false}) {
        SCOPED_TRACE(buffers ? "uniform buffers" : "plain uniforms");
        test::CapabilityOverride ubo(&RenderDevice_OGL::m_hasUniformBuffers, buffers && s_device->m_hasUniformBuffers);
        for (const LitCase& c : kLitCases) {
            const std::vector<uint64_t> mask = Mask(c.bits, c.bitCount);
            const EffectMask keys = EffectMask::Of(mask[0], mask[1]);
            // The shadow block is not among those fed here.
            if (!keys.Test(EFFECT_SUNLIGHT_DIRECT_LIGHTING) || keys.Test(55) || keys.Test(EFFECT_SUNLIGHT_SHADOWS)) continue;
            ShaderProgram_OGL program("LitModelBlocks");
            ASSERT_TRUE(program.CreateFromSource(test::VertexText(0, mask.data()), test::FragmentText(0, mask.data()),
                                                 ModelVertexLayout::Get(), 0));
            program.WaitUntilReady();
            ASSERT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
            EffectBlockSet set(nullptr);
            ExpectCase(Draw(program, c, &set, &keys), c);
            set.ReleaseDeviceResources();
        }
    }
}

// The shader manager's programs for the script's masks draw the same pixels.
TEST_F(LitModelDrawGL, TheShaderManagersProgramsDrawTheSamePixels) {
    EffectBlockSet effects(nullptr);
    ShaderManager manager(64);
    manager.SetEffectBlockSet(&effects);
    for (const LitCase& c : kLitCases) {
        const std::vector<uint64_t> mask = Mask(c.bits, c.bitCount);
        ShaderProgramEntryPtr entry = manager.GetProgram(0, &effects, mask.data(), &ModelVertexLayout::Get(), 0, -1);
        ASSERT_TRUE(entry) << c.name;
        ASSERT_EQ(entry->PollReady(&effects), 6) << c.name << ": " << entry->program.GetLastError();
        ExpectCase(Draw(entry->program, c), c);
    }
}

// The lit-pass keys of the start-up effects (a textured, an animated tinted, a DA7 and an
// alpha-tested part): the shader manager's programs reach state 6 and draw what the directly
// linked texts draw. Shadow maps are off (uMappingParams.z 0), so no sampler is read.
TEST_F(LitModelDrawGL, ThePassFourStartUpMasksReachStateSixAndDrawAsTheDirectPrograms) {
    EffectBlockSet effects(nullptr);
    ShaderManager manager(16);
    manager.SetEffectBlockSet(&effects);
    const uint8_t slots[] = {0, 0, 2, 0};
    ASSERT_EQ(std::size(slots), test::kModelPassFourStartUp.size());
    for (size_t i = 0; i < std::size(slots); ++i) {
        SCOPED_TRACE(::testing::Message() << "start-up part " << i);
        const Bits& bits = test::kModelPassFourStartUp[i];
        const std::vector<uint64_t> mask = Mask(bits.data(), int(bits.size()));
        ShaderProgramEntryPtr entry = manager.GetProgram(0, &effects, mask.data(), &ModelVertexLayout::Get(), 4, -1);
        ASSERT_TRUE(entry);
        ASSERT_EQ(entry->PollReady(&effects), 6) << entry->program.GetLastError();
        ShaderProgram_OGL* direct = Direct(mask);
        ASSERT_EQ(direct->GetState(), ProgramState::Ready);
        LitCase c = kLitCases[0];
        c.flags = 8;
        const float noFog[4] = {1.0f, 1e4f, 1.0f, 0.0f};
        std::memcpy(c.fog, noFog, sizeof noFog);
        c.slot = slots[i];
        const std::vector<float> want = Draw(*direct, c), got = Draw(entry->program, c);
        ASSERT_EQ(got.size(), want.size());
        for (const auto& point : kLitPoints) {
            const size_t at = (size_t(point[1]) * kLitSide + size_t(point[0])) * 4;
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_TRUE(std::isfinite(want[at + k]));
                EXPECT_EQ(got[at + k], want[at + k]) << point[0] << "," << point[1] << " channel " << k;
            }
            EXPECT_NE(std::memcmp(&want[at], kLitClear, sizeof kLitClear), 0)
                << "drawn " << want[at] << " " << want[at + 1] << " " << want[at + 2] << " " << want[at + 3];
        }
    }
}

}  // namespace
}  // namespace mrv
