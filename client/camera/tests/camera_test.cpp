// The camera classes: a new camera's answers, view distances, viewport and fields of view,
// rotations from angles, keyboard steps, the effect map, controller types and attachment.
// Expected numbers come from camera_reference.py or are worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CameraTestSupport.h"
#include "client/camera/AnchoredControllers.h"
#include "client/camera/OrbitCamera.h"
#include "client/camera/PointControllers.h"

namespace mrv {
namespace {

// Each test starts with the frame clock at 1,000,000 ms and one target that the resolver knows.
// The clock is global, so it is reset on both sides of a test to keep one test's time out of the
// next.
class CameraClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameClock::Reset();
    test::SetFrameClockMs(1000000);
    target = std::make_shared<test::GroundTarget>();
    // 370000 >> 15 is 11, so the target stands inside the height field's squares 10 to 12.
    target->position = {370000.0f, 50.0f, 370000.0f};
    // Counts every lookup, failed ones included, and answers only when kind and id both match the
    // current target. It captures the fixture, so target may be changed after the cameras are
    // built.
    resolver = [this](int32_t kind, int32_t id) -> std::shared_ptr<ICameraTarget> {
      ++resolves;
      return kind == target->kind && id == target->id ? target : nullptr;
    };
  }
  void TearDown() override { FrameClock::Reset(); }

  std::shared_ptr<test::GroundTarget> target;
  EntityResolver resolver;
  int resolves = 0;
};

TEST_F(CameraClassesTest, NewCamerasAnswerTheirDefaults) {
  test::HeightFieldGround scene;
  Camera plain(resolver);
  OrbitCamera orbit(resolver);
  for (ICamera* camera : {static_cast<ICamera*>(&plain), static_cast<ICamera*>(&orbit)}) {
    EXPECT_FALSE(camera->HasTargets());
    EXPECT_EQ(camera->GetYaw(), 0.0);
    // Starts as something other than the default, so the comparison after the failed call shows
    // that the output was overwritten.
    Quaterniond q{1.0, 2.0, 3.0, 4.0};
    EXPECT_FALSE(camera->GetOrbitRotation(q));
    EXPECT_EQ(q, Quaterniond());
    EXPECT_EQ(camera->GetViewDistance(), 460.0);
    Matrix4x4 view;
    EXPECT_FALSE(camera->GetViewMatrix(view));
    Vector3d p;
    EXPECT_FALSE(camera->GetEyePosition(p));
    EXPECT_FALSE(camera->IsPitchLimited());
    EXPECT_EQ(camera->GetServerMode(), 0);
  }
  // Level 2 selects the third distance, any level past 3 the fifth; the result is cached.
  EXPECT_EQ(plain.GetEffectiveViewDistance(&scene), 1024.0 + 3000.0);
  // Changing the level alone must not show: the cached 4024 stays until MarkViewDistanceDirty,
  // after which level 7 gives 6024.
  scene.drawLevel = 7;
  EXPECT_EQ(plain.GetEffectiveViewDistance(&scene), 1024.0 + 3000.0);
  plain.MarkViewDistanceDirty();
  EXPECT_EQ(plain.GetEffectiveViewDistance(&scene), 1024.0 + 5000.0);
  for (int32_t d : {0, -5}) {
    plain.SetViewDistance(d);
    EXPECT_EQ(plain.GetViewDistance(), 460.0) << d;
  }
  plain.SetViewDistance(900);
  EXPECT_EQ(plain.GetViewDistance(), 900.0);
  EXPECT_EQ(plain.GetEffectiveViewDistance(&scene), 1024.0 + 5000.0);  // the view distance does not enter

  EXPECT_EQ(orbit.GetControlMode(), OrbitCamera::kModeConstructed);
  EXPECT_EQ(orbit.GetEyeOffset(), Vector3d(0.0, 400.0, -4500.0));
  orbit.SetTargetHeight(300);
  // The height set just before is shared by the look-at and eye offsets, while the distance goes
  // only into the eye's z.
  orbit.SetTargetDistance(-2000);
  EXPECT_EQ(orbit.GetLookAtOffset(), Vector3d(0.0, 300.0, 0.0));
  EXPECT_EQ(orbit.GetEyeOffset(), Vector3d(0.0, 300.0, -2000.0));
  EXPECT_EQ(plain.Effects().Capacity(), 4u);
}

TEST_F(CameraClassesTest, ViewportSetsTheFieldsOfView) {
  // The values wide to maxH go to SetFovLimits and mean no limits when wide is 0; the script is
  // then given -1 for all four. Height comes before width, as in SetViewportSize.
  const struct {
    float minFov, maxFov, wide, narrow, minH, maxH;
    int32_t height, width;
  } cases[] = {
      {90, 90, 0, 0, 0, 0, 434, 800},    {60, 90, 0, 0, 0, 0, 334, 800},   {60, 90, 0, 0, 0, 0, 384, 800},
      {60, 90, 0, 0, 0, 0, 434, 800},    {60, 90, 0, 0, 0, 0, 200, 800},   {60, 90, 0, 0, 0, 0, 900, 800},
      {90, 90, 60, 90, 30, 120, 434, 2000}, {90, 90, 60, 90, 100, 170, 600, 500},
      {70, 80, 75, 80, 60, 100, 500, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << "x" << c.width << " limits " << c.wide);
    OrbitCamera camera(resolver);
    camera.SetFovRange(c.minFov, c.maxFov);
    camera.SetFovLimits(c.wide, c.narrow, c.minH, c.maxH);
    camera.SetViewportSize(c.height, c.width);
    std::ostringstream args;
    const float off = -1.0f;
    args << "viewport " << c.minFov << ' ' << c.maxFov << ' ' << (c.wide == 0 ? off : c.wide) << ' '
         << (c.wide == 0 ? off : c.narrow) << ' ' << (c.wide == 0 ? off : c.minH) << ' '
         << (c.wide == 0 ? off : c.maxH) << ' ' << c.height << ' ' << c.width;
    // The script prints the vertical field, the horizontal field, the width and the height, so the
    // size is in the opposite order to SetViewportSize.
    const std::vector<double> want = test::Numbers(test::ReferenceLines(args.str()).at(0));
    ASSERT_EQ(want.size(), 4u);
    EXPECT_FLOAT_EQ(camera.GetVerticalFov(), float(want[0]));
    EXPECT_FLOAT_EQ(camera.GetHorizontalFov(), float(want[1]));
    EXPECT_EQ(camera.GetViewportSize().width, int32_t(want[2]));
    EXPECT_EQ(camera.GetViewportSize().height, int32_t(want[3]));
    // A viewport that had to be narrowed gets an even width; one that keeps the requested width
    // may be odd.
    EXPECT_EQ(camera.GetViewportSize().width % 2 == 0 || camera.GetViewportSize().width == c.width, true);
    EXPECT_DOUBLE_EQ(camera.GetAspectRatio(), want[2] / want[3]);
    EXPECT_NEAR(camera.GetHalfFovRadians(), want[0] * std::numbers::pi / 360.0, 1e-6);
  }
  OrbitCamera camera(resolver);
  camera.SetViewportSize(434, 800);
  EXPECT_FLOAT_EQ(camera.GetVerticalFov(), 90.0f);
  // The horizontal field is the vertical one times the aspect ratio, 90 * 800 / 434, not a tangent
  // relation.
  EXPECT_NEAR(camera.GetHorizontalFov(), 165.8986f, 1e-4);
  // Limits on, then off again: the too-wide viewport is reduced to an even width, then not.
  camera.SetFovLimits(60, 90, 30, 120);
  camera.SetViewportSize(434, 2000);
  // At 868 x 434 the aspect ratio is 2, where a vertical field of 60 reaches the horizontal
  // maximum of 120.
  EXPECT_EQ(camera.GetViewportSize().width, 868);
  // A first limit of 0 switches the limits off even though the other three are still set, so the
  // full 2000 is kept.
  camera.SetFovLimits(0, 90, 30, 120);
  camera.SetViewportSize(434, 2000);
  EXPECT_EQ(camera.GetViewportSize().width, 2000);
}

// Each rejected size leaves the earlier size, aspect ratio and fields as they were; before the
// first good size the ratio is 1.
TEST_F(CameraClassesTest, ZeroViewportKeepsTheLastFieldsOfView) {
  OrbitCamera camera(resolver);
  EXPECT_EQ(camera.GetAspectRatio(), 1.0);
  camera.SetViewportSize(0, 800);
  EXPECT_EQ(camera.GetAspectRatio(), 1.0);
  EXPECT_EQ(camera.GetViewportSize().width, 0);
  camera.SetFovRange(60, 90);
  // Height 384 yields 75, midway in the range 60 to 90, and the ratio 768 / 384 = 2 makes the
  // horizontal field 150.
  camera.SetViewportSize(384, 768);
  for (auto [h, w] : {std::pair{0, 768}, std::pair{384, 0}, std::pair{0, 0}, std::pair{-4, 100}}) {
    camera.SetViewportSize(h, w);
    EXPECT_EQ(camera.GetAspectRatio(), 2.0);
    EXPECT_FLOAT_EQ(camera.GetVerticalFov(), 75.0f);
    EXPECT_FLOAT_EQ(camera.GetHorizontalFov(), 150.0f);
    EXPECT_EQ(camera.GetViewportSize().height, 384);
  }
  // Script limits whose quotients leave the int range keep the viewport.
  camera.SetFovLimits(1e-30f, 90, 30, 120);
  camera.SetViewportSize(434, 2000);
  EXPECT_EQ(camera.GetViewportSize().width, 2000);
  EXPECT_FLOAT_EQ(camera.GetVerticalFov(), 1e-30f);
}

// SetOrbitRotation takes a rotation together with an integer angle pair. GetOrbitAngles returns
// that pair while it lies close to the angles computed from the rotation, so small rounding
// differences do not show, and the computed pair otherwise.
TEST_F(CameraClassesTest, OrbitAnglesReportTheHeldPairWhileItStillFits) {
  OrbitCamera camera(resolver);
  camera.AttachToTarget(target, false);
  Quaterniond q, out;
  // In units of 2048 a turn this is pitch 256 and yaw 512. The held yaw may be 2 off (510) and
  // still be reported; a pitch 4 off (260) is replaced.
  RotationFromAngles(q, 2048, 4096, 0);
  std::pair<int32_t, int32_t> angles;
  for (auto [held, reported] : {std::pair{std::pair{256, 513}, std::pair{256, 513}},
                                std::pair{std::pair{257, 510}, std::pair{257, 510}},
                                std::pair{std::pair{260, 512}, std::pair{256, 512}}}) {
    camera.SetOrbitRotation(q, held.first, held.second);
    ASSERT_TRUE(camera.GetOrbitAngles(out, angles));
    EXPECT_EQ(out, q);
    EXPECT_EQ(angles, reported) << held.first << " " << held.second;
  }
  // The last pair did not fit: the flag is gone, so the computed angles stay.
  ASSERT_TRUE(camera.GetOrbitAngles(out, angles));
  EXPECT_EQ(angles, (std::pair{256, 512}));
  double yaw = -1.0;
  // This pair is nowhere near the rotation, yet GetYawAndHeldAngles returns it: that call does not
  // replace the pair with computed angles.
  camera.SetOrbitRotation(q, 1, 2);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  ASSERT_TRUE(camera.GetYawAndHeldAngles(yaw, angles));
  EXPECT_EQ(angles, (std::pair{1, 2}));
  EXPECT_GE(camera.GetYaw(), 0.0);
  EXPECT_LT(camera.GetYaw(), 2.0 * std::numbers::pi);
  // Disabled, the rotation stays.
  camera.SetEnabled(false);
  Quaterniond other;
  RotationFromAngles(other, -1024, 0, 0);
  camera.SetOrbitRotation(other, 3, 4);
  ASSERT_TRUE(camera.GetOrbitRotation(out));
  EXPECT_EQ(out, q);
}

// The plain camera takes its field directly in radians, and its first SetFov value is what
// GetHalfFovRadians returns, divided by a zoom once the eye is anchored.
TEST_F(CameraClassesTest, PlainCameraFieldOfViewAndZoom) {
  Camera camera(resolver);
  EXPECT_FLOAT_EQ(float(camera.GetHalfFovRadians()), 1.5707964f);
  camera.SetFov(1.0f, 0.5f);
  camera.SetAspectRatio(2.0f);
  EXPECT_EQ(camera.GetAspectRatio(), 2.0);
  EXPECT_EQ(camera.GetHalfFovRadians(), 1.0f);  // no anchored eye: the zoom does not enter
  camera.SetPositionControllerType(kPositionAnchored, false);
  // The zoom is the aspect ratio over 16:9, and 2 / (16 / 9) is 1.125.
  EXPECT_FLOAT_EQ(float(camera.GetHalfFovRadians()), 1.0f / 1.125f);
  camera.SetAspectRatio(1.5f);  // below 16:9 the zoom is 1
  EXPECT_FLOAT_EQ(float(camera.GetHalfFovRadians()), 1.0f);
}

// Angles here count 16384 to a full turn, so 1024 is 22.5 degrees and 8192 is half a turn. The
// script checks general cases; the rest are worked by hand.
TEST_F(CameraClassesTest, RotationFromAngles) {
  const struct {
    int32_t pitch, yaw, roll;
  } cases[] = {{1024, 8192, 0}, {0, 0, 0}, {-2048, 4096, 0}, {300, -5000, 700}, {16384 + 5, 8193, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " " << c.yaw << " " << c.roll);
    Quaterniond q;
    RotationFromAngles(q, c.pitch, c.yaw, c.roll);
    const std::vector<double> want = test::Numbers(test::ReferenceLines(
        "rotation " + std::to_string(c.pitch) + " " + std::to_string(c.yaw) + " " + std::to_string(c.roll)).at(0));
    ASSERT_EQ(want.size(), 4u);
    EXPECT_NEAR(q.x, want[0], 1e-12);
    EXPECT_NEAR(q.y, want[1], 1e-12);
    EXPECT_NEAR(q.z, want[2], 1e-12);
    EXPECT_NEAR(q.w, want[3], 1e-12);
  }
  // The half angles are 11.25 and 90 degrees, so y is cos 11.25 = 0.980785 and z is sin 11.25 =
  // 0.195090.
  Quaterniond q;
  RotationFromAngles(q, 1024, 8192, 0);
  EXPECT_NEAR(q.x, 0.0, 1e-6);
  EXPECT_NEAR(q.y, 0.980785, 1e-6);
  EXPECT_NEAR(q.z, 0.195090, 1e-6);
  EXPECT_NEAR(q.w, 0.0, 1e-6);
  RotationFromAngles(q, 0, 0, 0);
  EXPECT_EQ(q, Quaterniond());
  // The yaw angle: 8192 and -8192 are pi, 8193 is just past -pi.
  for (auto [yaw, radians] : {std::pair{8192, 3.1415927}, std::pair{-8192, 3.1415927}, std::pair{8193, -3.1412094}}) {
    RotationFromAngles(q, 0, yaw, 0);
    // For a pure yaw, y and w are the sine and cosine of half the angle, so twice their atan2
    // gives the angle back.
    EXPECT_NEAR(2.0 * std::atan2(q.y, q.w), radians, 1e-6) << yaw;
  }
  // Units of 2048 to a turn are eight times coarser: 128 and 1024 become 1024 and 8192, and the
  // rotations must match exactly.
  Quaterniond in2048;
  RotationFromAngles2048(in2048, 128, 1024, 0);
  RotationFromAngles(q, 1024, 8192, 0);
  EXPECT_EQ(in2048, q);
  int32_t pitch = 0, yaw = 0;
  RotationFromAngles(q, 2048, 4096, 0);
  AnglesFromRotation(pitch, yaw, q);
  EXPECT_EQ(pitch, 256);  // pitch 45 degrees up
  EXPECT_EQ(yaw, 512);
}

// Yaw and pitch each take only the first step of a frame, and Update opens the next frame. So two
// positive yaw steps and a negative one give 12, and a negative pitch step before a positive one
// gives -6.
TEST_F(CameraClassesTest, KeyboardStepsTakeOneStepAFrame) {
  OrbitCamera camera(resolver);
  camera.AttachToTarget(target, false);
  camera.YawStepPositive();
  camera.YawStepPositive();
  camera.YawStepNegative();
  EXPECT_EQ(camera.GetYawSpeed(), 12.0);
  camera.PitchStepNegative();
  camera.PitchStepPositive();
  EXPECT_EQ(camera.GetPitchSpeed(), -6.0);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  camera.YawStepNegative();
  // The earlier speed counts at half when the next step is added: 12 * 0.5 - 12 = -6.
  EXPECT_EQ(camera.GetYawSpeed(), 12.0 * 0.5 - 12.0);

  // After the reset a yaw step waits for the next update; a pitch step does not.
  camera.ResetRotationSpeed();
  EXPECT_EQ(camera.GetYawSpeed(), 0.0);
  camera.YawStepPositive();
  EXPECT_EQ(camera.GetYawSpeed(), 0.0);
  camera.PitchStepPositive();
  EXPECT_EQ(camera.GetPitchSpeed(), 6.0);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  camera.YawStepPositive();
  EXPECT_EQ(camera.GetYawSpeed(), 12.0);

  // Only modes 1 and 4 with the camera enabled take steps.
  for (int32_t mode : {0, 2, 3, 5, 6}) {
    OrbitCamera other(resolver);
    other.AttachToTarget(target, false);
    other.SetControlMode(mode);
    other.YawStepPositive();
    other.PitchStepPositive();
    EXPECT_EQ(other.GetYawSpeed(), 0.0) << mode;
    EXPECT_EQ(other.GetPitchSpeed(), 0.0) << mode;
  }
  OrbitCamera held(resolver);
  held.AttachToTarget(target, false);
  held.SetControlMode(OrbitCamera::kModeHeldTarget);
  held.YawStepNegative();
  EXPECT_EQ(held.GetYawSpeed(), -12.0);
  held.SetEnabled(false);
  held.Update(nullptr, nullptr, 434, 800, 0.02f);
  // An accepted step would have given -12 * 0.5 - 12 = -18.
  held.YawStepNegative();
  EXPECT_EQ(held.GetYawSpeed(), -12.0);
}

TEST_F(CameraClassesTest, EffectMapStaysSortedAndReplacesInPlace) {
  Camera camera(resolver);
  // Five effects are one more than the capacity of 4 a new camera starts with, so the map has to
  // grow while ids arrive out of order.
  for (int32_t id : {7, 2, 9, 4, 5}) camera.SetEffect(std::make_shared<CameraRoll>(id, float(id)));
  std::vector<int32_t> ids;
  for (const CameraEffectMap::Entry& e : camera.Effects()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 5, 7, 9}));
  const auto replacement = std::make_shared<CameraRoll>(5, 0.25f);
  camera.SetEffect(replacement);
  EXPECT_EQ(camera.Effects().Size(), 5u);
  EXPECT_EQ(camera.FindEffect(5), replacement.get());
  camera.RemoveEffect(3);
  EXPECT_EQ(camera.Effects().Size(), 5u);
  camera.RemoveEffect(4);
  ids.clear();
  for (const CameraEffectMap::Entry& e : camera.Effects()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 5, 7, 9}));
  EXPECT_EQ(camera.FindEffect(4), nullptr);

  // A hand-over of -1 lasts 2000 ms in both channels and drops the effects.
  camera.StartTransition({1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, 5000, -1);
  EXPECT_TRUE(camera.IsTransitionActive());
  EXPECT_EQ(camera.GetLookAtTransitionMs(), 2000);
  EXPECT_EQ(camera.GetPositionTransitionMs(), 2000);
  EXPECT_EQ(camera.Effects().Size(), 0u);
  // A positive duration is taken as it is, in place of the 2000 ms that -1 stands for.
  camera.StartTransition({}, {}, 5000, 750);
  EXPECT_EQ(camera.GetLookAtTransitionMs(), 750);
}

// The casts look at the object itself, because the recorded type number and the controller's class
// can differ.
TEST_F(CameraClassesTest, ControllerTypesAndTheirGate) {
  Camera camera(resolver);
  camera.SetLookAtControllerType(kLookAtPoint, false);
  camera.SetPositionControllerType(kPositionPoint, false);
  EXPECT_NE(dynamic_cast<PointLookAtController*>(camera.GetLookAtControllerHandle().get()), nullptr);
  EXPECT_NE(dynamic_cast<PointPositionController*>(camera.GetPositionControllerHandle().get()), nullptr);
  // A look-at type past 6 is only recorded; an unknown position type changes nothing.
  ILookAtController* look = camera.GetLookAtControllerHandle().get();
  camera.SetLookAtControllerType(9, false);
  EXPECT_EQ(camera.GetLookAtType(), 9);
  EXPECT_EQ(camera.GetLookAtControllerHandle().get(), look);
  camera.SetPositionControllerType(5, false);
  EXPECT_EQ(camera.GetPositionType(), kPositionPoint);
  // Disabled: only forced switches apply.
  camera.SetEnabled(false);
  camera.SetLookAtControllerType(kLookAtAnchored, false);
  EXPECT_EQ(camera.GetLookAtType(), 9);
  camera.SetLookAtControllerType(kLookAtAnchored, true);
  EXPECT_EQ(camera.GetLookAtType(), kLookAtAnchored);
  EXPECT_NE(dynamic_cast<AnchoredLookAtController*>(camera.GetLookAtControllerHandle().get()), nullptr);
}

// Resolving, the pitch limit and the view matrix must go by the controller objects, not by the
// recorded type, which here says 8 while the anchored controller is still in place.
TEST_F(CameraClassesTest, TypeNumbersThatDriftFromTheControllers) {
  OrbitCamera camera(resolver);
  camera.AttachToTarget(target, false);
  // The recorded look-at type moves on without a new controller; the anchored controllers are
  // still re-resolved, and the pitch limit is still the anchored controller's.
  camera.SetLookAtControllerType(8, false);
  // Drops the lookups made while attaching; the 2 that follow are one for each controller.
  resolves = 0;
  camera.ResolveTargetRefs();
  EXPECT_EQ(resolves, 2);
  EXPECT_TRUE(camera.IsPitchLimited());
  Matrix4x4 view;
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  EXPECT_TRUE(camera.GetViewMatrix(view));
  // Inactive controllers and kind -1 anchors are not resolved.
  Camera plain(resolver);
  plain.SetLookAtControllerType(kLookAtAnchored, false);
  plain.SetPositionControllerType(kPositionAnchored, false);
  resolves = 0;
  plain.ResolveTargetRefs();
  EXPECT_EQ(resolves, 0);
}

// Attaching creates both anchored controllers with default offsets the first time. Later calls,
// for the same target or another, keep the controllers and any offsets changed since; the second
// call also puts the mode back to follow.
TEST_F(CameraClassesTest, AttachToTarget) {
  OrbitCamera camera(resolver);
  camera.AttachToTarget(target, false);
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeFollow);
  ASSERT_TRUE(camera.HasTargets());
  auto* look = dynamic_cast<AnchoredLookAtController*>(camera.GetLookAtControllerHandle().get());
  auto* position = dynamic_cast<AnchoredPositionController*>(camera.GetPositionControllerHandle().get());
  ASSERT_NE(look, nullptr);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(look->m_offset, Vector3d(0.0, 400.0, 0.0));
  EXPECT_EQ(look->m_anchor.kind, 2);
  EXPECT_EQ(look->m_anchor.id, 7);
  EXPECT_EQ(position->m_offset.target, (TimedTransition<3>::Value{0.0, 400.0, -4500.0}));
  const Quaterniond& d = camera.GetDefaultRotation();
  EXPECT_EQ(position->m_rotation.target, (TimedTransition<4>::Value{d.x, d.y, d.z, d.w}));
  EXPECT_EQ(position->m_transitionDuration, 100);
  EXPECT_EQ(position->m_storedValue, 200);
  EXPECT_EQ(position->m_level, 0);

  // Twice with one target: both controllers and their offsets stay.
  look->m_offset = {1.0, 2.0, 3.0};
  position->m_offset.SetTarget({5.0, 6.0, 7.0}, 0, 0);
  camera.SetControlMode(OrbitCamera::kModeHeldTarget);
  camera.AttachToTarget(target, false);
  EXPECT_EQ(camera.GetLookAtControllerHandle().get(), look);
  EXPECT_EQ(camera.GetPositionControllerHandle().get(), position);
  EXPECT_EQ(look->m_offset, Vector3d(1.0, 2.0, 3.0));
  EXPECT_EQ(position->m_offset.target, (TimedTransition<3>::Value{5.0, 6.0, 7.0}));
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeFollow);

  // Another target: the anchored controllers stay and keep their offsets.
  auto other = std::make_shared<test::GroundTarget>();
  other->id = 8;
  camera.AttachToTarget(other, false);
  EXPECT_EQ(camera.GetLookAtControllerHandle().get(), look);
  // The resolver knows only id 7, so this entity must be the pointer given to AttachToTarget, not
  // the result of a lookup.
  EXPECT_EQ(look->GetTargetEntity(), other);
  EXPECT_EQ(look->m_offset, Vector3d(1.0, 2.0, 3.0));
  EXPECT_EQ(position->m_offset.target, (TimedTransition<3>::Value{5.0, 6.0, 7.0}));
}

// On a disabled camera, attaching changes the control mode but creates and replaces no
// controllers; with nothing anchored, the target is not taken.
TEST_F(CameraClassesTest, DisabledAttachLeavesOtherControllersAlone) {
  OrbitCamera camera(resolver);
  camera.SetLookAtControllerType(kLookAtPoint, false);
  camera.SetEnabled(false);
  ILookAtController* point = camera.GetLookAtControllerHandle().get();
  camera.AttachToTarget(target, false);
  // The point controller is not taken for an anchored one, and the empty position channel
  // stays empty.
  EXPECT_EQ(camera.GetLookAtControllerHandle().get(), point);
  EXPECT_FALSE(point->IsActive());
  EXPECT_EQ(camera.GetPositionControllerHandle(), nullptr);
  EXPECT_EQ(camera.GetControlMode(), OrbitCamera::kModeFollow);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  EXPECT_FALSE(camera.HasTargets());
}

}  // namespace
}  // namespace mrv
