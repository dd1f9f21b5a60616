/*
 * Turns a camera's position, rotation and projection settings into matrices for rendering.
 * BuildViewMatrices writes the view directly, then the projection, then their product.
 * ComputeViewMatrix reaches a view through a general matrix inverse instead, and
 * ViewConstants::Build works backwards, recovering the camera position from a finished view matrix
 * for the uniform block. TranslateLocal is the one function here that changes the camera.
 */
#include "client/camera/SceneCamera.h"

#include <cmath>

#include "core/math/ReciprocalSqrt.h"

namespace mrv {
namespace {

Vector3 FastNormalize(const Vector3& v) { return v * FastReciprocalSqrt(LengthSq(v)); }

}  // namespace

void ViewMatrices::Reset() {
  position[0] = position[1] = position[2] = 0.0f;
  view = Matrix4x4::Identity();
  projection = Matrix4x4::Identity();
  viewProjection = Matrix4x4::Identity();
}

void ViewMatrices::GetNearFar(float& nearZ, float& farZ) const {
  Matrix4x4 m = projection;
  Matrix4x4::Invert(m, nullptr);
  // Clip point (0, 0, z, 1) times the inverse gives z * m[10] + m[14] over w = z * m[11] + m[15];
  // here z is -1, on the next line +1.
  nearZ = (m.m[14] - m.m[10]) / (m.m[15] - m.m[11]);
  farZ = (m.m[14] + m.m[10]) / (m.m[15] + m.m[11]);
}

SceneCamera::SceneCamera(ProjectionKind kind) : m_projectionKind(kind) {}

void SceneCamera::BuildViewMatrices(ViewMatrices& out) const {
  const float x = m_rotation.x, y = m_rotation.y, z = m_rotation.z, w = m_rotation.w;
  const Vector3& p = m_position;
  out.position[0] = p.x;
  out.position[1] = p.y;
  out.position[2] = p.z;

  // Rows of the rotation matrix, re-orthonormalised.
  const Vector3 b1 = FastNormalize({2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w)});
  // Left unnormalised because only its direction matters for b0; the second cross product replaces
  // it with a unit vector square to the other two.
  Vector3 b2{2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y)};
  const Vector3 b0 = FastNormalize(Cross(b1, b2));
  b2 = Cross(b0, b1);
  // A rotation's inverse is its transpose, so the translation is the position taken through the
  // new rows and negated, and no matrix inverse is needed.
  const Vector3 t = -(b0 * p.x + b1 * p.y + b2 * p.z);
  out.view = Matrix4x4::FromRows({b0.x, b0.y, b0.z, 0.0f}, {b1.x, b1.y, b1.z, 0.0f}, {b2.x, b2.y, b2.z, 0.0f},
                                 {t.x, t.y, t.z, 1.0f});

  if (m_projectionKind == kProjectionPerspective) {
    BuildPerspectiveMatrix(out.projection, m_fieldOfView, m_aspect, m_near, m_far);
  } else {
    BuildOrthographicMatrix(out.projection, m_left, m_right, m_bottom, m_top, m_near, m_far);
  }
  Multiply(out.viewProjection, out.view, out.projection);
}

void SceneCamera::TranslateLocal(const Vector3& delta) {
  const float x = m_rotation.x, y = m_rotation.y, z = m_rotation.z, w = m_rotation.w;
  // Homogeneous axes: any non-zero quaternion moves as its normalised form would.
  const Vector3 right = FastNormalize({w * w + x * x - y * y - z * z, 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)});
  const Vector3 up = FastNormalize({2.0f * (x * y - w * z), w * w - x * x + y * y - z * z, 2.0f * (y * z + w * x)});
  const Vector3 forward =
      FastNormalize({2.0f * (x * z + w * y), 2.0f * (y * z - w * x), w * w - x * x - y * y + z * z});
  m_position += right * delta.x;
  m_position += up * delta.y;
  m_position += forward * delta.z;
}

void SceneCamera::ComputeViewMatrix(Matrix4x4& out) const {
  const float x = m_rotation.x, y = m_rotation.y, z = m_rotation.z, w = m_rotation.w;
  out = Matrix4x4::FromRows(
      {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f},
      {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f},
      {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f},
      {m_position.x, m_position.y, m_position.z, 1.0f});
  Matrix4x4::Invert(out, nullptr);
}

void ViewConstants::Build(const Matrix4x4& view, const Matrix4x4& projection) {
  const float* v = view.m;
  const float b[9] = {v[0], v[1], v[2], v[4], v[5], v[6], v[8], v[9], v[10]};
  const float t[3] = {v[12], v[13], v[14]};
  // c0 to c2 are the cofactors of the first row; they give the determinant and are reused as the
  // first column of the inverse.
  const float c0 = b[4] * b[8] - b[5] * b[7];
  const float c1 = b[5] * b[6] - b[3] * b[8];
  const float c2 = b[3] * b[7] - b[4] * b[6];
  const float det = b[0] * c0 + b[1] * c1 + b[2] * c2;
  float m[9];
  if (det != 0.0f) {
    // The inverse as the adjugate over the determinant.
    const float inv = 1.0f / det;
    m[0] = c0 * inv;
    m[1] = (b[2] * b[7] - b[1] * b[8]) * inv;
    m[2] = (b[1] * b[5] - b[2] * b[4]) * inv;
    m[3] = c1 * inv;
    m[4] = (b[0] * b[8] - b[2] * b[6]) * inv;
    m[5] = (b[2] * b[3] - b[0] * b[5]) * inv;
    m[6] = c2 * inv;
    m[7] = (b[1] * b[6] - b[0] * b[7]) * inv;
    m[8] = (b[0] * b[4] - b[1] * b[3]) * inv;
  } else {
    // A singular view has no inverse, so its 3x3 part is used as it stands and the division by
    // zero is avoided.
    for (int i = 0; i < 9; ++i) m[i] = b[i];
  }
  // The camera is the point p with p x B + t = 0, so p = -t x inverse(B): with B twice the
  // identity and t = (0, 0, -10) it is (0, 0, 5).
  for (int c = 0; c < 3; ++c) {
    uCameraPosition[c] = -(t[0] * m[c] + t[1] * m[3 + c] + t[2] * m[6 + c]);
  }
  uViewMatrix = view;
  uProjectionMatrix = projection;
  Multiply(uViewProjMatrix, view, projection);
}

// std140 starts a mat4 on a 16-byte boundary, so the padding after the vec3 is not declared; the
// members must stay in the struct's order.
std::string ViewConstants::GetDeclaration() {
  return "\n"
         "UNIFORM_BUFFER_BEGIN(ViewTransforms)\n"
         "   uniform highp vec3 uCameraPosition;\n"
         "   uniform highp mat4 uViewMatrix;\n"
         "   uniform highp mat4 uProjectionMatrix;\n"
         "   uniform highp mat4 uViewProjMatrix;\n"
         "   uniform highp vec4 uZBufferParams;\n"
         "UNIFORM_BUFFER_END\n";
}

}  // namespace mrv
