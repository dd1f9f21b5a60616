// The orbit camera's scripted entries: moves of one channel to a point (the controller set aside,
// the start point, the gates), the hand-over to a new target with its mode 5, and the scripted
// position test of the angles. Expected values are worked by hand from the move rules.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "CameraTestSupport.h"
#include "client/camera/AnchoredControllers.h"
#include "client/camera/CameraPath.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/OrbitCamera.h"
#include "client/camera/PathControllers.h"
#include "client/camera/PointControllers.h"

namespace mrv {
namespace {

// Drives an OrbitCamera through its scripted calls and then inspects the controllers those calls
// leave in place. A test builds a camera, either bare or attached to a fixture target, makes a
// call, casts a channel's controller handle to its concrete type and reads the fields. Time comes
// from a shared frame clock that the fixture sets by hand to this millisecond value, so blends and
// hand-overs can be checked at exact offsets from it. Targets and controllers are shared pointers,
// which lets a test prove by identity that a controller was kept, set aside or brought back.
constexpr uint64_t kT0 = 2000000;

// The camera reads time from static clock state that outlives a single test, so the fixture resets
// the clock on both sides. GoogleTest builds a new fixture object per test, so changes to the
// targets do not leak either.
class ScriptedMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameClock::Reset();
    // Must follow the reset, which would otherwise discard the time set here.
    test::SetFrameClockMs(kT0);
    first->position = {1000.0f, 20.0f, 3000.0f};
    first->level = 0;
    second->position = {5000.0f, 40.0f, 7000.0f};
    // Gives the second target an id that a test can recognise later in an anchor's own id field.
    // The first target keeps the fixture's default.
    second->id = 0x42;
    second->level = 0;
  }
  void TearDown() override { FrameClock::Reset(); }

  // A camera in follow mode on the first target.
  OrbitCamera Attached() {
    // The resolver finds nothing: targets reach the camera as pointers, so no result here depends
    // on a lookup by id.
    OrbitCamera camera([](int32_t, int32_t) -> std::shared_ptr<ICameraTarget> { return nullptr; });
    // Leaves both channels with anchored controllers and the camera in follow mode, the starting
    // state the tests below rely on.
    camera.AttachToTarget(first, false);
    return camera;
  }
  // Returns a borrowed pointer, or null when the position channel holds another kind of
  // controller. The camera may swap controllers on a later call, so fetch it again after a move
  // instead of keeping it.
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
  // The move starts at its target when force is set and the rate is at least 100, as in the rows
  // with 100 and 120. Rate 100 without force, or rate 50 with it, starts from the eye passed in.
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
    // This copy keeps the controller alive and identifiable after the move replaces it, so the
    // pending handle can be compared with it.
    const std::shared_ptr<IPositionController> anchored = camera.GetPositionControllerHandle();
    // The arguments run x, z, height: 1000, 3000, 500 becomes the point (1000, 500, 3000).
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
  // The clock moves by the same 20 ms that the update receives as 0.02 s, so both time sources
  // agree.
  test::SetFrameClockMs(kT0 + 20);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  EXPECT_EQ(PointEye(camera)->m_current, Vector3d(1000.0, 500.0, 3000.0));
}

TEST_F(ScriptedMovesTest, PositionMoveGatesAndTargetRounding) {
  // Without both channels nothing moves.
  OrbitCamera bare;
  // A default-constructed camera has no controller in either channel. Even force does not get past
  // that check, and the mode stays as constructed.
  bare.MovePositionToTarget(1, 2, 3, 4, 5, true, {});
  EXPECT_EQ(bare.GetPositionControllerHandle(), nullptr);
  EXPECT_EQ(bare.GetControlMode(), OrbitCamera::kModeConstructed);

  // A disabled camera keeps its anchored controller unless forced; the handle is still set aside.
  OrbitCamera camera = Attached();
  const std::shared_ptr<IPositionController> anchored = camera.GetPositionControllerHandle();
  camera.SetEnabled(false);
  // Setting the handle aside comes before the enabled check. That is why the pending handle is
  // filled although the controller and the follow mode stay unchanged.
  camera.MovePositionToTarget(1000, 3000, 500, 7, 100, false, {});
  EXPECT_EQ(camera.GetPositionControllerHandle(), anchored);
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeFollow);
  EXPECT_EQ(camera.GetPendingPosition(), anchored);
  // Coordinates pass through float. From 2^24 floats are 2 apart, so +1 and +3 are both ties and
  // go to the even mantissa, one down and one up. From 2^25 they are 4 apart, so +3 is simply
  // nearer to +4.
  camera.MovePositionToTarget(16777217, -16777219, 33554435, 7, 100, true, {});
  ASSERT_NE(PointEye(camera), nullptr);
  // Single precision keeps 24 bits: 2^24 + 1 -> 2^24, -(2^24 + 3) -> -(2^24 + 4), 2^25 + 3 -> 2^25 + 4.
  EXPECT_EQ(PointEye(camera)->m_target, Vector3d(16777216.0, 33554436.0, -16777220.0));

  // A second move keeps the point controller; outside mode 1 nothing more is set aside, and a
  // controller targeted before does not jump to the new target.
  const std::shared_ptr<IPositionController> point = camera.GetPositionControllerHandle();
  // Rate 10 is below 100, so even a forced move starts from the eye given here. The pending handle
  // must still be the anchored controller: overwriting it with the point controller would lose the
  // one to return to.
  camera.MovePositionToTarget(10, 20, 30, 1, 10, true, {5.0, 6.0, 7.0});
  EXPECT_EQ(camera.GetPositionControllerHandle(), point);
  EXPECT_EQ(camera.GetPendingPosition(), anchored);
  EXPECT_EQ(PointEye(camera)->m_current, Vector3d(5.0, 6.0, 7.0));
  EXPECT_EQ(PointEye(camera)->m_target, Vector3d(10.0, 30.0, 20.0));
}

TEST_F(ScriptedMovesTest, LookAtMoveStartsItsMovePointAtTheTargetFromRate100) {
  const Vector3d look{9.0, 8.0, 7.0};
  // For the look-at the rate alone decides the start of the move point: 100 without force starts
  // at the target, while 99 with force starts at the look point passed in. The position channel
  // also demands force.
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
    // The fourth argument is stored as the minimum turn here, whereas the position move stores its
    // fourth argument as a speed.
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
  // An effect is installed so that the empty effect list after the hand-over shows it was cleared.
  camera.SetEffect(std::make_shared<CameraRoll>(3, 0.5f));
  // After the move the eye sits at (100, 200, 300); the look-at stays anchored on the first
  // target.
  camera.MovePositionToTarget(100, 300, 200, 0, 100, true, {});
  Vector3d look;
  // Read before the hand-over, because afterwards the look-at controller follows the second target
  // and the old point can no longer be asked for.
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
  // The restored controller keeps the target it had when it was set aside, so at this moment the
  // eye is anchored on the first target and the look-at on the second.
  EXPECT_EQ(eye->GetTargetEntity(), first);
  // The restored controller's base is seeded with the eye point shown before the hand-over, so it
  // continues from there instead of from its old place.
  EXPECT_EQ(eye->m_currentBase, Vector3d(100.0, 200.0, 300.0));
  auto* anchoredLook = dynamic_cast<AnchoredLookAtController*>(camera.GetLookAtControllerHandle().get());
  ASSERT_NE(anchoredLook, nullptr);
  EXPECT_EQ(anchoredLook->GetTargetEntity(), second);
  EXPECT_EQ(camera.GetPendingPosition(), nullptr);

  // Mode 5 until the 2000 ms have passed, then follow mode.
  for (const auto& [ms, mode] : {std::pair{1000, OrbitCamera::kModeRetarget}, std::pair{1999, OrbitCamera::kModeRetarget},
                                 std::pair{2000, OrbitCamera::kModeFollow}}) {
    // The clock decides when the hand-over ends, not the frame time: the three updates add up to
    // only 0.06 s. The end is inclusive, so 1999 ms is still mode 5 and 2000 ms is follow mode.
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
  // Made active again so that the next false result can come only from the change of controller
  // type.
  anchored->m_active = true;
  camera.MovePositionToTarget(1, 2, 3, 0, 100, true, {});
  EXPECT_FALSE(camera.IsScriptedPositionActive()) << "a point eye";
}

TEST_F(ScriptedMovesTest, RetargetAndHoldAnchorsOnTheTargetAndKeepsIt) {
  OrbitCamera camera = Attached();
  camera.SetEffect(std::make_shared<CameraRoll>(3, 0.5f));
  camera.MovePositionToTarget(100, 300, 200, 0, 100, true, {});
  camera.RetargetAndHold(second, kT0);
  // The camera stays in a mode of its own and remembers the target, where the plain hand-over uses
  // mode 5.
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeHeldTarget);
  EXPECT_EQ(camera.GetHeldTarget(), second);
  EXPECT_TRUE(camera.IsTransitionActive());
  EXPECT_EQ(camera.GetPositionTransitionMs(), 2000);
  EXPECT_EQ(camera.Effects().Size(), 0u);
  EXPECT_EQ(camera.GetRetargetPosition(), Vector3d(100.0, 200.0, 300.0));
  // Unlike the plain hand-over, the controller the move set aside does not come back: both
  // channels follow the new target.
  auto* eye = dynamic_cast<AnchoredPositionController*>(camera.GetPositionControllerHandle().get());
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->GetTargetEntity(), second);
  auto* look = dynamic_cast<AnchoredLookAtController*>(camera.GetLookAtControllerHandle().get());
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->GetTargetEntity(), second);
  EXPECT_EQ(camera.GetPendingPosition(), nullptr);
}

TEST_F(ScriptedMovesTest, PathModeGivesEachChannelItsLegWithPauseZero) {
  CameraPath eyePath, lookPath;
  eyePath.SetFirstSegment(CameraPathSegment({0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}), 0.0, 1.0);
  lookPath.SetFirstSegment(CameraPathSegment({0, 0, 0}, {0, 0, 100}, {0, 0, 200}, {0, 0, 300}), 0.0, 1.0);
  OrbitCamera camera = Attached();
  // The first two numbers are the eye's start and end speed, the last two the look-at's. Four
  // different values expose any mix-up between channels or ends.
  camera.StartPathMode(eyePath, lookPath, 1.0, 2.0, 3.0, 4.0);
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModePath);
  EXPECT_EQ(camera.GetPositionType(), kPositionPathParameterRamp);
  EXPECT_EQ(camera.GetLookAtType(), kLookAtPathParameterRamp);
  auto* eye = dynamic_cast<PathPositionController*>(camera.GetPositionControllerHandle().get());
  auto* look = dynamic_cast<PathLookAtController*>(camera.GetLookAtControllerHandle().get());
  ASSERT_NE(eye, nullptr);
  ASSERT_NE(look, nullptr);
  // Pairs each channel's player with its expected speeds so one loop checks both. The pointers
  // refer into controllers the camera owns and hold while those are not replaced.
  const std::pair<CameraPathPlayer*, std::array<double, 2>> players[] = {{&eye->m_player, {1.0, 2.0}},
                                                                         {&look->m_player, {3.0, 4.0}}};
  for (const auto& [player, speeds] : players) {
    EXPECT_EQ(player->Mode(), 3);
    EXPECT_TRUE(player->IsActive());
    ASSERT_EQ(player->Legs().size(), 1u);
    EXPECT_EQ(player->Pauses(), std::vector<float>{0.0f});
    EXPECT_EQ(player->LegEvents(), std::vector<int32_t>{-1});
    EXPECT_EQ(player->StartSpeeds(), std::vector<double>{speeds[0]});
    EXPECT_EQ(player->EndSpeeds(), std::vector<double>{speeds[1]});
    std::vector<int32_t> events;
    player->TakeEvents(events);
    EXPECT_TRUE(events.empty()) << "the leg's event is -1: none reached";
  }
}

TEST_F(ScriptedMovesTest, AddShakeReplacesTheEffectOfItsId) {
  OrbitCamera camera = Attached();
  camera.SetEffect(std::make_shared<CameraRoll>(2, 0.5f));
  camera.AddShake(2, 10, 20, 30, 40);
  camera.AddShake(4, 1, 2, 3, 4);
  // Two effects, not three: the shake under id 2 took the roll's place, and id 4 was new.
  EXPECT_EQ(camera.Effects().Size(), 2u);
  auto* shake = dynamic_cast<CameraShake*>(camera.FindEffect(2));
  ASSERT_NE(shake, nullptr) << "the roll under 2 is replaced";
  EXPECT_EQ(shake->m_amplitude, 10.0f);
  EXPECT_EQ(shake->m_frequency, 20.0f);
  EXPECT_EQ(shake->m_phase, 30.0f);
  EXPECT_EQ(shake->m_jitter, 40.0f);
  camera.AddShake(2, 5, 6, 7, 8);
  // Looked up again because the second shake under this id replaces the object the earlier pointer
  // refers to.
  EXPECT_EQ(dynamic_cast<CameraShake*>(camera.FindEffect(2))->m_amplitude, 5.0f);
  EXPECT_EQ(camera.Effects().Size(), 2u);
}

TEST_F(ScriptedMovesTest, FreeLookSettersAndBounds) {
  OrbitCamera camera = Attached();
  // Not a free-look controller: nothing changes and nothing breaks.
  camera.SetFreeLookBounds({0.0f, 0.0f, 0.0f}, 1, 1, 1, 1, 1, 1);
  camera.SetLookAtControllerType(kLookAtFree, true);
  auto* free = dynamic_cast<FreeLookAtController*>(camera.GetLookAtControllerHandle().get());
  ASSERT_NE(free, nullptr);
  camera.SetFreeLookBounds({1000.0f, 200.0f, 3000.0f}, -1, -1, -1, -1, -1, -1);
  for (double b : free->m_bounds) EXPECT_EQ(b, -1.0);
  // Minima x, y, z then maxima: centre -/+ extent x 512 (by hand); -1 leaves a side open.
  camera.SetFreeLookBounds({1000.0f, 200.0f, 3000.0f}, 1, 2, 3, -1, 0, 4);
  // The extents are passed as min x, max x, min z, max z, min y, max y, but stored as three minima
  // and then three maxima. So 1000 - 1 x 512 = 488, 3000 - 3 x 512 = 1464 and 200 + 4 x 512 =
  // 2248. An extent of 0 is a real limit at the centre, 200, and does not open the side.
  const double expected[6] = {488.0, 200.0, 1464.0, 2024.0, 2248.0, -1.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(free->m_bounds[i], expected[i]) << i;
  camera.SetFreeLookYaw(4096);
  camera.SetFreeLookPitch(-100);
  camera.SetFreeLookValueA(1.5f);
  camera.SetFreeLookValueB(-2.5f);
  // No update has run since the setters, so the values still wait in the pending fields exactly as
  // given.
  EXPECT_EQ(free->m_pendingYaw, 4096);
  EXPECT_EQ(free->m_pendingPitch, -100);
  EXPECT_EQ(free->m_pendingMove[0], 1.5f);
  EXPECT_EQ(free->m_pendingMove[1], -2.5f);
}

TEST_F(ScriptedMovesTest, PointLookAtTargetTakesItsPointOnceWhileNeverTargeted) {
  OrbitCamera camera = Attached();
  camera.SetLookAtControllerType(kLookAtPoint, true);
  auto* look = PointLook(camera);
  ASSERT_NE(look, nullptr);
  // A non-zero velocity makes the reset by the first targeting visible.
  look->m_velocity = {1.0, 1.0, 1.0};
  // The initializer is the level followed by x, y, z.
  camera.SetPointLookAtTarget({2, 10.0f, 20.0f, 30.0f});
  EXPECT_TRUE(look->m_active);
  EXPECT_EQ(look->m_target, Vector3d(10.0, 20.0, 30.0));
  EXPECT_EQ(look->m_current, look->m_target);
  EXPECT_EQ(look->m_move, look->m_target);
  EXPECT_EQ(look->m_velocity, Vector3d());
  EXPECT_EQ(look->m_level, 2);
  camera.SetPointLookAtTarget({1, 40.0f, 50.0f, 60.0f});
  EXPECT_EQ(look->m_target, Vector3d(40.0, 50.0, 60.0));
  EXPECT_EQ(look->m_current, Vector3d(10.0, 20.0, 30.0)) << "a targeted controller moves there itself";
  // Disabled: nothing changes.
  camera.SetEnabled(false);
  camera.SetPointLookAtTarget({0, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(look->m_level, 1);
  // The ground clamp of a point eye.
  camera.SetEnabled(true);
  camera.MovePositionToTarget(1, 2, 3, 0, 100, true, {});
  ASSERT_NE(PointEye(camera), nullptr);
  camera.SetPositionGroundClamp(true);
  EXPECT_TRUE(PointEye(camera)->m_groundClamp);
  camera.SetPositionGroundClamp(false);
  EXPECT_FALSE(PointEye(camera)->m_groundClamp);
}

TEST_F(ScriptedMovesTest, ScriptedAttachmentsAnchorEachChannel) {
  OrbitCamera camera;
  camera.SetLookAtControllerType(kLookAtPoint, true);
  // Replaces the point controller with an anchored one, since only that kind can follow a target
  // with an offset.
  camera.SetScriptedLookAt(second, 1.0, 2.0, 3.0, true);
  EXPECT_EQ(camera.GetLookAtType(), kLookAtAnchored);
  auto* look = dynamic_cast<AnchoredLookAtController*>(camera.GetLookAtControllerHandle().get());
  ASSERT_NE(look, nullptr);
  EXPECT_TRUE(look->m_active);
  EXPECT_EQ(look->GetTargetEntity(), second);
  EXPECT_EQ(look->m_anchor.id, 0x42);
  EXPECT_EQ(look->m_offset, Vector3d(1.0, 2.0, 3.0));
  EXPECT_TRUE(look->m_rotateWithAnchor);
  EXPECT_EQ(look->m_level, 0);
  // An anchored controller already there is kept.
  camera.SetScriptedLookAt(first, 4.0, 5.0, 6.0, false);
  // Same object, new target: the pointer taken above therefore remains usable for the checks.
  EXPECT_EQ(camera.GetLookAtControllerHandle().get(), look);
  EXPECT_EQ(look->GetTargetEntity(), first);

  // Position: at once for blend 0; over the blend from the offset shown now otherwise.
  camera.SetScriptedPosition(second, 10.0, 20.0, 30.0, 0, 4096, true, 77, 0);
  EXPECT_EQ(camera.GetPositionType(), kPositionAnchored);
  auto* eye = dynamic_cast<AnchoredPositionController*>(camera.GetPositionControllerHandle().get());
  ASSERT_NE(eye, nullptr);
  EXPECT_TRUE(eye->m_active);
  EXPECT_EQ(eye->GetTargetEntity(), second);
  EXPECT_TRUE(eye->m_anglesSet);
  EXPECT_EQ(eye->m_angles, (std::pair<int32_t, int32_t>{0, 4096}));
  EXPECT_TRUE(eye->m_followAnchorYaw);
  EXPECT_EQ(eye->m_storedValue, 77);
  // With blend 0 the full offset already applies at the time of the call.
  EXPECT_EQ(eye->m_offset.ValueAt(kT0), (TimedTransition<3>::Value{10.0, 20.0, 30.0}));
  // A quarter turn of yaw (4096 of 16384) about y: (0, sin 45, 0, cos 45).
  const auto q = eye->m_rotation.ValueAt(kT0);
  // The half angle is 45 degrees and sin² = cos² = 0.5. Squares are compared because q and -q
  // describe the same rotation.
  EXPECT_NEAR(q[1] * q[1], 0.5, 1e-6);  // the angle is taken in single precision
  EXPECT_NEAR(q[3] * q[3], 0.5, 1e-6);
  camera.SetScriptedPosition(second, 110.0, 20.0, 30.0, 0, 4096, false, 5, 1000);
  EXPECT_EQ(eye->m_transitionDuration, 1000);
  EXPECT_EQ(eye->m_offset.ValueAt(kT0)[0], 10.0) << "the blend starts from the offset shown";
  // Halfway through the 1000 ms blend x is halfway from 10 to 110, that is 60.
  EXPECT_EQ(eye->m_offset.ValueAt(kT0 + 500)[0], 60.0);
  EXPECT_EQ(eye->m_offset.ValueAt(kT0 + 1000)[0], 110.0);
}

}  // namespace
}  // namespace mrv
