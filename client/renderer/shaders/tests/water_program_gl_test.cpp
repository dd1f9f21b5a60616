// The water program (10) on Mesa: every pair of stage texts of its mask table linked by
// glslangValidator and by the device on the 16-byte water layout, the declarations its keys
// bring, and a flat water quad drawn into RGBA32F (feature rows, capping, caustics stencil and
// accumulation) against water_cases.py's port of the stages.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/shaders/VertexAttributes.h"
#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/water_cases.inc"

using test::Bits;
using test::FragmentText;
using test::VertexText;

constexpr uint32_t kWater = 10;
// Bit number in the mask's 64-bit words; TakesMask looks at this key to tell the masks that need
// image stores from the rest.
constexpr uint32_t kCausticsComputeKey = 43;

// Groups the water writers and texts test together, beyond the shared table's.
const std::vector<Bits> kWaterTogether = {
    {28, 46},     {28, 53},     {28, 46, 53}, {94, 93},     {95, 93},     {95, 91, 93}, {94, 95, 49, 93},
    {43},         {43, 88},     {44},         {44, 88},     {78, 79},     {79},         {79, 53},
    {28, 29, 33}, {29, 33, 6},  {29, 31, 37}, {49},         {49, 53},     {94, 49, 93}, {88, 90},
    {88, 64},     {42},         {42, 28},     {23, 28},     {0},          {1},          {2},
    {89},         {90, 28},     {65, 88},
};

// The water program's texts use image stores only in the caustics compute mode; where the
// device cannot write images the caustics block is unavailable and those masks are left out.
bool TakesMask(const std::vector<uint64_t>& mask) {
    // The mask is an array of 64-bit words, so a key splits into word and bit: 43 is bit 43 of
    // word 0, while a key such as 94 would be bit 30 of word 1.
    const bool compute = (mask[kCausticsComputeKey / 64] >> (kCausticsComputeKey % 64)) & 1;
    // The short circuit means a Caustics object is built only for masks that hold the compute key,
    // and then just to ask whether the device supports it.
    return !compute || Caustics(nullptr, nullptr).IsAvailable();
}

// Has to describe the same 16 bytes per vertex that WaterCornerVertex holds, since Draw feeds
// those corners through this layout. The attribute order here and the count given to CopyFrom must
// follow any change to that struct.
VertexLayout MakeWaterLayout() {
    namespace p = shader_params;
    const VertexAttribute water[] = {VertexAttributeOf(p::aWaterPosition_Depth_S4),
                                     VertexAttributeOf(p::aVertexColour_UB4), VertexAttributeOf(p::aWaterFlow_S2)};
    VertexLayout layout;
    layout.CopyFrom(water, 3);
    return layout;
}

// For the tests that need a device but draw nothing; WaterDrawGL carries the textures and state
// for drawing.
class WaterProgramGL : public test::HalDeviceSuite {};

// The parameter is a shard index, so the slow external validation can be split over several test
// instances.
class WaterSweepGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {};

// Each shard walks the whole table and generates all the texts, but hands only its own share to
// the validator.
TEST_P(WaterSweepGL, EveryMaskOfProgramTensTableLinks) {
    const test::TextShard shard{GetParam(), test::kTableShards};
    if (!Caustics(nullptr, nullptr).IsAvailable()) {
        std::printf("caustics unavailable (no image load/store): the compute masks are left out\n");
    }
    // Different masks can yield the same pair of texts. The set lives outside both loops, so a
    // pair that does not change with the uniform buffer setting is handled once and not again in
    // the second pass.
    std::set<std::pair<std::string, std::string>> seen;
    size_t distinct = 0;
    // The first pass keeps the device's own uniform buffer setting, the second turns it off. On a
    // device without uniform buffers both passes run with false and the second finds only pairs
    // already seen.
    for (bool ubo : {true, false}) {
        // Must be in place before the texts are generated, because the second pass is there to get
        // the texts written without uniform blocks.
        test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers,
                                         ubo && GetRenderDevice()->m_hasUniformBuffers);
        for (const auto& [name, mask] : test::MaskTable(kWater, kWaterTogether)) {
            if (!TakesMask(mask)) continue;
            const std::string vs = VertexText(kWater, mask.data()), fs = FragmentText(kWater, mask.data());
            if (!seen.insert({vs, fs}).second) continue;
            // Counted before the shard filter, so the count is of the whole table and the check at
            // the end does not depend on how many pairs fall to this shard.
            ++distinct;
            // The choice is made on the text itself, not on the mask's name or position, so
            // reordering the table does not move a pair to another shard.
            if (!shard.Takes(vs + fs)) continue;
            std::string output;
            EXPECT_EQ(test::ValidateLinked(vs, fs, output), 0) << name << " ubo " << ubo << "\n" << output;
        }
    }
    // A loop that skips everything would pass silently; this lower bound fails the test if the
    // table or the filters stop yielding enough different pairs.
    EXPECT_GT(distinct, 40u);
}
// Range leaves out its end value, so the indices run from 0 to kTableShards - 1, as TextShard
// expects beside the total.
INSTANTIATE_TEST_SUITE_P(Shards, WaterSweepGL, ::testing::Range(0u, test::kTableShards));

// The same walk as the sweep above without shards, here linking on the real device against the
// water vertex layout rather than through the external validator.
TEST_F(WaterProgramGL, EveryMaskOfProgramTensTableLinksOnMesa) {
    const VertexLayout layout = MakeWaterLayout();
    std::set<std::pair<std::string, std::string>> seen;
    size_t linkedCount = 0;
    for (bool ubo : {true, false}) {
        test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers,
                                         ubo && GetRenderDevice()->m_hasUniformBuffers);
        for (const auto& [name, mask] : test::MaskTable(kWater, kWaterTogether)) {
            if (!TakesMask(mask)) continue;
            const std::string vs = VertexText(kWater, mask.data()), fs = FragmentText(kWater, mask.data());
            if (!seen.insert({vs, fs}).second) continue;
            ++linkedCount;
            ShaderProgram_OGL linked{"WaterLink"};
            linked.CreateFromSource(vs, fs, layout, 0);
            // The state is meaningful only once the link has finished; reading it straight after
            // CreateFromSource could catch a program still on its way. The return value of
            // CreateFromSource is not looked at, as a failure shows in the state and the error
            // text.
            linked.WaitUntilReady();
            EXPECT_EQ(linked.GetState(), ProgramState::Ready) << name << " ubo " << ubo << "\n" << linked.GetLastError();
        }
    }
    EXPECT_GT(linkedCount, 40u);
}

// Positions of the lines in the text, each after the one before.
using test::InOrder;

// Checks the generated text alone. InOrder demands both that each line is there and that it comes
// after the one before, so moving a declaration fails the test as well as dropping it.
TEST_F(WaterProgramGL, DeclarationsFollowTheKeys) {
    const std::string vs = VertexText(kWater, Bits{28, 43, 46, 53, 71, 78, 87});
    EXPECT_TRUE(InOrder(vs, {"uniform mat4 uModelMatrix;\n", "uInvSunDirection", "uniform mat3 uWaterRotMatrix;\n",
                             "uniform vec4 uWaterFlowMeta;\n", "uOutscatteringAmount", "uClipPlane",
                             "uniform float uCausticsPlaneHeight;\n", "out highp vec3 vPosition;\n",
                             "out highp vec3 vFlow_Depth;\n", "out vec3 vOutScattering;\n",
                             "out vec4 vNormal_ViewSpaceDepth;\n", "void ComputeInOutScattering"}));
    // Scattering needs the sun; fog alone brings only the varyings.
    const std::string fogOnly = VertexText(kWater, Bits{46, 53, 71, 87});
    // The set above lacks key 28, which the first set had; without it the sun direction must not
    // be declared, although the scattering varyings checked next still are.
    EXPECT_EQ(fogOnly.find("uniform highp vec3 uInvSunDirection;"), std::string::npos);
    EXPECT_NE(fogOnly.find("out vec3 vOutScattering;\n"), std::string::npos);
    // Dropping 46 and 53 as well removes the varying, which shows that it comes from those keys
    // and not from the 71 and 87 that remain.
    EXPECT_EQ(VertexText(kWater, Bits{71, 87}).find("out vec3 vOutScattering;"), std::string::npos);

    const std::string fs = FragmentText(kWater, Bits{29, 33, 44, 49, 71, 89, 90, 91, 94, 95});
    EXPECT_TRUE(InOrder(fs, {"uInvSunDirection", "uniform sampler2D uReflectionMap;\n", "uRefractionMap",
                             "uniform samplerCube uGlobalEnvironmentMap;\n", "uniform sampler2D uWaterTextureDiffuse1;\n",
                             "uniform sampler2D uWaterTextureFoam;\n", "uniform highp usampler2D uCausticsMap;\n",
                             "uniform highp vec4 uCausticsFade;\n", "uniform vec3 uWaterExtinctionColour;\n",
                             "uniform vec4 uWaterNormalBRDFParams;\n", "uniform float uWaterFoamScale;\n",
                             "uniform float uWaterNormalMapStrengthRef;\n", "uniform float uWaterReflectionStrength;\n",
                             "uniform vec4 uWaterDepthFoamRGBA;\n", "in highp vec3 vPosition;\n",
                             "in vec4 vNormal_ViewSpaceDepth;\n", "vec4 textureCubeSRGB",
                             "uniform highp mat4 uSunlightViewMatrix;\n", "DirLightShadowAtten"}));
    // The baseline with key 71 alone. The checks below compare against it, so what it lacks
    // matters as much as what it holds.
    const std::string plain = FragmentText(kWater, Bits{71});
    EXPECT_NE(plain.find("uniform float uWaterNormalMapStrengthEnv;\n"), std::string::npos);
    EXPECT_EQ(plain.find("uniform float uWaterReflectionMapContribution;"), std::string::npos);
    // Needed for the last check of this test: since the baseline has no clip plane, finding one
    // with key 79 added proves that the key brought it.
    EXPECT_EQ(plain.find("uniform highp vec4 uClipPlane;"), std::string::npos);
    // The fragment stage never carries the clip-plane or depth-fog keys; capping still reads the plane.
    EXPECT_EQ(FragmentText(kWater, Bits{71, 78}), plain);
    // Comparing whole texts is stricter than searching for a declaration: a key that reached the
    // fragment stage and changed a single character would fail here.
    EXPECT_EQ(FragmentText(kWater, Bits{54, 71}), plain);
    EXPECT_NE(FragmentText(kWater, Bits{71, 79}).find("uniform highp vec4 uClipPlane;"), std::string::npos);
}

// ---------------------------------------------------------------- drawing

static_assert(sizeof(WaterCornerVertex) == 16);

// The location is looked up by name on each call. SetCommon uses these helpers for names that a
// given program may not hold, so the location passed on can be negative. Components left out are
// set to 0.
void Uniform(ShaderProgram_OGL& p, const char* name, float x, float y = 0, float z = 0, float w = 0) {
    SetUniform4f(&p, p.GetUniformLocation(UniformName(name)), x, y, z, w);
}
// Reads three floats from v, so the caller's array must hold at least that many; Uniform4 below
// reads four.
void Uniform3(ShaderProgram_OGL& p, const char* name, const float* v) {
    SetUniform3f(&p, p.GetUniformLocation(UniformName(name)), v[0], v[1], v[2]);
}
void Uniform4(ShaderProgram_OGL& p, const char* name, const float* v) {
    SetUniform4f(&p, p.GetUniformLocation(UniformName(name)), v[0], v[1], v[2], v[3]);
}
void Uniform1(ShaderProgram_OGL& p, const char* name, float v) {
    SetUniform1f(&p, p.GetUniformLocation(UniformName(name)), v);
}

// The quad seen straight down: world x and z onto the window, window depth 0.5. Uniforms go
// one by one (no buffers), so every block member is set by name.
class WaterDrawGL : public test::HalDeviceSuite {
public:
    // Fills the textures and samplers that SetCommon later binds by name. An ASSERT inside the
    // lambda leaves just the lambda, but GoogleTest still sees the fatal failure after SetUp and
    // does not run the test body.
    void SetUp() override {
        layout = MakeWaterLayout();
        nearestRepeat.m_filter = 0;
        // The flow and foam maps are smaller than the area they cover and are read with wrapping
        // coordinates. The clamp sampler sets no wrap mode and so keeps the defaults of
        // SamplerState.
        nearestRepeat.m_wrapS = nearestRepeat.m_wrapT = GL_REPEAT;
        nearestClamp.m_filter = 0;
        flow1 = Map(kWaterFlowSide, kWaterFlow1);
        flow2 = Map(kWaterFlowSide, kWaterFlow2);
        foam = Map(kWaterFlowSide, kWaterFoam);
        reflection = Map(kWaterMapSide, kWaterReflection);
        refractionDepth = Map(kWaterMapSide, kWaterRefractionDepth);
        refraction = std::make_unique<Texture2DArray_OGL>("WaterRefraction");
        cube = std::make_unique<TextureCube_OGL>("WaterEnvironment");
        caustics = std::make_unique<Texture2D_OGL>("WaterCaustics");
        shadowMap = std::make_unique<Texture2D_OGL>("WaterShadowMap");
        compare.m_filter = 9;
        // Makes the shadow lookup a comparison: a receiver is lit where its depth is less than or
        // equal to the stored one.
        compare.m_compareFunc = GL_LEQUAL;
        ASSERT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            TextureDesc desc;
                            desc.width = desc.height = kWaterMapSide;
                            // The refraction map is an array texture with a single layer, so the
                            // upload below addresses layer 0 with a depth of 1.
                            desc.depth = 1;
                            desc.format = 1;
                            desc.levels = 1;
                            ASSERT_TRUE(refraction->CreateGL(desc));
                            glBindTexture(GL_TEXTURE_2D_ARRAY, refraction->GetGLName());
                            // CreateGL was given no texels for the array texture, so its content
                            // is uploaded by hand, and the binding is cleared again afterwards.
                            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, kWaterMapSide, kWaterMapSide, 1, GL_RGBA,
                                            GL_FLOAT, kWaterRefraction);
                            glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
                            TextureDesc face;
                            face.width = face.height = 4;
                            face.format = 1;
                            face.levels = 1;
                            std::vector<std::vector<float>> faces(6);
                            const void* data[6];
                            for (int f = 0; f < 6; ++f) {
                                // Each face is one colour repeated over its 4 by 4 texels, 64
                                // floats in all, so an environment lookup depends only on which
                                // face the direction hits and not on where.
                                for (int i = 0; i < 16; ++i) faces[f].insert(faces[f].end(), kWaterCubeFaces[f], kWaterCubeFaces[f] + 4);
                                // Taken only after all the inserts into this face, because growing
                                // the vector can move its storage. The vectors must also outlive
                                // the CreateGL call that reads through these pointers.
                                data[f] = faces[f].data();
                            }
                            ASSERT_TRUE(cube->CreateGL(face, data));
                            TextureDesc integers;
                            integers.width = integers.height = kWaterMapSide;
                            // The same format as the image that the accumulation test binds as
                            // GL_R32UI, so the stencil program can sample either one through
                            // uCausticsMap.
                            integers.format = 13;
                            integers.levels = 1;
                            ASSERT_TRUE(caustics->CreateGL(integers, kWaterCausticsIntegers));
                            TextureDesc depth;
                            depth.width = depth.height = 4;
                            depth.format = 10;
                            depth.levels = 1;
                            // Zero is the nearest depth. A receiver put at depth 0.5 fails the
                            // comparison 0.5 <= 0 and so lies in shadow.
                            const float zeros[16] = {};
                            ASSERT_TRUE(shadowMap->CreateGL(depth, zeros));
                        })
                        .value);
    }

    // Makes a square, single-level texture on the render context. The result of CreateGL is
    // carried out through a captured flag, which is sound because the call waits for the lambda.
    // On failure the test is marked failed, yet the texture object is still returned.
    std::unique_ptr<Texture2D_OGL> Map(int side, const float* texels) {
        auto map = std::make_unique<Texture2D_OGL>("WaterMap");
        TextureDesc desc;
        desc.width = desc.height = side;
        desc.format = 1;
        desc.levels = 1;
        bool created = false;
        EXPECT_TRUE(Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) { created = map->CreateGL(desc, texels); }).value);
        EXPECT_TRUE(created);
        return map;
    }

    bool Build(ShaderProgram_OGL& program, const std::vector<uint32_t>& keys) {
        // Two words cover keys 0 to 127, enough for the highest water key used here, 95.
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, keys);
        // The texts are generated here, so a capability override must be set before Build is
        // called. Both failure paths return false, and the tests stop on it through ASSERT_TRUE.
        if (!program.CreateFromSource(VertexText(kWater, mask), FragmentText(kWater, mask), layout, 0)) return false;
        program.WaitUntilReady();
        EXPECT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
        return program.GetState() == ProgramState::Ready;
    }

    // Gives every program the same full set of values, whether or not its keys declare them, so
    // one row differs from another by keys, flagX and the fixture's members only. Draw calls it
    // each time, which is how changes to those members between draws take effect.
    void SetCommon(ShaderProgram_OGL& p, RenderItem& item, float flagX) {
        const float s = 2.0f / kWaterSide;
        // Column-major: clip x is s * x - 1, clip y is s * z - 1, clip z is 0 and w is 1. World x
        // = 0 lands on the left edge, kWaterSide / 2 in the middle and kWaterSide on the right
        // edge, so one world unit is one pixel. The water's height y drops out, so tilted quads
        // cover the same pixels as flat ones.
        const float viewProj[16] = {s, 0, 0, 0, 0, 0, 0, 0, 0, s, 0, 0, -1, -1, 0, 1};
        SetUniformMatrix4fv(&p, p.GetUniformLocation(UniformName("uViewProjMatrix")), 1, viewProj, 0);
        SetUniformMatrix4fv(&p, p.GetUniformLocation(UniformName("uModelMatrix")), 1, test::kIdentity, 0);
        Uniform3(p, "uCameraPosition", kWaterCamera);
        Uniform4(p, "uZBufferParams", kWaterZBuffer);
        Uniform3(p, "uInvSunDirection", kWaterSunDirection);
        Uniform3(p, "uSunColour", kWaterSunColour);
        Uniform4(p, "uWaterTickFadeFoamScaleFoamDepth", kWaterTick);
        Uniform4(p, "uWaterFlowMeta", kWaterFlowMeta);
        // Only the first flag varies; a row can switch it off through flagX while its keys stay in
        // the program.
        Uniform(p, "uWaterFeatureFlags", flagX, 1, 1, 1);
        Uniform4(p, "uWaterNormalBRDFParams", kWaterBRDF);
        Uniform1(p, "uWaterReflectionMapContribution", kWaterReflectionContribution);
        Uniform3(p, "uWaterExtinctionColour", kWaterExtinctionColour);
        Uniform1(p, "uWaterExtinctionStrength", kWaterExtinctionStrength);
        Uniform(p, "uViewportLookupScale", 1.0f / kWaterSide, 1.0f / kWaterSide, 0, 0);
        Uniform4(p, "uFogColour", kWaterFogColour);
        Uniform4(p, "uFogParams", kWaterFogParams);
        Uniform3(p, "uOutscatteringAmount", kWaterOutScattering);
        Uniform3(p, "uInscatteringAmount", kWaterInScattering);
        Uniform3(p, "uScatteringTintColour", kWaterScatteringTint);
        Uniform4(p, "uScatteringParameters", kWaterScatteringParams);
        // A level plane: the signed distance of a point is its height y plus kWaterClipPlaneW.
        Uniform(p, "uClipPlane", 0, 1, 0, kWaterClipPlaneW);
        // Set to the size of the render target here. The accumulation test replaces it through
        // extra with the size of its image.
        SetUniform2f(&p, p.GetUniformLocation(UniformName("uCausticsMapSize")), float(kWaterSide), float(kWaterSide));
        Uniform1(p, "uCausticsScale", kWaterCausticsScale);
        // Read from the member at draw time, so a test must set causticsPlane before it calls
        // Draw.
        Uniform1(p, "uCausticsPlaneHeight", causticsPlane);
        // One cascade: its sphere, a matrix putting every receiver at depth 0.5 of the map.
        const float toMap[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1};
        // All columns but the last are zero, so any world position comes out as (0.5, 0.5, 0.5,
        // 1), the centre of the map, whatever the quad's height.
        SetUniformMatrix4fv(&p, p.GetUniformLocation(UniformName("uSunlightViewProjTexMatrix[0]")), 1, toMap, 0);
        SetUniformMatrix4fv(&p, p.GetUniformLocation(UniformName("uSunlightViewMatrix")), 1, test::kIdentity, 0);
        Uniform4(p, "uCascadeWorldBoundingSpheres[0]", kWaterShadowSphere);
        Uniform(p, "uCascadeMaxAtlasExtents[0]", 0, 0, 1, 1);
        Uniform(p, "uMappingParams", 0.25f, 0, kWaterShadowStrength, 1);
        Uniform(p, "uSunlightFadeAttenParams", 1e6f, 2e6f, 1e-6f, 0);
        RenderStateSet& set = *item.GetStateSet();
        // Built anew on each call from the current members, so a test that replaces flow1, flow2
        // or caustics gets its own texture bound at the next draw.
        const std::pair<const char*, std::pair<const Texture_OGL*, const SamplerState*>> maps[] = {
            {"uWaterTextureFlow1", {flow1.get(), &nearestRepeat}}, {"uWaterTextureFlow2", {flow2.get(), &nearestRepeat}},
            {"uWaterTextureFoam", {foam.get(), &nearestRepeat}},   {"uReflectionMap", {reflection.get(), &nearestClamp}},
            {"uRefractionMap", {refraction.get(), &nearestClamp}}, {"uRefractionDepth", {refractionDepth.get(), &nearestClamp}},
            {"uGlobalEnvironmentMap", {cube.get(), &nearestClamp}}, {"uCausticsMap", {caustics.get(), &nearestClamp}},
            {"uSunlightShadowMap", {shadowMap.get(), &compare}},
        };
        // Runs after the common values so that its own win for a name set twice, as with
        // uCausticsMapSize.
        if (extra) extra(p);
        // Needed for a program built with uniform blocks: GL gives no location for a member of a
        // block, so the calls by name above cannot reach those values.
        if (blocks) BindBlocks(p, set);
        int32_t slot = 0;
        for (const auto& [name, map] : maps) {
            const int32_t location = p.GetUniformLocation(UniformName(name));
            // The slot advances only for samplers the program really has, so the units stay dense:
            // a program with uCausticsMap alone uses slot 0.
            if (location < 0) continue;
            AddTexture(set, slot++, map.first, location, map.second);
        }
    }

    // Each block the row's program holds, at its binding point, filled from python's image.
    struct BlockImage {
        const char* name;
        // The binding point, not the index in this table. The numbers have gaps, so blockBuffers
        // is indexed by table position while the program and the state set use this number.
        uint32_t binding;
        const float* floats;
        // Size of the whole image in bytes, taken with sizeof from the array itself so it follows
        // the generated data.
        uint32_t bytes;
    };
    static constexpr BlockImage kBlocks[] = {
        {"ViewTransforms", 0, kWaterViewBlock, sizeof kWaterViewBlock},
        {"SunlightShadows", 2, kWaterShadowBlock, sizeof kWaterShadowBlock},
        {"Sunlight", 4, kWaterSunBlock, sizeof kWaterSunBlock},
        {"ViewportLookupScale", 5, kWaterViewportBlock, sizeof kWaterViewportBlock},
        {"SunlightViewTransform", 6, kWaterShadowViewBlock, sizeof kWaterShadowViewBlock},
    };

    void BindBlocks(ShaderProgram_OGL& p, RenderStateSet& set) {
        for (size_t i = 0; i < std::size(kBlocks); ++i) {
            // The buffers are members of the fixture and not locals because the state set keeps
            // their addresses until the draw has run.
            EXPECT_TRUE(blockBuffers[i].SetData(kBlocks[i].bytes, 0, kBlocks[i].floats)) << kBlocks[i].name;
            // A block reaches its data in two steps: the program ties the block's name to a
            // binding point, and the next line puts the buffer at that same point. Both must use
            // one number.
            p.BindUniformBlock(kBlocks[i].binding, UniformName(kBlocks[i].name));
            AddUniformBuffer(set, kBlocks[i].binding, &blockBuffers[i]);
        }
    }

    // The program's active uniform blocks with their sizes, as the driver reports them.
    std::vector<std::pair<std::string, int32_t>> ActiveBlocks(ShaderProgram_OGL& p) {
        std::vector<std::pair<std::string, int32_t>> found;
        const uint32_t name = p.GetProgramName();
        EXPECT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            GLint count = 0;
                            glGetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &count);
                            for (GLint i = 0; i < count; ++i) {
                                // The driver writes at most 63 characters and a terminating zero
                                // into this buffer, so a longer block name would be cut and fail
                                // the comparison with the expected list.
                                char text[64] = {};
                                glGetActiveUniformBlockName(name, GLuint(i), sizeof text, nullptr, text);
                                GLint size = 0;
                                glGetActiveUniformBlockiv(name, GLuint(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
                                found.emplace_back(text, size);
                            }
                        })
                        .value);
        // The order in which a driver numbers its blocks is not fixed, so sorting by name makes
        // the list comparable with an expected one written in the same order.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Draws the four corners as two triangles into a fresh float target and returns its RGBA
    // values. It reads causticsPlane, extra, blocks and withDepth, which must be set beforehand,
    // and fills depths as a second result when withDepth is on.
    std::vector<float> Draw(ShaderProgram_OGL& program, const WaterCornerVertex* corners, float flagX = 1.0f) {
        VertexBuffer_OGL vertices;
        IndexBuffer_OGL indices;
        EXPECT_TRUE(vertices.Create(sizeof(WaterCornerVertex) * 4, 0, corners));
        EXPECT_TRUE(indices.Create(sizeof kWaterIndices, 0, kWaterIndices, GL_UNSIGNED_SHORT));
        RenderTargetHandle target = test::MakeTarget(kWaterSide, kWaterSide, 1, withDepth ? 15 : 0);
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &vertices);
        item.GetGeometry()->SetIndexBuffer(&indices);
        item.GetStateSet()->m_program = &program;
        // Without culling the winding of the corners does not matter, so the case data need not
        // keep to one.
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        // The depth test must pass for any value: a capped fragment writes 1.0, which would lose
        // against the cleared 0.25 under a less-than test.
        item.GetStateSet()->m_depthStencil = withDepth ? &GetDefaultRenderStates()->m_depthAlwaysDepthStencil
                                                       : &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        SetCommon(program, item, flagX);
        DeferredRenderContext_OGL& context = Context();
        EXPECT_TRUE(context.BeginFrame());
        context.ClearRenderTargetColour(target.get(), kWaterClear[0], kWaterClear[1], kWaterClear[2], kWaterClear[3]);
        // 0.25 differs both from the quad's own window depth of 0.5 and from the 1.0 of capping,
        // so the depth read back tells an untouched pixel from either kind of write.
        if (withDepth) context.ClearRenderTargetDepthStencil(target.get(), 0, 2, 0.25f);
        context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
        context.EndFrame();
        item.Reset();
        if (withDepth) {
            // -1 cannot come from a depth buffer, so values left over from a read that did not
            // happen cannot pass for a result.
            depths.assign(size_t(kWaterSide) * kWaterSide, -1.0f);
            EXPECT_TRUE(context
                            .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                                test::WithFramebufferBound(target->GetFramebuffer(), [&] {
                                    gl.ReadPixels(0, 0, kWaterSide, kWaterSide, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                                });
                            })
                            .value);
        }
        return test::ReadFloatPixels(context, *target, kWaterSide, kWaterSide);
    }

    // Rows follow one another with four floats per pixel, so pixel (3, 2) starts at (2 *
    // kWaterSide + 3) * 4. The pointer goes into the caller's vector, which must outlive it.
    static const float* At(const std::vector<float>& pixels, int x, int y) {
        return &pixels[(size_t(y) * kWaterSide + size_t(x)) * 4];
    }

    VertexLayout layout;
    SamplerState nearestRepeat, nearestClamp, compare;
    std::unique_ptr<Texture2D_OGL> flow1, flow2, foam, reflection, refractionDepth, caustics, shadowMap;
    std::unique_ptr<Texture2DArray_OGL> refraction;
    std::unique_ptr<TextureCube_OGL> cube;
    float causticsPlane = 0.0f;
    std::function<void(ShaderProgram_OGL&)> extra;  // uniforms after the common ones
    bool blocks = false;                            // uniform buffers from the block images
    UniformBuffer_OGL blockBuffers[std::size(kBlocks)];
    bool withDepth = false;
    std::vector<float> depths;
    const bool deviceBuffers = GetRenderDevice()->m_hasUniformBuffers;  // before the override below
    // Lasts as long as the fixture, so programs are built with plain uniforms unless a test puts
    // its own override on top. Members are initialised in order of declaration, so placing this
    // above deviceBuffers would make that one read false.
    test::CapabilityOverride plainUniforms{&RenderDevice_OGL::m_hasUniformBuffers, false};
};

// The refraction-flag row keeps the refraction keys with the flag off: python's value reads no
// refraction texel and keeps the alpha for blending, so a read of either map would show. The
// block row is built with uniform buffers and takes every block from python's byte images (its
// shadow cascade differs from the by-name row's, so a member read from the wrong offset shows).
TEST_F(WaterDrawGL, EveryFeatureRowMatchesThePortOfTheStages) {
    // Each row has two sets of expected values, and this picks the first where the device has sRGB
    // support and the second where it has not.
    const bool native = GetRenderDevice()->m_hasSRGB;
    ASSERT_TRUE(deviceBuffers) << "Mesa offers uniform buffers at every version the cases run";
    for (const WaterRow& row : kWaterRows) {
        SCOPED_TRACE(row.name);
        // Has to come before Build so the texts match the row, and blocks on the next line must
        // agree with it, or the program would have blocks with no buffers behind them.
        test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, row.blocks);
        blocks = row.blocks;
        ShaderProgram_OGL program{"WaterDraw"};
        ASSERT_TRUE(Build(program, row.keys)) << row.name;
        if (row.blocks) {
            const std::vector<std::pair<std::string, int32_t>> want = {
                {"Sunlight", 48}, {"SunlightShadows", 656}, {"SunlightViewTransform", 64}, {"ViewTransforms", 224},
                {"ViewportLookupScale", 16}};
            // Checked before drawing, so a block of the wrong size or an unexpected extra one is
            // reported as such and not just as wrong pixels. The expected list is sorted by name,
            // as ActiveBlocks returns it.
            EXPECT_EQ(ActiveBlocks(program), want);
        }
        const std::vector<float> got = Draw(program, kWaterQuad, row.flagX);
        ASSERT_EQ(got.size(), size_t(kWaterSide) * kWaterSide * 4);
        for (int i = 0; i < kWaterPointCount; ++i) {
            const float* want = row.expected[native ? 0 : 1][i];
            const float* have = At(got, kWaterPoints[i][0], kWaterPoints[i][1]);
            for (int c = 0; c < 4; ++c) {
                // Relative rows allow one part in a thousand with a floor: a wanted 5.0 gets a
                // tolerance of 0.005, while 0.05 would get 0.00005 and is raised to 0.0001.
                const float tolerance = row.relative ? std::max(1e-4f, std::fabs(want[c]) * 1e-3f) : 1e-4f;
                EXPECT_NEAR(have[c], want[c], tolerance) << row.name << " at " << kWaterPoints[i][0] << ","
                                                         << kWaterPoints[i][1] << " channel " << c;
            }
        }
    }
}

TEST_F(WaterDrawGL, CappingWritesTheFogColourAndDepthOneNearThePlaneOnly) {
    ShaderProgram_OGL program{"WaterDraw"};
    ASSERT_TRUE(Build(program, {71, 78, 79, 87}));
    // Asks Draw for a depth attachment and for the read-back into depths that the loop below
    // compares.
    withDepth = true;
    const std::vector<float> got = Draw(program, kWaterCapQuad);
    for (const WaterCapPoint& p : kWaterCapPoints) {
        // The expected result depends on x alone, so each point is checked low, in the middle and
        // high in the column.
        for (int y : {4, 33, 60}) {
            const float* have = At(got, p.x, y);
            // Away from the plane the clear colour must survive, which means that the fragment was
            // dropped and not drawn in another colour.
            const float* want = p.capped ? kWaterFogColour : kWaterClear;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(have[c], want[c], 1e-6f) << p.x << "," << y;
            // Alpha is tested apart from the colour loop because 1 is expected in both cases,
            // capped or not.
            EXPECT_NEAR(have[3], 1.0f, 1e-6f);
            // An uncapped pixel must keep the cleared 0.25; the quad's own 0.5 would show that its
            // fragment still wrote depth.
            EXPECT_NEAR(depths[size_t(y) * kWaterSide + size_t(p.x)], p.capped ? 1.0f : 0.25f, 1e-6f) << p.x << "," << y;
        }
    }
}

TEST_F(WaterDrawGL, TheStencilModeScalesTheIntegersAndRejectsVerticesFarFromThePlane) {
    ShaderProgram_OGL program{"WaterDraw"};
    ASSERT_TRUE(Build(program, {44, 71, 87}));
    // Distances just inside and just outside the limit of 256, on both sides of the plane, so a
    // missing absolute value or a shifted limit would show.
    for (float distance : {255.0f, -255.0f, 257.0f, -257.0f}) {
        // One program serves all four distances, as Draw sets the plane height again each time. A
        // distance of 257 puts the plane 257 below the water, -257 puts it above.
        causticsPlane = kWaterY - distance;
        const std::vector<float> got = Draw(program, kWaterQuad);
        const bool drawn = std::fabs(distance) < 256.0f;
        for (const WaterStencilPoint& p : kWaterStencilPoints) {
            const float* have = At(got, p.x, p.y);
            if (drawn) {
                // Red holds scaled integers that can be large, so above 100 the tolerance grows
                // with the value: 1000 allows 0.001, while 10 stays at the floor of 0.0001.
                EXPECT_NEAR(have[0], p.red, std::max(1e-4f, p.red * 1e-6f)) << p.x << "," << p.y;
                EXPECT_EQ(have[1], 0.0f);
            } else {
                // Exact equality is right here, since with all vertices rejected nothing but the
                // clear touches the target.
                for (int c = 0; c < 4; ++c) EXPECT_EQ(have[c], kWaterClear[c]) << "rejected at " << distance;
            }
        }
    }
}

// The compute mode adds each fragment's fixed-point amount into the integer image at the texel
// its refracted ray lands on; the stencil mode then turns the sums into floats.
TEST_F(WaterDrawGL, CausticsAccumulateWherePythonLandsEachRayAndTheStencilScalesTheSums) {
    if (!Caustics(nullptr, nullptr).IsAvailable()) {
        GTEST_SKIP() << "caustics unavailable: the device cannot write images (no image load/store)";
    }
    // The image must start at zero, because the shader adds to what is already there.
    const uint32_t zeros[kWaterMapSide * kWaterMapSide] = {};
    struct Case {
        const char* name;
        Bits keys;
        const uint32_t* sums;
    };
    const Case cases[] = {{"flat", {43, 71, 87}, kWaterCausticsFlat}, {"tilted", {43, 71, 87, 88}, kWaterCausticsTilted}};
    // One texel for both flow maps: with repeat wrapping every lookup returns it, so the surface
    // has the same tilt all over and the expected landing texels stay simple to work out.
    flow1 = Map(1, kWaterTiltTexel);
    flow2 = Map(1, kWaterTiltTexel);
    const uint32_t none[kWaterMapSide * kWaterMapSide] = {};
    struct Plane {
        float distance;  // of the water above the caustics plane
        const Case* c;
    };
    // The flat and tilted quads 100 above the plane; the flat one 257 above and below it, every
    // vertex rejected, adds nothing.
    const Case rejected{"rejected", {43, 71, 87}, none};
    for (const Plane& plane : {Plane{kWaterY - kWaterCausticsPlane, &cases[0]}, Plane{kWaterY - kWaterCausticsPlane, &cases[1]},
                               Plane{257.0f, &rejected}, Plane{-257.0f, &rejected}}) {
        const Case& c = *plane.c;
        // A new image for each plane keeps the sums of one case out of the next.
        auto image = std::make_unique<Texture2D_OGL>("WaterCausticsImage");
        ASSERT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            TextureDesc desc;
                            desc.width = desc.height = kWaterMapSide;
                            desc.format = 13;
                            desc.levels = 1;
                            ASSERT_TRUE(image->CreateGL(desc, zeros));
                            // Image bindings are context state and stay in force after this
                            // lambda, so the draw below writes to unit 0 without binding it again.
                            glBindImageTexture(0, image->GetGLName(), 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
                        })
                        .value);
        ShaderProgram_OGL compute{"WaterCaustics"};
        ASSERT_TRUE(Build(compute, c.keys)) << c.name;
        causticsPlane = kWaterY - plane.distance;
        // Stays in the fixture until replaced, and every Draw runs it; it is therefore emptied
        // before the stencil render below.
        extra = [](ShaderProgram_OGL& p) {
            SetUniform2f(&p, p.GetUniformLocation(UniformName("uCausticsMapSize")), float(kWaterMapSide),
                         float(kWaterMapSide));
            SetUniform2f(&p, p.GetUniformLocation(UniformName("uCausticsComputeResolution")),
                         float(kWaterCausticsResolution), float(kWaterCausticsResolution));
            Uniform1(p, "uCausticsRefractionScale", kWaterCausticsRefraction);
            Uniform4(p, "uCausticsFade", kWaterCausticsFade);
        };
        // The returned pixels are ignored, as this mode's result is in the bound image.
        Draw(compute, kWaterCausticsQuad);
        // Filled with a value that no case expects, so a read-back that did nothing cannot look
        // like the all-zero sums of the rejected quads.
        std::vector<uint32_t> sums(size_t(kWaterMapSide) * kWaterMapSide, 0xFFFFFFFFu);
        ASSERT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            // Shader image writes are not ordered against later reads by
                            // themselves. Without the barrier glGetTexImage, and the stencil
                            // program that samples the same texture later, could see sums that are
                            // not finished.
                            glMemoryBarrier(GL_ALL_BARRIER_BITS);
                            glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
                            glBindTexture(GL_TEXTURE_2D, image->GetGLName());
                            glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, sums.data());
                            glBindTexture(GL_TEXTURE_2D, 0);
                        })
                        .value);
        for (int i = 0; i < kWaterMapSide * kWaterMapSide; ++i) {
            // Integers are compared exactly: the sum is the same in whatever order the fragments
            // add their shares.
            EXPECT_EQ(sums[size_t(i)], c.sums[i]) << c.name << " texel " << i % kWaterMapSide << "," << i / kWaterMapSide;
        }
        // The stencil render reads the sums back, a quarter-resolution texel under each pixel.
        ShaderProgram_OGL stencil{"WaterStencil"};
        ASSERT_TRUE(Build(stencil, {44, 71, 87}));
        // Brings uCausticsMapSize back to the render target's size from SetCommon, which the
        // stencil lookup by pixel relies on.
        extra = {};
        causticsPlane = kWaterCausticsPlane;  // the stencil quad itself in range
        // SetCommon binds whatever caustics holds to uCausticsMap, so moving the image in makes
        // the next draw read the sums just checked. The texture held before is released, and image
        // is empty from here on.
        caustics = std::move(image);
        const std::vector<float> got = Draw(stencil, kWaterCausticsQuad);
        for (int y = 0; y < kWaterSide; ++y) {
            for (int x = 0; x < kWaterSide; ++x) {
                // Multiplying before dividing matters in integer arithmetic, since kWaterMapSide /
                // kWaterSide alone would be 0. At four pixels to a texel, pixels 4 to 7 all give
                // texel 1.
                const uint32_t sum = c.sums[(y * kWaterMapSide / kWaterSide) * kWaterMapSide + x * kWaterMapSide / kWaterSide];
                // The division by 10000 undoes the fixed-point step, so a sum of 20000 at scale 1
                // gives 2.0. The product is formed in double because a 32-bit sum can need more
                // digits than a float holds.
                const float want = float(double(sum) * kWaterCausticsScale / 10000.0);
                EXPECT_NEAR(At(got, x, y)[0], want, std::max(1e-6f, want * 1e-3f)) << c.name << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace mrv
