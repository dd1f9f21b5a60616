/*
 * Keeps the orientation of a free look and moves a point along it. Decode reads the orientation
 * from the packet and SetDirection builds it from a vector; both make the controller active.
 * ApplyPendingMotion turns first and moves second, so a move already follows the turn of the same
 * call.
 */
#include "client/camera/FreeLookAtController.h"

#include <cmath>

#include "client/camera/CameraPayload.h"
#include "core/assert/Assert.h"
#include "core/math/Matrix.h"

namespace mrv {
namespace {

Quaterniond AxisAngle(const Vector3d& axis, double radians) {
  const double s = std::sin(radians * 0.5);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5)};
}

}  // namespace

bool FreeLookAtController::Decode(PacketT& packet, const EntityResolver& resolver) {
  MRV_CHECK(resolver);
  // Tested before the first read, so a short packet leaves the rotation and the active flag as
  // they were.
  if (packet.Remaining() < kFreeLookPayloadSize) return false;
  m_rotation.x = ReadPayloadFloat(packet);
  m_rotation.y = ReadPayloadFloat(packet);
  m_rotation.z = ReadPayloadFloat(packet);
  m_rotation.w = ReadPayloadFloat(packet);
  m_active = true;
  return true;
}

bool FreeLookAtController::ApplyPendingMotion() {
  if (m_pendingPitch != 0 || m_pendingYaw != 0) {
    Quaterniond r = Multiply(Quaterniond(m_rotation), AxisAngle({1.0, 0.0, 0.0}, AngleUnitsToRadians(m_pendingPitch)));
    const double n = Dot(r, r);
    // Conjugate over squared norm; a zero quaternion is kept to avoid dividing by zero. The yaw
    // axis comes from the pitched rotation, so pitch has to be applied first.
    const Quaterniond inverse = n == 0.0 ? r : Quaterniond{-r.x / n, -r.y / n, -r.z / n, r.w / n};
    const Vector3d up = Normalize(Rotate({0.0, 1.0, 0.0}, inverse));
    r = Multiply(r, AxisAngle(up, -double(AngleUnitsToRadians(m_pendingYaw))));
    m_rotation = r.ToFloat();
    m_pendingPitch = 0;
    m_pendingYaw = 0;
  }
  if (m_pendingMove[0] == 0.0f && m_pendingMove[1] == 0.0f) return false;
  Vector3d moved = m_point + Rotate({m_pendingMove[0], 0.0, m_pendingMove[1]}, Quaterniond(m_rotation));
  double* axes[3] = {&moved.x, &moved.y, &moved.z};
  for (int i = 0; i < 3; ++i) {
    if (m_bounds[i] != -1.0 && *axes[i] < m_bounds[i]) *axes[i] = m_bounds[i];
    // Tested after the minimum, so the maximum wins if the two cross.
    if (m_bounds[3 + i] != -1.0 && *axes[i] > m_bounds[3 + i]) *axes[i] = m_bounds[3 + i];
  }
  m_movedPoint = moved;
  m_pendingMove[0] = m_pendingMove[1] = 0.0f;
  return true;
}

void FreeLookAtController::SetDirection(const Vector3& d) {
  const float length = Length(d);
  if (length < 1e-6f) {
    m_rotation = Quaternion{};
  } else {
    const Vector3 forward = d / length;
    // Close to vertical, the y axis is parallel to forward and the cross product would vanish, so
    // x takes its place. For d = (0, 0, 5), right is x, up is y and the matrix is the identity.
    const Vector3 reference =
        std::fabs(forward.y) + 1.1920929e-07f > 1.0f ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
    const Vector3 right = Normalize(Cross(reference, forward));
    const Vector3 up = Cross(forward, right);
    const Matrix3x3 m = Matrix3x3::FromRows({right.x, up.x, forward.x}, {right.y, up.y, forward.y},
                                            {right.z, up.z, forward.z});
    Quaternion q;
    QuaternionFromMatrix(q, m);
    m_rotation = {-q.x, -q.y, -q.z, q.w};
  }
  m_active = true;
}

}  // namespace mrv
