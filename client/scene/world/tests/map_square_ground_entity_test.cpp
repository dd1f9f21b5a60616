// The ground entity's drawing state: bounds from its level renderables, the fade-in of a landed
// build over the frame clock, and visibility.
#include <gtest/gtest.h>

#include <memory>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

std::shared_ptr<GroundTileRenderable> Level(int32_t level) {
    return std::make_shared<GroundTileRenderable>(level, nullptr, nullptr, 64, 512);
}

// Renderables without triangles keep empty bounds: the node loses only its has-bounds flag.
TEST(MapSquareGroundEntity, EmptyRenderablesClearOnlyTheHasBoundsFlag) {
    SceneNode node;
    MapSquareGeometryEntity entity(&node, nullptr);
    entity.levelRenderables = {Level(0), nullptr, Level(2), nullptr};
    entity.ResetBounds();
    EXPECT_TRUE(entity.bounds.IsEmpty());
    EXPECT_EQ(node.Flags() & 0x08, 0);

    // One level with bounds: the node takes them and the has-bounds flag.
    auto raised = Level(1);
    const float lo[3] = {100, -20, 300}, hi[3] = {900, 480, 1300};
    for (int i = 0; i < 3; ++i) {
        raised->boundsMin[i] = lo[i];
        raised->boundsMax[i] = hi[i];
    }
    entity.levelRenderables[1] = raised;
    const uint8_t before = node.Flags();
    entity.ResetBounds();
    EXPECT_EQ(node.Flags() & 0x09, 0x09);
    EXPECT_EQ(node.Flags() & ~0x0F & 0xFF, before & ~0x0F & 0xFF);
    EXPECT_EQ(node.GetLocalBounds().min.x, 100.0f);
    EXPECT_EQ(node.GetLocalBounds().max.y, 480.0f);
    EXPECT_EQ(node.GetLocalBounds().max.z, 1300.0f);

    entity.levelRenderables = {Level(0)};
    entity.ResetBounds();
    EXPECT_EQ(node.Flags() & 0x08, 0);
    EXPECT_EQ(node.Flags() & 0x01, 0x01);  // the earlier change is still to be taken
}

TEST(MapSquareGroundEntity, TheFadeRunsFromMinusOneToZeroIn300Ms) {
    FrameClock::Reset();
    FrameClock::UpdateAt(1000000000ull);
    MapSquareGeometryEntity entity(nullptr, nullptr);
    EXPECT_EQ(entity.fadeValue, 0.0f);
    EXPECT_EQ(entity.jobDetail, 6);
    entity.StartFade();
    EXPECT_EQ(entity.fadeValue, -1.0f);
    const Matrix4x4 identity = Matrix4x4::Identity();
    entity.Update(0, 0, identity);
    EXPECT_EQ(entity.fadeValue, -1.0f);
    FrameClock::UpdateAt(1000000000ull + 150000000ull);
    entity.Update(0, 0, identity);
    EXPECT_FLOAT_EQ(entity.fadeValue, -0.5f);
    EXPECT_TRUE(entity.fadeActive);
    FrameClock::UpdateAt(1000000000ull + 299000000ull);
    entity.Update(0, 0, identity);
    EXPECT_LT(entity.fadeValue, 0.0f);
    FrameClock::UpdateAt(1000000000ull + 300000000ull);
    entity.Update(0, 0, identity);
    EXPECT_EQ(entity.fadeValue, 0.0f);
    EXPECT_FALSE(entity.fadeActive);
    FrameClock::Reset();
}

TEST(MapSquareGroundEntity, OnRemoveAndHiddenMakeItInvisible) {
    MapSquareGeometryEntity entity(nullptr, nullptr);
    EXPECT_FALSE(entity.IsVisible());
    entity.levelRenderables = {Level(0), nullptr, nullptr, nullptr};
    EXPECT_TRUE(entity.IsVisible());
    entity.hidden = true;
    EXPECT_FALSE(entity.IsVisible());
    entity.hidden = false;
    entity.OnRemove();
    EXPECT_TRUE(entity.levelRenderables.empty());
    EXPECT_FALSE(entity.IsVisible());
}

}  // namespace
}  // namespace mrv
