// The developer fly camera of the world view: a scene camera with accumulated yaw, pitch and roll,
// and the controller that flies it from the held keys, game controller 0 and a middle-button drag.
// Main thread only.
#pragma once

#include "client/camera/SceneCamera.h"

namespace mrv {

class FreeCamera : public SceneCamera {
 public:
  FreeCamera() : SceneCamera(kProjectionPerspective) {}
  ~FreeCamera() override = default;

  // Radians, neither wrapped nor limited.
  float m_yaw = 0.0f;
  float m_pitch = 0.0f;
  float m_roll = 0.0f;
};

class FreeCameraController {
 public:
  FreeCameraController() = default;
  // Move speed (world units a second), the boost factor and the turn speed (degrees a second).
  FreeCameraController(float moveSpeed, float boostFactor, float turnSpeed)
      : m_moveSpeed(moveSpeed), m_boostFactor(boostFactor), m_turnSpeed(turnSpeed) {}
  virtual ~FreeCameraController() = default;

  // Adds this frame's input to the pending movement and turn rates; may change the move speed and
  // the stick-turn toggle.
  virtual void ReadInput();
  // Reads the input, then moves and turns the attached camera by `seconds` of it and clears the
  // pending amounts. Without a camera the amounts wait for the next call.
  void Apply(float seconds);

  void Attach(FreeCamera* camera) { m_camera = camera; }
  FreeCamera* Camera() const { return m_camera; }

  // Right, up and forward, world units a second.
  Vector3 m_pendingMove;
  // Yaw, pitch and roll, degrees a second.
  Vector3 m_pendingTurn;
  float m_lastMouseX = 0.0f;
  float m_lastMouseY = 0.0f;
  bool m_mouseHeld = false;
  bool m_dragActive = true;
  FreeCamera* m_camera = nullptr;
  float m_moveSpeed = 2048.0f;
  float m_boostFactor = 5.0f;
  float m_turnSpeed = 50.0f;
  // Both start cleared: the stick turns at factor 1 until controller button 14 is first pressed.
  bool m_toggleHeld = false;
  bool m_stickTurnScaled = false;
};

}  // namespace mrv
