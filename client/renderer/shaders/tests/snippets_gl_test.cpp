// The texture-atlas lookup library and the small programs on Mesa: the capability defines in
// order, atlas lookups against view_atmosphere_cases.py, programs 8, 9 and 20 drawn into 64 x 64
// targets, and every snippet and program text through glslangValidator for GLSL 450 and 410.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/UniformBufferBlock.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Shader_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

#include "client/renderer/lighting/tests/view_atmosphere_cases.inc"

using test::DrawCases;

// The mask is two 64-bit words, so bit 71 is bit 7 of the second. The tests pass this same mask to
// BindUniformBlocks and BindUsed, to wire up the view transforms block.
EffectMask MaskOf71() { return EffectMask::Of(0, 1ull << (71 - 64)); }

class SnippetsGL : public test::HalDeviceSuite {};

// The text depends on the device's capability flags at the moment of the call, so any
// CapabilityOverride has to exist before it.
std::string AtlasLookup(AtlasLookupMode mode) {
    std::ostringstream text;
    ShaderSnippets::WriteTextureAtlasLookup(text, mode);
    return text.str();
}

// Compares whole texts, so a define that is missing, added or out of order fails. The third row
// has grad without lod and expects neither TEXTURE_LOD nor TEXTURE_GRAD: the gradient define needs
// both flags. STANDARD_DERIVATIVES appears in every row, and the rows with offset limits of 1 and
// 0 get no texel offset define.
TEST_F(SnippetsGL, TheAtlasLookupDefinesFollowTheCapabilitiesInOrder) {
    struct Row {
        bool srgb, lod, grad, mipLimit;
        int32_t texelOffset;
        AtlasLookupMode mode;
        const char* defines;
    } rows[] = {
        {true, true, true, true, 8, AtlasLookupMode::Dynamic,
         "#define SRGB_TEXTURES\n#define STANDARD_DERIVATIVES\n#define TEXTURE_LOD\n#define TEXTURE_GRAD\n"
         "#define TEXTURE_MIP_LIMIT\n#define LOOKUP_MODE_DYNAMIC\n#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n"},
        {false, true, false, true, 1, AtlasLookupMode::Repeat,
         "#define STANDARD_DERIVATIVES\n#define TEXTURE_LOD\n#define TEXTURE_MIP_LIMIT\n#define LOOKUP_MODE_REPEAT\n"},
        {true, false, true, false, 0, AtlasLookupMode::Clamp,
         "#define SRGB_TEXTURES\n#define STANDARD_DERIVATIVES\n#define LOOKUP_MODE_CLAMP\n"},
    };
    // An integer limit, saved and put back by hand, unlike the flags held by CapabilityOverride.
    // The loop uses EXPECT, which does not leave the function, so the restore after it is reached
    // even when a row fails.
    const int32_t savedOffset = s_device->m_maxProgramTexelOffset;
    for (const Row& row : rows) {
        test::CapabilityOverride srgb(&RenderDevice_OGL::m_hasSRGB, row.srgb);
        test::CapabilityOverride lod(&RenderDevice_OGL::m_hasShaderTextureLod, row.lod);
        test::CapabilityOverride grad(&RenderDevice_OGL::m_hasShaderTextureLod2, row.grad);
        test::CapabilityOverride limit(&RenderDevice_OGL::m_featureFlag256, row.mipLimit);
        s_device->m_maxProgramTexelOffset = row.texelOffset;
        // The expected text is a line break, the defines, the stored library source and then the
        // varying defines, with nothing in between.
        EXPECT_EQ(AtlasLookup(row.mode), "\n" + std::string(row.defines) +
                                             ShaderSourceStore::GetSource(kTextureAtlasLookupText) +
                                             BuildGLSLVaryingDefines());
    }
    s_device->m_maxProgramTexelOffset = savedOffset;
}

// The atlas of view_atmosphere_cases.py: 64 texels, 7 levels, texel (x, y) of level L holding
// (x / 64, y / 64, L / 8, 1).
std::unique_ptr<Texture2D_OGL> MakeAtlas(DeferredRenderContext_OGL& context) {
    // Owns the pixels that data points into, so it has to live until ExecuteAndWait has returned.
    std::vector<std::vector<float>> levels;
    std::vector<TextureLevelData> data;
    uint64_t bytes = 0;
    for (int level = 0; level < 7; ++level) {
        // Sides run 64, 32, 16, 8, 4, 2, 1. The coordinates are divided by 64 on every level, not
        // by n, so a colour read back names its texel and level: (5 / 64, 0, 0.25) is texel (5, 0)
        // of level 2.
        const int n = 64 >> level;
        std::vector<float> pixels;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                pixels.insert(pixels.end(), {x / 64.0f, y / 64.0f, level / 8.0f, 1.0f});
            }
        }
        // Counts floats times 4 bytes. The chain has 5461 texels of 16 bytes, 87376 in all.
        bytes += pixels.size() * 4;
        levels.push_back(std::move(pixels));
    }
    for (auto& l : levels) data.push_back({l.data(), 0, false});
    auto atlas = std::make_unique<Texture2D_OGL>("TextureAtlas");
    TextureDesc desc;
    desc.width = desc.height = 64;
    desc.format = 1;  // RGBA32F
    desc.levels = 7;
    desc.generateMipmaps = true;  // with the levels given, the given chain
    bool created = false;
    // Two results are checked: the value tells whether the job was run, created whether the
    // texture was made. The wait is also what allows capturing locals by reference.
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                           created = atlas->CreateGL(desc, data.data(), bytes);
                       }).value);
    EXPECT_TRUE(created);
    return atlas;
}

// GLSL wrappers that turn the library's out parameters into one returned vec4. Raw gives the first
// texel of a one-texel lookup, with uv, wrap and gradients free. Ending(k) fetches three texels
// and returns the k-th. Absent asks for one texel and sums channels of the other two, so anything
// left in them shows in x or y; its getTexel call only has to compile, as a and b do not reach the
// result.
const char* kAtlasHelpers =
    "uniform sampler2D uAtlas;\nuniform vec4 uSettings;\nuniform vec3 uSlot;\n"
    "vec4 Raw(vec2 uv, float wrap, vec2 dx, vec2 dy)\n{\n    vec4 a, b, c;\n"
    "    getTexelBias_inner(1.0, uv, uSlot, vec3(1.0), vec3(1.0), uSettings, dx, dy, wrap, uAtlas, a, b, c);\n"
    "    return a;\n}\n"
    "vec4 Ending(int k)\n{\n    vec4 t[3];\n"
    "    getTexel_inner(3.0, vec2(0.28, 0.5), uSlot, uSlot, uSlot, uSettings, vec2(0.0), vec2(0.0), 0.0, uAtlas, t[0], "
    "t[1], t[2]);\n    return t[k];\n}\n"
    "vec4 Absent()\n{\n    vec4 a, b;\n    getTexel(vec2(0.28, 0.5), uSlot, uSlot, uSettings, vec2(0.0), vec2(0.0), uAtlas, "
    "a, b);\n    vec4 t0, t1, t2;\n    getTexelBias_inner(1.0, vec2(0.28, 0.5), uSlot, uSlot, uSlot, uSettings, "
    "vec2(0.0), vec2(0.0), 0.0, uAtlas, t0, t1, t2);\n    return vec4(t1.x + t2.y, t1.w + t2.w, 0.0, 1.0);\n}\n";

// Evaluates each expression with its entry of inputs as x and returns four floats per expression,
// in order. The lookup text is written inside this call, so capability overrides must already be
// active. NO_SAMPLER_WRAP goes ahead of the library text because a define acts only on what
// follows it.
std::vector<float> DrawAtlas(DeferredRenderContext_OGL& context, Texture2D_OGL& atlas, AtlasLookupMode mode,
                             const std::vector<std::string>& expressions, const std::vector<float>& inputs) {
    SamplerState nearest;
    nearest.m_filter = 0;  // nearest texel of the nearest level
    const uint64_t none[2] = {0, 0};
    return DrawCases(context, expressions, inputs, none,
                     "#define NO_SAMPLER_WRAP\n" + AtlasLookup(mode) + kAtlasHelpers,
                     [&](ShaderProgram_OGL& program, RenderItem& item) {
                         AddTexture(*item.GetStateSet(), 0, &atlas, program.GetUniformLocation(UniformName("uAtlas")),
                                    &nearest);
                         SetUniformVec4(&program, program.GetUniformLocation(UniformName("uSettings")), kAtlasSettings);
                         SetUniformVec3(&program, program.GetUniformLocation(UniformName("uSlot")), kAtlasSlot);
                     });
}

// Writes a GLSL float literal. Nine significant digits bring a 32-bit float back exactly, and
// showpoint keeps the decimal point: 1 becomes 1.00000000, where a bare 1 would be an integer
// literal.
std::string Float(float v) {
    std::ostringstream s;
    s.precision(9);
    s << std::showpoint << v;
    return s.str();
}

// A row of kAtlasCases is ten floats: lookup mode, wrap, u, v, gradient, a kind, and the four
// expected channels. A kind of 2 marks the rows meant for the explicit-level pass; the other rows
// run with the mip limit on. The sizeof division gives the row count, so the table can grow
// without a change here.
TEST_F(SnippetsGL, AtlasLookupsWrapClampAndCapTheirLevelAsTheScriptSays) {
    std::unique_ptr<Texture2D_OGL> atlas = MakeAtlas(Context());
    const int count = int(sizeof kAtlasCases / sizeof kAtlasCases[0]) / 10;
    for (int explicitLevel : {0, 1}) {
        // Without the mip-limit capability the explicit-level fetch of TEXTURE_LOD is taken.
        test::CapabilityOverride limit(&RenderDevice_OGL::m_featureFlag256, explicitLevel == 0);
        for (int mode = 0; mode < 3; ++mode) {
            // Rows of one mode share a program, as the mode is compiled in as a define. The three
            // vectors grow together, so entry i of each belongs to the same case.
            std::vector<std::string> expressions;
            std::vector<float> inputs;
            std::vector<const float*> rows;
            for (int i = 0; i < count; ++i) {
                const float* c = kAtlasCases + 10 * i;
                if (int(c[0]) != mode || (c[5] == 2.0f) != (explicitLevel == 1)) continue;
                // The uv and the wrap become literals in the expression, while the gradient
                // arrives as x and is used along both axes: dx = (x, 0), dy = (0, x).
                expressions.push_back("Raw(vec2(" + Float(c[2]) + ", " + Float(c[3]) + "), " + Float(c[1]) +
                                      ", vec2(x, 0.0), vec2(0.0, x))");
                inputs.push_back(c[4]);
                rows.push_back(c);
            }
            // A mode may have no rows in this pass, and then there is nothing to draw.
            if (rows.empty()) continue;
            const std::vector<float> got = DrawAtlas(Context(), *atlas, AtlasLookupMode(mode), expressions, inputs);
            ASSERT_EQ(got.size(), rows.size() * 4);
            for (size_t i = 0; i < rows.size(); ++i) {
                for (int ch = 0; ch < 4; ++ch) {
                    EXPECT_NEAR(got[4 * i + size_t(ch)], rows[i][6 + ch], 1e-6f)
                        << "mode " << mode << " wrap " << rows[i][1] << " uv " << rows[i][2] << ", " << rows[i][3]
                        << " gradient " << rows[i][4] << " channel " << ch;
                }
            }
        }
    }
}

// Runs the same fetch with and without sRGB textures. With them the first texel is returned as
// sampled and the other two are converted; without them the first is converted and the others are
// returned as sampled.
TEST_F(SnippetsGL, TheFirstTexelEndsLinearAndTheOthersAsStored) {
    std::unique_ptr<Texture2D_OGL> atlas = MakeAtlas(Context());
    for (bool srgb : {false, true}) {
        test::CapabilityOverride textures(&RenderDevice_OGL::m_hasSRGB, srgb);
        const std::vector<float> got =
            DrawAtlas(Context(), *atlas, AtlasLookupMode::Clamp, {"Ending(0)", "Ending(1)", "Ending(2)", "Absent()"},
                      {0, 0, 0, 0});
        ASSERT_EQ(got.size(), 16u);
        // kAtlasEndings holds three RGB triples: the sampled colour, then the first texel's result
        // without sRGB textures, then the other texels' result with them. Each pass compares
        // against the sampled colour and one of the converted triples.
        const float* raw = kAtlasEndings;
        const float* first = srgb ? raw : kAtlasEndings + 3;
        const float* others = srgb ? kAtlasEndings + 6 : raw;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[size_t(c)], first[c], 2e-5f) << srgb << " texel 0 channel " << c;
            EXPECT_NEAR(got[size_t(4 + c)], others[c], 2e-5f) << srgb << " texel 1 channel " << c;
            EXPECT_NEAR(got[size_t(8 + c)], others[c], 2e-5f) << srgb << " texel 2 channel " << c;
        }
        EXPECT_EQ(got[3], 1.0f);
        // Floats 12 to 15 are Absent's result: x adds t1.x and t2.y, and y adds the two alphas.
        EXPECT_EQ(got[12], 0.0f) << "texels not fetched are 0";
        EXPECT_EQ(got[13], 0.0f);
    }
}

// A vertex stream of the given attributes (name, PixelFormat-like vertex format code, floats).
struct Mesh {
    // The program is built against this layout and Fill binds the same one, so attribute locations
    // and vertex data agree.
    VertexLayout layout;
    VertexBuffer_OGL vertices;
    IndexBuffer_OGL indices;

    // The attributes are listed in the order their floats stand in data. In the tests here format
    // 2 goes with three floats and format 3 with four. The semantic index is the position in the
    // list, taken before the push: 0 for the first, 1 for the second.
    Mesh(std::vector<std::pair<const char*, uint32_t>> attributes, const std::vector<float>& data,
         const std::vector<uint16_t>& index) {
        std::vector<VertexAttribute> a;
        for (const auto& [name, format] : attributes) {
            VertexAttribute v;
            v.name = name;
            v.format = format;
            v.semanticIndex = uint32_t(a.size());
            v.hash = HashText32(name);
            a.push_back(v);
        }
        // Checked with EXPECT, since gtest's ASSERT macros contain a return statement that a
        // constructor cannot use.
        EXPECT_TRUE(layout.CopyFrom(a.data(), uint32_t(a.size())));
        EXPECT_TRUE(vertices.Create(uint32_t(data.size() * 4), 0, data.data()));
        EXPECT_TRUE(indices.Create(uint32_t(index.size() * 2), 0, index.data(), GL_UNSIGNED_SHORT));
    }
    // Hands the item plain pointers, so the mesh, the program and the target have to outlive the
    // draw. Depth testing and culling are off, which makes winding and depth irrelevant; a test
    // that needs depth replaces m_depthStencil after this call. Clear flags are left to the
    // caller.
    void Fill(RenderItem& item, ShaderProgram_OGL* program, RenderTarget_OGL* target) {
        RenderGeometry* g = item.GetGeometry();
        g->SetVertexBuffer(&layout, &vertices);
        g->SetIndexBuffer(&indices);
        item.GetStateSet()->m_program = program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target);
    }
};

// Writes one stage of a registered program for the mask under the current capability flags. The
// text is made afresh on every call, so a test can compare it across masks and flags. A failed
// write is recorded, and whatever text there is still gets returned.
std::string CheckedStageText(uint32_t program, bool vertex, const uint64_t mask[2]) {
    const ShaderSourcePair pair = ShaderSourceRegistry::Instance().GetPair(program);
    std::string text;
    EXPECT_TRUE((vertex ? pair.vertex : pair.fragment)->WriteSource(text, vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
                                                                    mask));
    return text;
}

// CreateFromSource may return before the program is usable, so its result alone is not enough: the
// state counts only after the wait. The EXPECT prints the program's error, and the bool lets the
// caller stop with ASSERT_TRUE.
bool BuildProgram(ShaderProgram_OGL& program, uint32_t number, const uint64_t mask[2], const VertexLayout& layout) {
    const bool ok = program.CreateFromSource(CheckedStageText(number, true, mask), CheckedStageText(number, false, mask), layout, 0);
    program.WaitUntilReady();
    EXPECT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
    return ok && program.GetState() == ProgramState::Ready;
}

// Takes the number of indices, 3 for the triangle and 6 for a quad. If BeginFrame fails, ASSERT
// leaves only this helper, so the calling test goes on and fails at its pixel checks.
void Draw(DeferredRenderContext_OGL& context, RenderItem& item, int32_t count) {
    ASSERT_TRUE(context.BeginFrame());
    context.DrawIndexed(item, GL_TRIANGLES, count, 0);
    context.EndFrame();
}

// No bits, bit 38, bit 67, and both; bit 67 is bit 3 of the second word. The order matters:
// kMasks[0] is used as the plain variant and kMasks[1] as the irradiance variant of program 20.
const uint64_t kMasks[4][2] = {{0, 0}, {1ull << 38, 0}, {0, 1ull << (67 - 64)}, {1ull << 38, 1ull << (67 - 64)}};

// Program 8 has no variants: its texts must be identical for every mask, so one draw with the
// empty mask covers them all.
TEST_F(SnippetsGL, ColouredGeometryFillsTheProjectedTriangleWithItsInterpolatedColour) {
    for (const auto& mask : kMasks) {
        EXPECT_EQ(CheckedStageText(8, true, mask), CheckedStageText(8, true, kMasks[0]));
        EXPECT_EQ(CheckedStageText(8, false, mask), CheckedStageText(8, false, kMasks[0]));
    }
    EXPECT_EQ(CheckedStageText(8, true, kMasks[0]).find("Effect Defines"), std::string::npos);
    std::vector<float> data;
    // Interleaves seven floats per vertex, three of position and four of colour. Vertex 1 takes
    // kTriangle[3] to [5] and kTriangleColours[4] to [7].
    for (int v = 0; v < 3; ++v) {
        data.insert(data.end(), kTriangle + 3 * v, kTriangle + 3 * v + 3);
        data.insert(data.end(), kTriangleColours + 4 * v, kTriangleColours + 4 * v + 4);
    }
    Mesh mesh({{"aVertexPosition", 2}, {"aVertexColour", 3}}, data, {0, 1, 2});
    ShaderProgram_OGL program("ColouredGeometry");
    ASSERT_TRUE(BuildProgram(program, 8, kMasks[0], mesh.layout));
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    Matrix4x4 view, projection;
    std::memcpy(view.m, kTriangleView, sizeof view.m);
    std::memcpy(projection.m, kTriangleProjection, sizeof projection.m);
    // The transforms are stored in the block before BindUsed attaches it to the item below, so the
    // draw works with these matrices.
    static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS)).SetTransforms(view, projection, 0.5f, 100.0f);
    set.BindUniformBlocks(program, MaskOf71());
    RenderTargetHandle target = test::MakeTarget(64, 64, 7);
    RenderItem item;
    mesh.Fill(item, &program, target.get());
    // The final check, on a pixel the triangle does not cover, depends on this clear.
    item.GetTargetSetup()->m_clearFlags = 1;
    set.BindUsed(item, Context(), program, MaskOf71());
    SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uModelMatrix")), 1, test::kIdentity, 0);
    Draw(Context(), item, 3);
    const std::vector<float> pixels = test::ReadFloatPixels(Context(), *target, 64, 64);
    // Six floats per sample: pixel x, pixel y and the expected RGBA. The tolerance of 1 / 255 is
    // one step of an 8-bit channel.
    const int samples = int(sizeof kTriangleSamples / sizeof kTriangleSamples[0]) / 6;
    for (int i = 0; i < samples; ++i) {
        const float* s = kTriangleSamples + 6 * i;
        const size_t at = (size_t(s[1]) * 64 + size_t(s[0])) * 4;
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(pixels[at + size_t(c)], s[2 + c], 1.0f / 255) << "pixel " << s[0] << ", " << s[1] << " " << c;
        }
    }
    // Column 63 of row 0, the bottom right corner, where an alpha of 0 shows that nothing was
    // drawn.
    EXPECT_EQ(pixels[(0 * 64 + 63) * 4 + 3], 0.0f) << "outside the triangle stays clear";
}

// The quad lies at z = 0 and the model matrix moves it to the case's z. With depth textures the
// result is the depth buffer value; without them the fragment stage packs the depth into the
// colour, and the colour is compared instead.
TEST_F(SnippetsGL, PackedDepthWritesTheRemappedDepthOrPacksIt) {
    const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    std::vector<float> data(&quad[0][0], &quad[0][0] + 12);
    Mesh mesh({{"aVertexPosition", 2}}, data, {0, 1, 2, 0, 2, 3});
    struct Case {
        float z;
        bool depthTextures;
        bool depthClamp;
        // Compared only when depth textures are on. A z of -0.2 must end as 0 both with the depth
        // clamp state and with the capability switched off. The packed case is checked against
        // kPackedDepth, which holds a single colour, so a second packed z would need a table entry
        // of its own.
        float depth;
    } cases[] = {{0.25f, true, true, 0.25f}, {-0.2f, true, true, 0.0f}, {-0.2f, true, false, 0.0f},
                 {0.3f, false, true, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.z) + (c.depthTextures ? " depth textures" : " packed") +
                     (c.depthClamp ? " clamp" : " no clamp"));
        test::CapabilityOverride textures(&RenderDevice_OGL::m_hasDepthTextures, c.depthTextures);
        // Combined with what the device reports, so the override can switch depth clamp off but
        // never claim it on a device without it.
        test::CapabilityOverride clamp(&RenderDevice_OGL::m_hasDepthClamp, c.depthClamp && s_device->m_hasDepthClamp);
        ShaderProgram_OGL program("PackedDepth");
        ASSERT_TRUE(BuildProgram(program, 9, kMasks[0], mesh.layout));
        const bool packed = !c.depthTextures;
        // The packing call must be in the text exactly when depth textures are off.
        EXPECT_EQ(CheckedStageText(9, false, kMasks[0]).find("PackFloatToRGBA(gl_FragCoord.z)") != std::string::npos, packed);
        // Format 7 is asked for only when packing, since that result is in the colour channels.
        // Otherwise 0 is passed and the check reads depth alone.
        RenderTargetHandle target = test::MakeTarget(64, 64, packed ? 7 : 0, 10);
        RenderItem item;
        mesh.Fill(item, &program, target.get());
        // Replaces the disabled depth state set by Fill, so it has to come after that call;
        // without depth writes the buffer would keep its cleared 1.0.
        item.GetStateSet()->m_depthStencil = c.depthClamp ? &GetDefaultRenderStates()->m_depthClampDepthStencil
                                                          : &GetDefaultRenderStates()->m_defaultDepthStencil;
        item.GetTargetSetup()->m_clearFlags = 3;
        item.GetTargetSetup()->m_clearDepth = 1.0f;
        // Column-major, so element 14 is the z translation.
        const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, c.z, 1};
        SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uModelMatrix")), 1, model, 0);
        Draw(Context(), item, 6);
        // Starts at -1, a value neither a depth nor a colour channel can have here, so a read that
        // did not happen cannot pass for a result.
        float depth = -1.0f;
        std::vector<float> colour(4, -1.0f);
        ASSERT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            // ReadPixels takes from the bound framebuffer, hence the target's is
                            // bound around both reads. Pixel (32, 32) lies well inside the quad.
                            test::WithFramebufferBound(target->GetFramebuffer(), [&] {
                                gl.ReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
                                if (packed) gl.ReadPixels(32, 32, 1, 1, GL_RGBA, GL_FLOAT, colour.data());
                            });
                        })
                        .value);
        if (packed) {
            for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(colour[size_t(ch)], kPackedDepth[ch], 1.0f / 255) << ch;
        } else {
            EXPECT_NEAR(depth, c.depth, 1e-6f);
        }
    }
}

TEST_F(SnippetsGL, TheEnvironmentProgramReflectsTheTowardsCameraVectorOrShowsIrradiance) {
    // A cube whose faces +X, -X, +Y, -Y, +Z, -Z are red, green, blue, yellow, cyan, magenta.
    const uint8_t colours[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255},   {0, 0, 255, 255},
                                   {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    std::vector<std::vector<uint8_t>> faces;
    for (const auto& c : colours) {
        std::vector<uint8_t> face;
        // Sixteen copies of the colour fill one 4 x 4 face.
        for (int i = 0; i < 16; ++i) face.insert(face.end(), c, c + 4);
        faces.push_back(face);
    }
    // Points into faces, which is complete by now and stays alive until CreateGL has run.
    const void* facePointers[6];
    for (int i = 0; i < 6; ++i) facePointers[i] = faces[size_t(i)].data();
    TextureCube_OGL cube("Environment");
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    bool created = false;
    ASSERT_TRUE(Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                             created = cube.CreateGL(desc, facePointers);
                         }).value);
    ASSERT_TRUE(created);
    struct Case {
        // In the first case the sampled pixel lies near (0.125, 0.125, 0.5), so the vector to the
        // eye at z = 5 is about (-0.125, -0.125, 4.5). Mirrored about the +z normal its z becomes
        // -4.5, which picks the -Z face, index 5, magenta.
        float normal[3];
        float eye[3];
        int face;  // expected face without IRRADIANCE
    } cases[] = {{{0, 0, 1}, {0, 0, 5}, 5}, {{1, 0, 0}, {5, 0, 0}, 0}};
    for (bool irradiance : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(irradiance ? "irradiance " : "environment ") + std::to_string(c.face));
            // A full-screen quad in front of the camera carrying the normal.
            std::vector<float> data;
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            // Six floats per corner: the position at depth 0.5, then one normal for the whole
            // quad, so interpolation leaves it unchanged.
            for (const auto& k : corners) data.insert(data.end(), {k[0], k[1], 0.5f, c.normal[0], c.normal[1], c.normal[2]});
            Mesh mesh({{"aVertexPosition", 2}, {"aVertexNormal", 2}}, data, {0, 1, 2, 0, 2, 3});
            const uint64_t* mask = irradiance ? kMasks[1] : kMasks[0];
            ShaderProgram_OGL program("Environment");
            ASSERT_TRUE(BuildProgram(program, 20, mask, mesh.layout));
            EffectBlockSet set(nullptr);
            set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
            // The clip transform passes the quad through; only the camera position matters.
            Matrix4x4 view = Matrix4x4::Translation({-c.eye[0], -c.eye[1], -c.eye[2]});
            // Stands in for the projection and undoes the view's shift: with the eye at z = 5 a
            // corner moves by -5 and then back by +5, while the camera position taken from the
            // view is still the eye.
            Matrix4x4 inverse = Matrix4x4::Translation({c.eye[0], c.eye[1], c.eye[2]});
            static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS)).SetTransforms(view, inverse, 0.1f, 100.0f);
            set.BindUniformBlocks(program, MaskOf71());
            RenderTargetHandle target = test::MakeTarget(8, 8, 1);
            RenderItem item;
            mesh.Fill(item, &program, target.get());
            set.BindUsed(item, Context(), program, MaskOf71());
            SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uModelMatrix")), 1, test::kIdentity, 0);
            AddTexture(*item.GetStateSet(), 0, &cube, program.GetUniformLocation(UniformName("uGlobalEnvironmentMap")),
                       nullptr);
            // The name with [0] addresses the start of the uniform array, and the count of 7
            // uploads seven vec4s, so kSHCoefs has to hold at least 28 floats.
            if (irradiance) {
                SetUniform4fv(&program, program.GetUniformLocation(UniformName("uIrradianceSHCoefs[0]")), 7, kSHCoefs, 0);
            }
            Draw(Context(), item, 6);
            const std::vector<float> pixels = test::ReadFloatPixels(Context(), *target, 8, 8);
            // Pixel (4, 4) of the 8 x 8 target, just off its centre, at float 144. Alpha is not
            // compared.
            const size_t at = (4 * 8 + 4) * 4;
            for (int ch = 0; ch < 3; ++ch) {
                const float want = irradiance ? kIrradianceOfPlusZ[ch] : colours[c.face][ch] / 255.0f;
                if (irradiance && c.face != 5) continue;  // the script's value is for the +z normal
                EXPECT_NEAR(pixels[at + size_t(ch)], want, 1e-5f) << ch;
            }
        }
    }
}

// Each texel of the map spells out its own position and layer, so the colour read back tells where
// the lookup landed: x and y times 8 give the texel, z times 4 the layer. The depth textures are a
// single texel each, making the refraction depth the same everywhere.
TEST_F(SnippetsGL, RefractionReadsTheProjectedOrUndistortedPositionAndTheGlossLayer) {
    // Three 8 x 8 layers whose texel (x, y) of layer L holds (x / 8, y / 8, L / 4, 1).
    Texture2DArray_OGL map("RefractionMap");
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.depth = 3;
    desc.format = 1;
    std::vector<float> layers;
    for (int l = 0; l < 3; ++l) {
        for (int y = 0; y < 8; ++y) {
            // Built with x running fastest, then y, then the layer, the order in which
            // glTexSubImage3D reads its data.
            for (int x = 0; x < 8; ++x) layers.insert(layers.end(), {x / 8.0f, y / 8.0f, l / 4.0f, 1.0f});
        }
    }
    Texture2D_OGL nearDepth("RefractionDepth"), farDepth("RefractionDepth");
    TextureDesc one;
    one.width = one.height = 1;
    one.format = 1;
    const float nearValue[4] = {0.25f, 0, 0, 1}, farValue[4] = {0.75f, 0, 0, 1};
    bool created = false;
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        // The array texture is created without data and filled by the upload
                        // below. The && stops at the first failure and leaves created false, which
                        // ends the test at the ASSERT. The binding is set back to 0 afterwards.
                        created = map.CreateGL(desc) && nearDepth.CreateGL(one, nearValue) &&
                                  farDepth.CreateGL(one, farValue);
                        glBindTexture(GL_TEXTURE_2D_ARRAY, map.GetGLName());
                        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 8, 8, 3, GL_RGBA, GL_FLOAT, layers.data());
                        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
                    })
                    .value);
    ASSERT_TRUE(created);
    EffectBlockSet set(nullptr);
    set.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    set.SetEnabled(EFFECT_VIEWPORTLOOKUPSCALE, true);
    static_cast<ViewTransforms&>(set.GetBlock(EFFECT_VIEW_TRANSFORMS))
        .SetTransforms(Matrix4x4::Identity(), Matrix4x4::Identity(), 0.1f, 100.0f);
    ViewportLookupScale::SetViewportSize(set, 8, 8);
    // Bits 71 and 93 are bits 7 and 29 of the second word. The same mask goes to BindUniformBlocks
    // and BindUsed, so that the blocks wired to the program are the ones bound for the draw.
    const EffectMask blocks = EffectMask::Of(0, (1ull << (71 - 64)) | (1ull << (93 - 64)));
    SamplerState nearest;
    nearest.m_filter = 0;
    // World (-0.5, 0.5) projects to uv (0.25, 0.75), texel (2, 6); a distortion of 1 with
    // params.x 0.25 moves it to texel (4, 6); the draw's own pixel i reads texel (i, 0).
    const std::string call = "CalculateRefractionColour(vec3(-0.5, 0.5, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 1.0), ";
    // The gloss is x, fed with 0, 1 and 1. The first two calls differ in gloss and distortion; the
    // third takes an extra tint argument, red at a strength of 0.5. They are drawn in this order,
    // so the draw's pixel i belongs to expression i.
    const std::vector<std::string> expressions = {
        "Wide(" + call + "x, vec4(0.25, 0.0, 0.0, 0.0), vec2(0.0)))",
        "Wide(" + call + "x, vec4(0.25, 0.0, 0.0, 0.0), vec2(1.0, 0.0)))",
        "Wide(" + call + "x, vec4(0.0), vec2(0.0), vec4(1.0, 0.0, 0.0, 0.5)))",
    };
    for (bool nearer : {false, true}) {
        SCOPED_TRACE(nearer ? "nearer refraction depth" : "farther refraction depth");
        const uint64_t none[2] = {0, 0};
        const std::vector<float> got = DrawCases(
            Context(), expressions, {0.0f, 1.0f, 1.0f}, none,
            ShaderSnippets::ViewTransformsBlock() + ShaderSourceStore::GetSource(92) +
                ShaderSourceStore::GetSource(kRefractionText),
            [&](ShaderProgram_OGL& program, RenderItem& item) {
                // Done in the setup callback because every DrawCases call has its own program,
                // whose block bindings and uniform locations have to be set afresh.
                set.BindUniformBlocks(program, blocks);
                set.BindUsed(item, Context(), program, blocks);
                RenderStateSet& states = *item.GetStateSet();
                AddTexture(states, 0, &map, program.GetUniformLocation(UniformName("uRefractionMap")), &nearest);
                AddTexture(states, 1, nearer ? &nearDepth : &farDepth,
                           program.GetUniformLocation(UniformName("uRefractionDepth")), &nearest);
                SetUniform4f(&program, program.GetUniformLocation(UniformName("uRefractionViewportLookupScale")), 2, 0,
                             0, 0);
            });
        ASSERT_EQ(got.size(), 12u);
        // The quad's depth is 0.5: a refraction depth of 0.25 lies in front of it.
        const float wantX[3] = {nearer ? 0.0f : 2 / 8.0f, nearer ? 1 / 8.0f : 4 / 8.0f, nearer ? 2 / 8.0f : 2 / 8.0f};
        // When the refraction depth is in front, the lookup falls back to the draw's own pixel in
        // row 0, so y is 0. Otherwise it is row 6, from v = 0.75 on 8 texels.
        const float wantY = nearer ? 0.0f : 6 / 8.0f;
        // Only the untinted results; the third is checked on its own below.
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(got[size_t(4 * i)], wantX[i], 1e-6f) << i;
            EXPECT_NEAR(got[size_t(4 * i + 1)], wantY, 1e-6f) << i;
        }
        EXPECT_NEAR(got[2], 2 / 4.0f, 1e-6f) << "gloss 0 reads the blurriest layer";
        EXPECT_NEAR(got[6], 0.0f, 1e-6f) << "gloss 1 reads layer 0";
        // Tinted: half way to red from texel (2 or 2, ...) of layer 0.
        EXPECT_NEAR(got[8], (wantX[2] + 1.0f) / 2, 1e-6f);
        // The tint has no green, so half strength halves the value: 6 / 8 becomes 0.375 for the
        // farther depth, and 0 stays 0 for the nearer.
        EXPECT_NEAR(got[9], wantY / 2, 1e-6f);
    }
}

// Gathers all texts first and validates them afterwards, since the texts depend on the uniform
// buffer flag only while they are written. There are 60 stages, 30 with uniform buffers and then
// 30 without. In each 30, numbers 0 to 7 are program 8, 8 to 15 program 9 and 16 to 23 program 20,
// vertex before fragment for each mask; 24 to 26 are the joined snippets as a vertex stage, 27 to
// 29 as a fragment stage.
TEST_F(SnippetsGL, SnippetsAndProgramTextsPassTheValidator) {
    std::vector<std::pair<std::string, const char*>> stages;
    for (bool uniformBuffers : {true, false}) {
        test::CapabilityOverride ubo(&RenderDevice_OGL::m_hasUniformBuffers, uniformBuffers);
        for (uint32_t program : {8u, 9u, 20u}) {
            for (const auto& mask : kMasks) {
                stages.emplace_back(CheckedStageText(program, true, mask), ".vert");
                stages.emplace_back(CheckedStageText(program, false, mask), ".frag");
            }
        }
        const uint64_t none[2] = {0, 0};
        for (uint32_t kind : {uint32_t(GL_VERTEX_SHADER), uint32_t(GL_FRAGMENT_SHADER)}) {
            ShaderSourceStream stream(kind, none);
            // All snippets go into one text, so a name declared by two of them, or one used ahead
            // of its declaration, fails the validator.
            stream << ShaderSnippets::ViewTransformsBlock() << ShaderSnippets::SunlightBlock()
                   << ShaderSnippets::IrradianceDeclarations() << ShaderSnippets::EvaluateSHLightingFunction()
                   << ShaderSnippets::HDRScaleFunction() << ShaderSnippets::SSAOMapUniform()
                   << ShaderSourceStore::GetSource(kClipPlaneUniformsText)
                   << ShaderSourceStore::GetSource(kLightScatteringVSFunctionsText)
                   << ShaderSourceStore::GetSource(kLightScatteringFSFunctionsText)
                   << ShaderSourceStore::GetSource(92);
            // Refraction reads gl_FragCoord: a fragment-stage text.
            stream << (kind == GL_VERTEX_SHADER ? ShaderSourceStore::GetSource(kLightScatteringVSVaryingsText)
                                                : std::string(ShaderSourceStore::GetSource(kLightScatteringFSVaryingsText)) +
                                                      ShaderSourceStore::GetSource(kRefractionText));
            // The lookup mode is a define in front of the library text, so each mode needs a
            // complete text of its own.
            for (AtlasLookupMode mode : {AtlasLookupMode::Clamp, AtlasLookupMode::Repeat, AtlasLookupMode::Dynamic}) {
                std::string text = stream.Text() + AtlasLookup(mode);
                // The library has no main, so each stage gets a small one that also uses a name
                // from the joined snippets: uClipPlane in the vertex stage, HDRScale in the
                // fragment stage.
                text += kind == GL_VERTEX_SHADER ? "void main()\n{\n    gl_Position = vec4(uClipPlane);\n}\n"
                                                 : "void main()\n{\n    gl_FragColor = vec4(HDRScale(vec4(1.0), 0.5));\n}\n";
                stages.emplace_back(text, kind == GL_VERTEX_SHADER ? ".vert" : ".frag");
            }
        }
    }
    for (size_t i = 0; i < stages.size(); ++i) {
        std::string output;
        // A result of 0 means the validator accepted the text. EXPECT lets the loop go on, so one
        // run reports every failing stage with its messages.
        EXPECT_EQ(test::Validate(stages[i].first, stages[i].second, output), 0) << "stage " << i << "\n" << output;
    }
}

}  // namespace
}  // namespace mrv
