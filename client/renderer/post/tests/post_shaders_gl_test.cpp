// The quad vertex shader and the depth-downsample texts: glslangValidator for GLSL 3.30 and
// 4.10, and linked on Mesa; the chain's filter programs released and built again.
#include "PostChainFixture.h"

#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"

namespace mrv {
namespace {

using test::PostChainTest;

using test::Validate;

TEST_F(PostChainTest, QuadVertexShaderAndDepthDownsampleTextsValidate) {
    const std::string depthText = ShaderSourceStore::GetSource(12);
    ASSERT_FALSE(depthText.empty());
    // The target's features are set by hand, so both language versions are checked whatever the
    // device running the test supports.
    for (const auto& [major, minor] : {std::pair{3, 30}, std::pair{4, 10}}) {
        GlslTarget target;
        target.major = major;
        target.minor = minor;
        target.textureGather = true;
        target.multisampleTextures = true;
        std::string output;
        const std::string vertex = BuildFullscreenQuadVertexShader(target);
        EXPECT_NE(vertex.find("attribute vec3 aPos;"), std::string::npos);
        EXPECT_NE(vertex.find("out vec2 vTexCoord;"), std::string::npos);
        EXPECT_EQ(Validate(vertex, ".vert", output), 0) << major << minor << "\n" << output;
        for (const char* op : {"min", "max"}) {
            output.clear();
            // GLSL wants its version line ahead of other directives, so the define follows the
            // prologue, yet it must precede the stored text that uses it. The leading newline
            // keeps the directive on a line of its own.
            const std::string fragment = BuildGLSLPrologue(target, GL_FRAGMENT_SHADER) +
                                         "\n#define DEPTH_DOWNSAMPLE_OP " + op + "\n" + depthText;
            EXPECT_EQ(Validate(fragment, ".frag", output), 0) << major << minor << " " << op << "\n" << output;
        }
    }
}

TEST_F(PostChainTest, DepthAndFilterProgramsLinkAndComeBackAfterRelease) {
    // The overload without arguments has to give the text for the device's own target, which ties
    // the texts validated above to the one linked here.
    EXPECT_EQ(BuildFullscreenQuadVertexShader(), BuildFullscreenQuadVertexShader(GetDeviceGlslTarget()));
    for (const char* op : {"min", "max"}) {
        ShaderProgramHandle program =
            BuildPostProgram(StoredFragmentText(12, (std::string("\n#define DEPTH_DOWNSAMPLE_OP ") + op + "\n").c_str()));
        ASSERT_NE(program, nullptr) << op;
        EXPECT_TRUE(program->IsReady());
        // GL reports -1 for a uniform that is not active, so this also proves that the linked
        // program really samples the depth texture.
        EXPECT_GE(program->GetUniformLocation(UniformName("sDepthTex")), 0);
        ReleasePostProgram(program);
    }
    // Every filter program builds; a release empties them and CreateDeviceResources makes
    // them again, with each effect's own resources.
    auto effect = AddTestEffect("counted", 0, 0);
    EXPECT_TRUE(m_chain->CreateEyeAdaptation());
    // Checked before the release, so that the null pointers after it show a change and not
    // programs that were never built.
    EXPECT_NE(m_chain->m_depthDownsampler.m_minimum, nullptr);
    EXPECT_NE(m_chain->m_depthDownsampler.m_maximum, nullptr);
    EXPECT_NE(m_chain->m_gaussianBlur.m_program, nullptr);
    EXPECT_NE(m_chain->m_kawaseBlur.m_program, nullptr);
    EXPECT_NE(m_chain->m_dualFilterBlur.m_downsample, nullptr);
    EXPECT_NE(m_chain->m_dualFilterBlur.m_upsample, nullptr);
    m_chain->ReleaseDeviceResources();
    EXPECT_EQ(m_chain->m_depthDownsampler.m_minimum, nullptr);
    EXPECT_EQ(m_chain->m_gaussianBlur.m_program, nullptr);
    EXPECT_EQ(m_chain->m_kawaseBlur.m_program, nullptr);
    EXPECT_TRUE(m_chain->CreateDeviceResources());
    // The effect joined the chain before the release, and its creation hook has run once: for
    // CreateDeviceResources, not for being added or for the eye adaptation.
    EXPECT_EQ(effect->m_creates, 1);
    EXPECT_NE(m_chain->m_depthDownsampler.m_maximum, nullptr);
    EXPECT_NE(m_chain->m_kawaseBlur.m_program, nullptr);
}

}  // namespace
}  // namespace mrv
