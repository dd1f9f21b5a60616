// The world view's cameras: the reset to the local player or to a default orbit camera, the
// plain camera of mode 6, the entity resolver over the player slots and the NPC list, and the
// per-frame update with keyboard steps.
#include <gtest/gtest.h>

#include "client/camera/AnchoredControllers.h"
#include "client/scene/EntityLists.h"
#include "client/scene/WorldViewModule.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// A player or NPC the cameras can follow.
template <typename Base>
class Followable final : public Base {
public:
    Followable(int32_t kind, int32_t id) : m_kind(kind), m_id(id) {}
    int32_t GetRefKind() const override { return m_kind; }
    int32_t GetRefId() const override { return m_id; }
    int32_t GetLevel() const override { return 0; }
    int32_t GetRenderLevel() const override { return 0; }
    Vector3 GetLocalPosition() const override { return position; }
    Quaternion GetLocalRotation() const override { return {}; }

    Vector3 position{1000.0f, 20.0f, 3000.0f};

private:
    int32_t m_kind, m_id;
};

class WorldViewCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameClock::Reset();
        FrameClock::UpdateAt(5000000000ull);
        view.SetEntitySources(&players, &npcs, [this] { return localIndex; });
    }
    void TearDown() override { FrameClock::Reset(); }

    std::shared_ptr<Followable<PlayerEntity>> AddPlayer(int32_t slot)
    {
        auto player = std::make_shared<Followable<PlayerEntity>>(WorldViewModule::kPlayerRefKind, slot);
        players.Set(slot, player);
        return player;
    }

    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    int32_t localIndex = -1;
    WorldViewModule view;
};

TEST_F(WorldViewCameraTest, ResetAnchorsBothChannelsToTheLocalPlayer)
{
    const auto player = AddPlayer(12);
    localIndex = 12;
    view.GetOrbitCamera().SetEffect(std::make_shared<CameraRoll>(3, 0.5f));
    ICameraControl& control = view;
    control.ResetCamera(false);
    OrbitCamera& orbit = view.GetOrbitCamera();
    EXPECT_EQ(view.CameraMode(), 1);
    EXPECT_EQ(orbit.Effects().Size(), 0u);
    ASSERT_TRUE(orbit.HasTargets());
    auto* look = dynamic_cast<AnchoredLookAtController*>(orbit.GetLookAtControllerHandle().get());
    auto* position = dynamic_cast<AnchoredPositionController*>(orbit.GetPositionControllerHandle().get());
    ASSERT_NE(look, nullptr);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(look->GetTargetEntity(), player);
    EXPECT_EQ(position->GetTargetEntity(), player);
    EXPECT_EQ(look->m_offset, Vector3d(0.0, 400.0, 0.0));
    EXPECT_EQ(position->m_offset.target, (TimedTransition<3>::Value{0.0, 400.0, -4500.0}));
    EXPECT_EQ(&view.ViewCamera(), &orbit);

    // A second reset keeps the controllers.
    control.ResetCamera(false);
    EXPECT_EQ(orbit.GetLookAtControllerHandle().get(), look);
    EXPECT_EQ(orbit.GetPositionControllerHandle().get(), position);

    // The free camera: mode 6 renders with the plain camera.
    control.ResetCamera(true);
    EXPECT_EQ(view.CameraMode(), IWorldViewModule::kFreeCameraMode);
    EXPECT_EQ(&view.ViewCamera(), &view.GetCamera());
}

TEST_F(WorldViewCameraTest, ResetWithoutALocalPlayerMakesADefaultOrbitCamera)
{
    EXPECT_EQ(view.CameraMode(), 0);
    const auto player = AddPlayer(4);
    localIndex = 4;
    view.ResetCamera(false);
    ASSERT_TRUE(view.GetOrbitCamera().HasTargets());
    view.GetOrbitCamera().SetTargetHeight(900);
    // The slot empties.
    players.Set(4, nullptr);
    for (bool freeCamera : {false, true}) {
        view.ResetCamera(freeCamera);
        OrbitCamera& orbit = view.GetOrbitCamera();
        EXPECT_EQ(view.CameraMode(), freeCamera ? 6 : 1);
        EXPECT_FALSE(orbit.HasTargets());
        EXPECT_EQ(orbit.GetLookAtControllerHandle(), nullptr);
        EXPECT_EQ(orbit.GetPositionControllerHandle(), nullptr);
        EXPECT_EQ(orbit.GetTargetHeight(), 400);
    }
    // The old controllers went with the old camera: nothing holds the player any more.
    EXPECT_EQ(player.use_count(), 1);
    localIndex = -1;
    view.ResetCamera(false);
    EXPECT_EQ(view.CameraMode(), 1);
}

TEST_F(WorldViewCameraTest, ResolverFindsPlayersAndNpcs)
{
    const auto player = AddPlayer(3);
    auto npc = std::make_shared<Followable<NpcEntity>>(WorldViewModule::kNpcRefKind, 3);
    ASSERT_TRUE(npcs.Add(3, npc));
    localIndex = 3;
    view.ResetCamera(false);
    auto* look = dynamic_cast<AnchoredLookAtController*>(view.GetOrbitCamera().GetLookAtControllerHandle().get());
    ASSERT_NE(look, nullptr);

    // The look-at anchor pointed at the NPC of the same id is found through kind 1.
    look->m_anchor.kind = WorldViewModule::kNpcRefKind;
    view.ResolveTargetRefs();
    EXPECT_EQ(look->GetTargetEntity(), npc);
    // A new entity in the player slot is picked up by the position anchor.
    const auto replacement = AddPlayer(3);
    auto* position = dynamic_cast<AnchoredPositionController*>(view.GetOrbitCamera().GetPositionControllerHandle().get());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->GetTargetEntity(), player);
    view.ResolveTargetRefs();
    EXPECT_EQ(position->GetTargetEntity(), replacement);
    // Other kinds and gone entities resolve to nothing.
    look->m_anchor.kind = 5;
    view.ResolveTargetRefs();
    EXPECT_EQ(look->GetTargetEntity(), nullptr);
    ASSERT_TRUE(npcs.Remove(3));
    look->m_anchor.kind = WorldViewModule::kNpcRefKind;
    view.ResolveTargetRefs();
    EXPECT_EQ(look->GetTargetEntity(), nullptr);
}

TEST_F(WorldViewCameraTest, FrameUpdateFollowsAndTurns)
{
    const auto player = AddPlayer(1);
    localIndex = 1;
    view.ResetCamera(false);
    FrameClock::UpdateAt(5020000000ull);
    view.UpdateCameras(nullptr, nullptr, 434, 800);
    float eye[3] = {0, 0, 0};
    ASSERT_TRUE(view.GetViewCameraPosition(eye));
    Vector3d look;
    ASSERT_TRUE(view.GetOrbitCamera().GetLookAtPoint(look));
    EXPECT_EQ(look, Vector3d(1000.0, 420.0, 3000.0));
    EXPECT_EQ(view.GetOrbitCamera().GetViewportSize().width, 800);
    view.StepCameraKeys(1, -1);
    EXPECT_EQ(view.GetOrbitCamera().GetYawSpeed(), 12.0);
    EXPECT_EQ(view.GetOrbitCamera().GetPitchSpeed(), -6.0);
    view.StepCameraKeys(-1, 0);
    EXPECT_EQ(view.GetOrbitCamera().GetYawSpeed(), 12.0);

    // In mode 6 the plain camera is updated and seen through; it has no controllers.
    view.ResetCamera(true);
    view.UpdateCameras(nullptr, nullptr, 434, 800);
    EXPECT_FALSE(view.GetViewCameraPosition(eye));
}

}  // namespace
}  // namespace mrv
