// Effect blocks and full shader stages on Mesa: the start-up list's masks, the sunlight block's
// uniform block and plain-uniform paths, full stage texts through glslangValidator, and the
// embedded libraries drawn into an RGBA32F target against values worked out in Python.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/shaders/ShaderSource.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/ShaderSourceStream.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "client/renderer/shaders/tests/ShaderTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

using test::LibraryCase;
using test::Pass;
using test::RunLibraryCases;
using test::Validate;

// Exercises effect block sets, the sunlight block and generated shader stages against a live GL
// context. The mask tests compare enabled feature bits with fixed 128-bit values. The sunlight
// tests follow one block from its setters through its 48-byte buffer, or plain uniforms, to a
// pixel read back from a float target. The stage tests rebuild the expected text from its parts
// and pass it to the validator. Tests that move FrameClock reset it afterwards, since its static
// calls share one clock between tests.
class EffectShadersGL : public test::HalDeviceSuite {};

// Each constant is one 64-bit half of the mask: bit n of the low word is feature n, and bit n of
// the high word is feature 64 + n.
constexpr uint64_t kFullListLow = 0x9bbfe86a37f80080ull;  // python3 from the start-up list, less 36
constexpr uint64_t kFullListHigh = 0x20fb98fffdull;

TEST_F(EffectShadersGL, TheStartUpListEnablesTheAvailableFeaturesAndLeavesThePassFeatureReady) {
    // The blocks whose classes this build lacks refuse, and so does the viewport map of a set
    // without texture units: their bits stay off.
    EffectMask unbuilt;
    // Four of these, 27, 36, 42 and 97, are not in the full list to begin with, so only 29, 35,
    // 49, 50, 94 and 95 change the result. In the low word that turns 0x9bbf into 0x9bb9 at the
    // top (bits 49 and 50 go).
    for (int i : {27, 29, 35, 36, 42, 49, 50, 94, 95, 97}) unbuilt.Set(i);
    const EffectMask full = EffectMask::Of(kFullListLow, kFullListHigh);
    EffectMask expected;
    // Building the expected mask by filtering the full list, and then comparing it with literals,
    // checks the table of missing rows separately from the set under test. A wrong row shows up
    // before any block is created.
    full.ForEach([&](uint32_t i) {
        if (!unbuilt.Test(i)) expected.Set(i);
    });
    EXPECT_EQ(expected.words[0], 0x9bb9e86217f80080ull);  // python3: the same list less the unbuilt rows
    EXPECT_EQ(expected.words[1], 0x203b98fffdull);
    EffectBlockSet set(nullptr);
    // The second argument selects the ARM variant of the list, which the second set below uses.
    EnableStartupEffects(set, false);
    EXPECT_EQ(set.EnabledMask(), expected);
    EXPECT_TRUE(set.IsEnabled(EFFECT_MODEL_LOD));
    EXPECT_FALSE(set.IsEnabled(EFFECT_POINT_LIGHT_SHADOWS_PASS));
    // Being enabled is not enough to be active: a feature must also be in the bindable mask, so
    // the active mask can be smaller than the enabled one.
    EXPECT_EQ(set.ActiveMask(), set.EnabledMask() & set.BindableMask());
    EffectBlockSet arm(nullptr);
    EnableStartupEffects(arm, true);
    // The high word differs from the other platform's by 0x100000, which is bit 20, so feature 84
    // is the one left out. The low word must stay the same.
    EXPECT_EQ(arm.EnabledMask().words[1], 0x203b88fffdull) << "MODEL_LOD skipped on ARM";
    EXPECT_EQ(arm.EnabledMask().words[0], expected.words[0]);
}

TEST_F(EffectShadersGL, UniformBlocksAreBoundForTheProgramsMaskEvenWhenDisabled) {
    EffectBlockSet set(nullptr);
    int bound = 0;
    // Index 60 is arbitrary to the test as long as the mask below names the same bit. The counting
    // block raises bound once per bind call, so the count tells exactly when the set reached it.
    set.ReplaceBlockForTest(60, std::make_unique<test::BlockBindingCounter>(bound), true);
    ShaderProgram_OGL program("Unlinked");
    EffectMask mask;
    mask.Set(60);
    set.BindUniformBlocks(program, mask);
    EXPECT_EQ(bound, 1) << "disabled and never ready, bound all the same";
    // An empty mask must leave the count at 1, which shows that the program's mask decides and not
    // the mere presence of a block in the set.
    set.BindUniformBlocks(program, EffectMask{});
    EXPECT_EQ(bound, 1);
    // The flag is forced off on the device before the same call is repeated with the mask that
    // bound the block earlier, so the capability is the sole difference.
    test::CapabilityOverride ubo(&RenderDevice_OGL::m_hasUniformBuffers, false);
    set.BindUniformBlocks(program, mask);
    EXPECT_EQ(bound, 1) << "without uniform buffers nothing is bound";
}

// Reads the block's 48 bytes back as 12 floats. Floats 0 to 2 hold the inverse sun direction, 4 to
// 6 the ambient colour, 8 to 10 the sun colour and 11 the trailing scalar; 3 and 7 are padding
// from the 16-byte vec3 alignment. The uniform buffer binding is left at 0.
std::vector<float> BufferFloats(const UniformBuffer_OGL& buffer) {
    std::vector<float> values(12);
    gl.BindBuffer(GL_UNIFORM_BUFFER, buffer.GetName());
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 48, values.data());
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    return values;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance) {
    // The fatal check leaves this helper on a size mismatch, so the loop cannot index past the
    // shorter vector. The calling test still carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

// The direction is stored negated, pointing towards the sun, and has unit length: 0.919145 squared
// plus 0.3939193 squared is 1. Both padding slots are compared as well, 0 after the direction and
// 1 after the ambient colour.
const std::vector<float> kFreshSunlight = {0, 0.919145f, -0.3939193f, 0, 0.5f, 0.5f, 0.5f, 1, 1.5f, 1.5f, 1.5f, 1};

TEST_F(EffectShadersGL, AFreshSunlightBlockHoldsItsDefaultsAndUploadsOnlyChanges) {
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    ASSERT_TRUE(set.IsEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    // The cast is unchecked and relies on this index holding a Sunlight block.
    auto& sun = static_cast<Sunlight&>(set.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    ASSERT_NE(sun.Buffer().GetName(), 0u);
    ExpectNear(BufferFloats(sun.Buffer()), kFreshSunlight, 1e-6f);
    // Bytes written behind the block's back stay while its data does not change.
    const float marker[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    gl.BindBuffer(GL_UNIFORM_BUFFER, sun.Buffer().GetName());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, 48, marker);
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    // If this call uploaded regardless of changes, the marker value 7 in the first float would be
    // replaced by the direction's 0.
    sun.UpdateUniforms();
    EXPECT_EQ(BufferFloats(sun.Buffer())[0], 7.0f) << "unchanged data uploads nothing";
    // With a duration of 0 the new colour applies at once, and the setter uploads it itself: the
    // buffer is read straight after, without a call to UpdateUniforms.
    sun.SetAmbientColour({0.25f, 0.5f, 0.75f}, 0, 0);
    EXPECT_NEAR(BufferFloats(sun.Buffer())[4], 0.25f, 1e-6f);
    // Device reset: a ready block that is disabled gets its buffer back with its bytes.
    set.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, false);
    // Releasing drops the GL buffer, so its name reads 0, while the block object and the reference
    // to it stay valid. The values must then come from the block's own copy when the buffer is
    // created again.
    set.ReleaseDeviceResources();
    EXPECT_EQ(sun.Buffer().GetName(), 0u);
    set.CreateDeviceResources();
    ASSERT_NE(sun.Buffer().GetName(), 0u);
    EXPECT_NEAR(BufferFloats(sun.Buffer())[4], 0.25f, 1e-6f);
    EXPECT_NEAR(BufferFloats(sun.Buffer())[1], 0.919145f, 1e-6f);
}

TEST_F(EffectShadersGL, TheSunDirectionTurnsOverItsWindowOnlyWhileTransitionsAreOn) {
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
    set.SetEnabled(EFFECT_TRANSITIONS, true);
    auto& sun = static_cast<Sunlight&>(set.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    FrameClock::Reset();
    FrameClock::UpdateAt(0);
    // The start time handed to the setter is on the same millisecond clock that the update reads,
    // so step 0 falls exactly on the start of the window.
    const uint64_t now = static_cast<uint64_t>(FrameClock::NowMs());
    // The target is (1, -1, 0), which normalises to (0.7071, -0.7071, 0) and is uploaded negated
    // as the last expected row. The middle row is the normalised sum of the two ends: (-0.7071,
    // 1.6263, -0.3939) divided by its length 1.8166.
    sun.SetDirection({1, -1, 0}, 5000, now);
    // python3 from the direction formulas: 0 ms, 2500 ms, 5000 ms.
    const float expected[3][3] = {{0.0f, 0.919145027f, -0.393919306f},
                                  {-0.389257313f, 0.895240143f, -0.216849789f},
                                  {-0.707106781f, 0.707106781f, 0.0f}};
    for (int step = 0; step < 3; ++step) {
        // UpdateAt takes nanoseconds, hence the factor of a million on the millisecond time.
        FrameClock::UpdateAt(uint64_t(now + 2500 * step) * 1000000ull);
        sun.UpdateUniforms();
        const std::vector<float> data = BufferFloats(sun.Buffer());
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(data[c], expected[step][c], 1e-6f) << step << " " << c;
    }
    set.SetEnabled(EFFECT_TRANSITIONS, false);
    // A 5000 ms window is still passed, but with transitions off it is ignored. The buffer is read
    // without advancing the clock or updating the uniforms.
    sun.SetDirection({0, -1, 0}, 5000, static_cast<uint64_t>(FrameClock::NowMs()));
    const std::vector<float> data = BufferFloats(sun.Buffer());
    EXPECT_NEAR(data[1], 1.0f, 1e-6f) << "without transitions the target shows at once";
    FrameClock::Reset();
}

TEST_F(EffectShadersGL, SaveSetAndRestoreLeaveTheTransitionsAsTheyWere) {
    Sunlight sun(nullptr, nullptr);
    // The arguments after the colour are duration and start time, so the window runs from 500 to
    // 500 + 1000 = 1500, as the restored state must show.
    sun.SetSunColour({2, 3, 4}, 1000, 500);
    SunlightState saved;
    sun.GetState(saved);
    SunlightState other;
    other.sunColourEnd.value = {9, 9, 9};
    // Setting a different state first proves that the later restore really writes the fields,
    // instead of finding them unchanged.
    sun.SetState(other);
    EXPECT_EQ(sun.m_sunColour.targetValue, (std::array<float, 3>{9, 9, 9}));
    sun.SetState(saved);
    EXPECT_EQ(sun.m_sunColour.startTime, 500u);
    EXPECT_EQ(sun.m_sunColour.endTime, 1500u);
    EXPECT_EQ(sun.m_sunColour.targetValue, (std::array<float, 3>{2, 3, 4}));
    // Update during a running colour transition falls back to its start value.
    sun.Update();
    EXPECT_EQ(sun.m_sunColour.endTime, 0u);
    // 1.5 is the sun colour of a fresh block, from which the transition to (2, 3, 4) began.
    EXPECT_EQ(sun.m_sunColour.targetValue, (std::array<float, 3>{1.5f, 1.5f, 1.5f}));
}


TEST_F(EffectShadersGL, SunlightReachesADrawThroughTheBlockOrThroughPlainUniforms) {
    for (bool uniformBuffers : {true, false}) {
        SCOPED_TRACE(uniformBuffers ? "uniform buffers" : "plain uniforms");
        // The wanted setting is combined with what the device offers, so the block path is never
        // forced on where uniform buffers are missing. On such a device both rounds take the plain
        // path.
        test::CapabilityOverride ubo(&RenderDevice_OGL::m_hasUniformBuffers,
                                     uniformBuffers && s_device->m_hasUniformBuffers);
        EffectBlockSet set(nullptr);
        set.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
        // The shift goes into the first word, which is correct only for a feature index below 64.
        const uint64_t words[2] = {uint64_t{1} << EFFECT_SUNLIGHT_DIRECT_LIGHTING, 0};
        ShaderSourceStream vs(GL_VERTEX_SHADER, words);
        vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
        ShaderSourceStream fs(GL_FRAGMENT_SHADER, words);
        // The sun colour is multiplied by 0.0, so it takes part in the expression while alpha
        // stays at the ambient red, 0.5. The direction goes to the colour channels unchanged.
        fs << "UNIFORM_BUFFER_BEGIN(Sunlight)\n   uniform highp vec3 uInvSunDirection;\n"
              "   uniform mediump vec3 uAmbientColour;\n   uniform mediump vec3 uSunColour;\n"
              "   uniform mediump float uDummy;\nUNIFORM_BUFFER_END\n"
              "void main()\n{\n    gl_FragColor = vec4(uInvSunDirection, uAmbientColour.x + uSunColour.x * 0.0);\n}\n";
        Pass pass;
        ASSERT_TRUE(pass.Build(vs.Text(), fs.Text())) << pass.program.GetLastError();
        set.BindUniformBlocks(pass.program, EffectMask::Of(words[0], words[1]));
        if (uniformBuffers && s_device->m_hasUniformBuffers) {
            GLint size = 0;
            const GLuint block = glGetUniformBlockIndex(pass.program.GetProgramName(), "Sunlight");
            ASSERT_NE(block, GL_INVALID_INDEX);
            glGetActiveUniformBlockiv(pass.program.GetProgramName(), block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
            // Three vec3 members start at 0, 16 and 32, and the float fits into the last one's
            // spare slot at 44, which makes 48 bytes. The block's CPU data has to keep the same
            // layout.
            EXPECT_EQ(size, 48);
            const char* names[4] = {"uInvSunDirection", "uAmbientColour", "uSunColour", "uDummy"};
            GLuint indices[4];
            glGetUniformIndices(pass.program.GetProgramName(), 4, names, indices);
            GLint offsets[4];
            glGetActiveUniformsiv(pass.program.GetProgramName(), 4, indices, GL_UNIFORM_OFFSET, offsets);
            EXPECT_EQ(std::vector<GLint>(offsets, offsets + 4), (std::vector<GLint>{0, 16, 32, 44}));
            // Starting from -1 means a query that writes nothing cannot pass for a valid binding
            // point.
            GLint binding = -1;
            glGetActiveUniformBlockiv(pass.program.GetProgramName(), block, GL_UNIFORM_BLOCK_BINDING, &binding);
            EXPECT_EQ(binding, 4);
        }
        // The float target matters because the direction's z is negative; a normalised 8-bit
        // format would clamp it to 0.
        RenderTargetHandle target = test::MakeTarget(1, 1, 1);  // RGBA32F
        RenderItem item;
        pass.quad.Fill(item, &pass.program, target.get());
        // The first bind sends the values and fills the program's uniform cache. The second one
        // further down must find them unchanged for the plain-uniform check to mean anything.
        set.BindUsed(item, Context(), pass.program, EffectMask::Of(words[0], words[1]));
        const bool plain = !(uniformBuffers && s_device->m_hasUniformBuffers);
        std::array<float, 3> expected = {0.0f, 0.919145f, -0.3939193f};
        if (plain) {
            // A value put in behind the block's back survives a repeated bind: the program's
            // uniform cache sends nothing for unchanged values.
            const GLuint name = pass.program.GetProgramName();
            GLint current = 0;
            // Raw GL calls bypass the context's record of the current program, so the old program
            // is saved here and put back after the write.
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            glUseProgram(name);
            glUniform3f(glGetUniformLocation(name, "uInvSunDirection"), 0.125f, 0.25f, 0.375f);
            glUseProgram(static_cast<GLuint>(current));  // the context's state shadow stays true
            expected = {0.125f, 0.25f, 0.375f};
        }
        set.BindUsed(item, Context(), pass.program, EffectMask::Of(words[0], words[1]));
        ASSERT_TRUE(Context().BeginFrame());
        Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
        Context().EndFrame();
        float pixel[4] = {};
        // The lambda writes to pixel on this stack frame, so the call has to wait for it to finish
        // before the values are compared.
        ASSERT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            test::WithFramebufferBound(target->GetFramebuffer(), [&] {
                                gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
                            });
                        })
                        .value);
        EXPECT_NEAR(pixel[0], expected[0], 1e-6f);
        EXPECT_NEAR(pixel[1], expected[1], 1e-6f);
        EXPECT_NEAR(pixel[2], expected[2], 1e-6f);
        EXPECT_NEAR(pixel[3], 0.5f, 1e-6f);
    }
}


// A stage source declaring a few features, for the full-stage texts.
class DeclaredSource final : public ShaderSource {
public:
    // Declares feature 7 as base and features 28 and 83 as optional; 83 is bit 19 of the second
    // word. WriteSource returns false and adds no text, so the stream ends after the shared
    // fragments and the test can append its own main.
    DeclaredSource() : ShaderSource(EffectMask::Of(0x80ull, 0), EffectMask::Of(1ull << 28, 1ull << (83 - 64))) {}
    bool WriteSource(std::string&, uint32_t, const uint64_t*) const override { return false; }
};

std::string ExpectedFragments() {
    std::string f =
        "\n/***************************************************/\n"
        "/********** Mandatory Shader Fragments *************/\n"
        "/***************************************************/\n"
        "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n#define GRAPHICS_QUALITY_HIGH 2\n"
        "#define GRAPHICS_QUALITY_ULTRA 3\n"
        "\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_X 3.0\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_Y 4.0\n"
        "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X 42.0\n#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_Y 32.0\n"
        "#define MATERIAL_SETTINGS_TEXTURE_RESOLUTION 128.0\n";
    // The order of the indices is part of the expectation, because the result is compared as one
    // exact string.
    for (int text : {28, 7, 41, 104, 72, 89}) f += ShaderSourceStore::GetSource(text);
    return f + "\n/***************************************************/\n\n";
}

TEST_F(EffectShadersGL, FullStagesCarryPrologueDefinesAndFragmentsOnceAndCompile) {
    const DeclaredSource source;
    // The first mask enables nothing, and the second covers indices 0 to 105, so the three
    // declared features get through. The third names only feature 3, which the source does not
    // declare, so it must add no define.
    const uint64_t masks[3][2] = {{0, 0}, {~0ull, (1ull << 42) - 1}, {1ull << 3, 0}};
    for (bool uniformBuffers : {true, false}) {
        test::CapabilityOverride ubo(&RenderDevice_OGL::m_hasUniformBuffers, uniformBuffers);
        for (const auto& mask : masks) {
            for (uint32_t kind : {uint32_t(GL_VERTEX_SHADER), uint32_t(GL_FRAGMENT_SHADER)}) {
                SCOPED_TRACE(std::to_string(kind) + (uniformBuffers ? " ubo" : " plain") + " mask " +
                             std::to_string(mask[0]));
                ShaderSourceStream stream(kind, &source, mask);
                std::ostringstream defines;
                EffectBlockSet::WriteDefines((source.BaseEffects() | source.OptionalEffects()) &
                                                 EffectMask::Of(mask[0], mask[1]),
                                             defines);
                const std::string expected = BuildGLSLHeader(kind).str() + defines.str() + ExpectedFragments();
                EXPECT_EQ(stream.Text(), expected);
                const std::string text = stream.Text();
                // The first and last occurrence being the same position means the section is not
                // repeated.
                EXPECT_EQ(text.find("Mandatory Shader Fragments"), text.rfind("Mandatory Shader Fragments"));
                EXPECT_EQ(text.find("Effect Defines"), text.rfind("Effect Defines"));
                // Each main calls a packing function that it does not define itself, so validation
                // also proves that the shared fragments supply it for that stage.
                std::string body = text + (kind == GL_VERTEX_SHADER
                                               ? "void main()\n{\n    gl_Position = vec4(PackFloatToVec2(0.5), 0.0, 1.0);\n}\n"
                                               : "void main()\n{\n    gl_FragColor = PackFloatToRGBA(0.25);\n}\n");
                std::string output;
                EXPECT_EQ(test::Validate(body, kind == GL_VERTEX_SHADER ? ".vert" : ".frag", output), 0) << output;
            }
        }
    }
}


TEST_F(EffectShadersGL, LibraryFunctionsDrawWhatTheirFormulasGive) {
    const LibraryCase cases[] = {
#include "library_cases.inc"
    };
    // No feature bits are set, so the libraries are drawn in their default form.
    const uint64_t none[2] = {0, 0};
    RunLibraryCases(Context(), cases, sizeof cases / sizeof cases[0], none);
}

TEST_F(EffectShadersGL, WithGammaCorrectInputsSRGBToLinearSquares) {
    // python3: float32 squares of the inputs.
    const LibraryCase cases[] = {{"Wide(SRGBToLinear(vec3(x, 0.5, 0.8)))", 0.3f, {0.09f, 0.25f, 0.64000005f, 0.0f}}};
    const uint64_t gamma[2] = {uint64_t{1} << EFFECT_GAMMA_CORRECT_INPUTS, 0};
    RunLibraryCases(Context(), cases, 1, gamma);
}

}  // namespace
}  // namespace mrv
