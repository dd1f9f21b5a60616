// The water material's binding on Mesa: the uniforms read back from a program (the BRDF
// parameters sent a, b, c, d, the fade only while the view has TRANSITIONS, the fixed extinction), no
// uniform sent again by a second bind, and present textures added on their units even where the
// program lacks the sampler.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/core/MaterialRenderState.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// Neither source carries a prologue of its own; SetUp puts the text from BuildGLSLHeader in front
// of each. The fragment shader adds every declared uniform into its output, since a GLSL linker
// may drop an unused one, and its location would then read as -1.
const char* const kVertex = "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
// Flow 2 and the mask have no sampler here.
const char* const kFragment =
    "uniform vec4 uWaterFeatureFlags;\n"
    "uniform vec4 uWaterTickFadeFoamScaleFoamDepth;\n"
    "uniform vec4 uWaterFlowMeta;\n"
    "uniform vec3 uWaterExtinctionColour;\n"
    "uniform float uWaterExtinctionStrength;\n"
    "uniform vec4 uWaterNormalBRDFParams;\n"
    "uniform sampler2D uWaterTextureFlow1;\n"
    "uniform sampler2D uWaterTextureFoam;\n"
    "void main()\n{\n"
    "    gl_FragColor = uWaterFeatureFlags + uWaterTickFadeFoamScaleFoamDepth + uWaterFlowMeta +\n"
    "        vec4(uWaterExtinctionColour * uWaterExtinctionStrength, 1.0) + uWaterNormalBRDFParams +\n"
    "        texture(uWaterTextureFlow1, vec2(0.5)) + texture(uWaterTextureFoam, vec2(0.5));\n"
    "}\n";

// gtest constructs a new fixture for each test, so the program, with whatever it remembers as
// already sent, and the material start afresh each time. That is what lets ASecondBindSendsNothing
// treat its own first bind as the one that fills the cache.
class WaterMaterialGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kVertex;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kFragment;
        ASSERT_TRUE(program.CreateFromSource(vs, fs, quad.layout, 0)) << program.GetLastError();
        // The state is read only after the wait. A failed assertion in SetUp also keeps the test
        // body from running, so no test reads uniforms from a program that did not build.
        program.WaitUntilReady();
        ASSERT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
        // The numbers from here on all differ, so a swapped component shows up, and each has an
        // exact binary form, so the tests can compare floats with EXPECT_EQ.
        material.flowMeta[0] = 0.125f;
        material.flowMeta[1] = 0.5f;
        material.flowMeta[2] = -1.0f;
        material.flowMeta[3] = 2.0f;
        material.time = 3.5f;
        material.fade = 0.25f;
        material.foamBrightness = 4.0f;
        material.foamDepth = 7.0f;
        material.specularParam = 11.0f;  // b
        material.flowPhase = 22.0f;      // a
        material.specularPower = 33.0f;  // c
        material.specularStrength = 44.0f;
        // Four separate objects, so the pointer comparisons in the last test can tell which
        // texture landed on which unit.
        for (auto* texture : {&material.flowTexture1, &material.flowTexture2, &material.foamTexture, &material.maskTexture}) {
            *texture = std::make_shared<Texture_OGL>("WaterTexture", GL_TEXTURE_2D);
        }
    }

    // Reads the value from GL itself, not from anything the program wrapper remembers. The vector
    // starts at -12345, so a failed read, for instance at location -1, leaves a number no test
    // expects. The count has to match the uniform's type, because GL writes as many floats as the
    // type has.
    std::vector<float> Uniform(const char* name, int count) {
        std::vector<float> out(size_t(count), -12345.0f);
        glGetUniformfv(program.GetProgramName(), program.GetUniformLocation(UniformName(name)), out.data());
        return out;
    }
    // The last four arguments are texture units. The last test finds flow 1 on 4, flow 2 on 5 and
    // the mask on 7, which leaves 6 for the foam.
    void Bind(RenderItem& item, const EffectMask& effects) {
        material.Bind(item, Context(), program, effects, 4, 5, 6, 7);
    }
    // Takes bit numbers, not ready-made masks: With({3}) sets bit 3, not bits 0 and 1.
    static EffectMask With(std::initializer_list<uint32_t> bits) {
        EffectMask mask;
        for (uint32_t bit : bits) mask.Set(bit);
        return mask;
    }

    // The quad is never drawn in these tests; it supplies the vertex layout that CreateFromSource
    // needs.
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"WaterMaterial"};
    WaterMaterial material;
};

TEST_F(WaterMaterialGL, TheUniformsReadBackAsTheMaterialSays) {
    struct Case {
        EffectMask effects;
        float fade;
    };
    // Only TRANSITIONS lets the fade through; other effects (bit 3 among them) do not.
    const Case cases[] = {{EffectMask{}, 0.0f},
                          {With({EFFECT_TRANSITIONS}), 0.25f},
                          {With({3, EFFECT_FOG_DISTANCE, EFFECT_SUNLIGHT_DIRECT_LIGHTING}), 0.0f},
                          {With({3, EFFECT_FOG_DISTANCE, EFFECT_TRANSITIONS}), 0.25f}};
    // All cases bind the same program, and their expected fades alternate 0, 0.25, 0, 0.25. Each
    // bind therefore has to change the value the one before it left, and a stale fade fails the
    // comparison.
    for (size_t i = 0; i < std::size(cases); ++i) {
        RenderItem item;
        Bind(item, cases[i].effects);
        EXPECT_EQ(Uniform("uWaterTickFadeFoamScaleFoamDepth", 4),
                  (std::vector<float>{3.5f, cases[i].fade, 4.0f, 7.0f}))
            << "case " << i;
    }
    EXPECT_EQ(Uniform("uWaterFeatureFlags", 4), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Uniform("uWaterFlowMeta", 4), (std::vector<float>{0.125f, 0.5f, -1.0f, 2.0f}));
    EXPECT_EQ(Uniform("uWaterExtinctionColour", 3), (std::vector<float>{4.5f, 75.0f, 300.0f}));
    // The strength is compared within a few units in the last place, because 0.0002 has no exact
    // binary form.
    EXPECT_FLOAT_EQ(Uniform("uWaterExtinctionStrength", 1)[0], 0.0002f);
    EXPECT_EQ(Uniform("uWaterNormalBRDFParams", 4), (std::vector<float>{22.0f, 11.0f, 33.0f, 44.0f}))
        << "stored b, a, c, d; sent a, b, c, d";
}

TEST_F(WaterMaterialGL, ASecondBindSendsNothing) {
    RenderItem first;
    // This bind fills the cache. Without it the second bind would be the first to send anything
    // and would rightly overwrite the nines.
    Bind(first, With({EFFECT_TRANSITIONS}));
    // Overwrite every water uniform behind the cache's back (scalar, vec3 and vec4 alike): an
    // unchanged bind must not put any of them back.
    struct Poked {
        const char* name;
        int count;
    };
    const Poked poked[] = {{"uWaterFeatureFlags", 4},     {"uWaterTickFadeFoamScaleFoamDepth", 4},
                           {"uWaterFlowMeta", 4},         {"uWaterExtinctionColour", 3},
                           {"uWaterExtinctionStrength", 1}, {"uWaterNormalBRDFParams", 4}};
    const GLuint name = program.GetProgramName();
    const float nines[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    for (const Poked& p : poked) {
        const GLint location = program.GetUniformLocation(UniformName(p.name));
        // GL silently ignores a write to location -1, so a uniform missing from the program has to
        // be caught before the poke.
        ASSERT_GE(location, 0) << p.name;
        // The call must match the uniform's type. GL rejects a mismatched size with an error and
        // leaves the old value in place.
        if (p.count == 4) glProgramUniform4fv(name, location, 1, nines);
        if (p.count == 3) glProgramUniform3fv(name, location, 1, nines);
        if (p.count == 1) glProgramUniform1fv(name, location, 1, nines);
    }
    RenderItem second;
    // The effects must equal those of the first bind: a different TRANSITIONS bit would change the
    // fade, and its vector would be sent again.
    Bind(second, With({EFFECT_TRANSITIONS}));
    for (const Poked& p : poked) {
        EXPECT_EQ(Uniform(p.name, p.count), std::vector<float>(size_t(p.count), 9.0f)) << p.name;
    }
    // Each changed value is sent again, and only that one.
    material.flowMeta[0] = 0.75f;
    RenderItem third;
    Bind(third, With({EFFECT_TRANSITIONS}));
    // A vector goes out whole: changing one component also brings 0.5, -1 and 2 back over the
    // nines, while the untouched extinction colour keeps them.
    EXPECT_EQ(Uniform("uWaterFlowMeta", 4), (std::vector<float>{0.75f, 0.5f, -1.0f, 2.0f})) << "a change is sent";
    EXPECT_EQ(Uniform("uWaterExtinctionColour", 3), std::vector<float>(3, 9.0f));
    // Without TRANSITIONS the second component changes: that vector goes out again.
    RenderItem fourth;
    Bind(fourth, EffectMask{});
    EXPECT_EQ(Uniform("uWaterTickFadeFoamScaleFoamDepth", 4), (std::vector<float>{3.5f, 0.0f, 4.0f, 7.0f}));
    EXPECT_EQ(Uniform("uWaterNormalBRDFParams", 4), std::vector<float>(4, 9.0f));
}

TEST_F(WaterMaterialGL, PresentTexturesAreAddedEvenWithoutTheirSampler) {
    material.foamTexture.reset();
    RenderItem item;
    Bind(item, EffectMask{});
    const RenderStateSet& states = *item.GetStateSet();
    struct Expect {
        uint32_t unit;
        const Texture_OGL* texture;
        const char* sampler;
    };
    // Units do not close up around the missing foam texture: the mask stays on 7 although 6 is
    // unused. The entries are expected in this order, since the loop compares them by index.
    const Expect expected[] = {{4, material.flowTexture1.get(), "uWaterTextureFlow1"},
                               {5, material.flowTexture2.get(), "uWaterTextureFlow2"},
                               {7, material.maskTexture.get(), "uWaterTextureMask"}};
    // This has to be an ASSERT, because the loop below indexes as many entries as are expected.
    ASSERT_EQ(states.m_textures.Size(), std::size(expected)) << "the missing foam texture adds nothing";
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TextureBinding& got = states.m_textures[i];
        EXPECT_EQ(got.unit, expected[i].unit);
        EXPECT_EQ(got.texture, expected[i].texture);
        // For a sampler the program lacks, both sides are -1 and agree, so the two checks after
        // the loop pin that value separately.
        EXPECT_EQ(got.location, program.GetUniformLocation(UniformName(expected[i].sampler))) << expected[i].sampler;
        EXPECT_EQ(got.sampler, nullptr);
    }
    EXPECT_EQ(states.m_textures[1].location, -1) << "flow 2 has no sampler in the program";
    EXPECT_EQ(states.m_textures[2].location, -1);
    // This comes last because the expected table holds raw pointers taken from these shared
    // pointers, which may dangle once the material lets go.
    material.ReleaseTextures();
    EXPECT_FALSE(material.flowTexture1 || material.flowTexture2 || material.foamTexture || material.maskTexture);
}

}  // namespace
}  // namespace mrv
