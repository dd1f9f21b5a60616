// The GPU test scenes on Mesa under the test display: each draws one frame into a 2048 x 2048
// target like the run's, read back through the HAL; the draw counts of a frame from the HAL's
// statistics; the sampling scene on an AMD device of GPU family 3 and 4; the sphere's vertices
// and its index list against sphere_indices.py.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/prefs/gputest/GpuTestScenes.h"
#include "client/renderer/materials/PrimitiveMeshes.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kSide = 2048;

// Returns what the command printed, or an empty string if the pipe cannot be opened. The exit
// status is dropped, so a caller has to notice missing output itself, as the gradient case does by
// counting its points.
std::string Slurp(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The front part of a shell command, to which callers append arguments after a space. Python's -B
// keeps it from writing bytecode files next to the scripts.
std::string Script(const char* name) { return std::string(MRV_PYTHON) + " -B " + MRV_GPUTEST_SCRIPTS + "/" + name; }

// What one frame of a scene did: draws and triangles the HAL counted.
struct FrameCounts {
    uint32_t draws = 0;
    uint32_t triangles = 0;
};

// Each case gets a new target in SetUp and drops it in TearDown. The scenes are locals of the case
// body, so they are destroyed before the fixture lets go of the target they draw into.
class GpuScenesGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        target = MakeSharedRenderTarget();
        ASSERT_TRUE(target->CreateSimple(kSide, kSide, 7, false, false, 16, 0, 0).value);
    }
    void TearDown() override { target.reset(); }

    // Gives the scene what Run needs from its surroundings: the target and its size. SetUp does
    // not supply them, so a case calls this before its first Frame.
    void Attach(GpuTestBase& test)
    {
        test.renderWidth = kSide;
        test.renderHeight = kSide;
        test.renderTarget = target;
    }

    // One frame as the run draws it: the target cleared to (0, 0, 0, 1), then the scene.
    FrameCounts Frame(GpuTestBase& test)
    {
        FrameCounts counts;
        test::RecordFrame(Context(), [&] {
            Context().ClearRenderTargetColour(target.get(), 0.0f, 0.0f, 0.0f, 1.0f);
            Context().ClearRenderTargetDepthStencil(target.get(), 0, 2, 1.0f);
            // The HAL's statistics keep running, so a scene's own counts are the difference
            // between a reading before Run and one after it. The commands hold references to these
            // locals, so both must have executed before this lambda returns.
            uint32_t draws0 = 0, triangles0 = 0;
            Context().Run([&](DeferredRenderContext_OGL& c) {
                draws0 = c.Immediate().m_stats.m_drawCalls;
                triangles0 = c.Immediate().m_stats.m_triangles;
            });
            int32_t flag = 0;
            test.Run(flag);
            // A scene that wrote the flag would change its own result, because the evaluation
            // receives that value after Run.
            EXPECT_EQ(flag, 0) << "the scenes leave the Run flag alone";
            Context().Run([&](DeferredRenderContext_OGL& c) {
                counts.draws = c.Immediate().m_stats.m_drawCalls - draws0;
                counts.triangles = c.Immediate().m_stats.m_triangles - triangles0;
            });
        });
        return counts;
    }

    // Reads back the whole target. The cases address it with y upwards: (40, 2000) is near the
    // upper-left corner.
    std::vector<test::Pixel> Pixels() { return test::ReadTarget(Context(), target.get(), kSide, kSide); }

    RenderTargetHandle target;
};

TEST_F(GpuScenesGL, BlendFillBlendsFiveTenthsOverBlackInTheLowerRightTriangle)
{
    BlendFillTest test(nullptr, 2);
    EXPECT_EQ(test.Id(), 256);
    ASSERT_TRUE(test.SetUp());
    Attach(test);
    const FrameCounts counts = Frame(test);
    EXPECT_EQ(counts.draws, 5u);
    const std::vector<test::Pixel> pixels = Pixels();
    // 255 x (1 - 0.9^5) = 104.4: five blends of alpha 0.1; the alpha stays 1.
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{2000, 40}, {1500, 300}, {1900, 1500}, {1200, 20}}) {
        // The sample points all have x greater than y, which keeps them below the diagonal from
        // the lower left to the upper right. In that half the three colour channels are equal; the
        // tolerance of 2 leaves room for rounding in each of the five blends.
        const test::Pixel p = test::At(pixels, kSide, x, y);
        for (int32_t channel = 0; channel < 3; ++channel) EXPECT_NEAR(p[channel], 104, 2) << x << "," << y;
        EXPECT_EQ(p[3], 255);
    }
    // The upper-left corner's vertex has no blue, so blue falls off towards it.
    EXPECT_LT(test::At(pixels, kSide, 40, 2000)[2], 90);
    EXPECT_NEAR(test::At(pixels, kSide, 40, 2000)[0], 104, 2);
}

TEST_F(GpuScenesGL, ALUPerfDrawsTheGradientOfTheFrameClock)
{
    ALUPerfTest test(nullptr, 2);
    ASSERT_TRUE(test.SetUp()) << test.Program().GetLastError();
    // A successful SetUp is not taken to mean that the program can draw yet. Waiting first keeps
    // the draw count and the pixels below from depending on how fast the program is built.
    test.Program().WaitUntilReady();
    ASSERT_TRUE(test.Program().IsReady()) << test.Program().GetLastError();
    Attach(test);
    // 1250 ms: "uT" = fract(1.25) = 0.25.
    FrameClock::UpdateAt(1'250'000'000ull);
    // The clock is fed nanoseconds and read in milliseconds. The script is given 0.25 as a
    // literal, so a clock at any other fraction of a second would make every expected colour
    // wrong.
    ASSERT_EQ(FrameClock::NowMs(), 1250);
    const FrameCounts counts = Frame(test);
    EXPECT_EQ(counts.draws, 1u);
    EXPECT_EQ(counts.triangles, 2u);
    const std::vector<test::Pixel> pixels = Pixels();
    std::string points;
    // A grid of 4 x 4 points that includes the four corners of the target, where an error in the
    // interpolation range would show most.
    for (const int32_t x : {0, 300, 1111, 2047}) {
        for (const int32_t y : {0, 517, 1536, 2047}) points += " " + std::to_string(x) + "," + std::to_string(y);
    }
    std::istringstream expected(Slurp(Script("alu_gradient.py") + " 0.25" + points));
    int32_t checked = 0;
    // The script prints x, y and three colour values per point. The loop ends at the first failed
    // read, so empty or broken output checks fewer points without failing here; the count of 16
    // after the loop catches that.
    for (int32_t x, y, r, g, b; expected >> x >> y >> r >> g >> b; ++checked) {
        const test::Pixel p = test::At(pixels, kSide, x, y);
        EXPECT_NEAR(p[0], r, 3) << x << "," << y;
        EXPECT_NEAR(p[1], g, 3) << x << "," << y;
        EXPECT_NEAR(p[2], b, 3) << x << "," << y;
    }
    EXPECT_EQ(checked, 16);
}

TEST_F(GpuScenesGL, StateChangeMakesTenPassesOfTenSphereDrawsOverFiveTinyTargets)
{
    StateChangeTest test(nullptr, 2);
    ASSERT_TRUE(test.SetUp());
    Attach(test);
    for (int32_t n = 0; n < StateChangeTest::kTargets; ++n) {
        const Texture_OGL* colour = test.Target(n)->GetColourTexture(0);
        ASSERT_NE(colour, nullptr) << n;
        // The sides double from 2 to 32: 2, 4, 8, 16, 32. Targets this small keep the pixel work
        // low beside the 100 draws.
        EXPECT_EQ(colour->GetDesc().width, 2 << n);
        EXPECT_EQ(colour->GetDesc().height, 2 << n);
    }
    EXPECT_EQ(test.Mesh().vertexCount, 3542);
    EXPECT_EQ(test.Mesh().indexCount, 21240);
    EXPECT_EQ(test.Mesh().vertexStride, 28);

    // The lists in their order: depth-stencil 0, 2, 4, 5, 6; blend 0, 1, 2, 3, 5, 7, 8, 10, 11, 12,
    // 13; rasterizer 0 .. 3.
    const DefaultRenderStates& d = *GetDefaultRenderStates();
    // The states are compared by address, so a pass has to use the shared default objects
    // themselves; an equal copy would fail.
    const DepthStencilState* depth[] = {&d.m_defaultDepthStencil, &d.m_depthGreaterDepthStencil,
                                        &d.m_depthReadOnlyDepthStencil, &d.m_depthWriteOnlyDepthStencil,
                                        &d.m_depthDisabledDepthStencil};
    const BlendState* blend[] = {&d.m_opaqueBlend,         &d.m_alphaToCoverageBlend,   &d.m_alphaBlend,
                                 &d.m_alphaBlendAlphaToCoverage, &d.m_alphaBlendAlt, &d.m_premultipliedRedBlend,
                                 &d.m_noColourWriteBlend,  &d.m_writeRedBlend,          &d.m_writeGreenBlend,
                                 &d.m_writeBlueBlend,      &d.m_writeAlphaBlend};
    const RasterizerState* raster[] = {&d.m_defaultRasterizer, &d.m_wireframeRasterizer, &d.m_cullBackRasterizer,
                                       &d.m_noCullRasterizer};
    std::vector<bool> targetUsed(5), depthUsed(5), rasterUsed(4);
    // Each list is stepped through with its own length. Pass 7, for example, takes target 7 % 5 =
    // 2, depth-stencil entry 2, blend entry 7 % 11 = 7 and rasterizer entry 7 % 4 = 3. Target and
    // depth-stencil move together because both lists have five entries.
    for (int32_t k = 0; k < StateChangeTest::kPasses; ++k) {
        const StateChangeTest::Pass pass = test.PassStates(k);
        EXPECT_EQ(pass.target, k % 5) << k;
        EXPECT_EQ(pass.depthStencil, depth[k % 5]) << k;
        EXPECT_EQ(pass.blend, blend[k % 11]) << k;
        EXPECT_EQ(pass.rasterizer, raster[k % 4]) << k;
        // Ten passes reach blend entries 0 to 9 of eleven, so the last one is left over. More
        // passes or a shorter list would change that.
        EXPECT_NE(pass.blend, &d.m_writeAlphaBlend) << "blend state 13 is never drawn with";
        targetUsed[pass.target] = depthUsed[k % 5] = rasterUsed[k % 4] = true;
    }
    EXPECT_EQ(targetUsed, std::vector<bool>(5, true));
    EXPECT_EQ(depthUsed, std::vector<bool>(5, true));
    EXPECT_EQ(rasterUsed, std::vector<bool>(4, true));

    // 100 draws of 21240 indices, every frame anew.
    for (int32_t frame = 0; frame < 2; ++frame) {
        const FrameCounts counts = Frame(test);
        EXPECT_EQ(counts.draws, 100u);
        // 21240 indices are 7080 triangles: 60 in each of the two fans and 58 bands of 120.
        EXPECT_EQ(counts.triangles, 100u * 7080u);
    }
    test.TearDown();
    EXPECT_EQ(test.PassStates(0).blend, nullptr) << "the lists are emptied";
    // The handle itself is still valid after TearDown and can be dereferenced; only its texture is
    // gone.
    EXPECT_EQ(test.Target(0)->GetColourTexture(0), nullptr);
    EXPECT_EQ(test.Mesh().indexCount, 0);
    // Run after TearDown has to be harmless. The mesh counts are 0 and the states null, and the
    // frame must record no draw at all.
    EXPECT_EQ(Frame(test).draws, 0u);
}

TEST_F(GpuScenesGL, TextureUploadReplacesTheWholeTextureFromItsZeroedBufferWithoutADraw)
{
    TextureUploadTest test(nullptr, 2);
    ASSERT_TRUE(test.SetUp());
    Attach(test);
    Texture2D_OGL& texture = test.Texture();
    ASSERT_TRUE(texture.IsCreated());
    EXPECT_EQ(texture.GetDesc().width, 1024);
    EXPECT_EQ(texture.GetDesc().format, 7);
    // The texture painted white first: after a frame every texel holds the staging buffer's zeros.
    const std::vector<uint8_t> white(size_t(1024) * 1024 * 4, 0xFF);
    texture.UpdateRegion(0, 0, 0, 1024, 1024, PixelFormat(7), white.data());
    // A second target wrapped around the scene's texture, because the readback helper reads
    // targets, not textures.
    RenderTargetHandle view = MakeSharedRenderTarget();
    ASSERT_TRUE(view->CreateFromTextures({&texture}, nullptr, 0, 0, 0).value);
    // Proves that the white really arrived. Otherwise the zeros found later could be what the
    // texture held from its creation instead of the frame's upload.
    ASSERT_EQ(test::ReadTarget(Context(), view.get(), 1024, 1024)[0], (test::Pixel{255, 255, 255, 255}));
    const FrameCounts counts = Frame(test);
    EXPECT_EQ(counts.draws, 0u);
    const std::vector<test::Pixel> texels = test::ReadTarget(Context(), view.get(), 1024, 1024);
    size_t nonZero = 0;
    // Counts the texels that differ instead of asserting on each, so a failure gives one number
    // and not up to a million messages.
    for (const test::Pixel& p : texels) nonZero += p != test::Pixel{0, 0, 0, 0};
    EXPECT_EQ(nonZero, 0u);
    // The view was made over a texture that the scene owns, so it goes while that texture still
    // exists.
    view.reset();
}

// The device as the capability probe reported it, put back afterwards.
struct VendorFixture {
    // The old values are saved in the initialiser list, before the body overwrites them. The
    // vendor sits on the device, the family on the main context's immediate context.
    VendorFixture(GpuVendor vendor, int32_t family)
        : savedVendor(GetRenderDevice()->m_gpuVendor), savedFamily(Immediate().m_gpuFamily)
    {
        GetRenderDevice()->m_gpuVendor = vendor;
        Immediate().m_gpuFamily = family;
    }
    // Restoring in the destructor also covers a case that leaves early, so a faked device does not
    // leak into later tests.
    ~VendorFixture()
    {
        GetRenderDevice()->m_gpuVendor = savedVendor;
        Immediate().m_gpuFamily = savedFamily;
    }
    static ImmediateRenderContext_OGL_CGL& Immediate() { return GetRenderDevice()->GetMainContext()->Immediate(); }
    GpuVendor savedVendor;
    int32_t savedFamily;
};

TEST_F(GpuScenesGL, TextureSamplingDrawsFiftySpheresUnlessTheDeviceIsAnAmdOfFamilyThreeOrBelow)
{
    TextureSamplingTest test(nullptr, 2);
    ASSERT_TRUE(test.SetUp());
    Attach(test);
    EXPECT_EQ(test.Mesh().vertexStride, 76);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(test.Texture(i).IsCreated());
        EXPECT_EQ(test.Texture(i).GetDesc().width, 1024);
    }
    struct Case {
        GpuVendor vendor;
        int32_t family;
        uint32_t draws;
        int32_t finalScore;  // of a record that held 37
    };
    // AMD families 3 and 4 sit on either side of the limit. Intel with family 2 shows that a low
    // family alone does not skip the scene.
    const Case cases[] = {
        {GpuVendor::Other, 0, 50, 37},
        {GpuVendor::Amd, 3, 0, 10},
        {GpuVendor::Amd, 4, 50, 37},
        {GpuVendor::Intel, 2, 50, 37},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so both Frame and OnFinished see the faked device and
        // the next case starts from the real one.
        const VendorFixture fixture(c.vendor, c.family);
        const FrameCounts counts = Frame(test);
        EXPECT_EQ(counts.draws, c.draws) << int(c.vendor) << " family " << c.family;
        EXPECT_EQ(counts.triangles, c.draws * 7080u);
        GpuTestResultData record;
        // A value other than the skipped score of 10, so a kept score and a replaced one can be
        // told apart.
        record.score = 37;
        test.OnFinished(record);
        EXPECT_EQ(record.score, c.finalScore) << int(c.vendor) << " family " << c.family;
    }
}

TEST_F(GpuScenesGL, TheScenesComeInTheRunOrderWithABudgetOfTwoSecondsAndEmptyTexts)
{
    const std::vector<std::unique_ptr<GpuTestBase>> tests = MakeGpuTestScenes(nullptr);
    std::vector<int32_t> ids;
    for (const std::unique_ptr<GpuTestBase>& test : tests) {
        ids.push_back(test->Id());
        EXPECT_EQ(test->TimeBudget(), 2);
        EXPECT_EQ(test->State(), -1);
        EXPECT_TRUE(test->Info().name.empty() && test->Info().description.empty() && test->Info().extra.empty());
        // Nothing but MakeGpuTestScenes has run, so a scene is registered for device events from
        // its construction, before any SetUp.
        EXPECT_TRUE(GetRenderDevice()->IsDeviceListenerRegistered(test.get()));
        EXPECT_EQ(test->GetGroup(), 1);
    }
    // The run order is deliberately compared unsorted: it differs from the order of the ids, by
    // which the result records are sorted.
    EXPECT_EQ(ids, (std::vector<int32_t>{256, 260, 259, 258, 261}));
}

TEST_F(GpuScenesGL, ADeviceResetMakesTheScenesResourcesAgain)
{
    StateChangeTest states(nullptr, 2);
    ALUPerfTest alu(nullptr, 2);
    ASSERT_TRUE(states.SetUp());
    ASSERT_TRUE(alu.SetUp());
    // The two scenes take different paths. This one loses its resources and then gets them back;
    // the other is reset twice with no loss before it, and has to end up with a usable program all
    // the same.
    states.OnDeviceLost();
    EXPECT_EQ(states.Target(4)->GetColourTexture(0), nullptr);
    EXPECT_EQ(states.Mesh().indexCount, 0);
    states.OnDeviceReset(1);
    alu.OnDeviceReset(0);
    alu.OnDeviceReset(1);
    ASSERT_NE(states.Target(4)->GetColourTexture(0), nullptr);
    EXPECT_EQ(states.Target(4)->GetColourTexture(0)->GetDesc().width, 32);
    EXPECT_EQ(states.Mesh().indexCount, 21240);
    // The reset makes the program anew, so it needs the same wait as after SetUp.
    alu.Program().WaitUntilReady();
    EXPECT_TRUE(alu.Program().IsReady());
    Attach(alu);
    FrameClock::UpdateAt(1'250'000'000ull);
    EXPECT_EQ(Frame(alu).draws, 1u);
    // At the centre of the target green is about half of 255, which shows that the remade program
    // and buffers really draw the gradient and are not merely present.
    EXPECT_NEAR(test::At(Pixels(), kSide, 1024, 1024)[1], 128, 3);
}

TEST_F(GpuScenesGL, AMeshOfIndexTypeMinusOneHasAnEmptyIndexBuffer)
{
    const float vertices[3][7] = {};
    struct Case {
        int32_t type;
        uint32_t size;
    };
    for (const Case& c : {Case{-1, 0}, Case{GL_UNSIGNED_BYTE, 1}, Case{GL_UNSIGNED_SHORT, 2}, Case{GL_UNSIGNED_INT, 4}}) {
        EXPECT_EQ(GpuTestMesh::IndexSize(c.type), c.size) << c.type;
        GpuTestMesh mesh;
        // Twelve bytes, enough for three entries of the widest type. The narrower types need only
        // the first 3 or 6 of them, and what the values mean then does not matter, as nothing is
        // drawn.
        const uint32_t indices[3] = {0, 1, 2};
        EXPECT_TRUE(mesh.Create(vertices, 28, 3, indices, c.type, 3));
        EXPECT_EQ(mesh.vertexBuffer.m_size, 84u);
        // 0, 3, 6 and 12 bytes for the four types. With type -1 Create still succeeds, although
        // index data and a count of 3 were passed.
        EXPECT_EQ(mesh.indexBuffer.m_size, 3u * c.size) << c.type;
        mesh.Release();
        EXPECT_EQ(mesh.vertexCount, 0);
        EXPECT_EQ(mesh.indexCount, 0);
        // The name reads 0 as soon as Release returns, even though the GL object is deleted later
        // on the render thread.
        EXPECT_EQ(mesh.vertexBuffer.m_name, 0u);
    }
}

TEST(GpuTestSphere, SixtyBySixtyHasUnitVerticesAndTheIndexListOfTheThreeRules)
{
    // Filled with 9 so that a vertex the generator leaves unwritten fails the length check below:
    // (9, 9, 9) has a length of about 15.6.
    std::vector<float> positions(size_t(kGpuTestSphereVertices) * 3, 9.0f);
    GenerateSphereMesh(positions.data(), nullptr, nullptr, 12, 60, 60);
    // 59 rings of 60 vertices and the two poles: 59 x 60 + 2 = 3542.
    EXPECT_EQ(SphereMeshCounts::VertexCount(60, 60), 3542u);
    for (size_t v = 0; v < size_t(kGpuTestSphereVertices); ++v) {
        const float* p = &positions[v * 3];
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 1e-5) << v;
    }
    EXPECT_EQ(positions[1], 1.0f);
    // Vertex 0 is the top pole and vertex 3541 the bottom one. The index list relies on this order
    // for its two fans.
    EXPECT_EQ(positions[3541 * 3 + 1], -1.0f);
    EXPECT_EQ(positions[0], 0.0f);
    EXPECT_EQ(positions[3541 * 3 + 2], 0.0f);

    const std::vector<uint32_t> indices = BuildGpuTestSphereIndices();
    ASSERT_EQ(indices.size(), 21240u);
    const std::string file = testing::TempDir() + "/sphere_indices.txt";
    // The script writes its list to the file named in the argument; the quotes keep a temporary
    // path with spaces in one piece. A failed script stops the case here, before a missing or
    // stale file is read.
    ASSERT_EQ(std::system((Script("sphere_indices.py") + " '" + file + "'").c_str()), 0);
    std::ifstream in(file);
    std::vector<uint32_t> expected;
    for (uint32_t v; in >> v;) expected.push_back(v);
    // Compares order as well as content, so the same triangles listed in another sequence or
    // started from another corner would fail.
    EXPECT_EQ(indices, expected);
    for (size_t t = 0; t < indices.size(); t += 3) {
        EXPECT_LT(std::max({indices[t], indices[t + 1], indices[t + 2]}), 3542u) << t;
        EXPECT_TRUE(indices[t] != indices[t + 1] && indices[t + 1] != indices[t + 2] && indices[t] != indices[t + 2])
            << "degenerate triangle at " << t;
    }
}

}  // namespace
}  // namespace mrv
