// The anchored controllers: a look-at point and an eye position held relative to a scene
// entity, through a weak reference the camera re-resolves when entities appear.
#pragma once

#include "client/camera/CameraControllers.h"
#include "client/camera/TimedTransition.h"

namespace mrv {

// Payload B: anchor kind, id, offset x, y, z, rotate-with-anchor flag.
inline constexpr size_t kAnchoredLookAtPayloadSize = 16;
// Payload D: anchor kind, id, offset x, y, z, rotation x, y, z, w, follow-yaw flag, stored
// value, transition duration in milliseconds.
inline constexpr size_t kAnchoredPositionPayloadSize = 36;

class AnchoredLookAtController final : public ILookAtController {
 public:
  std::shared_ptr<ICameraTarget> GetTargetEntity() override { return m_anchor.Get(); }
  Vector3d* GetPointRef() override { return &m_currentAnchor; }
  bool GetTrackPoints(Vector3d* out[4]) override;
  Vector3d* GetBasePoint(Vector3d& out) override;
  void GetLookAtPoint(Vector3d& out) override { OffsetFrom(out, m_currentAnchor); }
  void SetCurrentPoint(const Vector3d& point) override;
  void GetTargetPoint(Vector3d& out) override { OffsetFrom(out, m_anchorPosition); }
  void GetPointOnLevel(LevelPoint& out) override { out.Set(m_level, m_currentAnchor); }
  bool IsActive() override { return m_active; }
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  std::shared_ptr<ILookAtController> Clone() const override {
    return std::make_shared<AnchoredLookAtController>(*this);
  }

  int32_t m_type = kLookAtAnchored;
  EntityRef m_anchor;
  bool m_active = false;
  Vector3d m_offset;
  bool m_rotateWithAnchor = false;
  Vector3d m_currentAnchor;  // smoothed by the camera toward the anchor position
  Vector3d m_move;
  Vector3d m_anchorPosition;  // refreshed from the entity
  int32_t m_level = -1;
  Vector3d m_velocity;

 private:
  // out = the offset (turned with the anchor when asked) placed at base; the bare offset when
  // it should turn but the anchor has gone.
  void OffsetFrom(Vector3d& out, const Vector3d& base) const;
};

class AnchoredPositionController final : public IPositionController {
 public:
  std::shared_ptr<ICameraTarget> GetTargetEntity() override { return m_anchor.Get(); }
  bool IsActive() override { return m_active; }
  void SetCurrentPoint(const Vector3d& point) override { m_currentBase = point; }
  void GetCurrentPoint(Vector3d& out) override { out = m_currentBase; }
  void GetTargetOffset(Vector3d& out) override;
  bool GetTrackPoints(Vector3d* out[3], double blend) override;
  void GetPositionAt(Vector3d& out, uint64_t now) override { GetScaledPositionAt(out, now, 1.0); }
  void GetScaledPositionAt(Vector3d& out, uint64_t now, double scale) override;
  void GetTargetPoint(Vector3d& out) override;
  void GetPointOnLevel(LevelPoint& out, uint64_t now) override;
  bool Decode(PacketT& packet, const EntityResolver& resolver) override;
  std::shared_ptr<IPositionController> Clone() const override {
    return std::make_shared<AnchoredPositionController>(*this);
  }
  double GetYaw() override;
  double GetAngles(std::pair<int32_t, int32_t>& out) override;
  double GetPitch() override;

  int32_t m_type = kPositionAnchored;
  bool m_pitchLimited = true;
  EntityRef m_anchor;
  bool m_active = false;
  TimedTransition<3> m_offset;  // the eye's offset from the base point before it is turned
  TimedTransition<4> m_rotation{0, {0, 0, 0, 1}, 0, {0, 0, 0, 1}};
  bool m_anglesSet = false;
  std::pair<int32_t, int32_t> m_angles{0, 0};
  bool m_followAnchorYaw = false;
  int32_t m_storedValue = 200;
  int32_t m_transitionDuration = 100;  // milliseconds, for both transitions
  bool m_snap = false;  // the last track-point blend was 1.0 or not a number
  Vector3d m_currentBase;  // smoothed by the camera toward the anchor position
  Vector3d m_anchorPosition;
  int32_t m_level = -1;
  Vector3d m_velocity;
  Quaterniond m_currentRotation;
};

}  // namespace mrv
