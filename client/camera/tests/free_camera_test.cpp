// The fly camera's input rules, through the application shell's real input state. Expected
// distances and angles are worked by hand from the speeds and factors.
#include <gtest/gtest.h>

#include <cmath>

#include "app/input/Input.h"
#include "client/camera/FreeCamera.h"

namespace mrv {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDeg = 0.017453292f;

// Resets the input state before and after each test, so that a key left down can't reach the next
// one. The controller holds the address of the camera member, so a test may assign a new
// FreeCamera to it without attaching again.
class FreeCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInputStateForTests();
    controller.Attach(&camera);
  }
  void TearDown() override { ResetInputStateForTests(); }

  void ExpectPosition(float x, float y, float z, float tolerance = 1e-3f) {
    EXPECT_NEAR(camera.m_position.x, x, tolerance);
    EXPECT_NEAR(camera.m_position.y, y, tolerance);
    EXPECT_NEAR(camera.m_position.z, z, tolerance);
  }

  Input input;
  FreeCamera camera;
  FreeCameraController controller;
};

TEST_F(FreeCameraTest, DefaultsAreAPerspectiveCameraAndTheControllerSpeeds) {
  EXPECT_EQ(camera.m_projectionKind, kProjectionPerspective);
  EXPECT_FLOAT_EQ(camera.m_fieldOfView, kPi / 3);
  EXPECT_FLOAT_EQ(camera.m_aspect, 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(camera.m_near, 0.1f);
  EXPECT_FLOAT_EQ(camera.m_far, 10000.0f);
  // The fixture's controller already has a camera, so the null default needs one that was never
  // attached.
  FreeCameraController fresh;
  EXPECT_EQ(fresh.Camera(), nullptr);
  EXPECT_EQ(fresh.m_moveSpeed, 2048.0f);
  EXPECT_EQ(fresh.m_boostFactor, 5.0f);
  EXPECT_EQ(fresh.m_turnSpeed, 50.0f);
  EXPECT_TRUE(fresh.m_dragActive);
}

TEST_F(FreeCameraTest, WithoutInputThePositionStaysAndTheRotationIsRebuiltFromTheAngles) {
  camera.m_position = {5.0f, 6.0f, 7.0f};
  camera.m_yaw = 1.0f;
  // Not a unit quaternion and not a yaw of 1, so the test passes only if Apply replaces the old
  // rotation. A yaw of 1 gives the half-angle form (0, sin 0.5, 0, cos 0.5).
  camera.m_rotation = {0.3f, 0.3f, 0.3f, 0.3f};
  controller.Apply(0.5f);
  ExpectPosition(5.0f, 6.0f, 7.0f, 0.0f);
  EXPECT_NEAR(camera.m_rotation.x, 0.0f, 1e-6f);
  EXPECT_NEAR(camera.m_rotation.y, std::sin(0.5f), 1e-6f);
  EXPECT_NEAR(camera.m_rotation.z, 0.0f, 1e-6f);
  EXPECT_NEAR(camera.m_rotation.w, std::cos(0.5f), 1e-6f);
}

TEST_F(FreeCameraTest, KeysMoveAlongTheCameraAxesAndABoostKeyMultipliesBy5) {
  struct Case {
    const char* name;
    // A value of -1 marks an unused slot, since 0 is a real key code (A).
    int keys[2];
    float yaw;
    float x, z;
  };
  // 2048 units a second for 0.02 s is 40.96 units; boosted 204.8.
  const Case cases[] = {
      {"W", {13, -1}, 0.0f, 0.0f, 40.96f},      {"W and space", {13, 49}, 0.0f, 0.0f, 204.8f},
      {"S and option", {1, 58}, 0.0f, 0.0f, -204.8f}, {"A", {0, -1}, 0.0f, -40.96f, 0.0f},
      {"D and control", {2, 59}, 0.0f, 204.8f, 0.0f}, {"W turned a quarter", {13, -1}, kPi / 2, 40.96f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetInputStateForTests();
    camera = FreeCamera();
    camera.m_yaw = c.yaw;
    // A step of 0 seconds moves nothing but still rebuilds the rotation, so the quarter-turn case
    // faces +x before its key goes down.
    controller.Apply(0.0f);  // rotation from the yaw
    for (int key : c.keys) {
      if (key >= 0) input.OnKeyDown(key);
    }
    controller.Apply(0.02f);
    ExpectPosition(c.x, 0.0f, c.z);
  }
}

TEST_F(FreeCameraTest, TheMinusKeyDrivesTheSpeedBelowZeroButControllerButton13StopsAtZero) {
  controller.m_moveSpeed = 15.0f;
  input.OnKeyDown(27);
  input.OnKeyDown(13);
  // The speed changes before the move of the same frame: from 15 the two moves are +5 and -5,
  // which cancel. If the move came first, they would be 15 and 5 and the camera would end at 20.
  controller.Apply(1.0f);  // speed 5: forward 5
  controller.Apply(1.0f);  // speed -5: backward 5
  ExpectPosition(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(controller.m_moveSpeed, -5.0f);

  // The equals key (24) raises it by 10 a frame, the way minus lowers it.
  ResetInputStateForTests();
  controller.m_moveSpeed = -5.0f;
  input.OnKeyDown(24);
  controller.Apply(1.0f);
  controller.Apply(1.0f);
  EXPECT_EQ(controller.m_moveSpeed, 15.0f);

  ResetInputStateForTests();
  // A full step of 10 would take 4 to -6, and the controller button stops at 0 instead. Button 13
  // is released before button 12 goes down, so that the rise to 10 comes from one button alone.
  controller.m_moveSpeed = 4.0f;
  input.OnControllerButton(0, 13, true);
  controller.Apply(1.0f);
  EXPECT_EQ(controller.m_moveSpeed, 0.0f);
  input.OnControllerButton(0, 13, false);
  input.OnControllerButton(0, 12, true);
  controller.Apply(1.0f);
  EXPECT_EQ(controller.m_moveSpeed, 10.0f);
}

TEST_F(FreeCameraTest, StickAxesMoveOnlyBeyondTheDeadZone) {
  // c = 2048 x 0.008 = 16.384; 0.025 x c x 6554 = 2684.5184 a second.
  struct Case {
    int axis;
    int16_t value;
    float x, z;
  };
  // The values on each side of the threshold show that the reading isn't reduced by the dead zone:
  // 6554 moves at the rate of the full 6554, not of the 1 unit beyond 6553.
  const Case cases[] = {{0, 6553, 0.0f, 0.0f},        {0, -6553, 0.0f, 0.0f},     {1, 6553, 0.0f, 0.0f},
                        {0, 6554, 2684.5184f, 0.0f}, {1, -6554, 0.0f, -2684.5184f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " value " << c.value);
    ResetInputStateForTests();
    camera = FreeCamera();
    input.OnControllerAxis(0, c.axis, c.value);
    controller.Apply(1.0f);
    ExpectPosition(c.x, 0.0f, c.z, 0.01f);
  }
}

TEST_F(FreeCameraTest, TriggersScaleTheControllerSpeedAndButtons8And9MoveUpAndDown) {
  // Trigger 0 above 1: c = 2048 x 0.002 = 4.096; button 8 moves up 800 c = 3276.8 a second.
  input.OnControllerTrigger(0, 0, 2);
  input.OnControllerButton(0, 8, true);
  controller.Apply(0.5f);
  ExpectPosition(0.0f, 1638.4f, 0.0f, 0.01f);

  // Trigger 1 at 255 as well: c = 255/2040 x 4.096 x 5 = 2.56; button 9 moves down 2048.
  ResetInputStateForTests();
  camera = FreeCamera();
  // The reset also cleared trigger 0, so it's pressed again. The two triggers multiply: 0.125 x
  // 4.096 x 5 = 2.56, and 800 x 2.56 = 2048 units down in one second.
  input.OnControllerTrigger(0, 0, 2);
  input.OnControllerTrigger(0, 1, 255);
  input.OnControllerButton(0, 9, true);
  controller.Apply(1.0f);
  ExpectPosition(0.0f, -2048.0f, 0.0f, 0.01f);
}

TEST_F(FreeCameraTest, Button14TogglesTheScaledStickTurnOnItsPressOnly) {
  input.OnControllerAxis(0, 2, 10000);
  controller.Apply(1.0f);  // factor 1: yaw rate 0.0016666667 x 10000 = 16.666667 degrees a second
  EXPECT_NEAR(camera.m_yaw, 16.666667f * kDeg, 1e-5f);

  input.OnControllerButton(0, 14, true);
  // The yaw adds up over the frames, in units of 16.67 degrees: 1, then 2, then 2.25. If the flip
  // came before the turn, this frame would end at 1.25. The button stays down for the next frame
  // to show that holding it doesn't flip again.
  controller.Apply(1.0f);  // the flip follows this frame's turn, still at factor 1
  EXPECT_TRUE(controller.m_stickTurnScaled);
  EXPECT_NEAR(camera.m_yaw, 2.0f * 16.666667f * kDeg, 1e-5f);
  controller.Apply(1.0f);  // still held, no second flip; k = 50 x 0.005 = 0.25
  EXPECT_TRUE(controller.m_stickTurnScaled);
  EXPECT_NEAR(camera.m_yaw, 2.25f * 16.666667f * kDeg, 1e-5f);

  // Axis 3 turns the pitch the other way.
  input.OnControllerAxis(0, 2, 0);
  input.OnControllerAxis(0, 3, 10000);
  camera.m_pitch = 0.0f;
  // The scaling is still on from the earlier press, so the pitch changes by 0.25 x 16.67 = 4.17
  // degrees, downwards in sign for a positive axis.
  controller.Apply(1.0f);
  EXPECT_NEAR(camera.m_pitch, -0.25f * 16.666667f * kDeg, 1e-5f);
}

TEST_F(FreeCameraTest, AMiddleDragTurnsOnlyWhenItStartsRightOfX400) {
  struct Case {
    float startX;
    bool turns;
  };
  for (const Case& c : {Case{400.0f, false}, Case{401.0f, true}}) {
    SCOPED_TRACE(c.startX);
    ResetInputStateForTests();
    camera = FreeCamera();
    // Drag state lives in the controller, so each case needs a new one. The assignment also drops
    // the camera, which is why Attach follows.
    controller = FreeCameraController();
    controller.Attach(&camera);
    input.OnMouseMoved(c.startX, 100.0f);
    input.OnOtherMouseDown(c.startX, 100.0f);
    // This frame sees the press with the pointer at its start, so the next frame's turn is
    // measured from there: 30 points across and -10 down.
    controller.Apply(0.1f);
    input.OnMouseMoved(c.startX + 30.0f, 90.0f);
    controller.Apply(0.1f);  // yaw rate 6 x 30 = 180, pitch rate 6 x -10 = -60 degrees a second
    // Another 270 points arrive in the same frame as the release. They must not count: at 6 x 270
    // x 0.1 they would add 162 degrees to the 18 already turned.
    input.OnMouseMoved(c.startX + 300.0f, 90.0f);
    input.OnOtherMouseUp(c.startX + 300.0f, 90.0f);
    controller.Apply(0.1f);  // released: no turn
    EXPECT_NEAR(camera.m_yaw, c.turns ? 18.0f * kDeg : 0.0f, 1e-6f);
    EXPECT_NEAR(camera.m_pitch, c.turns ? -6.0f * kDeg : 0.0f, 1e-6f);
  }
}

TEST_F(FreeCameraTest, ADragOfTenPointsInHalfASecondTurnsThirtyDegrees) {
  // Yaw rate 6 x 10 = 60 degrees a second for 0.5 s: (0, sin 15, 0, cos 15).
  input.OnMouseMoved(500.0f, 300.0f);
  input.OnOtherMouseDown(500.0f, 300.0f);
  // Registers the press at x = 500 without any time passing, so that the next frame sees a
  // movement of exactly 10 points.
  controller.Apply(0.0f);
  input.OnMouseMoved(510.0f, 300.0f);
  controller.Apply(0.5f);
  EXPECT_NEAR(camera.m_rotation.x, 0.0f, 1e-6f);
  EXPECT_NEAR(camera.m_rotation.y, 0.258819f, 1e-5f);
  EXPECT_NEAR(camera.m_rotation.z, 0.0f, 1e-6f);
  EXPECT_NEAR(camera.m_rotation.w, 0.9659258f, 1e-5f);
}

TEST_F(FreeCameraTest, PitchIsNotLimitedAndWithoutACameraThePendingAmountsWait) {
  camera.m_pitch = 0.75f * kPi;
  input.OnControllerAxis(0, 3, -30000);  // pitch rate +50 degrees a second
  controller.Apply(4.5f);                 // +225 degrees: pitch 360 degrees
  EXPECT_NEAR(camera.m_pitch, 2.0f * kPi, 1e-4f);
  // After a full turn the half angle is 180 degrees and w is -1. A quaternion and its negative are
  // the same rotation, so only the size of w is checked.
  EXPECT_NEAR(std::fabs(camera.m_rotation.w), 1.0f, 1e-4f);

  ResetInputStateForTests();
  FreeCameraController detached;
  input.OnKeyDown(13);
  detached.Apply(1.0f);
  detached.Apply(1.0f);
  // Pending amounts are rates, not distances: each frame without a camera adds 2048 units a second
  // whatever its length. The first frame with a camera multiplies the sum by its own time, 4096 x
  // 0.5 = 2048, and then clears it.
  EXPECT_FLOAT_EQ(detached.m_pendingMove.z, 4096.0f);
  FreeCamera late;
  detached.Attach(&late);
  // Released before the next frame, so that the movement there comes from the waiting amount
  // alone.
  input.OnKeyUp(13);
  detached.Apply(0.5f);
  EXPECT_NEAR(late.m_position.z, 2048.0f, 1e-3f);
  EXPECT_EQ(detached.m_pendingMove.z, 0.0f);
}

}  // namespace
}  // namespace mrv
