// The world view's roof removal over its cameras and player list: the close test of each camera
// mode and controller, the visible level and view level with and without a local player or a
// scene, and what mode 2 hands the scene from the player's node, the fixed place and the tick.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {
namespace {

// The hidden-area window the scene sets around the first tile handed over with a new stamp.
std::array<int32_t, 4> WindowAround(int32_t x, int32_t z) { return {x - 128, z - 128, x + 127, z + 127}; }

TEST(WorldViewCloseCamera, ModesTwoAndThreeAndDirectlyDrivenPlainCameras)
{
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 7}) {
        WorldViewModule view;
        view.GetOrbitCamera().SetControlMode(mode);
        // The plain camera's controllers count in mode 6 only.
        view.GetCamera().SetPositionControllerType(kPositionPathAccelerate, true);
        EXPECT_EQ(view.IsCloseCamera(), mode == 2 || mode == 3) << mode;
    }

    WorldViewModule view;
    view.GetOrbitCamera().SetControlMode(6);
    EXPECT_FALSE(view.IsCloseCamera()) << "no controllers";
    for (int32_t type : {kPositionPathAccelerate, kPositionPathRamp, kPositionPathParameterRamp}) {
        view.GetCamera().SetPositionControllerType(type, true);
        EXPECT_TRUE(view.IsCloseCamera()) << "path position " << type;
    }
    struct Case {
        int32_t lookAtType;
        bool close;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}, {5, true}, {6, true}};
    for (int32_t position : {kPositionPoint, kPositionAnchored}) {
        for (const Case& c : cases) {
            WorldViewModule plain;
            plain.GetOrbitCamera().SetControlMode(6);
            plain.GetCamera().SetPositionControllerType(position, true);
            plain.GetCamera().SetLookAtControllerType(c.lookAtType, true);
            EXPECT_EQ(plain.IsCloseCamera(), c.close) << position << " " << c.lookAtType;
        }
    }
    // A look-at type above 6 is recorded without a controller of its own: not close.
    WorldViewModule recorded;
    recorded.GetOrbitCamera().SetControlMode(6);
    recorded.GetCamera().SetLookAtControllerType(kLookAtPathAccelerate, true);
    recorded.GetCamera().SetLookAtControllerType(9, true);
    EXPECT_FALSE(recorded.IsCloseCamera());
    // A look-at type without any controller: not close.
    WorldViewModule noController;
    noController.GetOrbitCamera().SetControlMode(6);
    noController.GetCamera().SetLookAtControllerType(8, true);
    EXPECT_FALSE(noController.IsCloseCamera());
}

class WorldViewRoofRemoval : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        view.SetEntitySources(&players, &npcs, [this] { return localIndex; });
        view.GetOrbitCamera().SetControlMode(1);
    }
    void TearDown() override
    {
        players.Clear();
        scene.reset();
        SceneNodeRegistry::Destroy();
    }
    // The local player on a level, its node at world (x, z).
    void AddLocalPlayer(int32_t level, float x, float z)
    {
        auto player = std::make_shared<PlayerEntity>();
        player->node = new SceneNode();
        player->node->SetPosition(Vector3{x, 0.0f, z});
        player->level = level;
        ASSERT_TRUE(players.Set(3, player));
        localIndex = 3;
    }

    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    WorldViewModule view;
    int32_t localIndex = -1;
    std::shared_ptr<WorldScene> scene = std::make_shared<WorldScene>();
};

TEST_F(WorldViewRoofRemoval, WithoutALocalPlayerEveryModeGivesFourAndMarksNothing)
{
    for (int32_t mode : {0, 1, 2, 3}) {
        EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), mode, 10), 4);
        EXPECT_EQ(view.UpdateRoofRemoval(nullptr, mode, 10), 4);
        EXPECT_EQ(scene->hiddenArea.active, mode == 2);
        EXPECT_EQ(scene->HiddenAreaStamp(), 0) << "nothing handed over";
    }
    EXPECT_EQ(view.m_viewPosition.level, -1) << "the view keeps its level";
}

TEST_F(WorldViewRoofRemoval, ModeOneGivesThePlayersLevelWithOrWithoutAScene)
{
    AddLocalPlayer(2, 3000.0f, 4000.0f);
    EXPECT_EQ(view.UpdateRoofRemoval(nullptr, 1, 1), 2);
    EXPECT_EQ(view.m_viewPosition.level, 2);
    EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), 1, 1), 2);
    EXPECT_FALSE(scene->hiddenArea.active);
    // The other modes without a scene: 4, the view level still the player's.
    view.m_viewPosition.level = 0;
    for (int32_t mode : {0, 2, 3}) EXPECT_EQ(view.UpdateRoofRemoval(nullptr, mode, 1), 4);
    EXPECT_EQ(view.m_viewPosition.level, 2);
    // Mode 3 over a scene without squares: 3.
    EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), 3, 1), 3);
}

TEST_F(WorldViewRoofRemoval, ModeTwoHandsOverThePlayersTileOrTheFixedPlace)
{
    // Node at (3000, 4000): tile (5, 7). The camera has no targets, so the player's tile is all.
    AddLocalPlayer(1, 3000.0f, 4000.0f);
    EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), 2, 40), 4);
    EXPECT_TRUE(scene->hiddenArea.active);
    EXPECT_EQ(scene->hiddenAreaWindow, WindowAround(5, 7));
    EXPECT_EQ(scene->HiddenAreaStamp(), 40);

    // Camera mode 2 is close: nothing without a roof tile on the walk, so tick 41 hands over
    // nothing and the scene still holds tick 40's tile.
    view.GetOrbitCamera().SetControlMode(2);
    EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), 2, 41), 4);
    EXPECT_EQ(scene->HiddenAreaStamp(), 40);
    EXPECT_EQ(scene->hiddenAreaWindow, WindowAround(5, 7));

    // The fixed place from the camera packet's face wins; cleared, the player's tile again.
    view.SetHiddenAreaFocus(true, 3, 700, 800);
    EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), 2, 42), 4);
    EXPECT_EQ(scene->HiddenAreaStamp(), 42);
    EXPECT_EQ(scene->hiddenAreaWindow, WindowAround(700, 800));
    // Mode 3 with the fixed place set: W.
    EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), 3, 43), 1);
    view.SetHiddenAreaFocus(false, 0, 0, 0);
    view.GetOrbitCamera().SetControlMode(1);
    EXPECT_EQ(view.UpdateRoofRemoval(scene.get(), 2, 44), 4);
    EXPECT_EQ(scene->HiddenAreaStamp(), 44);
    EXPECT_EQ(scene->hiddenAreaWindow, WindowAround(5, 7));
}

}  // namespace
}  // namespace mrv
