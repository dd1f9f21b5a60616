// The ground programs 6 and 7 on Mesa: every pair of stage texts of their mask tables linked by
// glslangValidator, the declarations and the empty depth-only main, both programs made and
// linked through the shader manager on the ground vertex layout, and a triangle of the ground
// stream drawn top-down into RGBA32F against ground_program_cases.py.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

#include "client/renderer/shaders/tests/ground_program_cases.inc"

using test::Bits;
using test::FragmentText;
using test::VertexText;

// Adds nothing to the device suite. It only gives the tests that work on texts and links a suite
// name of their own, apart from the sharded sweep and the draw tests.
class GroundProgramsGL : public test::HalDeviceSuite {};

// Groups the ground writers and texts test together, beyond the shared table's.
const std::vector<Bits> kGroundTogether = {
    {20},         {20, 57},     {20, 28},     {28, 46, 53}, {59, 60},     {50, 59},     {15, 59},
    {59, 63},     {7, 59},      {78, 79},     {6, 29, 31},  {6, 27, 29},  {28, 105},    {55, 57, 59},
    {57, 58, 59}, {42, 28},     {2},          {3, 57, 59},  {64, 57, 59}, {82, 102},    {97, 28},
};

// Splits the sweep of program 6 into one test per shard. The parameter is the shard's index, which
// the test body passes on together with the total number of shards.
class GroundSweepGL : public test::HalDeviceSuite, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GroundSweepGL, EveryMaskOfProgramSixsTableLinks) {
    test::ValidateLinkedTable(6, kGroundTogether, {GetParam(), test::kTableShards});
}
// Range leaves out its end value, so the indices run from 0 to kTableShards - 1 and fit the total
// that the test passes. Both bounds must have the same type, hence the unsigned 0u.
INSTANTIATE_TEST_SUITE_P(Shards, GroundSweepGL, ::testing::Range(0u, test::kTableShards));
// Program 7 passes no shard, so its table is checked by a single call within one test.
TEST_F(GroundProgramsGL, EveryMaskOfProgramSevensTableLinks) { test::ValidateLinkedTable(7, kGroundTogether); }

TEST_F(GroundProgramsGL, EveryMaskOfTheGroundTablesLinksOnMesa) {
    // The layout calls below are static, but this object makes the layouts. It has to be set up
    // before the first link and released only after the last one.
    GroundTileRenderResources resources;
    resources.CreateLayouts();
    test::LinkTableOnMesa(6, GroundTileRenderResources::GroundTileVertexLayout(), kGroundTogether);
    test::LinkTableOnMesa(7, GroundTileRenderResources::GroundTileVertexLayout(), kGroundTogether);
    resources.ReleaseDeviceResources();
}

// Program 0 takes the model layout, which needs no ground resources, and passes an empty list
// because it adds no key groups to the shared table's.
TEST_F(GroundProgramsGL, EveryMaskOfProgramZerosTableLinksOnMesa) { test::LinkTableOnMesa(0, ModelVertexLayout::Get(), {}); }

// Positions of the lines in the text, each after the one before; npos when one is missing.
using test::InOrder;

TEST_F(GroundProgramsGL, DeclarationsFollowTheKeys) {
    // Keys that each bring declarations of their own are combined in one mask. InOrder then checks
    // the sequence as well as the presence, which matters because GLSL needs a name declared
    // before it is used.
    const std::string full = VertexText(6, Bits{2, 20, 28, 46, 53, 59, 71, 73});
    EXPECT_TRUE(InOrder(full, {"attribute vec3 aVertexPosition;\n", "attribute vec4 aMaterialProperties;\n",
                               "uniform mat4 uModelMatrix;\n", "uniform mediump vec4 uAtlasMeta;\n",
                               "uniform float uFade;\n", "out highp vec4 vWorldPos_ViewSpaceDepth;\n",
                               "out vec4 vVertexAlbedo;\n", "out vec3 vWorldNormal;\n", "out vec3 vAmbientColour;\n",
                               "flat out highp vec4 vMaterialSettingsSlots1D;\n", "flat out vec4 vMaterialProperties;\n",
                               "out vec3 vOutScattering;\n"}));
    // The normal varying only with 28, 57 or 2; the ambient one with 20 and without 57.
    const std::string bare = VertexText(6, Bits{71, 73});
    // None of 2, 28 and 57 is in this mask, so the normal varying must be absent. Without 59 the
    // atlas uniform must be absent too.
    EXPECT_EQ(bare.find("out vec3 vWorldNormal;"), std::string::npos);
    EXPECT_EQ(bare.find("uAtlasMeta"), std::string::npos);
    // Key 20 alone would ask for the ambient varying. Adding 57 has to take it away again.
    EXPECT_EQ(VertexText(6, Bits{20, 57, 71, 73}).find("out vec3 vAmbientColour;"), std::string::npos);
    for (uint32_t key : {2u, 28u, 57u}) {
        // Only the tested key joins 71 and 73 here, so a hit shows that this key brings the vertex
        // output by itself. The key is streamed into the message to tell the rounds apart.
        EXPECT_NE(VertexText(6, Bits{key, 71, 73}).find("out vec3 vWorldNormal;\n"), std::string::npos) << key;
        EXPECT_NE(FragmentText(6, Bits{key, 28, 73}).find("in vec3 vWorldNormal;\n"), std::string::npos) << key;
    }
    // A fragment text that joins keys from different features: the stipple define comes before the
    // uniforms, while the lookup mode define comes after the varyings.
    const std::string lit = FragmentText(6, Bits{28, 59, 73, 102});
    EXPECT_TRUE(InOrder(lit, {"#define STIPPLE_TRANSPARENCY_CLIP_FAR\n",
                              "uniform highp float uGridSize;\nuniform mediump vec4 uAtlasMeta;\n"
                              "uniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n",
                              "in highp vec4 vWorldPos_ViewSpaceDepth;\n", "flat in vec4 vMaterialProperties;\n",
                              "#define LOOKUP_MODE_REPEAT\n"}));
    // Point lighting: the data declarations among the uniforms, the evaluation after the
    // varyings; the shadow declarations and lookup with key 35.
    const std::string pointLit = FragmentText(6, Bits{25, 28, 73});
    EXPECT_TRUE(InOrder(pointLit, {"uniform float uPointLightData[256];\n", "in highp vec4 vWorldPos_ViewSpaceDepth;\n",
                                   "#define POINT_LIGHT_INDICES_INV_TILE_FINESIZE", "void EvaluatePointLights("}));
    // Key 25 without 35 lights without shadows, so the attenuation function must not appear even
    // though the evaluation does.
    EXPECT_EQ(pointLit.find("float PointLightShadowAtten("), std::string::npos);
    const std::string shadowed = FragmentText(6, Bits{25, 28, 33, 35, 73});
    // With the shadow keys added, the shadow block has to come before the light data, and the
    // attenuation function before the evaluation function.
    EXPECT_TRUE(InOrder(shadowed, {"UNIFORM_BUFFER_BEGIN(PointLightShadows)", "uniform float uPointLightData[256];\n",
                                   "in highp vec4 vWorldPos_ViewSpaceDepth;\n", "float PointLightShadowAtten(",
                                   "void EvaluatePointLights("}));
    // The counterpart without key 25: a lit mask must not carry the light array, which would take
    // up 256 floats of uniform space.
    EXPECT_EQ(FragmentText(6, Bits{28, 73}).find("uPointLightData"), std::string::npos);
}

TEST_F(GroundProgramsGL, ProgramSevensDepthOnlyFragmentHasAnEmptyMain) {
    // Compared with the very end of each text, so declarations and defines may stand before it but
    // nothing may follow it.
    const std::string empty = "\nvoid main()\n{\n}\n";
    for (const Bits& bits : {Bits{82}, Bits{57, 59, 82}, Bits{55, 82}}) {
        const std::string text = FragmentText(7, bits);
        // The subtraction below is unsigned. For a text shorter than the expected ending it would
        // wrap to a huge offset and substr would throw, so the size is asserted first.
        ASSERT_GE(text.size(), empty.size());
        EXPECT_EQ(text.substr(text.size() - empty.size()), empty);
        EXPECT_EQ(text.find("vNormal"), std::string::npos);
    }
    // Key 102 adds stippling to the same depth-only mask. A stippled fragment may have to be
    // discarded, so here main must not be empty.
    const std::string faded = FragmentText(7, Bits{82, 102});
    EXPECT_NE(faded.substr(faded.size() - empty.size()), empty);
    EXPECT_NE(faded.find("#define STIPPLE_TRANSPARENCY_CLIP_FAR\n"), std::string::npos);
    // Atlas declarations in program 7 only with both 57 and 59.
    EXPECT_EQ(VertexText(7, Bits{59, 71}).find("uAtlasMeta"), std::string::npos);
    // The mask above has 59 without 57 and must lack the atlas uniform. Adding 57 is the only
    // change, and the uniform has to appear.
    EXPECT_NE(VertexText(7, Bits{57, 59, 71}).find("uniform mediump vec4 uAtlasMeta;\n"), std::string::npos);
}

// Programs 6 and 7 made by the shader manager on the ground layout, and program 0 on the model
// layout, reach state 6 (ready) for their base and full masks.
TEST_F(GroundProgramsGL, BothProgramsLinkThroughTheShaderManager) {
    GroundTileRenderResources resources;
    resources.CreateLayouts();
    EffectBlockSet effects(nullptr);
    // The manager is given a pointer to the block set. Being declared after it, the manager is
    // destroyed first and does not outlive the set.
    ShaderManager manager(64);
    manager.SetEffectBlockSet(&effects);
    struct Case {
        uint32_t program;
        Bits bits;
    };
    const Case cases[] = {
        {6, {28, 71, 73}},
        {6, {0, 1, 3, 4, 5, 6, 7, 8, 10, 15, 16, 17, 18, 20, 21, 22, 23, 24, 27, 28, 29, 30, 33, 37, 42, 46, 48, 50,
             53, 57, 58, 59, 60, 63, 64, 65, 71, 73, 78, 79, 93, 97, 102, 105}},
        {6, {20, 21, 22, 23, 24, 26, 28, 46, 53, 59, 71, 73, 93}},
        {7, {71}},
        {7, {57, 59, 64, 65, 71, 102}},
        {7, {71, 82}},
        {7, {55, 57, 59, 71}},
    };
    for (const Case& c : cases) {
        // A mask is two 64-bit words because the keys go past 63, up to 105 in the cases above. It
        // starts at zero in each round, so no key carries over from the case before.
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, c.bits);
        ShaderProgramEntryPtr entry =
            manager.GetProgram(c.program, &effects, mask, &GroundTileRenderResources::GroundTileVertexLayout(), 0, -1);
        // Asserted rather than expected, since the lines below dereference the entry.
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->hasTexts);
        // PollReady is called once and not in a loop, so each program has to be ready at the first
        // poll. The program's last error goes into the message to show why a link failed.
        EXPECT_EQ(entry->PollReady(&effects), 6) << "program " << c.program << ": " << entry->program.GetLastError();
    }
    // Each row pairs a name with its mask words. Only the first two rows are used, so the table
    // must keep the base mask at index 0 and the full mask at index 1.
    const auto table = test::MaskTable(0);
    for (size_t row : {size_t(0), size_t(1)}) {  // base, full
        ShaderProgramEntryPtr entry = manager.GetProgram(0, &effects, table[row].second.data(), &ModelVertexLayout::Get(), 0, -1);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->PollReady(&effects), 6) << "program 0 " << table[row].first << ": " << entry->program.GetLastError();
    }
    resources.ReleaseDeviceResources();
}

const Bits kVertexColours = {22, 24, 71, 73};  // diffuse and albedo terms, view block, vertex colour

// The stage texts of a mask, linked on the ground layout; uniforms are plain (no buffers).
class GroundDrawGL : public test::HalDeviceSuite {
public:
    // Lets the free function DrawWithAtlas make its textures on the same context that Draw uses.
    static DeferredRenderContext_OGL& DeviceContext() { return Context(); }
    // Runs before each test body, so Build and Draw can both rely on the ground layout being
    // there.
    void SetUp() override { resources.CreateLayouts(); }
    void TearDown() override { resources.ReleaseDeviceResources(); }

    // Makes both stage texts from one mask, so their varyings match, and links them without the
    // shader manager. Returns false when creation or linking fails. Callers assert on the result,
    // so that a failed program is not drawn.
    bool Build(ShaderProgram_OGL& program, uint32_t number, const Bits& bits) {
        uint64_t mask[2] = {0, 0};
        test::SetBits(mask, bits);
        const std::string vs = VertexText(number, mask), fs = FragmentText(number, mask);
        if (!program.CreateFromSource(vs, fs, GroundTileRenderResources::GroundTileVertexLayout(), 0)) return false;
        // The state is read only after this wait. Read earlier, it could still show a link in
        // progress and fail the check below.
        program.WaitUntilReady();
        EXPECT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
        return program.GetState() == ProgramState::Ready;
    }

    // The view: world x and z onto window x and y, the camera far above; the rotation for normals.
    static void SetView(ShaderProgram_OGL& program) {
        // Scales the target's side to the clip range of -1 to 1: world 0 gives 0 * s - 1 = -1, and
        // world kGroundSide gives 2 - 1 = 1. One world unit is therefore one pixel.
        const float s = 2.0f / kGroundSide;
        // Written in row-vector order with the translation in the last row. World x feeds clip x,
        // world z feeds clip y, and the height is dropped. Clip z is 0 and w is 1 for each vertex,
        // which gives a window depth of 0.5 with GL's default depth range.
        const float viewProj[16] = {s, 0, 0, 0, 0, 0, 0, 0, 0, s, 0, 0, -1, -1, 0, 1};
        float view[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            // The table is indexed by row and then column, while the uniform is filled column by
            // column, so the element at row r and column c goes to c * 4 + r. Swapping the two
            // would upload the inverse rotation.
            for (int r = 0; r < 3; ++r) view[c * 4 + r] = kGroundViewRotation[r][c];
        }
        SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uViewProjMatrix")), 1, viewProj, 0);
        SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uViewMatrix")), 1, view, 0);
        SetUniformMatrix4fv(&program, program.GetUniformLocation(UniformName("uModelMatrix")), 1, test::kIdentity, 0);
        SetUniform4f(&program, program.GetUniformLocation(UniformName("uCameraPosition")), 32.0f, 1000.0f, 32.0f, 0.0f);
    }

    // Clears to (0.125, 0.25, 0.375, 1), draws the triangle and reads the target back.
    std::vector<float> Draw(ShaderProgram_OGL& program, const uint8_t* bytes, size_t size,
                            const std::function<void(ShaderProgram_OGL&, RenderItem&)>& bind = {}) {
        // The render item holds pointers to these buffers, so they have to live until it is reset
        // after the frame.
        VertexBuffer_OGL vertices;
        IndexBuffer_OGL indices;
        const uint16_t order[3] = {0, 1, 2};
        EXPECT_TRUE(vertices.Create(static_cast<uint32_t>(size), 0, bytes));
        EXPECT_TRUE(indices.Create(sizeof order, 0, order, GL_UNSIGNED_SHORT));
        RenderTargetHandle target = test::MakeTarget(kGroundSide, kGroundSide, 1, withDepth ? 15 : 0);
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&GroundTileRenderResources::GroundTileVertexLayout(), &vertices);
        item.GetGeometry()->SetIndexBuffer(&indices);
        item.GetStateSet()->m_program = &program;
        // Without culling the triangle is drawn whichever way it winds, so the view's swap of axes
        // cannot make it vanish.
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = withDepth ? &GetDefaultRenderStates()->m_defaultDepthStencil
                                                       : &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        // The view is set before the caller's bind function runs, so bind can add uniforms or
        // replace one of these values.
        SetView(program);
        if (bind) bind(program, item);
        DeferredRenderContext_OGL& context = Context();
        EXPECT_TRUE(context.BeginFrame());
        context.ClearRenderTargetColour(target.get(), 0.125f, 0.25f, 0.375f, 1.0f);
        // Depth starts at 1, so pixels outside the triangle, or whose fragments are discarded,
        // still read 1 afterwards.
        if (withDepth) context.ClearRenderTargetDepthStencil(target.get(), 0, 2, 1.0f);
        context.DrawIndexed(item, GL_TRIANGLES, 3, 0);
        context.EndFrame();
        item.Reset();
        if (withDepth) {
            // Filled with -1, a value that a depth buffer cannot hold, so an element the read-back
            // misses cannot pass for an expected 0, 0.5 or 1.
            depths.assign(size_t(kGroundSide) * kGroundSide, -1.0f);
            // The depth is read through the context and waited for. The wait is also what lets the
            // function capture the target and the depths by reference.
            EXPECT_TRUE(context
                            .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                                test::WithFramebufferBound(target->GetFramebuffer(), [&] {
                                    gl.ReadPixels(0, 0, kGroundSide, kGroundSide, GL_DEPTH_COMPONENT, GL_FLOAT,
                                                  depths.data());
                                });
                            })
                            .value);
        }
        return test::ReadFloatPixels(context, *target, kGroundSide, kGroundSide);
    }

    // Checks one pixel and its first `channels` values. It returns void because ASSERT_EQ needs
    // that, and a failed size check leaves only this helper, not the calling test.
    static void ExpectPixel(const std::vector<float>& pixels, int x, int y, const float* want, int channels,
                            const char* what) {
        ASSERT_EQ(pixels.size(), size_t(kGroundSide) * kGroundSide * 4);
        // Rows follow one another with four floats a pixel. Pixel (2, 1) therefore starts at
        // (kGroundSide + 2) * 4.
        const float* got = &pixels[(size_t(y) * kGroundSide + size_t(x)) * 4];
        for (int c = 0; c < channels; ++c) {
            // The tolerance is relative for large values but never below 1e-4: a wanted 0.25
            // allows 1e-4, a wanted 5 allows 5e-4. A purely relative one would allow no error at
            // all around 0.
            EXPECT_NEAR(got[c], want[c], std::max(1e-4f, std::fabs(want[c]) * 1e-4f))
                << what << " at " << x << "," << y << " channel " << c;
        }
    }

    // Program 6 with the atlas over the vertex-colour keys, plus extra keys.
    bool BuildAtlasProgram(ShaderProgram_OGL& program, const Bits& extra) {
        // Works on a copy, because the shared key list is const and the other tests need it
        // unchanged.
        Bits bits = kVertexColours;
        bits.push_back(59);
        bits.insert(bits.end(), extra.begin(), extra.end());
        return Build(program, 6, bits);
    }

    // Must be set before Draw. It decides whether the target gets a depth buffer, whether the
    // depth test is on and whether the depths are read back.
    bool withDepth = false;
    std::vector<float> depths;  // of the last draw with depth
    GroundTileRenderResources resources;
    // As a member it is in force before SetUp and lasts for the whole test. The texts are thus
    // made with plain uniforms, which SetView and the bind functions then set by name.
    test::CapabilityOverride plainUniforms{&RenderDevice_OGL::m_hasUniformBuffers, false};
};

TEST_F(GroundDrawGL, VertexColoursInterpolateAndTheFadeLowersAlpha) {
    ShaderProgram_OGL program{"GroundDraw"};
    ASSERT_TRUE(Build(program, 6, kVertexColours));
    // Drawn before the faded version on purpose: a uniform stays set in its GL program between
    // draws, so the fade would otherwise carry over into this one.
    const std::vector<float> plain = Draw(program, kGroundLitVertices, sizeof kGroundLitVertices);
    for (const GroundPoint& p : kGroundPoints) ExpectPixel(plain, p.x, p.y, p.colour, 4, "colour");
    const float clear[4] = {0.125f, 0.25f, 0.375f, 1.0f};
    // This pixel lies outside the triangle, so it must still hold the clear colour. That shows the
    // draw covers no more than it should.
    ExpectPixel(plain, 60, 60, clear, 4, "outside");
    const std::vector<float> faded = Draw(program, kGroundLitVertices, sizeof kGroundLitVertices, [](ShaderProgram_OGL& p, RenderItem&) {
        const float fade = kGroundFade;
        SetUniform1fv(&p, p.GetUniformLocation(UniformName("uFade")), 1, &fade);
    });
    for (const GroundPoint& p : kGroundPoints) ExpectPixel(faded, p.x, p.y, p.faded, 4, "faded");
}

TEST_F(GroundDrawGL, FogCoversLitTilesAndSparesUnlitOnes) {
    ShaderProgram_OGL program{"GroundDraw"};
    Bits bits = kVertexColours;
    bits.push_back(53);
    ASSERT_TRUE(Build(program, 6, bits));
    // Full fog from distance 0 on: the lit tile shows the fog colour, the unlit one its own.
    auto fog = [](ShaderProgram_OGL& p, RenderItem&) {
        SetUniform4f(&p, p.GetUniformLocation(UniformName("uFogColour")), kGroundFogColour[0], kGroundFogColour[1],
                     kGroundFogColour[2], kGroundFogColour[3]);
        // In the layout that the model tests use, the first value is 1 / (far - near) and the
        // second is far. So 0.001 and 0 put far at 0 and near at -1000, and what the camera sees
        // lies beyond full fog.
        SetUniform4f(&p, p.GetUniformLocation(UniformName("uFogParams")), 0.001f, 0.0f, 1.0f, 0.0f);
    };
    const std::vector<float> lit = Draw(program, kGroundLitVertices, sizeof kGroundLitVertices, fog);
    const std::vector<float> unlit = Draw(program, kGroundUnlitVertices, sizeof kGroundUnlitVertices, fog);
    for (const GroundPoint& p : kGroundPoints) {
        // Only the three colour channels are compared with the fog. The unlit tile is compared on
        // all four with the same colours as the draw without fog.
        ExpectPixel(lit, p.x, p.y, kGroundFogColour, 3, "lit");
        ExpectPixel(unlit, p.x, p.y, p.colour, 4, "unlit");
    }
}

TEST_F(GroundDrawGL, TheDebugViewShowsTheWorldNormalAndProgramSevenTheViewNormal) {
    ShaderProgram_OGL debug{"GroundDraw"}, normals{"GroundDraw"};
    ASSERT_TRUE(Build(debug, 6, {2, 71, 73}));
    ASSERT_TRUE(Build(normals, 7, {71}));
    // One colour serves for all points, because the triangle has a single normal. Alpha is
    // expected to be 1.
    const float world[4] = {kGroundWorldNormalColour[0], kGroundWorldNormalColour[1], kGroundWorldNormalColour[2], 1};
    const float view[4] = {kGroundViewNormalColour[0], kGroundViewNormalColour[1], kGroundViewNormalColour[2], 1};
    const std::vector<float> a = Draw(debug, kGroundLitVertices, sizeof kGroundLitVertices);
    // Both programs draw the same vertices. Program 7's result depends on the rotation in
    // uViewMatrix, which SetView fills in for each draw.
    const std::vector<float> b = Draw(normals, kGroundLitVertices, sizeof kGroundLitVertices);
    for (const GroundPoint& p : kGroundPoints) {
        ExpectPixel(a, p.x, p.y, world, 4, "world normal");
        ExpectPixel(b, p.x, p.y, view, 4, "view normal");
    }
}

// Draws with the script's atlas and settings textures bound (nearest) and the grid size given.
std::vector<float> DrawWithAtlas(GroundDrawGL& suite, ShaderProgram_OGL& program, const uint8_t* bytes, size_t size,
                                 float gridSize) {
    // Both textures and the sampler are bound by address. They live until this function returns,
    // and Draw resets the render item before that.
    std::unique_ptr<Texture2D_OGL> atlas =
        test::MakeSquareTexture(suite.DeviceContext(), kAtlasSide, 1, kAtlasTexels, sizeof kAtlasTexels);
    std::unique_ptr<Texture2D_OGL> settings = test::MakeSettingsTexture(suite.DeviceContext(), kSettingsTexels);
    SamplerState nearest;
    // Each lookup then returns a single texel, so neighbouring atlas cells cannot mix into the
    // expected colours.
    nearest.m_filter = 0;
    return suite.Draw(program, bytes, size, [&](ShaderProgram_OGL& p, RenderItem& item) {
        AddTexture(*item.GetStateSet(), 0, atlas.get(), p.GetUniformLocation(UniformName("uTextureAtlas")), &nearest);
        AddTexture(*item.GetStateSet(), 1, settings.get(), p.GetUniformLocation(UniformName("uTextureAtlasSettings")),
                   &nearest);
        SetUniform4f(&p, p.GetUniformLocation(UniformName("uAtlasMeta")), kAtlasMeta[0], kAtlasMeta[1], kAtlasMeta[2],
                     kAtlasMeta[3]);
        SetUniform1fv(&p, p.GetUniformLocation(UniformName("uGridSize")), 1, &gridSize);
    });
}

// A looser check than ExpectPixel for colours that come through textures: the fixed tolerance is
// two steps of an 8-bit channel, about 0.0078, and all four channels are compared.
void ExpectNear(const std::vector<float>& pixels, int x, int y, const float* want, const char* what) {
    ASSERT_EQ(pixels.size(), size_t(kGroundSide) * kGroundSide * 4);
    const float* got = &pixels[(size_t(y) * kGroundSide + size_t(x)) * 4];
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 2.0f / 255.0f) << what << " " << x << "," << y << " " << c;
}

// Three one-colour atlas layers, one a vertex: the pixels mix them barycentrically, each tinted by
// its property byte (grey blend, brightness step).
TEST_F(GroundDrawGL, ThreeAtlasLayersBlendBarycentrically) {
    // Declared before the program is built and kept until the test ends, so the making of the
    // texts and the draw both see the same setting.
    test::CapabilityOverride linearFetch(&RenderDevice_OGL::m_hasSRGB, false);  // the albedo goes through SRGBToLinear
    ShaderProgram_OGL program{"GroundDraw"};
    ASSERT_TRUE(BuildAtlasProgram(program, {}));
    const std::vector<float> pixels =
        DrawWithAtlas(*this, program, kGroundAtlasVertices, sizeof kGroundAtlasVertices, kGroundGridSize);
    for (const BlendPoint& p : kBlendPoints) ExpectNear(pixels, p.x, p.y, p.colour, "blend");
}

// A two-column texture: tiling scale 8 repeats it once per grid size, 16 once per two.
TEST_F(GroundDrawGL, TheTilingScaleRepeatsOncePerGridSizeAtEight) {
    test::CapabilityOverride linearFetch(&RenderDevice_OGL::m_hasSRGB, false);
    ShaderProgram_OGL program{"GroundDraw"};
    ASSERT_TRUE(BuildAtlasProgram(program, {}));
    // Both draws share the program, textures and grid size and differ only in the vertex bytes, so
    // the tiling scale must come from the vertex stream.
    const std::vector<float> at8 = DrawWithAtlas(*this, program, kRepeat8Vertices, sizeof kRepeat8Vertices, kRepeatGridSize);
    const std::vector<float> at16 =
        DrawWithAtlas(*this, program, kRepeat16Vertices, sizeof kRepeat16Vertices, kRepeatGridSize);
    for (const RepeatPoint& p : kRepeatPoints) {
        ExpectNear(at8, p.x, p.y, p.at8, "scale 8");
        ExpectNear(at16, p.x, p.y, p.at16, "scale 16");
    }
}

// The specular view: 1 + 4 x the masked alphas (layers 1 and 3 here), weighted per vertex.
TEST_F(GroundDrawGL, ASpecularMaskBitScalesTheLayersSpecularByItsAlpha) {
    test::CapabilityOverride linearFetch(&RenderDevice_OGL::m_hasSRGB, false);
    ShaderProgram_OGL program{"GroundDraw"};
    // Key 10 is the only addition to the atlas program. It replaces the shaded colour with the
    // specular value that is compared below.
    ASSERT_TRUE(BuildAtlasProgram(program, {10}));
    const std::vector<float> pixels =
        DrawWithAtlas(*this, program, kGroundMaskVertices, sizeof kGroundMaskVertices, kGroundGridSize);
    // These values can go above 1. The float target keeps them unclamped, so they can be compared
    // directly.
    for (const BlendPoint& p : kSpecularPoints) ExpectNear(pixels, p.x, p.y, p.colour, "specular");
}

// CLIP_PLANE_CLAMP: a fragment the clip plane keeps writes depth 0 and nothing else matters.
TEST_F(GroundDrawGL, TheClipPlaneClampWritesDepthZero) {
    ShaderProgram_OGL clamped{"GroundDraw"}, plain{"GroundDraw"};
    Bits bits = kVertexColours;
    bits.push_back(78);
    ASSERT_TRUE(Build(plain, 6, bits));
    // The plain program is already built from the list with 78 alone. Adding 79 only now makes the
    // clamp the one difference between the two.
    bits.push_back(79);
    ASSERT_TRUE(Build(clamped, 6, bits));
    withDepth = true;
    const auto keepAll = [](ShaderProgram_OGL& p, RenderItem&) {
        // With a zero normal the plane gives 0 + 1 = 1 at any position, so no fragment is clipped,
        // wherever it lies.
        SetUniform4f(&p, p.GetUniformLocation(UniformName("uClipPlane")), 0.0f, 0.0f, 0.0f, 1.0f);
    };
    Draw(clamped, kGroundLitVertices, sizeof kGroundLitVertices, keepAll);
    // Copied because the next draw overwrites the depths member.
    const std::vector<float> clampedDepths = depths;
    Draw(plain, kGroundLitVertices, sizeof kGroundLitVertices, keepAll);
    for (const GroundPoint& p : kGroundPoints) {
        EXPECT_EQ(clampedDepths[size_t(p.y) * kGroundSide + size_t(p.x)], 0.0f) << p.x << "," << p.y;
        // The same geometry without the clamp keeps its own depth: clip z 0 over w 1 maps to (0 +
        // 1) / 2 = 0.5. This shows that the 0 above comes from the clamp.
        EXPECT_NEAR(depths[size_t(p.y) * kGroundSide + size_t(p.x)], 0.5f, 1e-5f) << "without the clamp";
    }
    EXPECT_EQ(clampedDepths[size_t(60) * kGroundSide + 60], 1.0f) << "outside the triangle";
    // A plane that rejects everything discards before the clamp.
    Draw(clamped, kGroundLitVertices, sizeof kGroundLitVertices, [](ShaderProgram_OGL& p, RenderItem&) {
        // The same zero normal now gives -1 everywhere, so each fragment is rejected. The depths
        // must stay at the cleared 1; a 0 would mean that the clamp had still written.
        SetUniform4f(&p, p.GetUniformLocation(UniformName("uClipPlane")), 0.0f, 0.0f, 0.0f, -1.0f);
    });
    for (const GroundPoint& p : kGroundPoints) EXPECT_EQ(depths[size_t(p.y) * kGroundSide + size_t(p.x)], 1.0f);
}

// The shader manager's program for the same mask draws the same pixels.
TEST_F(GroundDrawGL, TheShaderManagersProgramDrawsTheSamePixels) {
    EffectBlockSet effects(nullptr);
    ShaderManager manager(16);
    manager.SetEffectBlockSet(&effects);
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, kVertexColours);
    ShaderProgramEntryPtr entry =
        manager.GetProgram(6, &effects, mask, &GroundTileRenderResources::GroundTileVertexLayout(), 0, -1);
    ASSERT_TRUE(entry);
    // Asserted because the program is drawn next, and a draw with one that is not ready would only
    // add misleading pixel failures.
    ASSERT_EQ(entry->PollReady(&effects), 6) << entry->program.GetLastError();
    // The block set is never bound for this draw. The override for plain uniforms is still in
    // force, so SetView supplies the view values just as for a program made by Build.
    const std::vector<float> pixels = Draw(entry->program, kGroundLitVertices, sizeof kGroundLitVertices);
    for (const GroundPoint& p : kGroundPoints) ExpectPixel(pixels, p.x, p.y, p.colour, 4, "colour");
}

}  // namespace
}  // namespace mrv
