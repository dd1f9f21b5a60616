// The ground entity's lighting block on a Mesa device: the capture it holds goes back to the
// renderer's capture pool when the entity is destroyed.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "client/renderer/SceneRenderer.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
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

}  // namespace
}  // namespace mrv
