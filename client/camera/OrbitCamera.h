// The player-facing camera of the world view: the plain camera with control modes, an orbit
// around its target turned by keyboard steps, zoom and fields of view that follow the
// viewport, scripted-move approach and path flights.
#pragma once

#include "client/camera/Camera.h"

namespace mrv {

class CameraPath;

class OrbitCamera : public Camera {
 public:
  // Control modes: which entry took control of the camera last.
  static constexpr int32_t kModeConstructed = 0;
  static constexpr int32_t kModeFollow = 1;
  static constexpr int32_t kModeScriptedMove = 2;
  static constexpr int32_t kModePath = 3;
  static constexpr int32_t kModeHeldTarget = 4;
  static constexpr int32_t kModeRetarget = 5;
  static constexpr int32_t kModePlainCamera = 6;

  struct ViewportSize {
    int32_t width = 0;
    int32_t height = 0;
  };

  explicit OrbitCamera(EntityResolver resolver = {});

  double GetHalfFovRadians() override;
  // Width / height of the viewport; 1.0 before any viewport.
  double GetAspectRatio() override;
  void UpdateLookAt(uint64_t now, const Quaterniond& frameRotation, float dt) override;
  void UpdatePosition(uint64_t now, const CameraGround* world, const CameraGround* squareGrid,
                      const Quaterniond& frameRotation, int32_t viewportHeight, int32_t viewportWidth,
                      float dt) override;

  int32_t GetControlMode() const { return m_controlMode; }
  void SetControlMode(int32_t mode) { m_controlMode = mode; }
  // Points both channels at target (with the controllers set aside by a scripted move when
  // usePending is set); mode 1.
  void AttachToTarget(const std::shared_ptr<ICameraTarget>& target, bool usePending);
  // Scripted moves of one channel (control mode 2), only while both channels are active. In
  // mode 1 the channel's controller is set aside for the next AttachToTarget with pending; a
  // point controller takes its place when force or m_enabled is set (else a channel holding
  // another type keeps it and nothing more happens). Its target becomes (x, y, z) in single
  // precision; the eye starts at the target for rate 100 or more with force, else at
  // currentEye; the look-at's move point starts at the target for rate 100 or more, else at
  // currentLookAt. The update steps the channel toward the target (speed and rate per mille a
  // frame; minTurn in 2048ths a frame for the look-at).
  void MovePositionToTarget(int32_t x, int32_t z, int32_t y, int32_t speed, int32_t rate, bool force,
                            const Vector3d& currentEye);
  void MoveLookAtToTarget(int32_t x, int32_t z, int32_t y, int32_t minTurn, int32_t rate, bool force,
                          const Vector3d& currentLookAt);
  // Only while both channels are active: a 2000 ms hand-over (effects dropped) from the eye and
  // look-at shown at now to both channels anchored on target (with the controllers a scripted
  // move set aside); mode 5 until the hand-over ends.
  void RetargetTo(const std::shared_ptr<ICameraTarget>& target, uint64_t now);
  // The same hand-over, then both channels anchored on target without the set-aside
  // controllers; the camera keeps the target alive; mode 4.
  void RetargetAndHold(const std::shared_ptr<ICameraTarget>& target, uint64_t now);
  // A path flight of both channels (mode 3): the eye on a path controller of type 4, the
  // look-at on one of type 6, each given its path as a leg with its pair of speeds.
  void StartPathMode(const CameraPath& positionPath, const CameraPath& lookAtPath, double a, double b, double c,
                     double d);
  // A shake under id, replacing any effect of that id.
  void AddShake(int32_t id, int32_t a, int32_t b, int32_t c, int32_t d);
  const std::shared_ptr<ICameraTarget>& GetHeldTarget() const { return m_heldTarget; }
  const Vector3d& GetRetargetPosition() const { return m_retargetPosition; }
  const Vector3d& GetRetargetLookAt() const { return m_retargetLookAt; }
  int32_t GetPositionMoveSpeed() const { return m_positionMoveSpeed; }
  int32_t GetPositionMoveRate() const { return m_positionMoveRate; }
  int32_t GetLookAtMinTurn() const { return m_lookAtMinTurn; }
  int32_t GetLookAtMoveRate() const { return m_lookAtMoveRate; }
  const std::shared_ptr<IPositionController>& GetPendingPosition() const { return m_pendingPosition; }
  const std::shared_ptr<ILookAtController>& GetPendingLookAt() const { return m_pendingLookAt; }
  // True once after a path flight reached the end of its last leg.
  bool TakePathFinished();
  void ClearEffects() { m_effects.Clear(); }

  int32_t GetTargetHeight() const { return m_targetHeight; }
  void SetTargetHeight(int32_t height);
  int32_t GetTargetDistance() const { return m_targetDistance; }
  void SetTargetDistance(int32_t distance);
  void SetZoomRange(int32_t min, int32_t max) {
    m_zoomMin = min;
    m_zoomMax = max;
  }
  int32_t GetZoomMin() const { return m_zoomMin; }
  int32_t GetZoomMax() const { return m_zoomMax; }
  // Vertical fields of view in degrees at small and at large viewports.
  void SetFovRange(float min, float max) {
    m_minFov = min;
    m_maxFov = max;
  }
  float GetMinFov() const { return m_minFov; }
  float GetMaxFov() const { return m_maxFov; }
  // The fields of view for a viewport, which the aspect limits may make smaller. A zero height
  // or width (a minimised window) keeps the last fields of view and viewport.
  void SetViewportSize(int32_t height, int32_t width);
  const ViewportSize& GetViewportSize() const { return m_viewport; }
  float GetVerticalFov() const { return m_verticalFov; }
  float GetHorizontalFov() const { return m_horizontalFov; }

  // Keyboard rotation: at most one step per axis between two updates.
  void PitchStepPositive() { PitchStep(6.0); }
  void PitchStepNegative() { PitchStep(-6.0); }
  void YawStepPositive() { YawStep(12.0); }
  void YawStepNegative() { YawStep(-12.0); }
  // Both speeds 0; the yaw step flag stays set until the next update.
  void ResetRotationSpeed();
  double GetPitchSpeed() const { return m_pitchSpeed; }
  double GetYawSpeed() const { return m_yawSpeed; }

  const Vector3d& GetLookAtOffset() const { return m_lookAtOffset; }
  const Vector3d& GetEyeOffset() const { return m_eyeOffset; }
  const Quaterniond& GetDefaultRotation() const { return m_defaultRotation; }

  // The changed flag: raised when the camera reports a change, read and cleared by the world
  // view's frame. A default camera starts with it clear.
  void MarkChanged() { m_changed = true; }
  bool IsChanged() const { return m_changed; }
  void ClearChanged() { m_changed = false; }

  // Scripted-move settings (the moves themselves are entered by the scripts).
  void SetMoveSettings(int32_t lookAtMinTurn, int32_t lookAtRate, int32_t positionSpeed, int32_t positionRate);

 private:
  bool CanTurn() const { return m_enabled && (m_controlMode == kModeFollow || m_controlMode == kModeHeldTarget); }
  void PitchStep(double step);
  void YawStep(double step);
  void TurnByKeyboard(uint64_t now);
  // Turns the orbit about axis by speed / 600 radians, then decays the speed.
  static void TurnAxis(AnchoredPositionController& anchored, const Vector3d& axis, double& speed, bool& keyThisFrame,
                       uint64_t now);
  void MoveLookAtPoint(Vector3d& move, Vector3d& current, const Vector3d& target, const Vector3d& eye) const;
  void Zoom(int32_t viewportHeight, uint64_t now);

  int32_t m_controlMode = kModeConstructed;
  bool m_changed = false;
  int32_t m_lookAtMinTurn = 0;
  int32_t m_positionMoveSpeed = 0;
  int32_t m_lookAtMoveRate = 0;
  int32_t m_positionMoveRate = 0;
  std::shared_ptr<IPositionController> m_pendingPosition;
  std::shared_ptr<ILookAtController> m_pendingLookAt;
  // Type numbers of the set-aside controllers, -1 with none.
  int32_t m_pendingPositionType = -1;
  int32_t m_pendingLookAtType = -1;
  bool m_pathFinished = false;
  double m_pitchSpeed = 0.0;
  double m_yawSpeed = 0.0;
  bool m_pitchKeyThisFrame = false;
  bool m_yawKeyThisFrame = false;
  int32_t m_targetHeight = 400;
  int32_t m_targetDistance = -4500;
  Vector3d m_lookAtOffset{0.0, 400.0, 0.0};
  Vector3d m_eyeOffset{0.0, 400.0, -4500.0};
  Quaterniond m_defaultRotation;
  int32_t m_zoomMin = 256;
  int32_t m_zoomMax = 320;
  float m_minFov = 90.0f;
  float m_maxFov = 90.0f;
  float m_verticalFov = 90.0f;
  float m_horizontalFov = 90.0f;
  ViewportSize m_viewport;
  Vector3d m_retargetPosition;
  Vector3d m_retargetLookAt;
  std::shared_ptr<ICameraTarget> m_heldTarget;
};

}  // namespace mrv
