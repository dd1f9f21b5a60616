// The sky boxes over the real definition manager and asset workers, the content server serving
// the standard set that tools/contentpack writes from its description: sky box record 5 names
// model 100 (in the model archive) and material 5, record 6 model 999 (absent from the archive)
// and no material. The tick's sky upkeep gives a cached sky its model once built; the scene's
// frame step takes the sky model of its request at once for the first environment, and the sky
// is not ready for a view while that model builds.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SkyBox.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelBuildRenderer.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

class WorldSceneServedSky : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        build = std::make_unique<test::ModelBuildRenderer>();
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 6, 0, uint64_t(256));
        ASSERT_TRUE(served.Start(""));
        ASSERT_TRUE(Tick([&] { return served.manager->IsLoadingComplete(); }));
    }
    void TearDown() override
    {
        WorldScene::SkyModels() = false;
        if (scene) scene->Reset();
        square.reset();
        scene.reset();
        pool->Shutdown();
        pool.reset();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        build.reset();
    }
    // Ticks the store, the definitions and the workers until done() holds.
    bool Tick(const std::function<bool()>& done)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            pool->PumpJobs();
            return done();
        }, 30000);
    }
    static bool BuiltFrom(const std::shared_ptr<Model>& model, int32_t id)
    {
        return model && model->buildState == ModelBuildState::Renderable && model->sourceModelIds == std::vector{id};
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    std::unique_ptr<test::ModelBuildRenderer> build;
    std::unique_ptr<AssetWorkerPool> pool;
    test::ServedDefinitions served;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
};

TEST_F(WorldSceneServedSky, TheTickGivesACachedSkyItsBuiltModelAndLeavesAMissingOneAndTheScenesOwn)
{
    SceneRenderer& renderer = *build->renderer;
    const std::shared_ptr<SkyBox> own = renderer.SkyBoxes().Get(-1);
    const std::shared_ptr<SkyBox> box = renderer.SkyBoxes().Get(5);
    const std::shared_ptr<SkyBox> absent = renderer.SkyBoxes().Get(6);
    uint64_t now = 1000;
    ASSERT_TRUE(Tick([&] {
        WorldScene::FinishPendingSkyBoxes(renderer, *served.manager, *pool, ++now);
        return box->models[0] != nullptr;
    }));
    EXPECT_TRUE(BuiltFrom(box->models[0], 100));
    EXPECT_EQ(box->models[1], nullptr);
    EXPECT_EQ(box->fadeStart, box->fadeEnd) << "set at once";
    // Its layers are in draw order, one entry a part.
    EXPECT_EQ(box->layerOrder[0].size(), box->models[0]->parts.size());
    for (size_t i = 1; i < box->layerOrder[0].size(); ++i) {
        EXPECT_LE(box->layerOrder[0][i - 1].key, box->layerOrder[0][i].key);
    }
    // A later tick keeps the model it has.
    const std::shared_ptr<Model> built = box->models[0];
    WorldScene::FinishPendingSkyBoxes(renderer, *served.manager, *pool, ++now);
    EXPECT_EQ(box->models[0], built);
    // Model 999 is not in the archive: no model; the scene's own sky (-1) is never touched.
    for (int i = 0; i < 20; ++i) {
        served.store->TickUntil([] { return true; }, 10);
        pool->PumpJobs();
        WorldScene::FinishPendingSkyBoxes(renderer, *served.manager, *pool, ++now);
    }
    EXPECT_EQ(absent->models[0], nullptr);
    EXPECT_EQ(own->models[0], nullptr);
}

TEST_F(WorldSceneServedSky, TheFramesSkyRequestTakesTheBuiltSkyModel)
{
    SceneRenderer& renderer = *build->renderer;
    WorldScene::SkyModels() = true;
    scene = std::make_shared<WorldScene>(nullptr, &renderer, nullptr, served.manager.get(), nullptr, pool.get(),
                                         nullptr, 3, 0, 0, 1, 1, nullptr);
    square = MapSquare::Create(new SceneNode(8), scene, 1, 0, nullptr);
    square->newestEnvironment = MapSquareEnvironmentRecord::Create(1, 0, nullptr);
    auto parameters = std::make_shared<EnvironmentParameters>();
    parameters->skyBoxId = 5;
    square->newestEnvironment->squareEnvironment = parameters;
    scene->focusSquare = square;
    uint64_t ms = 1000;
    // Until the model is built with its textures the sky is still loading: not ready for a view.
    int loadingFrames = 0;
    ASSERT_TRUE(Tick([&] {
        FrameClock::UpdateAt(++ms * 1'000'000);
        scene->UpdateEnvironment({0, {32768.0f + 100.0f, 0.0f, 100.0f}}, 20000.0f);
        const bool taken = scene->skyBox->models[0] != nullptr || scene->skyBox->models[1] != nullptr;
        if (!taken) {
            ++loadingFrames;
            EXPECT_EQ(scene->skyBox->pendingId, 5);
            EXPECT_FALSE(scene->skyBox->IsReady()) << "frame " << loadingFrames;
        }
        return taken;
    }));
    EXPECT_GT(loadingFrames, 0) << "the build takes frames";
    // The first environment has no duration: the model sits alone in the first slot.
    EXPECT_TRUE(BuiltFrom(scene->skyBox->models[0], 100));
    EXPECT_EQ(scene->skyBox->models[1], nullptr);
    EXPECT_EQ(scene->skyBox->pendingId, -1) << "the request is taken";
    EXPECT_TRUE(scene->skyBox->IsReady()) << "the built model";
    FrameClock::Reset();
}

}  // namespace
}  // namespace mrv
