// The stored effect and utility texts on Mesa, composed as their users compose them (prologue,
// defines, the functions a text expects) and drawn over inputs written by effect_texts_cases.py
// into RGBA32F, against that script's values.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

#include "effect_texts_cases.inc"

// Draws stored shader texts with known inputs and compares the float pixels with tables from the
// included case file. A text is found by its decoded name, Stage puts the GLSL header and any
// defines or helper functions in front of it, and Draw validates, builds and runs it on a
// full-screen quad. ExpectPixels or a loop in the test then compares the result. The texts that
// need more than one form are composed again with other defines. Compute passes follow their own
// route, with dispatches and memory barriers in place of a quad, and the ray-march text is
// compiled without being drawn.
class EffectTextsGL : public test::HalDeviceSuite {};

// Uniform blocks as plain uniforms, for texts drawn without their block's buffer.
constexpr const char* kPlainBlocks =
        "\n#undef UNIFORM_BUFFER_BEGIN\n#define UNIFORM_BUFFER_BEGIN(name)\n"
        "#undef UNIFORM_BUFFER_END\n#define UNIFORM_BUFFER_END\n";

// Stored names are encoded, so each is decoded and compared until one matches. A name that fails
// to decode is passed over, and -1 means that no entry matched.
int32_t TextIndex(const std::string& name) {
    for (int32_t i = 0; i < kStoredShaderTextCount; ++i) {
        std::string decoded;
        if (ShaderSourceStore::DecodeName(decoded, ShaderSourceStore::GetName(i)) && decoded == name) return i;
    }
    return -1;
}

std::string StoredText(const std::string& name) {
    const int32_t i = TextIndex(name);
    // An unknown name gives an empty string and no failure here. The stage then lacks its main
    // function and fails later, in the validator or the build; the first test names missing texts
    // directly.
    return i >= 0 ? ShaderSourceStore::GetSource(i) : "";
}

std::string Stage(uint32_t kind, const std::string& before, const std::string& text) {
    std::ostringstream stream = BuildGLSLHeader(kind);
    // The write position is moved to the end so that what follows is appended, because a string
    // stream made from existing text starts writing at its beginning, over the header.
    stream.seekp(0, std::ios_base::end);
    // The order is fixed: the header comes first because a version directive must precede other
    // code, and defines come before the text whose conditionals read them.
    stream << before << text;
    return stream.str();
}

std::string QuadVertexStage() {
    // Maps clip positions to texture coordinates, -1 to 0 and 1 to 1, so a target of the same size
    // as its input reads one texel centre per pixel.
    return Stage(GL_VERTEX_SHADER, "",
                 "attribute vec3 aPos;\nout highp vec2 vTexCoord;\n"
                 "void main()\n{\n    vTexCoord = aPos.xy * 0.5 + 0.5;\n    gl_Position = vec4(aPos, 1.0);\n}\n");
}

// Makes a one-level texture with four floats a texel. Format 1 is the float format here, and the
// size passed on is w * h * 16 bytes, so a 4 x 4 image needs 256.
std::unique_ptr<Texture2D_OGL> MakeFloatTexture(DeferredRenderContext_OGL& context, int w, int h, const float* data) {
    auto texture = std::make_unique<Texture2D_OGL>("EffectTextInput");
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = 1;
    desc.levels = 1;
    TextureLevelData level{data, 0, false};
    bool created = false;
    // Creation runs through the context, and the wait keeps the captured references and the
    // caller's data valid until it is done. The checks are not fatal, so a texture is returned
    // even after a failure.
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = texture->CreateGL(desc, &level, size_t(w) * size_t(h) * 16);
                       }).value);
    EXPECT_TRUE(created);
    return texture;
}

std::unique_ptr<Texture2D_OGL> MakeByteTexture(DeferredRenderContext_OGL& context, int w, int h,
                                               const std::vector<uint8_t>& data) {
    // Differs from the float version in its format, 7, with four bytes a texel. The level points
    // into the caller's vector, which must live until the wait below returns.
    auto texture = std::make_unique<Texture2D_OGL>("EffectTextLookup");
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = 7;
    desc.levels = 1;
    TextureLevelData level{data.data(), 0, false};
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = texture->CreateGL(desc, &level, data.size());
                       }).value);
    EXPECT_TRUE(created);
    return texture;
}

// The colour lookups as bytes: channel values 17 x index (index / 15 as a fraction).
std::vector<uint8_t> StripLookup(bool inverted) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 256; ++x) {
            // The strip is 16 tiles of 16 x 16 side by side: red runs inside a tile, green down
            // the rows and blue from tile to tile. Texel x = 37, y = 3 gives indices 5, 3 and 2,
            // which become bytes 85, 51 and 34, or 170, 204 and 221 when inverted.
            const int rgb[3] = {x % 16, y, x / 16};
            for (int c : rgb) bytes.push_back(uint8_t(17 * (inverted ? 15 - c : c)));
            // Alpha stays opaque in the inverted table too.
            bytes.push_back(255);
        }
    }
    return bytes;
}

std::vector<uint8_t> VolumeLookup() {
    // Holds the same identity mapping as the plain strip, laid out as a 16 x 16 x 16 volume. Red
    // varies fastest, then green, then blue, so texel (r, g, b) starts at byte 4 * (r + 16g +
    // 256b).
    std::vector<uint8_t> bytes;
    for (int b = 0; b < 16; ++b) {
        for (int g = 0; g < 16; ++g) {
            for (int r = 0; r < 16; ++r) {
                for (int c : {r, g, b}) bytes.push_back(uint8_t(17 * c));
                bytes.push_back(255);
            }
        }
    }
    return bytes;
}

// One texture binding for Draw: the sampler's name in the shader, the texture and how to sample
// it. The pointers do not own anything, so the textures have to outlive the draw.
struct Input {
    const char* sampler;
    const Texture_OGL* texture;
    const SamplerState* state;
};

// One full-screen draw of the two stages into a w x h RGBA32F target, read back.
std::vector<float> Draw(DeferredRenderContext_OGL& context, const std::string& vs, const std::string& fs, int w, int h,
                        const std::vector<Input>& inputs, const std::function<void(ShaderProgram_OGL&)>& uniforms) {
    // Every stage drawn also passes the reference validator.
    std::string output;
    EXPECT_EQ(test::Validate(fs, ".frag", output), 0) << output;
    test::Pass pass;
    // A failed build reports the program's error and returns an empty vector, which the callers'
    // size checks then turn into a failure instead of reading pixels that do not exist.
    if (!pass.Build(vs, fs)) {
        ADD_FAILURE() << pass.program.GetLastError();
        return {};
    }
    RenderTargetHandle target = test::MakeTarget(w, h, 1);
    RenderItem item;
    pass.quad.Fill(item, &pass.program, target.get());
    // The position in the list is the texture unit, so the first input goes to unit 0 and the next
    // to unit 1.
    for (size_t k = 0; k < inputs.size(); ++k) {
        AddTexture(*item.GetStateSet(), int32_t(k), inputs[k].texture,
                   pass.program.GetUniformLocation(UniformName(inputs[k].sampler)), inputs[k].state);
    }
    EXPECT_TRUE(context.BeginFrame());
    // Uniforms are set after the frame has begun and before the draw that reads them. Texts
    // without uniforms pass an empty function, which must not be called.
    if (uniforms) uniforms(pass.program);
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    return test::ReadFloatPixels(context, *target, w, h);
}

void ExpectPixels(const std::vector<float>& got, const float* want, size_t count, float tolerance,
                  const char* what) {
    // count is in floats, four to a pixel. The fatal size check also catches the empty result of a
    // failed build before the loop indexes it.
    ASSERT_EQ(got.size(), count) << what;
    for (size_t i = 0; i < count; ++i) {
        // The script marks discarded pixels with NaN. They need skipping because a comparison with
        // NaN can never succeed.
        if (std::isnan(want[i])) continue;  // a discarded pixel
        // The tolerance is absolute up to a magnitude of 1 and relative above it: with 1e-4, a
        // wanted 0.5 allows 0.0001 and a wanted 20 allows 0.002.
        EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i])))
                << what << " pixel " << i / 4 << " channel " << i % 4;
    }
}

int32_t Location(ShaderProgram_OGL& program, const char* name) {
    return program.GetUniformLocation(UniformName(name));
}

TEST_F(EffectTextsGL, TheTextsAreStoredAndEachValidatesUnderTheDefinesItsUsersSet) {
    for (const char* name :
         {"ALUPerf.fs", "ALUPerf.vs", "BilateralBlur.fs", "BilateralUpsample.fs", "BrightPass.fs", "ColourCorrection.inc",
          "Debug.fs", "DepthDownsample.fs", "DepthOfField.fs", "DepthOfFieldFilter.fs", "DepthOfFieldFocus.fs",
          "DepthOfFieldSceneBlur.fs", "DepthOfFieldShared.inc", "DualFilteringBlur.fs", "EquirectangularFromCubemap.fs",
          "GaussianBlur.fs", "KawaseBlur.fs", "KawaseFilter.inc", "LuminanceUtils.inc", "OutlineAndShadow.fs",
          "RGBLogLuminanceCompute.inc", "ToneMapBloom.fs", "ToneMapOperators.inc", "VolumetricScattering.fs",
          "Shared/EnvLightingUtils.inc"}) {
        // Presence and content are checked separately, since a lookup failure and an empty stored
        // text both come back as an empty string.
        EXPECT_GE(TextIndex(name), 0) << name;
        EXPECT_FALSE(StoredText(name).empty()) << name;
    }
    // The upsample text uses these two colours without declaring them, so its users have to
    // declare them first.
    const std::string sunlight = "uniform vec3 uSunColour;\nuniform vec3 uAmbientColour;\n";
    const struct {
        const char* text;
        // Defines and declarations placed between the header and the text. One text appears
        // several times with different entries here, so that its conditional branches are
        // validated as well.
        std::string before;
    } stages[] = {
            {"ALUPerf.fs", ""},
            {"Debug.fs", ""},
            {"BilateralBlur.fs", ""},
            {"BilateralUpsample.fs", sunlight},
            {"BilateralUpsample.fs", "#define MSAA 1\n" + sunlight},
            {"DepthDownsample.fs", ""},
            {"DepthDownsample.fs", "#define VIEWPORTLOOKUPSCALE 1\n#define DEPTH_DOWNSAMPLE_OP max\n"},
            {"DepthDownsample.fs", "#define MSAA 1\n"},
    };
    for (const auto& stage : stages) {
        std::string output;
        const std::string text = Stage(GL_FRAGMENT_SHADER, stage.before, StoredText(stage.text));
        EXPECT_EQ(test::Validate(text, ".frag", output), 0) << stage.text << " " << stage.before << "\n" << output;
    }
    std::string output;
    // The one vertex text in the list needs its own stage suffix, so it is validated apart from
    // the fragment loop.
    EXPECT_EQ(test::Validate(Stage(GL_VERTEX_SHADER, "", StoredText("ALUPerf.vs")), ".vert", output), 0) << output;
}

TEST_F(EffectTextsGL, BilateralBlurIsTheSevenTapBlurOverEqualDepthsAndFallsOffAcrossAStep) {
    DeferredRenderContext_OGL& context = Context();
    auto source = MakeFloatTexture(context, kBlurWidth, kBlurHeight, kBlurSource);
    auto depth = MakeFloatTexture(context, kBlurWidth, kBlurHeight, kBlurDepth);
    const DefaultRenderStates& states = *GetDefaultRenderStates();
    // Both inputs are point sampled, so a tap returns one source texel and depths on either side
    // of the step are not mixed by the filter before the shader weighs them.
    const std::vector<float> pixels =
            Draw(context, QuadVertexStage(), Stage(GL_FRAGMENT_SHADER, "", StoredText("BilateralBlur.fs")), kBlurWidth,
                 kBlurHeight,
                 {{"sSourceTex", source.get(), &states.m_pointClampSampler},
                  {"sDepthTex", depth.get(), &states.m_pointClampSampler}},
                 [](ShaderProgram_OGL& p) {
                     // The first two components step one texel to the right and none down, which
                     // makes the blur horizontal; the third is the depth falloff.
                     SetUniform4f(&p, Location(p, "uBilateralBlurDirectionAndDepthFalloff"), 1.0f / kBlurWidth, 0.0f,
                                  kBlurFalloff, 0.0f);
                 });
    ExpectPixels(pixels, kBlurExpected, sizeof kBlurExpected / sizeof(float), 1e-4f, "blur");
}

TEST_F(EffectTextsGL, BilateralUpsampleTakesTheBilinearTheNearestOrTheRatioCorrectedTexelAndDithers) {
    DeferredRenderContext_OGL& context = Context();
    auto halfDepth = MakeFloatTexture(context, kHalfSide, kHalfSide, kHalfDepth);
    auto halfColour = MakeFloatTexture(context, kHalfSide, kHalfSide, kHalfColour);
    auto fullDepth = MakeFloatTexture(context, kFullSide, kFullSide, kFullDepth);
    auto fullColour = MakeFloatTexture(context, kFullSide, kFullSide, kFullColour);
    const DefaultRenderStates& states = *GetDefaultRenderStates();
    // The redefined block macros turn the uniform blocks into plain uniforms, so the setters below
    // can reach them without a buffer. They take effect because Stage places them after the header
    // that they override.
    const std::string before = std::string(kPlainBlocks) + "uniform vec3 uSunColour;\nuniform vec3 uAmbientColour;\n";
    // Only the half-resolution colour is sampled bilinearly, for the branch that takes the blended
    // value. The depths stay point sampled, so comparisons see stored values.
    const std::vector<float> pixels = Draw(
            context, QuadVertexStage(), Stage(GL_FRAGMENT_SHADER, before, StoredText("BilateralUpsample.fs")),
            kFullSide, kFullSide,
            {{"sSourceTex", fullColour.get(), &states.m_pointClampSampler},
             {"sDepthTex", fullDepth.get(), &states.m_pointClampSampler},
             {"sHalfResSourceTex", halfColour.get(), &states.m_bilinearClampSampler},
             {"sHalfResDepthTex", halfDepth.get(), &states.m_pointClampSampler}},
            [](ShaderProgram_OGL& p) {
                const float h = float(kHalfSide);
                // The scale holds the half-resolution texel size in its first two components and
                // the side in texels in the last two.
                SetUniform4f(&p, Location(p, "uViewportLookupScale"), 1.0f / h, 1.0f / h, h, h);
                SetUniformVec4(&p, Location(p, "uZBufferParams"), kZBufferParams);
                SetUniformVec3(&p, Location(p, "uSunColour"), kSunColour);
                SetUniformVec3(&p, Location(p, "uAmbientColour"), kAmbientColour);
                SetUniformVec3(&p, Location(p, "uVolumetricLitFogColour"), kVolumetricFogColour);
                SetUniformVec3(&p, Location(p, "uVolumetricUnlitFogColour"), kUnlitFogColour);
            });
    ExpectPixels(pixels, kUpsampleExpected, sizeof kUpsampleExpected / sizeof(float), 1e-4f, "upsample");
}

TEST_F(EffectTextsGL, ArithmeticLoadPairDrawsTheRampTimesItsMatrices) {
    DeferredRenderContext_OGL& context = Context();
    // The world and view-projection matrices are the identity, so the text's own vertex stage does
    // not move the quad. The A matrices carry the arithmetic under test.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<float> pixels = Draw(
            context, Stage(GL_VERTEX_SHADER, "", StoredText("ALUPerf.vs")),
            Stage(GL_FRAGMENT_SHADER, "", StoredText("ALUPerf.fs")), kAluWidth, kAluHeight, {},
            [&](ShaderProgram_OGL& p) {
                SetUniform1i(&p, Location(p, "uViewportWidth"), kAluWidth);
                SetUniform1i(&p, Location(p, "uViewportHeight"), kAluHeight);
                SetUniform1f(&p, Location(p, "uT"), kAluTime);
                SetUniformMatrix4fv(&p, Location(p, "uMatA"), 1, kAluMatA, 0);
                SetUniformMatrix4fv(&p, Location(p, "uMatAInv"), 1, kAluMatAInv, 0);
                SetUniformMatrix4fv(&p, Location(p, "uWorldMat"), 1, identity, 0);
                SetUniformMatrix4fv(&p, Location(p, "uViewProjMat"), 1, identity, 0);
            });
    // A wider tolerance than the blur tests use, at 1e-3.
    ExpectPixels(pixels, kAluExpected, sizeof kAluExpected / sizeof(float), 1e-3f, "ALUPerf");
}

TEST_F(EffectTextsGL, DebugTextIsMagenta) {
    DeferredRenderContext_OGL& context = Context();
    const std::vector<float> pixels = Draw(context, QuadVertexStage(),
                                           Stage(GL_FRAGMENT_SHADER, "", StoredText("Debug.fs")), 2, 2, {}, {});
    // Four pixels of four floats. Zero tolerance is possible because 0 and 1 are exact in float
    // and pass through the float target unchanged.
    const float magenta[16] = {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
    ExpectPixels(pixels, magenta, 16, 0.0f, "Debug");
}

TEST_F(EffectTextsGL, LuminanceFunctionsAndBlueShiftDrawTheirFormulas) {
    const uint64_t none[2] = {0, 0};
    // Tone-map operators bring the luminance library in; any operator will do for these.
    const std::string declarations = "#define REINHARD_ADVANCED_RGB 1\n" + StoredText("ToneMapOperators.inc");
    std::vector<std::string> expressions;
    std::vector<float> inputs;
    // The two lists are filled in step, so index i also names row i of the case table when the
    // results are compared.
    for (const auto& c : kLuminanceCases) {
        expressions.push_back(c.expression);
        inputs.push_back(c.input);
    }
    const std::vector<float> pixels = test::DrawCases(Context(), expressions, inputs, none, declarations);
    ASSERT_EQ(pixels.size(), expressions.size() * 4);
    for (size_t i = 0; i < expressions.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const float want = kLuminanceCases[i].expected[c];
            // Allows 0.1 percent, but at least 1e-4; the two meet at a wanted value of 0.1. A
            // wanted 50 may be off by 0.05, while a wanted 0.02 still gets 0.0001.
            EXPECT_NEAR(pixels[i * 4 + c], want, std::max(1e-4f, std::fabs(want) * 1e-3f))
                    << expressions[i] << " at " << inputs[i];
        }
    }
}

TEST_F(EffectTextsGL, EachToneMapOperatorDrawsItsCurveAndNoOperatorFailsWithItsMessage) {
    const uint64_t none[2] = {0, 0};
    std::ostringstream call;
    // The fixed arguments are written into the expression as literals, with the stream's default
    // of six significant digits; x remains the per-case input.
    call << "Wide(ToneMap(vec3(x, 0.5, 0.2), " << kToneArgs[0] << ", " << kToneArgs[1] << ", " << kToneArgs[2]
         << ", " << kToneArgs[3] << ", " << kToneArgs[4] << ", " << kToneArgs[5] << "))";
    for (const char* op : {"REINHARD_ADVANCED_RGB", "REINHARD_ADVANCED_LUM", "FILMIC_UNCHARTED2", "FILMIC_HABLE"}) {
        std::vector<std::string> expressions;
        std::vector<float> inputs, wants;
        for (const auto& c : kToneCases) {
            // The comparison goes through std::string so that it looks at the characters and not
            // at two pointers.
            if (std::string(c.op) != op) continue;
            expressions.push_back(call.str());
            inputs.push_back(c.input);
            wants.insert(wants.end(), c.expected, c.expected + 3);
        }
        // Guards against an operator that has no rows in the table, for which the loops below
        // would pass without comparing anything.
        ASSERT_FALSE(expressions.empty()) << op;
        const std::string declarations = std::string("#define ") + op + " 1\n" + StoredText("ToneMapOperators.inc");
        std::string output;
        // Validates the operator in a small stage of its own, apart from the expressions drawn
        // afterwards.
        EXPECT_EQ(test::Validate(Stage(GL_FRAGMENT_SHADER, declarations, "void main()\n{\n    gl_FragColor = "
                                                                         "vec4(ToneMap(vec3(1.0), 1.0, 0.0, 1.0, 1.0, "
                                                                         "0.0, 1.0), 1.0);\n}\n"),
                                 ".frag", output),
                  0)
                << op << output;
        const std::vector<float> pixels = test::DrawCases(Context(), expressions, inputs, none, declarations);
        ASSERT_EQ(pixels.size(), expressions.size() * 4) << op;
        for (size_t i = 0; i < expressions.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                // Expected values are packed three to a case and pixels four to a case, hence the
                // two strides: case 2, blue is entry 8 in one and 10 in the other.
                const float want = wants[i * 3 + size_t(c)];
                EXPECT_NEAR(pixels[i * 4 + size_t(c)], want, std::max(1e-4f, std::fabs(want) * 1e-3f))
                        << op << " at " << inputs[i] << " channel " << c;
            }
        }
    }
    test::Pass pass;
    // The same text without an operator define, followed by an otherwise valid main, so the
    // missing define is what should stop it.
    const std::string fs = Stage(GL_FRAGMENT_SHADER, "", StoredText("ToneMapOperators.inc") + "void main() {}\n");
    EXPECT_FALSE(pass.Build(QuadVertexStage(), fs));
    std::string output;
    EXPECT_NE(test::Validate(fs, ".frag", output), 0);
    // Looking for the message makes sure the stage was refused for the missing operator and not
    // for an unrelated syntax error.
    EXPECT_NE(output.find("No tone mapping operator specified"), std::string::npos) << output;
}

TEST_F(EffectTextsGL, FocusWeightsFollowTheRangesAndANegativeRangeGivesZero) {
    // As the depth-of-field texts compose it: the header, then the shared text; one depth a texel.
    const std::string fs = Stage(GL_FRAGMENT_SHADER, "",
                                 StoredText("DepthOfFieldShared.inc") +
                                         "uniform highp float uDepths[4];\nvoid main()\n{\n"
                                         "    gl_FragColor = vec4(GetFocus(uDepths[int(gl_FragCoord.x)]), 0.0, 0.0);\n}\n");
    // The table holds two groups of four, rows 0 to 3 and 4 to 7. The parameters come from the
    // first row of a group, so the four rows of a group have to share them.
    for (size_t set = 0; set < 2; ++set) {
        const FocusCase* first = &kFocusCases[set * 4];
        float depths[4];
        for (int i = 0; i < 4; ++i) depths[i] = first[i].depth;
        const std::vector<float> pixels =
                Draw(Context(), QuadVertexStage(), fs, 4, 1, {}, [&](ShaderProgram_OGL& p) {
                    SetUniform1f(&p, Location(p, "uDofFocalPoint"), 10.0f);
                    SetUniformVec4(&p, Location(p, "uDofParams"), first->params);
                    SetUniformVec4(&p, Location(p, "uZBufferParams"), kZBufferParams);
                    // GL names a uniform array by its first element, so the location is asked for
                    // with [0] and four values are sent from there.
                    SetUniform1fv(&p, Location(p, "uDepths[0]"), 4, depths, 0);
                });
        ASSERT_EQ(pixels.size(), 16u);
        for (int i = 0; i < 4; ++i) {
            // Only red and green carry focus weights; the shader writes 0 to the other two.
            for (int c = 0; c < 2; ++c) {
                EXPECT_NEAR(pixels[size_t(i) * 4 + size_t(c)], first[i].expected[c], 1e-4f)
                        << "set " << set << " depth " << first[i].depth << " channel " << c;
            }
        }
    }
}

TEST_F(EffectTextsGL, GaussianKawaseAndDualFilteringTapsMatchTheScript) {
    DeferredRenderContext_OGL& context = Context();
    auto image = MakeFloatTexture(context, kImageSide, kImageSide, kImage);
    const SamplerState* bilinear = &GetDefaultRenderStates()->m_bilinearClampSampler;
    // The size of one texel in texture coordinates, shared by the uniform functions of the cases.
    const float px = 1.0f / kImageSide;
    const struct {
        const char* text;
        const char* defines;
        // Points to the table for the whole image; its length is not stored, so it must match the
        // target's kImageSide * kImageSide * 4 floats.
        const float* expected;
        std::function<void(ShaderProgram_OGL&)> uniforms;
    } cases[] = {
            {"GaussianBlur.fs", "", kGaussianExpected,
             [](ShaderProgram_OGL& p) { SetUniform4fv(&p, Location(p, "uSampleOffsetsWeights[0]"), 13, kGaussianTable, 0); }},
            {"KawaseBlur.fs", "", kKawaseExpected,
             [px](ShaderProgram_OGL& p) { SetUniform3f(&p, Location(p, "uSamplePixelSizeAndIteration"), px, px, 1.0f); }},
            {"DualFilteringBlur.fs", "#define DOWNSAMPLE_PASS 1\n", kDualDownExpected,
             [px](ShaderProgram_OGL& p) {
                 // The first pair is a whole texel and the second half a texel. Down and up passes
                 // get the same values and differ in the define that selects the branch.
                 SetUniform4f(&p, Location(p, "uSamplePixelAndHalfPixelSizes"), px, px, px / 2, px / 2);
             }},
            {"DualFilteringBlur.fs", "", kDualUpExpected,
             [px](ShaderProgram_OGL& p) {
                 SetUniform4f(&p, Location(p, "uSamplePixelAndHalfPixelSizes"), px, px, px / 2, px / 2);
             }},
    };
    for (const auto& c : cases) {
        // The target has the size of the source even for the downsampling text, so the test
        // compares the filter taps alone and not a change of resolution.
        const std::vector<float> pixels =
                Draw(context, QuadVertexStage(), Stage(GL_FRAGMENT_SHADER, c.defines, StoredText(c.text)), kImageSide,
                     kImageSide, {{"sSourceTex", image.get(), bilinear}}, c.uniforms);
        ExpectPixels(pixels, c.expected, size_t(kImageSide * kImageSide * 4), 1e-4f, c.text);
    }
}

TEST_F(EffectTextsGL, OutlineAndShadowBranches) {
    DeferredRenderContext_OGL& context = Context();
    auto source = MakeFloatTexture(context, kImageSide, kImageSide, kOutlineSource);
    const SamplerState* point = &GetDefaultRenderStates()->m_pointClampSampler;
    const struct {
        // The two integers are uniforms, not defines, so the same program text is run for the
        // three combinations and the branch is chosen at run time.
        int clampSwitch, shadowSwitch;
        const float* expected;
    } cases[] = {{1, 0, kOutlineExpected0}, {0, 0, kOutlineExpected1}, {0, 1, kOutlineExpected2}};
    for (const auto& c : cases) {
        const std::vector<float> pixels = Draw(
                context, QuadVertexStage(), Stage(GL_FRAGMENT_SHADER, "", StoredText("OutlineAndShadow.fs")),
                kImageSide, kImageSide, {{"sSourceTex", source.get(), point}}, [&](ShaderProgram_OGL& p) {
                    // The reciprocal frame size is one texel in each direction. With point
                    // sampling a neighbour tap therefore returns a stored value, which lets the
                    // comparison use 1e-6.
                    const float rcp = 1.0f / kImageSide;
                    SetUniform4f(&p, Location(p, "uOutlineAndShadowRcpFrame"), rcp, rcp, 0.0f, 0.0f);
                    SetUniformVec4(&p, Location(p, "uOutlineAndShadowColour"), kOutlineColour);
                    SetUniform1i(&p, Location(p, "uOutlineAndShadowSwitch"), c.shadowSwitch);
                    SetUniform1i(&p, Location(p, "uOutlineAndShadowClampSwitch"), c.clampSwitch);
                });
        ExpectPixels(pixels, c.expected, size_t(kImageSide * kImageSide * 4), 1e-6f, "outline");
    }
}

// The tone-mapping arguments of the script as the bright pass and the composite take them.
void SetToneUniforms(ShaderProgram_OGL& p, float maxAuto) {
    // The script's arguments 1 to 4 map straight to uniforms. Argument 0, the average luminance,
    // reaches the shaders through a 1 x 1 texture instead, and the last one is a parameter because
    // the bright pass uses another maximum in one of its cases.
    SetUniform1f(&p, Location(p, "uMinBlackLum"), kToneArgs[1]);
    SetUniform1f(&p, Location(p, "uMaxWhiteLum"), kToneArgs[2]);
    SetUniform1f(&p, Location(p, "uExposureKey"), kToneArgs[3]);
    SetUniform1f(&p, Location(p, "uMinAutoExposure"), kToneArgs[4]);
    SetUniform1f(&p, Location(p, "uMaxAutoExposure"), maxAuto);
}

TEST_F(EffectTextsGL, BrightPassWithAndWithoutToneMapping) {
    DeferredRenderContext_OGL& context = Context();
    auto scene = MakeFloatTexture(context, kImageSide, kImageSide, kHdrScene);
    // The average luminance sits in the red channel of a single texel, so any texture coordinate
    // reads the same value.
    const float average[4] = {kToneArgs[0], 0, 0, 1};
    auto avg = MakeFloatTexture(context, 1, 1, average);
    const SamplerState* bilinear = &GetDefaultRenderStates()->m_bilinearClampSampler;
    // The bright pass calls an unpacking function that its users supply. The one given here
    // returns the red channel, matching the unencoded average above.
    const std::string operators = "#define REINHARD_ADVANCED_RGB 1\n" + StoredText("ToneMapOperators.inc") +
                                  "highp float UnpackLuminanceFloat(vec4 v)\n{\n    return v.r;\n}\n";
    const struct {
        // The untonemapped case adds the luminance library by itself; in the other case the
        // operator text brings it in.
        std::string before;
        float maxAuto;
        const float* expected;
    } cases[] = {{StoredText("LuminanceUtils.inc"), kBrightMaxAuto, kBrightExpected0},
                 {"#define BRIGHT_PASS_TONEMAP_ENABLED 1\n" + operators, kToneArgs[5], kBrightExpected1}};
    for (const auto& c : cases) {
        const std::vector<float> pixels =
                Draw(context, QuadVertexStage(), Stage(GL_FRAGMENT_SHADER, c.before, StoredText("BrightPass.fs")),
                     kImageSide, kImageSide,
                     {{"sSceneHDRTex", scene.get(), bilinear}, {"sAvgLumTex", avg.get(), bilinear}},
                     [&](ShaderProgram_OGL& p) {
                         // The maximum exposure differs between the cases, so it has to come from
                         // the case and not from the script's arguments.
                         SetToneUniforms(p, c.maxAuto);
                         SetUniform1f(&p, Location(p, "uBrightnessThreshold"), kBrightThreshold);
                     });
        ExpectPixels(pixels, c.expected, size_t(kImageSide * kImageSide * 4), 1e-3f, "bright pass");
    }
}

TEST_F(EffectTextsGL, ToneMapBloomSwitchesAndColourLookupsInBothForms) {
    DeferredRenderContext_OGL& context = Context();
    auto scene = MakeFloatTexture(context, kImageSide, kImageSide, kHdrScene);
    auto bloom = MakeFloatTexture(context, kImageSide, kImageSide, kImage);
    const float average[4] = {kToneArgs[0], 0, 0, 1};
    auto avg = MakeFloatTexture(context, 1, 1, average);
    auto strip = MakeByteTexture(context, 256, 16, StripLookup(false));
    // The inverted table makes the lookup visible: an identity table alone would give the same
    // picture whether or not it was applied.
    auto inverted = MakeByteTexture(context, 256, 16, StripLookup(true));
    auto volume = std::make_unique<Texture3D_OGL>("EffectTextVolume");
    // Kept in a named vector because the creation below reads it through a pointer.
    const std::vector<uint8_t> volumeBytes = VolumeLookup();
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           TextureDesc desc;
                           desc.width = desc.height = desc.depth = 16;
                           desc.format = 7;
                           desc.levels = 1;
                           const void* levels[1] = {volumeBytes.data()};
                           created = volume->CreateGL(desc, levels);
                       }).value);
    // Fatal, since the last case would otherwise sample a volume that was never created.
    ASSERT_TRUE(created);
    const SamplerState* bilinear = &GetDefaultRenderStates()->m_bilinearClampSampler;
    // This text expects a differently named unpacking function from the bright pass, again reduced
    // to the red channel.
    const std::string operators = "#define REINHARD_ADVANCED_LUM 1\n" + StoredText("ToneMapOperators.inc") +
                                  "highp float UnpackLuminanceExpFloat(vec4 v)\n{\n    return v.r;\n}\n";
    const struct {
        const char* defines;
        // Null for the cases without colour correction, which then get no lookup binding. The 2D
        // strip and the 3D volume share this field through their base type.
        const Texture_OGL* lookup;
        float weights[2];
        const float* expected;
        // Lookup cases allow 1/255, about 0.0039, which is one step of the 8-bit tables. The
        // tone-mapped cases use 1e-3 and the plain ones 1e-4.
        float tolerance;
    } cases[] = {
            {"", nullptr, {0, 0}, kBloomExpected0, 1e-4f},
            {"#define BLOOM_ENABLED 1\n", nullptr, {0, 0}, kBloomExpected1, 1e-4f},
            {"#define BLOOM_ENABLED 1\n#define TONE_MAPPING_ENABLED 1\n", nullptr, {0, 0}, kBloomExpected2, 1e-3f},
            {"#define BLOOM_ENABLED 1\n#define TONE_MAPPING_ENABLED 1\n#define BLUE_SHIFT_ENABLED 1\n", nullptr, {0, 0},
             kBloomExpected3, 1e-3f},
            {"#define COLOUR_CORRECTION_ENABLED 1\n", inverted.get(), {0.25f, 0.75f}, kBloomExpected4, 1.0f / 255},
            {"#define BLOOM_ENABLED 1\n#define TONE_MAPPING_ENABLED 1\n#define OUTPUT_SRGB 1\n", nullptr, {0, 0},
             kBloomExpected5, 1e-3f},
            // Identity lookups give the colour back.
            {"#define COLOUR_CORRECTION_ENABLED 1\n", strip.get(), {0, 1}, kBloomExpected0, 1.0f / 255},
            {"#define COLOUR_CORRECTION_ENABLED 1\n#define VOLUME_TEXTURES 1\n", volume.get(), {0, 1}, kBloomExpected0,
             1.0f / 255},
    };
    for (const auto& c : cases) {
        // The scene, average and bloom textures are supplied in all the cases, so switching a
        // feature on changes only the defines and the optional lookup.
        std::vector<Input> inputs = {{"sSceneHDRTex", scene.get(), bilinear},
                                     {"sAvgLumTex", avg.get(), bilinear},
                                     {"sBloomTex", bloom.get(), bilinear}};
        // The lookup is added last, which gives it unit 3 after the three fixed inputs.
        if (c.lookup != nullptr) inputs.push_back({"sColourRemapTex1", c.lookup, bilinear});
        const std::vector<float> pixels = Draw(
                context, QuadVertexStage(),
                Stage(GL_FRAGMENT_SHADER, std::string(c.defines) + operators, StoredText("ToneMapBloom.fs")),
                kImageSide, kImageSide, inputs, [&](ShaderProgram_OGL& p) {
                    SetToneUniforms(p, kToneArgs[5]);
                    SetUniform1f(&p, Location(p, "uBloomScale"), kBloomScale);
                    SetUniform1f(&p, Location(p, "uBlueShiftCoef"), kBlueShiftCoef);
                    SetUniform4f(&p, Location(p, "uColourRemapWeightings"), c.weights[0], c.weights[1], 0.0f, 0.0f);
                });
        // The define string doubles as the label of a failure, so the message shows which
        // combination of switches went wrong.
        ExpectPixels(pixels, c.expected, size_t(kImageSide * kImageSide * 4), c.tolerance, c.defines);
    }
}

TEST_F(EffectTextsGL, EquirectangularViewLooksAtTheCubesFaces) {
    DeferredRenderContext_OGL& context = Context();
    auto cube = std::make_unique<TextureCube_OGL>("EffectTextCube");
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           TextureDesc desc;
                           desc.width = desc.height = 1;
                           desc.format = 1;
                           desc.levels = 1;
                           const void* faces[6];
                           // Each face is a single texel of four floats, so face f starts at float
                           // 4 * f: face 2 begins at 8. A uniform face colour lets a pixel tell
                           // which face its direction met.
                           for (int f = 0; f < 6; ++f) faces[f] = kCubeFaces + f * 4;
                           created = cube->CreateGL(desc, faces);
                       }).value);
    ASSERT_TRUE(created);
    const std::vector<float> pixels =
            Draw(context, QuadVertexStage(), Stage(GL_FRAGMENT_SHADER, "", StoredText("EquirectangularFromCubemap.fs")),
                 kEquiWidth, kEquiHeight, {{"sCubeMap", cube.get(), &GetDefaultRenderStates()->m_pointClampSampler}},
                 {});
    ASSERT_EQ(pixels.size(), size_t(kEquiWidth * kEquiHeight * 4));
    for (int i = 0; i < kEquiWidth * kEquiHeight; ++i) {
        // Near an edge, a small rounding difference in the direction can select the neighbouring
        // face, so those pixels have no single right answer.
        if (kEquiMask[i] == 0) continue;  // too near a cube edge to name one face
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(pixels[size_t(i) * 4 + size_t(c)], kEquiExpected[i * 4 + c], 1e-4f) << "pixel " << i;
        }
    }
}

TEST_F(EffectTextsGL, DepthOfFieldFocusFilterAndCompositeMatchTheScript) {
    DeferredRenderContext_OGL& context = Context();
    auto depth = MakeFloatTexture(context, kImageSide, kImageSide, kDofDepth);
    // The focus image serves twice: as the expected output of the focus pass and as the input of
    // the later ones. These inputs come from the script and not from an earlier draw, so an error
    // in one pass does not spread to the next.
    auto focus = MakeFloatTexture(context, kImageSide, kImageSide, kFocusImage);
    auto source = MakeFloatTexture(context, kImageSide, kImageSide, kImage);
    auto nearBlur = MakeFloatTexture(context, kImageSide, kImageSide, kNearBlur);
    auto farBlur = MakeFloatTexture(context, kImageSide, kImageSide, kFarBlur);
    const SamplerState* point = &GetDefaultRenderStates()->m_pointClampSampler;
    const SamplerState* bilinear = &GetDefaultRenderStates()->m_bilinearClampSampler;
    const float px = 1.0f / kImageSide;
    // One function serves the three texts. It captures px by value and sets the iteration to 0,
    // where the Kawase blur test uses 1.
    auto dofUniforms = [px](ShaderProgram_OGL& p) {
        SetUniform1f(&p, Location(p, "uDofFocalPoint"), 10.0f);
        SetUniformVec4(&p, Location(p, "uDofParams"), kDofParams);
        SetUniformVec4(&p, Location(p, "uZBufferParams"), kZBufferParams);
        SetUniform3f(&p, Location(p, "uSamplePixelSizeAndIteration"), px, px, 0.0f);
    };
    const struct {
        const char* text;
        // The order fixes the texture units, and a text gets just the inputs listed for it.
        std::vector<Input> inputs;
        const float* expected;
    } cases[] = {
            {"DepthOfFieldFocus.fs", {{"sSourceDepthTex", depth.get(), point}, {"sSourceTex", source.get(), point}},
             kFocusImage},
            {"DepthOfFieldFilter.fs", {{"sSourceTex", focus.get(), bilinear}}, kDofFilterExpected},
            {"DepthOfField.fs",
             {{"sSourceTex", source.get(), point},
              {"sBlurNearTex", nearBlur.get(), point},
              {"sBlurFarTex", farBlur.get(), point},
              {"sFocusTex", focus.get(), point},
              {"sSourceDepthTex", depth.get(), point}},
             kDofCompositeExpected},
    };
    for (const auto& c : cases) {
        const std::vector<float> pixels =
                Draw(context, QuadVertexStage(), Stage(GL_FRAGMENT_SHADER, "", StoredText(c.text)), kImageSide,
                     kImageSide, c.inputs, dofUniforms);
        ExpectPixels(pixels, c.expected, size_t(kImageSide * kImageSide * 4), 1e-4f, c.text);
    }
}

TEST_F(EffectTextsGL, LogLuminanceComputePassesAverageTheSourceAndAdapt) {
    const GlslTarget glsl = GetDeviceGlslTarget();
    // The version is compared as one number, 4.30 counting as 430 and 4.20 as 420. Older contexts
    // skip the test instead of failing it, since compute shaders entered desktop GLSL at 4.30.
    if (glsl.major * 100 + glsl.minor < 430) {
        GTEST_SKIP() << "compute programs need GLSL 4.30; this context offers " << glsl.major << "." << glsl.minor;
    }
    DeferredRenderContext_OGL& context = Context();
    auto source = MakeFloatTexture(context, 64, 64, kLumSource);
    const float previous[4] = {kPrevAdapted, 0, 0, 1};
    const SamplerState* bilinear = &GetDefaultRenderStates()->m_bilinearClampSampler;
    // Runs both passes once without and once with the log-encoding define, against separate
    // expected tables.
    for (int encode = 0; encode < 2; ++encode) {
        // Builds one pass around the shared compute text. The group size sets the local size, the
        // dimension constant and the length of the shared sample array together: 8 gives 64
        // samples and 2 gives 4. They must agree because the invocations of a group share that
        // array.
        auto program = [&](int groupSize, const char* entry) {
            std::ostringstream text = BuildGLSLHeader(GL_COMPUTE_SHADER);
            text.seekp(0, std::ios_base::end);
            // The declarations and defines come before the stored text, which relies on them. The
            // image bindings 0, 1 and 2 must match the units that the AddImage calls use further
            // down.
            text << "uniform highp sampler2D sSourceTex;\n"
                 << "layout(binding = 0, r32f) uniform highp image2D uPrevAdaptedLumTex;\n"
                 << "layout(binding = 1, r32f) writeonly uniform highp image2D uTargetAvgLumTex;\n"
                 << "layout(binding = 2, r32f) writeonly uniform highp image2D uTargetAdaptedLumTex;\n"
                 << "#define AVG_LUMINANCE_FILTER_COMPUTE_DOWNSAMPLE_DEBUG 0\n"
                 << "#define AVG_LUMINANCE_FILTER_COMPUTE_DOWNSAMPLE_LOG_ENCODE " << encode << "\n"
                 << "const int cGroupSharedDim = " << groupSize << ";\n"
                 << "shared highp float gsLogLuminanceSamples[" << groupSize * groupSize << "];\n"
                 << "layout(local_size_x = " << groupSize << ", local_size_y = " << groupSize << ") in;\n"
                 << StoredText("RGBLogLuminanceCompute.inc") << "\nvoid main()\n{\n    " << entry << "();\n}\n";
            std::string output;
            EXPECT_EQ(test::Validate(text.str(), ".comp", output), 0) << output;
            auto built = std::make_unique<ShaderProgram_OGL>("LogLuminanceCompute");
            EXPECT_TRUE(built->CreateComputeFromSource(text.str(), 0));
            // The program's state is read only after this wait, so that the check below sees the
            // finished result.
            built->WaitUntilReady();
            EXPECT_EQ(built->GetState(), ProgramState::Ready) << built->GetLastError();
            return built;
        };
        auto first = program(8, "FirstPassEntryPoint");
        auto second = program(2, "SecondPassEntryPoint");
        ASSERT_EQ(second->GetState(), ProgramState::Ready);
        // Format 11 is the single-float format matching r32f in the shader. The first pass writes
        // one texel per group, so 8 x 8 groups fill this 8 x 8 target.
        RenderTargetHandle blocks = test::MakeTarget(8, 8, 11);
        RenderTargetHandle average = test::MakeTarget(1, 1, 11);
        RenderTargetHandle adapted = test::MakeTarget(1, 1, 11);
        auto prev = std::make_unique<Texture2D_OGL>("PrevAdapted");
        bool created = false;
        EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                               TextureDesc desc;
                               desc.width = desc.height = 1;
                               desc.format = 11;
                               desc.levels = 1;
                               TextureLevelData level{previous, 0, false};
                               // Only the first float of previous is uploaded, because the texture
                               // has one channel; the other three are not used.
                               created = prev->CreateGL(desc, &level, sizeof(float));
                           }).value);
        ASSERT_TRUE(created);
        EXPECT_TRUE(context.BeginFrame());
        const float zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const float e = 1.0f / 8.0f;
        // One texel of the 8 x 8 block image is 1/8 in texture coordinates. The eight floats are
        // four offset pairs, one towards each diagonal, packed into two vec4 values. The first
        // pass uses zeros and so samples without displacement.
        const float offsets[8] = {-e, -e, e, -e, -e, e, e, e};
        SetUniform4fv(first.get(), Location(*first, "uSampleOffsets4x4[0]"), 2, zero, 0);
        // A binding set is allocated for each dispatch and handed back after it. The pointer is
        // then reused for the second pass, so it must not be read in between.
        ShaderBindingSet* set = AllocateShaderBindingSet();
        set->m_program = first.get();
        AddTexture(*set, 0, source.get(), Location(*first, "sSourceTex"), bilinear);
        AddImage(*set, 1, blocks->GetColourTexture(0), GL_WRITE_ONLY);
        // Eight groups of eight invocations cover the 64 texels of the source on each side.
        context.DispatchCompute(set, 8, 8, 1);
        FreeShaderBindingSet(set);
        // The second pass samples what the first stored through an image. Image writes are not
        // ordered with later texture fetches by themselves, so without this barrier it could read
        // old contents.
        context.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        SetUniform4fv(second.get(), Location(*second, "uSampleOffsets4x4[0]"), 2, offsets, 0);
        SetUniform1f(second.get(), Location(*second, "uTimeDelta"), kTimeDelta);
        SetUniform1f(second.get(), Location(*second, "uExposureSpeedMul"), kSpeedMul);
        set = AllocateShaderBindingSet();
        set->m_program = second.get();
        AddTexture(*set, 0, blocks->GetColourTexture(0), Location(*second, "sSourceTex"), bilinear);
        // The previous adapted luminance is bound to unit 0, which the shader declares without a
        // writeonly qualifier because it has to be read.
        AddImage(*set, 0, prev.get(), GL_READ_WRITE);
        AddImage(*set, 1, average->GetColourTexture(0), GL_WRITE_ONLY);
        AddImage(*set, 2, adapted->GetColourTexture(0), GL_WRITE_ONLY);
        context.DispatchCompute(set, 1, 1, 1);
        FreeShaderBindingSet(set);
        // The results are read back next, so the image writes must also become visible to
        // framebuffer reads, and not just to texture fetches and image access.
        context.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                              GL_FRAMEBUFFER_BARRIER_BIT);
        context.EndFrame();
        const float* wantBlocks = encode ? kLumBlocks1 : kLumBlocks0;
        const float* wantFinal = encode ? kLumFinal1 : kLumFinal0;
        const std::vector<float> got = test::ReadFloatPixels(context, *blocks, 8, 8);
        // The read-back gives four floats a pixel even for the one-channel target: 8 * 8 * 4 =
        // 256. The comparison looks at the first of each four.
        ASSERT_EQ(got.size(), 256u);
        for (int i = 0; i < 64; ++i) {
            EXPECT_NEAR(got[size_t(i) * 4], wantBlocks[i], 1e-4f * std::max(1.0f, std::fabs(wantBlocks[i])))
                    << "encode " << encode << " block " << i;
        }
        // Entry 0 is the plain average and entry 1 the value adapted from the previous luminance.
        // The tolerance is purely relative, so it needs wanted values above 0.
        EXPECT_NEAR(test::ReadFloatPixels(context, *average, 1, 1)[0], wantFinal[0], 1e-3f * wantFinal[0]) << encode;
        EXPECT_NEAR(test::ReadFloatPixels(context, *adapted, 1, 1)[0], wantFinal[1], 1e-3f * wantFinal[1]) << encode;
    }
}

TEST_F(EffectTextsGL, SceneBlurNearAndFarMatchTheScript) {
    DeferredRenderContext_OGL& context = Context();
    auto depth = MakeFloatTexture(context, kImageSide, kImageSide, kDofDepth);
    auto focus = MakeFloatTexture(context, kImageSide, kImageSide, kFocusImage);
    auto source = MakeFloatTexture(context, kImageSide, kImageSide, kImage);
    const SamplerState* bilinear = &GetDefaultRenderStates()->m_bilinearClampSampler;
    const float px = 1.0f / kImageSide;
    // The two directions share inputs and uniforms; the define selects which side of the focal
    // point is blurred and the flag selects the matching table.
    for (const bool near : {true, false}) {
        // All three inputs are sampled bilinearly here, depth included, while the focus and
        // composite passes read depth with the point sampler.
        const std::vector<float> pixels = Draw(
                context, QuadVertexStage(),
                Stage(GL_FRAGMENT_SHADER, near ? "#define SCENE_BLUR_NEAR 1\n" : "#define SCENE_BLUR_FAR 1\n",
                      StoredText("DepthOfFieldSceneBlur.fs")),
                kImageSide, kImageSide,
                {{"sSourceTex", source.get(), bilinear},
                 {"sFocusTex", focus.get(), bilinear},
                 {"sSourceDepthTex", depth.get(), bilinear}},
                [px](ShaderProgram_OGL& p) {
                    SetUniform1f(&p, Location(p, "uDofFocalPoint"), 10.0f);
                    SetUniformVec4(&p, Location(p, "uDofParams"), kDofParams);
                    SetUniformVec4(&p, Location(p, "uZBufferParams"), kZBufferParams);
                    SetUniformVec4(&p, Location(p, "uBokehParams"), kBokehParams);
                    SetUniform3f(&p, Location(p, "uSamplePixelSizeAndIteration"), px, px, 0.0f);
                    // The focus image has the same side as the source, so its texel size is px
                    // too.
                    SetUniform2f(&p, Location(p, "uFocusSize"), px, px);
                });
        ExpectPixels(pixels, near ? kSceneBlurNearExpected : kSceneBlurFarExpected,
                     size_t(kImageSide * kImageSide * 4), 1e-4f, near ? "near blur" : "far blur");
    }
}

TEST_F(EffectTextsGL, GaussianBlurReadsTheArrayLayerItIsGiven) {
    DeferredRenderContext_OGL& context = Context();
    auto array = std::make_unique<Texture2DArray_OGL>("EffectTextArray");
    bool created = false;
    // Layer 0 is filled with zeros, so a shader that ignored the slice would draw black and not
    // match the expected blur.
    const std::vector<float> blank(size_t(kImageSide * kImageSide * 4), 0.0f);
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           TextureDesc desc;
                           desc.width = desc.height = kImageSide;
                           desc.depth = 2;
                           desc.format = 1;
                           desc.levels = 1;
                           // Storage is created without data and the layers are uploaded one by
                           // one afterwards. On failure the lambda leaves early, and the fatal
                           // check outside ends the test.
                           created = array->CreateGL(desc);
                           if (!created) return;
                           glBindTexture(GL_TEXTURE_2D_ARRAY, array->GetGLName());
                           glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, kImageSide, kImageSide, 1, GL_RGBA, GL_FLOAT,
                                           blank.data());
                           glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, kImageSide, kImageSide, 1, GL_RGBA, GL_FLOAT,
                                           kImage);
                           // The raw bind is undone before the lambda returns, so the array is not
                           // left on the active unit.
                           glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
                       }).value);
    ASSERT_TRUE(created);
    const std::vector<float> pixels =
            Draw(context, QuadVertexStage(),
                 Stage(GL_FRAGMENT_SHADER, "#define USE_TEXTURE_ARRAY 1\n", StoredText("GaussianBlur.fs")), kImageSide,
                 kImageSide, {{"sSourceTex", array.get(), &GetDefaultRenderStates()->m_bilinearClampSampler}},
                 [](ShaderProgram_OGL& p) {
                     SetUniform4fv(&p, Location(p, "uSampleOffsetsWeights[0]"), 13, kGaussianTable, 0);
                     // Slice 1 holds the image used by the 2D Gaussian case, so the result must
                     // equal that case's expected table.
                     SetUniform1f(&p, Location(p, "uSourceTexSlice"), 1.0f);
                 });
    ExpectPixels(pixels, kGaussianExpected, size_t(kImageSide * kImageSide * 4), 1e-4f, "array layer 1");
}

TEST_F(EffectTextsGL, RayMarchTextCompilesAfterTheVolumetricPrologueInEachForm) {
    // The volumetric block's prologue: the multisample helpers and viewport block the shadow
    // library reads, the sun's view transform, its shadow block, the cascade count and filtering library, the
    // sunlight block and the dither size.
    const std::string prologue =
            StoredText("Shared/MultisampleTexture.inc") + StoredText("Shared/ViewportLookupScale/Uniforms.inc") +
            "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\nUNIFORM_BUFFER_END\n" +
            ShaderSnippets::WriteSunlightShadows() + ShaderSnippets::WriteMaxAtlasCascades() +
            ShaderSnippets::SunlightBlock() + "vec2 DITHER_SIZE = vec2(4.0);\nvec2 INV_DITHER_SIZE = vec2(0.25);\n";
    // The quality levels and the scattering-only and multisample switches select different
    // branches, so the three strings between them compile several forms of the text.
    for (const char* defines : {"#define SHADOWS_QUALITY_LOW 1\n#define OUTPUT_SCATTERING_ONLY 1\n",
                                "#define SHADOWS_QUALITY_HIGH 1\n", "#define SHADOWS_QUALITY_ULTRA 1\n#define MSAA 1\n"}) {
        // The defines precede the prologue as well as the text, so conditionals in the shared
        // libraries see them too.
        const std::string fs = Stage(GL_FRAGMENT_SHADER, defines + prologue, StoredText("VolumetricScattering.fs"));
        std::string output;
        EXPECT_EQ(test::Validate(fs, ".frag", output), 0) << defines << output;
        test::Pass pass;
        // The validator looks at the fragment stage alone; building the program also links it with
        // the quad's vertex stage on the driver. Nothing is drawn, so this covers compiling and
        // linking and not the scattering values.
        EXPECT_TRUE(pass.Build(QuadVertexStage(), fs)) << defines << pass.program.GetLastError();
    }
}

}  // namespace
}  // namespace mrv
