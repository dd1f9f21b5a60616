// The occlusion passes on Mesa: the full-screen pass base's quad layout through loss and reset,
// the depth downsample into the occlusion read-back (bytes and decoded grid against
// occlusion_pass_reference.py, single- and multisampled sources), the geometry occlusion pass's
// clears and paired filtering, the occlusion depth pass's targets per query mode and its
// maximum depth, and the renderer's pass table.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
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

namespace mrv {
namespace {

constexpr int32_t kGridWidth = 192, kGridHeight = 108;

std::string Reference(const std::string& mode) {
    int status = -1;
    const std::string out = test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/occlusion_pass_reference.py " + mode, &status);
    EXPECT_EQ(status, 0) << mode;
    return out;
}

class QuadPass final : public FullscreenPass {
public:
    QuadPass() : FullscreenPass(kPassSsao) {}
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderQueueSlot*) override {}
};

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
        ASSERT_NE(GetVertexFormatInfo(a.format), nullptr);
        EXPECT_EQ(GetVertexFormatInfo(a.format)->componentType, uint32_t(GL_FLOAT));
        EXPECT_EQ(GetVertexFormatInfo(a.format)->components, expected[i].components);
        EXPECT_EQ(a.semantic, expected[i].semantic);
        EXPECT_EQ(layout.m_offsets[i], expected[i].offset);
    }
}

TEST(FullscreenPassWithoutDevice, TheLayoutIsSizedForTwoContexts) {
    ASSERT_EQ(GetRenderDevice(), nullptr);
    QuadPass pass;
    ExpectQuadLayout(pass.quadLayout);
    EXPECT_EQ(pass.quadLayoutContexts, 2u);
    EXPECT_FALSE(pass.IsRegistered());
    EXPECT_EQ(pass.quadTransform, Matrix4x4::Identity());
}

class OcclusionPassesGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        renderer->SetFrameNumberSource(&frame);
    }
    void TearDown() override { renderer.reset(); }

    std::unique_ptr<SceneRenderer> renderer;
    int32_t frame = 100;
};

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
    int row = 0, column = 0, count = 0;
    int high[2] = {}, low[2] = {};
    double grid[2] = {};
};

struct DownsampleReference {
    std::vector<float> depths;
    std::vector<Cell> cells;
};

DownsampleReference LoadDownsampleReference() {
    DownsampleReference reference;
    std::istringstream in(Reference("downsample"));
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    for (float d; first >> d;) reference.depths.push_back(d);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Cell cell;
        fields >> cell.row >> cell.column >> cell.count;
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
        TextureDesc source;
        source.width = kGridWidth;
        source.height = kGridHeight;
        source.format = 11;  // R32F
        EXPECT_TRUE(m_source.CreateGL(source, depths.data()));
        TextureDesc colour = source;
        colour.format = 7;
        colour.samples = samples;
        TextureDesc depth = colour;
        depth.format = 10;  // D32F
        target = MakeSharedRenderTarget();
        EXPECT_TRUE(target->Create("DepthImage", samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, &colour, 1,
                                   &depth, 0)
                        .value);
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
        set->m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
        AddTexture(*set, 0, &m_source, m_program.GetUniformLocation(UniformName("uImage")),
                   &GetDefaultRenderStates()->m_pointClampSampler);
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        EXPECT_TRUE(context.BeginFrame());
        context.DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
        context.EndFrame();
        item.Reset();
    }

    RenderTargetHandle target;

private:
    Texture2D_OGL m_source{"DepthImageSource"};
    ShaderProgram_OGL m_program{"DepthImageFill"};
};

class DownsampleGL : public OcclusionPassesGL, public ::testing::WithParamInterface<int32_t> {};

// Read-back bytes of one drawn frame, after as many frames as the ring needs.
std::vector<uint8_t> ReadBack(AsyncReadback_OGL& readback, RenderDevice_OGL& device, uint32_t& format) {
    DeferredRenderContext_OGL& context = *device.GetMainContext();
    for (int frames = 0; frames < 10 && !readback.IsResultReady(); ++frames) {
        EXPECT_TRUE(context.BeginFrame());
        context.EndFrame();
        device.NotifyEndFrame();
    }
    EXPECT_TRUE(readback.IsResultReady());
    ReadbackResult result;
    bool got = false;
    EXPECT_TRUE(context.ExecuteAndWait([&](DeferredRenderContext_OGL&) { got = readback.GetResult(result); }).value);
    EXPECT_TRUE(got);
    if (!got) return {};
    format = result.format;
    return std::vector<uint8_t>(result.data, result.data + result.size);
}

TEST_P(DownsampleGL, TheReadBackHoldsTheReferencePackingAndDecodesToItsGrid) {
    const int32_t samples = GetParam();
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    if (samples > 1 && !s_device->m_hasMultisampleTextures) GTEST_SKIP() << "no multisample textures";
    const DownsampleReference reference = LoadDownsampleReference();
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
    effects.SetEnabled(EFFECT_MSAA, true);
    ViewportLookupScale::SetViewportSize(effects, 640.0f, 360.0f);
    RenderViewDesc view;
    // A slot is read back as many issues later as the ring has slots: every slot gets the image.
    for (int32_t i = 0; i < GeometryPass::kReadbackSlots; ++i) {
        ASSERT_TRUE(Context().BeginFrame());
        ASSERT_TRUE(main.RecordOcclusionReadback(*renderer, effects, view, nullptr, depth));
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
    float texel[2] = {};
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        const GLuint name = entry->program.GetProgramName();
                        glGetUniformfv(name, glGetUniformLocation(name, "uTexelSize"), texel);
                    })
                    .value);
    EXPECT_FLOAT_EQ(texel[0], 1.0f / 96.0f);
    EXPECT_FLOAT_EQ(texel[1], 1.0f / 108.0f);

    uint32_t format = 0;
    const std::vector<uint8_t> bytes = ReadBack(*main.readback, *s_device, format);
    ASSERT_EQ(bytes.size(), size_t(96 * 108 * 4));
    const bool swapped = format == GeometryPass::kReadbackFormatBGRA;
    // Byte places of red, green, blue and alpha.
    const int place[4] = {swapped ? 2 : 0, 1, swapped ? 0 : 2, 3};
    int mismatches = 0;
    for (const Cell& cell : reference.cells) {
        const size_t at = (size_t(cell.row) * 96 + size_t(cell.column / 2)) * 4;
        const int first = cell.column % 2 == 0 ? 0 : 2;
        const int high = bytes[at + size_t(place[first])];
        const int low = bytes[at + size_t(place[first + 1])];
        bool matched = false;
        for (int k = 0; k < cell.count; ++k) {
            matched = matched || std::abs((high * 255 + low) - (cell.high[k] * 255 + cell.low[k])) <= 1;
        }
        if (!matched && ++mismatches <= 10) {
            ADD_FAILURE() << "cell (" << cell.row << ", " << cell.column << "): " << high << " " << low
                          << ", expected " << cell.high[0] << " " << cell.low[0];
        }
    }
    EXPECT_EQ(mismatches, 0);

    main.grid.DecodeReadback(bytes.data(), swapped, uint32_t(frame));
    EXPECT_EQ(main.grid.lastAcceptedFrame, uint32_t(frame)) << "a ramp and a step are published";
    const float* decoded = reinterpret_cast<const float*>(main.grid.decodeBuffer.Data());
    mismatches = 0;
    for (const Cell& cell : reference.cells) {
        const float got = decoded[size_t(cell.row) * kGridWidth + size_t(cell.column)];
        bool matched = false;
        for (int k = 0; k < cell.count; ++k) matched = matched || std::abs(got - cell.grid[k]) <= 2.0 / (254.0 * 255.0);
        if (!matched && ++mismatches <= 10) {
            ADD_FAILURE() << "grid (" << cell.row << ", " << cell.column << "): " << got << ", expected "
                          << cell.grid[0];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, DownsampleGL, ::testing::Values(1, 4));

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

}  // namespace
}  // namespace mrv
