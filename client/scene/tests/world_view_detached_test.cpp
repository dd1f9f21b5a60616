// The world view's detached view: the toggle's camera-mode rule, where it is placed (the active
// camera's eye, identity rotation, angles restarted), the view position it answers, and the game
// cameras held while it is on.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/input/Input.h"
#include "client/camera/PointControllers.h"
#include "client/scene/WorldViewModule.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Puts a camera's eye at a fixed point, looking at another.
void PlaceEye(Camera& camera, const Vector3d& eye, const Vector3d& target)
{
    auto position = std::make_shared<PointPositionController>();
    position->m_active = true;
    position->m_current = eye;
    position->m_target = eye;
    auto look = std::make_shared<PointLookAtController>();
    look->m_active = true;
    look->m_current = target;
    look->m_target = target;
    camera.GetPositionControllerHandle() = position;
    camera.GetLookAtControllerHandle() = look;
}

class WorldViewDetachedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInputStateForTests();
        FrameClock::Reset();
        FrameClock::UpdateAt(5000000000ull);
    }
    void TearDown() override
    {
        ResetInputStateForTests();
        FrameClock::Reset();
    }
    void ExpectViewAt(float x, float y, float z)
    {
        const FreeCamera& d = view.DetachedView();
        EXPECT_FLOAT_EQ(d.m_position.x, x);
        EXPECT_FLOAT_EQ(d.m_position.y, y);
        EXPECT_FLOAT_EQ(d.m_position.z, z);
        EXPECT_EQ(d.m_rotation, Quaternion(0, 0, 0, 1));
        EXPECT_EQ(d.m_yaw, 0.0f);
        EXPECT_EQ(d.m_pitch, 0.0f);
        EXPECT_EQ(d.m_roll, 0.0f);
    }

    Input input;
    WorldViewModule view;
};

TEST_F(WorldViewDetachedTest, TheViewStartsOffWithItsLensAndTheControllersValues)
{
    EXPECT_FALSE(view.IsDetached());
    EXPECT_EQ(view.DetachedController(), nullptr);
    const FreeCamera& d = view.DetachedView();
    EXPECT_EQ(d.m_projectionKind, kProjectionPerspective);
    EXPECT_FLOAT_EQ(d.m_fieldOfView, 1.0471976f);  // 60 degrees
    EXPECT_FLOAT_EQ(d.m_aspect, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(d.m_near, 0.1f);
    EXPECT_FLOAT_EQ(d.m_far, 10000.0f);
    ExpectViewAt(0, 0, 0);
    // Outside mode 6 the toggle leaves it off.
    view.ToggleDetachedView();  // mode 0, before the first reset
    EXPECT_FALSE(view.IsDetached());
    view.ResetCamera(false);
    view.ToggleDetachedView();
    EXPECT_FALSE(view.IsDetached());
    EXPECT_EQ(view.DetachedController(), nullptr);
}

TEST_F(WorldViewDetachedTest, InModeSixTheToggleFlipsItAndPlacesItAtThePlainCamerasEye)
{
    view.ResetCamera(true);
    ASSERT_EQ(view.CameraMode(), 6);
    PlaceEye(view.GetCamera(), {1000.0, 250.0, -3000.0}, {1000.0, 250.0, 0.0});
    float before[3] = {};
    ASSERT_TRUE(view.GetViewCameraPosition(before));
    EXPECT_FLOAT_EQ(before[0], 1000.0f);
    EXPECT_FLOAT_EQ(before[1], 250.0f);
    EXPECT_FLOAT_EQ(before[2], -3000.0f);

    view.ToggleDetachedView();
    ASSERT_TRUE(view.IsDetached());
    ExpectViewAt(1000.0f, 250.0f, -3000.0f);
    FreeCameraController* fly = view.DetachedController();
    ASSERT_NE(fly, nullptr);
    EXPECT_EQ(fly->Camera(), &view.DetachedView());
    EXPECT_EQ(fly->m_moveSpeed, 2048.0f);
    EXPECT_EQ(fly->m_boostFactor, 5.0f);
    EXPECT_EQ(fly->m_turnSpeed, 50.0f);

    // Flown 0.5 s forward with W (13) and turned by a middle drag: the view answers its own place.
    input.OnKeyDown(13);
    fly->Apply(0.5f);
    input.OnKeyUp(13);
    fly->m_pendingTurn = {20.0f, 10.0f, 0.0f};
    fly->Apply(1.0f);
    float moved[3] = {};
    ASSERT_TRUE(view.GetViewCameraPosition(moved));
    EXPECT_FLOAT_EQ(moved[0], 1000.0f);
    EXPECT_FLOAT_EQ(moved[1], 250.0f);
    EXPECT_FLOAT_EQ(moved[2], -3000.0f + 1024.0f);
    EXPECT_NE(view.DetachedView().m_rotation, Quaternion(0, 0, 0, 1));

    // Off: the camera's eye again, nothing flies it.
    view.ToggleDetachedView();
    EXPECT_FALSE(view.IsDetached());
    EXPECT_EQ(view.DetachedController(), nullptr);
    float after[3] = {};
    ASSERT_TRUE(view.GetViewCameraPosition(after));
    EXPECT_FLOAT_EQ(after[2], -3000.0f);

    // On again: back at the eye, the turn forgotten.
    PlaceEye(view.GetCamera(), {-64.0, 8.0, 512.0}, {0.0, 8.0, 512.0});
    view.ToggleDetachedView();
    ASSERT_TRUE(view.IsDetached());
    ExpectViewAt(-64.0f, 8.0f, 512.0f);
    fly = view.DetachedController();
    ASSERT_NE(fly, nullptr);
    fly->Apply(0.25f);
    EXPECT_EQ(view.DetachedView().m_rotation, Quaternion(0, 0, 0, 1)) << "the old angles came back";
}

TEST_F(WorldViewDetachedTest, InAnotherModeTheToggleOnlyReplacesAViewThatIsOn)
{
    view.ResetCamera(true);
    PlaceEye(view.GetCamera(), {10.0, 20.0, 30.0}, {10.0, 20.0, 40.0});
    view.ToggleDetachedView();
    ASSERT_TRUE(view.IsDetached());
    view.DetachedController()->m_pendingMove = {0.0f, 0.0f, 100.0f};
    view.DetachedController()->Apply(1.0f);

    // Mode 1: the orbit camera is the active one; the toggle keeps the view on and puts it there.
    view.ResetCamera(false);
    ASSERT_EQ(view.CameraMode(), 1);
    PlaceEye(view.GetOrbitCamera(), {-500.0, 900.0, 7000.0}, {-500.0, 0.0, 7000.0});
    view.ToggleDetachedView();
    EXPECT_TRUE(view.IsDetached());
    ExpectViewAt(-500.0f, 900.0f, 7000.0f);
    view.ToggleDetachedView();
    EXPECT_TRUE(view.IsDetached()) << "only mode 6 switches it off";
}

TEST_F(WorldViewDetachedTest, WhileOnTheGameCamerasAreHeld)
{
    view.ResetCamera(true);
    view.UpdateCameras(nullptr, nullptr, 300, 400);
    ASSERT_EQ(view.GetOrbitCamera().GetViewportSize().width, 400);
    view.ToggleDetachedView();
    ASSERT_TRUE(view.IsDetached());
    view.UpdateCameras(nullptr, nullptr, 600, 1200);
    EXPECT_EQ(view.GetOrbitCamera().GetViewportSize().width, 400) << "resized while detached";
    EXPECT_EQ(view.GetOrbitCamera().GetViewportSize().height, 300);
    view.ToggleDetachedView();
    view.UpdateCameras(nullptr, nullptr, 600, 1200);
    EXPECT_EQ(view.GetOrbitCamera().GetViewportSize().width, 1200);
}

TEST_F(WorldViewDetachedTest, EveryMainStateChangeTurnsTheViewOff)
{
    view.ResetCamera(true);
    ASSERT_EQ(view.CameraMode(), 6);
    // Into the world from the login step and from the world to the world switch.
    for (const auto& [from, to] : {std::pair{35, 30}, std::pair{30, 37}}) {
        view.ToggleDetachedView();
        ASSERT_TRUE(view.IsDetached());
        view.OnMainStateChange(from, to);
        EXPECT_FALSE(view.IsDetached()) << from << " -> " << to;
        EXPECT_EQ(view.DetachedController(), nullptr);
    }
}

}  // namespace
}  // namespace mrv
