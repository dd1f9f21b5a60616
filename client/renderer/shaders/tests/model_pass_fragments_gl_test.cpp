// The fragment stages of the highlight, normal and shadow model programs: every mask of their
// tables linked with its vertex stage by the validator, the texts the keys choose, and their
// draws against model_pass_reference.py (among them the alpha tests of flags 8, 16 and 64 over
// the atlas of lit_model_cases.py).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ModelPassFragmentSources.h"
#include "client/renderer/shaders/ShaderSourceStream.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/lit_model_cases.inc"

// The parameter is a program number, so each of the two tests below runs once for each value in
// the instantiation: 2 tests by 4 programs make 8 runs.
class ModelPassFragmentsGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ModelPassFragmentsGL, EveryMaskOfTheProgramsTableLinks) { test::ValidateLinkedTable(GetParam()); }
TEST_P(ModelPassFragmentsGL, EveryMaskOfTheProgramsTableLinksOnMesa) {
    test::LinkTableOnMesa(GetParam(), ModelVertexLayout::Get());
}

// The same numbers go to Text and Build below: 1 writes uTint, 2 writes the packed normal, 3 and 4
// are the shadow casters, and of those two only 4 declares the PointLightShadowPass block.
INSTANTIATE_TEST_SUITE_P(Programs, ModelPassFragmentsGL, ::testing::Values(1u, 2u, 3u, 4u));

class ModelPassTextsGL : public test::HalDeviceSuite {};

// Turns a list of key numbers into the two-word mask the sources are chosen by. Two words are
// needed because keys such as 71 and 103 lie past the 64 bits of one. An empty list gives the
// program's text with no key set.
std::string Text(uint32_t program, const test::Bits& bits) {
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, bits);
    return test::FragmentText(program, mask);
}

TEST_F(ModelPassTextsGL, ADepthOnlyPassHasAnEmptyMainAndTheOthersDoNot) {
    const std::string depthOnly = Text(2, {71, 82});
    // Without this check a text shorter than the empty main would make the unsigned subtraction
    // below wrap, and substr would throw instead of reporting a failure.
    ASSERT_GE(depthOnly.size(), std::string(kEmptyFragmentMain).size());
    EXPECT_EQ(depthOnly.substr(depthOnly.size() - std::string(kEmptyFragmentMain).size()), kEmptyFragmentMain);
    EXPECT_EQ(depthOnly.find("uTextureAnimationTime"), std::string::npos);
    // The first three sets add one key to the depth-only pair {71, 82}, and the last drops 82.
    // Each change alone must bring the normal output back.
    for (const test::Bits& bits : {test::Bits{71, 82, 62}, test::Bits{71, 82, 102}, test::Bits{71, 82, 103},
                                   test::Bits{71}}) {
        const std::string text = Text(2, bits);
        // The last key of the set names the failing case: 62, 102, 103, or 71 for the set without
        // 82.
        EXPECT_NE(text.find("gl_FragColor = vec4(N * 0.5 + 0.5, 1.0);"), std::string::npos) << bits.back();
    }
}

TEST_F(ModelPassTextsGL, TheHighlightAlwaysCarriesTheStippleFadeDefines) {
    // Neither set contains 102, the key that asks for the stipple fade in the normal program, so
    // the defines have to come from the highlight program itself.
    for (const test::Bits& bits : {test::Bits{71}, test::Bits{71, 62, 59}}) {
        const std::string text = Text(1, bits);
        // One search string holds both defines, so they must stand on adjacent lines, near before
        // far.
        EXPECT_NE(text.find("#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n"),
                  std::string::npos);
        EXPECT_NE(text.find("uStippleTransparencyClipNearParams"), std::string::npos);
        EXPECT_NE(text.find("gl_FragColor = uTint;"), std::string::npos);
    }
}

TEST_F(ModelPassTextsGL, ShadowCastersAreAlphaTestedOnlyWithAlphaOrRefractionAndASourceOfIt) {
    // A row is tested only if it pairs 62 or 95 with at least one of 59, 67 and 73. {62} has no
    // source and {73, 59} has sources but neither 62 nor 95, so both expect false, while {95, 67}
    // expects true.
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
            // The threshold uniform and the write to the red channel must appear together or not
            // at all, for both shadow programs.
            EXPECT_EQ(text.find("uAlphaTestThreshold") != std::string::npos, c.tested);
            EXPECT_EQ(text.find("gl_FragColor.r = 0.0;") != std::string::npos, c.tested);
            // This block and the depth write below depend on the program alone: program 4 has them
            // in all nine rows, alpha tested or not, and program 3 in none.
            EXPECT_EQ(text.find("PointLightShadowPass") != std::string::npos, program == 4);
            EXPECT_EQ(text.find("gl_FragDepth = dot(toLight, toLight) * uLightNearFarClip.z;") != std::string::npos,
                      program == 4);
        }
    }
    // Without depth textures the sun shadow map packs the depth into the colour.
    for (bool depthTextures : {true, false}) {
        // The override has to be in place before Text is called, because the capability is read
        // when the source is put together. With it false, the colour output carries the depth
        // instead.
        test::CapabilityOverride probe(&RenderDevice_OGL::m_hasDepthTextures, depthTextures);
        const std::string text = Text(3, {});
        EXPECT_EQ(text.find("gl_FragColor = PackFloatToRGBA(gl_FragCoord.z);") != std::string::npos, !depthTextures);
    }
}

// With 8 pixels across clip space, the pixel centres run from -0.875 to 0.875 in steps of 0.25.
// The script gets the same side as an argument, so its lines match the pixels one to one.
constexpr int kSide = 8;

// Runs the reference script in the given mode and splits its output into lines. A failed run is
// only recorded, since a function that returns a value cannot use the ASSERT macros, so callers
// must check the number of lines or parsed rows before they index them.
std::vector<std::string> ReferenceLines(const std::string& mode, int side = kSide) {
    int status = -1;
    const std::string out = test::RunCommand("python3 " + std::string(MRV_SHADERS_TEST_DIR) +
                                                 "/model_pass_reference.py " + mode + " " + std::to_string(side),
                                             &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    // A newline at the end of the output adds no empty entry, which the exact counts in the
    // callers rely on.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The program's fragment text with a test vertex stage (the given varyings from aPos) over the
// whole kSide x kSide RGBA32F target with a 32-bit float depth; the draw's depth is written
// whatever it is.
struct FragmentDraw {
    test::Pass pass;
    RenderTargetHandle target = test::MakeTarget(kSide, kSide, 1, 10);

    // Both stages are made from the same mask, and vertexBody must declare the varyings that the
    // fragment text reads under that mask. A failure is recorded with the program's error and also
    // returned, so that a caller can stop with ASSERT_TRUE before drawing.
    bool Build(uint32_t program, const test::Bits& bits, const std::string& vertexBody) {
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, bits);
        ShaderSourceStream vs(GL_VERTEX_SHADER, mask);
        vs << "attribute vec3 aPos;\n" << vertexBody;
        const bool built = pass.Build(vs.Text(), test::FragmentText(program, mask));
        EXPECT_TRUE(built) << pass.program.GetLastError();
        return built;
    }
    void Draw() {
        RenderItem item;
        pass.quad.Fill(item, &pass.program, target.get());
        // OpenGL writes no depth while the depth test is off, so the test stays on with a
        // comparison that passes. That also makes the result independent of what the depth buffer
        // held, as only the colour is cleared here.
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        EXPECT_TRUE(context.BeginFrame());
        // The value -2 lies outside what the tested shaders write, so a pixel that still holds it
        // was not drawn. It needs a float target, since a normalised format would clamp it to 0.
        context.ClearRenderTargetColour(target.get(), -2.0f, -2.0f, -2.0f, -2.0f);
        context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
        context.EndFrame();
        item.Reset();
    }
    // Reads the target's depth back after Draw, with index y * kSide + x and the bottom row first,
    // as glReadPixels delivers it. The call waits for the context, so the lambda can fill the
    // local vector by reference.
    std::vector<float> Depths() {
        std::vector<float> depths(size_t(kSide * kSide));
        EXPECT_TRUE(GetRenderDevice()
                        ->GetMainContext()
                        ->ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                            gl.BindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                            glReadPixels(0, 0, kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                            // The bind above went past the context's record of its state, so the
                            // recorded framebuffer is bound again. Otherwise later draws could
                            // trust a record that no longer matches OpenGL.
                            gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
                        })
                        .value);
        return depths;
    }
};

TEST_F(ModelPassTextsGL, ThePointShadowDepthIsTheScaledSquaredDistanceToTheLight) {
    // The light's parameters reach program 4 through a uniform block, so there is nothing to draw
    // with where the device has no uniform buffers.
    if (!GetRenderDevice()->m_hasUniformBuffers) GTEST_SKIP() << "no uniform buffers";
    const std::vector<std::string> lines = ReferenceLines("point");
    // The first line is the uniform block as hex digits, then comes one depth per pixel: 1 + 64 =
    // 65 lines.
    ASSERT_EQ(lines.size(), size_t(1 + kSide * kSide));
    std::vector<uint8_t> block;
    // Two digits make one byte, and the bound i + 1 keeps substr from taking half a pair. The 96
    // bytes expected below therefore need 192 digits.
    for (size_t i = 0; i + 1 < lines[0].size(); i += 2) block.push_back(uint8_t(std::stoi(lines[0].substr(i, 2), nullptr, 16)));
    ASSERT_EQ(block.size(), 96u);
    FragmentDraw draw;
    // The world position is linear in aPos and w is 1, so each pixel has an exact position: the
    // centre of pixel 0, at (-0.875, -0.875), gives (-1.625, -5.75, 4.125). The position's own z
    // is 0 everywhere, so depths that vary can only come from gl_FragDepth.
    ASSERT_TRUE(draw.Build(4, {}, "out highp vec4 vWorldPos;\nvoid main()\n{\n"
                                  "    gl_Position = vec4(aPos.xy, 0.0, 1.0);\n"
                                  "    vWorldPos = vec4(3.0 * aPos.x + 1.0, 2.0 * aPos.y - 4.0, 5.0 + aPos.x, 1.0);\n}\n"));
    // Zero doubles as the failure mark: the lambda returns before glGenBuffers if the linked
    // program has no such block, and the check after the call then fails.
    GLuint buffer = 0;
    ASSERT_TRUE(GetRenderDevice()
                    ->GetMainContext()
                    ->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        const GLuint name = draw.pass.program.GetProgramName();
                        const GLuint index = glGetUniformBlockIndex(name, "PointLightShadowPass");
                        if (index == GL_INVALID_INDEX) return;
                        glGenBuffers(1, &buffer);
                        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
                        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(block.size()), block.data(), GL_STATIC_DRAW);
                        glBindBuffer(GL_UNIFORM_BUFFER, 0);
                        // Binding point 13 is what joins the program's block to the buffer, so the
                        // number must be the same here, in glBindBufferBase and in the cleanup at
                        // the end.
                        glUniformBlockBinding(name, index, 13);
                        glBindBufferBase(GL_UNIFORM_BUFFER, 13, buffer);
                    })
                    .value);
    ASSERT_NE(buffer, 0u) << "the block is declared";
    draw.Draw();
    const std::vector<float> depths = draw.Depths();
    for (size_t i = 0; i < depths.size(); ++i) {
        const float expected = std::stof(lines[1 + i]);
        // The tolerance is relative, since squared distances differ widely over the target: an
        // expected depth of 0.2 allows an error of 0.000002.
        EXPECT_NEAR(depths[i], expected, 1e-5f * expected) << "pixel " << i;
    }
    // The buffer is released on the context once the depths have been read. The call waits, which
    // keeps the captured local alive until the lambda has run.
    GetRenderDevice()->GetMainContext()->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        glBindBufferBase(GL_UNIFORM_BUFFER, 13, 0);
        glDeleteBuffers(1, &buffer);
    });
}

TEST_F(ModelPassTextsGL, WithoutDepthTexturesTheSunShadowPacksTheFragmentDepth) {
    const std::vector<std::string> lines = ReferenceLines("sun");
    ASSERT_EQ(lines.size(), size_t(kSide * kSide));
    // This must come before Build, which asks for the fragment text. Set later, it would leave the
    // variant without the packing in the program.
    test::CapabilityOverride probe(&RenderDevice_OGL::m_hasDepthTextures, false);
    FragmentDraw draw;
    // Clip z of 0.5 * aPos.x gives window depths between 0.25 and 0.75 under the default depth
    // range. The first column's centre has x = -0.875, so z = -0.4375 and a depth of 0.28125.
    ASSERT_TRUE(draw.Build(3, {}, "void main()\n{\n    gl_Position = vec4(aPos.xy, 0.5 * aPos.x, 1.0);\n}\n"));
    draw.Draw();
    const std::vector<float> pixels = test::ReadFloatPixels(*GetRenderDevice()->GetMainContext(), *draw.target,
                                                            kSide, kSide);
    for (size_t i = 0; i < size_t(kSide * kSide); ++i) {
        // The packing's weights: the last channel carries the value, each earlier one 1/256 of the next.
        const float* p = &pixels[4 * i];
        // The sum is done in double because a float's 24-bit mantissa could not hold the last
        // channel together with a term scaled by 1/16777216.
        const double unpacked = p[0] / 16777216.0 + p[1] / 65536.0 + p[2] / 256.0 + p[3];
        EXPECT_NEAR(unpacked, std::stod(lines[i]), 1.0 / 65536.0) << "pixel " << i;
    }
}

TEST_F(ModelPassTextsGL, TheHighlightWritesItsTintAndDiscardsAtTheThreshold) {
    FragmentDraw draw;
    // Vertex alpha runs from 0 at the left edge to 1 at the right.
    ASSERT_TRUE(draw.Build(1, {71, 62, 73},
                           "out highp vec3 vWorldPosition;\nout vec3 vNormal;\nout vec4 vVertexAlbedo;\n"
                           "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\nvoid main()\n{\n"
                           "    gl_Position = vec4(aPos.xy, 0.0, 1.0);\n    vWorldPosition = aPos;\n"
                           "    vNormal = vec3(0.0, 0.0, 1.0);\n    vVertexAlbedo = vec4(1.0, 1.0, 1.0, aPos.x * 0.5 + 0.5);\n"
                           "    vMaterialSettingsSlotXY_BatchFlags = vec3(0.0);\n}\n"));
    ShaderProgram_OGL& program = draw.pass.program;
    // Locations exist only after the link, so the uniforms are set after Build. The tint's own
    // alpha of 0.125 is below the threshold of 0.5, so a kept pixel also shows that the test uses
    // the vertex alpha and not the tint.
    SetUniform4f(&program, program.GetUniformLocation(UniformName("uTint")), 0.25f, 0.5f, 0.75f, 0.125f);
    SetUniform1f(&program, program.GetUniformLocation(UniformName("uAlphaTestThreshold")), 0.5f);
    draw.Draw();
    const std::vector<float> pixels = test::ReadFloatPixels(*GetRenderDevice()->GetMainContext(), *draw.target,
                                                            kSide, kSide);
    for (int i = 0; i < kSide; ++i) {
        // Pixel centre alpha (i + 0.5) / kSide: kept above 0.5 only.
        const float* p = &pixels[size_t(4 * (3 * kSide + i))];
        // Column 3 has alpha 3.5 / 8 = 0.4375 and is discarded, column 4 has 0.5625 and is kept.
        // No centre falls on 0.5 itself, so the result does not hinge on how equality is treated.
        const bool kept = (i + 0.5f) / kSide > 0.5f;
        SCOPED_TRACE(i);
        if (kept) {
            EXPECT_FLOAT_EQ(p[0], 0.25f);
            EXPECT_FLOAT_EQ(p[1], 0.5f);
            EXPECT_FLOAT_EQ(p[2], 0.75f);
            EXPECT_FLOAT_EQ(p[3], 0.125f);
        } else {
            EXPECT_FLOAT_EQ(p[0], -2.0f) << "discarded: the clear stays";
        }
    }
}

TEST_F(ModelPassTextsGL, TheNormalPassWritesTheInterpolatedNormalPackedInBothMaterialKinds) {
    const std::vector<std::string> lines = ReferenceLines("normal");
    ASSERT_EQ(lines.size(), size_t(kSide * kSide));
    // Key 55 selects the KM7 material. Both kinds are held against the same reference lines, so
    // they must write the same normals.
    for (const test::Bits& bits : {test::Bits{71}, test::Bits{71, 55}}) {
        SCOPED_TRACE(bits.size() == 1 ? "KM5" : "KM7");
        FragmentDraw draw;
        // The normal changes along x and is not of unit length (about 0.85 in the middle), so the
        // comparison covers how the shader treats its length as well as its direction.
        ASSERT_TRUE(draw.Build(2, bits,
                               "out highp vec3 vWorldPosition;\nout vec3 vNormal;\n"
                               "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\nvoid main()\n{\n"
                               "    gl_Position = vec4(aPos.xy, 0.0, 1.0);\n    vWorldPosition = aPos;\n"
                               "    vNormal = vec3(0.3, 0.4 * aPos.x, 0.8);\n"
                               "    vMaterialSettingsSlotXY_BatchFlags = vec3(0.0);\n}\n"));
        draw.Draw();
        const std::vector<float> pixels =
            test::ReadFloatPixels(*GetRenderDevice()->GetMainContext(), *draw.target, kSide, kSide);
        for (size_t i = 0; i < size_t(kSide * kSide); ++i) {
            std::istringstream expected(lines[i]);
            for (int c = 0; c < 4; ++c) {
                float want = 0.0f;
                expected >> want;
                // One step of an 8-bit channel is allowed, although the target itself holds
                // floats.
                EXPECT_NEAR(pixels[4 * i + size_t(c)], want, 1.0f / 255.0f) << "pixel " << i << " channel " << c;
            }
        }
    }
}

// The view of lit_model_draw_gl_test.cpp: world x and y onto the target, the camera 100 units
// before the quad (translation in the last row).
constexpr float kLitView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 100, 1};
// Scaling by 0.02 takes +-50 world units to +-1, and w stays 1, so there is no perspective. The
// 0.1 in the last row is the view's shift of 100 times the z scale of 0.001, which keeps this
// matrix in step with kLitView.
constexpr float kLitViewProj[16] = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0.1f, 1};

// A quad of +-100 (scale 0.5: +-50 world units, the whole target under kLitViewProj) in the
// model layout's two streams, its records carrying the flag byte, atlas slot 0 and a vertex alpha.
struct AlphaQuad {
    VertexBuffer_OGL positions, records;
    IndexBuffer_OGL indices;

    // Fills the 24-byte records by offset: texture coordinates at 0, normal at 4, flags at 7,
    // tangent at 8, first colour at 12, alpha at 15, second colour at 16 and slot at 20. The
    // offsets must agree with ModelVertexLayout, as nothing here checks them. Bytes not written
    // stay zero.
    AlphaQuad(uint8_t flags, uint8_t alpha, const int8_t (&normal)[3] = kFacing, uint8_t slot = 0) {
        const int16_t p[4][4] = {{-100, -100, 0, 0}, {100, -100, 0, 0}, {100, 100, 0, 0}, {-100, 100, 0, 0}};
        uint8_t r[4][24] = {};
        for (auto& v : r) {
            // The exponent field of 0x3400 is 13 and the bias is 15, so the value is 2^-2 = 0.25.
            // All four corners get the same coordinates, so the whole quad samples one spot of its
            // atlas cell.
            const uint16_t quarter = 0x3400;  // half-float 0.25: inside the first texel of a cell
            std::memcpy(v + 0, &quarter, 2);
            std::memcpy(v + 2, &quarter, 2);
            std::memcpy(v + 4, normal, 3);
            v[7] = flags;
            const int8_t tangent[4] = {127, 0, 0, 127};
            std::memcpy(v + 8, tangent, 4);
            std::memcpy(v + 12, kLitWhitened, 3);
            v[15] = alpha;
            std::memcpy(v + 16, kLitUnwhitened, 3);
            v[20] = slot;
        }
        // The two triangles share the diagonal from corner 0 to corner 2. The six indices are the
        // count passed to DrawIndexed.
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(positions.Create(sizeof p, 0, p));
        EXPECT_TRUE(records.Create(sizeof r, 0, r));
        EXPECT_TRUE(indices.Create(sizeof order, 0, order, GL_UNSIGNED_SHORT));
    }
    // As a signed normalised byte -127 is -1, so the normal points along -z, back to the camera,
    // which sees the quad at z = +100.
    static constexpr int8_t kFacing[3] = {0, 0, -127};
};

// The atlas and settings textures of lit_model_cases.py with a nearest sampler.
struct ScriptAtlas {
    // The draws take raw pointers to these textures and to the sampler, so a ScriptAtlas has to
    // outlive each DrawModelQuad call that uses it.
    std::unique_ptr<Texture2D_OGL> atlas, settings;
    SamplerState nearest;

    explicit ScriptAtlas(DeferredRenderContext_OGL& context)
        : atlas(test::MakeSquareTexture(context, kLitAtlasSide, 1, kLitAtlasTexels, sizeof kLitAtlasTexels)),
          settings(test::MakeSettingsTexture(context, kLitSettingsTexels)) {
        // Without filtering the sampled alpha is exactly one texel's value. Blending with
        // neighbours could move it across the threshold.
        nearest.m_filter = 0;
    }
};

// One draw of the quad by a model program (plain uniforms: the view of lit_model_draw_gl_test.cpp)
// into a side x side RGBA32F target cleared to -2; `extra` sets the draw's own uniforms.
std::vector<float> DrawModelQuad(ShaderProgram_OGL& program, const AlphaQuad& quad, const ScriptAtlas& textures,
                                 int side, float threshold,
                                 const std::function<void(ShaderProgram_OGL&)>& extra = {}) {
    // The target is made anew on each call, so nothing carries over from one draw to the next. The
    // program must already be linked, since the uniforms are looked up by name below.
    DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
    RenderTargetHandle target = test::MakeTarget(side, side, 1);
    RenderItem item;
    const Buffer_OGL* streams[2] = {&quad.positions, &quad.records};
    item.GetGeometry()->SetVertexBuffers(&ModelVertexLayout::Get(), 2, streams);
    item.GetGeometry()->SetIndexBuffer(&quad.indices);
    ShaderProgram_OGL* p = &program;
    item.GetStateSet()->m_program = p;
    // Culling is off, so the quad's winding cannot decide whether it shows.
    item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
    item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
    SetRenderTarget(*item.GetTargetSetup(), target.get());
    auto at = [p](const char* name) { return p->GetUniformLocation(UniformName(name)); };
    SetUniformMatrix4fv(p, at("uModelMatrix"), 1, test::kIdentity, 0);
    SetUniformMatrix4fv(p, at("uViewProjMatrix"), 1, kLitViewProj, 0);
    SetUniformMatrix4fv(p, at("uViewMatrix"), 1, kLitView, 0);
    SetUniform3f(p, at("uCameraPosition"), kLitCamera[0], kLitCamera[1], kLitCamera[2]);
    // The scale follows the target's size: a side of 8 gives 0.125, 0.125, 8 and 8, a side of 32
    // gives 0.03125 twice and 32 twice.
    SetUniform4f(p, at("uViewportLookupScale"), 1.0f / float(side), 1.0f / float(side), float(side), float(side));
    // The corners at +-100 become +-50 world units, which the view-projection matrix takes to the
    // edges of the target.
    SetUniform1f(p, at("uVertexScale"), 0.5f);
    SetUniform1f(p, at("uHighlightScale"), 0.0f);
    SetUniform1f(p, at("uAlphaTestThreshold"), threshold);
    SetUniform4f(p, at("uTint"), 0.25f, 0.5f, 0.75f, 0.125f);
    SetUniform4f(p, at("uAtlasMeta"), kLitAtlasMeta[0], kLitAtlasMeta[1], kLitAtlasMeta[2], kLitAtlasMeta[3]);
    // The draw's own uniforms come after the shared ones, so they may replace them. The check is
    // needed because calling an empty std::function throws.
    if (extra) extra(program);
    AddTexture(*item.GetStateSet(), 0, textures.atlas.get(), at("uTextureAtlas"), &textures.nearest);
    AddTexture(*item.GetStateSet(), 1, textures.settings.get(), at("uTextureAtlasSettings"), &textures.nearest);
    EXPECT_TRUE(context.BeginFrame());
    context.ClearRenderTargetColour(target.get(), -2.0f, -2.0f, -2.0f, -2.0f);
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    item.Reset();
    return test::ReadFloatPixels(context, *target, side, side);
}

// The stage texts of a mask linked on the model layout.
bool BuildModelProgram(ShaderProgram_OGL& program, uint32_t number, const test::Bits& bits) {
    // Both stages must be chosen by the same mask, or the outputs of one would not match the
    // inputs of the other.
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, bits);
    EXPECT_TRUE(program.CreateFromSource(test::VertexText(number, mask), test::FragmentText(number, mask),
                                         ModelVertexLayout::Get(), 0));
    // The state is read only after this wait, since the program may still be in the making when
    // CreateFromSource returns. The result is returned as well as recorded, so that callers can
    // stop.
    program.WaitUntilReady();
    EXPECT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
    return program.GetState() == ProgramState::Ready;
}

// One row of the script's alpha table, with the fields in the order of its columns. The name must
// be a single word, because the extraction stops at white space.
struct AlphaCase {
    std::string name;
    int flags = 0, vertexAlpha = 0;
    float threshold = 0;
    bool albedoGlobal = false, kept = false;
};

TEST_F(ModelPassTextsGL, TheAlphaTestsOfTheHighlightAndNormalProgramsFollowFlags8_16And64) {
    std::vector<AlphaCase> cases;
    for (const std::string& line : ReferenceLines("alpha")) {
        std::istringstream fields(line);
        AlphaCase c;
        int albedoGlobal = 0, kept = 0;
        fields >> c.name >> c.flags >> c.vertexAlpha >> c.threshold >> albedoGlobal >> kept;
        c.albedoGlobal = albedoGlobal != 0;
        c.kept = kept != 0;
        cases.push_back(c);
    }
    // The exact count catches a script that failed or stopped early, which would otherwise leave
    // the loops below with too little to check.
    ASSERT_EQ(cases.size(), 13u);
    // The view transforms as plain uniforms, set here.
    test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, false);
    // The textures are shared by the three programs and all their rows, so they are made once,
    // outside the loops.
    const ScriptAtlas textures(*GetRenderDevice()->GetMainContext());
    // The highlight and normal programs with view transforms, alpha, atlas and vertex colour;
    // the highlight once more with TEXTURE_ALBEDO_GLOBAL (26) for its rows.
    const struct {
        uint32_t number;
        bool albedoGlobal;
        const char* name;
    } programs[] = {{1, false, "highlight"}, {2, false, "normal"}, {1, true, "highlight, global albedo"}};
    for (const auto& variant : programs) {
        SCOPED_TRACE(variant.name);
        test::Bits bits = {71, 62, 59, 73};
        if (variant.albedoGlobal) bits.push_back(26);
        ShaderProgram_OGL program("ModelPassAlpha");
        ASSERT_TRUE(BuildModelProgram(program, variant.number, bits));
        for (const AlphaCase& c : cases) {
            // Each row belongs to one setting of key 26: rows with the global albedo run only on
            // the third variant, the others on the first two.
            if (c.albedoGlobal != variant.albedoGlobal) continue;
            SCOPED_TRACE(c.name);
            const AlphaQuad quad(uint8_t(c.flags), uint8_t(c.vertexAlpha));
            const std::vector<float> pixels = DrawModelQuad(program, quad, textures, kSide, c.threshold);
            // Program 1 writes the tint; program 2 the face's view-space normal (0, 0, -1) packed.
            const float tint[4] = {0.25f, 0.5f, 0.75f, 0.125f}, normal[4] = {0.5f, 0.5f, 0.0f, 1.0f};
            // Packing by N * 0.5 + 0.5 turns (0, 0, -1) into (0.5, 0.5, 0), with 1 as alpha.
            const float* want = variant.number == 1 ? tint : normal;
            // Texture coordinates and vertex alpha are the same at all corners, so the quad is
            // kept or discarded as a whole. Three pixels of column 4, in rows 1, 4 and 6, are
            // enough to show it.
            for (int y : {1, kSide / 2, kSide - 2}) {
                const float* got = &pixels[size_t(4 * (y * kSide + kSide / 2))];
                for (int k = 0; k < 4; ++k) {
                    EXPECT_NEAR(got[k], c.kept ? want[k] : -2.0f, 1e-5f) << "row " << y << " channel " << k;
                }
            }
        }
    }
}

// The normal program's dithered discards over a tilted quad, against the script's noise: the
// clip-plane fade's stipple (key 102) and the cut-out (keys 103 and 93), for standard and KM7
// materials.
TEST_F(ModelPassTextsGL, TheNormalProgramsStippleAndCutOutFollowTheNoise) {
    constexpr int kStippleSide = 32;
    const std::vector<std::string> lines = ReferenceLines("stipple", kStippleSide);
    // One line for the colour of kept pixels, then 1024 lines for each of the two patterns: 2049
    // in all.
    ASSERT_EQ(lines.size(), size_t(1 + 2 * kStippleSide * kStippleSide));
    float colour[4] = {};
    {
        std::istringstream first(lines[0]);
        for (float& c : colour) first >> c;
    }
    std::vector<int> expected[2];  // stipple, cutout: 1 kept, 0 discarded, 2 either
    for (auto& e : expected) e.assign(size_t(kStippleSide * kStippleSide), -1);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string kind;
        int x = 0, y = 0, k = 0;
        fields >> kind >> x >> y >> k;
        // The cell is found from the coordinates in the line, so the order of the script's lines
        // does not matter: x = 3, y = 2 goes to index 2 * 32 + 3 = 67.
        expected[kind == "stipple" ? 0 : 1][size_t(y * kStippleSide + x)] = k;
    }
    test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, false);
    const ScriptAtlas textures(*GetRenderDevice()->GetMainContext());
    // All corners share this normal, so the kept pixels have one colour, the one read from the
    // first line.
    const int8_t tilted[3] = {40, 30, -110};
    // This is kLitViewProj without its 0.1: the shift by 100 is already in the view matrix, and
    // 100 * 0.001 gives the same 0.1.
    const float projection[16] = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1};
    // The pattern picks the expected array. The script gives one per kind and not per material, so
    // a standard row and the KM7 row of the same kind must discard the same pixels.
    const struct {
        const char* name;
        test::Bits bits;
        uint8_t flags, slot;
        int pattern;  // 0 stipple, 1 cutout
    } cases[] = {
        {"stipple", {71, 62, 59, 73, 102}, 8, 0, 0},
        {"cut-out", {71, 62, 59, 73, 103, 93}, 8 | 4, 0, 1},
        {"KM7 cut-out", {71, 62, 59, 73, 103, 93, 55}, 8, 2, 1},
        {"KM7 stipple", {71, 62, 59, 73, 102, 55}, 8, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderProgram_OGL program("ModelPassStipple");
        ASSERT_TRUE(BuildModelProgram(program, 2, c.bits));
        const AlphaQuad quad(c.flags, 255, tilted, c.slot);
        const std::vector<float> pixels =
            DrawModelQuad(program, quad, textures, kStippleSide, 0.0f, [&](ShaderProgram_OGL& p) {
                SetUniformMatrix4fv(&p, p.GetUniformLocation(UniformName("uProjectionMatrix")), 1, projection, 0);
                SetUniform4f(&p, p.GetUniformLocation(UniformName("uStippleCutoutPosDepthVisibility")), 0, 0, 0, 0);
                SetUniform4f(&p, p.GetUniformLocation(UniformName("uStippleCutoutStartRangeAndMinAlpha")), 0.3f, 2.0f,
                             0, 0);
                SetUniform4f(&p, p.GetUniformLocation(UniformName("uZBufferParams")), 150.0f, -149.0f, 150.0f, 1.0f);
                SetUniform2f(&p, p.GetUniformLocation(UniformName("uStippleTransparencyClipNearParams")), 0.0f, 50.0f);
                SetUniform2f(&p, p.GetUniformLocation(UniformName("uStippleTransparencyClipFarParams")), 80.0f, 60.0f);
            });
        ASSERT_EQ(pixels.size(), size_t(4 * kStippleSide * kStippleSide));
        int mismatches = 0, kept = 0, discarded = 0;
        for (size_t i = 0; i < size_t(kStippleSide * kStippleSide); ++i) {
            const int want = expected[size_t(c.pattern)][i];
            const float* got = &pixels[4 * i];
            // Packed normals lie between 0 and 1, so a red channel of exactly -2 can only be the
            // clear, which means the pixel was discarded.
            const bool drawn = got[0] != -2.0f;
            kept += drawn ? 1 : 0;
            discarded += drawn ? 0 : 1;
            // Pixels the script marks 2 may go either way, but if drawn they must still have the
            // right colour, which the next line checks for drawn pixels only.
            bool ok = want == 2 || drawn == (want == 1);
            for (int k = 0; k < 4 && ok && drawn; ++k) ok = std::abs(got[k] - colour[k]) <= 1.0f / 255.0f;
            // Every wrong pixel is counted, but only the first five are printed, so a shifted
            // pattern does not flood the log. The increment runs only when ok is false.
            if (!ok && ++mismatches <= 5) {
                ADD_FAILURE() << "pixel " << i % kStippleSide << "," << i / kStippleSide << ": " << got[0] << " "
                              << got[1] << " " << got[2] << " " << got[3] << ", expected "
                              << (want == 1 ? "the normal" : "the clear");
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Out of 1024 pixels, more than 100 must fall on each side. Without these floors, a
        // reference that marked every pixel 2 would pass with nothing discarded.
        EXPECT_GT(kept, 100);
        EXPECT_GT(discarded, 100);
    }
}

}  // namespace
}  // namespace mrv
