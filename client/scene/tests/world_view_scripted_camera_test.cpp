// The world view's scripted camera operations over a real world manager and scene: ground
// heights of tile targets (the bridge level, no scene, squares not loaded), moves and turns with
// the view override and the mode-6 pinning, the angles' hold while the scripted position is
// active, the reset to the default orbit camera and the two kinds of retarget. Expected values
// are worked by hand; the rotations come from the camera reference script as noted.
#include <gtest/gtest.h>

#include <memory>

#include "client/camera/AnchoredControllers.h"
#include "client/camera/PointControllers.h"
#include "client/scene/EntityLists.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/tests/FlatSquareScene.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

constexpr uint64_t kNowNs = 7000000000ull;

// A local player the cameras can follow, on a chosen level.
class LocalPlayer final : public PlayerEntity {
public:
    explicit LocalPlayer(int32_t slot) : m_slot(slot) {}
    int32_t GetRefKind() const override { return WorldViewModule::kPlayerRefKind; }
    int32_t GetRefId() const override { return m_slot; }
    int32_t GetLevel() const override { return onLevel; }
    int32_t GetRenderLevel() const override { return onLevel; }
    Vector3 GetLocalPosition() const override { return position; }
    Quaternion GetLocalRotation() const override { return {}; }

    int32_t onLevel = 0;
    Vector3 position{1674496.0f, 1000.0f, 1679616.0f};

private:
    int32_t m_slot;
};

using test::FlatSquareScene;
int32_t Centre(int32_t square, int32_t tile) { return FlatSquareScene::Centre(square, tile); }

void ExpectQuaternion(const Quaterniond& q, double x, double y, double z, double w)
{
    EXPECT_NEAR(q.x, x, 1e-6);
    EXPECT_NEAR(q.y, y, 1e-6);
    EXPECT_NEAR(q.z, z, 1e-6);
    EXPECT_NEAR(q.w, w, 1e-6);
}

// The flat square scene (FlatSquareScene.h) under the world view.
class WorldViewScriptedCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameClock::Reset();
        FrameClock::UpdateAt(kNowNs);
        view.SetEntitySources(&players, &npcs, [this] { return localIndex; });
        view.SetFocusSources(&world.manager, nullptr, &ticks);
        view.SetFreeCameraSwitch([this] { return freeCameraSwitch; });
    }
    void TearDown() override { FrameClock::Reset(); }

    WorldScene& MakeScene() { return world.Make(); }
    void SetFlags(int32_t level, int32_t x, int32_t z, uint8_t flags) { world.SetFlags(level, x, z, flags); }
    std::shared_ptr<LocalPlayer> AddLocalPlayer(int32_t level)
    {
        auto player = std::make_shared<LocalPlayer>(7);
        player->onLevel = level;
        players.Set(7, player);
        localIndex = 7;
        return player;
    }
    // The free camera with point controllers: eye (1000.5, 2500.25, 3000.75), look-at (4000.5,
    // 600.25, 8000.75).
    void GiveFreeCameraPoints()
    {
        Camera& free = view.GetCamera();
        free.SetPositionControllerType(kPositionPoint, true);
        free.SetPointPositionTarget({0, 1000.5f, 2500.25f, 3000.75f});
        free.SetLookAtControllerType(kLookAtPoint, true);
        auto* look = dynamic_cast<PointLookAtController*>(free.GetLookAtControllerHandle().get());
        look->m_active = true;
        look->m_current = {4000.5, 600.25, 8000.75};
    }
    PointPositionController* OrbitEye()
    {
        return dynamic_cast<PointPositionController*>(view.GetOrbitCamera().GetPositionControllerHandle().get());
    }
    PointLookAtController* OrbitLook()
    {
        return dynamic_cast<PointLookAtController*>(view.GetOrbitCamera().GetLookAtControllerHandle().get());
    }

    test::FlatSquareScene world;
    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    int32_t localIndex = -1;
    int32_t ticks = 0;
    bool freeCameraSwitch = false;
    WorldViewModule view;
};

TEST_F(WorldViewScriptedCamera, GroundHeightOfATileFollowsThePlayersLevelAndBridges)
{
    // Without a current scene every target stands on 0.
    EXPECT_EQ(view.GetGroundHeightAtTile(Centre(51, 6), Centre(51, 16)), 0);
    AddLocalPlayer(2);
    EXPECT_EQ(view.GetGroundHeightAtTile(Centre(51, 6), Centre(51, 16)), 0);
    players.Set(7, nullptr);
    localIndex = -1;

    MakeScene();
    const int32_t bridgeX = Centre(51, 6), plainX = Centre(51, 7), z = Centre(51, 16);
    // Without a local player: level 0, and the bridge is not looked at.
    EXPECT_EQ(view.GetGroundHeightAtTile(bridgeX, z), 1000);
    struct Case {
        int32_t level, x, want;
    } cases[] = {
        {0, plainX, 1000}, {0, bridgeX, 2000}, {1, bridgeX, 3000}, {2, plainX, 3000}, {3, plainX, 4000},
    };
    for (const Case& c : cases) {
        AddLocalPlayer(c.level);
        EXPECT_EQ(view.GetGroundHeightAtTile(c.x, z), c.want) << c.level << " " << c.x;
    }
    AddLocalPlayer(0);
    // Any flags with bit 0x2 lift; 0x4 alone and a bridge bit on level 0 do not.
    SetFlags(1, 6, 16, 0x6);
    EXPECT_EQ(view.GetGroundHeightAtTile(bridgeX, z), 2000);
    SetFlags(1, 6, 16, 0x4);
    EXPECT_EQ(view.GetGroundHeightAtTile(bridgeX, z), 1000);
    SetFlags(0, 6, 16, 0x2);
    EXPECT_EQ(view.GetGroundHeightAtTile(bridgeX, z), 1000);

    // Not loaded, not built: -1. Off the scene's grid the ground query answers 0.
    EXPECT_EQ(view.GetGroundHeightAtTile(Centre(50, 6), z), -1) << "built, not in the loaded range";
    EXPECT_EQ(view.GetGroundHeightAtTile(Centre(52, 6), z), -1) << "an empty cell";
    world.bridge->newestGround->wantedDetail = world.bridge->newestGround->builtDetail + 1;
    EXPECT_EQ(view.GetGroundHeightAtTile(plainX, z), -1) << "still building";
    EXPECT_EQ(view.GetGroundHeightAtTile(Centre(60, 6), z), 0);
}

TEST_F(WorldViewScriptedCamera, AMoveIntoAnUnbuiltSquareKeepsItsTargetUntilAMoveSucceeds)
{
    MakeScene();
    AddLocalPlayer(0);
    view.ResetCamera(false);
    OrbitCamera& orbit = view.GetOrbitCamera();
    const std::shared_ptr<IPositionController> anchored = orbit.GetPositionControllerHandle();
    const int32_t z = Centre(51, 16);

    EXPECT_FALSE(view.MoveCameraTo(Centre(52, 3), z, 40, 5, 100, 1));
    EXPECT_EQ(view.PendingCameraTarget(), (std::array<float, 3>{float(Centre(52, 3)), 0.0f, float(z)}));
    EXPECT_EQ(orbit.GetPositionControllerHandle(), anchored) << "nothing moves";
    EXPECT_EQ(view.CameraMode(), 1);

    // The bridge tile: ground 2000 on the player's level 0; the eye starts at the target.
    ASSERT_TRUE(view.MoveCameraTo(Centre(51, 6), z, 40, 5, 100, 1));
    EXPECT_EQ(view.PendingCameraTarget(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(view.CameraMode(), 2);
    ASSERT_NE(OrbitEye(), nullptr);
    EXPECT_EQ(OrbitEye()->m_target, Vector3d(Centre(51, 6), 2040.0, z));
    EXPECT_EQ(OrbitEye()->m_current, OrbitEye()->m_target);
    EXPECT_EQ(orbit.GetPendingPosition(), anchored);
    EXPECT_EQ(orbit.GetPositionMoveSpeed(), 5);
    EXPECT_EQ(orbit.GetPositionMoveRate(), 100);
    // Outside mode 6 the look-at stays anchored.
    EXPECT_NE(dynamic_cast<AnchoredLookAtController*>(orbit.GetLookAtControllerHandle().get()), nullptr);

    // A script's move (flag 0) starts from the eye shown now.
    ASSERT_TRUE(view.MoveCameraTo(Centre(51, 7), z, 400, 0, 100, 0));
    EXPECT_EQ(OrbitEye()->m_target, Vector3d(Centre(51, 7), 1400.0, z));
    EXPECT_EQ(OrbitEye()->m_current, Vector3d(Centre(51, 6), 2040.0, z));

    // Turns keep and clear the override the same way.
    EXPECT_FALSE(view.TurnCameraTo(Centre(50, 1), z, 0, 3, 50));
    EXPECT_EQ(view.PendingCameraTarget(), (std::array<float, 3>{float(Centre(50, 1)), 0.0f, float(z)}));
    Vector3d shown;
    ASSERT_TRUE(orbit.GetLookAtPoint(shown));
    ASSERT_TRUE(view.TurnCameraTo(Centre(51, 7), z, 80, 3, 50));
    EXPECT_EQ(view.PendingCameraTarget(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    ASSERT_NE(OrbitLook(), nullptr);
    EXPECT_EQ(OrbitLook()->m_target, Vector3d(Centre(51, 7), 1080.0, z));
    EXPECT_EQ(OrbitLook()->m_move, shown) << "rate 50 starts at the look-at shown";
    EXPECT_EQ(orbit.GetLookAtMinTurn(), 3);
    EXPECT_EQ(orbit.GetLookAtMoveRate(), 50);
    EXPECT_EQ(OrbitEye()->m_target, Vector3d(Centre(51, 7), 1400.0, z)) << "the eye is not pinned outside mode 6";
}

TEST_F(WorldViewScriptedCamera, WithoutASceneMovesStandOnHeightZero)
{
    AddLocalPlayer(1);
    view.ResetCamera(false);
    ASSERT_TRUE(view.MoveCameraTo(1000 * 512 + 256, 2000 * 512 + 256, 640, 1, 100, 1));
    ASSERT_NE(OrbitEye(), nullptr);
    EXPECT_EQ(OrbitEye()->m_target, Vector3d(512256.0, 640.0, 1024256.0));
    ASSERT_TRUE(view.TurnCameraTo(10 * 512 + 256, 20 * 512 + 256, 4, 1, 100));
    EXPECT_EQ(OrbitLook()->m_target, Vector3d(5376.0, 4.0, 10496.0));
}

TEST_F(WorldViewScriptedCamera, InModeSixTheOtherChannelIsPinnedAtTheFreeCamerasPoint)
{
    MakeScene();
    AddLocalPlayer(0);
    const int32_t x = Centre(51, 7), z = Centre(51, 16);
    for (bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "turn");
        view.ResetCamera(true);
        GiveFreeCameraPoints();
        ASSERT_EQ(view.CameraMode(), 6);
        ASSERT_TRUE(move ? view.MoveCameraTo(x, z, 40, 5, 30, 1) : view.TurnCameraTo(x, z, 40, 5, 30));
        // The orbit camera takes over in its scripted mode.
        EXPECT_EQ(view.CameraMode(), 2);
        ASSERT_NE(OrbitEye(), nullptr);
        ASSERT_NE(OrbitLook(), nullptr);
        EXPECT_EQ(view.GetOrbitCamera().GetPendingPosition(), nullptr) << "set aside in mode 1 only";
        if (move) {
            // The eye moves from the free camera's eye; the look-at snaps to the free camera's
            // look-at, truncated.
            EXPECT_EQ(OrbitEye()->m_target, Vector3d(x, 1040.0, z));
            EXPECT_EQ(OrbitEye()->m_current, Vector3d(1000.5, 2500.25, 3000.75));
            EXPECT_EQ(OrbitLook()->m_target, Vector3d(4000.0, 600.0, 8000.0));
            EXPECT_EQ(OrbitLook()->m_move, Vector3d(4000.0, 600.0, 8000.0));
            EXPECT_EQ(view.GetOrbitCamera().GetLookAtMinTurn(), 5);
            EXPECT_EQ(view.GetOrbitCamera().GetLookAtMoveRate(), 100);
        } else {
            EXPECT_EQ(OrbitLook()->m_target, Vector3d(x, 1040.0, z));
            EXPECT_EQ(OrbitLook()->m_move, Vector3d(4000.5, 600.25, 8000.75));
            EXPECT_EQ(OrbitEye()->m_target, Vector3d(1000.0, 2500.0, 3000.0));
            EXPECT_EQ(OrbitEye()->m_current, Vector3d(1000.0, 2500.0, 3000.0));
            EXPECT_EQ(view.GetOrbitCamera().GetPositionMoveRate(), 100);
        }
    }
}

TEST_F(WorldViewScriptedCamera, AnglesAreHeldOnlyWhileTheScriptedPositionIsActive)
{
    EXPECT_TRUE(view.cameraReportFlag) << "set at construction";
    AddLocalPlayer(0);
    view.ResetCamera(false);
    auto* eye = dynamic_cast<AnchoredPositionController*>(view.GetOrbitCamera().GetPositionControllerHandle().get());
    ASSERT_NE(eye, nullptr);
    ASSERT_TRUE(view.GetOrbitCamera().IsScriptedPositionActive());
    // Rotations: camera_reference.py rotation PITCH YAW 0, in 16384ths (pitch x 8, (1024 - yaw) x 8).
    struct Case {
        int32_t pitch, yaw, heldPitch, turnedYaw;
        double q[4];
    } cases[] = {
        // rotation 3072 -8184 0
        {500, -1, 384, -1023, {-0.000852211863481851, -0.8314686332604535, -0.5555695806373303, 0.001275425181783228}},
        // rotation 1024 8152 0
        {100, 2048 + 5, 128, 1019, {-0.0014963051154295427, 0.9807564311069598, 0.1950845891051144, 0.007522433584259446}},
        // rotation 2048 0 0
        {256, 1024, 256, 0, {-0.38268344246110436, 0.0, 0.0, 0.9238795283293805}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        view.cameraReportFlag = false;
        view.SetCameraAngles(c.pitch, c.yaw);
        EXPECT_TRUE(view.cameraReportFlag);
        EXPECT_TRUE(eye->m_anglesSet);
        EXPECT_EQ(eye->m_angles, (std::pair<int32_t, int32_t>{c.heldPitch, c.turnedYaw}));
        const auto& r = eye->m_rotation.target;
        ExpectQuaternion({r[0], r[1], r[2], r[3]}, c.q[0], c.q[1], c.q[2], c.q[3]);
    }

    // Without a scripted position nothing holds the angles, and nothing turns: the camera only
    // takes scripted turns on an anchored eye. The flag is set all the same.
    eye->m_anglesSet = false;
    view.GetOrbitCamera().MovePositionToTarget(1, 2, 3, 0, 100, true, {});
    ASSERT_FALSE(view.GetOrbitCamera().IsScriptedPositionActive());
    view.cameraReportFlag = false;
    view.SetCameraAngles(500, -1);
    EXPECT_TRUE(view.cameraReportFlag);
    EXPECT_FALSE(eye->m_anglesSet);

    // In mode 6 the free camera is asked and turned; it has no controllers here.
    view.ResetCamera(true);
    view.cameraReportFlag = false;
    view.SetCameraAngles(300, 7);
    EXPECT_TRUE(view.cameraReportFlag);
    EXPECT_FALSE(view.GetCamera().IsScriptedPositionActive());
}

TEST_F(WorldViewScriptedCamera, ResetWithoutALocalPlayerGivesTheDefaultOrbitCamera)
{
    OrbitCamera& orbit = view.GetOrbitCamera();
    orbit.SetTargetHeight(900);
    orbit.SetTargetDistance(-100);
    orbit.SetZoomRange(1, 2);
    orbit.SetFovRange(30.0f, 40.0f);
    orbit.SetFovLimits(50.0f, 60.0f, 70.0f, 80.0f);
    orbit.SetEffect(std::make_shared<CameraRoll>(3, 0.5f));
    view.ResetCamera(true);
    EXPECT_EQ(view.CameraMode(), 6);
    EXPECT_EQ(orbit.GetTargetHeight(), 400);
    EXPECT_EQ(orbit.GetTargetDistance(), -4500);
    EXPECT_EQ(orbit.GetZoomMin(), 256);
    EXPECT_EQ(orbit.GetZoomMax(), 320);
    EXPECT_EQ(orbit.GetMinFov(), 90.0f);
    EXPECT_EQ(orbit.GetMaxFov(), 90.0f);
    EXPECT_EQ(orbit.GetVerticalFov(), 90.0f);
    EXPECT_EQ(orbit.GetHorizontalFov(), 90.0f);
    EXPECT_EQ(orbit.GetLookAtOffset(), Vector3d(0.0, 400.0, 0.0));
    EXPECT_EQ(orbit.GetEyeOffset(), Vector3d(0.0, 400.0, -4500.0));
    // camera_reference.py rotation 1024 8192 0
    ExpectQuaternion(orbit.GetDefaultRotation(), 8.527669385482448e-09, 0.9807852793372708, 0.19509032737506404,
                     -4.287148785319706e-08);
    EXPECT_EQ(orbit.GetViewportSize().width, 0);
    EXPECT_EQ(orbit.GetViewportSize().height, 0);
    EXPECT_EQ(orbit.Effects().Size(), 0u);
    EXPECT_FALSE(orbit.HasTargets());
    // The limits are off: a wide viewport keeps its horizontal field of view.
    orbit.SetViewportSize(434, 1600);
    EXPECT_EQ(orbit.GetHorizontalFov(), 90.0f * 1600.0f / 434.0f);
}

TEST_F(WorldViewScriptedCamera, RetargetHandsTheOrbitCameraToThePlayerWhileTheSwitchIsClear)
{
    EXPECT_FALSE(view.RetargetCamera()) << "no local player";
    const auto player = AddLocalPlayer(0);
    EXPECT_FALSE(view.RetargetCamera()) << "no controllers";
    view.ResetCamera(false);
    OrbitCamera& orbit = view.GetOrbitCamera();
    orbit.MovePositionToTarget(100, 300, 200, 0, 100, true, {});
    orbit.SetEffect(std::make_shared<CameraRoll>(3, 0.5f));
    ASSERT_TRUE(view.RetargetCamera());
    EXPECT_EQ(view.CameraMode(), OrbitCamera::kModeRetarget);
    EXPECT_TRUE(orbit.IsTransitionActive());
    EXPECT_EQ(orbit.Effects().Size(), 0u);
    EXPECT_EQ(orbit.GetRetargetPosition(), Vector3d(100.0, 200.0, 300.0));
    auto* eye = dynamic_cast<AnchoredPositionController*>(orbit.GetPositionControllerHandle().get());
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->GetTargetEntity(), player);

    // A local player whose slot is empty: true, and nothing changes.
    players.Set(7, nullptr);
    orbit.SetControlMode(1);
    EXPECT_TRUE(view.RetargetCamera());
    EXPECT_EQ(view.CameraMode(), 1);
}

// A move or turn, a retarget back to the player and its hand-over: the controller put back is
// anchored again, so server angles turn it and a second move or turn takes the channel.
TEST_F(WorldViewScriptedCamera, AfterAMoveAndARetargetAnglesAndMovesActAgain)
{
    AddLocalPlayer(0);
    const int32_t x = 1000 * 512 + 256, z = 2000 * 512 + 256;
    for (bool move : {true, false}) {
        SCOPED_TRACE(move ? "move" : "turn");
        FrameClock::UpdateAt(kNowNs);
        view.ResetCamera(false);
        OrbitCamera& orbit = view.GetOrbitCamera();
        ASSERT_TRUE(move ? view.MoveCameraTo(10 * 512 + 256, 20 * 512 + 256, 4, 1, 100, 1)
                         : view.TurnCameraTo(10 * 512 + 256, 20 * 512 + 256, 4, 1, 100));
        ASSERT_EQ(view.CameraMode(), 2);
        ASSERT_TRUE(view.RetargetCamera());
        ASSERT_EQ(view.CameraMode(), OrbitCamera::kModeRetarget);
        for (uint64_t ms = 100; ms <= 3000 && view.CameraMode() != 1; ms += 100) {
            FrameClock::UpdateAt(kNowNs + ms * 1000000ull);
            view.UpdateCameras(nullptr, nullptr, 434, 800);
        }
        ASSERT_EQ(view.CameraMode(), 1);
        // Type 1: anchored, on both channels.
        EXPECT_EQ(orbit.GetPositionType(), 1);
        EXPECT_EQ(orbit.GetLookAtType(), 1);

        auto* eye = dynamic_cast<AnchoredPositionController*>(orbit.GetPositionControllerHandle().get());
        ASSERT_NE(eye, nullptr);
        view.SetCameraAngles(256, 1024);
        EXPECT_TRUE(eye->m_anglesSet);
        EXPECT_EQ(eye->m_angles, (std::pair<int32_t, int32_t>{256, 0}));
        // camera_reference.py rotation 2048 0 0
        const auto& r = eye->m_rotation.target;
        ExpectQuaternion({r[0], r[1], r[2], r[3]}, -0.38268344246110436, 0.0, 0.0, 0.9238795283293805);

        // No scene: the target stands on 0.
        ASSERT_TRUE(move ? view.MoveCameraTo(x, z, 640, 1, 100, 1) : view.TurnCameraTo(x, z, 640, 1, 100));
        EXPECT_EQ(view.CameraMode(), 2);
        if (move) {
            ASSERT_NE(OrbitEye(), nullptr);
            EXPECT_EQ(OrbitEye()->m_target, Vector3d(512256.0, 640.0, 1024256.0));
        } else {
            ASSERT_NE(OrbitLook(), nullptr);
            EXPECT_EQ(OrbitLook()->m_target, Vector3d(512256.0, 640.0, 1024256.0));
        }
    }
}

TEST_F(WorldViewScriptedCamera, RetargetHandsOverToTheFreeCameraWhileTheSwitchIsSet)
{
    freeCameraSwitch = true;
    EXPECT_TRUE(view.RetargetCamera()) << "always true, here with no controllers";
    EXPECT_EQ(view.CameraMode(), 0);
    AddLocalPlayer(0);
    view.ResetCamera(false);
    EXPECT_TRUE(view.RetargetCamera());
    EXPECT_EQ(view.CameraMode(), 1) << "the free camera has no controllers";

    GiveFreeCameraPoints();
    Camera& free = view.GetCamera();
    free.SetEnabled(false);
    free.SetEffect(std::make_shared<CameraRoll>(3, 0.5f));
    OrbitCamera& orbit = view.GetOrbitCamera();
    orbit.MovePositionToTarget(100, 300, 200, 0, 100, true, {});
    orbit.SetControlMode(1);
    Vector3d look;
    ASSERT_TRUE(orbit.GetLookAtPoint(look));
    ASSERT_TRUE(view.RetargetCamera());
    EXPECT_EQ(view.CameraMode(), 6);
    EXPECT_TRUE(free.IsEnabled());
    EXPECT_TRUE(free.IsTransitionActive());
    EXPECT_EQ(free.GetPositionTransitionMs(), 2000);
    EXPECT_EQ(free.GetLookAtTransitionMs(), 2000);
    EXPECT_EQ(free.Effects().Size(), 0u);

    // The hand-over starts at the orbit camera's eye and look-at: the free camera's eye shows
    // (100, 200, 300) now and its own target at the end.
    FrameClock::UpdateAt(kNowNs + 20000000ull);
    view.UpdateCameras(nullptr, nullptr, 434, 800);
    Vector3d eye;
    ASSERT_TRUE(free.GetEyePosition(eye));
    // 20 of 2000 ms: k = 1 - (1 - 0.01)^3 = 0.029701 of the way from (100, 200, 300) to the target.
    const double k = 1.0 - 0.99 * 0.99 * 0.99;
    EXPECT_NEAR(eye.x, 100.0 + (1000.5 - 100.0) * k, 1e-9);
    EXPECT_NEAR(eye.y, 200.0 + (2500.25 - 200.0) * k, 1e-9);
    EXPECT_NEAR(eye.z, 300.0 + (3000.75 - 300.0) * k, 1e-9);

    // In mode 6 it does nothing more.
    free.SetEnabled(false);
    EXPECT_TRUE(view.RetargetCamera());
    EXPECT_FALSE(free.IsEnabled());
}

}  // namespace
}  // namespace mrv
