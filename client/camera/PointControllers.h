// The point controllers: a look-at point and an eye point that the camera eases toward a
// target point (payload A: the target x, y, z).
#pragma once

#include "client/camera/CameraControllers.h"

namespace mrv {

// DecodeTarget refuses a packet with fewer bytes left than this; exactly 12 is enough.
inline constexpr size_t kPointPayloadSize = 12;

// Decode changes only m_target and m_active, so m_current and m_velocity carry over and the camera
// eases on from where the point already is.
class PointLookAtController final : public ILookAtController {
 public:
  Vector3d* GetPointRef() override { return &m_current; }
  bool GetTrackPoints(Vector3d* out[4]) override;
  // No base point is stored here: the caller gets its own out back, unwritten, so whatever it held
  // stands.
  Vector3d* GetBasePoint(Vector3d& out) override { return &out; }
  void GetLookAtPoint(Vector3d& out) override { out = m_current; }
  void SetCurrentPoint(const Vector3d& point) override { m_current = point; }
  void GetTargetPoint(Vector3d& out) override { out = m_target; }
  void GetPointOnLevel(LevelPoint& out) override { out.Set(m_level, m_current); }
  bool IsActive() override { return m_active; }
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  // Copies the whole state, including the active flag and velocity; pointers from GetTrackPoints
  // still refer to the original.
  std::shared_ptr<ILookAtController> Clone() const override { return std::make_shared<PointLookAtController>(*this); }

  int32_t m_type = kLookAtPoint;
  // Set by a successful Decode; no method here clears it.
  bool m_active = false;
  Vector3d m_current;
  Vector3d m_move;  // stepped by the camera's scripted look-at moves
  Vector3d m_target;
  int32_t m_level = -1;
  Vector3d m_velocity;
};

// The eye counterpart: it has no m_move, so GetTrackPoints fills three entries, and the time and
// blend arguments are ignored.
class PointPositionController final : public IPositionController {
 public:
  bool IsActive() override { return m_active; }
  void SetCurrentPoint(const Vector3d& point) override { m_current = point; }
  void GetCurrentPoint(Vector3d& out) override { out = m_current; }
  void GetTargetOffset(Vector3d& out) override { out = m_targetOffset; }
  bool GetTrackPoints(Vector3d* out[3], double blend) override;
  void GetPositionAt(Vector3d& out, uint64_t) override { out = m_current; }
  void GetScaledPositionAt(Vector3d& out, uint64_t, double) override { out = m_current; }
  void GetTargetPoint(Vector3d& out) override { out = m_target; }
  void GetPointOnLevel(LevelPoint& out, uint64_t) override { out.Set(m_level, m_current); }
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  std::shared_ptr<IPositionController> Clone() const override {
    return std::make_shared<PointPositionController>(*this);
  }

  int32_t m_type = kPositionPoint;
  bool m_active = false;
  Vector3d m_current;
  Vector3d m_target;
  Vector3d m_velocity;
  int32_t m_level = -1;
  // Handed out by GetTargetOffset only; GetTargetPoint returns m_target without adding it.
  Vector3d m_targetOffset;
  bool m_groundClamp = false;  // the camera keeps the target above the ground
};

}  // namespace mrv
