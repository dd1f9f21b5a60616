/*
 * Flies a camera from held keys, controller 0 and a middle-button drag. Apply calls ReadInput,
 * which adds each device's share to the pending move and turn rates, then scales the rates by the
 * frame time, adds the turn to the accumulated angles, rebuilds the rotation and clears the rates.
 * The edge flags for the toggle button and the drag carry over from call to call.
 */
#include "client/camera/FreeCamera.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "app/input/Input.h"
#include "core/math/ReciprocalSqrt.h"

namespace mrv {

namespace {

// Virtual key codes of an ANSI keyboard.
constexpr int kKeyA = 0;
constexpr int kKeyS = 1;
constexpr int kKeyD = 2;
constexpr int kKeyW = 13;
constexpr int kKeyEquals = 24;
constexpr int kKeyMinus = 27;
constexpr int kKeySpace = 49;
constexpr int kKeyOption = 58;
constexpr int kKeyControl = 59;

constexpr int kMiddleButton = 1;
constexpr int kAxisDeadZone = 6553;
constexpr float kTriggerScale = 0.0004901961f;  // 1/2040
constexpr float kStickTurnScale = 0.0016666667f;
constexpr float kDegreesToRadians = 0.017453292f;

bool BeyondDeadZone(int16_t v) { return std::abs(int(v)) > kAxisDeadZone; }

}  // namespace

void FreeCameraController::ReadInput() {
  // A reference, so the steps of 10 persist in m_moveSpeed. They are taken once per call and are
  // not scaled by time.
  float& s = m_moveSpeed;
  if (IsKeyDown(kKeyEquals)) s += 10.0f;
  if (IsKeyDown(kKeyMinus)) s -= 10.0f;
  const bool boost = IsKeyDown(kKeyControl) || IsKeyDown(kKeyOption) || IsKeyDown(kKeySpace);
  const float m = boost ? s * m_boostFactor : s;
  if (IsKeyDown(kKeyW)) m_pendingMove.z += m;
  if (IsKeyDown(kKeyS)) m_pendingMove.z -= m;
  if (IsKeyDown(kKeyA)) m_pendingMove.x -= m;
  if (IsKeyDown(kKeyD)) m_pendingMove.x += m;

  if (GetControllerButton(0, 12)) s += 10.0f;
  if (GetControllerButton(0, 13)) {
    s -= 10.0f;
    if (s < 0.0f) s = 0.0f;
  }
  uint8_t trigger0 = 0, trigger1 = 0;
  GetControllerTrigger(0, 0, trigger0);
  GetControllerTrigger(0, 1, trigger1);
  float c = trigger0 > 1 ? s * 0.002f : s * 0.008f;
  // The trigger's travel scales c: at 255 the factor is 255 / 2040 = 0.125, times a boost factor
  // of 5 gives 0.625.
  if (trigger1 >= 2) c = float(trigger1) * kTriggerScale * c * m_boostFactor;

  int16_t axis[4] = {};
  for (int i = 0; i < 4; ++i) GetControllerAxis(0, i, axis[i]);
  if (BeyondDeadZone(axis[0])) m_pendingMove.x += 0.025f * c * float(axis[0]);
  if (BeyondDeadZone(axis[1])) m_pendingMove.z += 0.025f * c * float(axis[1]);
  if (GetControllerButton(0, 8)) m_pendingMove.y += 800.0f * c;
  if (GetControllerButton(0, 9)) m_pendingMove.y -= 800.0f * c;

  // At factor 1 a full stick of 32767 turns about 54.6 degrees a second; scaled, a turn speed of
  // 50 gives k = 0.25, about 13.7.
  float k = 1.0f;
  if (m_stickTurnScaled) {
    k = trigger0 > 1 ? m_turnSpeed * 0.00125f : m_turnSpeed * 0.005f;
    if (trigger1 >= 2) k = float(trigger1) * kTriggerScale * k * m_boostFactor;
  }
  if (BeyondDeadZone(axis[3])) m_pendingTurn.y += -kStickTurnScale * k * float(axis[3]);
  if (BeyondDeadZone(axis[2])) m_pendingTurn.x += kStickTurnScale * k * float(axis[2]);

  const bool toggle = GetControllerButton(0, 14) != 0;
  // Flips only on the press; without m_toggleHeld a held button would flip it on each call.
  if (toggle && !m_toggleHeld) m_stickTurnScaled = !m_stickTurnScaled;
  m_toggleHeld = toggle;

  const bool held = IsMouseButtonDown(kMiddleButton);
  if (held) {
    float x = 0.0f, y = 0.0f;
    GetMousePosition(x, y);
    // The first held frame only decides whether this drag counts and records the position, so the
    // jump from the previous drag's end never becomes a turn.
    if (!m_mouseHeld) {
      m_dragActive = x > 400.0f;
    } else if (m_dragActive) {
      m_pendingTurn.x += 6.0f * (x - m_lastMouseX);
      m_pendingTurn.y += 6.0f * (y - m_lastMouseY);
    }
    m_lastMouseX = x;
    m_lastMouseY = y;
  }
  m_mouseHeld = held;
}

void FreeCameraController::Apply(float seconds) {
  ReadInput();
  if (m_camera == nullptr) return;
  FreeCamera& camera = *m_camera;
  camera.TranslateLocal(m_pendingMove * seconds);
  const float turn = seconds * kDegreesToRadians;
  camera.m_yaw += m_pendingTurn.x * turn;
  camera.m_pitch += m_pendingTurn.y * turn;
  camera.m_roll += m_pendingTurn.z * turn;

  // Half angles for the Hamilton product yaw * pitch * roll. Rebuilding from the angles each time
  // keeps rounding errors from piling up in the rotation.
  const float sy = std::sin(camera.m_yaw * 0.5f), cy = std::cos(camera.m_yaw * 0.5f);
  const float sp = std::sin(camera.m_pitch * 0.5f), cp = std::cos(camera.m_pitch * 0.5f);
  const float sr = std::sin(camera.m_roll * 0.5f), cr = std::cos(camera.m_roll * 0.5f);
  const Quaternion q{cr * cy * sp + sr * sy * cp, cr * sy * cp - sr * cy * sp, sr * cy * cp - cr * sy * sp,
                     cr * cy * cp + sr * sy * sp};
  const float r = FastReciprocalSqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  camera.m_rotation = {q.x * r, q.y * r, q.z * r, q.w * r};
  m_pendingMove = {};
  m_pendingTurn = {};
}

}  // namespace mrv
