// Vectors, matrices, quaternions and the polynomial root finder.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/math/Matrix.h"
#include "core/math/Polynomial.h"

namespace mrv {
namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Vector3& got, const Vector3& want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

void ExpectNear(const Vector4& got, const Vector4& want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
  EXPECT_NEAR(got.w, want.w, tol);
}

// Elements are stored row by row, so a reported element 13 is row 3, column 1. The tolerance is
// absolute, so callers with large values need to pass a wider one.
void ExpectNear(const Matrix4x4& got, const Matrix4x4& want, float tol = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

TEST(MathConvention, RowVectorsTranslationInRowThree) {
  const Matrix4x4 t = Matrix4x4::Translation({10, 20, 30});
  EXPECT_EQ(t.m[12], 10.0f);
  EXPECT_EQ(t.m[13], 20.0f);
  EXPECT_EQ(t.m[14], 30.0f);
  ExpectNear(TransformPointAffine({1, 2, 3}, t), {11, 22, 33});
  // Directions ignore the translation.
  ExpectNear(TransformDirection({1, 2, 3}, t), {1, 2, 3});
}

TEST(MathConvention, ProductAppliesLeftOperandFirst) {
  const Matrix4x4 scale = Matrix4x4::Scaling({2, 2, 2});
  const Matrix4x4 move = Matrix4x4::Translation({1, 0, 0});
  // Scale then move: (1,0,0) -> (2,0,0) -> (3,0,0). Move then scale: -> (2,0,0) -> (4,0,0).
  ExpectNear(TransformPointAffine({1, 0, 0}, scale * move), {3, 0, 0});
  ExpectNear(TransformPointAffine({1, 0, 0}, move * scale), {4, 0, 0});
  // A point with three different components also catches swapped axes. Scaling gives (1, -4, 14)
  // and moving then gives (2, -4, 14).
  const Vector3 p{0.5f, -2, 7};
  ExpectNear(TransformPointAffine(p, scale * move), TransformPointAffine(TransformPointAffine(p, scale), move));
}

TEST(MathConvention, MultiplyMayAliasOperands) {
  Matrix4x4 a = Matrix4x4::Translation({1, 2, 3});
  const Matrix4x4 b = Matrix4x4::Scaling({2, 3, 4});
  // The expected product is taken before the aliased call, because that call overwrites a.
  const Matrix4x4 expected = a * b;
  // The output is also the left operand. Writing results straight into it would spoil elements
  // that later sums still need. Row 3 must come out as (2, 6, 12, 1).
  Multiply(a, a, b);
  EXPECT_EQ(a, expected);
}

TEST(MathConvention, PerspectiveClipRangeAndLeftHandedDepth) {
  Matrix4x4 p;
  BuildPerspectiveMatrixCot(p, 1.0f, 1.0f, 1.0f, 100.0f);
  struct Row {
    Vector3 view;
    float ndcZ;
  } rows[] = {{{0, 0, 1}, -1.0f}, {{0, 0, 100}, 1.0f}, {{0.5f, 0.5f, 1}, -1.0f}};
  for (const Row& r : rows) {
    // With near 1 and far 100, clip z is (101 z - 200) / 99. That is -1 at z = 1 and 100 at z =
    // 100, so dividing by w gives -1 and 1.
    const Vector4 clip = TransformPoint(r.view, p);
    EXPECT_FLOAT_EQ(clip.w, r.view.z);  // clip w is view z: +z is forward
    EXPECT_NEAR(clip.z / clip.w, r.ndcZ, 1e-5f);
  }
  // A point on the right edge of a 90-degree view reaches x = w.
  const Vector4 edge = TransformPoint({10, 0, 10}, p);
  EXPECT_FLOAT_EQ(edge.x, edge.w);
}

TEST(MathConvention, OrthographicMapsBoundsToClipCube) {
  Matrix4x4 o;
  BuildOrthographicMatrix(o, -4, 4, -2, 2, 1, 11);
  ExpectNear(TransformPoint({-4, -2, 1}, o), {-1, -1, -1, 1});
  ExpectNear(TransformPoint({4, 2, 11}, o), {1, 1, 1, 1});
  // The depth scale is 2 / (11 - 1) = 0.2 and the offset is -(11 + 1) / (11 - 1) = -1.2, so z = 1
  // maps to -1 and z = 11 to 1.
  EXPECT_FLOAT_EQ(o(2, 2), 0.2f);
  EXPECT_FLOAT_EQ(o(3, 2), -1.2f);
}

TEST(MathConvention, QuaternionRowsAreTransposedColumnForm) {
  const float a = 30.0f * kPi / 180.0f;
  const Quaternion q = Quaternion::FromAxisAngle({0, 0, 1}, a);
  // A quaternion holds the half angle, so a 30 degree turn stores the sine and cosine of 15
  // degrees.
  EXPECT_NEAR(q.z, std::sin(15.0f * kPi / 180.0f), 1e-6f);
  EXPECT_NEAR(q.w, std::cos(15.0f * kPi / 180.0f), 1e-6f);
  const Matrix3x3 r = Matrix3x3::FromQuaternion(q);
  ExpectNear(r.Row(0), {std::cos(a), std::sin(a), 0});
  ExpectNear(r.Row(1), {-std::sin(a), std::cos(a), 0});
  // As a row-vector transform it turns +x towards +y.
  ExpectNear(Transform(Vector3{1, 0, 0}, r), {std::cos(a), std::sin(a), 0});
  // q and -q describe the same rotation. Comparing component by component therefore also fixes the
  // sign of the result: w must come back positive, about 0.966.
  Quaternion back;
  QuaternionFromMatrix(back, r);
  EXPECT_NEAR(back.x, q.x, 1e-6f);
  EXPECT_NEAR(back.y, q.y, 1e-6f);
  EXPECT_NEAR(back.z, q.z, 1e-6f);
  EXPECT_NEAR(back.w, q.w, 1e-6f);
}

TEST(QuaternionFromMatrix, WorkedCases) {
  // In the three half turns the diagonal sums to -1 and w is 0, so a conversion that divides by w
  // breaks down. Each one has its largest diagonal element on a different axis, which exercises
  // the x, y and z cases separately.
  struct Case {
    const char* name;
    Matrix3x3 m;
    Quaternion want;
  } cases[] = {
      {"identity", Matrix3x3::Identity(), {0, 0, 0, 1}},
      {"180 about x", Matrix3x3::FromRows({1, 0, 0}, {0, -1, 0}, {0, 0, -1}), {1, 0, 0, 0}},
      {"180 about y", Matrix3x3::FromRows({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {0, 1, 0, 0}},
      {"180 about z", Matrix3x3::FromRows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}), {0, 0, 1, 0}},
      {"90 about x", Matrix3x3::FromQuaternion(Quaternion::FromAxisAngle({1, 0, 0}, kPi / 2)),
       Quaternion::FromAxisAngle({1, 0, 0}, kPi / 2)},
  };
  for (const Case& c : cases) {
    // Starting from nines shows up any component the conversion fails to write.
    Quaternion q(9, 9, 9, 9);
    const Quaternion& ret = QuaternionFromMatrix(q, c.m);
    EXPECT_EQ(&ret, &q) << c.name;
    EXPECT_NEAR(q.x, c.want.x, 1e-6f) << c.name;
    EXPECT_NEAR(q.y, c.want.y, 1e-6f) << c.name;
    EXPECT_NEAR(q.z, c.want.z, 1e-6f) << c.name;
    EXPECT_NEAR(q.w, c.want.w, 1e-6f) << c.name;
  }
}

TEST(MatrixInvert, InverseTimesMatrixIsIdentity) {
  const Matrix4x4 m = Matrix4x4::FromRows({2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, -2, 7, 1});
  // Invert works in place, so it gets a copy and m stays available for the products below.
  Matrix4x4 inv = m;
  float det = 0;
  Matrix4x4::Invert(inv, &det);
  EXPECT_NEAR(det, 25.0f, 1e-4f);  // 2*(12-0) - 0 + 1*(1-0) = 25
  // Both orders are checked, so the result must be an inverse from the left and from the right.
  ExpectNear(m * inv, Matrix4x4::Identity());
  ExpectNear(inv * m, Matrix4x4::Identity());
}

TEST(MatrixInvert, SingularMatrixIsLeftUnchanged) {
  // Rows 0 and 1 are equal, which makes the determinant exactly zero. The starting value 7 for det
  // proves that zero is written even when the matrix is left alone.
  const Matrix4x4 singular = Matrix4x4::FromRows({1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 0, 1});
  Matrix4x4 m = singular;
  float det = 7;
  Matrix4x4::Invert(m, &det);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(m, singular);
  // The determinant pointer is optional, and a null one must not change how a singular matrix is
  // handled.
  Matrix4x4::Invert(m, nullptr);
  EXPECT_EQ(m, singular);
  Matrix4x4 nan = Matrix4x4::Identity();
  // A NaN input must stay visible in the result. The determinant is not checked in this case.
  nan.m[0] = NAN;
  Matrix4x4::Invert(nan, &det);
  EXPECT_TRUE(std::isnan(nan.m[0]));
}

TEST(LookAt, WorkedExamples) {
  Matrix4x4 v;
  BuildLookAtMatrix(v, {1, 2, 3}, {1, 2, 10}, {0, 1, 0}, 0.0f);
  ExpectNear(v, Matrix4x4::FromRows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1}));

  // The target has length one, so it is a direction. Row 3 holds the negated dot products of the
  // eye with side (0, 0, -1), up (0, 1, 0) and forward (1, 0, 0), which gives 3, -2 and -1.
  BuildLookAtMatrix(v, {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 5.0f);
  ExpectNear(v.Column(0).XYZ(), {0, 0, -1});
  ExpectNear(v.Row(3), {3, -2, -1, 1});
  // The camera looks along +x: a point ahead has positive view z.
  EXPECT_GT(TransformPointAffine({10, 2, 3}, v).z, 0.0f);
}

TEST(LookAt, UnitTargetIsDirectionOtherwisePoint) {
  Matrix4x4 v;
  // Exactly unit length: a direction (+z) from the eye, whatever the eye.
  BuildLookAtMatrix(v, {5, 0, 0}, {0, 0, 1}, {0, 1, 0}, 3.0f);
  ExpectNear(v.Column(2).XYZ(), {0, 0, 1});
  // Length 1.00001: a point; the camera at (5,0,0) looks towards it (mostly along -x).
  BuildLookAtMatrix(v, {5, 0, 0}, {0, 0, 1.00001f}, {0, 1, 0}, 3.0f);
  // The forward axis is (-5, 0, 1.00001) divided by its length of about 5.1, so x is near -0.98.
  // Read as a direction, the target would give x = 0.
  const Vector3 f = v.Column(2).XYZ();
  EXPECT_LT(f.x, -0.9f);
}

TEST(LookAt, EyeAtTargetGivesZeroAxesWithoutNaN) {
  Matrix4x4 v;
  // The target's length is not one, so it counts as a point, and the difference from the eye is
  // the zero vector. Dividing by its length would fill the axes with NaN.
  BuildLookAtMatrix(v, {2, 2, 2}, {2, 2, 2}, {0, 1, 0}, 1.0f);
  for (int c = 0; c < 3; ++c) ExpectNear(v.Column(c).XYZ(), {0, 0, 0});
  for (float f : v.m) EXPECT_FALSE(std::isnan(f));
}

TEST(Vectors, ConstantsAndHelpers) {
  EXPECT_EQ(Vector3::Up, Vector3(0, 1, 0));
  EXPECT_EQ(Vector3::Forward, Vector3(0, 0, 1));
  Vector4 v(9, 9, 9, 9);
  SetUpVector4(v);
  EXPECT_EQ(v, Vector4(0, 1, 0, 0));
  Vector4::FromVector3(v, {1, 2, 3}, 4);
  EXPECT_EQ(v, Vector4(1, 2, 3, 4));
  EXPECT_EQ(Normalize(Vector3{}), Vector3{});
  // The sizes pin the layout: 12 and 36 bytes mean packed floats without padding, while Vector4
  // needs 16-byte alignment.
  EXPECT_EQ(alignof(Vector4), 16u);
  EXPECT_EQ(sizeof(Vector3), 12u);
  EXPECT_EQ(sizeof(Matrix3x3), 36u);
  EXPECT_EQ(sizeof(Matrix4x4), 64u);
}

TEST(FloorLog2, Table) {
  struct Case {
    uint32_t v, want;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {255, 7}, {256, 8}, {65535, 15}, {65536, 16},
               {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
  // Zero has no logarithm and gives 0 by convention, the same as 1. The pair 65535 and 65536
  // checks both sides of a power of two.
  for (const Case& c : cases) EXPECT_EQ(FloorLog2(c.v), c.want) << c.v;
}

TEST(PolynomialRoots, WorkedExamples) {
  // The two flags say whether a root at either end of the range counts. A count of -1 marks the
  // zero polynomial, where every x is a root, while a nonzero constant has 0 roots. Double roots
  // are reported once. A root within a small tolerance of an excluded low end, such as 1e-7, is
  // dropped with it.
  struct Case {
    const char* name;
    std::vector<float> c;  // constant term first
    bool incLow, incHigh;
    float low, high;
    int count;
    std::vector<float> roots;
  } cases[] = {
      {"x^2-1", {-1, 0, 1}, true, true, -2, 2, 2, {-1, 1}},
      {"x^2", {0, 0, 1}, true, true, -1, 1, 1, {0}},
      {"cubic .1 .2 .3", {-0.006f, 0.11f, -0.6f, 1}, true, true, 0, 1, 3, {0.1f, 0.2f, 0.3f}},
      {"x with low", {0, 1}, true, true, 0, 1, 1, {0}},
      {"x without low", {0, 1}, false, true, 0, 1, 0, {}},
      {"zero", {0, 0, 0}, true, true, 0, 1, -1, {}},
      {"constant", {3}, true, true, 0, 1, 0, {}},
      {"(x-1)^2 with high", {1, -2, 1}, true, true, 0, 1, 1, {1}},
      {"(x-1)^2 without high", {1, -2, 1}, true, false, 0, 1, 0, {}},
      {"root 1e-7 inside low, low excluded", {-1e-7f, 1}, false, true, 0, 1, 0, {}},
      {"root 1e-7 inside low, low included", {-1e-7f, 1}, true, true, 0, 1, 1, {1e-7f}},
      {"quartic (x-.2)(x-.7)(x^2+1)", {0.14f, -0.9f, 1.14f, -0.9f, 1}, true, true, -1, 2, 2, {0.2f, 0.7f}},
  };
  for (const Case& c : cases) {
    float out[kMaxPolynomialDegree] = {};
    const int n = FindPolynomialRoots(out, c.c.data(), static_cast<int>(c.c.size()) - 1, c.incLow, c.incHigh, c.low,
                                      c.high);
    EXPECT_EQ(n, c.count) << c.name;
    // The loop stops at the smaller of the expected and the found count, so a wrong count fails
    // above without comparing slots that were not filled.
    for (size_t i = 0; i < c.roots.size() && static_cast<int>(i) < n; ++i)
      EXPECT_NEAR(out[i], c.roots[i], 1e-4f) << c.name << " root " << i;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(EvaluatePolynomial(c.c.data(), static_cast<int>(c.c.size()) - 1, out[i]), 0.0f, 1e-4f) << c.name;
      // Roots must be strictly ascending, which also rules out reporting the same root twice.
      if (i > 0) {
        EXPECT_LT(out[i - 1], out[i]) << c.name;
      }
    }
  }
}

TEST(PolynomialRoots, DegreeOutOfRangeIsRefused) {
  // Both arrays are large enough for degree 5, so the refusal comes from the degree limit and not
  // from lack of room.
  const float c[6] = {1, 1, 1, 1, 1, 1};
  float out[5];
  EXPECT_EQ(FindPolynomialRoots(out, c, 5, true, true, 0, 1), -1);
}

TEST(BrentRoot, FindsBracketedRootAndEndPoints) {
  const float c[] = {-2, 0, 1};  // x^2 - 2
  // The bracket must enclose a sign change: the polynomial is -2 at 0 and 2 at 2.
  EXPECT_NEAR(BrentRoot(c, 2, 0, 2), std::sqrt(2.0f), 1e-6f);
  const float lin[] = {-1, 1};
  // The root is the bracket's low end here and its high end in the next call. The comparison is
  // exact, so the end point itself must come back and not an approximation.
  EXPECT_EQ(BrentRoot(lin, 1, 1, 3), 1.0f);
  EXPECT_EQ(BrentRoot(lin, 1, -3, 1), 1.0f);
}

}  // namespace
}  // namespace mrv
