// The square's layer step on a Mesa device, where piece materials fetch their textures: while
// a piece's texture cannot be had the layer is not complete and the previous layer stays under
// the square; the call that finds every piece ready detaches and releases it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareWaterJob.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using test::kSquare;

class MapSquareLayerStepGl : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        auto* node = new SceneNode(8);
        node->SetPosition({21 * kSquare, 0.0f, 20 * kSquare});
        square = std::make_unique<MapSquare>(node, nullptr, 21, 20, nullptr);
        WaterBody body;
        body.x = 1280.0f;
        body.z = 768.0f;
        body.sizeX = 512;
        body.sizeZ = 1024;
        body.constant = 150;
        square->layerRecords->assign({body, body});
        // The second record's flow material is not in the table: it takes the default record,
        // whose texture this renderer cannot load.
        (*square->layerRecords)[1].material.flowMaterial1 = 5;
        renderer->Materials().Default().texture0 = 4095;
        square->newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        square->newestGround->heights = {std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, 0))};
        square->newestGround->wantedDetail = square->newestGround->builtDetail = 0;
    }
    void TearDown() override
    {
        square.reset();
        pool.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    std::unique_ptr<MapSquare> square;
};

TEST_F(MapSquareLayerStepGl, ThePreviousLayerStaysUntilEveryPieceIsReady)
{
    ASSERT_GE(RenderFeatureLevel(), 3) << "the device fetches no textures below feature level 3";
    auto* oldNode = new SceneNode(8);
    square->Node()->AddChild(oldNode);
    square->previousLayer = MapSquareLayerPool().Create(oldNode, nullptr, 21, 20, square->layerRecords);
    oldNode->SetOwner(square->previousLayer.get());
    const std::weak_ptr<MapSquareLayer> previous = square->previousLayer;

    EXPECT_FALSE(square->BuildLayer(0, renderer.get(), pool.get()));
    const auto job = square->newestLayer->job;
    ASSERT_NE(job, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (job->State() != AssetJobState::Done && std::chrono::steady_clock::now() < deadline) {
        pool->PumpJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(job->State(), AssetJobState::Done);

    // Installed and built, the second piece not ready: the previous layer stays.
    for (int call = 0; call < 3; ++call) {
        EXPECT_FALSE(square->BuildLayer(0, renderer.get(), pool.get())) << call;
        ASSERT_EQ(square->newestLayer->pieces.size(), 2u);
        EXPECT_NE(square->newestLayer->pieces[1]->mesh->drawState.flowMaterial1, nullptr);
        EXPECT_EQ(square->newestLayer->built, 1);
        EXPECT_EQ(square->newestLayer->ready, 0);
        EXPECT_EQ(square->newestLayer->builtDetail, 6);
        ASSERT_FALSE(previous.expired());
        EXPECT_EQ(oldNode->GetParent(), square->Node());
        EXPECT_EQ(square->Node()->ChildCount(), 2u);
    }
    // Its texture no longer asked for: the same call reports done and lets the previous go.
    square->newestLayer->pieces[1]->mesh->drawState.flowMaterial1 = nullptr;
    EXPECT_TRUE(square->BuildLayer(0, renderer.get(), pool.get()));
    EXPECT_EQ(square->newestLayer->ready, 1);
    EXPECT_EQ(square->newestLayer->builtDetail, 0);
    EXPECT_TRUE(previous.expired());
    EXPECT_EQ(square->previousLayer, nullptr);
    ASSERT_EQ(square->Node()->ChildCount(), 1u);
    EXPECT_EQ(square->Node()->Child(0), square->newestLayer->Node());
}

}  // namespace
}  // namespace mrv
