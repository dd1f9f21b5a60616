// View and projection maths against the reference script's double-precision formulas over
// seeded cameras, and the fixed cases of the conventions (clip depth, turns, degenerate
// rotations, near and far, the camera position of a view block, its declaration text).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "client/camera/SceneCamera.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Sets up cameras by hand or from the output of a reference script, has them build view,
// projection and combined matrices, and checks the numbers. The script is found under a source
// directory fixed at build time, so the tests need that tree, python3 and, for the declaration
// hash, a shell with sha256sum. BuildViewMatrices feeds many of the checks: its result is compared
// directly, or handed to GetNearFar or ViewConstants::Build to see that they recover what the
// camera was given. Matrices follow the row-vector convention, with the translation in the last
// row.
const std::string kReference = std::string(MRV_TEST_SOURCE_DIR) + "/tests/view_reference.py";

// |got - want| within 1e-5 of the larger of 1 and the biggest expected element.
void ExpectMatrixNear(const float* got, const double* want, size_t n, const char* what) {
  // A float holds about seven digits, so a fixed 1e-5 would be too tight for large translations.
  // With a biggest expected element of 1234.5 the tolerance becomes 0.012; the floor of 1 keeps it
  // at 1e-5 for small matrices.
  double scale = 1.0;
  for (size_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(want[i]));
  for (size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-5 * scale) << what << " element " << i;
  }
}

// Turned a quarter about y (forward is world +x), standing at (10, 2, -3).
SceneCamera QuarterTurnCamera() {
  SceneCamera cam(kProjectionPerspective);
  // 0.70710677 is both sine and cosine of 45 degrees, the half angle a quaternion stores for a 90
  // degree turn.
  cam.m_rotation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
  cam.m_position = {10.0f, 2.0f, -3.0f};
  return cam;
}

TEST(SceneCameraTest, MatchesReferenceOverSeededCameras) {
  int status = -1;
  const std::string out = test::RunCommand("python3 " + kReference + " cameras 200 1353", &status);
  ASSERT_EQ(status, 0);
  std::istringstream lines(out);
  std::string camLine, expectLine;
  int count = 0, orthographicFlipped = 0;
  // The output is read in pairs of lines, inputs then expected results. The loop ends quietly at
  // the first missing line, which is why the count is checked afterwards.
  while (std::getline(lines, camLine) && std::getline(lines, expectLine)) {
    std::istringstream c(camLine), e(expectLine);
    std::string tag;
    c >> tag;
    ASSERT_EQ(tag, "camera");
    int kind = 0;
    c >> kind;
    SceneCamera cam(kind);
    c >> cam.m_fieldOfView >> cam.m_aspect >> cam.m_left >> cam.m_right >> cam.m_bottom >> cam.m_top >> cam.m_near >>
        cam.m_far >> cam.m_rotation.x >> cam.m_rotation.y >> cam.m_rotation.z >> cam.m_rotation.w >>
        cam.m_position.x >> cam.m_position.y >> cam.m_position.z;
    ASSERT_FALSE(c.fail()) << camLine;
    e >> tag;
    ASSERT_EQ(tag, "expect");
    // Three position values, then three matrices of 16 elements: they start at 3, 19 and 35, and
    // the last ends at 51.
    std::vector<double> want(3 + 48);
    for (double& v : want) e >> v;
    ASSERT_FALSE(e.fail()) << expectLine;
    // Counts the boxes with bottom above top, so the check at the end shows that the seed really
    // produced flipped cases.
    if (kind != 0 && cam.m_bottom > cam.m_top) ++orthographicFlipped;

    ViewMatrices vm;
    // A marker value: BuildViewMatrices must leave the padding as it found it.
    vm.padding = 7.0f;
    cam.BuildViewMatrices(vm);
    SCOPED_TRACE(camLine);
    ExpectMatrixNear(vm.position, &want[0], 3, "position");
    ExpectMatrixNear(vm.view.m, &want[3], 16, "view");
    ExpectMatrixNear(vm.projection.m, &want[19], 16, "projection");
    ExpectMatrixNear(vm.viewProjection.m, &want[35], 16, "view-projection");
    EXPECT_EQ(vm.padding, 7.0f);
    ++count;
  }
  EXPECT_EQ(count, 200);
  EXPECT_GT(orthographicFlipped, 10);
}

TEST(SceneCameraTest, DefaultPerspective) {
  SceneCamera cam(kProjectionPerspective);
  ViewMatrices vm;
  cam.BuildViewMatrices(vm);
  EXPECT_EQ(vm.view, Matrix4x4::Identity());
  const float* p = vm.projection.m;
  // Element 5 is cot(30 degrees), a 60 degree vertical field of view, and element 0 is that
  // divided by an aspect of 4/3. With near 0.1 and far 10000, element 10 is 10000.1 / 9999.9 and
  // element 14 is -2000 / 9999.9.
  EXPECT_NEAR(p[0], 1.2990381f, 1e-6f);
  EXPECT_NEAR(p[5], 1.7320508f, 1e-6f);
  EXPECT_NEAR(p[10], 1.00002f, 1e-6f);
  EXPECT_EQ(p[11], 1.0f);
  EXPECT_NEAR(p[14], -0.200002f, 1e-6f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(p[i], 0.0f) << i;

  // View depths 0.1 and 10000 reach clip depth -1 and +1.
  for (auto [z, depth] : {std::pair{0.1f, -1.0f}, std::pair{10000.0f, 1.0f}}) {
    // Element 11 copies the view depth into clip w, so at z = 0.1 the divide gives (0.100002 -
    // 0.200002) / 0.1 = -1.
    const Vector4 clip = TransformPoint({0.0f, 0.0f, z}, vm.viewProjection);
    EXPECT_NEAR(clip.z / clip.w, depth, 1e-4f) << z;
    EXPECT_FLOAT_EQ(clip.w, z);
  }
  float n = 0, f = 0;
  vm.GetNearFar(n, f);
  EXPECT_NEAR(n, 0.1f, 1e-6f);
  // Element 10 is 1 + 168 float steps, so the far distance carries about 0.5% rounding.
  EXPECT_NEAR(f, 10000.0f, 50.0f);
}

TEST(SceneCameraTest, QuarterTurnAboutYLooksAlongWorldX) {
  SceneCamera cam = QuarterTurnCamera();
  ViewMatrices vm;
  cam.BuildViewMatrices(vm);
  // The point is one unit along world +x from the camera, so it must land on the view's +z axis at
  // depth 1.
  const Vector3 v = TransformPointAffine(Vector3{11.0f, 2.0f, -3.0f}, vm.view);
  EXPECT_NEAR(v.x, 0.0f, 1e-5f);
  EXPECT_NEAR(v.y, 0.0f, 1e-5f);
  EXPECT_NEAR(v.z, 1.0f, 1e-5f);

  // Moving forward one unit goes the same way.
  cam.TranslateLocal({0.0f, 0.0f, 1.0f});
  EXPECT_NEAR(cam.m_position.x, 11.0f, 1e-5f);
  EXPECT_NEAR(cam.m_position.z, -3.0f, 1e-5f);
}

TEST(SceneCameraTest, DegenerateAndScaledRotations) {
  SceneCamera zero(kProjectionPerspective);
  zero.m_rotation = {0.0f, 0.0f, 0.0f, 0.0f};
  zero.m_position = {5.0f, 6.0f, 7.0f};
  ViewMatrices vm;
  zero.BuildViewMatrices(vm);
  // The comparison covers the 3x3 block alone, because the last row still carries the translation
  // from the position.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(vm.view(r, c), r == c ? 1.0f : 0.0f) << r << c;
  // The zero quaternion counts as no turn in the view matrix, but here it yields no displacement
  // at all, so the camera stays put.
  zero.TranslateLocal({1.0f, 2.0f, 3.0f});
  EXPECT_EQ(zero.m_position, (Vector3{5.0f, 6.0f, 7.0f}));

  // A scaled rotation moves as the unit one and still gives orthonormal rows.
  const Quaternion unit{0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f};
  SceneCamera a(kProjectionPerspective), b(kProjectionPerspective);
  a.m_rotation = unit;
  // Rotating by this quaternion without normalising it would scale the move by 3.5 squared, 12.25.
  b.m_rotation = {unit.x * 3.5f, unit.y * 3.5f, unit.z * 3.5f, unit.w * 3.5f};
  a.TranslateLocal({4.0f, -2.0f, 9.0f});
  b.TranslateLocal({4.0f, -2.0f, 9.0f});
  EXPECT_NEAR(a.m_position.x, b.m_position.x, 1e-4f);
  EXPECT_NEAR(a.m_position.y, b.m_position.y, 1e-4f);
  EXPECT_NEAR(a.m_position.z, b.m_position.z, 1e-4f);
  b.BuildViewMatrices(vm);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const Vector3 ri{vm.view(i, 0), vm.view(i, 1), vm.view(i, 2)};
      const Vector3 rj{vm.view(j, 0), vm.view(j, 1), vm.view(j, 2)};
      EXPECT_NEAR(Dot(ri, rj), i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    }
}

TEST(SceneCameraTest, ComputeViewMatrixInvertsTheWorldMatrix) {
  SceneCamera cam = QuarterTurnCamera();
  Matrix4x4 view;
  cam.ComputeViewMatrix(view);
  ViewMatrices vm;
  cam.BuildViewMatrices(vm);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(view.m[i], vm.view.m[i], 1e-5f) << i;
}

TEST(SceneCameraTest, NearFarAndReset) {
  SceneCamera ortho(kProjectionOrthographic);
  ortho.m_left = -100.0f;
  ortho.m_right = 100.0f;
  // Bottom above top flips y, and the near plane lies behind the camera. Neither may disturb the
  // depth range that GetNearFar recovers.
  ortho.m_bottom = 50.0f;
  ortho.m_top = -50.0f;
  ortho.m_near = -512.0f;
  ortho.m_far = 4096.0f;
  ViewMatrices vm;
  ortho.BuildViewMatrices(vm);
  float n = 0, f = 0;
  vm.GetNearFar(n, f);
  EXPECT_NEAR(n, -512.0f, 1e-3f);
  EXPECT_NEAR(f, 4096.0f, 1e-2f);

  vm.padding = 3.0f;
  vm.Reset();
  EXPECT_EQ(vm.view, Matrix4x4::Identity());
  EXPECT_EQ(vm.projection, Matrix4x4::Identity());
  EXPECT_EQ(vm.viewProjection, Matrix4x4::Identity());
  EXPECT_EQ(vm.position[0] + vm.position[1] + vm.position[2], 0.0f);
  EXPECT_EQ(vm.padding, 3.0f);
}

TEST(ViewConstantsTest, BuildRecoversTheCameraPosition) {
  SceneCamera cam(kProjectionPerspective);
  cam.m_rotation = {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f};
  cam.m_position = {1234.5f, -56.25f, 789.0f};
  ViewMatrices vm;
  cam.BuildViewMatrices(vm);
  ViewConstants vc;
  // Markers in two fields that Build must not write.
  vc.padding = 9.0f;
  vc.uZBufferParams[2] = 42.0f;
  vc.Build(vm.view, vm.projection);
  // Around 1234.5 neighbouring floats are about 0.00012 apart, so 2e-3 leaves room for some
  // sixteen steps of rounding.
  EXPECT_NEAR(vc.uCameraPosition[0], 1234.5f, 2e-3f);
  EXPECT_NEAR(vc.uCameraPosition[1], -56.25f, 2e-3f);
  EXPECT_NEAR(vc.uCameraPosition[2], 789.0f, 2e-3f);
  EXPECT_EQ(vc.uViewMatrix, vm.view);
  EXPECT_EQ(vc.uProjectionMatrix, vm.projection);
  EXPECT_EQ(vc.uViewProjMatrix, vm.viewProjection);
  EXPECT_EQ(vc.padding, 9.0f);
  EXPECT_EQ(vc.uZBufferParams[2], 42.0f);

  // A singular block: -t x B with B itself. Rows (1,2,0), (2,4,0), (0,0,3); t = (1, 1, 1):
  // -(1 + 2 + 0, 2 + 4 + 0, 0 + 0 + 3) by hand.
  Matrix4x4 singular = Matrix4x4::FromRows({1, 2, 0, 0}, {2, 4, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1});
  // The second row is twice the first, so the determinant is 3 * (1 * 4 - 2 * 2) = 0 and the block
  // has no inverse to recover a position with.
  vc.Build(singular, Matrix4x4::Identity());
  EXPECT_EQ(vc.uCameraPosition[0], -3.0f);
  EXPECT_EQ(vc.uCameraPosition[1], -6.0f);
  EXPECT_EQ(vc.uCameraPosition[2], -3.0f);
}

TEST(ViewConstantsTest, DeclarationText) {
  const std::string text = ViewConstants::GetDeclaration();
  EXPECT_EQ(text.size(), 249u);
  const std::string path = test::MakeTempDirRemovedAtExit("view_decl") + "/decl.txt";
  // Binary mode writes the bytes unchanged, and the file has to be closed before the hash runs so
  // that buffered text has reached it.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  // The hash covers the whole text, so even a changed space fails here. The cut keeps the line
  // end, hence the newline in the expected string.
  EXPECT_EQ(test::RunCommand("sha256sum " + path + " | cut -d' ' -f1"),
            "7c5c18dd519371ea20d860e8855ba58d3019be58a55e1a73673f636d2fb9e7c5\n");
}

}  // namespace
}  // namespace mrv
