// The fragment stages of the highlight, normal and shadow model programs: every mask of their
// tables linked with its vertex stage by the validator, and the texts the keys choose.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>

#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ModelPassFragmentSources.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"

namespace mrv {
namespace {

class ModelPassFragmentsGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ModelPassFragmentsGL, EveryMaskOfTheProgramsTableLinks) { test::ValidateLinkedTable(GetParam()); }
TEST_P(ModelPassFragmentsGL, EveryMaskOfTheProgramsTableLinksOnMesa) {
    test::LinkTableOnMesa(GetParam(), ModelVertexLayout::Get());
}

INSTANTIATE_TEST_SUITE_P(Programs, ModelPassFragmentsGL, ::testing::Values(1u, 2u, 3u, 4u));

class ModelPassTextsGL : public test::HalDeviceSuite {};

std::string Text(uint32_t program, const test::Bits& bits) {
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, bits);
    return test::FragmentText(program, mask);
}

TEST_F(ModelPassTextsGL, ADepthOnlyPassHasAnEmptyMainAndTheOthersDoNot) {
    const std::string depthOnly = Text(2, {71, 82});
    ASSERT_GE(depthOnly.size(), std::string(kEmptyFragmentMain).size());
    EXPECT_EQ(depthOnly.substr(depthOnly.size() - std::string(kEmptyFragmentMain).size()), kEmptyFragmentMain);
    EXPECT_EQ(depthOnly.find("uTextureAnimationTime"), std::string::npos);
    for (const test::Bits& bits : {test::Bits{71, 82, 62}, test::Bits{71, 82, 102}, test::Bits{71, 82, 103},
                                   test::Bits{71}}) {
        const std::string text = Text(2, bits);
        EXPECT_NE(text.find("gl_FragColor = vec4(N * 0.5 + 0.5, 1.0);"), std::string::npos) << bits.back();
    }
}

TEST_F(ModelPassTextsGL, TheHighlightAlwaysCarriesTheStippleFadeDefines) {
    for (const test::Bits& bits : {test::Bits{71}, test::Bits{71, 62, 59}}) {
        const std::string text = Text(1, bits);
        EXPECT_NE(text.find("#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n"),
                  std::string::npos);
        EXPECT_NE(text.find("uStippleTransparencyClipNearParams"), std::string::npos);
        EXPECT_NE(text.find("gl_FragColor = uTint;"), std::string::npos);
    }
}

TEST_F(ModelPassTextsGL, ShadowCastersAreAlphaTestedOnlyWithAlphaOrRefractionAndASourceOfIt) {
    const struct {
        test::Bits bits;
        bool tested;
    } cases[] = {
        {{}, false}, {{62}, false}, {{95}, false}, {{62, 73}, true}, {{95, 73}, true}, {{95, 67}, true},
        {{95, 59}, true}, {{62, 59}, true}, {{73, 59}, false},
    };
    for (uint32_t program : {3u, 4u}) {
        for (const auto& c : cases) {
            const std::string text = Text(program, c.bits);
            SCOPED_TRACE(std::to_string(program) + " " + std::to_string(c.bits.size()));
            EXPECT_EQ(text.find("uAlphaTestThreshold") != std::string::npos, c.tested);
            EXPECT_EQ(text.find("gl_FragColor.r = 0.0;") != std::string::npos, c.tested);
            EXPECT_EQ(text.find("PointLightShadowPass") != std::string::npos, program == 4);
            EXPECT_EQ(text.find("gl_FragDepth = dot(toLight, toLight) * uLightNearFarClip.z;") != std::string::npos,
                      program == 4);
        }
    }
    // Without depth textures the sun shadow map packs the depth into the colour.
    for (bool depthTextures : {true, false}) {
        test::CapabilityOverride probe(&RenderDevice_OGL::m_hasDepthTextures, depthTextures);
        const std::string text = Text(3, {});
        EXPECT_EQ(text.find("gl_FragColor = PackFloatToRGBA(gl_FragCoord.z);") != std::string::npos, !depthTextures);
    }
}

}  // namespace
}  // namespace mrv
