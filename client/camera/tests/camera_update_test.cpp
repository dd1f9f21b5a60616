// The per-frame camera update against the reference script (camera_reference.py, worked from
// the camera's formulas): the headless follow run over the height field, the fixed smoothing,
// hand-over, ground-avoidance, keyboard and zoom cases.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>

#include "CameraTestSupport.h"
#include "client/camera/AnchoredControllers.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/OrbitCamera.h"
#include "client/camera/PointControllers.h"

namespace mrv {
namespace {

// Start time in milliseconds that the fixture puts on the frame clock before each test. Tests move
// time only by setting the clock to kT0 plus an offset, so a hand-over must start from the same
// base as the clock, while the smoothing gets its own step of 0.02 s through Update. Camera,
// target and clock therefore advance only when a test says so, which makes each frame repeatable
// against the reference.
constexpr uint64_t kT0 = 1000000;

// Empty pieces between separators are kept, but nothing follows a trailing separator: "a|b|" gives
// two parts and an empty line gives none. Code that counts parts relies on the last one having
// text.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(line);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Relative to the magnitude, with 1 as the smallest magnitude.
void ExpectNear(double actual, double expected, double relative, const std::string& what) {
  // The floor of 1 keeps values near zero from demanding an impossible precision. With 1e-6, an
  // expected 370000 allows 0.37 and an expected 0 allows 0.000001.
  const double scale = std::max(1.0, std::fabs(expected));
  EXPECT_LE(std::fabs(actual - expected), relative * scale) << what << ": " << actual << " vs " << expected;
}

// Fixture that owns the target and the recording ground and controls the frame clock. The clock is
// shared state outside the fixture, so it is reset on both sides of a test to keep one test's time
// from reaching the next.
class CameraUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameClock::Reset();
    test::SetFrameClockMs(kT0);
    target = std::make_shared<test::GroundTarget>();
  }
  void TearDown() override { FrameClock::Reset(); }

  // A camera in follow mode on the target.
  OrbitCamera Attached() {
    // The finder ignores the ids it is asked for and returns the fixture's target. It captures the
    // fixture itself, so the camera must not outlive the test, and it sees whatever target holds
    // at the time of the call.
    OrbitCamera camera([this](int32_t, int32_t) -> std::shared_ptr<ICameraTarget> { return target; });
    camera.AttachToTarget(target, false);
    return camera;
  }

  // Shared with the attached camera, so writing its position or rotation between updates is how a
  // test moves what the camera follows.
  std::shared_ptr<test::GroundTarget> target;
  // Records the ground queries it receives. The list grows until a test clears it, so it has to be
  // cleared before the update whose queries are counted.
  test::HeightFieldGround ground;
};

// Gives both channels the same limits, whatever the mode, so a run can switch modes and differ
// only in the smoothing rule. The reference distance and scale are set for mode 1 alone; other
// modes get default settings, which also wipes what an earlier mode 1 left behind.
void ApplySmoothing(OrbitCamera& camera, int32_t mode) {
  camera.SetSmoothingMode(mode);
  for (auto set : {&Camera::SetLookAtAcceleration, &Camera::SetPositionAcceleration}) (camera.*set)({3000, 3000, 3000});
  for (auto set : {&Camera::SetLookAtMaxSpeed, &Camera::SetPositionMaxSpeed}) (camera.*set)({4000, 4000, 4000});
  SmoothingSettings s;
  if (mode == 1) {
    s.accelReferenceDistance = 1000;
    s.accelScale = 1.5;
  }
  camera.SetSmoothingSettings(s);
  camera.SetSpring({40, 40, 40}, 2.0);
}

// Replays 600 recorded frames through one camera. Each line holds four parts split by "|": the
// frame's keys and target pose, the expected eye, look-at and view matrix, the ground queries, and
// the orbit rotation. State carries over from frame to frame, so lines must be played in order and
// the first must attach the camera.
TEST_F(CameraUpdateTest, FollowRunMatchesTheReference) {
  const std::vector<std::string> lines = test::ReferenceLines("follow");
  ASSERT_EQ(lines.size(), 600u);
  // Empty until an 'A' key creates the camera. The other keys and the update dereference it, so
  // 'A' has to come before them; a later 'A' would replace the camera and drop its state.
  std::optional<OrbitCamera> camera;
  int avoided = 0, lifted = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string> parts = Split(lines[i], '|');
    ASSERT_EQ(parts.size(), 4u);
    std::istringstream head(parts[0]);
    std::string word, keys;
    size_t frame = 0;
    head >> word >> frame >> keys;
    ASSERT_EQ(frame, i);
    // The numbers begin after the first occurrence of the key text, so that text must not also
    // appear in the word or frame number before it. The seven values are the target's position (3)
    // and rotation quaternion (4).
    const std::vector<double> input = test::Numbers(parts[0].substr(parts[0].find(keys) + keys.size()));
    ASSERT_EQ(input.size(), 7u);
    const std::vector<double> expected = test::Numbers(parts[1]);
    // 22 values: eye (3), look-at point (3) and the 16 view matrix elements, which is why the
    // matrix is read from index 6.
    ASSERT_EQ(expected.size(), 22u);
    const std::vector<double> queries = test::Numbers(parts[2]);
    const std::vector<double> rotation = test::Numbers(parts[3]);

    // 20 ms a frame matches the 0.02 s passed to Update. Clock and target are set before the keys
    // run, so attaching and hand-overs see this frame's time and pose.
    const uint64_t now = kT0 + 20 * i;
    test::SetFrameClockMs(now);
    target->position = {float(input[0]), float(input[1]), float(input[2])};
    target->rotation = {float(input[3]), float(input[4]), float(input[5]), float(input[6])};
    for (size_t k = 0; k < keys.size(); ++k) {
      switch (keys[k]) {
        case 'A':
          camera.emplace(Attached());
          break;
        case 'M':
          // The mode is the digit after 'M', and the increment consumes it: "M1Y" selects mode 1
          // and then steps the yaw.
          ApplySmoothing(*camera, keys[++k] - '0');
          break;
        case 'R': {
          Quaterniond q;
          // Pitch 2048 and yaw 4096 are in 16384ths of a turn, 45 and 90 degrees. The next call
          // gives the same angles in 2048ths, 256 and 512, so the two lines must be changed
          // together.
          RotationFromAngles(q, 2048, 4096, 0);
          camera->SetOrbitRotation(q, 256, 512);
          break;
        }
        case 'Y':
          camera->YawStepPositive();
          break;
        case 'y':
          camera->YawStepNegative();
          break;
        case 'P':
          camera->PitchStepPositive();
          break;
        case 'p':
          camera->PitchStepNegative();
          break;
        case 'H': {
          Vector3d eye, look;
          ASSERT_TRUE(camera->GetEyePosition(eye));
          ASSERT_TRUE(camera->GetLookAtPoint(look));
          // Starts the hand-over from where the camera already is, so the view does not jump. 2000
          // ms last for 100 frames of this run.
          camera->StartTransition(eye, look, now, 2000);
          break;
        }
        default:
          break;
      }
    }
    // Drops earlier queries so that the count below covers this frame alone.
    ground.queries.clear();
    camera->SetViewportSize(434, 800);
    camera->Update(&ground, &ground, 434, 800, 0.02f);

    Vector3d eye, look;
    Matrix4x4 view;
    ASSERT_TRUE(camera->GetEyePosition(eye));
    ASSERT_TRUE(camera->GetLookAtPoint(look));
    ASSERT_TRUE(camera->GetViewMatrix(view));
    const double got[6] = {eye.x, eye.y, eye.z, look.x, look.y, look.z};
    for (int c = 0; c < 6; ++c) ExpectNear(got[c], expected[size_t(c)], 1e-6, c < 3 ? "eye" : "look-at");
    for (int c = 0; c < 16; ++c) ExpectNear(view.m[c], expected[size_t(6 + c)], 1e-5, "view " + std::to_string(c));

    // The part starts with a count, followed by level, x and z for each query: a count of 2 means
    // 7 numbers. Order matters too, since queries are compared index by index.
    ASSERT_EQ(queries.size(), 1 + 3 * size_t(queries[0]));
    ASSERT_EQ(ground.queries.size(), size_t(queries[0]));
    for (size_t q = 0; q < ground.queries.size(); ++q) {
      EXPECT_EQ(ground.queries[q].level, int32_t(queries[1 + 3 * q]));
      EXPECT_EQ(ground.queries[q].x, int32_t(queries[2 + 3 * q]));
      EXPECT_EQ(ground.queries[q].z, int32_t(queries[3 + 3 * q]));
      if (ground.queries[q].level == 1) ++lifted;
    }
    // One query is the plain ground check; more than one means the avoidance went on to probe.
    if (ground.queries.size() > 1) ++avoided;
    Quaterniond orbit;
    ASSERT_TRUE(camera->GetOrbitRotation(orbit));
    const double o[4] = {orbit.x, orbit.y, orbit.z, orbit.w};
    for (int c = 0; c < 4; ++c) ExpectNear(o[c], rotation[size_t(c)], 1e-6, "orbit");
    // Stops at the first bad frame. Later frames build on the same camera state, so they would
    // mostly repeat the same error.
    if (HasFatalFailure() || HasFailure()) break;
  }
  // The run pitched the orbit away from the ridge and queried the bridge level.
  EXPECT_GT(avoided, 0);
  EXPECT_GT(lifted, 0);
  EXPECT_EQ(camera->GetControlMode(), OrbitCamera::kModeFollow);
}


TEST_F(CameraUpdateTest, DefaultAccelerationLandsBothChannelsInTheFirstFrame) {
  target->position = {370000.0f, 120.0f, 370500.0f};
  OrbitCamera camera = Attached();
  // One update from a freshly attached camera has to land exactly, hence the exact comparison. The
  // look-at point sits 400 above the target, 120 + 400 = 520, while the position point is the
  // target itself.
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  Vector3d look, base;
  ASSERT_TRUE(camera.GetLookAtPoint(look));
  ASSERT_TRUE(camera.GetPositionPoint(base));
  EXPECT_EQ(look, Vector3d(370000.0, 520.0, 370500.0));
  EXPECT_EQ(base, Vector3d(370000.0, 120.0, 370500.0));
}

// Drives SmoothChannel directly, without a camera, first over a long way to watch the speed limit
// and then over a short one to watch the snap.
TEST_F(CameraUpdateTest, ModeZeroKeepsTheSpeedLimitAndSnapsSlowAndNear) {
  const SmoothingSettings settings;
  const Vector3d far{3000.0, -2000.0, 1000.0};
  // With 100 the channel never gets near the limit; with 5000 it runs into it.
  for (double a : {100.0, 5000.0}) {
    SCOPED_TRACE(a);
    const ChannelParameters fast{{a, a, a}, {1000, 1000, 1000}, {}, 0.0};
    Vector3d current, velocity;
    double fastest = 0.0;
    // The step count bounds the loop at 400 simulated seconds, so a channel that never lands
    // exactly still ends it.
    for (int i = 0; i < 20000 && !(current == far); ++i) {
      SmoothChannel(0, current, far, velocity, {}, fast, settings, 0.02);
      fastest = std::max({fastest, std::fabs(velocity.x), std::fabs(velocity.y), std::fabs(velocity.z)});
    }
    EXPECT_LE(fastest, 1000.0);
    if (a > 1000.0) {
      EXPECT_GT(fastest, 990.0);
      // The fast channel is asked only to stay close to the goal; exact arrival is required of the
      // slow one.
      EXPECT_LT(Length(far - current), 50.0);
    } else {
      EXPECT_EQ(current, far);
    }
  }

  // Five units away and moving: it moves while the velocity is 10 or more, then snaps.
  const ChannelParameters channel{{100, 100, 100}, {1000, 1000, 1000}, {}, 0.0};
  Vector3d current, velocity{30.0, 0.0, 0.0};
  const Vector3d near{5.0, 0.0, 0.0};
  int steps = 0;
  while (!(current == near) && steps < 1000) {
    SmoothChannel(0, current, near, velocity, {}, channel, settings, 0.02);
    ++steps;
    if (!(current == near)) {
      EXPECT_GE(Length(velocity), 10.0) << steps;
    }
  }
  EXPECT_EQ(current, near);
  EXPECT_EQ(velocity, Vector3d());
  // More than one step shows that being near is not enough to snap: at a speed of 30 the channel
  // first has to slow down.
  EXPECT_GT(steps, 1);
}

// The two distances, 5121 and 5119, bracket a snap bound of 5120 units that holds for modes 0, 1
// and 2. Snapping also clears the velocity, so the second move starts from rest.
TEST_F(CameraUpdateTest, FarChannelsSnapInEveryMode) {
  const ChannelParameters channel{{100, 100, 100}, {1000, 1000, 1000}, {40, 40, 40}, 2.0};
  const SmoothingSettings settings;
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Vector3d current, velocity{7.0, 0.0, 0.0};
    SmoothChannel(mode, current, {5121.0, 0.0, 0.0}, velocity, {}, channel, settings, 0.02);
    EXPECT_EQ(current, Vector3d(5121.0, 0.0, 0.0));
    EXPECT_EQ(velocity, Vector3d());
    // Within the bound the channel moves but does not arrive.
    current = {};
    SmoothChannel(mode, current, {5119.0, 0.0, 0.0}, velocity, {}, channel, settings, 0.02);
    EXPECT_LT(current.x, 5119.0);
  }
  // Other modes leave the channel.
  Vector3d current, velocity;
  SmoothChannel(3, current, {10.0, 0.0, 0.0}, velocity, {}, channel, settings, 0.02);
  EXPECT_EQ(current, Vector3d());
}

// The progress follows k = 1 - (1 - t)^3. At 413 of 2000 ms t is 0.2065, and 1 - 0.7935^3 =
// 0.50038, just past half.
TEST_F(CameraUpdateTest, HandOverPassesHalfAt413AndEndsAt2000) {
  const double k = std::stod(test::ReferenceLines("handover 2000 413").at(0));
  EXPECT_NEAR(k, 0.50038, 1e-5);
  target->position = {370000.0f, 0.0f, 370000.0f};
  OrbitCamera camera = Attached();
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  const Vector3d lookFrom{368000.0, 1000.0, 371000.0};
  const Vector3d lookTarget{370000.0, 400.0, 370000.0};
  // A duration of -1 selects the default, which the next two checks pin at 2000 ms for both
  // channels.
  camera.StartTransition({0.0, 0.0, 0.0}, lookFrom, kT0, -1);
  EXPECT_EQ(camera.GetLookAtTransitionMs(), 2000);
  EXPECT_EQ(camera.GetPositionTransitionMs(), 2000);
  for (uint64_t elapsed : {413u, 1999u, 2000u}) {
    SCOPED_TRACE(elapsed);
    test::SetFrameClockMs(kT0 + elapsed);
    camera.Update(nullptr, nullptr, 434, 800, 0.02f);
    Vector3d look;
    ASSERT_TRUE(camera.GetLookAtPoint(look));
    const double expected = elapsed == 413 ? k : std::stod(test::ReferenceLines("handover 2000 " + std::to_string(elapsed)).at(0));
    // At 1999 ms k is short of 1 by about 1.25e-10, less than 1e-6 over this distance. The
    // position cannot tell 1999 from 2000, so the check of IsTransitionActive is what pins the
    // end.
    const Vector3d want = elapsed == 2000 ? lookTarget : lookFrom + (lookTarget - lookFrom) * expected;
    EXPECT_NEAR(look.x, want.x, 1e-6);
    EXPECT_NEAR(look.y, want.y, 1e-6);
    EXPECT_NEAR(look.z, want.z, 1e-6);
    EXPECT_EQ(camera.IsTransitionActive(), elapsed < 2000);
  }
}

TEST_F(CameraUpdateTest, GroundAvoidanceProbesAsTheReference) {
  test::HeightFieldGround flat(true);
  target->position = {370000.0f, 0.0f, 370000.0f};
  for (int32_t height : {700, 600}) {
    SCOPED_TRACE(height);
    // Layout of the numbers: the query count n, then n triples of level, x and z, then the orbit
    // quaternion from index 1 + 3n.
    const std::vector<double> reference = test::Numbers(test::ReferenceLines("avoid " + std::to_string(height) + " -1000").at(0));
    OrbitCamera camera([this](int32_t, int32_t) -> std::shared_ptr<ICameraTarget> { return target; });
    camera.SetTargetHeight(height);
    camera.SetTargetDistance(-1000);
    camera.AttachToTarget(target, false);
    camera.SetOrbitRotation({0.0, 0.0, 0.0, 1.0}, 0, 0);
    camera.SetControlMode(OrbitCamera::kModeConstructed);  // no zoom
    camera.SetAvoidGround(false);
    // The first update puts the camera in place with the avoidance off, so the orbit is still
    // unturned when the second one, the only one measured, starts to check the ground.
    camera.Update(&flat, &flat, 434, 800, 0.02f);
    camera.SetAvoidGround(true);
    flat.queries.clear();
    camera.Update(&flat, &flat, 434, 800, 0.02f);
    const size_t n = size_t(reference[0]);
    ASSERT_EQ(flat.queries.size(), n);
    EXPECT_LE(n, 11u);  // the first check and at most ten probes
    for (size_t q = 0; q < n; ++q) {
      EXPECT_EQ(flat.queries[q].level, int32_t(reference[1 + 3 * q]));
      EXPECT_EQ(flat.queries[q].x, int32_t(reference[2 + 3 * q]));
      EXPECT_EQ(flat.queries[q].z, int32_t(reference[3 + 3 * q]));
    }
    Quaterniond orbit;
    ASSERT_TRUE(camera.GetOrbitRotation(orbit));
    const double o[4] = {orbit.x, orbit.y, orbit.z, orbit.w};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(o[c], reference[1 + 3 * n + size_t(c)], 1e-9);
  }
  // At height 700 the reference makes a single query, so that case covers a check without probes.
  EXPECT_EQ(test::Numbers(test::ReferenceLines("avoid 700 -1000").at(0))[0], 1.0);
}

// A follow camera whose orbit is pitched 45 degrees, updated without ground.
OrbitCamera PitchedCamera(const std::shared_ptr<test::GroundTarget>& target) {
  // Captures the shared pointer by value, so the returned camera keeps its own hold on the target
  // and does not depend on the caller's variable.
  OrbitCamera camera([target](int32_t, int32_t) -> std::shared_ptr<ICameraTarget> { return target; });
  camera.AttachToTarget(target, false);
  Quaterniond q;
  RotationFromAngles(q, 2048, 4096, 0);
  camera.SetOrbitRotation(q, 256, 512);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  return camera;
}

TEST_F(CameraUpdateTest, OneYawStepTurnsInFiveUpdates) {
  OrbitCamera camera = PitchedCamera(target);
  camera.YawStepPositive();
  // Speed before each update. It holds at 12 for one update and then halves until it drops to 0,
  // so one step turns (12 + 12 + 6 + 3 + 1.5) / 600 = 0.0575 radians, about 3.3 degrees. The final
  // 0 checks that a stopped orbit stays still.
  const double speeds[] = {12, 12, 6, 3, 1.5, 0};
  for (double speed : speeds) {
    SCOPED_TRACE(speed);
    EXPECT_EQ(camera.GetYawSpeed(), speed);
    Quaterniond before, after;
    ASSERT_TRUE(camera.GetOrbitRotation(before));
    camera.Update(nullptr, nullptr, 434, 800, 0.02f);
    ASSERT_TRUE(camera.GetOrbitRotation(after));
    // after = turn x before, the turn about Y by speed / 600 radians.
    const Quaterniond turn = Multiply(after, {-before.x, -before.y, -before.z, before.w});
    EXPECT_NEAR(turn.x, 0.0, 1e-12);
    EXPECT_NEAR(turn.y, std::sin(speed / 1200.0), 1e-12);
    EXPECT_NEAR(turn.z, 0.0, 1e-12);
    EXPECT_NEAR(turn.w, std::cos(speed / 1200.0), 1e-12);
  }
  EXPECT_EQ(camera.GetYawSpeed(), 0.0);
}

// Steps the pitch for 400 frames each way, far more than the range needs. The limit of 128 to 384
// is in 2048ths of a turn, 22.5 to 67.5 degrees, around a start of 256. The unlimited pass shows
// that the range is left when the flag is off.
TEST_F(CameraUpdateTest, PitchTurnsStayInsideTheLimit) {
  for (bool limited : {true, false}) {
    SCOPED_TRACE(limited);
    OrbitCamera camera = PitchedCamera(target);
    dynamic_cast<AnchoredPositionController&>(*camera.GetPositionControllerHandle()).m_pitchLimited = limited;
    EXPECT_EQ(camera.IsPitchLimited(), limited);
    for (auto step : {&OrbitCamera::PitchStepPositive, &OrbitCamera::PitchStepNegative}) {
      // Starting values outside any pitch read here, so the first frame replaces both. The second
      // direction begins where the first one ended.
      int32_t lowest = 1 << 30, highest = -1;
      for (int frame = 0; frame < 400; ++frame) {
        (camera.*step)();
        camera.Update(nullptr, nullptr, 434, 800, 0.02f);
        Quaterniond q;
        ASSERT_TRUE(camera.GetOrbitRotation(q));
        int32_t pitch = 0, yaw = 0;
        AnglesFromRotation(pitch, yaw, q);
        lowest = std::min(lowest, pitch);
        highest = std::max(highest, pitch);
      }
      if (limited) {
        EXPECT_GE(lowest, 128);
        EXPECT_LE(highest, 384);
      } else {
        EXPECT_TRUE(lowest < 128 || highest > 384) << lowest << " " << highest;
      }
    }
  }
}

TEST_F(CameraUpdateTest, TheDefaultOrbitLooksDownOnItsTargetFromAboveTheGround) {
  // Pitch 1/16 turn, yaw half a turn; the zoom at height 434 puts the eye (128 x 12 + 2400) x 320
  // / 256 = 4920 out on the turned Z axis, which points up by 22.5 degrees and back along -Z:
  // (0, 400 cos + 4920 sin, -(4920 cos - 400 sin)) from the target, worked out by hand. The eye is
  // far above flat ground, so the avoidance asks the ground once and turns nothing.
  test::HeightFieldGround flat(true);
  target->position = {370000.0f, 0.0f, 370000.0f};
  OrbitCamera camera = Attached();
  camera.Update(&flat, &flat, 434, 800, 0.02f);
  camera.Update(&flat, &flat, 434, 800, 0.02f);
  Vector3d eye;
  ASSERT_TRUE(camera.GetEyePosition(eye));
  EXPECT_NEAR(eye.x, 370000.0, 0.01);
  EXPECT_NEAR(eye.y, 2252.354, 0.01);
  EXPECT_NEAR(eye.z, 370000.0 - 4392.414, 0.01);
  EXPECT_EQ(flat.queries.size(), 2u);  // one check a frame, no probe
  Quaterniond orbit;
  std::pair<int32_t, int32_t> angles;
  ASSERT_TRUE(camera.GetOrbitAngles(orbit, angles));
  // 128 in 2048ths is the 1/16 turn of the default pitch, unchanged after both updates.
  EXPECT_EQ(angles.first, 128);
}

TEST_F(CameraUpdateTest, ZoomFollowsTheViewportHeight) {
  OrbitCamera camera = PitchedCamera(target);
  // The orbit's pitch reads 2048 16384ths (the single-precision 45 degrees lies a hair above a
  // quarter of pi), 256 in 2048ths: distance ((256 x 12 + 2400) x zoom) / 256 with zoom 256 up to 320.
  const struct {
    int32_t height;
    int32_t distance;
  } cases[] = {{300, 5472}, {334, 5472}, {384, 6156}, {434, 6840}, {1000, 6840}};
  auto& anchored = dynamic_cast<AnchoredPositionController&>(*camera.GetPositionControllerHandle());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    camera.Update(nullptr, nullptr, c.height, 800, 0.02f);
    EXPECT_EQ(anchored.m_offset.target[2], c.distance);
    EXPECT_EQ(anchored.m_offset.target[1], 400.0);
    EXPECT_EQ(anchored.m_offset.endTime, 0u);
  }
  // Mode 0 does not zoom.
  camera.SetControlMode(OrbitCamera::kModeConstructed);
  camera.Update(nullptr, nullptr, 300, 800, 0.02f);
  // Height 300 would give 5472 if the zoom still ran; 6840 is left from the last row above, so
  // this check depends on the order of the cases.
  EXPECT_EQ(anchored.m_offset.target[2], 6840);
}


TEST_F(CameraUpdateTest, RetargetModeEndsWithTheHandOver) {
  target->position = {370000.0f, 0.0f, 370000.0f};
  OrbitCamera camera = Attached();
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  camera.SetControlMode(OrbitCamera::kModeRetarget);
  camera.StartTransition({360000.0, 5000.0, 360000.0}, {365000.0, 0.0, 365000.0}, kT0, 2000);
  // 100 updates of 20 ms. The mode must hold through 1980 ms and change to follow in the very
  // update that reaches 2000.
  for (uint64_t elapsed = 20; elapsed <= 2000; elapsed += 20) {
    test::SetFrameClockMs(kT0 + elapsed);
    camera.Update(nullptr, nullptr, 434, 800, 0.02f);
    ASSERT_EQ(camera.GetControlMode(), elapsed < 2000 ? OrbitCamera::kModeRetarget : OrbitCamera::kModeFollow)
        << elapsed;
  }
  // The position channel ends on its target: the anchor.
  Vector3d base;
  ASSERT_TRUE(camera.GetPositionPoint(base));
  EXPECT_EQ(base, Vector3d(370000.0, 0.0, 370000.0));
}

TEST_F(CameraUpdateTest, ScriptedMovesApproachTheirTargets) {
  // No target is ever found, so only the point controllers, whose fields the test sets directly,
  // move this camera.
  OrbitCamera camera([](int32_t, int32_t) { return std::shared_ptr<ICameraTarget>(); });
  camera.SetLookAtControllerType(kLookAtPoint, false);
  camera.SetPositionControllerType(kPositionPoint, false);
  auto& look = dynamic_cast<PointLookAtController&>(*camera.GetLookAtControllerHandle());
  auto& eye = dynamic_cast<PointPositionController&>(*camera.GetPositionControllerHandle());
  look.m_active = eye.m_active = true;
  eye.m_current = {0.0, 1000.0, 0.0};
  camera.SetControlMode(OrbitCamera::kModeScriptedMove);

  // The look-down angle is pulled into 22.5 .. 67.5 degrees.
  camera.SetMoveSettings(0, 100, 0, 0);
  // Eye and goal coincide, so the eye stays at (0, 1000, 0) while the look-at cases run.
  eye.m_target = eye.m_current;
  const struct {
    Vector3d target, expected;
  } looks[] = {
      {{1.0, 0.0, 0.0}, {1.0, 1000.0 - 2.4142135827301394, 0.0}},       // almost straight down
      {{1000.0, 1000.0, 0.0}, {1000.0, 1000.0 - 414.2135751758648, 0.0}},  // level with the eye
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 414.2136100914581}},                    // straight down
      {{300.0, 500.0, 400.0}, {300.0, 500.0, 400.0}},                      // 45 degrees: kept
  };
  for (const auto& c : looks) {
    look.m_target = c.target;
    camera.Update(nullptr, nullptr, 434, 800, 0.02f);
    Vector3d point;
    ASSERT_TRUE(camera.GetLookAtPoint(point));
    EXPECT_NEAR(point.x, c.expected.x, 1e-9);
    EXPECT_NEAR(point.y, c.expected.y, 1e-9);
    EXPECT_NEAR(point.z, c.expected.z, 1e-9);
    // m_move keeps the goal as given; the pull shows only in the point the camera returns.
    EXPECT_EQ(look.m_move, c.target);
  }

  // The eye steps by the move speed per axis, never past the target; rate 100 snaps.
  camera.SetMoveSettings(0, 100, 50, 0);
  eye.m_target = {120.0, 1000.0, -30.0};
  // x needs 50, 50 and a last step of 20 to cover 120, while z covers its 30 in the first step.
  // Each axis stops on its own.
  const double xs[] = {50.0, 100.0, 120.0}, zs[] = {-30.0, -30.0, -30.0};
  for (int frame = 0; frame < 3; ++frame) {
    camera.Update(nullptr, nullptr, 434, 800, 0.02f);
    EXPECT_EQ(eye.m_current, Vector3d(xs[frame], 1000.0, zs[frame])) << frame;
  }
  camera.SetMoveSettings(0, 100, 0, 500);
  eye.m_target = {-700.0, 2000.0, 5.0};
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  EXPECT_EQ(eye.m_current, Vector3d(-700.0, 2000.0, 5.0));
  // A proportional rate moves by that share of the rest.
  camera.SetMoveSettings(0, 100, 0, 25);
  eye.m_target = {-300.0, 2000.0, 5.0};
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  // The rate counts in thousandths: 25 of the remaining 400 units is 10, which takes x from -700
  // to -690.
  EXPECT_NEAR(eye.m_current.x, -700.0 + 400.0 * 0.025, 1e-9);
}


TEST_F(CameraUpdateTest, ViewMatrixOfTheFreeLookAndWithEffects) {
  Camera camera([](int32_t, int32_t) { return std::shared_ptr<ICameraTarget>(); });
  camera.SetLookAtControllerType(kLookAtFree, false);
  camera.SetPositionControllerType(kPositionPoint, false);
  auto& free = dynamic_cast<FreeLookAtController&>(*camera.GetLookAtControllerHandle());
  auto& eye = dynamic_cast<PointPositionController&>(*camera.GetPositionControllerHandle());
  free.m_active = eye.m_active = true;
  eye.m_current = {10.0, 20.0, 30.0};
  Matrix4x4 view;
  ASSERT_TRUE(camera.GetViewMatrix(view));
  // Identity rotation: the view only moves the eye to the origin.
  const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, -20, -30, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(view.m[i], translation[i], 1e-6) << i;
  Vector3d point;
  free.GetLookAtPoint(point);
  EXPECT_EQ(point, Vector3d(10.0, 20.0, 30.0));
  // A pending forward move becomes the eye's target; the eye takes it at once while it was
  // never targeted (level -1).
  free.m_pendingMove[1] = 5.0f;
  // GetViewMatrix itself carries out the pending move, without an Update, so asking for the view
  // can change the eye.
  ASSERT_TRUE(camera.GetViewMatrix(view));
  EXPECT_EQ(eye.m_target, Vector3d(10.0, 20.0, 35.0));
  EXPECT_EQ(eye.m_current, Vector3d(10.0, 20.0, 35.0));
  EXPECT_NEAR(view.m[14], -35.0f, 1e-5);

  // The look-at matrix, then every effect in id order.
  target->position = {370000.0f, 0.0f, 370000.0f};
  OrbitCamera orbit = Attached();
  orbit.Update(nullptr, nullptr, 434, 800, 0.02f);
  Matrix4x4 plain, rolled;
  ASSERT_TRUE(orbit.GetViewMatrix(plain));
  Vector3d from, to;
  ASSERT_TRUE(orbit.GetEyePosition(from));
  ASSERT_TRUE(orbit.GetLookAtPoint(to));
  Matrix4x4 expected;
  ComputeLookAtMatrix(expected, from, to, {0.0, 1.0, 0.0});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(plain.m[i], expected.m[i]) << i;
  // Set in the reverse of id order, while the expected matrix applies id 1 before id 2. The
  // comparison is exact, so the expected value must come from the same operations in the same
  // sequence.
  orbit.SetEffect(std::make_shared<CameraRoll>(2, 0.3f));
  orbit.SetEffect(std::make_shared<CameraRoll>(1, -0.1f));
  ASSERT_TRUE(orbit.GetViewMatrix(rolled));
  CameraRoll(1, -0.1f).Apply(expected);
  CameraRoll(2, 0.3f).Apply(expected);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rolled.m[i], expected.m[i]) << i;
}


TEST_F(CameraUpdateTest, PointEyeHandOverUsesItsOffsetUnturned) {
  Camera camera([](int32_t, int32_t) { return std::shared_ptr<ICameraTarget>(); });
  camera.SetLookAtControllerType(kLookAtPoint, false);
  camera.SetPositionControllerType(kPositionPoint, false);
  auto& eye = dynamic_cast<PointPositionController&>(*camera.GetPositionControllerHandle());
  eye.m_active = true;
  eye.m_target = {1000.0, 500.0, 0.0};
  eye.m_targetOffset = {0.0, 0.0, 100.0};
  // Only the eye is checked. Halfway through 1000 ms it has covered 0.875 of the way, so x is 875,
  // and z is 0 - 100 because the offset is subtracted without any rotation.
  camera.StartTransition({0.0, 500.0, 0.0}, {}, kT0, 1000);
  test::SetFrameClockMs(kT0 + 500);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  // k = 1 - 0.5^3 of the way, less the offset as it is.
  EXPECT_NEAR(eye.m_current.x, 1000.0 * 0.875, 1e-9);
  EXPECT_NEAR(eye.m_current.z, -100.0, 1e-9);
  test::SetFrameClockMs(kT0 + 1000);
  camera.Update(nullptr, nullptr, 434, 800, 0.02f);
  // The end is exact: the target less its offset, with no rest of the hand-over left.
  EXPECT_EQ(eye.m_current, Vector3d(1000.0, 500.0, -100.0));
  EXPECT_FALSE(camera.IsTransitionActive());
}

}  // namespace
}  // namespace mrv
