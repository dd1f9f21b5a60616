// Two scenery batches drawn in one world frame on Mesa (the main view only, into 128 x 128):
// each merged model holds a billboard piece of two face groups and a mesh part of two face runs,
// one per instance, and each batch hides another instance. Every quad's centre shows its colour
// or the clear colour as its own batch's hide list says. The programs the pieces and parts
// resolve get this test's bodies in the renderer's shader manager: the position (times
// uVertexScale for the parts, widened by aBillboardSize for the billboards), uModelMatrix, a
// test view-projection of 1/100, and the vertex colour.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/WorldScene.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kSize = 128;
constexpr float kClipPerUnit = 0.01f;
constexpr int16_t kHalf = 12;  // half the side of every quad, in world units

const char* const kPartVertexBody =
    "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec4 aVertexColour;\n"
    "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\nuniform float uVertexScale;\n"
    "out vec4 vColour;\n"
    "void main() {\n"
    "    gl_Position = uTestViewProj * (uModelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0));\n"
    "    vColour = aVertexColour;\n"
    "}\n";
const char* const kBillboardVertexBody =
    "attribute vec4 aVertexPositionDepthOffset;\nattribute vec4 aVertexColour;\nattribute vec2 aBillboardSize;\n"
    "attribute vec4 aMaterialSettingsSlotXY_UV;\n"
    "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\n"
    "out vec4 vColour;\n"
    "void main() {\n"
    "    vec4 world = uModelMatrix * vec4(aVertexPositionDepthOffset.xyz, 1.0);\n"
    "    world.xy += (aMaterialSettingsSlotXY_UV.zw - vec2(0.5)) * aBillboardSize;\n"
    "    gl_Position = uTestViewProj * world;\n"
    "    vColour = aVertexColour;\n"
    "}\n";
const char* const kColourFragment = "in vec4 vColour;\nvoid main() { gl_FragColor = vColour; }\n";

const uint8_t kPieceColour[3] = {200, 40, 60};
const uint8_t kPartColour[3] = {30, 170, 220};
const uint8_t kClear[3] = {0, 0, 0};

// The quad centres of a batch, in world units: billboard groups at y = 50, mesh runs at
// y = -50, the first instance's at x, the second's 40 units right of it.
struct Centre {
    float x, y;
};
Centre PieceCentre(float x, int instance) { return {x + 40.0f * float(instance), 50.0f}; }
Centre PartCentre(float x, int instance) { return {x + 40.0f * float(instance), -50.0f}; }

// A merged model of two instances (keys 1 and 2) whose first quads stand at x: a billboard piece
// with a face group per instance and a mesh part with a face run per instance, uploaded and
// renderable.
std::shared_ptr<Model> BatchModel(float x)
{
    auto model = std::make_shared<Model>();
    {
        PartHandle<ModelPiece> handle;
        EmplaceInPool(ModelPiecePool(), handle, model.get(), uint16_t(2));
        BillboardGeometry& g = *handle->geometry;
        for (int i = 0; i < 2; ++i) {
            const Centre c = PieceCentre(x, i);
            for (const auto& corner : {std::array<uint8_t, 2>{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                BillboardVertex v;
                v.x = c.x;
                v.y = c.y;
                v.width = v.height = 2.0f * kHalf;
                v.u = corner[0];
                v.v = corner[1];
                std::copy(std::begin(kPieceColour), std::end(kPieceColour), v.colour);
                v.colour[3] = 255;
                g.vertices.push_back(v);
            }
            const uint16_t b = uint16_t(4 * i);
            // Clockwise, as the pass culls the other side.
            for (uint16_t k : {0, 2, 1, 0, 3, 2}) g.indices.push_back(uint16_t(b + k));
            FaceGroup group;
            group.tilePosition = i + 1;
            group.lodRange[0] = {uint32_t(6 * i), uint32_t(6 * i + 6)};
            group.vertexRange = {uint32_t(4 * i), uint32_t(4 * i + 4)};
            handle->faceGroups.push_back(group);
        }
        handle->drawState.alphaMode = &MaterialAlphaMode::kValues[2];
        handle->drawState.passMask = 0x10;
        handle->flags |= kRenderableAlwaysDraw;
        model->pieces.push_back(std::move(handle));
    }
    {
        PartHandle<ModelPart> handle;
        EmplaceInPool(ModelPartPool(), handle, model.get(), 2u);
        ModelPartGeometry& g = *handle->geometry;
        for (int i = 0; i < 2; ++i) {
            const Centre c = PartCentre(x, i);
            const int16_t x0 = int16_t(c.x - kHalf), x1 = int16_t(c.x + kHalf);
            const int16_t y0 = int16_t(c.y - kHalf), y1 = int16_t(c.y + kHalf);
            for (const auto& corner : {std::array<int16_t, 2>{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
                QuantisedPosition q{};
                q.x = corner[0];
                q.y = corner[1];
                g.quantised.push_back(q);
                ModelPartVertex v;
                std::copy(std::begin(kPartColour), std::end(kPartColour), v.colour);
                v.colour[3] = 255;
                g.vertices.push_back(v);
            }
            const uint16_t b = uint16_t(4 * i);
            for (uint16_t k : {0, 2, 1, 0, 3, 2}) g.lodIndices[0].push_back(uint16_t(b + k));
            FaceRun run;
            run.tilePosition = i + 1;
            run.lodRange[0] = {uint32_t(6 * i), uint32_t(6 * i + 6)};
            handle->faceRuns.push_back(run);
        }
        g.lodCount = 1;
        handle->drawState.passMask = 0x10;
        model->parts.push_back(std::move(handle));
    }
    model->ComputeBounds();
    for (PartHandle<ModelPiece>& piece : model->pieces) {
        piece->geometry->Upload();
        ModelPiece::SetCompactDefine(piece->drawState, piece->geometry->compact != 0);
    }
    for (PartHandle<ModelPart>& part : model->parts) part->geometry->Upload();
    model->buildState = ModelBuildState::Renderable;
    return model;
}

LocBatchInstance Instance(int32_t key, int32_t tileX)
{
    LocBatchInstance out;
    out.key = key;
    out.tileX = tileX;
    out.tileZ = 10;
    out.position = {float(tileX * 512 + 256), 0.0f, float(10 * 512 + 256)};
    return out;
}

class LocBatchDrawGL : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        renderer = test::MakeBareRenderer();
        renderer->ModelGlobals().Initialise(*renderer);
        context = std::make_unique<SceneDrawContext>(renderer.get(), 64, 0);
        context->Frame().parts.passes[kPassMainGeometry] = &renderer->MainPass();
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0, 0,
                                             0, nullptr);
        target = test::MakeTarget(kSize, kSize, 7, 15);
        // An orthographic view of 1/100 along z: the test programs' view-projection.
        for (int i = 0; i < 16; ++i) camera.projection.m[i] = 0.0f;
        camera.projection.m[0] = camera.projection.m[5] = camera.projection.m[10] = kClipPerUnit;
        camera.projection.m[15] = 1.0f;
        camera.viewProjection = camera.view * camera.projection;
        camera.position = {0.0f, 0.0f, -50.0f};
    }
    void TearDown() override
    {
        // A batch takes its node off the root and deletes it.
        for (const std::shared_ptr<LocBatchEntity>& batch : batches) {
            for (PartHandle<ModelPart>& part : batch->model->parts) part->geometry->ReleaseGpuResources();
            for (PartHandle<ModelPiece>& piece : batch->model->pieces) piece->geometry->ReleaseGpuResources();
        }
        batches.clear();
        context.reset();
        scene.reset();
        target.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
    }

    // A batch of instances 1 and 2 under the scene's root, made as the spawner makes one, its
    // merged model's first quads at x.
    LocBatchEntity& AddBatch(float x)
    {
        const std::vector<LocBatchInstance> records = {Instance(1, 10), Instance(2, 11)};
        auto* node = new SceneNode(8);
        LocBatchEntity::Arguments arguments;
        arguments.node = node;
        arguments.scene = scene;
        arguments.model = BatchModel(x);
        arguments.instances = &records;
        auto batch = LocBatchEntity::Construct(arguments);
        node->SetOwner(batch.get());
        batch->builtDetail = 0;
        batch->wantedDetail = 0;
        batch->ApplyInitialHides();
        scene->RootNode()->AddChild(node);
        batches.push_back(batch);
        return *batch;
    }

    // One world frame, the main view only; its pixels.
    std::vector<test::Pixel> Frame()
    {
        DeferredRenderContext_OGL& c = Context();
        const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const RenderTargetHandle noSceneTarget;
        test::RecordFrame(c, [&] {
            WorldScene::Render(*context, target.get(), noSceneTarget, scene.get(), 3, -1, renderer->EffectBlocks(),
                               nullptr, nullptr, 0, camera, WorldViewport{0, 0, kSize, kSize, 0.0f, 1.0f}, clear, 1,
                               kWorldRenderMainOnly);
        });
        return test::ReadTarget(c, target.get(), kSize, kSize);
    }

    // The main pass's programs of every piece and part, given this test's bodies in place of
    // the ones the shader manager built (once per entry: the batches share them).
    void UseTestPrograms()
    {
        const float viewProj[16] = {kClipPerUnit, 0, 0, 0, 0, kClipPerUnit, 0, 0, 0, 0, kClipPerUnit, 0, 0, 0, 0, 1};
        const auto replace = [&](ShaderProgramRef& ref, const char* body, const VertexLayout& layout) {
            ASSERT_TRUE(ref.program) << "the frame resolved the main pass's program";
            ShaderProgramEntry& entry = *ref.program;
            ShaderProgram_OGL& p = entry.program;
            if (p.GetState() != ProgramState::Ready || p.GetUniformLocation(UniformName("uTestViewProj")) < 0) {
                p.Release();
                ASSERT_TRUE(p.CreateFromSource(BuildGLSLHeader(GL_VERTEX_SHADER).str() + body,
                                               BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kColourFragment, layout, 0));
                p.WaitUntilReady();
            }
            entry.PollReady(&renderer->EffectBlocks());
            ASSERT_TRUE(ref.IsReady());
            SetUniformMatrix4fv(&p, p.GetUniformLocation(UniformName("uTestViewProj")), 1, viewProj, 0);
        };
        for (const std::shared_ptr<LocBatchEntity>& batch : batches) {
            for (PartHandle<ModelPiece>& piece : batch->model->pieces) {
                replace(piece->drawState.programs[4], kBillboardVertexBody, BillboardVertexLayout::Full());
            }
            for (PartHandle<ModelPart>& part : batch->model->parts) {
                replace(part->drawState.programs[4], kPartVertexBody, ModelVertexLayout::Get());
            }
        }
    }

    static void ExpectAt(const std::vector<test::Pixel>& pixels, Centre c, const uint8_t want[3], const std::string& what)
    {
        const int32_t x = int32_t((c.x * kClipPerUnit + 1.0f) * 0.5f * kSize);
        const int32_t y = int32_t((c.y * kClipPerUnit + 1.0f) * 0.5f * kSize);
        const test::Pixel p = test::At(pixels, kSize, x, y);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[size_t(i)], want[i], 1) << what << " channel " << i;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneDrawContext> context;
    std::shared_ptr<WorldScene> scene;
    RenderTargetHandle target;
    ViewCamera camera;
    std::vector<std::shared_ptr<LocBatchEntity>> batches;
};

TEST_F(LocBatchDrawGL, EachBatchOfAFrameDrawsWithItsOwnHideList)
{
    // Batch A on the left hides its first instance; batch B on the right, drawn after it in the
    // same view, hides its second.
    const float xs[2] = {-80.0f, 20.0f};
    LocBatchEntity& a = AddBatch(xs[0]);
    LocBatchEntity& b = AddBatch(xs[1]);
    a.HideInstance(a.instances[0], LocBatchEntity::kHideRemoved);
    b.HideInstance(b.instances[1], LocBatchEntity::kHideRemoved);

    // The first frame resolves the programs; the second draws with this test's bodies.
    Frame();
    UseTestPrograms();
    if (HasFatalFailure()) return;
    const std::vector<test::Pixel> pixels = Frame();
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));

    const bool shown[2][2] = {{false, true}, {true, false}};  // [batch][instance]
    for (int batch = 0; batch < 2; ++batch) {
        for (int instance = 0; instance < 2; ++instance) {
            const std::string what = std::string("batch ") + char('A' + batch) + " instance " +
                                     std::to_string(instance + 1);
            const bool on = shown[batch][instance];
            ExpectAt(pixels, PieceCentre(xs[batch], instance), on ? kPieceColour : kClear, what + " billboard");
            ExpectAt(pixels, PartCentre(xs[batch], instance), on ? kPartColour : kClear, what + " mesh");
        }
    }
    ExpectAt(pixels, {0.0f, 0.0f}, kClear, "between the quads");
}

}  // namespace
}  // namespace mrv
