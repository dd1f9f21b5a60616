// The target-marker packet from the loopback game server's encoder through the registered
// handler into the marker slots, with fields computed by hand from the packet layout.
#include <gtest/gtest.h>

#include <memory>

#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv::test {
namespace {

// Runs marker packets through the handler and reads back the requests, markers and arrows that
// TargetMarkerModule holds per slot. A stub world gives the module a local player and an empty
// scene, and the fixture hooks the module and a settable frame count into the handler context.
// Serve sends script lines, while Run passes one raw body and returns a status that is compared by
// address. An accepted packet writes a request and the marker itself appears at the next Tick, so
// the tests tick before they look for one.
class MarkerWorld final : public ITargetMarkerWorld {
public:
    SceneEntity* LocalPlayerEntity() override { return player; }
    std::shared_ptr<EntityWorld> CurrentScene() override { return scene; }
    // No model ever loads here, so the arrow expected after Tick must exist without one.
    std::shared_ptr<Model> LoadModel(int32_t) override { return nullptr; }
    SceneEntity* player = nullptr;
    std::shared_ptr<EntityWorld> scene;
};

class TargetMarkerHandlerTest : public WorldPacketsTest {
protected:
    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        SceneNodeRegistry::Create();
        local.node = new SceneNode(8);
        markerWorld.player = &local;
        markerWorld.scene = std::make_shared<EntityWorld>();
        markerWorld.scene->entityRoot = new SceneNode(8);
        markers = std::make_unique<TargetMarkerModule>(&markerWorld, &npcs, &players);
        context.targetMarkers = markers.get();
        // The count is read when the handler asks, so a test can change frames between two
        // packets.
        context.markerFrameCount = [this] { return frames; };
    }
    void TearDown() override
    {
        // The module goes before the scene root and player node it works on, and the registry
        // after the last node is gone.
        markers.reset();
        delete markerWorld.scene->entityRoot;
        markerWorld.scene.reset();
        delete local.node;
        local.node = nullptr;
        SceneNodeRegistry::Destroy();
        WorldPacketsTest::TearDown();
    }

    SceneEntity local;
    MarkerWorld markerWorld;
    std::unique_ptr<TargetMarkerModule> markers;
    int32_t frames = 4;
};

TEST_F(TargetMarkerHandlerTest, PacketsFromTheGameServerWriteRequests)
{
    ASSERT_TRUE(Serve("marker 3 1 2 17 0x0102 -1\n"
                      "marker 0 4 1 1 3200 3201 9 0xABCD 42\n"
                      "marker 5 1 4 1 2 3\n"));  // frame 4 of a 4-frame set: no request
    const TargetMarkerRequest& npc = markers->Request(3);
    EXPECT_EQ(npc.slot, 3);
    EXPECT_EQ(npc.targetType, 1);
    EXPECT_EQ(npc.iconIndex, 2);
    EXPECT_EQ(npc.targetIndex, 17);
    EXPECT_EQ(npc.blinkRate, 0x0102);
    EXPECT_EQ(npc.arrowModelId, -1);
    const TargetMarkerRequest& tile = markers->Request(0);
    EXPECT_EQ(tile.slot, 0);
    EXPECT_EQ(tile.targetType, 2);
    EXPECT_EQ(tile.level, 1);
    EXPECT_EQ(tile.x, 3200.0f * 512 + 512) << "kind 4: the tile's east edge";
    // Height 9 arrives in steps of 8 units: 9 x 8 = 72.
    EXPECT_EQ(tile.y, 72.0f);
    EXPECT_EQ(tile.z, 3201.0f * 512 + 256);
    EXPECT_EQ(tile.rangeTiles, 0xABCD);
    EXPECT_EQ(tile.arrowModelId, 42);
    EXPECT_EQ(markers->Request(5).slot, -1);

    // The tile marker is made on the tick; a kind-0 packet for its slot removes it.
    markers->Tick();
    ASSERT_NE(markers->Marker(0), nullptr);
    ASSERT_NE(markers->Arrow(0), nullptr);
    ASSERT_TRUE(Serve("marker 0 0 0\n"));
    EXPECT_EQ(markers->Marker(0), nullptr);
    EXPECT_EQ(markers->Arrow(0), nullptr);
}

TEST_F(TargetMarkerHandlerTest, NoSpriteFramesRetryAfterClearingAndCutPacketsChangeNothing)
{
    TargetMarkerRequest request;
    request.targetType = kTargetTile;
    request.arrowModelId = 5;
    markers->SetRequest(2, request);
    markers->Tick();
    ASSERT_NE(markers->Marker(2), nullptr);

    frames = 0;
    // 0x41 is 2 << 5 | 1, slot 2 and kind 1; this body ends two bytes into the four-byte arrow
    // model.
    EXPECT_EQ(&Run(54, "41 00 0001 0002 00000000 FFFF"), &HandlerStatus::Failed);
    EXPECT_NE(markers->Marker(2), nullptr) << "a cut packet clears nothing";
    EXPECT_EQ(&Run(54, "41 00 0001 0002 00000000 FFFFFFFF"), &HandlerStatus::Retry);
    EXPECT_EQ(markers->Marker(2), nullptr) << "cleared before the sprite set is asked";
    EXPECT_EQ(markers->Arrow(2), nullptr);
    EXPECT_EQ(markers->Request(2).slot, -1);
    frames = 1;
    // Retry left the slot empty, and the same body is accepted once icon 0 has a frame.
    EXPECT_EQ(&Run(54, "41 00 0001 0002 00000000 FFFFFFFF"), &HandlerStatus::Handled);
    EXPECT_EQ(markers->Request(2).slot, 2);
}

TEST_F(TargetMarkerHandlerTest, WithoutAMarkerSpriteSetTheRequestIsDroppedNotRetried)
{
    context.markerFrameCount = nullptr;
    // A missing callback is not a count of 0: that asks for a retry, this finishes the packet.
    EXPECT_EQ(&Run(54, "41 00 0001 0002 00000000 FFFFFFFF"), &HandlerStatus::Handled);
    EXPECT_EQ(markers->Request(2).slot, -1);
}

}  // namespace
}  // namespace mrv::test
