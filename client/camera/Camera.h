// The world view's game cameras: the camera interface, the plain camera with its look-at and
// position channels, smoothing, hand-over, ground avoidance and effects, and the angle and
// view-matrix helpers they share. OrbitCamera (OrbitCamera.h) is the player-facing one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/camera/CameraControllers.h"
#include "client/camera/CameraEffects.h"
#include "client/camera/CameraGround.h"
#include "core/math/Matrix.h"

namespace mrv {

class AnchoredPositionController;
class FreeLookAtController;

// The active effects by ascending id, no duplicates.
class CameraEffectMap {
 public:
  struct Entry {
    int32_t id;
    std::shared_ptr<ICameraEffect> effect;
  };

  CameraEffectMap() { m_entries.reserve(4); }
  // The slot of the entry with this id, inserted empty at its sorted place when absent.
  std::shared_ptr<ICameraEffect>& GetOrInsert(int32_t id);
  ICameraEffect* Find(int32_t id) const;
  // False when there is no entry with this id.
  bool Remove(int32_t id);
  void Clear() { m_entries.clear(); }
  size_t Size() const { return m_entries.size(); }
  size_t Capacity() const { return m_entries.capacity(); }
  std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
  std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

 private:
  std::vector<Entry>::iterator LowerBound(int32_t id);
  std::vector<Entry> m_entries;
};

// The parameters one channel is smoothed with.
struct ChannelParameters {
  Vector3d acceleration;
  Vector3d maxSpeed;
  Vector3d spring;
  double springFactor = 0.0;
};

// The camera-wide smoothing settings.
struct SmoothingSettings {
  int32_t maxFollowDistance = 5120;
  int32_t snapDistance = 10;
  int32_t springSnapDistance = 1;
  int32_t accelReferenceDistance = 0;
  double accelScale = 1.0;
};

class ICamera {
 public:
  virtual ~ICamera() = default;
  // Both channels hold an active controller.
  virtual bool HasTargets() = 0;
  // The per-frame step; world gives the ground heights, squareGrid the tile flags of the
  // loaded squares (either may be null).
  virtual void Update(const CameraGround* world, const CameraGround* squareGrid, int32_t viewportHeight,
                      int32_t viewportWidth, float dt) = 0;
  virtual int32_t GetServerMode() = 0;
  virtual double GetHalfFovRadians() = 0;
  virtual double GetAspectRatio() = 0;
  virtual double GetViewDistance() = 0;
  virtual double GetEffectiveViewDistance(const CameraGround* worldScene) = 0;
  virtual void MarkViewDistanceDirty() = 0;
  virtual void SetViewDistance(int32_t distance) = 0;
  virtual bool GetViewMatrix(Matrix4x4& out) = 0;
  virtual bool GetViewDirection(Vector3d& out) = 0;
  virtual bool GetYawAndHeldAngles(double& yaw, std::pair<int32_t, int32_t>& angles) = 0;
  virtual double GetYaw() = 0;
  virtual bool GetEyePosition(Vector3d& out) = 0;
  virtual bool GetEyePositionF(Vector3& out) = 0;
  virtual bool GetLookAtPoint(Vector3d& out) = 0;
  virtual bool GetLookAtPointF(Vector3& out) = 0;
  virtual bool GetPositionPoint(Vector3d& out) = 0;
  virtual bool GetPositionPointF(Vector3& out) = 0;
  virtual bool GetLookAtPointRef(Vector3d& out) = 0;
  virtual bool GetLookAtPointRefF(Vector3& out) = 0;
  virtual bool GetOrbitRotation(Quaterniond& out) = 0;
  // The orbit rotation with its pitch and yaw in 2048ths.
  virtual bool GetOrbitAngles(Quaterniond& out, std::pair<int32_t, int32_t>& angles) = 0;
  virtual void SetOrbitRotation(const Quaterniond& rotation, int32_t pitch, int32_t yaw) = 0;
  virtual std::shared_ptr<ILookAtController>& GetLookAtControllerHandle() = 0;
  virtual std::shared_ptr<IPositionController>& GetPositionControllerHandle() = 0;
  virtual bool GetPositionPointOnLevel(LevelPoint& out) = 0;
  virtual bool GetLookAtPointOnLevel(LevelPoint& out) = 0;
  // Scripts then clamp the pitch they pass to SetOrbitRotation to 128..384.
  virtual bool IsPitchLimited() = 0;
};

class Camera : public ICamera {
 public:
  explicit Camera(EntityResolver resolver);

  bool HasTargets() override;
  void Update(const CameraGround* world, const CameraGround* squareGrid, int32_t viewportHeight, int32_t viewportWidth,
              float dt) override;
  int32_t GetServerMode() override { return m_serverMode; }
  double GetHalfFovRadians() override;
  double GetAspectRatio() override { return m_aspect; }
  double GetViewDistance() override { return m_viewDistance; }
  double GetEffectiveViewDistance(const CameraGround* worldScene) override;
  void MarkViewDistanceDirty() override { m_viewDistanceDirty = true; }
  void SetViewDistance(int32_t distance) override;
  bool GetViewMatrix(Matrix4x4& out) override;
  bool GetViewDirection(Vector3d& out) override;
  bool GetYawAndHeldAngles(double& yaw, std::pair<int32_t, int32_t>& angles) override;
  double GetYaw() override;
  bool GetEyePosition(Vector3d& out) override;
  bool GetEyePositionF(Vector3& out) override;
  bool GetLookAtPoint(Vector3d& out) override;
  bool GetLookAtPointF(Vector3& out) override;
  bool GetPositionPoint(Vector3d& out) override;
  bool GetPositionPointF(Vector3& out) override;
  bool GetLookAtPointRef(Vector3d& out) override;
  bool GetLookAtPointRefF(Vector3& out) override;
  bool GetOrbitRotation(Quaterniond& out) override;
  bool GetOrbitAngles(Quaterniond& out, std::pair<int32_t, int32_t>& angles) override;
  void SetOrbitRotation(const Quaterniond& rotation, int32_t pitch, int32_t yaw) override;
  std::shared_ptr<ILookAtController>& GetLookAtControllerHandle() override { return m_lookAtController; }
  std::shared_ptr<IPositionController>& GetPositionControllerHandle() override { return m_positionController; }
  bool GetPositionPointOnLevel(LevelPoint& out) override;
  bool GetLookAtPointOnLevel(LevelPoint& out) override;
  bool IsPitchLimited() override;
  // The position channel is anchored (type 1) and its controller active: scripted angles are
  // then held to pitch 128..384 and yaw 0..2047.
  bool IsScriptedPositionActive();

  // The channel steps of Update.
  virtual void UpdateLookAt(uint64_t now, const Quaterniond& frameRotation, float dt);
  virtual void UpdatePosition(uint64_t now, const CameraGround* world, const CameraGround* squareGrid,
                              const Quaterniond& frameRotation, int32_t viewportHeight, int32_t viewportWidth, float dt);

  void SetFov(float fov, float fov2) {
    m_fov = fov;
    m_fov2 = fov2;
  }
  // Also widens the view past 16:9 through the zoom.
  void SetAspectRatio(float aspect);
  // A timed hand-over of both channels from these points; -1 gives 2000 ms. Drops every effect.
  void StartTransition(const Vector3d& positionFrom, const Vector3d& lookAtFrom, uint64_t now, int32_t durationMs);
  ICameraEffect* FindEffect(int32_t id) const { return m_effects.Find(id); }
  void RemoveEffect(int32_t id) { m_effects.Remove(id); }
  // Stores the effect under its own id, replacing any effect of that id.
  void SetEffect(const std::shared_ptr<ICameraEffect>& effect);
  const CameraEffectMap& Effects() const { return m_effects; }

  // New controllers by type number, honoured when force or m_enabled is set; a look-at type
  // above 6 is only recorded, an unknown position type changes nothing.
  void SetLookAtControllerType(int32_t type, bool force);
  void SetPositionControllerType(int32_t type, bool force);
  // Looks the anchored controllers' entities up again (when players and NPCs appear).
  void ResolveTargetRefs();
  // Reads one server camera message from the packet's position (CameraMessage.cpp). False for
  // a cut message or one whose effect entry cannot be read; the camera and the packet's
  // position are then left as they were.
  bool ApplyCameraMessage(PacketT& packet);
  bool IsViewDistanceDirty() const { return m_viewDistanceDirty; }
  // With m_enabled set and a point position controller: its target becomes the record's point
  // and level (and its current point while it was never targeted).
  void SetPointPositionTarget(const LevelPoint& record);
  // Scripted attachment of the look-at channel to target (an anchored controller made when the
  // channel holds another type): active, offset (x, y, z), the rotate-with-anchor flag and the
  // target's render level.
  void SetScriptedLookAt(const std::shared_ptr<ICameraTarget>& target, double x, double y, double z,
                         bool rotateWithAnchor);
  // The same for the position channel: the angle pair (16384ths) and its rotation, the offset
  // (both blended over blendMs from what is shown now, at once for 0), follow-anchor-yaw and the
  // stored value.
  void SetScriptedPosition(const std::shared_ptr<ICameraTarget>& target, double x, double y, double z, int32_t pitch,
                           int32_t yaw, bool followAnchorYaw, int32_t storedValue, int32_t blendMs);
  // The same for a point look-at controller (its move point and current point too while it was
  // never targeted).
  void SetPointLookAtTarget(const LevelPoint& record);
  // With m_enabled set and a point position controller: whether it keeps the eye above ground.
  void SetPositionGroundClamp(bool clamp);
  // The free-look controller's direction, pending turns (16384ths of a turn) and pending move
  // (sideways, forward); nothing for another look-at controller.
  void SetFreeLookDirection(const Vector3& direction);
  void SetFreeLookYaw(int32_t yaw);
  void SetFreeLookPitch(int32_t pitch);
  void SetFreeLookValueA(float value);
  void SetFreeLookValueB(float value);
  // The free-look bounds around centre, the extents in tiles (512 units) on each side; an
  // extent of -1 leaves that side open (bound -1).
  void SetFreeLookBounds(const Vector3& centre, int32_t xMinus, int32_t xPlus, int32_t zMinus, int32_t zPlus,
                         int32_t yMinus, int32_t yPlus);

  void SetLookAtBlend(double blend) { m_lookAtBlend = blend; }
  void SetPositionBlend(double blend) { m_positionBlend = blend; }
  void SetSmoothingMode(int32_t mode) { m_smoothingMode = mode; }
  void SetLookAtMaxSpeed(const Vector3d& v) { m_lookAtMaxSpeed = v; }
  void SetPositionMaxSpeed(const Vector3d& v) { m_positionMaxSpeed = v; }
  void SetLookAtAcceleration(const Vector3d& v) { m_lookAtAcceleration = v; }
  void SetPositionAcceleration(const Vector3d& v) { m_positionAcceleration = v; }
  void SetSpring(const Vector3d& spring, double factor);
  void SetLookAtSpring(const Vector3d& spring, double factor);
  void SetPositionSpring(const Vector3d& spring, double factor);
  void SetSmoothingSettings(const SmoothingSettings& s);
  void SetAvoidGround(bool avoid) { m_avoidGround = avoid; }
  void SetGroundQueryFlag(bool flag) { m_groundQueryFlag = flag; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  int32_t GetLookAtType() const { return m_lookAtType; }
  int32_t GetPositionType() const { return m_positionType; }
  int32_t GetSmoothingMode() const { return m_smoothingMode; }
  bool IsTransitionActive() const { return m_transitionActive; }
  int32_t GetLookAtTransitionMs() const { return m_lookAtTransitionMs; }
  int32_t GetPositionTransitionMs() const { return m_positionTransitionMs; }
  // The settings the channels move with, as the setters above left them.
  ChannelParameters GetLookAtParameters() const { return LookAtParameters(); }
  ChannelParameters GetPositionParameters() const { return PositionParameters(); }
  SmoothingSettings GetSmoothingSettings() const { return Smoothing(); }
  double GetLookAtBlend() const { return m_lookAtBlend; }
  double GetPositionBlend() const { return m_positionBlend; }
  bool GetAvoidGround() const { return m_avoidGround; }
  bool GetGroundQueryFlag() const { return m_groundQueryFlag; }
  float GetVerticalFovRadians() const { return m_fov; }
  float GetHorizontalFovRadians() const { return m_fov2; }
  float GetZoomFactor() const { return m_zoom; }
  // Aspect limits in degrees, which the orbit camera applies to its viewport; a wide limit of 0
  // turns all four off.
  void SetFovLimits(float wide, float narrow, float minHorizontal, float maxHorizontal);
  void GetFovLimits(float (&out)[4]) const {
    out[0] = m_fovLimitWide;
    out[1] = m_fovLimitNarrow;
    out[2] = m_minHorizontalFov;
    out[3] = m_maxHorizontalFov;
  }

 protected:
  bool LookAtActive();
  bool PositionActive();
  // The position channel's anchored controller, by the controller's own class.
  AnchoredPositionController* AnchoredPosition() const;
  // The look-at channel's free-look controller, by the controller's own class.
  FreeLookAtController* FreeLook() const;
  ChannelParameters LookAtParameters() const;
  ChannelParameters PositionParameters() const;
  SmoothingSettings Smoothing() const;
  void AvoidGround(uint64_t now, const CameraGround& world, const CameraGround* squareGrid);
  // The hand-over's point of one channel at now; true once the hand-over has ended (it is
  // then cleared for both channels).
  bool TransitionPoint(uint64_t now, uint64_t start, int32_t durationMs, const Vector3d& from, const Vector3d& target,
                       Vector3d& out);

  EntityResolver m_entityResolver;
  bool m_enabled = true;
  int32_t m_serverMode = 0;
  int32_t m_lookAtType = 1;
  std::shared_ptr<ILookAtController> m_lookAtController;
  int32_t m_positionType = 1;
  std::shared_ptr<IPositionController> m_positionController;
  CameraEffectMap m_effects;
  bool m_groundQueryFlag = true;
  bool m_avoidGround = true;
  int32_t m_smoothingMode = 1;
  double m_lookAtBlend = 0.05;
  double m_positionBlend = 0.05;
  int32_t m_accelReferenceDistance = 0;
  double m_accelScale = 1.0;
  int32_t m_maxFollowDistance = 5120;
  int32_t m_snapDistance = 10;
  int32_t m_springSnapDistance = 1;
  Vector3d m_lookAtMaxSpeed;
  Vector3d m_positionMaxSpeed;
  Vector3d m_lookAtAcceleration{INFINITY, 0.0, 0.0};
  Vector3d m_positionAcceleration{INFINITY, 0.0, 0.0};
  Vector3d m_lookAtSpring;
  Vector3d m_positionSpring;
  double m_lookAtSpringFactor = 0.0;
  double m_positionSpringFactor = 0.0;
  float m_fov = 1.5707964f;
  float m_fov2 = 1.5707964f;
  float m_aspect = 1.0f;
  float m_zoom = 1.0f;
  float m_fovLimitWide = -1.0f;
  float m_fovLimitNarrow = -1.0f;
  float m_minHorizontalFov = -1.0f;
  float m_maxHorizontalFov = -1.0f;
  double m_viewDistance = 460.0;
  double m_effectiveViewDistance = 920.0;
  bool m_viewDistanceDirty = true;
  bool m_transitionActive = false;
  int32_t m_lookAtTransitionMs = 2000;
  int32_t m_positionTransitionMs = 2000;
  uint64_t m_lookAtTransitionStart = 0;
  uint64_t m_positionTransitionStart = 0;
  Vector3d m_positionTransitionFrom;
  Vector3d m_lookAtTransitionFrom;
};

// Pitch, yaw and roll in 16384ths of a turn: the yaw about Y, then the pitch about the turned X,
// then the roll about the turned Z.
void RotationFromAngles(Quaterniond& out, int32_t pitch, int32_t yaw, int32_t roll);
// The same with the angles in 2048ths.
void RotationFromAngles2048(Quaterniond& out, int32_t pitch, int32_t yaw, int32_t roll);
// Pitch and yaw of q in 2048ths.
void AnglesFromRotation(int32_t& outPitch, int32_t& outYaw, const Quaterniond& q);
// The left-handed row-vector view matrix looking from eye at target.
void ComputeLookAtMatrix(Matrix4x4& out, const Vector3d& eye, const Vector3d& target, const Vector3d& up);
// Moves current toward target in smoothing mode 0 (world axes), 1 (acceleration in the frame)
// or 2 (spring in the frame); other modes leave it.
void SmoothChannel(int32_t mode, Vector3d& current, const Vector3d& target, Vector3d& velocity,
                   const Quaterniond& frameRotation, const ChannelParameters& channel,
                   const SmoothingSettings& settings, double dt);
// The per-axis velocity toward delta: brakes when the stopping distance exceeds it, else
// accelerates up to the speed limit.
Vector3d AxisApproachStep(const Vector3d& velocity, const Vector3d& acceleration, const Vector3d& maxSpeed,
                          const Vector3d& delta, double dt);
// Turns the orbit by turn, dropped when the pitch limit is on and the pitch would leave
// 128..384 (2048ths).
void ApplyOrbitTurn(AnchoredPositionController& controller, const Quaterniond& turn, uint64_t now);

}  // namespace mrv
