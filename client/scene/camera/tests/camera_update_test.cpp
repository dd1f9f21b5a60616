// The per-frame camera update against the reference script (camera_reference.py, worked from
// the camera's formulas): the headless follow run over the height field, the fixed smoothing,
// hand-over, ground-avoidance, keyboard and zoom cases.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>

#include "CameraTestSupport.h"
#include "client/scene/camera/AnchoredControllers.h"
#include "client/scene/camera/OrbitCamera.h"
#include "client/scene/camera/PointControllers.h"

namespace mrv {
namespace {

// Clock reading in milliseconds at which each test starts. Frame i of the follow run is stamped
// kT0 + 20 * i, so its last frame, 599, reads 1011980.
constexpr uint64_t kT0 = 1000000;

// An empty field between two separators is kept, but a separator at the very end adds nothing:
// with '|', "a||b" gives three parts, "a|" gives one and an empty line gives none.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(line);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Relative to the magnitude, with 1 as the smallest magnitude.
void ExpectNear(double actual, double expected, double relative, const std::string& what) {
  // An expected 4000 with a relative tolerance of 1e-6 may be off by 0.004; an expected 0.01 falls
  // under the floor of 1 and may be off by 1e-6.
  const double scale = std::max(1.0, std::fabs(expected));
  EXPECT_LE(std::fabs(actual - expected), relative * scale) << what << ": " << actual << " vs " << expected;
}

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
    // The lambda captures the fixture and answers any kind and id with its target, so a camera
    // made here must not outlive the fixture.
    OrbitCamera camera([this](int32_t, int32_t) -> std::shared_ptr<ICameraTarget> { return target; });
    camera.AttachToTarget(target, false);
    return camera;
  }

  std::shared_ptr<test::GroundTarget> target;
  test::HeightFieldGround ground;
};

// Both channels get the same limits. Only mode 1 sets a reference distance and scale; the other
// modes pass default settings, which also replace those of an earlier mode 1.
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

TEST_F(CameraUpdateTest, FollowRunMatchesTheReference) {
  const std::vector<std::string> lines = test::ReferenceLines("follow");
  ASSERT_EQ(lines.size(), 600u);
  std::optional<OrbitCamera> camera;
  int avoided = 0, lifted = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    // The four fields are the frame's input, 22 expected values, the ground queries and the orbit
    // quaternion.
    const std::vector<std::string> parts = Split(lines[i], '|');
    ASSERT_EQ(parts.size(), 4u);
    std::istringstream head(parts[0]);
    std::string word, keys;
    size_t frame = 0;
    head >> word >> frame >> keys;
    ASSERT_EQ(frame, i);
    // The numbers start behind the key string: three for the target's position, then four for its
    // rotation.
    const std::vector<double> input = test::Numbers(parts[0].substr(parts[0].find(keys) + keys.size()));
    ASSERT_EQ(input.size(), 7u);
    const std::vector<double> expected = test::Numbers(parts[1]);
    ASSERT_EQ(expected.size(), 22u);
    const std::vector<double> queries = test::Numbers(parts[2]);
    const std::vector<double> rotation = test::Numbers(parts[3]);

    const uint64_t now = kT0 + 20 * i;
    test::SetFrameClockMs(now);
    target->position = {float(input[0]), float(input[1]), float(input[2])};
    target->rotation = {float(input[3]), float(input[4]), float(input[5]), float(input[6])};
    for (size_t k = 0; k < keys.size(); ++k) {
      switch (keys[k]) {
        case 'A':
          // The optional is empty until this key, and the update below dereferences it, so the
          // first line has to carry an 'A'.
          camera.emplace(Attached());
          break;
        case 'M':
          // The digit behind 'M' is the mode and is consumed here: "M1" gives '1' - '0' = 1, and
          // the loop goes on after it.
          ApplySmoothing(*camera, keys[++k] - '0');
          break;
        case 'R': {
          Quaterniond q;
          RotationFromAngles(q, -2048, 4096, 0);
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
          // The transition starts from the points shown before this frame's update and lasts 2000
          // ms, which is 100 frames.
          camera->StartTransition(eye, look, now, 2000);
          break;
        }
        default:
          break;
      }
    }
    // The queries are compared frame by frame, so those of the previous update have to go first.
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

    // The field holds a count n and then n triples of level, x and z, so two queries take 1 + 3 *
    // 2 = 7 numbers.
    ASSERT_EQ(queries.size(), 1 + 3 * size_t(queries[0]));
    ASSERT_EQ(ground.queries.size(), size_t(queries[0]));
    for (size_t q = 0; q < ground.queries.size(); ++q) {
      EXPECT_EQ(ground.queries[q].level, int32_t(queries[1 + 3 * q]));
      EXPECT_EQ(ground.queries[q].x, int32_t(queries[2 + 3 * q]));
      EXPECT_EQ(ground.queries[q].z, int32_t(queries[3 + 3 * q]));
      if (ground.queries[q].level == 1) ++lifted;
    }
    if (ground.queries.size() > 1) ++avoided;
    Quaterniond orbit;
    ASSERT_TRUE(camera->GetOrbitRotation(orbit));
    const double o[4] = {orbit.x, orbit.y, orbit.z, orbit.w};
    for (int c = 0; c < 4; ++c) ExpectNear(o[c], rotation[size_t(c)], 1e-6, "orbit");
    // Each frame builds on the camera state of the one before, so a first mismatch would repeat
    // through the rest of the run.
    if (HasFatalFailure() || HasFailure()) break;
  }
  // The run pitched the orbit away from the ridge and queried the bridge level.
  EXPECT_GT(avoided, 0);
  EXPECT_GT(lifted, 0);
  EXPECT_EQ(camera->GetControlMode(), OrbitCamera::kModeFollow);
}

}  // namespace
}  // namespace mrv
