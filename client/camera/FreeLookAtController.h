// The free look: its own orientation, turned by pending pitch and yaw and moving its point
// inside bounds; the moved point then serves as the eye's target (payload C: the rotation).
#pragma once

#include "client/camera/CameraControllers.h"

namespace mrv {

inline constexpr size_t kFreeLookPayloadSize = 16;

class FreeLookAtController final : public ILookAtController {
 public:
  Vector3d* GetPointRef() override { return &m_point; }
  Vector3d* GetBasePoint(Vector3d& out) override { return &out; }
  void GetLookAtPoint(Vector3d& out) override { out = m_point; }
  void SetCurrentPoint(const Vector3d& point) override { m_point = point; }
  void GetTargetPoint(Vector3d& out) override { out = m_movedPoint; }
  void GetPointOnLevel(LevelPoint& out) override { out.Set(-1, m_point); }
  bool IsActive() override { return m_active; }
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  std::shared_ptr<ILookAtController> Clone() const override { return std::make_shared<FreeLookAtController>(*this); }

  // Applies the pending turn, then the pending move (clamped to the bounds) into the moved
  // point; true when there was a move.
  virtual bool ApplyPendingMotion();
  // Looks along d; a near-zero d gives the identity rotation. Makes the controller active.
  virtual void SetDirection(const Vector3& d);
  virtual Quaternion* GetRotationRef() { return &m_rotation; }

  int32_t m_type = kLookAtFree;
  int32_t m_pendingPitch = 0, m_pendingYaw = 0;  // 16384ths of a turn
  float m_pendingMove[2] = {0.0f, 0.0f};          // sideways x, forward z
  // Minimum x, y, z, maximum x, y, z; a bound of exactly -1 is not applied.
  double m_bounds[6] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
  bool m_active = false;
  Vector3d m_point;
  Vector3d m_movedPoint;
  Quaternion m_rotation;
};

}  // namespace mrv
