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

constexpr uint32_t kBillboard = 5, kParticle = 11, kParticleShadow = 12;

// Groups the writers and texts test together, beyond the shared table's.
const std::vector<Bits> kBillboardTogether = {{67, 68}, {68, 69}, {68, 70}, {67, 68, 70}, {77, 28, 46}, {60, 65},
                                              {55, 65}, {55, 53}, {60, 53}};
const std::vector<Bits> kParticleTogether = {{92, 95},         {92, 95, 93}, {92, 95, 55, 93}, {50, 93},
                                             {50, 55, 93},     {29, 48, 28, 46}, {29, 48, 53}, {78, 53},
                                             {60, 65},         {55, 65},     {7, 28, 46, 53}, {29, 33, 28}};

std::string FragmentBits(uint32_t program, const Bits& bits) {
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, bits);
    return FragmentText(program, mask);
}

bool InOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos) return false;
        at += line.size();
    }
    return true;
}

struct SweepCase {
    uint32_t program;
    const std::vector<Bits>* extra;
};

class ParticleSweepGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ParticleSweepGL, EveryMaskOfTheThreeTablesPassesTheValidator) {
    const test::TextShard shard{GetParam(), test::kTableShards};
    for (const SweepCase& c : {SweepCase{kBillboard, &kBillboardTogether}, SweepCase{kParticle, &kParticleTogether},
                               SweepCase{kParticleShadow, &kParticleTogether}}) {
        if (c.program == kParticleShadow) {
            // Its fragment stage differs with the depth-texture probe: both forms.
            for (bool depthTextures : {true, false}) {
                test::CapabilityOverride depth(&RenderDevice_OGL::m_hasDepthTextures, depthTextures);
                std::set<std::string> seen;
                for (const auto& [name, mask] : test::MaskTable(c.program, *c.extra)) {
                    const std::string vs = VertexText(c.program, mask.data()), fs = FragmentText(c.program, mask.data());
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
    for (bool depthTextures : {true, false}) {
        test::CapabilityOverride depth(&RenderDevice_OGL::m_hasDepthTextures, depthTextures);
        test::LinkTableOnMesa(kParticleShadow, ParticleVertexLayout::Get(), {{55}});
    }
}

TEST_F(ParticleProgramsGL, TheParticleLayoutIsThirtyTwoBytesAtItsOffsets) {
    const VertexLayout& layout = ParticleVertexLayout::Get();
    EXPECT_EQ(layout.m_strides[0], 32u);
    EXPECT_EQ(layout.m_offsets, (std::vector<uint32_t>{0, 12, 20, 24, 28}));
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
    EXPECT_EQ(FragmentBits(kBillboard, Bits{71}).find("in vec3 vOutScattering;"), std::string::npos);
    EXPECT_NE(FragmentBits(kBillboard, Bits{53, 71}).find("in vec3 vOutScattering;\n"), std::string::npos);

    const std::string fs = FragmentBits(kParticle, Bits{28, 29, 33, 46, 50, 71, 78, 92, 93, 95});
    EXPECT_TRUE(InOrder(fs, {"in highp vec4 vWorldPosition;\n", "in float vViewSpaceDepth;\n", "in vec3 vOutScattering;\n",
                             "uniform sampler2D uTextureAtlasSettings;\n", "uniform mat4 uSunlightViewMatrix;\n",
                             "uniform highp float uTextureAnimationTime;\n", "uniform sampler2D uViewportMap;\n",
                             "uClipPlane", "uRefractionDepth", "uniform float uParticleInvSoftScale;\n",
                             "LOOKUP_MODE_CLAMP", "vec3 ApplyInOutScattering", "void main()"}));
    EXPECT_EQ(FragmentBits(kParticle, Bits{71, 92}).find("uniform highp sampler2D uRefractionDepth;"), std::string::npos);
    // Program 12: the settings text before the lookup library, so no texel offsets in it.
    const std::string shadow = FragmentBits(kParticleShadow, Bits{});
    const size_t settings = shadow.find("void getTextureSettings"), lookup = shadow.find("void getTexel_inner");
    ASSERT_NE(settings, std::string::npos);
    ASSERT_NE(lookup, std::string::npos);
    EXPECT_LT(settings, lookup);
    EXPECT_EQ(shadow.substr(0, settings).find("#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS"), std::string::npos);
}

}  // namespace
}  // namespace mrv
