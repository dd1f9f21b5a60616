// A server add replacing a shown scenery object, drawn on Mesa through the main geometry pass
// with the model program: the old and the new object show the standard box model served by the
// loopback content server, the new one turned half round, over the standard flat grid model
// widened as the ground. On every frame while the new model builds, the 5 x 5 mean at the box's projected centre
// (loc_replacement_pixels_reference.py) is nearest to the old box's face colour, and once the new
// model is renderable nearest to the new box's, never to the ground's.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/records/LocType.h"
#include "client/config/records/RecordLists.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/tests/ModelServedTestSupport.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/entities/tests/FlatSquare.h"
#include "client/scene/entities/tests/LocCellTestSupport.h"
#include "core/math/Colour.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kSide = 256;
constexpr int kBoxModel = 100;
constexpr int kGridModel = 101;
using test::kTileX;
using test::kTileZ;
constexpr float kClear[3] = {0.0f, 0.0f, 0.0f};

using Rgb = std::array<int, 3>;

class LocCellReplacementPixels : public test::HalDeviceSuite {
protected:
    static void SetUpTestSuite()
    {
        test::HalDeviceSuite::SetUpTestSuite();
        s_files = test::FetchStandardModels({kBoxModel, kGridModel});
    }
    static void TearDownTestSuite()
    {
        s_files.clear();
        test::HalDeviceSuite::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_EQ(s_files.size(), 2u);
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        renderer->ModelGlobals().Initialise(*renderer);
        // The view's transforms and the vertex colours, as the ground drawing test enables them.
        for (uint8_t feature : {uint8_t(22), uint8_t(24), uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR)}) {
            renderer->EffectBlocks().SetEnabled(feature, true);
        }
        published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        world = std::make_shared<EntityWorld>();
        world->SetGridBounds(0, 0, 2, 2);
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                *world->MutableCell(x, z) = {std::make_shared<test::FlatSquare>(), ArchiveStatus::Ready};
                world->squaresInRange.push_back({x, z, 1});
            }
        }
        type = std::make_shared<LocType>(nullptr, 7);
        type->sizeX = 2;
        type->sizeZ = 1;
        RenewArray(type->shapes, 1);
        type->shapes[0] = 10;
        cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, 1, 1, 0, 0, 15, 15);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        target = test::MakeTarget(kSide, kSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSide, kSide});
        view.clearColour[0] = kClear[0], view.clearColour[1] = kClear[1], view.clearColour[2] = kClear[2];
        view.clearFlags = kClearColour | kClearDepth;
        view.renderFlags |= kRenderViewWaitForPrograms;
        view.AddPass(&renderer->MainPass());
        view.passMask |= 1u << 4;
    }
    void TearDown() override
    {
        if (queues) queues->Clear();
        if (cell) cell->OnRemove();
        workers.Shutdown();
        for (const std::shared_ptr<Model>& m : models) {
            for (PartHandle<ModelPart>& part : m->parts) part->geometry->ReleaseGpuResources();
        }
        models.clear();
        ground.reset();
        cell.reset();
        world.reset();
        queues.reset();
        target.reset();
        renderer.reset();
        RendererDefinitionList::Instance().publishedCount.store(published);
        SceneNodeRegistry::Destroy();
    }

    // The served model built to state 3 by the object's model job, as the type's model getter
    // submits it: assembled on a worker of the pool, its render pieces (with the atlas they draw
    // from) made on this thread as the pump hands the result over.
    std::shared_ptr<Model> Served(int id)
    {
        std::vector<ModelRequest> inputs{s_files.at(id)};
        std::shared_ptr<ModelAssemblyJob> job =
            CreateDefinitionModelJob(kLocModelPriority, uint8_t(ModelBuildState::RenderPiecesBuilt), renderer.get(),
                                     inputs, {id});
        EXPECT_TRUE(workers.Submit(job));
        for (int i = 0; i < 20000 && !IsBuildFinished(*job); ++i) {
            workers.PumpJobs();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        std::shared_ptr<Model> model = FinishedModel(*job);
        if (model == nullptr) {
            ADD_FAILURE() << "model " << id << " is not built";
            return std::make_shared<Model>();
        }
        models.push_back(model);
        return model;
    }
    // A served model uploaded on this thread as an installed copy is.
    std::shared_ptr<Model> Renderable(int id)
    {
        std::shared_ptr<Model> model = Served(id);
        model->QuantisePartPositions();
        model->FinishUpload();
        EXPECT_EQ(model->buildState, ModelBuildState::Renderable);
        return model;
    }

    // A shown one-by-one object of the type at the tile, unturned, under the cell.
    std::shared_ptr<LocEntity> Standalone()
    {
        LocShapeBlock block;
        block.shape = 10;
        auto* locNode = new SceneNode(0);
        auto loc = LocEntity::CreatePooled(locNode, world, 0, 40, block, 0, 0, kTileX, kTileZ, 6, 11, int8_t(0), -1, 0);
        locNode->SetOwner(loc.get());
        cell->Node()->AddChild(locNode);
        loc->baseType = type;
        loc->activeType = type;
        loc->model.result = Renderable(kBoxModel);
        loc->wantedDetail = 0;
        loc->builtDetail = 0;
        cell->standaloneLocs.push_back(loc);
        return loc;
    }
    // A server add of type 7 at the tile, turned half round, its shared model the served box.
    std::shared_ptr<LocEntity> Add()
    {
        LocCellRequest request;
        request.typeId = 7;
        request.level = 0;
        request.x = kTileX;
        request.z = kTileZ;
        request.shape = 10;
        request.rotation = 2;
        std::shared_ptr<LocEntity> loc = cell->AddLoc(request).loc;
        if (loc == nullptr) return loc;
        loc->baseType = type;
        loc->modelRequest.result = Served(kBoxModel);
        return loc;
    }

    // The camera, the projected centre and the three colours from the script, for the node.
    void Reference(const Vector3& node)
    {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("mrv_loc_replacement_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        {
            std::ofstream hsl(dir / "hsl.bin", std::ios::binary);
            hsl.write(reinterpret_cast<const char*>(GetHslToRgbTable()), 65536 * 4);
        }
        std::ostringstream command;
        command << MRV_PYTHON << " " << MRV_TEST_SOURCE_DIR << "/tests/loc_replacement_pixels_reference.py "
                << (dir / "hsl.bin").string() << " " << kSide << " " << kSide << " " << node.x << " " << node.y << " "
                << node.z;
        int status = -1;
        std::istringstream out(test::RunCommand(command.str(), &status));
        std::filesystem::remove_all(dir);
        ASSERT_EQ(status, 0) << command.str();
        ViewCamera camera;
        for (float& v : camera.view.m) ASSERT_TRUE(out >> v);
        for (float& v : camera.projection.m) ASSERT_TRUE(out >> v);
        ASSERT_TRUE(out >> camera.position.x >> camera.position.y >> camera.position.z);
        camera.viewProjection = camera.view * camera.projection;
        camera.nearClip = 10.0f;
        camera.farClip = 10000.0f;
        view.camera = camera;
        ASSERT_TRUE(out >> centreX >> centreY);
        for (Rgb* c : {&oldColour, &newColour, &groundColour}) ASSERT_TRUE(out >> (*c)[0] >> (*c)[1] >> (*c)[2]);
    }

    // The ground: the flat grid model (240 x 160 at height 0) twenty times as wide, centred under
    // the node.
    void MakeGround(const Vector3& node)
    {
        ground = Renderable(kGridModel);
        Matrix4x4 m = Matrix4x4::Identity();
        m(0, 0) = 20.0f;
        m(2, 2) = 20.0f;
        m(3, 0) = node.x - 2400.0f;
        m(3, 1) = node.y;
        m(3, 2) = node.z - 1600.0f;
        ground->SetWorldTransform(m);
    }

    // One frame: every object attached under the cell node and the ground into the queues, then
    // the main pass recorded into the cleared target; the 5 x 5 mean at the projected centre.
    std::array<double, 3> Frame()
    {
        queues->Clear();
        SceneNode* root = cell->Node();
        for (size_t i = 0; i < root->ChildCount(); ++i) {
            SceneNode* child = root->Child(i);
            SceneEntity* owner = child->GetOwner() != nullptr ? child->GetOwner()->AsSceneEntity() : nullptr;
            if (owner != nullptr) owner->Render(queues->Slots(), *renderer, child->GetWorldTransform(), view,
                                                renderer->EffectBlocks());
        }
        ground->Render(queues->Slots(), *renderer, view, renderer->EffectBlocks(), nullptr);
        DeferredRenderContext_OGL& context = Context();
        test::RecordFrame(context, [&] {
            queues->PrepareView(view, renderer->EffectBlocks(), 0);
            queues->ExecutePasses(view, context, renderer->EffectBlocks(), 0);
        });
        queues->Clear();
        const std::vector<test::Pixel> pixels = test::ReadTarget(context, target.get(), kSide, kSide);
        std::array<double, 3> sum{};
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const test::Pixel p = test::At(pixels, kSide, centreX + dx, centreY + dy);
                for (size_t c = 0; c < 3; ++c) sum[c] += p[c];
            }
        }
        for (double& s : sum) s /= 25.0;
        return sum;
    }
    // The model's first part resolved the model program for the main pass.
    static void ExpectModelProgram(const Model& model, size_t parts = 1)
    {
        ASSERT_EQ(model.parts.size(), parts);
        const ShaderProgramRef& ref = model.parts[0]->drawState.programs[4];
        ASSERT_TRUE(ref.program);
        EXPECT_EQ(ref.program->programNumber, 0u);
    }
    static double Distance(const std::array<double, 3>& a, const Rgb& b)
    {
        double d = 0.0;
        for (size_t c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
        return d;
    }
    // Which of the old box's, the new box's and the ground's colours the mean is nearest to.
    enum Nearest { kOld, kNew, kGround };
    Nearest NearestOf(const std::array<double, 3>& mean) const
    {
        const double o = Distance(mean, oldColour), n = Distance(mean, newColour), g = Distance(mean, groundColour);
        if (o < n && o < g) return kOld;
        return n < g ? kNew : kGround;
    }

    static inline std::map<int, PacketT> s_files;
    std::unique_ptr<SceneRenderer> renderer;
    AssetWorkerPool workers{nullptr, nullptr, 2, 0, 256};
    std::shared_ptr<EntityWorld> world;
    std::shared_ptr<LocType> type;
    std::unique_ptr<LocEntityManager> cell;
    std::unique_ptr<RenderQueueSet> queues;
    std::vector<std::shared_ptr<Model>> models;
    std::shared_ptr<Model> ground;
    RenderTargetHandle target;
    RenderViewDesc view;
    int centreX = 0, centreY = 0;
    Rgb oldColour{}, newColour{}, groundColour{};
    uint32_t published = 0;
};

TEST_F(LocCellReplacementPixels, TheOldBoxShowsOnEveryFrameUntilTheNewModelIsRenderable)
{
    const auto old = Standalone();
    // Its update places it on the flat ground; its model is built already.
    old->BuildModel(renderer.get(), nullptr, workers, 0, nullptr);
    const Vector3 node = old->Node()->GetWorldPosition();
    Reference(node);
    if (HasFatalFailure()) return;
    // The three colours differ, or nearest says nothing.
    ASSERT_NE(oldColour, newColour);
    ASSERT_NE(oldColour, groundColour);
    ASSERT_NE(newColour, groundColour);
    ASSERT_GE(centreX, 2);
    ASSERT_LT(centreX, kSide - 2);
    ASSERT_GE(centreY, 2);
    ASSERT_LT(centreY, kSide - 2);
    MakeGround(node);

    // Without a box the ground fills the centre: a gap in the replacement would show it.
    old->hidden = 1;
    const std::array<double, 3> bare = Frame();
    ExpectModelProgram(*ground, 1);  // the job merges the grid model's two parts
    old->hidden = 0;
    EXPECT_EQ(NearestOf(bare), kGround) << "the ground alone shows " << bare[0] << " " << bare[1] << " " << bare[2];
    EXPECT_EQ(NearestOf(Frame()), kOld) << "the old box before the add";
    ExpectModelProgram(*old->model.result);
    const auto added = Add();
    ASSERT_NE(added, nullptr);
    ASSERT_NE(added->replaceRequest, nullptr);
    // Drawn before every build step until the new model is renderable, whether or not the add
    // has let go of its placement by then.
    const auto renderable = [&] {
        const Model* m = added->model.result.get();
        return m != nullptr && m->buildState == ModelBuildState::Renderable;
    };
    int32_t frames = 0;
    for (int i = 0; i < 5000 && !renderable(); ++i) {
        const std::array<double, 3> mean = Frame();
        ++frames;
        EXPECT_EQ(NearestOf(mean), kOld) << "frame " << frames << " shows " << mean[0] << " " << mean[1] << " "
                                         << mean[2] << " before the new model is renderable";
        added->BuildModel(renderer.get(), nullptr, workers, 0, nullptr);
        workers.PumpJobs();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(renderable());
    EXPECT_GT(frames, 1) << "the model job takes more than one step";
    EXPECT_EQ(added->replaceRequest, nullptr) << "the step that made the model renderable replaced the old object";
    EXPECT_EQ(old->Node()->GetParent(), nullptr);
    const Vector3 at = added->Node()->GetWorldPosition();
    EXPECT_EQ(at.x, node.x) << "both objects stand on the same spot";
    EXPECT_EQ(at.y, node.y);
    EXPECT_EQ(at.z, node.z);
    for (int i = 0; i < 2; ++i) {
        const std::array<double, 3> mean = Frame();
        EXPECT_EQ(NearestOf(mean), kNew) << "after the replacement, frame " << i << " shows " << mean[0] << " "
                                         << mean[1] << " " << mean[2];
    }
    ExpectModelProgram(*added->model.result);
}

}  // namespace
}  // namespace mrv
