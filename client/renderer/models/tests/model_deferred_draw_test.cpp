// A mesh part recorded on "Main" of a deferring device and replayed on "Deferred Render": its
// shown face runs as one recorded multi-draw (counted in the frame's command list), and a model
// released after recording that still draws its frame when kept alive, its buffers deleted
// after the replay.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "hal/render/OGL/device/DeferredCommandBuffer.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

// Positions to clip space at 1/100; the vertex colour as it is.
const char* const kDeferredVertexBody =
    "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec4 aVertexColour;\nout vec4 vColour;\n"
    "void main() {\n"
    "    gl_Position = vec4(aVertexPosition_BoneLabel.xy * 0.01, 0.0, 1.0);\n"
    "    vColour = aVertexColour;\n"
    "}\n";
const char* const kDeferredFragmentBody = "in vec4 vColour;\nvoid main() { gl_FragColor = vColour; }\n";

const uint8_t kColour[3] = {220, 40, 120};

// Three runs side by side (tile positions 1, 2, 3): quads 50 units wide from x = -75, 30 high.
void BuildRuns(Model& model)
{
    test::AddRunsPart(model, 3, -75, 50, 50, 15, kColour).geometry->Upload();
    model.buildState = ModelBuildState::Renderable;
}

class ModelDeferredDraw : public test::DeferredDrawTest {
protected:
    void SetUp() override
    {
        DeferredDrawTest::SetUp();
        if (HasFatalFailure()) return;
        target = test::MakeTarget(kSize, kSize, 7);
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kDeferredVertexBody;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kDeferredFragmentBody;
        program = std::make_unique<ShaderProgram_OGL>("ModelDeferredDraw");
        ASSERT_TRUE(program->CreateFromSource(vs, fs, ModelVertexLayout::Get(), 0));
        program->WaitUntilReady();
    }
    void TearDown() override
    {
        program.reset();
        target.reset();
        DeferredDrawTest::TearDown();
    }

    // Records the clear and the part's shown runs into the open frame; counts the multi-draws and
    // plain indexed draws the frame's command list holds afterwards.
    void RecordPart(ModelPart& part, const RunVisibilityList& visibility, int& multiDraws, int& plainDraws)
    {
        c->ClearRenderTargetColour(target.get(), 0.0f, 0.0f, 0.0f, 1.0f);
        RenderItem item;
        item.GetStateSet()->m_program = program.get();
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        ModelPartGeometry& g = *part.geometry;
        item.SetGeometry(&g.renderGeometry[0]);
        ModelPieceDrawJob::DrawRanges(*c, item, g, 0, part.faceRuns, &visibility, 0, nullptr);
        item.Reset();
        multiDraws = plainDraws = 0;
        c->GetRecordingBuffer()->m_commands.ForEach([&](RenderCommand& command) {
            multiDraws += command.id == uint8_t(HalCommand::MultiDrawIndexed);
            plainDraws += command.id == uint8_t(HalCommand::DrawIndexed);
            return true;
        });
    }
    std::vector<uint32_t> BufferNames(const ModelPartGeometry& g)
    {
        return {g.attributeBuffer.GetName(), g.positionBuffer.GetName(), g.indexBuffers[0].GetName()};
    }
    bool IsBuffer(uint32_t name)
    {
        bool is = false;
        EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { is = glIsBuffer(name) == GL_TRUE; }).value);
        return is;
    }
    // The centre column of each run: its colour, or the clear colour.
    std::string RunsShown()
    {
        const std::vector<test::Pixel> pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
        std::string out;
        for (float x : {-50.0f, 0.0f, 50.0f}) {
            const test::Pixel p = test::At(pixels, kSize, int32_t((x * 0.01f + 1.0f) * 0.5f * kSize), kSize / 2);
            const bool colour = std::abs(p[0] - kColour[0]) <= 1 && std::abs(p[1] - kColour[1]) <= 1 &&
                                std::abs(p[2] - kColour[2]) <= 1;
            const bool clear = p[0] <= 1 && p[1] <= 1 && p[2] <= 1;
            out += colour ? 'C' : clear ? '.' : '?';
        }
        return out;
    }

    RenderTargetHandle target;
    std::unique_ptr<ShaderProgram_OGL> program;
};

TEST_F(ModelDeferredDraw, ShownRunsAreOneRecordedMultiDraw)
{
    Model model;
    BuildRuns(model);
    const RunVisibilityList hideB = {{2, 1, 0}};
    int multi = 0, plain = 0;
    ASSERT_TRUE(c->BeginFrame());
    RecordPart(*model.parts[0], hideB, multi, plain);
    c->EndFrame();
    ASSERT_TRUE(c->BeginFrame());
    c->EndFrame();
    EXPECT_EQ(multi, 1);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(RunsShown(), "C.C");
    model.parts[0]->geometry->ReleaseGpuResources();
    ReleasePartHandle(model.parts[0]);
}

TEST_F(ModelDeferredDraw, AModelReleasedBeforeReplayStillDrawsWhenKeptAlive)
{
    auto model = std::make_shared<Model>();
    BuildRuns(*model);
    // Let the upload be replayed first.
    ASSERT_TRUE(c->BeginFrame());
    c->EndFrame();
    ASSERT_TRUE(c->BeginFrame());
    c->EndFrame();
    const std::vector<uint32_t> names = BufferNames(*model->parts[0]->geometry);
    for (uint32_t name : names) ASSERT_NE(name, 0u);

    const RunVisibilityList none;
    int multi = 0, plain = 0;
    ASSERT_TRUE(c->BeginFrame());
    RecordPart(*model->parts[0], none, multi, plain);
    Model::KeepAliveForFrame(model);
    const std::weak_ptr<ModelPartGeometry> geometry = model->parts[0]->geometry;
    model.reset();  // released after recording, before the frame is replayed
    EXPECT_FALSE(geometry.expired());
    c->EndFrame();
    ASSERT_TRUE(c->BeginFrame());
    c->EndFrame();
    EXPECT_EQ(multi, 1);
    EXPECT_EQ(RunsShown(), "CCC");
    // The frame's keep-alive went after its replay, and the buffers with it.
    for (uint32_t name : names) EXPECT_FALSE(IsBuffer(name)) << name;
    EXPECT_TRUE(geometry.expired());
}

}  // namespace
}  // namespace mrv
