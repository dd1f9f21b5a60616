// The ground entity's lighting block on a Mesa device: the capture it holds goes back to the
// renderer's capture pool when the entity is destroyed, also when the ground step made it and
// the square is unloaded or rebuilt while a measurement holds the capture.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "client/assets/AssetWorkerPool.h"
#include "client/renderer/core/SceneNode.h"

#include "client/renderer/SceneRenderer.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

TEST(MapSquareGroundCaptureGL, TheDestroyedEntitysCaptureIsBackInThePool) {
    ASSERT_TRUE(test::InitHalTestProcess());
    auto device = test::MakeDevice(false, 640, 480);
    ASSERT_NE(device, nullptr) << "no GL device";
    {
        SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
        GpuBufferPool& pool = renderer.IrradianceCaptures();
        ASSERT_TRUE(pool.CreateDeviceResources());
        const size_t free = pool.GetFreeCount();
        ASSERT_GT(free, 0u);
        {
            MapSquareGeometryEntity entity(nullptr, nullptr, &renderer);
            EXPECT_EQ(entity.capturePool, &pool);
            EXPECT_EQ(entity.lightingBlock.flags & 0x18, 0x18);
            EXPECT_EQ(entity.lightingBlock.m_drawState.terms.terms[0][0], MapSquare::DefaultAmbientTerms().terms[0][0]);
            ASSERT_TRUE(entity.lightingBlock.AcquireCapture(pool));
            EXPECT_EQ(pool.GetFreeCount(), free - 1);
        }
        EXPECT_EQ(pool.GetFreeCount(), free);
        pool.ReleaseDeviceResources();
    }
    device.reset();
}

TEST(MapSquareGroundCaptureGL, AGroundLeavingDuringAMeasurementGivesItsCaptureBack) {
    ASSERT_TRUE(test::InitHalTestProcess());
    auto device = test::MakeDevice(false, 640, 480);
    ASSERT_NE(device, nullptr) << "no GL device";
    SceneNodeRegistry::Create();
    {
        SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
        GpuBufferPool& pool = renderer.IrradianceCaptures();
        ASSERT_TRUE(pool.CreateDeviceResources());
        // No archive store: the ground job finds nothing to build.
        AssetWorkerPool workers(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        MapSquareBuildInput input;
        input.renderer = &renderer;
        input.workers = &workers;
        enum class Leaves { kUnloaded, kRebuiltTwice };
        for (const Leaves how : {Leaves::kUnloaded, Leaves::kRebuiltTwice}) {
            SCOPED_TRACE(how == Leaves::kUnloaded ? "unloaded" : "rebuilt twice");
            auto* node = new SceneNode(8);
            node->SetPosition({21.0f * test::kSquare, 0.0f, 20.0f * test::kSquare});
            auto square = std::make_unique<MapSquare>(node, nullptr, 21, 20, nullptr);
            int32_t band = 0;
            square->BuildGround(&band, input);
            ASSERT_NE(square->newestGround, nullptr);
            // The measurement takes a capture for the ground's lighting block.
            const size_t before = pool.GetFreeCount();
            ASSERT_TRUE(square->newestGround->lightingBlock.AcquireCapture(pool));
            ASSERT_EQ(pool.GetFreeCount(), before - 1);
            const std::weak_ptr<MapSquareGeometryEntity> measured = square->newestGround;
            if (how == Leaves::kUnloaded) {
                square->OnRemove();
                square.reset();
            } else {
                // The first rebuild keeps it as the previous ground, the second lets it go.
                square->PrepareRebuild(1);
                band = 0;
                square->BuildGround(&band, input);
                square->PrepareRebuild(1);
            }
            ASSERT_TRUE(measured.expired());
            EXPECT_EQ(pool.GetFreeCount(), before);
            if (square) square->OnRemove();
        }
        workers.Shutdown();
        pool.ReleaseDeviceResources();
    }
    SceneNodeRegistry::Destroy();
    device.reset();
}

}  // namespace
}  // namespace mrv
