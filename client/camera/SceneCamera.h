// The small camera description every rendered view is built from, the view, projection and
// view-projection matrices it yields, and the CPU copy of the "ViewTransforms" uniform block.
// Matrices are row-vector (p' = p x M) and reach the shaders unchanged as column-major mat4s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/math/Matrix.h"

namespace mrv {

// 0 perspective; any other value orthographic (1 is used).
using ProjectionKind = int32_t;
inline constexpr ProjectionKind kProjectionPerspective = 0;
inline constexpr ProjectionKind kProjectionOrthographic = 1;

// Camera position and the three matrices; also the start of the "ViewTransforms" block.
struct ViewMatrices {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float padding = 0.0f;  // never written
  Matrix4x4 view;
  Matrix4x4 projection;
  Matrix4x4 viewProjection;

  // Position zero, matrices identity; the padding is left alone.
  void Reset();
  // The view-space depths of clip depth -1 and +1, from the inverse projection.
  void GetNearFar(float& nearZ, float& farZ) const;
};
static_assert(sizeof(ViewMatrices) == 208);
static_assert(offsetof(ViewMatrices, view) == 16 && offsetof(ViewMatrices, projection) == 80 &&
              offsetof(ViewMatrices, viewProjection) == 144);

class SceneCamera {
 public:
  explicit SceneCamera(ProjectionKind kind);
  virtual ~SceneCamera() = default;

  // Writes the position and the three matrices; the padding is left alone.
  void BuildViewMatrices(ViewMatrices& out) const;
  // Moves the position by delta along the camera's right, up and forward axes.
  void TranslateLocal(const Vector3& delta);
  // The general inverse of the camera's world matrix (the world matrix when it is singular).
  void ComputeViewMatrix(Matrix4x4& out) const;

  ProjectionKind m_projectionKind;
  float m_fieldOfView = 1.0471976f;  // full vertical angle, radians
  float m_aspect = 1.3333334f;
  float m_left = 0.0f, m_right = 0.0f, m_bottom = 0.0f, m_top = 0.0f;
  float m_near = 0.1f, m_far = 10000.0f;
  Quaternion m_rotation;
  Vector3 m_position;
};

// The "ViewTransforms" block in std140 layout (224 bytes).
struct ViewConstants {
  float uCameraPosition[3] = {0.0f, 0.0f, 0.0f};
  float padding = 0.0f;  // not written
  Matrix4x4 uViewMatrix;
  Matrix4x4 uProjectionMatrix;
  Matrix4x4 uViewProjMatrix;
  // (near x far, near - far, far, near), filled by the block's owner before upload.
  float uZBufferParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};

  // Fills the first four uniforms; the depth parameters and the padding are left alone.
  void Build(const Matrix4x4& view, const Matrix4x4& projection);
  // The block's GLSL declaration over the prologue's UNIFORM_BUFFER_BEGIN/END macros.
  static std::string GetDeclaration();
};
static_assert(sizeof(ViewConstants) == 224);
static_assert(offsetof(ViewConstants, uViewMatrix) == 16 && offsetof(ViewConstants, uProjectionMatrix) == 80 &&
              offsetof(ViewConstants, uViewProjMatrix) == 144 && offsetof(ViewConstants, uZBufferParams) == 208);

}  // namespace mrv
