// The point-light snippets on Mesa: the grid defines, EvaluatePointLights over a grid texture
// made by point_light_snippet_cases.py through both entry points (KM5 and KM7 specular), the
// cube-face coordinates, the shadow library's quality check, and the snippets through
// glslangValidator.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/point_light_snippet_cases.inc"

// Renders the point-light shader snippets so that a pixel holds the result of a case, then
// compares the pixels read back with the numbers of the included table. The evaluation and
// attenuation draws pack their cases into uCases, two vec4 a case, and the fragment shader finds
// its case from gl_FragCoord.x; the array size, the target width and the order of the drawn list
// must therefore agree. DrawGrid builds the EvaluatePointLights shader over the texture from
// MakeGridTexture, and ShadowInputs adds the constants and the atlas when shadows are wanted.
// Uniforms are set between BeginFrame and DrawIndexed, and pixels are read after EndFrame. The
// last tests look at the snippet texts themselves and at which of them compile.
class PointLightSnippetsGL : public test::HalDeviceSuite {};

// Starts from an all-zero image and writes just the texels listed in kGridTexels, so a lookup that
// lands on an unlisted texel reads four zeros.
std::unique_ptr<Texture2D_OGL> MakeGridTexture(DeferredRenderContext_OGL& context) {
    std::vector<uint8_t> bytes(256 * 128 * 4, 0);
    for (const auto& t : kGridTexels) {
        // An entry is x, y and then four channel bytes. For x = 3 and y = 2 the channels land at
        // byte (2 * 256 + 3) * 4 = 2060 and the three after it.
        for (int c = 0; c < 4; ++c) bytes[size_t((t[1] * 256 + t[0]) * 4 + c)] = uint8_t(t[2 + c]);
    }
    auto texture = std::make_unique<Texture2D_OGL>("PointLightGridTest");
    TextureDesc desc;
    desc.width = 256;
    desc.height = 128;
    desc.format = 7;
    desc.levels = 1;
    TextureLevelData level{bytes.data(), 0, false};
    bool created = false;
    // The lambda refers to desc, level, bytes and created, all locals of this function, so the
    // creation has to be over before the function returns. That is why it is waited for and not
    // just queued.
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = texture->CreateGL(desc, &level, bytes.size());
                       }).value);
    EXPECT_TRUE(created);
    return texture;
}

// The 24 x 24 D32F shadow atlas of the given depths.
std::unique_ptr<Texture2D_OGL> MakeAtlas(DeferredRenderContext_OGL& context, const float* depths) {
    auto texture = std::make_unique<Texture2D_OGL>("PointLightAtlasTest");
    TextureDesc desc;
    desc.width = desc.height = 24;
    desc.format = 10;
    desc.levels = 1;
    TextureLevelData level{depths, 0, false};
    bool created = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           // One 4-byte float a texel: 24 * 24 * 4 = 2304 bytes, which depths must
                           // hold.
                           created = texture->CreateGL(desc, &level, 24 * 24 * 4);
                       }).value);
    EXPECT_TRUE(created);
    return texture;
}

// The PointLightShadows block and the atlas of a draw.
struct ShadowInputs {
    // Bind hands out the addresses of buffer and compare and the raw pointer of atlas, so the
    // tests keep this object alive until the pixels are read back.
    UniformBuffer_OGL buffer;
    std::unique_ptr<Texture2D_OGL> atlas;
    SamplerState compare;

    ShadowInputs(DeferredRenderContext_OGL& context, const float* depths) : atlas(MakeAtlas(context, depths)) {
        // Copies 576 bytes, so kShadowBlock must be at least that long and laid out as the
        // PointLightShadows block of the shader.
        EXPECT_TRUE(buffer.SetData(576, 0, kShadowBlock));
        compare.m_filter = 9;
        // With GL_LEQUAL a lookup is lit when its reference depth is at or below the stored one. A
        // stored depth of 0 thus fails each reference above 0.
        compare.m_compareFunc = GL_LEQUAL;
    }
    // The 11 given to the program's block and the 11 of the item's buffer must stay the same
    // number, or the shader reads another buffer slot. The atlas takes unit 1 because DrawGrid has
    // the grid texture on unit 0.
    void Bind(ShaderProgram_OGL& program, RenderItem& item) {
        program.BindUniformBlock(11, UniformName("PointLightShadows"));
        AddUniformBuffer(*item.GetStateSet(), 11, &buffer);
        AddTexture(*item.GetStateSet(), 1, atlas.get(), program.GetUniformLocation(UniformName("uPointLightShadowMap")),
                   &compare);
    }
};

// Turns n floats into a GLSL constructor: {0.5, 1, 2} with n = 3 gives "vec3(0.5, 1, 2)". Whole
// numbers come out without a decimal point, which GLSL accepts inside a constructor but not as a
// plain float argument in every version.
std::string Vec(const float* v, int n) {
    std::ostringstream o;
    // The classic locale keeps the decimal separator a point; a comma would split a number into
    // two arguments.
    o.imbue(std::locale::classic());
    // Nine significant digits are enough to get the same 32-bit float back from its text.
    o.precision(9);
    o << "vec" << n << "(";
    for (int i = 0; i < n; ++i) o << (i ? ", " : "") << v[i];
    o << ")";
    return o.str();
}

// Two texels a case (diffuse, then specular) of the cases of one level.
std::vector<float> DrawGrid(DeferredRenderContext_OGL& context, const Texture2D_OGL& grid, int level, bool vertexData,
                            bool km7, std::vector<const GridCase*>& drawn, ShadowInputs* shadows = nullptr) {
    // The position of a case in drawn is its index in uCases and in the pixels read back, and the
    // caller uses the list to find the expected values. The list is cleared first so that it can
    // be reused between calls.
    drawn.clear();
    for (const GridCase& c : kGridCases) {
        if (c.level == level) drawn.push_back(&c);
    }
    // A level without cases would give a uniform array of size 0, which GLSL refuses, and a target
    // of width 0, so each level asked for needs at least one case.
    const int n = int(drawn.size());
    const uint64_t none[2] = {0, 0};
    ShaderSourceStream vs(GL_VERTEX_SHADER, none);
    vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
    // The KM7 material's define comes from its effect bit, written as every stage writes its key.
    const uint64_t km7Key[2] = {uint64_t{1} << 55, 0};
    ShaderSourceStream fs(GL_FRAGMENT_SHADER, km7 ? km7Key : none);
    std::ostringstream o;
    // The defines go before the snippets, since the preprocessor tests them as it reads on: the
    // level and clamp uniforms, for example, are declared only if POINT_LIGHTING_VERTEX_DATA is
    // not defined by then.
    o << "#define POINT_LIGHTING\n#define POINT_LIGHTING_SPECULAR\n";
    if (vertexData) o << "#define POINT_LIGHTING_VERTEX_DATA\n";
    if (shadows != nullptr) {
        // A quality has to be named with the shadows; without one the shadow snippet stops the
        // compile with its "Shadow quality not defined" message.
        o << "#define POINT_LIGHT_SHADOWS\n#define SHADOWS_QUALITY_LOW\n";
        ShaderSnippets::WritePointLightShadowConstants(o);
    }
    // GLSL wants a name declared before its use, so the shadow constants come before the mapping
    // functions, and the evaluation that calls on all of them comes last. ShadowStage keeps the
    // same order.
    ShaderSnippets::WritePointLightData(o);
    if (shadows != nullptr) ShaderSnippets::WritePointLightShadowMapping(o);
    ShaderSnippets::WritePointLightIndices(o);
    // Pixel centres lie at 0.5, 1.5 and so on, so int() gives the texel number t. Texel 5 belongs
    // to case 5 / 2 = 2 and is its second texel, as 5 - 2 * 2 = 1.
    o << "uniform highp vec4 uCases[" << 2 * n << "];\n"
      << "void main()\n{\n    int t = int(gl_FragCoord.x);\n    int i = t / 2;\n"
      << "    highp vec4 a = uCases[2 * i];\n    highp vec4 b = uCases[2 * i + 1];\n"
      << "    vec3 d = vec3(0.0);\n    vec3 s = vec3(0.0);\n"
      << "    highp vec3 view = normalize(" << Vec(kGridCamera, 3) << " - a.xyz);\n";
    // The three scalars go through std::to_string, which writes 1 as "1.000000" and so keeps them
    // float literals outside a constructor. It also keeps six decimals only, so smaller
    // differences in kGridMaterial are lost.
    const std::string material = Vec(kGridSpecular, 3) + ", " + std::to_string(kGridMaterial[0]) + ", " +
                                 std::to_string(kGridMaterial[1]) + ", " + std::to_string(kGridMaterial[2]);
    if (vertexData) {
        // Undoes the packing tile[0] * 64 + tile[1] of the case data: tile (2, 5) is stored as
        // 133, floor(133 / 64) is 2 and mod(133, 64) is 5. This holds only while tile[1] is below
        // 64. The level travels in a.w.
        o << "    vec3 cell = vec3(a.w, floor(b.w / 64.0), mod(b.w, 64.0));\n"
          << "    EvaluatePointLights(d, s, " << material << ", view, a.xyz, b.xyz, 0.0, cell);\n";
    } else {
        o << "    EvaluatePointLights(d, s, " << material << ", view, a.xyz, b.xyz, 0.0);\n";
    }
    // Even texels carry the diffuse sum and odd texels the specular sum of the same case.
    o << "    gl_FragColor = (t - 2 * i) == 0 ? vec4(d, 0.0) : vec4(s, 0.0);\n}\n";
    fs << o.str();
    test::Pass pass;
    if (!pass.Build(vs.Text(), fs.Text())) {
        ADD_FAILURE() << pass.program.GetLastError() << "\n" << fs.Text();
        // The empty result differs in size from the drawn list, so the caller's size assertion
        // stops the test before it indexes the pixels.
        return {};
    }
    std::vector<float> cases;
    for (const GridCase* c : drawn) {
        cases.insert(cases.end(), {c->position[0], c->position[1], c->position[2], float(c->level)});
        cases.insert(cases.end(), {c->normal[0], c->normal[1], c->normal[2], float(c->tile[0] * 64 + c->tile[1])});
    }
    RenderTargetHandle target = test::MakeTarget(2 * n, 1, 1);
    RenderItem item;
    pass.quad.Fill(item, &pass.program, target.get());
    SamplerState nearest;
    nearest.m_filter = 0;
    AddTexture(*item.GetStateSet(), 0, &grid, pass.program.GetUniformLocation(UniformName("uPointLightIndicesMap")),
               &nearest);
    if (shadows != nullptr) shadows->Bind(pass.program, item);
    EXPECT_TRUE(context.BeginFrame());
    // The name carries "[0]" as GL reports array uniforms that way. The count is in vec4 and not
    // in floats: cases holds 8 * n floats, which are 2 * n vectors.
    SetUniform4fv(&pass.program, pass.program.GetUniformLocation(UniformName("uCases[0]")), uint32_t(2 * n),
                  cases.data(), 0);
    // The count is the length of the table, which must not go past the 256 floats declared for
    // uPointLightData.
    SetUniform1fv(&pass.program, pass.program.GetUniformLocation(UniformName("uPointLightData[0]")),
                  uint32_t(std::size(kGridIntensities)), kGridIntensities, 0);
    // These two uniforms exist only in the world-position variant; the vertex variant gets its
    // level with the cell.
    if (!vertexData) {
        const float value = float(level);
        SetUniform1fv(&pass.program, pass.program.GetUniformLocation(UniformName("uPointLightIndicesLevel")), 1, &value,
                      0);
        SetUniform4fv(&pass.program, pass.program.GetUniformLocation(UniformName("uPointLightIndicesClampLimits")), 1,
                      kGridLimits, 0);
    }
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    // Four floats a texel and two texels a case make eight floats a case.
    return test::ReadFloatPixels(context, *target, 2 * n, 1);
}

// Runs the 16 combinations of entry point, material model and level. The expected diffuse value of
// a case is the same in all of them, while the specular value is taken from km7 or km5.
TEST_F(PointLightSnippetsGL, EvaluatePointLightsEqualsThePortThroughBothEntryPoints) {
    std::unique_ptr<Texture2D_OGL> grid = MakeGridTexture(Context());
    for (bool vertexData : {false, true}) {
        for (bool km7 : {false, true}) {
            for (int level = 0; level < 4; ++level) {
                SCOPED_TRACE(testing::Message() << (vertexData ? "vertex cells" : "world position") << (km7 ? " KM7" : " KM5")
                                                << " level " << level);
                std::vector<const GridCase*> drawn;
                const std::vector<float> got = DrawGrid(Context(), *grid, level, vertexData, km7, drawn);
                // Also catches a failed shader build, which returns no pixels.
                ASSERT_EQ(got.size(), drawn.size() * 8);
                for (size_t i = 0; i < drawn.size(); ++i) {
                    const GridCase& c = *drawn[i];
                    const float* specular = km7 ? c.km7 : c.km5;
                    for (int k = 0; k < 3; ++k) {
                        // For case 3 the diffuse channels are floats 24 to 26 and the specular
                        // ones 28 to 30; floats 27 and 31 are the unused alphas.
                        EXPECT_NEAR(got[i * 8 + size_t(k)], c.diffuse[k], 1e-4f)
                            << "diffuse at " << c.position[0] << ", " << c.position[2] << " tile " << c.tile[0] << ","
                            << c.tile[1] << " channel " << k;
                        EXPECT_NEAR(got[i * 8 + 4 + size_t(k)], specular[k], 1e-4f)
                            << "specular at " << c.position[0] << ", " << c.position[2] << " channel " << k;
                    }
                }
            }
        }
    }
}

TEST_F(PointLightSnippetsGL, LightsWithoutASlotOrWithDisabledConstantsAreNeverShadowed) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    // An atlas of zero depths shadows every lookup that reaches it.
    const std::vector<float> zeros(24 * 24, 0.0f);
    ShadowInputs shadows(Context(), zeros.data());
    std::unique_ptr<Texture2D_OGL> grid = MakeGridTexture(Context());
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::vector<const GridCase*> drawn;
        // Uses the same cases as the unshadowed test. Their expected diffuse values contain no
        // shadow, so a light whose lookup reached the zero atlas would come out too dark and miss
        // the tolerance.
        const std::vector<float> got = DrawGrid(Context(), *grid, level, false, false, drawn, &shadows);
        ASSERT_EQ(got.size(), drawn.size() * 8);
        for (size_t i = 0; i < drawn.size(); ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i * 8 + size_t(k)], drawn[i]->diffuse[k], 1e-4f) << i;
        }
    }
}

TEST_F(PointLightSnippetsGL, ShadowAttenuationEqualsThePortPerQuality) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    ShadowInputs shadows(Context(), kAtlasDepths);
    // The quality is chosen by an effect bit here, so its define comes from the header that
    // ShaderSourceStream writes, not from the text as in DrawGrid.
    for (int quality = 31; quality <= 34; ++quality) {
        SCOPED_TRACE(testing::Message() << "quality bit " << quality);
        std::vector<const ShadowCase*> drawn;
        std::vector<float> cases;
        for (const ShadowCase& c : kShadowCases) {
            if (c.quality != quality) continue;
            drawn.push_back(&c);
            cases.insert(cases.end(), {c.toLight[0], c.toLight[1], c.toLight[2], c.viewDepth});
            // The fourth component only fills up the vec4. The slot becomes int(b.z) in the shader
            // and indexes uPointLightSMConsts, which has four elements, so it must lie between 0
            // and 3.
            cases.insert(cases.end(), {c.distanceSquared, c.invRangeSquared, float(c.slot), 0.0f});
        }
        const int n = int(drawn.size());
        const uint64_t none[2] = {0, 0};
        // The 64-bit literal matters: for quality 32 to 34 a shift of a plain int would go past
        // its width.
        const uint64_t defines[2] = {1ull << quality, 0};
        ShaderSourceStream vs(GL_VERTEX_SHADER, none);
        vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
        ShaderSourceStream fs(GL_FRAGMENT_SHADER, defines);
        std::ostringstream o;
        ShaderSnippets::WritePointLightShadowConstants(o);
        ShaderSnippets::WritePointLightShadowMapping(o);
        o << "uniform highp vec4 uCases[" << 2 * n << "];\nvoid main()\n{\n    int i = int(gl_FragCoord.x);\n"
          << "    highp vec4 a = uCases[2 * i];\n    highp vec4 b = uCases[2 * i + 1];\n"
          << "    gl_FragColor = vec4(PointLightShadowAtten(a.xyz, a.w, b.x, b.y, uPointLightSMConsts[int(b.z)], "
             "uPointLightShadowMap));\n}\n";
        fs << o.str();
        test::Pass pass;
        ASSERT_TRUE(pass.Build(vs.Text(), fs.Text())) << pass.program.GetLastError();
        // One texel a case here, since the attenuation is a single number.
        RenderTargetHandle target = test::MakeTarget(n, 1, 1);
        RenderItem item;
        pass.quad.Fill(item, &pass.program, target.get());
        shadows.Bind(pass.program, item);
        ASSERT_TRUE(Context().BeginFrame());
        SetUniform4fv(&pass.program, pass.program.GetUniformLocation(UniformName("uCases[0]")), uint32_t(2 * n),
                      cases.data(), 0);
        Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
        Context().EndFrame();
        const std::vector<float> got = test::ReadFloatPixels(Context(), *target, n, 1);
        ASSERT_EQ(got.size(), size_t(n) * 4);
        for (int i = 0; i < n; ++i) {
            const ShadowCase& c = *drawn[size_t(i)];
            // The shader spreads the attenuation over all four channels, so reading the first one
            // is enough.
            EXPECT_NEAR(got[size_t(i) * 4], c.atten, 1e-4f) << "slot " << c.slot << " toward " << c.toLight[0] << ", "
                                                          << c.toLight[1] << ", " << c.toLight[2] << " depth "
                                                          << c.viewDepth;
        }
    }
}

TEST_F(PointLightSnippetsGL, CubeFaceCoordinatesEqualThePort) {
    std::vector<std::string> expressions;
    for (const FaceCase& c : kFaceCases) {
        // Each case becomes a call such as "Face(vec3(1, 0, 0))", and that text doubles as the
        // failure message.
        expressions.push_back("Face(" + Vec(c.v, 3) + ")");
    }
    std::ostringstream declarations;
    // Face turns the face number, returned through a parameter, and the coordinates into one vec4
    // that can be read back. The face starts at -1, so a direction for which none is set shows as
    // -1.
    declarations << ShaderSourceStore::GetSource(kTextureCubeUtilsText)
                 << "vec4 Face(highp vec3 v)\n{\n    int face = -1;\n"
                    "    highp vec2 uv = Vec3To2DCubeMapFaceTexCoords(face, v);\n"
                    "    return vec4(float(face), uv, 0.0);\n}\n";
    const uint64_t none[2] = {0, 0};
    const std::vector<float> got = test::DrawCases(Context(), expressions, std::vector<float>(expressions.size(), 0.0f),
                                                   none, declarations.str());
    ASSERT_EQ(got.size(), std::size(kFaceCases) * 4);
    for (size_t i = 0; i < std::size(kFaceCases); ++i) {
        const FaceCase& c = kFaceCases[i];
        // Small whole numbers survive the float target exactly, so the face is compared for
        // equality; only the coordinates get a tolerance.
        EXPECT_EQ(got[i * 4], float(c.face)) << expressions[i];
        EXPECT_NEAR(got[i * 4 + 1], c.u, 1e-6f) << expressions[i];
        EXPECT_NEAR(got[i * 4 + 2], c.t, 1e-6f) << expressions[i];
    }
}

TEST_F(PointLightSnippetsGL, GridDefinesAndDeclarations) {
    // The limit is changed on the shared device, so it is put back after the loop. The checks in
    // between are EXPECT and not ASSERT, because a return in the loop would leave the changed
    // limit to later tests.
    const int32_t saved = GetRenderDevice()->m_maxProgramTexelOffset;
    for (int32_t offset : {3, 7}) {
        GetRenderDevice()->m_maxProgramTexelOffset = offset;
        std::ostringstream o;
        ShaderSnippets::WritePointLightIndices(o);
        const std::string text = o.str();
        // The define must be absent for a limit of 3 and present for 7.
        EXPECT_EQ(text.find("#define POINT_LIGHT_INDICES_USE_TEXEL_OFFSETS\n") != std::string::npos, offset > 3);
        // The two inverses are printed with six significant digits: 1 / 512 = 0.001953125 becomes
        // 0.00195312, and 1 / 32768 becomes 3.05176e-05.
        for (const char* line : {"#define POINT_LIGHT_INDICES_INV_TILE_FINESIZE 0.00195312\n",
                                 "#define POINT_LIGHT_INDICES_MAPSQUARE_FINESIZE 32768.0\n",
                                 "#define POINT_LIGHT_INDICES_INV_MAPSQUARE_FINESIZE 3.05176e-05\n",
                                 "#define POINT_LIGHT_INDICES_ATTENUATION_FALLOFF_MAX 10.000000\n",
                                 "void EvaluatePointLights("}) {
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    }
    GetRenderDevice()->m_maxProgramTexelOffset = saved;
    std::ostringstream data;
    ShaderSnippets::WritePointLightData(data);
    // Compares the whole text, so even a changed line break fails here. DrawGrid looks its
    // uniforms up by these names.
    EXPECT_EQ(data.str(),
              "uniform float uPointLightData[256];\nuniform sampler2D uPointLightIndicesMap;\n"
              "#if !defined(POINT_LIGHTING_VERTEX_DATA)\nuniform float uPointLightIndicesLevel;\n"
              "uniform highp vec4 uPointLightIndicesClampLimits;\n#endif\n");
    std::ostringstream constants;
    ShaderSnippets::WritePointLightShadowConstants(constants);
    for (const char* line : {"#ifndef SHADOW_SAMPLER\n#define SHADOW_SAMPLER sampler2DShadow\n#endif\n",
                             "highp vec4 AtlasFaceUVExtents[6];", "UNIFORM_BUFFER_BEGIN(PointLightShadows)",
                             "uPointLightSMConsts[4];", "UNIFORM_BUFFER_END", "uniform SHADOW_SAMPLER uPointLightShadowMap;"}) {
        EXPECT_NE(constants.str().find(line), std::string::npos) << line;
    }
    std::ostringstream mapping;
    ShaderSnippets::WritePointLightShadowMapping(mapping);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the define.
    EXPECT_EQ(mapping.str().rfind("#define MAX_SHADOW_CASTING_POINT_LIGHTS 4\n", 0), 0u);
    EXPECT_NE(mapping.str().find("float PointLightShadowAtten("), std::string::npos);
}

// A fragment stage with the four snippets in their places under a quality define (or none).
std::string ShadowStage(const char* quality) {
    const uint64_t none[2] = {0, 0};
    ShaderSourceStream fs(GL_FRAGMENT_SHADER, none);
    std::ostringstream o;
    o << "#define POINT_LIGHTING\n#define POINT_LIGHT_SHADOWS\n";
    // A null quality leaves the define out, which is how the last test gets a stage that must not
    // compile.
    if (quality != nullptr) o << "#define " << quality << "\n";
    ShaderSnippets::WritePointLightShadowConstants(o);
    ShaderSnippets::WritePointLightData(o);
    ShaderSnippets::WritePointLightShadowMapping(o);
    ShaderSnippets::WritePointLightIndices(o);
    // Calls the world-position entry point, as the vertex-data define is not set. Only the diffuse
    // sum reaches the output, which is enough for a stage that is compiled and never drawn.
    o << "void main()\n{\n    vec3 d = vec3(0.0);\n    vec3 s = vec3(0.0);\n"
         "    EvaluatePointLights(d, s, vec3(0.0), 1.0, 1.0, 1.0, vec3(0.0, 1.0, 0.0), gl_FragCoord.xyz, "
         "vec3(0.0, 1.0, 0.0), 1.0);\n    gl_FragColor = vec4(d, 1.0);\n}\n";
    fs << o.str();
    return fs.Text();
}

TEST_F(PointLightSnippetsGL, ShadowedEvaluationCompilesPerQualityAndFailsWithoutOne) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    const uint64_t none[2] = {0, 0};
    ShaderSourceStream vs(GL_VERTEX_SHADER, none);
    vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
    for (const char* quality : {"SHADOWS_QUALITY_LOW", "SHADOWS_QUALITY_MED", "SHADOWS_QUALITY_HIGH",
                                "SHADOWS_QUALITY_ULTRA"}) {
        test::Pass pass;
        EXPECT_TRUE(pass.Build(vs.Text(), ShadowStage(quality))) << quality << ": " << pass.program.GetLastError();
        std::string log;
        // Gives the same text to glslangValidator as well, since a driver may accept what the
        // validator refuses. An exit status of 0 means accepted.
        EXPECT_EQ(test::Validate(ShadowStage(quality), ".frag", log), 0) << quality << "\n" << log;
    }
    test::Pass pass;
    EXPECT_FALSE(pass.Build(vs.Text(), ShadowStage(nullptr)));
    std::string log;
    EXPECT_NE(test::Validate(ShadowStage(nullptr), ".frag", log), 0);
    // Looking for the message makes sure that the stage fails for want of a quality and not
    // through some other error.
    EXPECT_NE(log.find("Shadow quality not defined"), std::string::npos) << log;
}

}  // namespace
}  // namespace mrv
