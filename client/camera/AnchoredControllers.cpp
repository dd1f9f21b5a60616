/*
 * Holds a look-at point and an eye relative to a moving entity by storing an offset and a smoothed
 * anchor position, which are added when a point is asked for. Decode fills a controller from a
 * payload. After that the camera calls GetTrackPoints during its update, which refreshes the
 * anchor position from the entity and hands out pointers for the camera's smoothing to write
 * through. Target queries therefore reflect the last GetTrackPoints call.
 */
#include "client/camera/AnchoredControllers.h"

#include <cmath>
#include <numbers>

#include "client/camera/CameraPayload.h"
#include "core/assert/Assert.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

Vector3d ToVector(const TimedTransition<3>::Value& v) { return {v[0], v[1], v[2]}; }
Quaterniond ToQuaternion(const TimedTransition<4>::Value& v) { return {v[0], v[1], v[2], v[3]}; }

}  // namespace

bool AnchoredLookAtController::GetTrackPoints(Vector3d* out[4]) {
  if (!m_active) return false;
  const std::shared_ptr<ICameraTarget> entity = m_anchor.Get();
  if (!entity) return false;
  // The pointers lead into this object, so the camera moves m_currentAnchor and m_velocity in
  // place. Without an entity the result is false and the look-at point stays where it was.
  m_anchorPosition = Vector3d(entity->GetLocalPosition());
  out[0] = &m_move;
  out[1] = &m_currentAnchor;
  out[2] = &m_anchorPosition;
  out[3] = &m_velocity;
  return true;
}

Vector3d* AnchoredLookAtController::GetBasePoint(Vector3d& out) {
  out = m_offset;
  return &out;
}

void AnchoredLookAtController::SetCurrentPoint(const Vector3d& point) {
  m_currentAnchor = point;
  m_move = point;
}

void AnchoredLookAtController::OffsetFrom(Vector3d& out, const Vector3d& base) const {
  out = m_offset;
  if (!m_rotateWithAnchor) {
    out += base;
    return;
  }
  if (const std::shared_ptr<ICameraTarget> entity = m_anchor.Get()) {
    out = Rotate(m_offset, Quaterniond(entity->GetLocalRotation())) + base;
  }
}

bool AnchoredLookAtController::Decode(PacketT& packet, const EntityResolver& resolver) {
  MRV_CHECK(resolver);
  // The length is checked before the first read, so a short packet changes nothing: 1 + 2 + 12 + 1
  // bytes make 16.
  if (packet.Remaining() < kAnchoredLookAtPayloadSize) return false;
  m_anchor.kind = packet.ReadU8();
  m_anchor.id = packet.ReadU16();
  m_anchor.Resolve(resolver);
  m_offset = ReadPayloadPoint(packet);
  m_rotateWithAnchor = packet.ReadU8() == 1;
  m_active = true;
  return true;
}

void AnchoredPositionController::GetTargetOffset(Vector3d& out) { out = ToVector(m_offset.target); }

bool AnchoredPositionController::GetTrackPoints(Vector3d* out[3], double blend) {
  if (!m_active) return false;
  const std::shared_ptr<ICameraTarget> entity = m_anchor.Get();
  if (!entity) return false;
  // NaN counts as a snap because it would slip through the clamp of t below and then fail t > 0,
  // leaving the rotation stuck.
  const bool snap = blend == 1.0 || std::isnan(blend);
  m_snap = snap;

  Quaterniond target = ToQuaternion(m_rotation.target);
  if (m_followAnchorYaw) {
    // The entity's heading alone is used, so its pitch and roll don't tip the eye. Facing +X gives
    // atan2(1, 0), a quarter turn about Y.
    const Vector3d v = Rotate({0.0, 0.0, 1.0}, Quaterniond(entity->GetLocalRotation()));
    const double heading = std::atan2(v.x, v.z);
    target = Multiply({0.0, std::sin(heading / 2.0), 0.0, std::cos(heading / 2.0)}, target);
  }
  if (snap) {
    m_currentRotation = target;
  } else {
    // A 0.005 s frame with blend 0.5 gives sqrt(0.25) * 0.5, so t is 0.25.
    double t = std::sqrt(FrameClock::DeltaSeconds() * 50.0) * std::fabs(blend);
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    if (t > 0.0) {
      const double dot = Dot(m_currentRotation, target);
      if (std::fabs(1.0 - dot) < 1e-6) {
        m_currentRotation = target;
      } else {
        Quaterniond c = m_currentRotation;
        // q and -q are the same rotation; flipping the sign makes the blend take the shorter way
        // round.
        if (dot < 0.0) c = {-c.x, -c.y, -c.z, -c.w};
        m_currentRotation = Normalize(Quaterniond{t * target.x + (1.0 - t) * c.x, t * target.y + (1.0 - t) * c.y,
                                                  t * target.z + (1.0 - t) * c.z, t * target.w + (1.0 - t) * c.w});
      }
    }
  }
  m_anchorPosition = Vector3d(entity->GetLocalPosition());
  out[0] = &m_currentBase;
  out[1] = &m_anchorPosition;
  out[2] = &m_velocity;
  return true;
}

void AnchoredPositionController::GetScaledPositionAt(Vector3d& out, uint64_t now, double scale) {
  const Vector3d offset = ToVector(m_snap ? m_offset.target : m_offset.ValueAt(now));
  out = m_currentBase + Rotate(offset * scale, m_currentRotation);
}

void AnchoredPositionController::GetTargetPoint(Vector3d& out) {
  out = m_anchorPosition + Rotate(ToVector(m_offset.target), ToQuaternion(m_rotation.target));
}

void AnchoredPositionController::GetPointOnLevel(LevelPoint& out, uint64_t now) {
  Vector3d p;
  GetPositionAt(p, now);
  out.Set(m_level, p);
}

bool AnchoredPositionController::Decode(PacketT& packet, const EntityResolver& resolver) {
  MRV_CHECK(resolver);
  if (packet.Remaining() < kAnchoredPositionPayloadSize) return false;
  const uint64_t now = uint64_t(FrameClock::NowMs());
  m_anchor.kind = packet.ReadU8();
  m_anchor.id = packet.ReadU16();
  m_anchor.Resolve(resolver);
  const Vector3d offset = ReadPayloadPoint(packet);
  TimedTransition<4>::Value rotation;
  for (double& c : rotation) c = ReadPayloadFloat(packet);
  m_followAnchorYaw = packet.ReadU8() == 1;
  m_storedValue = packet.ReadU16();
  m_transitionDuration = packet.ReadU16();
  m_offset.SetTarget({offset.x, offset.y, offset.z}, m_transitionDuration, now);
  m_rotation.SetTarget(rotation, m_transitionDuration, now);
  m_active = true;
  return true;
}

double AnchoredPositionController::GetYaw() {
  const Vector3d v = Rotate(ToVector(m_offset.target), m_currentRotation);
  if (v.x == 0.0 && v.z == 0.0) return 0.0;
  const double yaw = std::atan2(v.x, v.z);
  // The heading from base to eye is reversed and negated, giving [-pi, pi). An eye on +X has yaw
  // pi/2 and returns pi/2; one on +Z has yaw 0 and returns -pi.
  return yaw > 0.0 ? -(yaw - std::numbers::pi) : -(yaw + std::numbers::pi);
}

double AnchoredPositionController::GetAngles(std::pair<int32_t, int32_t>& out) {
  out = m_angles;
  return GetYaw();
}

double AnchoredPositionController::GetPitch() {
  double y = Rotate({0.0, 0.0, 1.0}, m_currentRotation).y;
  // A rotation a little off unit length must not leave acos's domain.
  y = y < -1.0 ? -1.0 : (y > 1.0 ? 1.0 : y);
  const double a = std::acos(y);
  double b = 1.570796327 - a;
  if (b < 0.0) b = 7.853981634 - a;
  b = std::fmod(b, 6.283185307);
  if (b < 0.0) b += 6.283185307;
  // A rotation with a NaN component (the payload's floats are the server's) has no pitch.
  if (!std::isfinite(b)) return 0.0;
  // 0.5236 rad is 1365 units of 16384 to the turn; clearing the low three bits gives 1360, a whole
  // number of 2048ths.
  const int32_t units = (int32_t(b * 2607.5945876921437) % 16384) & ~7;
  return AngleUnitsToRadians(units);
}

}  // namespace mrv
