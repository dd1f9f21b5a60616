// The five model vertex stages on Mesa: every text of the mask table through glslangValidator,
// the declarations the writers put in, and a quad in both vertex streams drawn into RGBA32F
// against model_vertex_cases.py (positions, bones, labels, far-plane push, outline, shadow
// depths, world positions and the normals of a bone with a zero diagonal).
#include <gtest/gtest.h>

#include <cstdlib>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ModelVertexSources.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/model_vertex_cases.inc"

// Tests the model vertex stages in two ways. One group writes stage texts from feature bits and
// passes them to the validator or searches them for declarations; the other links a stage with a
// small fragment shader, draws a quad and reads float pixels back. Those draws go through Draw,
// which turns uniform buffers off, sets common uniforms, lets the caller replace them, and returns
// an empty vector on failure. ExpectBox then compares the covered area, and Probe one pixel, with
// constants from the included case table. The quads carry bone and label ids in the fourth
// position component, so one helper serves static and animated draws.
constexpr int kW = 64, kH = 32;

class ModelVertexStagesGL : public test::HalDeviceSuite {};

using test::Bits;
using test::FragmentText;
using test::MaskTable;
using test::SetBits;
using test::VertexText;

// Every distinct vertex text of a program's table through the validator, with and without
// uniform buffers (bits a stage neither declares nor reads give the same text: checked once).
void ValidateTable(uint32_t program, bool vertex = true, test::TextShard shard = {}) {
    // The set outlives both passes, so a text that does not depend on the uniform-buffer
    // capability is validated once. On a device without uniform buffers the second pass adds
    // nothing.
    std::set<std::string> seen;
    for (bool ubo : {true, false}) {
        // The && lets the override turn uniform buffers off but never claim them on a device that
        // lacks them.
        test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers,
                                         ubo && GetRenderDevice()->m_hasUniformBuffers);
        for (const auto& [name, mask] : MaskTable(program)) {
            const auto write = [&] { return vertex ? VertexText(program, mask.data()) : FragmentText(program, mask.data()); };
            const std::string text = write();
            // The text is written twice because the set and the shard choice below both key on it;
            // a writer that kept state between calls would make them unstable. A failed ASSERT
            // leaves this helper only, not the calling test.
            ASSERT_EQ(text, write()) << "a mask writes the same text twice";
            // The insert happens before the shard is asked, so the set counts the distinct texts
            // of the whole table in any shard, and the size check at the end holds even for a
            // shard that takes few of them.
            if (!seen.insert(text).second || !shard.Takes(text)) continue;
            std::string output;
            EXPECT_EQ(test::Validate(text, vertex ? ".vert" : ".frag", output), 0)
                << "program " << program << " " << name << " ubo " << ubo << "\n" << output;
        }
    }
    // Fails if the table or the writer collapses to a handful of texts, where the loop would pass
    // while checking almost nothing.
    EXPECT_GT(seen.size(), 10u);
}

// Program 0's table is the largest: its sweeps run in shards.
class ModelVertexSweepGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The test parameter is the shard's index, so one instance validates only the texts that fall
    // to it.
    test::TextShard Shard() const { return {GetParam(), test::kTableShards}; }
};

TEST_P(ModelVertexSweepGL, EveryMaskOfProgramZerosTableValidates) { ValidateTable(0, true, Shard()); }
TEST_P(ModelVertexSweepGL, EveryMaskOfProgramZerosTableValidatesInTheLitFragmentStage) {
    ValidateTable(0, false, Shard());
}
TEST_P(ModelVertexSweepGL, EveryMaskOfProgramZerosTableLinksBothStages) {
    test::ValidateLinkedTable(0, {}, Shard());
}
// Range excludes its end, giving indices 0 to kTableShards - 1. An index left out would drop its
// texts without any failure.
INSTANTIATE_TEST_SUITE_P(Shards, ModelVertexSweepGL, ::testing::Range(0u, test::kTableShards));
TEST_F(ModelVertexStagesGL, EveryMaskOfProgramOnesTableValidates) { ValidateTable(1); }
TEST_F(ModelVertexStagesGL, EveryMaskOfProgramTwosTableValidates) { ValidateTable(2); }
TEST_F(ModelVertexStagesGL, EveryMaskOfTheShadowProgramsTablesValidates) {
    ValidateTable(3);
    ValidateTable(4);
}

// Searches mostly for whole declaration lines, so a changed array size or qualifier fails as well
// as a missing name. Key 67 brings the label array to programs 0 and 3 but not to program 1.
TEST_F(ModelVertexStagesGL, DeclarationsFollowTheKeys) {
    const std::string animated = VertexText(0, Bits{67});
    const size_t bones = animated.find("uniform vec4 uBoneTransforms[168];\n");
    ASSERT_NE(bones, std::string::npos);
    // Equality with the end of the bone line means the label array must follow directly; a
    // declaration between the two fails.
    EXPECT_EQ(animated.find("uniform vec4 uLabelDeltas[32];\n"), bones + std::strlen("uniform vec4 uBoneTransforms[168];\n"));
    EXPECT_EQ(VertexText(0, Bits{}).find("uniform vec4 uBoneTransforms"), std::string::npos);
    EXPECT_EQ(VertexText(1, Bits{67}).find("uLabelDeltas"), std::string::npos);
    EXPECT_NE(VertexText(3, Bits{67}).find("uniform vec4 uLabelDeltas[32];\n"), std::string::npos);

    // Program 0's declarations in their order under the full key set.
    const std::string full = VertexText(0, Bits{28, 29, 46, 53, 57, 59, 67, 73, 74, 78});
    // The position only moves forward: a search starts where the previous piece was found, so a
    // piece that occurs only earlier gives npos. It starts at the match and not past it, so the
    // order of start positions is what is checked.
    size_t at = 0;
    for (const char* piece : {"attribute vec4 aVertexPosition_BoneLabel;\nattribute vec2 aTextureUV;\n",
                              "attribute vec4 aMaterialSettingsSlotXY_TilePositionXZ;\n", "uniform mat4 uModelMatrix;\n",
                              "uniform float uVertexScale;\n", "uViewProjMatrix", "uniform vec4 uBoneTransforms[168];\n",
                              "uInvSunDirection", "uOutscatteringAmount", "uFogColour", "uniform mediump vec4 uTint;\n",
                              "uClipPlane", "uniform float uFade;\nout highp vec3 vWorldPosition;\nout highp vec3 vNormal;\n",
                              "out vec4 vTangent;\n", "out mediump vec4 vVertexAlbedo;\n", "out vec2 vTextureUV;\n",
                              "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n", "out vec3 vOutScattering;",
                              "void ComputeInOutScattering", "float FogBasedOnDistance", "void main()"}) {
        const size_t next = full.find(piece, at);
        ASSERT_NE(next, std::string::npos) << piece;
        at = next;
    }
    // The tile position goes out only for vertex-data point lighting.
    EXPECT_NE(VertexText(0, Bits{25, 51}).find("out vec3 vTilePosition;\n"), std::string::npos);
    // Key 25 alone does not bring the varying; the check before this one has 51 set as well.
    EXPECT_EQ(VertexText(0, Bits{25}).find("out vec3 vTilePosition;"), std::string::npos);
    EXPECT_NE(VertexText(1, Bits{}).find("#define MODEL_GEOMETRY_HIGHLIGHT_VS\n"), std::string::npos);
    EXPECT_EQ(VertexText(2, Bits{}).find("#define MODEL_GEOMETRY_HIGHLIGHT_VS"), std::string::npos);
}

TEST_F(ModelVertexStagesGL, ShadowStagesCarryNoMandatoryFragmentsAndClampOnlyWithoutDepthClamp) {
    for (uint32_t program : {3u, 4u}) {
        for (bool clamp : {true, false}) {
            // The override has to exist before the text is written, since the writer picks its
            // form from the capability.
            test::CapabilityOverride depthClamp(&RenderDevice_OGL::m_hasDepthClamp, clamp);
            const std::string text = VertexText(program, Bits{59, 67, 73});
            EXPECT_EQ(text.find("Mandatory Shader Fragments"), std::string::npos);
            // Comparing two conditions checks both directions: with depth clamp the constant must
            // be absent, without it present. Its use in max is checked separately, because a
            // constant without the use would clamp nothing.
            EXPECT_EQ(text.find("const float shadowProjMatNearClip = -1.0;\n") != std::string::npos, !clamp);
            EXPECT_EQ(text.find("max(shadowProjMatNearClip") != std::string::npos, !clamp);
            EXPECT_NE(text.find("#define MODEL_GEOMETRY_SHADOW_VS\n"), std::string::npos);
            EXPECT_EQ(text.find("out highp vec4 vWorldPos;\n") != std::string::npos, program == 4);
        }
    }
    EXPECT_NE(VertexText(0, Bits{}).find("Mandatory Shader Fragments"), std::string::npos);
}

// ---------------------------------------------------------------- draws

struct Vertex {
    // x, y and z in integer model units; the fourth value packs label * 256 + bone, so 3 * 256 is
    // label 3 on bone 0.
    int16_t position[4];
    // Components are scaled by 127, so 90 stands for about 0.71 and (90, 90, 0) for a unit
    // diagonal.
    int8_t normal[4];
    uint8_t colour[4];
};

// A quad in the two streams of the model layout: 8-byte positions and 24-byte records.
struct ModelQuad {
    // Stream 0, with records as stream 1; Draw binds them in that order.
    VertexBuffer_OGL positions;
    VertexBuffer_OGL records;
    IndexBuffer_OGL indices;

    explicit ModelQuad(const Vertex (&v)[4]) {
        int16_t p[4][4];
        // Zeroed because bytes 0 to 3 and 20 to 23 are not filled below. The normal goes to 4, the
        // tangent to 8, the colour to 12 and a second colour to 16.
        uint8_t r[4][24] = {};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(p[i], v[i].position, sizeof p[i]);
            std::memcpy(r[i] + 4, v[i].normal, 4);
            const int8_t tangent[4] = {127, 0, 0, 127};
            std::memcpy(r[i] + 8, tangent, 4);
            std::memcpy(r[i] + 12, v[i].colour, 4);
            // Differs from the vertex colours used here, so a stage that read bytes 16 to 19
            // instead of 12 to 15 would give other values.
            const uint8_t unwhitened[4] = {60, 120, 180, 7};
            std::memcpy(r[i] + 16, unwhitened, 4);
        }
        // Two triangles sharing the diagonal from corner 0 to corner 2. Draw uses a rasterizer
        // without culling, so their winding does not matter.
        const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(positions.Create(sizeof p, 0, p));
        EXPECT_TRUE(records.Create(sizeof r, 0, r));
        EXPECT_TRUE(indices.Create(sizeof i, 0, i, GL_UNSIGNED_SHORT));
    }
};

Vertex Corner(int16_t x, int16_t y, int16_t w = 0, int8_t nx = 0, int8_t ny = 0, int8_t nz = 127) {
    return {{x, y, 20, w}, {nx, ny, nz, 0}, {200, 100, 50, 128}};
}

// Outward diagonal normals, so the outline moves every corner.
ModelQuad PlainQuad(int16_t w = 0) {
    const Vertex v[4] = {Corner(-100, -60, w, -90, -90, 0), Corner(100, -60, w, 90, -90, 0),
                         Corner(100, 60, w, 90, 90, 0), Corner(-100, 60, w, -90, 90, 0)};
    return ModelQuad(v);
}

// Column-major: the translation sits in elements 12 to 14, the last column.
void Translation(float m[16], float x, float y, float z) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::memcpy(m, id, sizeof id);
}

// Scales only, with w = 1, so there is no perspective and results can be worked out by hand. A
// world x of 60 gives clip 0.6 and the pixel edge (0.6 + 1) / 2 * 64 = 51.2; a z of 10 gives clip
// 0.1 and, with GL's default depth range, window depth 0.55.
const float kViewProj[16] = {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};

// Sets uniforms by name on the program being drawn. It holds a reference to Draw's local program,
// so it must not be kept after the callback returns.
struct Setter {
    ShaderProgram_OGL& program;
    void Matrix(const char* name, const float* m) {
        SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName(name)), 1, m, 1);
    }
    // The count is in vec4 entries, not floats: 168 bone entries need 672 floats behind v.
    void Vec4(const char* name, const float* v, uint32_t count = 1) {
        SetUniform4fv(&program, program.GetUniformLocation(UniformName(name)), count, v, 1);
    }
    void Float(const char* name, float v) { SetUniform1f(&program, program.GetUniformLocation(UniformName(name)), v); }
};

// Program `number`'s vertex stage for `bits` with a test fragment stage, one draw of the quad
// into a 64 x 32 RGBA32F target; plain uniforms (no uniform buffers) set by `set` after the
// common ones (identity model, the orthographic view, scale 0.5).
std::vector<float> Draw(uint32_t number, const Bits& bits, const std::string& fragment, ModelQuad& quad,
                        const std::function<void(Setter&)>& set = {}) {
    // Must come before the text is written. GL gives members of a uniform block no location, so
    // values placed in blocks could not be set by name as Setter does.
    test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, false);
    uint64_t mask[2] = {0, 0};
    SetBits(mask, bits);
    const std::string vs = VertexText(number, mask);
    ShaderSourceStream fs(GL_FRAGMENT_SHADER, mask);
    fs << fragment;
    ShaderProgram_OGL program("ModelVertexStageTest");
    const VertexLayout& layout = ModelVertexLayout::Get();
    if (!program.CreateFromSource(vs, fs.Text(), layout, 0)) {
        ADD_FAILURE() << "create failed";
        return {};
    }
    // The state is read after the wait because a true result from CreateFromSource does not yet
    // mean a linked program; link errors appear here, printed with both texts.
    program.WaitUntilReady();
    if (program.GetState() != ProgramState::Ready) {
        ADD_FAILURE() << program.GetLastError() << "\n" << vs << "\n" << fs.Text();
        return {};
    }
    RenderTargetHandle target = test::MakeTarget(kW, kH, 1);
    RenderItem item;
    RenderGeometry* g = item.GetGeometry();
    const Buffer_OGL* streams[2] = {&quad.positions, &quad.records};
    g->SetVertexBuffers(&layout, 2, streams);
    g->SetIndexBuffer(&quad.indices);
    item.GetStateSet()->m_program = &program;
    item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
    // With depth testing off the fragment's depth still reaches the shader as gl_FragCoord.z,
    // which the depth tests write out as colour.
    item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
    SetRenderTarget(*item.GetTargetSetup(), target.get());
    DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
    EXPECT_TRUE(context.BeginFrame());
    Setter setter{program};
    // Shifts the quad by (10, 5), which is clip (0.1, 0.1) after kViewProj, so a stage that
    // ignored the model matrix would cover a different box.
    float model[16];
    Translation(model, 10, 5, 0);
    setter.Matrix("uModelMatrix", model);
    setter.Matrix("uViewProjMatrix", kViewProj);
    setter.Float("uVertexScale", 0.5f);
    const float viewport[4] = {1.0f / kW, 1.0f / kH, float(kW), float(kH)};
    setter.Vec4("uViewportLookupScale", viewport);
    // Runs after the common values so that a caller can replace them, as the shadow and
    // zero-diagonal tests do with uModelMatrix.
    if (set) set(setter);
    context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
    context.EndFrame();
    return test::ReadFloatPixels(context, *target, kW, kH);
}

// The covered pixels' box (alpha channel above 0.5 marks coverage) as edges x0, y0, x1, y1.
std::vector<float> CoveredBox(const std::vector<float>& pixels) {
    // The bounds start inverted, so an image with nothing covered returns (64, 32, 0, 0); the
    // shadow test recognises a clipped quad by the right edge of 0.
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (pixels[size_t(y * kW + x) * 4 + 3] > 0.5f) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    }
    // The maxima are inclusive pixel indices, and adding 1 makes them edges: pixels 19 to 50 give
    // 19 and 51.
    return {float(x0), float(y0), float(x1 + 1), float(y1 + 1)};
}

void ExpectBox(const std::vector<float>& pixels, const float* want, const char* what) {
    // Stops before CoveredBox indexes the empty vector that a failed Draw returns.
    ASSERT_EQ(pixels.size(), size_t(kW * kH * 4)) << what;
    const std::vector<float> got = CoveredBox(pixels);
    // A pixel is covered when its centre is inside, so a measured edge may lie half a pixel from
    // the exact one: an edge at 51.2 leaves out pixel 51, whose centre is 51.5, and is measured as
    // 51. The extra 1e-3 absorbs rounding.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], want[i], 0.5f + 1e-3f) << what << " edge " << i;
}

// Points at the four floats of one pixel inside the vector, which must be non-empty and outlive
// the pointer. The default pixel's centre is at clip (0.109, 0.094), next to the moved model
// origin at (0.1, 0.1).
const float* Probe(const std::vector<float>& pixels, int x = 35, int y = 17) { return &pixels[size_t(y * kW + x) * 4]; }

const char* kCoverage = "void main()\n{\n    gl_FragColor = vec4(1.0);\n}\n";

// Identity bones, bone 55 a translation by (-20, 10, 0) and, from 1 to 54, a scale by 2 that
// shows a wrong bone.
std::vector<float> Bones() {
    // A bone takes three vec4 entries, or 12 floats, and 56 bones make the 168. Floats 0 to 8 are
    // the 3 x 3 part and 9 to 11 the translation, so bone 55 fills floats 660 to 671, the end of
    // the array.
    std::vector<float> t(168 * 4, 0.0f);
    for (int b = 0; b < 56; ++b) {
        // Bone 0 stays the identity for quads whose fourth component is 0 or only a label. A clamp
        // that stopped one bone short would double the quad instead of shifting it.
        const float s = (b == 0 || b == 55) ? 1.0f : 2.0f;
        float* e = &t[size_t(b) * 12];
        e[0] = s, e[4] = s, e[8] = s;
        if (b == 55) e[9] = -20.0f, e[10] = 10.0f;
    }
    return t;
}

TEST_F(ModelVertexStagesGL, PositionsLandWhereTheScriptProjectsThemInEveryPositionPass) {
    ModelQuad quad = PlainQuad();
    for (uint32_t program : {0u, 1u, 2u}) {
        ExpectBox(Draw(program, {73}, kCoverage, quad), kPlainBox, "plain");
    }
    // Bone 55 reads the last three entries; bones above it and labels above 31 are clamped.
    const std::vector<float> bones = Bones();
    // Bone 55 directly, bone 200, and label 40 with bone 55, packed as 10295. They share one
    // expected box, so a wrong clamp or a label byte leaking into the bone index shows.
    for (int16_t w : {int16_t(55), int16_t(200), int16_t(40 * 256 + 55)}) {
        ModelQuad animated = PlainQuad(w);
        for (uint32_t program : {0u, 2u}) {
            ExpectBox(Draw(program, {67, 73}, kCoverage, animated,
                           [&](Setter& s) { s.Vec4("uBoneTransforms[0]", bones.data(), 168); }),
                      kBone55Box, "bone 55");
        }
    }
}

TEST_F(ModelVertexStagesGL, LabelDeltasChangeAlphaRgbAndHsl) {
    // Label 3 on bone 0, which is the identity, so the quad is not moved.
    ModelQuad quad = PlainQuad(3 * 256);
    const std::vector<float> bones = Bones();
    const std::string fragment =
        "in mediump vec4 vVertexAlbedo;\nvoid main()\n{\n    gl_FragColor = vVertexAlbedo;\n}\n";
    struct Row {
        // The key that selects how the delta is applied: 70 for RGB, 69 for HSL.
        uint32_t colourKey;
        float delta[4];
        const float* want;
    } rows[] = {{70, {0.1f, -0.2f, 0.3f, -0.3f}, kLabelRGB}, {69, {0.9f, 0.3f, -0.1f, -0.3f}, kLabelHSL}};
    for (const Row& r : rows) {
        // The other labels hold 0.5 throughout, so reading a neighbour's delta gives another
        // colour. Label 3 starts at float 3 * 4 = 12.
        std::vector<float> deltas(32 * 4, 0.5f);
        std::memcpy(&deltas[12], r.delta, sizeof r.delta);
        const std::vector<float> pixels = Draw(0, {67, 73, r.colourKey}, fragment, quad, [&](Setter& s) {
            s.Vec4("uBoneTransforms[0]", bones.data(), 168);
            s.Vec4("uLabelDeltas[0]", deltas.data(), 32);
            s.Float("uFade", 0.1f);
        });
        ASSERT_FALSE(pixels.empty());
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(Probe(pixels)[c], r.want[c], 2e-4f) << r.colourKey << " " << c;
    }
}

TEST_F(ModelVertexStagesGL, PushToFarPlaneOnlyWithoutAnimation) {
    ModelQuad quad = PlainQuad();
    const std::vector<float> bones = Bones();
    const std::string fragment = "void main()\n{\n    gl_FragColor = vec4(gl_FragCoord.z);\n}\n";
    // Uploads the bones for any key set, so the calls differ only in their keys. A failed draw
    // gives -1, which is outside window depth's 0 to 1 and fails the comparison.
    auto depth = [&](const Bits& bits) {
        const std::vector<float> p =
            Draw(0, bits, fragment, quad, [&](Setter& s) { s.Vec4("uBoneTransforms[0]", bones.data(), 168); });
        return p.empty() ? -1.0f : Probe(p)[0];
    };
    EXPECT_NEAR(depth({73}), kPlainDepth[0], 1e-6f);
    EXPECT_NEAR(depth({73, 77}), kPushedDepth[0], 1e-6f);
    // The same key 77 that moved the static quad must leave the depth alone once key 67 is set.
    EXPECT_NEAR(depth({67, 73, 77}), kPlainDepth[0], 1e-6f);
}

TEST_F(ModelVertexStagesGL, OutlineWidthZeroKeepsTheSilhouetteAndThreeMovesIt) {
    ModelQuad quad = PlainQuad();
    ExpectBox(Draw(1, {}, kCoverage, quad, [](Setter& s) { s.Float("uHighlightScale", 0.0f); }), kPlainBox, "width 0");
    ExpectBox(Draw(1, {}, kCoverage, quad, [](Setter& s) { s.Float("uHighlightScale", 3.0f); }), kOutline3Box,
              "width 3");
}

TEST_F(ModelVertexStagesGL, ShadowStagesStoreShiftedDepthClampedOnlyWithoutDepthClamp) {
    ModelQuad quad = PlainQuad();
    const std::string fragment = "void main()\n{\n    gl_FragColor = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0);\n}\n";
    const std::string worldFragment = "in highp vec4 vWorldPos;\nvoid main()\n{\n    gl_FragColor = vec4(vWorldPos.xyz, 1.0);\n}\n";
    const float offsets[3] = {0.2f, -0.4f, -0.6f};
    for (uint32_t program : {3u, 4u}) {
        for (bool clamp : {false, true}) {
            test::CapabilityOverride depthClamp(&RenderDevice_OGL::m_hasDepthClamp, clamp);
            // The cases differ only in the z offset. The first two expect one depth for both forms
            // of the text; the third is where the forms part.
            for (int i = 0; i < 3; ++i) {
                // The light's whole transform: the view's x and y after the model translation,
                // z = 0.05 z + offset.
                const float light[16] = {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.05f, 0, 0.1f, 0.1f, offsets[i], 1};
                const std::vector<float> p = Draw(program, {}, fragment, quad, [&](Setter& s) {
                    s.Matrix("uModelMatrix", light);
                    float world[16];
                    Translation(world, 1, 2, 3);
                    s.Matrix("uWorldMatrix", world);
                });
                ASSERT_FALSE(p.empty());
                if (clamp && i == 2) {
                    // Left below -1 for the device to clamp: without it the quad is clipped.
                    EXPECT_EQ(CoveredBox(p)[2], 0.0f) << program;
                    continue;
                }
                // The light's translation of 0.1 and 0.1 equals the usual (10, 5) after scaling by
                // 0.01 and 0.02, so the plain box applies here too.
                ExpectBox(p, kPlainBox, "shadow");
                EXPECT_NEAR(Probe(p)[0], kShadowDepths[i], 1e-6f) << program << " clamp " << clamp << " case " << i;
            }
        }
    }
    const float light[16] = {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.05f, 0, 0.1f, 0.1f, 0.2f, 1};
    const std::vector<float> p = Draw(4, {}, worldFragment, quad, [&](Setter& s) {
        s.Matrix("uModelMatrix", light);
        float world[16];
        Translation(world, 1, 2, 3);
        s.Matrix("uWorldMatrix", world);
    });
    ASSERT_FALSE(p.empty());
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Probe(p)[c], kWorldPosAtProbe[c], 1e-3f) << c;
}

TEST_F(ModelVertexStagesGL, FogAt150ReachesTheFragmentThroughTheVertexVaryings) {
#if defined(__SANITIZE_ADDRESS__)
    // After this case passes under the 4.1 override, LeakSanitizer's own exit scan crashes in
    // its tracer thread (signal 11 inside Mesa's threads); the native run keeps the check.
    if (std::getenv("MESA_GL_VERSION_OVERRIDE") != nullptr) GTEST_SKIP() << "leak scan crashes under the 4.1 override";
#endif
    ModelQuad quad = PlainQuad();
    const std::string fragment =
        "in vec3 vOutScattering;\nin vec3 vInScattering;\nvoid main()\n{\n"
        "    gl_FragColor = vec4(vOutScattering.r, vInScattering);\n}\n";
    const std::vector<float> p = Draw(0, {53, 73}, fragment, quad, [](Setter& s) {
        // Puts the camera at z = -140, which is 150 along z from the point (10, 5, 10).
        const float camera[4] = {10.0f, 5.0f, 10.0f - 150.0f, 0.0f};
        SetUniform3f(&s.program, s.program.GetUniformLocation(UniformName("uCameraPosition")), camera[0], camera[1],
                     camera[2]);
        const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        const float params[4] = {0.01f, 200.0f, 1.0f, 0.0f};
        s.Vec4("uFogColour", colour);
        s.Vec4("uFogParams", params);
    });
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(Probe(p)[0], kFog150[0], 1e-4f);
    // Channels 1 to 3 carry the in-scattering, which starts at index 3 of kFog150.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Probe(p)[1 + c], kFog150[3 + c], 1e-4f) << c;
}

TEST_F(ModelVertexStagesGL, ABoneWithAZeroDiagonalKeepsFiniteNormals) {
    // Bone 0 maps x to z and y to x: columns (0, 0, 1), (1, 0, 0), (0, 1, 0).
    std::vector<float> bones(168 * 4, 0.0f);
    // Stored by columns, so z also goes to y. Taking the normal (76, 0, 102) / 127 through it
    // gives about (0, 0.80, 0.60).
    const float bone[12] = {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    std::memcpy(bones.data(), bone, sizeof bone);
    const Vertex v[4] = {{{-100, -60, 20, 0}, {76, 0, 102, 0}, {0, 0, 0, 255}},
                         {{100, -60, 20, 0}, {76, 0, 102, 0}, {0, 0, 0, 255}},
                         {{100, 60, 20, 0}, {76, 0, 102, 0}, {0, 0, 0, 255}},
                         {{-100, 60, 20, 0}, {76, 0, 102, 0}, {0, 0, 0, 255}}};
    ModelQuad quad(v);
    // World (x, y, z) = (y, 10, x) before the model translation; the view shows x and z.
    const float viewProj[16] = {0.01f, 0, 0, 0, 0, 0, 0.01f, 0, 0, 0.02f, 0, 0, 0, 0, 0, 1};
    // Replaces the common translation, so the quad is centred on the target. The bone makes world
    // y constant, and kViewProj would see the quad edge on; hence the separate view above.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::string fragment = "in vec3 vNormal;\nvoid main()\n{\n    gl_FragColor = vec4(vNormal, 1.0);\n}\n";
    const std::vector<float> p = Draw(2, {67}, fragment, quad, [&](Setter& s) {
        s.Vec4("uBoneTransforms[0]", bones.data(), 168);
        s.Matrix("uModelMatrix", identity);
        s.Matrix("uViewProjMatrix", viewProj);
        s.Matrix("uViewMatrix", identity);
    });
    ASSERT_FALSE(p.empty());
    // The four corners share one normal, so the choice of covered pixel does not matter.
    const float* n = Probe(p, 32, 16);
    for (int c = 0; c < 3; ++c) {
        // A NaN would fail the next check too; this one tells it apart from a finite but wrong
        // normal.
        EXPECT_TRUE(std::isfinite(n[c]));
        EXPECT_NEAR(n[c], kZeroDiagonalNormal[c], 1e-4f) << c;
    }
}

}  // namespace
}  // namespace mrv
