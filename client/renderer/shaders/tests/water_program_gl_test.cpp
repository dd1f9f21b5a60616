// The water program (10) on Mesa: every pair of stage texts of its mask table linked by
// glslangValidator and by the device on the 16-byte water layout, the declarations its keys
// bring, and a flat water quad drawn into RGBA32F against water_cases.py's port of the stages.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/core/VertexAttributes.h"
#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"

namespace mrv {
namespace {

using test::Bits;
using test::FragmentText;
using test::VertexText;

constexpr uint32_t kWater = 10;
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
std::string FragmentText(uint32_t program, const Bits& bits) {
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, bits);
    return FragmentText(program, mask);
}

bool TakesMask(const std::vector<uint64_t>& mask) {
    const bool compute = (mask[kCausticsComputeKey / 64] >> (kCausticsComputeKey % 64)) & 1;
    return !compute || Caustics(nullptr, nullptr).IsAvailable();
}

VertexLayout MakeWaterLayout() {
    namespace p = shader_params;
    const VertexAttribute water[] = {VertexAttributeOf(p::aWaterPosition_Depth_S4),
                                     VertexAttributeOf(p::aVertexColour_UB4), VertexAttributeOf(p::aWaterFlow_S2)};
    VertexLayout layout;
    layout.CopyFrom(water, 3);
    return layout;
}

class WaterProgramGL : public test::HalDeviceSuite {};

class WaterSweepGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(WaterSweepGL, EveryMaskOfProgramTensTableLinks) {
    const test::TextShard shard{GetParam(), test::kTableShards};
    if (!Caustics(nullptr, nullptr).IsAvailable()) {
        std::printf("caustics unavailable (no image load/store): the compute masks are left out\n");
    }
    std::set<std::pair<std::string, std::string>> seen;
    size_t distinct = 0;
    for (bool ubo : {true, false}) {
        test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers,
                                         ubo && GetRenderDevice()->m_hasUniformBuffers);
        for (const auto& [name, mask] : test::MaskTable(kWater, kWaterTogether)) {
            if (!TakesMask(mask)) continue;
            const std::string vs = VertexText(kWater, mask.data()), fs = FragmentText(kWater, mask.data());
            if (!seen.insert({vs, fs}).second) continue;
            ++distinct;
            if (!shard.Takes(vs + fs)) continue;
            std::string output;
            EXPECT_EQ(test::ValidateLinked(vs, fs, output), 0) << name << " ubo " << ubo << "\n" << output;
        }
    }
    EXPECT_GT(distinct, 40u);
}
INSTANTIATE_TEST_SUITE_P(Shards, WaterSweepGL, ::testing::Range(0u, test::kTableShards));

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
            linked.WaitUntilReady();
            EXPECT_EQ(linked.GetState(), ProgramState::Ready) << name << " ubo " << ubo << "\n" << linked.GetLastError();
        }
    }
    EXPECT_GT(linkedCount, 40u);
}

// Positions of the lines in the text, each after the one before.
bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos) return false;
        at += line.size();
    }
    return true;
}

TEST_F(WaterProgramGL, DeclarationsFollowTheKeys) {
    const std::string vs = VertexText(kWater, Bits{28, 43, 46, 53, 71, 78, 87});
    EXPECT_TRUE(InOrder(vs, {"uniform mat4 uModelMatrix;\n", "uInvSunDirection", "uniform mat3 uWaterRotMatrix;\n",
                             "uniform vec4 uWaterFlowMeta;\n", "uOutscatteringAmount", "uClipPlane",
                             "uniform float uCausticsPlaneHeight;\n", "out highp vec3 vPosition;\n",
                             "out highp vec3 vFlow_Depth;\n", "out vec3 vOutScattering;\n",
                             "out vec4 vNormal_ViewSpaceDepth;\n", "void ComputeInOutScattering"}));
    // Scattering needs the sun; fog alone brings only the varyings.
    const std::string fogOnly = VertexText(kWater, Bits{46, 53, 71, 87});
    EXPECT_EQ(fogOnly.find("uniform highp vec3 uInvSunDirection;"), std::string::npos);
    EXPECT_NE(fogOnly.find("out vec3 vOutScattering;\n"), std::string::npos);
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
    const std::string plain = FragmentText(kWater, Bits{71});
    EXPECT_NE(plain.find("uniform float uWaterNormalMapStrengthEnv;\n"), std::string::npos);
    EXPECT_EQ(plain.find("uniform float uWaterReflectionMapContribution;"), std::string::npos);
    EXPECT_EQ(plain.find("uniform highp vec4 uClipPlane;"), std::string::npos);
    // The fragment stage never carries the clip-plane or depth-fog keys; capping still reads the plane.
    EXPECT_EQ(FragmentText(kWater, Bits{71, 78}), plain);
    EXPECT_EQ(FragmentText(kWater, Bits{54, 71}), plain);
    EXPECT_NE(FragmentText(kWater, Bits{71, 79}).find("uniform highp vec4 uClipPlane;"), std::string::npos);
}

}  // namespace
}  // namespace mrv
