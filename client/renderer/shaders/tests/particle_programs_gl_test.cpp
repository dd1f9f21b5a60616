// The billboard program (5) and the particle programs (11, 12) on Mesa: every pair of stage
// texts of their mask tables linked by glslangValidator and by the device on their layouts, the
// declarations their keys bring, and points and quads drawn into RGBA32F against
// particle_cases.py's port of the stages.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/models/ModelGeometryTypes.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ParticleVertexLayout.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/particle_cases.inc"

using test::Bits;
using test::FragmentText;
using test::VertexText;

// Validates, links and draws the billboard program and the two particle programs under many sets
// of feature keys. The sweeps take pairs of stage texts from the mask tables, widened by the key
// groups below, and split them over shards. For drawing, Build writes and links the texts of one
// case, Draw turns its vertices into points, SetUniforms supplies the shared constants and
// textures, and a Result carries colour and depth back to the test for comparison with the
// expected tables. Capability overrides must be in force while a text is written, because the
// writers choose their form from them.
constexpr uint32_t kBillboard = 5, kParticle = 11, kParticleShadow = 12;

// Groups the writers and texts test together, beyond the shared table's.
const std::vector<Bits> kBillboardTogether = {{67, 68}, {68, 69}, {68, 70}, {67, 68, 70}, {77, 28, 46}, {60, 65},
                                              {55, 65}, {55, 53}, {60, 53}};
// An inner list names keys to be set in the same mask. The sweep uses these lists for both program
// 11 and program 12.
const std::vector<Bits> kParticleTogether = {{92, 95},         {92, 95, 93}, {92, 95, 55, 93}, {50, 93},
                                             {50, 55, 93},     {29, 48, 28, 46}, {29, 48, 53}, {78, 53},
                                             {60, 65},         {55, 65},     {7, 28, 46, 53}, {29, 33, 28}};

// Packs the keys into the two-word mask the text writers take; keys above 63 occur here, so one
// word would not do.
std::string FragmentBits(uint32_t program, const Bits& bits) {
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, bits);
    return FragmentText(program, mask);
}

using test::InOrder;

struct SweepCase {
    uint32_t program;
    // Points at one of the lists above and is not owned. The sweep dereferences it without a
    // check, so it must not be null.
    const std::vector<Bits>* extra;
};

class ParticleSweepGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ParticleSweepGL, EveryMaskOfTheThreeTablesPassesTheValidator) {
    const test::TextShard shard{GetParam(), test::kTableShards};
    for (const SweepCase& c : {SweepCase{kBillboard, &kBillboardTogether}, SweepCase{kParticle, &kParticleTogether},
                               SweepCase{kParticleShadow, &kParticleTogether}}) {
        // Program 12 needs its own loop because the override changes between passes; the continue
        // at its end keeps it out of the shared helper that serves the other two programs.
        if (c.program == kParticleShadow) {
            // Its fragment stage differs with the depth-texture probe: both forms.
            for (bool depthTextures : {true, false}) {
                test::CapabilityOverride depth(&RenderDevice_OGL::m_hasDepthTextures, depthTextures);
                // A fresh set for each form, so a pair of texts that ignores the probe is
                // validated once under both settings.
                std::set<std::string> seen;
                for (const auto& [name, mask] : test::MaskTable(c.program, *c.extra)) {
                    const std::string vs = VertexText(c.program, mask.data()), fs = FragmentText(c.program, mask.data());
                    // Both the set and the shard choice key on the joined texts, so masks that
                    // write the same pair are validated once, and by one shard. A mask that
                    // changes only one of the stages still counts as a new pair.
                    if (!seen.insert(vs + fs).second || !shard.Takes(vs + fs)) continue;
                    std::string output;
                    EXPECT_EQ(test::ValidateLinked(vs, fs, output), 0) << "program 12 " << name << "\n" << output;
                }
            }
            continue;
        }
        test::ValidateLinkedTable(c.program, *c.extra, shard);
    }
}
INSTANTIATE_TEST_SUITE_P(Shards, ParticleSweepGL, ::testing::Range(0u, test::kTableShards));

class ParticleProgramsGL : public test::HalDeviceSuite {
protected:
    // This static function hides the base class's, so the base version has to be called
    // explicitly. The device comes up before the layouts are first used, and the teardown below
    // resets them before the device goes.
    static void SetUpTestSuite() {
        test::HalDeviceSuite::SetUpTestSuite();
        BillboardVertexLayout::Get();
        ParticleVertexLayout::Get();
    }
    static void TearDownTestSuite() {
        BillboardVertexLayout::Reset();
        ParticleVertexLayout::Reset();
        test::HalDeviceSuite::TearDownTestSuite();
    }
};

TEST_F(ParticleProgramsGL, EveryMaskLinksOnMesaOnItsLayouts) {
    test::LinkTableOnMesa(kBillboard, BillboardVertexLayout::Full(), kBillboardTogether);
    test::LinkTableOnMesa(kBillboard, BillboardVertexLayout::Compact(), {{67, 68, 70}});
    test::LinkTableOnMesa(kParticle, ParticleVertexLayout::Get(), kParticleTogether);
    // The probe has one value on a given device, so the override is what gets both forms of the
    // fragment text linked.
    for (bool depthTextures : {true, false}) {
        test::CapabilityOverride depth(&RenderDevice_OGL::m_hasDepthTextures, depthTextures);
        test::LinkTableOnMesa(kParticleShadow, ParticleVertexLayout::Get(), {{55}});
    }
}

TEST_F(ParticleProgramsGL, TheParticleLayoutIsThirtyTwoBytesAtItsOffsets) {
    const VertexLayout& layout = ParticleVertexLayout::Get();
    EXPECT_EQ(layout.m_strides[0], 32u);
    // The steps between the offsets are 12, 8, 4 and 4 bytes, and the last attribute has the 4
    // bytes up to the stride of 32.
    EXPECT_EQ(layout.m_offsets, (std::vector<uint32_t>{0, 12, 20, 24, 28}));
    // The full vertex is 8 bytes longer than the compact one because its position and depth offset
    // take four 4-byte values, 16 bytes, where the compact one packs them into four 16-bit values,
    // 8 bytes.
    EXPECT_EQ(BillboardVertexLayout::Full().m_strides[0], 36u);
    EXPECT_EQ(BillboardVertexLayout::Compact().m_strides[0], 28u);
}

TEST_F(ParticleProgramsGL, DeclarationsFollowTheKeys) {
    const std::string vs = VertexText(kBillboard, Bits{28, 46, 53, 67, 68, 71});
    EXPECT_TRUE(InOrder(vs, {"attribute vec4 aVertexPositionDepthOffset;\n", "attribute vec3 aBone_Label_BillboardLabel;\n",
                             "uniform mat4 uModelMatrix;\n", "uniform float uFade;\n", "uniform vec4 uBoneTransforms[168];\n",
                             "uniform vec4 uLabelDeltas[32];\n", "uniform vec4 uBillboardLabelTransforms[20];\n",
                             "uInvSunDirection", "uOutscatteringAmount", "uFogParams", "out vec4 vVertexAlbedo;\n",
                             "out vec3 vOutScattering;\n", "void ComputeInOutScattering", "FogBasedOnDistance"}));
    // Without fog and scattering neither stage declares the scattering varyings.
    EXPECT_EQ(VertexText(kBillboard, Bits{71}).find("out vec3 vOutScattering;"), std::string::npos);
    // Both stages are checked because a varying that the fragment stage reads and the vertex stage
    // does not write is a link error.
    EXPECT_EQ(FragmentBits(kBillboard, Bits{71}).find("in vec3 vOutScattering;"), std::string::npos);
    EXPECT_NE(FragmentBits(kBillboard, Bits{53, 71}).find("in vec3 vOutScattering;\n"), std::string::npos);

    const std::string fs = FragmentBits(kParticle, Bits{28, 29, 33, 46, 50, 71, 78, 92, 93, 95});
    EXPECT_TRUE(InOrder(fs, {"in highp vec4 vWorldPosition;\n", "in float vViewSpaceDepth;\n", "in vec3 vOutScattering;\n",
                             "uniform sampler2D uTextureAtlasSettings;\n", "uniform mat4 uSunlightViewMatrix;\n",
                             "uniform highp float uTextureAnimationTime;\n", "uniform sampler2D uViewportMap;\n",
                             "uClipPlane", "uRefractionDepth", "uniform float uParticleInvSoftScale;\n",
                             "LOOKUP_MODE_CLAMP", "vec3 ApplyInOutScattering", "void main()"}));
    // Key 92 without the rest of the larger set above does not declare the depth sampler.
    EXPECT_EQ(FragmentBits(kParticle, Bits{71, 92}).find("uniform highp sampler2D uRefractionDepth;"), std::string::npos);
    // Program 12: the settings text before the lookup library, so no texel offsets in it.
    const std::string shadow = FragmentBits(kParticleShadow, Bits{});
    const size_t settings = shadow.find("void getTextureSettings"), lookup = shadow.find("void getTexel_inner");
    ASSERT_NE(settings, std::string::npos);
    ASSERT_NE(lookup, std::string::npos);
    EXPECT_LT(settings, lookup);
    // A preprocessor define reaches only the text after it, so searching the part before the
    // settings function shows that the function is compiled without texel offsets.
    EXPECT_EQ(shadow.substr(0, settings).find("#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS"), std::string::npos);
}

// ---------------------------------------------------------------- drawing

static_assert(sizeof(PtParticleVertex) == sizeof(ParticleVertex));

// One case's vertices as one-pixel points, plain uniforms (no buffers), the atlas sampled by
// nearest texels; the texts are written with sRGB sampling, so the first texel is read as
// stored and the others through LinearToSRGB, as the script does.
class ParticleDrawGL : public ParticleProgramsGL {
public:
    // Textures are made anew for each test and released in TearDown, while the suite's device
    // still exists.
    void SetUp() override {
        atlas = test::MakeSquareTexture(Context(), kPtAtlasSide, 1, kPtAtlasTexels, sizeof kPtAtlasTexels);
        settings = test::MakeSettingsTexture(Context(), kPtSettingsTexels);
        // Both images repeat a single texel, so what a point samples from them does not depend on
        // where on the screen it lands.
        std::vector<float> map(size_t(kPtSide) * kPtSide * 4), depth(size_t(kPtSide) * kPtSide * 4);
        for (size_t i = 0; i < map.size(); i += 4) {
            std::memcpy(&map[i], kPtViewportMap, sizeof kPtViewportMap);
            depth[i] = depth[i + 1] = depth[i + 2] = kPtSoftDepthTexel;
            depth[i + 3] = 1.0f;
        }
        viewportMap = test::MakeSquareTexture(Context(), kPtSide, 1, map.data(), map.size() * sizeof(float));
        sceneDepth = test::MakeSquareTexture(Context(), kPtSide, 1, depth.data(), depth.size() * sizeof(float));
        // With filtering between neighbours, the atlas colours would depend on the exact
        // coordinate instead of on one stored texel.
        nearest.m_filter = 0;
    }
    void TearDown() override {
        atlas.reset();
        settings.reset();
        viewportMap.reset();
        sceneDepth.reset();
    }

    // The pixels read back after one case: four floats a pixel in colour and one in depth, row by
    // row. A failed Build leaves both vectors empty, and the accessors do no range check, so the
    // size has to be checked first.
    struct Result {
        std::vector<float> colour;
        std::vector<float> depth;
        const float* At(int x, int y) const { return &colour[(size_t(y) * kPtSide + size_t(x)) * 4]; }
        float DepthAt(int x, int y) const { return depth[size_t(y) * kPtSide + size_t(x)]; }
    };

    // Writes both stage texts for the case's keys and links them on the given layout. It returns
    // false if the program cannot be used; a program that does not become ready is also reported
    // here with the case's name and the error.
    bool Build(ShaderProgram_OGL& program, const PtCase& c, const VertexLayout& layout) {
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, Bits(c.keys, c.keys + c.keyCount));
        // Fixes the capability so the texts do not vary with the device. Both overrides have to
        // stay alive until the two texts are written.
        test::CapabilityOverride srgb(&RenderDevice_OGL::m_hasSRGB, true);
        // For program 12 the compact field has another meaning: nonzero selects the depth-texture
        // form of the text and zero the packed-depth form. For the other programs the condition is
        // true whatever compact holds.
        test::CapabilityOverride depth(&RenderDevice_OGL::m_hasDepthTextures, c.program != 12 || c.compact != 0);
        const std::string vs = VertexText(uint32_t(c.program), mask), fs = FragmentText(uint32_t(c.program), mask);
        if (!program.CreateFromSource(vs, fs, layout, 0)) return false;
        program.WaitUntilReady();
        EXPECT_EQ(program.GetState(), ProgramState::Ready) << c.name << "\n" << program.GetLastError();
        return program.GetState() == ProgramState::Ready;
    }

    // Sets the same constants for any program, whether or not it declares them; only the
    // projection and the alpha threshold vary with the case. It needs a linked program, because
    // the uniform locations come from it.
    void SetUniforms(ShaderProgram_OGL& program, const PtCase& c, RenderItem& item) {
        ShaderProgram_OGL* p = &program;
        auto at = [p](const char* name) { return p->GetUniformLocation(UniformName(name)); };
        SetUniformMatrix4fv(p, at("uModelMatrix"), 1, kPtModel, 0);
        SetUniformMatrix4fv(p, at("uViewMatrix"), 1, kPtView, 0);
        SetUniformMatrix4fv(p, at("uProjectionMatrix"), 1, c.program == 12 ? kPtShadowProjection : kPtProjection, 0);
        SetUniformMatrix4fv(p, at("uViewProjMatrix"), 1, kPtViewProj, 0);
        SetUniform3f(p, at("uCameraPosition"), kPtCamera[0], kPtCamera[1], kPtCamera[2]);
        SetUniform4f(p, at("uZBufferParams"), kPtZBuffer[0], kPtZBuffer[1], kPtZBuffer[2], kPtZBuffer[3]);
        SetUniform4f(p, at("uViewportLookupScale"), 1.0f / kPtSide, 1.0f / kPtSide, 1.0f, 1.0f);
        SetUniform1f(p, at("uFade"), kPtFade);
        std::vector<float> bones(168 * 4, 0.0f);
        // Elements 0, 4 and 8 are the diagonal of a bone's 3 x 3 part, so the 56 bones start as
        // identities.
        for (size_t b = 0; b < 56; ++b) bones[b * 12 + 0] = bones[b * 12 + 4] = bones[b * 12 + 8] = 1.0f;
        // A bone's translation starts at its float 9: 55 * 12 + 9 = 669 of 672, the end of the
        // array. Vertices on other bones are not moved, so a wrong bone index shows as a wrong
        // pixel.
        std::memcpy(&bones[55 * 12 + 9], kPtBone55, sizeof kPtBone55);
        SetUniform4fv(p, at("uBoneTransforms[0]"), 168, bones.data(), 1);
        SetUniform4fv(p, at("uLabelDeltas[0]"), 32, &kPtLabelDeltas[0][0], 1);
        // The address of the first element stands for the whole table, since the rows of a
        // two-dimensional array are contiguous: 20 rows of four floats.
        SetUniform4fv(p, at("uBillboardLabelTransforms[0]"), 20, &kPtLabelTransforms[0][0], 1);
        SetUniform1f(p, at("uAlphaTestThreshold"), c.threshold);
        SetUniform4f(p, at("uAtlasMeta"), kPtAtlasMeta[0], kPtAtlasMeta[1], kPtAtlasMeta[2], kPtAtlasMeta[3]);
        SetUniform3f(p, at("uInvSunDirection"), kPtSun[0], kPtSun[1], kPtSun[2]);
        SetUniform3f(p, at("uSunColour"), kPtSunColour[0], kPtSunColour[1], kPtSunColour[2]);
        SetUniform3f(p, at("uAmbientColour"), kPtAmbient[0], kPtAmbient[1], kPtAmbient[2]);
        SetUniform4f(p, at("uFogColour"), kPtFogColour[0], kPtFogColour[1], kPtFogColour[2], kPtFogColour[3]);
        SetUniform4f(p, at("uFogParams"), kPtFogParams[0], kPtFogParams[1], kPtFogParams[2], kPtFogParams[3]);
        const float(*s)[4] = kPtScattering;
        SetUniform3f(p, at("uOutscatteringAmount"), s[0][0], s[0][1], s[0][2]);
        SetUniform3f(p, at("uInscatteringAmount"), s[1][0], s[1][1], s[1][2]);
        SetUniform3f(p, at("uScatteringTintColour"), s[2][0], s[2][1], s[2][2]);
        SetUniform4f(p, at("uScatteringParameters"), s[3][0], s[3][1], s[3][2], s[3][3]);
        SetUniform4f(p, at("uClipPlane"), kPtClipPlane[0], kPtClipPlane[1], kPtClipPlane[2], kPtClipPlane[3]);
        SetUniform1f(p, at("uParticleInvSoftScale"), kPtSoftInvScale);
        SetUniform1f(p, at("uTextureAnimationTime"), 0.0f);
        SetUniform2f(p, at("uViewportMapTextureSize"), float(kPtSide), float(kPtSide));
        // Samplers of other types read units of their own, left empty.
        SetUniform1i(p, at("uRefractionMap"), 10);
        // A sampler uniform starts at unit 0, which the loop below gives to the first texture in
        // use. GL rejects a draw in which samplers of different types share a unit, so these
        // numbers must stay above the slots handed out there, 0 to 3 at most.
        SetUniform1i(p, at("uSunlightShadowMap"), 11);
        RenderStateSet& set = *item.GetStateSet();
        int32_t slot = 0;
        const std::pair<const char*, const Texture_OGL*> maps[] = {{"uTextureAtlas", atlas.get()},
                                                                  {"uTextureAtlasSettings", settings.get()},
                                                                  {"uViewportMap", viewportMap.get()},
                                                                  {"uRefractionDepth", sceneDepth.get()}};
        for (const auto& [name, texture] : maps) {
            // A map the program does not use has a negative location and is skipped without
            // spending a slot. If only uTextureAtlas and uRefractionDepth are present, they get
            // slots 0 and 1.
            const int32_t location = at(name);
            if (location >= 0) AddTexture(set, slot++, texture, location, &nearest);
        }
    }

    // Draws one case with its own program, buffers and target, then reads both images back. For
    // billboards the compact field picks the vertex layout; particles have just one.
    Result Draw(const PtCase& c) {
        const bool billboard = c.program == 5;
        const VertexLayout& layout = billboard ? (c.compact ? BillboardVertexLayout::Compact() : BillboardVertexLayout::Full())
                                               : ParticleVertexLayout::Get();
        ShaderProgram_OGL program{"ParticleDraw"};
        if (!Build(program, c, layout)) return {};
        std::vector<uint8_t> bytes;
        for (int i = 0; i < c.count; ++i) {
            if (!billboard) {
                // A case is the slice of the shared vertex table that starts at first and holds
                // count entries.
                const PtParticleVertex& in = kPtParticleVertices[c.first + i];
                ParticleVertex v;
                // Copied field by field: the equal sizes asserted above do not show that the two
                // structs order their fields alike.
                std::memcpy(v.position, in.p, sizeof v.position);
                std::memcpy(v.size, in.size, sizeof v.size);
                std::memcpy(v.colour, in.colour, 4);
                std::memcpy(v.slotRotation, in.slotRotation, 4);
                std::memcpy(v.uv, in.uv, sizeof v.uv);
                const auto* raw = reinterpret_cast<const uint8_t*>(&v);
                bytes.insert(bytes.end(), raw, raw + sizeof v);
                continue;
            }
            const PtBillboardVertex& in = kPtBillboardVertices[c.first + i];
            // Serves both billboard vertex types, which name the fields after the position alike.
            // It also appends the finished vertex to the byte stream, so the position must be set
            // before the call.
            auto fill = [&](auto& v) {
                std::memcpy(v.colour, in.colour, 4);
                v.width = in.size[0];
                v.height = in.size[1];
                v.slotX = in.slotUV[0];
                v.slotY = in.slotUV[1];
                v.u = in.slotUV[2];
                v.v = in.slotUV[3];
                v.boneId = in.boneLabels[0];
                v.labelId = in.boneLabels[1];
                v.billboardLabel2 = in.boneLabels[2];
                const auto* raw = reinterpret_cast<const uint8_t*>(&v);
                bytes.insert(bytes.end(), raw, raw + sizeof v);
            };
            if (c.compact) {
                CompactBillboardVertex v;
                // Narrows the position and the depth offset to 16 bits, so a compact case needs
                // whole numbers from -32768 to 32767 to land where the table expects.
                for (int k = 0; k < 4; ++k) v.position[k] = int16_t(in.p[k]);
                fill(v);
            } else {
                BillboardVertex v;
                v.x = in.p[0];
                v.y = in.p[1];
                v.z = in.p[2];
                v.depthOffset = in.p[3];
                fill(v);
            }
        }
        // Plain indices from 0 to count - 1; being 16-bit, they limit a case to 65536 vertices.
        std::vector<uint16_t> order(size_t(c.count));
        for (int i = 0; i < c.count; ++i) order[size_t(i)] = uint16_t(i);
        VertexBuffer_OGL vertices;
        IndexBuffer_OGL indices;
        EXPECT_TRUE(vertices.Create(uint32_t(bytes.size()), 0, bytes.data()));
        EXPECT_TRUE(indices.Create(uint32_t(order.size() * 2), 0, order.data(), GL_UNSIGNED_SHORT));
        RenderTargetHandle target = test::MakeTarget(kPtSide, kPtSide, 1, 15);
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &vertices);
        item.GetGeometry()->SetIndexBuffer(&indices);
        item.GetStateSet()->m_program = &program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        // Depth is read back below, and GL writes none while the depth test is disabled, so the
        // disabled state would not do here.
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        SetUniforms(program, c, item);
        DeferredRenderContext_OGL& context = Context();
        EXPECT_TRUE(context.BeginFrame());
        // The clears come before the draw, and the test recognises an untouched pixel by exactly
        // this colour and a depth of 1.
        context.ClearRenderTargetColour(target.get(), kPtClear[0], kPtClear[1], kPtClear[2], kPtClear[3]);
        context.ClearRenderTargetDepthStencil(target.get(), 0, 2, 1.0f);
        context.DrawIndexed(item, GL_POINTS, uint32_t(c.count), 0);
        context.EndFrame();
        item.Reset();
        Result result;
        // Window depth lies between 0 and 1, so -1 left by a read that did not happen cannot pass
        // for a cleared or a drawn pixel.
        result.depth.assign(size_t(kPtSide) * kPtSide, -1.0f);
        // The read needs the context and the target's framebuffer bound. The lambda captures
        // locals by reference, which works because the call waits for it to finish.
        EXPECT_TRUE(context
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            test::WithFramebufferBound(target->GetFramebuffer(), [&] {
                                gl.ReadPixels(0, 0, kPtSide, kPtSide, GL_DEPTH_COMPONENT, GL_FLOAT, result.depth.data());
                            });
                        })
                        .value);
        result.colour = test::ReadFloatPixels(context, *target, kPtSide, kPtSide);
        return result;
    }

    std::unique_ptr<Texture2D_OGL> atlas, settings, viewportMap, sceneDepth;
    SamplerState nearest;
    // Lives as long as the fixture, so uniform buffers are off when Build writes the texts and
    // still off when SetUniforms sets the values by name.
    test::CapabilityOverride plainUniforms{&RenderDevice_OGL::m_hasUniformBuffers, false};
};

// Each vertex at the pixel python projects it into (within half a pixel), with python's colour
// and window depth; a discarded one leaves the clear colour and depth 1.
TEST_F(ParticleDrawGL, EveryCaseMatchesThePortOfTheStages) {
    for (const PtCase& c : kPtCases) {
        const Result got = Draw(c);
        // Stops the whole test on an empty Result, before At would index it.
        ASSERT_EQ(got.colour.size(), size_t(kPtSide) * kPtSide * 4) << c.name;
        // Expectations run parallel to the vertex tables, so vertex i of a case has its entry at
        // first + i in both.
        const PtExpected* expected = c.program == 5 ? kPtBillboardExpected : kPtParticleExpected;
        size_t drawnCount = 0;
        for (int i = 0; i < c.count; ++i) {
            const PtExpected& e = expected[c.first + i];
            const float* have = got.At(e.x, e.y);
            if (!e.drawn) {
                // Compared exactly, since a float target keeps the clear values as they were given
                // when nothing draws over them.
                for (int k = 0; k < 4; ++k) EXPECT_EQ(have[k], kPtClear[k]) << c.name << " vertex " << i << " drawn";
                EXPECT_EQ(got.DepthAt(e.x, e.y), 1.0f) << c.name << " vertex " << i;
                continue;
            }
            ++drawnCount;
            // Transmittance is red alone; the packed depth's first byte lies below float precision
            // (d x 255 x 2^24 mod 256), so the three coarser bytes are compared.
            const bool shadow = c.program == 12;
            // The channels compared are from up to but not including to: 0 to 4 for programs 5 and
            // 11, 1 to 4 for program 12's packed depth and 0 to 1 for its transmittance.
            const int from = shadow && !c.compact ? 1 : 0, to = shadow && c.compact ? 1 : 4;
            for (int k = from; k < to; ++k) {
                EXPECT_NEAR(have[k], e.rgba[k], 2e-4f) << c.name << " vertex " << i << " at " << e.x << "," << e.y
                                                       << " channel " << k;
            }
            EXPECT_NEAR(got.DepthAt(e.x, e.y), e.depth, 2e-6f) << c.name << " vertex " << i;
        }
        // Nothing else drawn: every other pixel keeps the clear colour.
        size_t changed = 0;
        for (int y = 0; y < kPtSide; ++y) {
            for (int x = 0; x < kPtSide; ++x) {
                // Red or depth differing from the clear is enough to count, so a point that
                // happens to have the clear's red is still found by its depth.
                if (got.At(x, y)[0] != kPtClear[0] || got.DepthAt(x, y) != 1.0f) ++changed;
            }
        }
        // Compares pixels with vertices, so the drawn points of a case must land on different
        // pixels: two on one pixel would give 1 changed against 2 drawn. A stray point, or one
        // larger than a pixel, makes changed the larger number.
        EXPECT_EQ(changed, drawnCount) << c.name;
    }
}

}  // namespace
}  // namespace mrv
