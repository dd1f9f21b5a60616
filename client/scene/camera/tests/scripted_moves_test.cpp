// The orbit camera's scripted entries: moves of one channel to a point (the controller set aside,
// the start point, the gates), the hand-over to a new target with its mode 5, and the scripted
// position test of the angles. Expected values are worked by hand from the move rules.
#include <gtest/gtest.h>

#include "CameraTestSupport.h"
#include "client/scene/camera/AnchoredControllers.h"
#include "client/scene/camera/OrbitCamera.h"
#include "client/scene/camera/PointControllers.h"

namespace mrv {
namespace {

constexpr uint64_t kT0 = 2000000;

class ScriptedMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameClock::Reset();
    test::SetFrameClockMs(kT0);
    first->position = {1000.0f, 20.0f, 3000.0f};
    first->level = 0;
    second->position = {5000.0f, 40.0f, 7000.0f};
    second->id = 0x42;
    second->level = 0;
  }
  void TearDown() override { FrameClock::Reset(); }

  // A camera in follow mode on the first target.
  OrbitCamera Attached() {
    OrbitCamera camera([](int32_t, int32_t) -> std::shared_ptr<ICameraTarget> { return nullptr; });
    camera.AttachToTarget(first, false);
    return camera;
  }
  static PointPositionController* PointEye(OrbitCamera& camera) {
    return dynamic_cast<PointPositionController*>(camera.GetPositionControllerHandle().get());
  }
  static PointLookAtController* PointLook(OrbitCamera& camera) {
    return dynamic_cast<PointLookAtController*>(camera.GetLookAtControllerHandle().get());
  }

  std::shared_ptr<test::FixtureTarget> first = std::make_shared<test::FixtureTarget>();
  std::shared_ptr<test::FixtureTarget> second = std::make_shared<test::FixtureTarget>();
};

TEST_F(ScriptedMovesTest, PositionMoveSetsTheAnchoredControllerAsideAndStartsFromTheEye) {
  const Vector3d eye{1.0, 2.0, 3.0};
  struct Case {
    int32_t rate;
    bool force;
    Vector3d start;
  } cases[] = {
      {100, false, eye},
      {100, true, {1000.0, 500.0, 3000.0}},
      {50, true, eye},
      {120, true, {1000.0, 500.0, 3000.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " " << c.force);
    OrbitCamera camera = Attached();
    const std::shared_ptr<IPositionController> anchored = camera.GetPositionControllerHandle();
    camera.MovePositionToTarget(1000, 3000, 500, 7, c.rate, c.force, eye);
    EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeScriptedMove);
    EXPECT_EQ(camera.GetPendingPosition(), anchored);
    EXPECT_EQ(camera.GetPositionType(), kPositionPoint);
    PointPositionController* point = PointEye(camera);
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->m_active);
    EXPECT_EQ(point->m_target, Vector3d(1000.0, 500.0, 3000.0));
    EXPECT_EQ(point->m_current, c.start);
    EXPECT_EQ(point->m_level, 0);
    EXPECT_EQ(camera.GetPositionMoveSpeed(), 7);
    EXPECT_EQ(camera.GetPositionMoveRate(), c.rate);
    // The look-at channel is not touched.
    EXPECT_NE(dynamic_cast<AnchoredLookAtController*>(camera.GetLookAtControllerHandle().get()), nullptr);
    EXPECT_EQ(camera.GetPendingLookAt(), nullptr);
  }

  // Rate 100 without force starts at the eye and snaps in the next update.
  OrbitCamera camera = Attached();
  camera.MovePositionToTarget(1000, 3000, 500, 0, 100, false, eye);
  test::SetFrameClockMs(kT0 + 20);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  EXPECT_EQ(PointEye(camera)->m_current, Vector3d(1000.0, 500.0, 3000.0));
}

TEST_F(ScriptedMovesTest, PositionMoveGatesAndTargetRounding) {
  // Without both channels nothing moves.
  OrbitCamera bare;
  bare.MovePositionToTarget(1, 2, 3, 4, 5, true, {});
  EXPECT_EQ(bare.GetPositionControllerHandle(), nullptr);
  EXPECT_EQ(bare.GetControlMode(), OrbitCamera::kModeConstructed);

  // A disabled camera keeps its anchored controller unless forced; the handle is still set aside.
  OrbitCamera camera = Attached();
  const std::shared_ptr<IPositionController> anchored = camera.GetPositionControllerHandle();
  camera.SetEnabled(false);
  camera.MovePositionToTarget(1000, 3000, 500, 7, 100, false, {});
  EXPECT_EQ(camera.GetPositionControllerHandle(), anchored);
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeFollow);
  EXPECT_EQ(camera.GetPendingPosition(), anchored);
  camera.MovePositionToTarget(16777217, -16777219, 33554435, 7, 100, true, {});
  ASSERT_NE(PointEye(camera), nullptr);
  // Single precision keeps 24 bits: 2^24 + 1 -> 2^24, -(2^24 + 3) -> -(2^24 + 4), 2^25 + 3 -> 2^25 + 4.
  EXPECT_EQ(PointEye(camera)->m_target, Vector3d(16777216.0, 33554436.0, -16777220.0));

  // A second move keeps the point controller; outside mode 1 nothing more is set aside, and a
  // controller targeted before does not jump to the new target.
  const std::shared_ptr<IPositionController> point = camera.GetPositionControllerHandle();
  camera.MovePositionToTarget(10, 20, 30, 1, 10, true, {5.0, 6.0, 7.0});
  EXPECT_EQ(camera.GetPositionControllerHandle(), point);
  EXPECT_EQ(camera.GetPendingPosition(), anchored);
  EXPECT_EQ(PointEye(camera)->m_current, Vector3d(5.0, 6.0, 7.0));
  EXPECT_EQ(PointEye(camera)->m_target, Vector3d(10.0, 30.0, 20.0));
}

TEST_F(ScriptedMovesTest, LookAtMoveStartsItsMovePointAtTheTargetFromRate100) {
  const Vector3d look{9.0, 8.0, 7.0};
  for (const auto& [rate, force, start] : {std::tuple{100, false, Vector3d{1000.0, 500.0, 3000.0}},
                                           std::tuple{99, true, look}, std::tuple{0, false, look}}) {
    SCOPED_TRACE(rate);
    OrbitCamera camera = Attached();
    const std::shared_ptr<ILookAtController> anchored = camera.GetLookAtControllerHandle();
    camera.MoveLookAtToTarget(1000, 3000, 500, 12, rate, force, look);
    EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeScriptedMove);
    EXPECT_EQ(camera.GetPendingLookAt(), anchored);
    EXPECT_EQ(camera.GetLookAtType(), kLookAtPoint);
    PointLookAtController* point = PointLook(camera);
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->m_active);
    EXPECT_EQ(point->m_target, Vector3d(1000.0, 500.0, 3000.0));
    // Never targeted before: the current point starts at the target.
    EXPECT_EQ(point->m_current, Vector3d(1000.0, 500.0, 3000.0));
    EXPECT_EQ(point->m_move, start);
    EXPECT_EQ(point->m_level, 0);
    EXPECT_EQ(camera.GetLookAtMinTurn(), 12);
    EXPECT_EQ(camera.GetLookAtMoveRate(), rate);
    EXPECT_NE(dynamic_cast<AnchoredPositionController*>(camera.GetPositionControllerHandle().get()), nullptr);
  }
  OrbitCamera disabled = Attached();
  const std::shared_ptr<ILookAtController> anchored = disabled.GetLookAtControllerHandle();
  disabled.SetEnabled(false);
  disabled.MoveLookAtToTarget(1, 2, 3, 4, 100, false, {});
  EXPECT_EQ(disabled.GetLookAtControllerHandle(), anchored);
  EXPECT_EQ(disabled.GetControlMode(), OrbitCamera::kModeFollow);
}

TEST_F(ScriptedMovesTest, RetargetHandsOverFromTheShownPointsForTwoSeconds) {
  OrbitCamera bare;
  bare.RetargetTo(second, kT0);
  EXPECT_FALSE(bare.IsTransitionActive());
  EXPECT_EQ(bare.GetControlMode(), OrbitCamera::kModeConstructed);

  OrbitCamera camera = Attached();
  camera.SetEffect(std::make_shared<CameraRoll>(3, 0.5f));
  // After the move the eye sits at (100, 200, 300); the look-at stays anchored on the first
  // target.
  camera.MovePositionToTarget(100, 300, 200, 0, 100, true, {});
  Vector3d look;
  ASSERT_TRUE(camera.GetLookAtPoint(look));
  camera.RetargetTo(second, kT0);
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeRetarget);
  EXPECT_TRUE(camera.IsTransitionActive());
  EXPECT_EQ(camera.GetPositionTransitionMs(), 2000);
  EXPECT_EQ(camera.GetLookAtTransitionMs(), 2000);
  EXPECT_EQ(camera.Effects().Size(), 0u);
  EXPECT_EQ(camera.GetRetargetPosition(), Vector3d(100.0, 200.0, 300.0));
  EXPECT_EQ(camera.GetRetargetLookAt(), look);
  // The controller set aside by the move comes back; the look-at (never set aside) follows the
  // new target.
  auto* eye = dynamic_cast<AnchoredPositionController*>(camera.GetPositionControllerHandle().get());
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->GetTargetEntity(), first);
  EXPECT_EQ(eye->m_currentBase, Vector3d(100.0, 200.0, 300.0));
  auto* anchoredLook = dynamic_cast<AnchoredLookAtController*>(camera.GetLookAtControllerHandle().get());
  ASSERT_NE(anchoredLook, nullptr);
  EXPECT_EQ(anchoredLook->GetTargetEntity(), second);
  EXPECT_EQ(camera.GetPendingPosition(), nullptr);

  // Mode 5 until the 2000 ms have passed, then follow mode.
  for (const auto& [ms, mode] : {std::pair{1000, OrbitCamera::kModeRetarget}, std::pair{1999, OrbitCamera::kModeRetarget},
                                 std::pair{2000, OrbitCamera::kModeFollow}}) {
    test::SetFrameClockMs(kT0 + uint64_t(ms));
    camera.Update(nullptr, nullptr, 434, 800, 0.02f);
    EXPECT_EQ(camera.GetControlMode(), mode) << ms;
  }
}

TEST_F(ScriptedMovesTest, ScriptedPositionIsAnActiveAnchoredEye) {
  OrbitCamera bare;
  EXPECT_FALSE(bare.IsScriptedPositionActive());
  OrbitCamera camera = Attached();
  EXPECT_TRUE(camera.IsScriptedPositionActive());
  auto* anchored = dynamic_cast<AnchoredPositionController*>(camera.GetPositionControllerHandle().get());
  anchored->m_active = false;
  EXPECT_FALSE(camera.IsScriptedPositionActive());
  anchored->m_active = true;
  camera.MovePositionToTarget(1, 2, 3, 0, 100, true, {});
  EXPECT_FALSE(camera.IsScriptedPositionActive()) << "a point eye";
}

}  // namespace
}  // namespace mrv
