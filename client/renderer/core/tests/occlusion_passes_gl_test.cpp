// The occlusion passes on Mesa: the full-screen pass base's quad layout through loss and reset,
// the depth downsample into the occlusion read-back (bytes and decoded grid against
// occlusion_pass_reference.py, single- and multisampled sources), the geometry occlusion pass's
// clears and paired filtering, the occlusion depth pass's targets per query mode and its
// maximum depth, and the renderer's pass table.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/DepthDownsamplePass.h"
#include "client/renderer/core/FullscreenPass.h"
#include "client/renderer/core/GeometryOcclusionPass.h"
#include "client/renderer/core/OcclusionDepthPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"

namespace mrv {
namespace {

// Drives the occlusion passes on a real device and compares what they leave in targets, queues and
// read-back buffers with values computed by a Python script or written out by hand. Most tests
// share a fixture that makes a bare renderer with a fixed frame number and a 64 by 48 drawable,
// then call a pass in the order PrepareFrame, BeginFrame, PrepareWork, Render, EndFrame and read
// the results afterwards. Frame stamps, the published grid and the culling switch are state that
// outlives a call, so tests set them after PrepareFrame or restore them at the end. Helper classes
// supply quads, depth images and counted draw items.
constexpr int32_t kGridWidth = 192, kGridHeight = 108;

// Runs the reference script and returns what it printed. A non-zero exit is recorded as a failure
// but does not stop the caller, which still gets the text; callers therefore check the number of
// values or rows they parsed before trusting them. The mode is appended without quoting, so "quad
// 0.2" carries its parameter along.
std::string Reference(const std::string& mode) {
    int status = -1;
    const std::string out = test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/occlusion_pass_reference.py " + mode, &status);
    EXPECT_EQ(status, 0) << mode;
    return out;
}

// The smallest concrete pass: it draws nothing and exists so that the base class's quad layout and
// device callbacks can be examined by themselves.
class QuadPass final : public FullscreenPass {
public:
    QuadPass() : FullscreenPass(kPassSsao) {}
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}
};

// Checks the layout of one full-screen quad vertex: three position floats at offset 0 and two
// texture coordinates at offset 12, which makes a stride of 12 + 8 = 20 bytes in one stream. An
// ASSERT in here leaves this helper only, so the calling test carries on after a failure.
void ExpectQuadLayout(const VertexLayout& layout) {
    ASSERT_EQ(layout.m_attributes.size(), 2u);
    EXPECT_EQ(layout.m_streamCount, 1u);
    EXPECT_EQ(layout.m_strides[0], 20u);
    EXPECT_NE(layout.m_hash, 0u);
    const struct {
        const char* name;
        uint32_t components, semantic, offset;
    } expected[] = {{"aVertexPosition", 3, 0, 0}, {"aTextureUV", 2, 5, 12}};
    ASSERT_EQ(layout.m_offsets.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const VertexAttribute& a = layout.m_attributes[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(a.name, expected[i].name);
        EXPECT_EQ(a.stream, 0u);
        // The format lookup is checked for null first because the next two lines dereference its
        // result.
        ASSERT_NE(GetVertexFormatInfo(a.format), nullptr);
        EXPECT_EQ(GetVertexFormatInfo(a.format)->componentType, uint32_t(GL_FLOAT));
        EXPECT_EQ(GetVertexFormatInfo(a.format)->components, expected[i].components);
        EXPECT_EQ(a.semantic, expected[i].semantic);
        EXPECT_EQ(layout.m_offsets[i], expected[i].offset);
    }
}

// Uses no fixture on purpose, as it needs the state before a device exists; the first assertion
// guards that premise. The layout is still built, for a count of two contexts, but the pass is not
// registered for device callbacks.
TEST(FullscreenPassWithoutDevice, TheLayoutIsSizedForTwoContexts) {
    ASSERT_EQ(GetRenderDevice(), nullptr);
    QuadPass pass;
    ExpectQuadLayout(pass.quadLayout);
    EXPECT_EQ(pass.quadLayoutContexts, 2u);
    EXPECT_FALSE(pass.IsRegistered());
    EXPECT_EQ(pass.quadTransform, Matrix4x4::Identity());
}

class OcclusionPassesGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        // The renderer is given the address of the member, not its value, so a test that uses
        // frame sees the same number the renderer does. The member has to stay alive as long as
        // the renderer.
        renderer->SetFrameNumberSource(&frame);
        // The frame targets the renderer makes take this size, which is why later tests read 64 by
        // 48 pixels and set viewports of that size.
        renderer->SetRenderSizeSource([] {
            RenderSizeSource source;
            source.drawableWidth = 64;
            source.drawableHeight = 48;
            return source;
        });
    }
    // Releases the renderer here, while the frame member it points at still exists, instead of
    // leaving it to the fixture's destructor.
    void TearDown() override { renderer.reset(); }

    std::unique_ptr<SceneRenderer> renderer;
    int32_t frame = 100;
};

// Walks the layout through the device callbacks. Loss and reset phase 0 both empty it, phase 1
// builds it, and phase 2 leaves it as it finds it, whether built or empty. The hash taken at the
// start has to come back after phase 1, which shows the rebuilt layout is the same one.
TEST_F(OcclusionPassesGL, TheQuadLayoutFollowsLossAndResetPhases) {
    QuadPass pass;
    ExpectQuadLayout(pass.quadLayout);
    EXPECT_TRUE(pass.IsRegistered());
    EXPECT_EQ(pass.GetGroup(), kDeviceGroupDefault);
    EXPECT_GE(pass.quadLayoutContexts, 1u);
    const uint32_t hash = pass.quadLayout.m_hash;
    pass.OnDeviceReset(2);
    EXPECT_EQ(pass.quadLayout.m_hash, hash) << "phase 2 changes nothing";
    EXPECT_EQ(pass.quadLayout.m_streamCount, 1u);
    pass.OnDeviceLost();
    EXPECT_EQ(pass.quadLayout.m_streamCount, 0u);
    EXPECT_EQ(pass.quadLayout.m_hash, 0u);
    EXPECT_EQ(pass.quadLayoutContexts, 0u);
    pass.OnDeviceReset(2);
    EXPECT_EQ(pass.quadLayout.m_streamCount, 0u) << "phase 2 builds nothing either";
    pass.OnDeviceReset(1);
    ExpectQuadLayout(pass.quadLayout);
    EXPECT_EQ(pass.quadLayout.m_hash, hash);
    EXPECT_GE(pass.quadLayoutContexts, 1u);
    pass.OnDeviceReset(0);
    EXPECT_EQ(pass.quadLayout.m_streamCount, 0u);
}

// One cell of the reference: its candidate packings (high, low) and decoded grid values.
struct Cell {
    // Count says how many of the two places in each array are filled. A cell may have two accepted
    // packings, and the tests take a match with either.
    int row = 0, column = 0, count = 0;
    int high[2] = {}, low[2] = {};
    double grid[2] = {};
};

struct DownsampleReference {
    std::vector<float> depths;
    std::vector<Cell> cells;
};

// Parses the script's output: the first line is the whole depth image, and each line after it is
// one cell. No sizes are checked here; the test asserts that both lists hold 192 * 108 = 20736
// elements.
DownsampleReference LoadDownsampleReference() {
    DownsampleReference reference;
    std::istringstream in(Reference("downsample"));
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    // Stops at the first failed read, which is the end of that line, so the cells that follow are
    // not swallowed as depths.
    for (float d; first >> d;) reference.depths.push_back(d);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Cell cell;
        fields >> cell.row >> cell.column >> cell.count;
        // The high and low pairs of all candidates come first on the line and the grid values
        // after them, so two loops are needed. With a count of 2 the line reads: row, column,
        // count, high, low, high, low, grid, grid.
        for (int k = 0; k < cell.count; ++k) fields >> cell.high[k] >> cell.low[k];
        for (int k = 0; k < cell.count; ++k) fields >> cell.grid[k];
        reference.cells.push_back(cell);
    }
    return reference;
}

// The reference image as the depth of a target of `samples` samples: an R32F texture of the
// depths drawn into a 32-bit float depth by a program that writes each texel as the fragment's
// depth.
class DepthImage {
public:
    DepthImage(const std::vector<float>& depths, int32_t samples, const VertexLayout& layout,
               const VertexBuffer_OGL& quad) {
        // Failures in this constructor are EXPECTs, since gtest's ASSERT returns from the function
        // and cannot be used in a constructor. A failed step is reported and the rest still runs.
        TextureDesc source;
        source.width = kGridWidth;
        source.height = kGridHeight;
        source.format = 11;  // R32F
        EXPECT_TRUE(m_source.CreateGL(source, depths.data()));
        // The colour and depth descriptions are copied from the source's, so all three share one
        // size. The fragment shader relies on it: it fetches the texel whose coordinates equal the
        // pixel's, with no filtering or scaling.
        TextureDesc colour = source;
        colour.format = 7;
        // Set after the copy, so the source image stays single-sampled while colour and, through
        // the next copy, depth get the requested count. With 4 samples the fragment's one depth
        // value goes to each sample it covers, so each sample of a pixel holds the same reference
        // depth.
        colour.samples = samples;
        TextureDesc depth = colour;
        depth.format = 10;  // D32F
        target = MakeSharedRenderTarget();
        EXPECT_TRUE(target->Create("DepthImage", samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, &colour, 1,
                                   &depth, 0)
                        .value);
        // Passes the quad's x and y straight through as clip coordinates, so four strip vertices
        // cover the target. The texture coordinate is declared to go with the pass's layout but is
        // not read.
        const std::string vertex = BuildGLSLHeader(GL_VERTEX_SHADER).str() +
                                   "attribute vec3 aVertexPosition;\nattribute vec2 aTextureUV;\n"
                                   "void main()\n{\n    gl_Position = vec4(aVertexPosition.xy, 0.0, 1.0);\n}\n";
        const std::string fragment = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                                     "uniform highp sampler2D uImage;\n"
                                     "void main()\n{\n"
                                     "    gl_FragDepth = texelFetch(uImage, ivec2(gl_FragCoord.xy), 0).r;\n"
                                     "    gl_FragColor = vec4(0.0);\n}\n";
        EXPECT_TRUE(m_program.CreateFromSource(vertex, fragment, layout, 0)) << m_program.GetLastError();
        m_program.WaitUntilReady();
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, &quad);
        RenderStateSet* set = item.GetStateSet();
        set->m_program = &m_program;
        set->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        // The target is not cleared beforehand, so its old depth is unknown. GL writes depth only
        // while the depth test is on, hence a test that passes for each fragment instead of a
        // disabled one.
        set->m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
        AddTexture(*set, 0, &m_source, m_program.GetUniformLocation(UniformName("uImage")),
                   &GetDefaultRenderStates()->m_pointClampSampler);
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        EXPECT_TRUE(context.BeginFrame());
        context.DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
        context.EndFrame();
        // Drops what the local item refers to once the frame is closed.
        item.Reset();
    }

    RenderTargetHandle target;

private:
    // The source texture and the program are members, so they stay alive with the image and are
    // not destroyed when the constructor that draws with them returns.
    Texture2D_OGL m_source{"DepthImageSource"};
    ShaderProgram_OGL m_program{"DepthImageFill"};
};

class DownsampleGL : public OcclusionPassesGL, public ::testing::WithParamInterface<int32_t> {};

// Read-back bytes of one drawn frame, after as many frames as the ring needs.
std::vector<uint8_t> ReadBack(AsyncReadback_OGL& readback, RenderDevice_OGL& device, uint32_t& format) {
    // Runs empty frames until the result is ready, giving up after ten so that a read-back which
    // never completes fails the test instead of hanging it. NotifyEndFrame follows each EndFrame
    // because the read-back counts on frames passing.
    DeferredRenderContext_OGL& context = *device.GetMainContext();
    for (int frames = 0; frames < 10 && !readback.IsResultReady(); ++frames) {
        EXPECT_TRUE(context.BeginFrame());
        context.EndFrame();
        device.NotifyEndFrame();
    }
    EXPECT_TRUE(readback.IsResultReady());
    ReadbackResult result;
    bool got = false;
    // The result is fetched inside work handed to the context. Capturing locals by reference is
    // fine here because the call waits for that work to finish.
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) { got = readback.GetResult(result); }).value);
    EXPECT_TRUE(got);
    // An empty vector makes the caller's size assertion fail, so no garbage is compared.
    if (!got) return {};
    format = result.format;
    // Copies the bytes out, since the result holds only a pointer to them.
    return std::vector<uint8_t>(result.data, result.data + result.size);
}

// Follows one depth image the whole way: drawn into a depth target, downsampled by the pass into
// the read-back, fetched as bytes, compared with the reference packing, then decoded into the grid
// and compared again. It runs with a single-sampled and a four-sampled source; a driver without
// the read-back, or without multisample textures for the second, skips.
TEST_P(DownsampleGL, TheReadBackHoldsTheReferencePackingAndDecodesToItsGrid) {
    const int32_t samples = GetParam();
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    if (samples > 1 && !s_device->m_hasMultisampleTextures) GTEST_SKIP() << "no multisample textures";
    const DownsampleReference reference = LoadDownsampleReference();
    // Both sizes are checked before anything is drawn, so a script that failed or printed too
    // little stops the test here and the image upload does not read past the vector.
    ASSERT_EQ(reference.depths.size(), size_t(kGridWidth * kGridHeight));
    ASSERT_EQ(reference.cells.size(), size_t(kGridWidth * kGridHeight));

    DepthDownsamplePass& pass = renderer->DepthDownsample();
    DepthImage image(reference.depths, samples, pass.quadLayout, pass.blitter.GetPlainBuffer());
    Texture_OGL* depth = image.target->GetDepthTexture();
    ASSERT_NE(depth, nullptr);
    ASSERT_EQ(depth->GetDesc().samples, samples);

    MainGeometryPass& main = renderer->MainPass();
    ASSERT_NE(main.readback, nullptr);
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.SetEnabled(EFFECT_VIEWPORTLOOKUPSCALE, true);
    // Multisampling is switched on for both sample counts on purpose. The pass has to take that
    // effect into account only when its source really has several samples, which is checked after
    // the draw.
    effects.SetEnabled(EFFECT_MSAA, true);
    // A size unlike the source's and the read-back's, so that it can be told afterwards whether
    // the pass put the caller's value back.
    ViewportLookupScale::SetViewportSize(effects, 640.0f, 360.0f);
    RenderViewDesc view;
    // A slot is read back as many issues later as the ring has slots: every slot gets the image.
    for (int32_t i = 0; i < GeometryPass::kReadbackSlots; ++i) {
        ASSERT_TRUE(Context().BeginFrame());
        ASSERT_TRUE(main.RecordOcclusionReadback(*renderer, effects, view, nullptr, depth));
        // The copy is issued inside the frame, after the draw that fills the slot; NotifyEndFrame
        // then closes the frame for the device.
        main.readback->IssueReadback();
        Context().EndFrame();
        s_device->NotifyEndFrame();
    }

    auto& lookup = static_cast<ViewportLookupScale&>(effects.GetBlock(EFFECT_VIEWPORTLOOKUPSCALE));
    EXPECT_EQ(lookup.Size(), (std::array<float, 2>{640.0f, 360.0f})) << "the size before the draw is back";
    EXPECT_EQ(pass.sourceDepth, depth);
    EXPECT_EQ(pass.usedEffects.Test(EFFECT_MSAA), samples > 1);
    EXPECT_TRUE(pass.usedEffects.Test(EFFECT_VIEWPORTLOOKUPSCALE));

    // The program the pass drew with: one read-back texel.
    const EffectMask requested = effects.EnabledMask() & pass.usedEffects;
    ShaderProgramEntryPtr entry = renderer->Shaders().GetProgram(24, &effects, requested.words, &pass.quadLayout, 0, -1);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->program.GetState(), ProgramState::Ready) << entry->program.GetLastError();
    // Starts at zero, so a uniform that could not be read fails the comparison.
    float texel[2] = {};
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        const GLuint name = entry->program.GetProgramName();
                        glGetUniformfv(name, glGetUniformLocation(name, "uTexelSize"), texel);
                    })
                    .value);
    // One read-back texel holds two neighbouring cells, so the image is 192 / 2 = 96 texels wide
    // but keeps all 108 rows.
    EXPECT_FLOAT_EQ(texel[0], 1.0f / 96.0f);
    EXPECT_FLOAT_EQ(texel[1], 1.0f / 108.0f);

    uint32_t format = 0;
    const std::vector<uint8_t> bytes = ReadBack(*main.readback, *s_device, format);
    ASSERT_EQ(bytes.size(), size_t(96 * 108 * 4));
    // The driver may deliver the bytes in either channel order; the table below maps red, green,
    // blue and alpha to their place in both.
    const bool swapped = format == GeometryPass::kReadbackFormatBGRA;
    // Byte places of red, green, blue and alpha.
    const int place[4] = {swapped ? 2 : 0, 1, swapped ? 0 : 2, 3};
    int mismatches = 0;
    for (const Cell& cell : reference.cells) {
        // Finds the cell's texel and byte pair. Row 2, column 5 sits in texel 2 of its row, at
        // byte (2 * 96 + 2) * 4 = 776. The column is odd, so its high part is blue and its low
        // part alpha: bytes 778 and 779, or 776 and 779 when red and blue are swapped. An even
        // column uses red and green.
        const size_t at = (size_t(cell.row) * 96 + size_t(cell.column / 2)) * 4;
        const int first = cell.column % 2 == 0 ? 0 : 2;
        const int high = bytes[at + size_t(place[first])];
        const int low = bytes[at + size_t(place[first + 1])];
        bool matched = false;
        for (int k = 0; k < cell.count; ++k) {
            // Compares the pair as one number in steps of the low byte, allowing one step. This
            // also treats a carry as equal: high 2 with low 255 and high 3 with low 0 are both
            // 765, although the bytes look far apart.
            matched = matched || std::abs((high * 255 + low) - (cell.high[k] * 255 + cell.low[k])) <= 1;
        }
        // Counts each mismatch but prints only the first ten, so a wholly wrong image does not
        // flood the log. The total is checked after the loop.
        if (!matched && ++mismatches <= 10) {
            ADD_FAILURE() << "cell (" << cell.row << ", " << cell.column << "): " << high << " " << low
                          << ", expected " << cell.high[0] << " " << cell.low[0];
        }
    }
    EXPECT_EQ(mismatches, 0);

    // Feeds the same bytes to the decoder, with the channel order found above. The checks after it
    // use the decode buffer, which has one float for each of the 192 by 108 cells.
    main.grid.DecodeReadback(bytes.data(), swapped, uint32_t(frame));
    EXPECT_EQ(main.grid.lastAcceptedFrame, uint32_t(frame)) << "a ramp and a step are published";
    const float* decoded = reinterpret_cast<const float*>(main.grid.decodeBuffer.Data());
    mismatches = 0;
    for (const Cell& cell : reference.cells) {
        const float got = decoded[size_t(cell.row) * kGridWidth + size_t(cell.column)];
        bool matched = false;
        // The allowed difference is 2 / (254 * 255), about 0.000031, and again either candidate
        // will do.
        for (int k = 0; k < cell.count; ++k) matched = matched || std::abs(got - cell.grid[k]) <= 2.0 / (254.0 * 255.0);
        if (!matched && ++mismatches <= 10) {
            ADD_FAILURE() << "grid (" << cell.row << ", " << cell.column << "): " << got << ", expected "
                          << cell.grid[0];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, DownsampleGL, ::testing::Values(1, 4));

// Without a source depth the pass has to leave its target alone, so the red clear must survive in
// each of the 64 pixels. Asking the main pass for a read-back without a depth must be refused as
// well and must not leave a source behind in the shared downsample pass.
TEST_F(OcclusionPassesGL, WithoutASourceNothingIsDrawnOrReadBack) {
    DepthDownsamplePass& pass = renderer->DepthDownsample();
    RenderTargetHandle target = test::MakeTarget(8, 8, 7);
    ASSERT_TRUE(Context().BeginFrame());
    Context().ClearRenderTargetColour(target.get(), 1.0f, 0.0f, 0.0f, 1.0f);
    pass.sourceDepth = nullptr;
    RenderItem item;
    SetRenderTarget(*item.GetTargetSetup(), target.get());
    RenderViewDesc view;
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, nullptr);
    Context().EndFrame();
    item.Reset();
    for (const test::Pixel& p : test::ReadTarget(Context(), target.get(), 8, 8)) {
        EXPECT_EQ(p, (test::Pixel{255, 0, 0, 255}));
    }
    MainGeometryPass& main = renderer->MainPass();
    EXPECT_FALSE(main.RecordOcclusionReadback(*renderer, renderer->EffectBlocks(), view, nullptr, nullptr));
    EXPECT_EQ(pass.sourceDepth, nullptr);
    // Loss drops the source and the geometry; reset builds the layout again.
    pass.sourceDepth = target->GetColourTexture(0);
    pass.OnDeviceLost();
    EXPECT_EQ(pass.sourceDepth, nullptr);
    EXPECT_EQ(pass.quadGeometry.m_vertexLayout, nullptr);
    pass.OnDeviceReset(1);
    ExpectQuadLayout(pass.quadLayout);
}

// Depth (and stencil) of a target's framebuffer, bottom row first.
std::vector<float> ReadDepth(DeferredRenderContext_OGL& context, const RenderTarget_OGL& target, int32_t w,
                             int32_t h) {
    // Returns w * h floats, with pixel (x, y) at index y * w + x. It suits single-sampled targets,
    // because GL cannot read pixels directly from a multisampled framebuffer.
    std::vector<float> depths(size_t(w * h));
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                        gl.BindFramebuffer(GL_FRAMEBUFFER, target.GetFramebuffer());
                        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                        // The bind above goes straight to GL behind the context's back. Binding
                        // the framebuffer from the context's recorded state again keeps GL and
                        // that record in agreement; otherwise a later draw could land in the wrong
                        // target.
                        gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
                    })
                    .value);
    return depths;
}

int ReadStencil(DeferredRenderContext_OGL& context, const RenderTarget_OGL& target) {
    // Reads the single pixel (1, 1). The start value 0xFF differs from the 7 the tests fill with
    // and the 0 they expect after a clear, so a read that wrote nothing fails instead of passing
    // by chance.
    uint8_t value = 0xFF;
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                        gl.BindFramebuffer(GL_FRAMEBUFFER, target.GetFramebuffer());
                        glPixelStorei(GL_PACK_ALIGNMENT, 1);
                        glReadPixels(1, 1, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
                        // As in ReadDepth, the framebuffer the context believes to be bound is put
                        // back.
                        gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
                    })
                    .value);
    return value;
}

// A colour and depth target of one pixel format each.
RenderTargetHandle MakeDepthTarget(int32_t w, int32_t h, int32_t colourFormat, int32_t depthFormat) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = w;
    colour.height = h;
    colour.format = colourFormat;
    // The depth takes its size from the colour description even when no colour is attached: a
    // colour format of 0 stands for a target with depth alone, and Create then gets a null pointer
    // and a count of 0.
    TextureDesc depth = colour;
    depth.format = depthFormat;
    EXPECT_TRUE(target->Create("PassTest", GL_TEXTURE_2D, colourFormat != 0 ? &colour : nullptr,
                               colourFormat != 0 ? 1 : 0, &depth, 0)
                    .value);
    return target;
}

// Puts known contents in a target so that a later test can tell whether a pass cleared it: white
// colour where there is colour, and the given depth and stencil. It opens and closes a frame of
// its own, so it must not be called between another BeginFrame and EndFrame.
void FillTarget(RenderTarget_OGL* target, float depth, int32_t stencil) {
    DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
    EXPECT_TRUE(context.BeginFrame());
    // GL clears obey the depth and stencil write masks, so a state left by an earlier draw could
    // otherwise block this clear.
    context.SetDepthStencilState(&GetDefaultRenderStates()->m_defaultDepthStencil);
    if (target->GetColourCount() != 0) context.ClearRenderTargetColour(target, 1.0f, 1.0f, 1.0f, 1.0f);
    context.ClearRenderTargetDepthStencil(target, stencil, kClearDepth | kClearStencil, depth);
    context.EndFrame();
}

// The view asks for no clear and a clear depth of 0.25, and the target is filled with 0.25 as
// well. Reading 1.0 everywhere afterwards therefore proves that the pass uses its own clear and
// its own value. Each case is a pair of formats, because the formats decide how the clear colour
// is kept and whether the stencil is cleared with the depth.
TEST_F(OcclusionPassesGL, ThePrePassClearsItsTargetWhateverTheViewAsks) {
    GeometryOcclusionPass& pass = *renderer->GeometryOcclusionPass();
    RenderViewDesc view;
    view.clearFlags = 0;
    view.clearDepth = 0.25f;
    view.viewports.PushBack(Viewport{0, 0, 8, 8});
    RenderItem item;
    // With no target the pass has to decline the work by returning false, and the caller then
    // skips Render.
    pass.depthTarget.reset();
    EXPECT_FALSE(pass.PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr)) << "no target";
    item.Reset();
    const struct {
        int32_t colourFormat, depthFormat;
        float stored[4];  // the clear (0, 0, -1, 0) as the colour format keeps it
        int stencil;      // after the clear; the fill's 7 stays where only depth is cleared
    } cases[] = {
        {16, 12, {0, 0, 0, 1}, -1},
        {1, 14, {0, 0, -1, 0}, 0},
        {1, 15, {0, 0, -1, 0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depthFormat);
        pass.depthTarget = MakeDepthTarget(8, 8, c.colourFormat, c.depthFormat);
        FillTarget(pass.depthTarget.get(), 0.25f, 7);
        // A program left bound by an earlier draw is unbound before the clears.
        ShaderProgram_OGL* earlier = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
        // Both start at values that would fail the checks, so a query that did not run cannot
        // pass: before must become the program's name and after must become 0.
        GLint before = 0, after = -1;
        ASSERT_TRUE(Context().BeginFrame());
        // Inside this lambda c is the context and hides the table case of the same name.
        Context().Run([&](DeferredRenderContext_OGL& c) {
            c.Immediate().UseProgram(earlier);
            glGetIntegerv(GL_CURRENT_PROGRAM, &before);
        });
        EXPECT_TRUE(pass.PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr));
        Context().Run([&](DeferredRenderContext_OGL&) { glGetIntegerv(GL_CURRENT_PROGRAM, &after); });
        Context().EndFrame();
        EXPECT_EQ(before, GLint(earlier->GetProgramName()));
        EXPECT_EQ(after, 0);
        EXPECT_EQ(item.GetTargetSetup()->m_renderTarget, pass.depthTarget.get());
        ASSERT_EQ(item.GetTargetSetup()->m_viewports.Size(), 1u);
        EXPECT_EQ(item.GetTargetSetup()->m_viewports[0].width, 8);
        item.Reset();
        const std::vector<float> colour = test::ReadFloatPixels(Context(), *pass.depthTarget, 8, 8);
        // Samples pixel 9 of the 8-wide image, which is column 1 of row 1, at floats 36 to 39.
        // Where the format cannot hold -1 the stored value is 0, and an absent alpha reads 1.
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(colour[size_t(4 * 9 + k)], c.stored[k]) << "channel " << k;
        for (float d : ReadDepth(Context(), *pass.depthTarget, 8, 8)) ASSERT_FLOAT_EQ(d, 1.0f);
        // A -1 in the table means the stencil is not read for that pair.
        if (c.stencil >= 0) {
            EXPECT_EQ(ReadStencil(Context(), *pass.depthTarget), c.stencil);
        }
    }
    pass.depthTarget.reset();
}

// A world frame lends the pre-pass its scene target: the pass clears and draws into that one and
// leaves its own target as it was; once the frame takes the target back it uses its own again.
TEST_F(OcclusionPassesGL, ThePrePassDrawsIntoTheSceneTargetAFrameLends) {
    GeometryOcclusionPass& pass = *renderer->GeometryOcclusionPass();
    RenderViewDesc view;
    view.viewports.PushBack(Viewport{0, 0, 8, 8});
    // Two targets of identical size and formats, both filled alike, so that what differs after the
    // pass comes from the pass's choice of target.
    const RenderTargetHandle own = MakeDepthTarget(8, 8, 1, 15), lent = MakeDepthTarget(8, 8, 1, 15);
    pass.depthTarget = own;
    for (const RenderTargetHandle& target : {own, lent}) FillTarget(target.get(), 0.25f, 7);
    pass.lentSceneTarget = lent;
    RenderItem item;
    ASSERT_TRUE(Context().BeginFrame());
    EXPECT_TRUE(pass.PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr));
    Context().EndFrame();
    EXPECT_EQ(item.GetTargetSetup()->m_renderTarget, lent.get());
    item.Reset();
    const std::vector<float> cleared = test::ReadFloatPixels(Context(), *lent, 8, 8);
    const std::vector<float> kept = test::ReadFloatPixels(Context(), *own, 8, 8);
    for (int k = 0; k < 4; ++k) {
        // The lent target shows the clear colour (0, 0, -1, 0), while the pass's own one still
        // shows the white fill; the depths tell the same, 1.0 against the untouched 0.25.
        EXPECT_FLOAT_EQ(cleared[size_t(4 * 9 + k)], (std::array<float, 4>{0, 0, -1, 0})[size_t(k)]) << k;
        EXPECT_FLOAT_EQ(kept[size_t(4 * 9 + k)], 1.0f) << "its own target was touched, channel " << k;
    }
    EXPECT_FLOAT_EQ(ReadDepth(Context(), *lent, 8, 8)[9], 1.0f);
    EXPECT_FLOAT_EQ(ReadDepth(Context(), *own, 8, 8)[9], 0.25f);

    // Dropping the loan is all it takes: the next PrepareWork has to choose the pass's own target
    // again with no other call between.
    pass.lentSceneTarget.reset();
    ASSERT_TRUE(Context().BeginFrame());
    EXPECT_TRUE(pass.PrepareWork(item, Context(), renderer->EffectBlocks(), view, nullptr));
    Context().EndFrame();
    EXPECT_EQ(item.GetTargetSetup()->m_renderTarget, own.get());
    item.Reset();
    pass.depthTarget.reset();
}

// The pre-pass scene of occlusion_pass_reference.py: its matrices, model quads and the pixels
// it expects.
struct PrePassScene {
    float view[16] = {}, viewProj[16] = {};
    float scale = 0;
    struct Quad {
        std::string name;
        int16_t corners[4][3] = {};
        int8_t normal[3] = {};
    };
    std::vector<Quad> quads;
    struct Pixel {
        int x = 0, y = 0;
        float colour[3] = {}, depth = 0;
    };
    std::vector<Pixel> pixels;
};

// Reads the script's output line by line; the first word names what the line holds, so the order
// of lines does not matter except within the lists of quads and pixels. A line with another first
// word is ignored, and the test checks the counts afterwards.
PrePassScene LoadPrePassScene() {
    PrePassScene scene;
    std::istringstream in(Reference("prepass"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "view" || kind == "viewproj") {
            for (float& v : kind == "view" ? scene.view : scene.viewProj) fields >> v;
        } else if (kind == "scale") {
            fields >> scene.scale;
        } else if (kind == "quad") {
            PrePassScene::Quad quad;
            fields >> quad.name;
            for (auto& corner : quad.corners) {
                for (int16_t& v : corner) fields >> v;
            }
            for (int8_t& v : quad.normal) {
                // Goes through an int because the stream operator treats int8_t as a character:
                // reading "127" directly would store the code of the digit 1 and leave the rest in
                // the stream.
                int n = 0;
                fields >> n;
                v = int8_t(n);
            }
            scene.quads.push_back(quad);
        } else if (kind == "pixel") {
            PrePassScene::Pixel pixel;
            fields >> pixel.x >> pixel.y;
            for (float& c : pixel.colour) fields >> c;
            fields >> pixel.depth;
            scene.pixels.push_back(pixel);
        }
    }
    return scene;
}

// One quad of the scene in the model layout's two streams (8-byte positions, 24-byte records),
// drawn with program 2 over the template item the pass hands it.
class PrePassQuad final : public DrawItem {
public:
    PrePassQuad(const PrePassScene& scene, const PrePassScene::Quad& quad, ShaderProgram_OGL* program)
        : m_scene(scene), m_program(program) {
        // Lays four vertices out by hand. A position is four 16-bit values with the last left 0,
        // which gives 8 bytes. A 24-byte record has the normal at byte 4, the tangent at 8 and the
        // colour at 12; the other bytes stay 0. The offsets have to agree with the model layout
        // the draw uses.
        int16_t p[4][4] = {};
        uint8_t r[4][24] = {};
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) p[i][k] = quad.corners[i][k];
            const int8_t normal[4] = {quad.normal[0], quad.normal[1], quad.normal[2], 0};
            std::memcpy(r[i] + 4, normal, 4);
            const int8_t tangent[4] = {127, 0, 0, 127};
            std::memcpy(r[i] + 8, tangent, 4);
            const uint8_t colour[4] = {255, 255, 255, 255};
            std::memcpy(r[i] + 12, colour, 4);
        }
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(m_positions.Create(sizeof p, 0, p));
        EXPECT_TRUE(m_records.Create(sizeof r, 0, r));
        EXPECT_TRUE(m_indices.Create(sizeof indices, 0, indices, GL_UNSIGNED_SHORT));
    }
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& base, RenderViewDesc&, int32_t passIndex, EffectBlockSet&) override {
        EXPECT_EQ(passIndex, kPassGeometryOcclusion);
        // Starts from a copy of the pass's item, so target, viewport and the states set by the
        // pass carry over, while the buffers and program set here do not leak into the next entry.
        // The copy is reset after the draw.
        RenderItem item(base);
        const Buffer_OGL* streams[2] = {&m_positions, &m_records};
        item.GetGeometry()->SetVertexBuffers(&ModelVertexLayout::Get(), 2, streams);
        item.GetGeometry()->SetIndexBuffer(&m_indices);
        item.GetStateSet()->m_program = m_program;
        // The quads face either way; the depth test, not the winding, decides what shows.
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        // The matrices and the scale are set for each draw as plain uniforms. That works only
        // while uniform buffers are switched off, as the test arranges before it builds the
        // program.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        SetUniformMatrix4fv(m_program, m_program->GetUniformLocation(UniformName("uModelMatrix")), 1, identity, 1);
        SetUniformMatrix4fv(m_program, m_program->GetUniformLocation(UniformName("uViewMatrix")), 1, m_scene.view, 1);
        SetUniformMatrix4fv(m_program, m_program->GetUniformLocation(UniformName("uViewProjMatrix")), 1,
                            m_scene.viewProj, 1);
        SetUniform1f(m_program, m_program->GetUniformLocation(UniformName("uVertexScale")), m_scene.scale);
        GetRenderDevice()->GetMainContext()->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        item.Reset();
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    // Held by reference and read again at draw time, so the scene has to outlive the queued item.
    const PrePassScene& m_scene;
    ShaderProgram_OGL* m_program;
    VertexBuffer_OGL m_positions, m_records;
    IndexBuffer_OGL m_indices;
};

// Draws a small scene through the pre-pass and compares colour and depth with the reference for
// each pixel the script lists. It shows that the pass clears, that queues 0 and 1 are both drawn,
// and that the depth test keeps the nearest surface whatever the drawing order.
TEST_F(OcclusionPassesGL, ThePrePassDrawsTheNearestSurfacesNormalsAndDepthsIntoTheNormalDepthTarget) {
    if (!s_device->m_hasDepthTextures) GTEST_SKIP() << "no depth textures: the renderer makes no normal-depth target";
    // The view transforms as plain uniforms, so the test sets them itself.
    test::CapabilityOverride buffers(&RenderDevice_OGL::m_hasUniformBuffers, false);
    const PrePassScene scene = LoadPrePassScene();
    ASSERT_EQ(scene.quads.size(), 7u);
    ASSERT_GT(scene.pixels.size(), 1000u);
    // Makes the frame targets at the fixture's 64 by 48 and hands the normal-depth one to the
    // pass, so the test reads that target directly.
    renderer->UpdateRenderSize();
    RenderTarget_OGL* gbuffer = renderer->FrameTarget(SceneRenderer::kGBufferSlot);
    ASSERT_NE(gbuffer, nullptr);
    EXPECT_EQ(gbuffer->GetName(), "GBufferNormalDepth");
    GeometryOcclusionPass& pass = *renderer->GeometryOcclusionPass();
    ASSERT_EQ(pass.depthTarget.get(), gbuffer);
    ASSERT_EQ(gbuffer->GetColourTexture(0)->GetDesc().samples, 1) << "read back as drawn";

    // Program 2 (view transforms, KM5) as the registry writes both stages.
    uint64_t mask[2] = {0, 0};
    test::SetBits(mask, {EFFECT_VIEW_TRANSFORMS});
    ShaderProgram_OGL program("PrePassNormals");
    ASSERT_TRUE(program.CreateFromSource(test::VertexText(2, mask), test::FragmentText(2, mask),
                                         ModelVertexLayout::Get(), 0));
    program.WaitUntilReady();
    ASSERT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();

    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    test::CountingRenderable owner;
    // The floor first, then the box behind the wall, then the wall: the key order draws them.
    for (size_t i = 0; i < scene.quads.size(); ++i) {
        // The floor gets 0, the wall 9, and the others 1 + i, at most 7 with seven quads, so the
        // wall sorts last. The entries alternate between queues 0 and 1, and the key orders them
        // within each queue.
        const uint64_t key = scene.quads[i].name == "floor" ? 0 : scene.quads[i].name == "wall" ? 9 : 1 + i;
        queues.Queue(kPassGeometryOcclusion, i % 2 == 0 ? 0 : 1)
            .PushBackGrow(RenderQueueEntry(key, new PrePassQuad(scene, scene.quads[i], &program), &owner));
    }
    // Whatever the target held and whatever the view asks, the pass clears to its own values.
    FillTarget(gbuffer, 0.25f, 0);
    RenderViewDesc view;
    view.clearFlags = 0;
    view.clearDepth = 0.25f;
    view.viewports.PushBack(Viewport{0, 0, 64, 48});
    // PrepareFrame comes before the frame is opened. PrepareWork then picks and clears the target
    // and stores it in the item, which Render passes on to the entries, so Render depends on
    // PrepareWork having returned true.
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues.Slots());
    RenderItem item;
    ASSERT_TRUE(Context().BeginFrame());
    ASSERT_TRUE(pass.PrepareWork(item, Context(), renderer->EffectBlocks(), view, queues.Slots()));
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
    Context().EndFrame();
    item.Reset();

    const std::vector<float> colour = test::ReadFloatPixels(Context(), *gbuffer, 64, 48);
    const std::vector<float> depth = ReadDepth(Context(), *gbuffer, 64, 48);
    int mismatches = 0, covered = 0;
    for (const PrePassScene::Pixel& p : scene.pixels) {
        const size_t at = size_t(p.y * 64 + p.x);
        // A negative first channel marks a pixel no surface covers; it is compared with the clear
        // and left out of the covered count.
        const bool clear = p.colour[0] < 0.0f;
        covered += clear ? 0 : 1;
        // The clear (0, 0, -1, 0) as the unsigned 8-bit colour keeps it; the alpha of RGB reads 1.
        const float want[3] = {clear ? 0.0f : p.colour[0], clear ? 0.0f : p.colour[1], clear ? 0.0f : p.colour[2]};
        bool ok = std::abs(depth[at] - p.depth) <= 1e-5f;
        // Colour may be off by one 8-bit step, 1 / 255, plus a little for float rounding. Depth
        // gets only 0.00001.
        for (int k = 0; k < 3; ++k) ok = ok && std::abs(colour[4 * at + size_t(k)] - want[k]) <= 1.0f / 255.0f + 1e-6f;
        if (!ok && ++mismatches <= 10) {
            ADD_FAILURE() << "pixel (" << p.x << ", " << p.y << "): " << colour[4 * at] << " " << colour[4 * at + 1]
                          << " " << colour[4 * at + 2] << " depth " << depth[at] << ", expected " << want[0] << " "
                          << want[1] << " " << want[2] << " depth " << p.depth;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Guards against a scene that matches because nearly nothing is in view: more than 1000 of the
    // 64 * 48 = 3072 pixels have to show a surface.
    EXPECT_GT(covered, 1000) << "the floor and the wall cover much of the view";
    queues.Clear();
}

// An entry whose bounds the near grid hides unless the filter lets it pass untested.
RenderQueueEntry Entry(uint64_t key, int id, test::DrawLog& log, Renderable& owner) {
    // The box spans z 0.4 to 0.6, which gives 0.3 on the grid's scale, behind a near grid of 0.95.
    // Each call makes a new item, so the two pass slots never share one, but entries for the same
    // object share its owner and with it the stamps and flags.
    auto* item = new test::CountingDrawItem(log, id);
    item->bounds.centre = {0, 0, 0.5f};
    item->bounds.halfExtents = {1, 1, 0.1f};
    return RenderQueueEntry(key, item, &owner);
}

// Lists the ids left in a queue, in order. The cast is unchecked, so each entry must hold a
// CountingDrawItem; a queue that also holds something else has to be walked by hand.
std::vector<int> Ids(RenderQueue& queue) {
    std::vector<int> ids;
    for (const RenderQueueEntry& e : queue.entries) ids.push_back(static_cast<test::CountingDrawItem*>(e.drawItem)->Id());
    return ids;
}

// Fills the grid as if a read-back had been accepted one frame earlier, which makes it fresh for
// the given frame. Call it after PrepareFrame, with the stamps, since the test needs exactly this
// state when Render runs.
void PublishNearGrid(OcclusionGrid& grid, uint32_t frame) {
    grid.Allocate(OcclusionGrid::kWidth, OcclusionGrid::kHeight);
    float* depths = reinterpret_cast<float*>(grid.publishedDepths.Data());
    for (uint32_t i = 0; i < grid.width * grid.height; ++i) depths[i] = 0.95f;  // nearer than the boxes
    grid.minPublishedDepth = 0.95f;
    // A point far outside the scene, so that no entry is let through for touching the exempt box.
    grid.exemptBox = AABB({1e6f, 1e6f, 1e6f}, {1e6f, 1e6f, 1e6f});
    grid.lastAcceptedFrame = frame - 1;
}

// Sets the global culling switch for one scope and puts the old value back on leaving it. Because
// the destructor does this, a test that returns early at a failed ASSERT or a skip does not change
// the setting for the next one.
class CullingSwitch {
public:
    explicit CullingSwitch(bool on) : m_saved(OcclusionCullingEnabled) { OcclusionCullingEnabled = on; }
    ~CullingSwitch() { OcclusionCullingEnabled = m_saved; }

private:
    bool m_saved;
};

struct PrePassCase {
    const char* name;
    int padding;  // always-drawn entries added to queue 1 of both slots
    bool filtered;
};

class PrePassFilterGL : public OcclusionPassesGL, public ::testing::WithParamInterface<PrePassCase> {};

// Fills both slots alike, lets the pre-pass filter and draw, and looks at what is left in each
// queue. With enough entries the hidden one leaves queue 0 of both slots, and the main pass's
// queue 2 is filtered too; with too few nothing is tested and nothing leaves.
TEST_P(PrePassFilterGL, AHiddenEntryLeavesBothSlotsInTheSameFrame) {
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    const PrePassCase& c = GetParam();
    CullingSwitch culling(true);
    GeometryOcclusionPass& pass = *renderer->GeometryOcclusionPass();
    pass.SetOcclusionEnabled(true);
    ASSERT_NE(pass.readback, nullptr);
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    test::DrawLog log;
    test::CountingRenderable always, ahead, hidden;
    always.flags = kRenderableAlwaysDraw;
    // 0 always, 1 stamped ahead, 2 hidden, 3 and 4 always; both slots hold the same submissions.
    Renderable* owners[5] = {&always, &ahead, &hidden, &always, &always};
    for (int32_t slot : {kPassGeometryOcclusion, kPassMainGeometry}) {
        for (int i = 0; i < 5; ++i) queues.Queue(slot, 0).PushBackGrow(Entry(uint64_t(10 + i), i, log, *owners[i]));
        for (int i = 0; i < c.padding; ++i) queues.Queue(slot, 1).PushBackGrow(Entry(0, 100 + i, log, always));
        queues.Queue(slot, 2).PushBackGrow(Entry(1, 50, log, hidden));
        queues.Queue(slot, 2).PushBackGrow(Entry(2, 51, log, always));
    }
    RenderViewDesc view;
    view.occlusionRequested = true;
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues.Slots());
    // Each slot holds 5 entries in queue 0, the padding in queue 1 and 2 in queue 2. The threshold
    // is 200: a padding of 200 gives 207 and turns the filter on, and 192 gives 199 and leaves it
    // off.
    EXPECT_EQ(pass.hasEnoughItems, c.padding + 7 >= 200);
    // What PrepareFrame stamped is set again: the hidden renderable is due for its test.
    ahead.stamps[kPassGeometryOcclusion] = uint32_t(frame) + 5;
    hidden.stamps[kPassGeometryOcclusion] = 0;
    PublishNearGrid(pass.grid, uint32_t(frame));
    RenderItem item;
    ASSERT_TRUE(Context().BeginFrame());
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
    Context().EndFrame();
    const std::vector<int> all{0, 1, 2, 3, 4}, kept{0, 1, 3, 4};
    EXPECT_EQ(Ids(queues.Queue(kPassGeometryOcclusion, 0)), c.filtered ? kept : all);
    EXPECT_EQ(Ids(queues.Queue(kPassMainGeometry, 0)), c.filtered ? kept : all);
    const std::vector<int> blended = c.filtered ? std::vector<int>{51} : std::vector<int>{50, 51};
    EXPECT_EQ(Ids(queues.Queue(kPassMainGeometry, 2)), blended);
    EXPECT_EQ(Ids(queues.Queue(kPassGeometryOcclusion, 2)), (std::vector<int>{50, 51})) << "its own blended queue stays";
    // The two tests are both for the hidden object: once for queue 0, where one answer serves both
    // slots, and once for queue 2 of the main pass.
    EXPECT_EQ(pass.grid.testsRun.load(), c.filtered ? 2u : 0u) << "the entry stamped ahead is not tested";
    // Takes the first draws from the log, 4 when filtered and 5 when not, because queue 0 is drawn
    // before the padding in queue 1. Checking the pass of each draw shows that the main pass's
    // entries were filtered here but not drawn.
    std::vector<int> drawn(log.drawn.begin(), log.drawn.begin() + (c.filtered ? 4 : 5));
    EXPECT_EQ(drawn, c.filtered ? kept : all) << "queue 0 drawn in key order";
    for (int32_t p : log.drawnPasses) EXPECT_EQ(p, kPassGeometryOcclusion);
    queues.Clear();
    pass.SetOcclusionEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Counts, PrePassFilterGL,
                         ::testing::Values(PrePassCase{"Enough", 200, true}, PrePassCase{"Only199", 192, false}),
                         [](const ::testing::TestParamInfo<PrePassCase>& info) { return info.param.name; });

// An alpha-tested billboard files itself into the main pass's queue 0 only, so that queue
// holds an entry the pre-pass's lacks: the filter keeps it and still drops the hidden entry
// (and only it) from both slots.
TEST_F(OcclusionPassesGL, AnEntryOnlyTheMainPassTookSurvivesThePrePassFilter) {
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    CullingSwitch culling(true);
    renderer->ModelGlobals().Initialise(*renderer);
    GeometryOcclusionPass& pass = *renderer->GeometryOcclusionPass();
    pass.SetOcclusionEnabled(true);
    ASSERT_NE(pass.readback, nullptr);
    Model model;
    test::AddPiece(model, {test::Billboard(0, 0, 0, 2, 2), test::Billboard(1, 0, 0, 2, 2),
                           test::Billboard(1, 1, 0, 2, 2), test::Billboard(0, 1, 0, 2, 2)});
    model.ComputeBounds();
    ModelPiece& billboard = *model.pieces[0];
    billboard.drawState.passMask = 0x10;
    billboard.drawState.alphaMode = &MaterialAlphaMode::kValues[1];
    RenderViewDesc view;
    view.AddPass(&pass);
    view.AddPass(&renderer->MainPass());
    view.passMask = 0xFFFFFFFFu;
    view.occlusionRequested = true;
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    test::DrawLog log;
    test::CountingRenderable always, ahead, hidden;
    always.flags = kRenderableAlwaysDraw;
    // Files one entry per slot with the same key, id and owner, which is how an object taken by
    // both passes looks to the filter.
    const auto both = [&](int32_t queue, int id, Renderable& owner) {
        for (int32_t slot : {kPassGeometryOcclusion, kPassMainGeometry}) {
            queues.Queue(slot, queue).PushBackGrow(Entry(uint64_t(10 + id), id, log, owner));
        }
    };
    // Submission order: 0 always, the billboard, 1 stamped ahead, 2 hidden, 3 always.
    both(0, 0, always);
    // Goes through the real Submit, between the hand-made entries, so that the extra entry lands
    // in the middle of the main queue. From there on the two queues are out of step by one.
    billboard.Submit(queues.Slots(), *renderer, view, renderer->EffectBlocks(), nullptr);
    both(0, 1, ahead);
    both(0, 2, hidden);
    both(0, 3, always);
    // Queue 1 gets 200 entries, so the slot is over the pass's threshold of 200 and the filter
    // runs.
    for (int i = 0; i < 200; ++i) both(1, 100 + i, always);
    // Confirms the setup before filtering. The hidden entry is at index 2 in the pre-pass queue
    // but at index 3 in the main queue, so a filter that matched by index alone would drop the
    // wrong entry from the main queue.
    ASSERT_EQ(queues.Queue(kPassGeometryOcclusion, 0).entries.size(), 4u);
    ASSERT_EQ(queues.Queue(kPassMainGeometry, 0).entries.size(), 5u);
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues.Slots());
    ahead.stamps[kPassGeometryOcclusion] = uint32_t(frame) + 5;
    hidden.stamps[kPassGeometryOcclusion] = 0;
    PublishNearGrid(pass.grid, uint32_t(frame));
    RenderItem item;
    ASSERT_TRUE(Context().BeginFrame());
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
    Context().EndFrame();
    EXPECT_EQ(Ids(queues.Queue(kPassGeometryOcclusion, 0)), (std::vector<int>{0, 1, 3}));
    std::vector<int> main;  // -1 for the billboard
    for (const RenderQueueEntry& e : queues.Queue(kPassMainGeometry, 0).entries) {
        // The billboard has to be recognised by its renderable before the cast, because its draw
        // item is not a CountingDrawItem.
        main.push_back(e.renderable == &billboard ? -1 : static_cast<test::CountingDrawItem*>(e.drawItem)->Id());
    }
    EXPECT_EQ(main, (std::vector<int>{0, -1, 1, 3}));
    queues.Clear();
    pass.SetOcclusionEnabled(false);
}

TEST_F(OcclusionPassesGL, TheParallelPairedFilterEqualsTheSerialOne) {
    // The fixed seed gives the same keep table on each run, so a failure can be repeated.
    std::mt19937 random(124);
    constexpr int kEntries = 10000;
    std::vector<uint8_t> keepTable(kEntries);
    for (uint8_t& k : keepTable) k = uint8_t(random() % 3 != 0);
    test::DrawLog log;
    std::vector<std::unique_ptr<test::CountingRenderable>> owners;
    for (int i = 0; i < kEntries; ++i) owners.push_back(std::make_unique<test::CountingRenderable>());
    // Depends on nothing but the entry's id and a table that is no longer written, so the parallel
    // filter may call it from several threads at once and in any order.
    const RenderQueueSet::KeepTest keep = [&](Renderable*, DrawItem* item) {
        return keepTable[size_t(static_cast<test::CountingDrawItem*>(item)->Id())] != 0;
    };
    // Indexed by serial or parallel run first, then by pre-pass or main slot.
    std::vector<int> results[2][2];
    for (int parallel = 0; parallel < 2; ++parallel) {
        RenderQueueSet queues(renderer.get(), {}, 0, 0);
        // Checks that the queue set really has a pool before the parallel filter is compared with
        // the serial one.
        ASSERT_NE(queues.Pool(), nullptr);
        for (int i = 0; i < kEntries; ++i) {
            const int id = int(random() % kEntries);
            (void)id;
            // Both slots get the same entries in the same order, so the two filtered queues must
            // also equal each other.
            queues.Queue(kPassGeometryOcclusion, 0).PushBackGrow(Entry(uint64_t(i), i, log, *owners[size_t(i)]));
            queues.Queue(kPassMainGeometry, 0).PushBackGrow(Entry(uint64_t(i), i, log, *owners[size_t(i)]));
        }
        if (parallel != 0) {
            queues.FilterPairParallel(kPassGeometryOcclusion, kPassMainGeometry, 0, keep);
        } else {
            queues.FilterPair(kPassGeometryOcclusion, kPassMainGeometry, 0, keep);
        }
        results[parallel][0] = Ids(queues.Queue(kPassGeometryOcclusion, 0));
        results[parallel][1] = Ids(queues.Queue(kPassMainGeometry, 0));
        queues.Clear();
    }
    size_t kept = 0;
    // The table holds only 0 and 1, so its sum is the number of entries that must remain. This
    // ties the serial result to the table itself, and the comparisons after it, order included,
    // carry over to the parallel one.
    for (uint8_t k : keepTable) kept += k;
    EXPECT_EQ(results[0][0].size(), kept);
    EXPECT_EQ(results[1][0], results[0][0]);
    EXPECT_EQ(results[1][1], results[0][1]);
    EXPECT_EQ(results[0][1], results[0][0]);
}

// A quad over the left half (or all) of the target at clip depth z, coloured, drawn by the
// primitive colour program.
class QuadOccluder : public DrawItem {
public:
    QuadOccluder(float x1, float z, ShaderProgram_OGL* program) : m_x1(x1), m_z(z), m_program(program) {
        // Each vertex is a position and a white colour, seven floats. The quad runs from x -1 to
        // x1 over the full height, so an x1 of 0 covers the left half and 1 the whole target.
        const float v[4][7] = {{-1, -1, z, 1, 1, 1, 1}, {x1, -1, z, 1, 1, 1, 1}, {x1, 1, z, 1, 1, 1, 1},
                               {-1, 1, z, 1, 1, 1, 1}};
        const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
        m_layout.CopyFrom(StandardAttributes::PosColour, 2);
        EXPECT_TRUE(m_vertices.Create(sizeof(v), 0, v));
        EXPECT_TRUE(m_indices.Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT));
    }
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& base, RenderViewDesc&, int32_t, EffectBlockSet&) override {
        // Copies the pass's item so that its target and viewport are kept; the pass decides where
        // the occluder lands. Culling is turned off, so the winding does not matter.
        RenderItem item(base);
        item.GetGeometry()->SetVertexBuffer(&m_layout, &m_vertices);
        item.GetGeometry()->SetIndexBuffer(&m_indices);
        item.GetStateSet()->m_program = m_program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        GetRenderDevice()->GetMainContext()->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        item.Reset();
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    float m_x1, m_z;
    ShaderProgram_OGL* m_program;
    VertexLayout m_layout;
    VertexBuffer_OGL m_vertices;
    IndexBuffer_OGL m_indices;
};

// One frame of the occlusion depth pass over its queues.
void RunDepthPass(SceneRenderer& renderer, OcclusionDepthPass& pass, RenderQueueSet& queues) {
    // Render runs only if PrepareWork accepted the work, as it may decline when the mode is off or
    // there is no target. The frame is closed either way. A failed BeginFrame returns from this
    // helper, not from the test that called it.
    RenderViewDesc view;
    view.viewports.PushBack(Viewport{0, 0, 64, 48});
    pass.PrepareFrame(renderer, renderer.EffectBlocks(), view, queues.Slots());
    DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
    RenderItem item;
    ASSERT_TRUE(context.BeginFrame());
    if (pass.PrepareWork(item, context, renderer.EffectBlocks(), view, queues.Slots())) {
        pass.Render(renderer, item, renderer.EffectBlocks(), view, queues.Slots());
    }
    context.EndFrame();
    item.Reset();
}

// Takes one pass through its query modes and reads its target after each step. Mode 0 draws
// nothing and reports no size, mode 1 draws into a cleared target of the pass's own size, and mode
// 2 draws over the scene's depth.
TEST_F(OcclusionPassesGL, TheDepthTargetFollowsTheQueryMode) {
    renderer->UpdateRenderSize();
    // The scene depth is taken from the normal-depth target if there is one and from the forward
    // lighting target otherwise.
    RenderTarget_OGL* scene = renderer->FrameTarget(SceneRenderer::kGBufferSlot);
    if (scene == nullptr) scene = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->GetDepthTexture(), nullptr);
    OcclusionDepthPass& pass = renderer->OcclusionDepth();
    EXPECT_EQ(pass.targetSize[0], 320);
    EXPECT_EQ(pass.targetSize[1], 240);
    EXPECT_FLOAT_EQ(pass.maxDepth, -1.0f);
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    test::DrawLog log;
    test::CountingRenderable owner;
    // Clip depth z lands at window depth (z + 1) / 2 under the identity projection.
    const float z = 0.2f;
    // For a clip depth of 0.2 the window depth is (0.2 + 1) / 2 = 0.6, here taken from the script.
    const float expected = std::stof(Reference("quad 0.2"));
    queues.Queue(kPassOcclusionDepth, 0).PushBackGrow(RenderQueueEntry(0, new QuadOccluder(0.0f, z, program), &owner));

    pass.queryMode = 0;
    RunDepthPass(*renderer, pass, queues);
    EXPECT_EQ(pass.GetDepthWidth(), 0u);
    EXPECT_EQ(pass.GetDepthHeight(), 0u);
    EXPECT_FALSE(owner.flags & kRenderableDrawn) << "off: nothing drawn";

    pass.queryMode = 1;
    RunDepthPass(*renderer, pass, queues);
    ASSERT_TRUE(pass.pooledTarget);
    EXPECT_EQ(pass.pooledTarget->GetName(), "OcclusionDepth");
    EXPECT_EQ(pass.GetDepthWidth(), 320u);
    EXPECT_EQ(pass.GetDepthHeight(), 240u);
    EXPECT_EQ(pass.pooledTarget->GetDepthTexture()->GetDesc().format, BuildDepthFormatList().formats[0]);
    {
        const std::vector<float> depth = ReadDepth(Context(), *pass.pooledTarget, 320, 240);
        // Pixel (40, 120) lies in the occluder's left half and (280, 120) outside it. Row 120 is
        // also beyond the 64 by 48 viewport the view asks for, so a hit there shows that the pass
        // covers its own target, not the view's rectangle.
        EXPECT_NEAR(depth[size_t(120 * 320 + 40)], expected, 1e-5) << "the occluder's half";
        EXPECT_FLOAT_EQ(depth[size_t(120 * 320 + 280)], 1.0f) << "cleared to 1.0";
    }
    RenderTarget_OGL* first = pass.pooledTarget.get();
    RunDepthPass(*renderer, pass, queues);
    EXPECT_EQ(pass.pooledTarget.get(), first) << "the same size keeps its target";
    // A changed size must replace the target on the next frame, while the run before it showed
    // that an unchanged one keeps the same object.
    pass.targetSize[0] = 160;
    pass.targetSize[1] = 120;
    RunDepthPass(*renderer, pass, queues);
    EXPECT_EQ(pass.GetDepthWidth(), 160u);
    EXPECT_EQ(pass.GetDepthHeight(), 120u);
    pass.targetSize[0] = 0;
    RunDepthPass(*renderer, pass, queues);
    EXPECT_EQ(pass.GetDepthWidth(), 160u) << "a 0 size leaves the targets as they are";
    pass.targetSize[0] = 320;

    // Mode 2: the scene depth itself, drawn into without a clear.
    FillTarget(scene, 0.3f, 0);
    pass.queryMode = 2;
    RunDepthPass(*renderer, pass, queues);  // makes the framebuffer over the scene depth
    EXPECT_FALSE(pass.pooledTarget);
    RunDepthPass(*renderer, pass, queues);
    // The pass's own target wraps the scene's depth texture, so the reported size is that
    // texture's, and the pooled target of mode 1 has been let go.
    EXPECT_EQ(pass.ownTarget->GetDepthTexture(), scene->GetDepthTexture());
    EXPECT_EQ(pass.GetDepthWidth(), uint32_t(scene->GetDepthTexture()->GetDesc().width));
    EXPECT_EQ(pass.GetDepthHeight(), uint32_t(scene->GetDepthTexture()->GetDesc().height));
    {
        const std::vector<float> depth = ReadDepth(Context(), *scene, 64, 48);
        EXPECT_NEAR(depth[size_t(24 * 64 + 60)], 0.3f, 1e-5) << "not cleared";
        EXPECT_NEAR(depth[size_t(24 * 64 + 8)], 0.3f, 1e-5) << "the occluder at 0.6 is behind";
    }
    pass.queryMode = 0;
    RunDepthPass(*renderer, pass, queues);
    EXPECT_EQ(pass.GetDepthWidth(), 0u);
    queues.Clear();
}

// The occluders draw with the pass's own states; the blend and depth states the caller set
// before the pass (through the pointer-form setters the passes use) are GL's again after it.
TEST_F(OcclusionPassesGL, TheDepthPassGivesTheCallersStatesBack) {
    OcclusionDepthPass& pass = renderer->OcclusionDepth();
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    test::CountingRenderable owner;
    queues.Queue(kPassOcclusionDepth, 0)
        .PushBackGrow(RenderQueueEntry(0, new QuadOccluder(0.0f, 0.2f, s_shaders->GetProgram(PRIM_SHADER_COLOUR)),
                                       &owner));
    pass.queryMode = 1;
    RenderViewDesc view;
    view.viewports.PushBack(Viewport{0, 0, 64, 48});
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues.Slots());
    DeferredRenderContext_OGL& context = Context();
    const DefaultRenderStates& d = *GetDefaultRenderStates();
    GLboolean blend = GL_FALSE;
    GLint depthFunc = 0;
    RenderItem item;
    ASSERT_TRUE(context.BeginFrame());
    ASSERT_TRUE(pass.PrepareWork(item, context, renderer->EffectBlocks(), view, queues.Slots()));
    // These are set after PrepareWork and before Render, so what is tested is that Render itself
    // restores them. Blending on and a greater-than depth test differ from GL's defaults, so
    // falling back to the defaults would fail too.
    context.SetBlendState(&d.m_alphaBlend);
    context.SetDepthStencilState(&d.m_depthGreaterDepthStencil);
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
    context.Run([&](DeferredRenderContext_OGL&) {
        blend = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    });
    context.EndFrame();
    item.Reset();
    // Without this check the test could pass for the wrong reason: if nothing were drawn, the
    // caller's states would never have been replaced.
    EXPECT_TRUE(owner.flags & kRenderableDrawn) << "the occluder was drawn";
    EXPECT_EQ(blend, GL_TRUE);
    EXPECT_EQ(depthFunc, GL_GREATER);
    pass.queryMode = 0;
    // One more run with the mode off leaves the pass switched off before its queues are emptied.
    RunDepthPass(*renderer, pass, queues);
    queues.Clear();
}

TEST_F(OcclusionPassesGL, ThePooledDepthClearTakesTheStencilOnlyWithThePackedFormat) {
    OcclusionDepthPass& pass = renderer->OcclusionDepth();
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    for (int32_t format : {12, 15, 22, 14}) {
        SCOPED_TRACE(format);
        // Hands the pass a ready-made target of 320 by 240, the size it wants, so that it keeps it
        // and its depth format is the one under test. The queues stay empty, so the 1.0 read back
        // comes from the clear alone.
        pass.pooledTarget = MakeDepthTarget(320, 240, 0, format);
        ASSERT_TRUE(pass.pooledTarget->HasDepth());
        FillTarget(pass.pooledTarget.get(), 0.25f, 7);
        pass.queryMode = 1;
        RunDepthPass(*renderer, pass, queues);
        ASSERT_EQ(pass.pooledTarget->GetDepthTexture()->GetDesc().format, format) << "kept: it has the size";
        for (float d : ReadDepth(Context(), *pass.pooledTarget, 320, 240)) ASSERT_FLOAT_EQ(d, 1.0f);
        // The stencil is read for this format alone; there the fill's 7 must have become 0.
        if (format == 14) {
            EXPECT_EQ(ReadStencil(Context(), *pass.pooledTarget), 0);
        }
        // Frees the GL objects before the handle is dropped, so the next format starts without a
        // pooled target.
        pass.pooledTarget->ReleaseGLObjects();
        pass.pooledTarget.reset();
    }
}

// Each line from the script holds six floats for the box, sixteen for the matrix and the expected
// depth. All rows go through the same pass object, so a value left over from the row before would
// show up as a wrong result.
TEST_F(OcclusionPassesGL, TheMaximumDepthIsTheFarthestCornerAndNeverNegative) {
    OcclusionDepthPass& pass = renderer->OcclusionDepth();
    std::istringstream in(Reference("maxdepth"));
    int rows = 0;
    for (std::string line; std::getline(in, line); ++rows) {
        std::istringstream fields(line);
        float b[6];
        Matrix4x4 m;
        float expected = 0;
        for (float& v : b) fields >> v;
        for (float& v : m.m) fields >> v;
        fields >> expected;
        pass.UpdateMaxDepth(AABB({b[0], b[1], b[2]}, {b[3], b[4], b[5]}), m);
        // The tolerance grows with the value: 0.0001 up to 1, and 0.025 for an expected depth of
        // 250.
        EXPECT_NEAR(pass.maxDepth, expected, 1e-4f * std::max(1.0f, std::abs(expected))) << line;
        EXPECT_GE(pass.maxDepth, 0.0f);
    }
    // Makes sure the script delivered its rows; with no output the loop would check nothing and
    // pass.
    EXPECT_EQ(rows, 8);
}

// Checks the pass table and a few starting values, then follows the frame targets through release
// and re-creation. Several passes hold on to those targets, so each has to let go when the
// renderer releases them and find the new ones afterwards.
TEST_F(OcclusionPassesGL, TheRendererHoldsThePassesInTableOrderAndLetsTheFrameTargetsGo) {
    std::vector<int32_t> indices;
    for (const RenderPass* p : renderer->Passes()) indices.push_back(p->Index());
    EXPECT_EQ(indices, (std::vector<int32_t>{3, 9, 4, 8, 12, 14, 2, 11, 15, 7}));
    EXPECT_EQ(renderer->GeometryOcclusionPass(), renderer->Passes()[0]);
    EXPECT_EQ(renderer->GeometryOcclusionPass()->GetOcclusionTargetName(), std::string("GeometryOcclusion"));
    EXPECT_EQ(renderer->OcclusionDepth().GetOcclusionTargetName(), std::string("QueryOcclusion"));
    EXPECT_EQ(renderer->GeometryOcclusionPass()->itemThreshold, 200);
    EXPECT_FALSE(renderer->GeometryOcclusionPass()->occlusionEnabled);

    renderer->UpdateRenderSize();
    RenderTarget_OGL* gbuffer = renderer->FrameTarget(SceneRenderer::kGBufferSlot);
    ASSERT_NE(gbuffer, nullptr);
    EXPECT_EQ(renderer->GeometryOcclusionPass()->depthTarget.get(), gbuffer);
    OcclusionDepthPass& depthPass = renderer->OcclusionDepth();
    depthPass.queryMode = 2;
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    // Runs once in mode 2 so that the pass really holds the scene depth; the release check further
    // down would prove nothing otherwise.
    RunDepthPass(*renderer, depthPass, queues);
    EXPECT_TRUE(depthPass.ownTarget->HasDepth());

    ObjectHighlightPass& highlight = renderer->HighlightPass();
    RenderViewDesc view;
    highlight.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues.Slots());
    // The highlight pass has to hold targets at this point too, for the same reason.
    ASSERT_TRUE(highlight.HasTargets());

    renderer->ReleaseRenderTargets();
    EXPECT_EQ(renderer->GeometryOcclusionPass()->depthTarget, nullptr);
    EXPECT_EQ(highlight.sceneTarget, nullptr);
    EXPECT_FALSE(depthPass.ownTarget->HasDepth()) << "no pass keeps the scene depth";
    EXPECT_EQ(depthPass.GetDepthWidth(), 0u);
    RunDepthPass(*renderer, depthPass, queues);  // mode 2 without a scene target touches nothing
    EXPECT_EQ(depthPass.GetDepthWidth(), 0u);

    // A frame without targets, as during a resize, keeps the highlight on.
    highlight.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues.Slots());
    EXPECT_TRUE(highlight.enabled);
    ASSERT_TRUE(renderer->CreateRenderTargets());
    highlight.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues.Slots());
    EXPECT_TRUE(highlight.enabled);
    EXPECT_TRUE(highlight.HasTargets());
    // The pre-pass has to be given the new target by CreateRenderTargets itself, since no
    // PrepareFrame of that pass runs in this test. The depth pass's chosen size is independent of
    // the frame targets and stays at 320 by 240.
    EXPECT_EQ(renderer->GeometryOcclusionPass()->depthTarget.get(), renderer->FrameTarget(SceneRenderer::kGBufferSlot));
    EXPECT_EQ(depthPass.targetSize[0], 320);
    EXPECT_EQ(depthPass.targetSize[1], 240);
}

}  // namespace
}  // namespace mrv
