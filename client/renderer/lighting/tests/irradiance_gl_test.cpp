// Irradiance on Mesa: terms bound to a program that evaluates the seven-term shader contract for
// hemisphere normals, read back against python3's E(n)/π.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "SHTestSupport.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

class IrradianceGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::InitHalTestProcess());
        s_device = test::MakeDevice(false).release();
        ASSERT_NE(s_device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
    }
    static void TearDownTestSuite() {
        ShutdownRenderHAL();
        delete s_device;
        s_device = nullptr;
    }
    DeferredRenderContext_OGL& Context() { return *s_device->GetMainContext(); }
    static RenderDevice_OGL* s_device;
};
RenderDevice_OGL* IrradianceGL::s_device = nullptr;

constexpr int kSize = 16;

const std::string kVertexBody = "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";

// The normal of the pixel's place on the unit disc, lit by the seven terms.
std::string EvaluatingFragmentBody() {
    return "uniform mediump vec4 uIrradianceSHCoefs[7];\n"
           "vec3 EvaluateSHLighting2ndOrder(vec3 n)\n{\n"
           "    vec4 l = vec4(n, 1.0);\n"
           "    vec4 q = vec4(n.x * n.y, n.y * n.z, n.z * n.z, n.z * n.x);\n"
           "    float s = n.x * n.x - n.y * n.y;\n"
           "    return vec3(dot(uIrradianceSHCoefs[0], l) + dot(uIrradianceSHCoefs[3], q) + uIrradianceSHCoefs[6].x * s,\n"
           "                dot(uIrradianceSHCoefs[1], l) + dot(uIrradianceSHCoefs[4], q) + uIrradianceSHCoefs[6].y * s,\n"
           "                dot(uIrradianceSHCoefs[2], l) + dot(uIrradianceSHCoefs[5], q) + uIrradianceSHCoefs[6].z * s);\n"
           "}\n"
           "void main()\n{\n"
           "    vec2 p = gl_FragCoord.xy / " + std::to_string(kSize) + ".0 * 2.0 - 1.0;\n"
           "    vec3 n = vec3(p, sqrt(max(0.0, 1.0 - dot(p, p))));\n"
           "    gl_FragColor = vec4(EvaluateSHLighting2ndOrder(n), 1.0);\n"
           "}\n";
}

struct Program {
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"IrradianceTest"};

    bool Build(const std::string& fragmentBody) {
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kVertexBody;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + fragmentBody;
        if (!program.CreateFromSource(vs, fs, quad.layout, 0)) return false;
        program.WaitUntilReady();
        return program.GetState() == ProgramState::Ready;
    }
};

std::vector<test::Pixel> Draw(DeferredRenderContext_OGL& context, Program& p) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize, 7);
    RenderItem item;
    p.quad.Fill(item, &p.program, target.get());
    EXPECT_TRUE(context.BeginFrame());
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    return test::ReadTarget(context, target.get(), kSize, kSize);
}

TEST_F(IrradianceGL, BoundTermsLightHemisphereNormalsAsTheReferenceSays) {
    Program p;
    ASSERT_TRUE(p.Build(EvaluatingFragmentBody())) << p.program.GetLastError();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> constant(1.5f, 2.2f), other(-0.15f, 0.15f);
    for (int round = 0; round < 2; ++round) {
        float c[3][9];
        for (auto& channel : c) {
            channel[0] = constant(random);
            for (int k = 1; k < 9; ++k) channel[k] = other(random);
        }
        SHIrradianceTerms terms;
        SHIrradiance::PackShaderTerms(c[0], c[1], c[2], terms, 1, 1, 1);
        terms.Bind(p.program);
        const std::vector<test::Pixel> pixels = Draw(Context(), p);
        const auto expected = test::RunReference("irradiance " + std::to_string(kSize) + " " + std::to_string(kSize) +
                                                 " " + test::WriteCoefficients(c[0], c[1], c[2]));
        ASSERT_GT(expected.size(), 150u);
        for (const auto& row : expected) {
            ASSERT_EQ(row.size(), 5u);
            const test::Pixel got = test::At(pixels, kSize, int(row[0]), int(row[1]));
            for (int ch = 0; ch < 3; ++ch) {
                const double want = std::clamp(row[2 + ch], 0.0, 1.0) * 255.0;
                EXPECT_NEAR(got[ch], want, 2.0) << "pixel " << row[0] << "," << row[1] << " channel " << ch;
            }
        }
    }
}

TEST_F(IrradianceGL, NeutralTermsGiveWhiteEverywhere) {
    Program p;
    ASSERT_TRUE(p.Build(EvaluatingFragmentBody())) << p.program.GetLastError();
    SHIrradianceTerms().Bind(p.program);
    SHIrradianceTerms::BindNeutral(p.program);
    const std::vector<test::Pixel> pixels = Draw(Context(), p);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const test::Pixel got = test::At(pixels, kSize, x, y);
            EXPECT_EQ(got[0], 255);
            EXPECT_EQ(got[1], 255);
            EXPECT_EQ(got[2], 255);
        }
}

TEST_F(IrradianceGL, AProgramWithoutTheUniformIsLeftAlone) {
    Program p;
    ASSERT_TRUE(p.Build("void main()\n{\n    gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0);\n}\n"))
        << p.program.GetLastError();
    while (glGetError() != GL_NO_ERROR) {
    }
    SHIrradianceTerms().Bind(p.program);
    SHIrradianceTerms::BindNeutral(p.program);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const test::Pixel got = test::At(Draw(Context(), p), kSize, 3, 3);
    EXPECT_NEAR(got[0], 64, 1);
    EXPECT_NEAR(got[2], 191, 1);
}

}  // namespace
}  // namespace mrv
