/*
 * Drives the eye and the look-at point through two replaceable controllers, with m_controlMode
 * choosing how each is updated. Attaching, scripted moves, retargeting and path mode install or
 * re-aim controllers and set the mode; UpdateLookAt and UpdatePosition then act on it. A scripted
 * move started in follow mode parks the controller it replaces, and AttachToTarget can put it
 * back. Key steps feed two turn speeds that TurnByKeyboard spends on the anchored eye and lets
 * decay.
 */
#include "client/camera/OrbitCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/camera/AnchoredControllers.h"
#include "client/camera/CameraPayload.h"
#include "client/camera/PathControllers.h"
#include "client/camera/PointControllers.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// The quaternion takes half the angle, so the full turn is speed / 600 radians: a speed of 60
// turns by 0.1.
Quaterniond AxisTurn(const Vector3d& axis, double speed) {
  const double half = speed / 1200.0;
  const double s = std::sin(half);
  return Normalize(Quaterniond{axis.x * s, axis.y * s, axis.z * s, std::cos(half)});
}

// min(limit, trunc(v) with bit 0 cleared); the limit for a v past the int range or not a number.
int32_t EvenBelow(float v, int32_t limit) {
  if (!(v < 2147483648.0f)) return limit;
  // The lower clamp keeps the cast within the int range. 767.9 under a limit of 1000 gives 766,
  // but a limit that wins is returned as it is, even when odd.
  return std::min(limit, int32_t(std::max(v, -2147483648.0f)) & ~1);
}

// Moves one component toward its target, never past it.
double Approach(double current, double target, int32_t speed, int32_t rate) {
  // A fixed step plus rate thousandths of the distance left: from 0 to 1000 with speed 10 and rate
  // 50 the first step is 10 + 50 = 60. The min and max stop it at the target.
  const double d = target - current;
  if (d > 0.0) return std::min(current + speed + d * rate * 0.001, target);
  return std::max(current + d * rate * 0.001 - speed, target);
}

}  // namespace

OrbitCamera::OrbitCamera(EntityResolver resolver) : Camera(std::move(resolver)) {
  m_lookAtBlend = 1.0;
  m_positionBlend = 1.0;
  RotationFromAngles(m_defaultRotation, 1024, 8192, 0);
}

// The factor is pi / 360, halving and converting degrees at once: a field of view of 60 gives
// about 0.5236.
double OrbitCamera::GetHalfFovRadians() { return m_verticalFov * 0.008726646; }

double OrbitCamera::GetAspectRatio() {
  return m_viewport.height > 0 ? double(m_viewport.width) / double(m_viewport.height) : 1.0;
}

// Rewrites the eye offset with the stored distance, as SetTargetDistance does with the stored
// height, so the two setters can be called in either order.
void OrbitCamera::SetTargetHeight(int32_t height) {
  m_targetHeight = height;
  m_lookAtOffset = {0.0, double(height), 0.0};
  m_eyeOffset = {0.0, double(height), double(m_targetDistance)};
}

void OrbitCamera::SetTargetDistance(int32_t distance) {
  m_targetDistance = distance;
  m_eyeOffset = {0.0, double(m_targetHeight), double(distance)};
}

void OrbitCamera::SetMoveSettings(int32_t lookAtMinTurn, int32_t lookAtRate, int32_t positionSpeed,
                                  int32_t positionRate) {
  m_lookAtMinTurn = lookAtMinTurn;
  m_lookAtMoveRate = lookAtRate;
  m_positionMoveSpeed = positionSpeed;
  m_positionMoveRate = positionRate;
}

void OrbitCamera::SetViewportSize(int32_t height, int32_t width) {
  if (height <= 0 || width <= 0) return;
  const float h = float(height), w = float(width);
  // Fades from the minimum to the maximum field of view over heights 334 to 434; a height of 384
  // gives t = 50, halfway between them.
  const int32_t t = std::clamp(height - 334, 0, 100);
  m_verticalFov = m_minFov + (m_maxFov - m_minFov) * float(t) * 0.01f;
  m_horizontalFov = m_verticalFov * w / h;
  m_viewport = {width, height};
  if (m_fovLimitWide == -1.0f) return;
  // Too narrow: the horizontal angle is pinned and the vertical one follows from the aspect. If
  // that lands over 2 degrees from the limit, the limit is used and the viewport loses height
  // instead. With a minimum of 40, a limit of 50 and a 400 by 800 view, the vertical angle would
  // be 80, so it becomes 50 and the height 50 * 400 / 40 = 500.
  if (m_horizontalFov < m_minHorizontalFov) {
    m_horizontalFov = m_minHorizontalFov;
    m_verticalFov = m_minHorizontalFov * h / w;
    if (std::fabs(m_verticalFov - m_fovLimitNarrow) > 2.0f) {
      m_verticalFov = m_fovLimitNarrow;
      m_viewport.height = EvenBelow(m_fovLimitNarrow * w / m_minHorizontalFov, height);
    }
  }
  // The same for a view that is too wide, giving up width: with a maximum of 90, a limit of 30 and
  // a 1600 by 400 view, 22.5 becomes 30 and the width 400 * 90 / 30 = 1200.
  if (m_horizontalFov > m_maxHorizontalFov) {
    m_horizontalFov = m_maxHorizontalFov;
    m_verticalFov = h * m_maxHorizontalFov / w;
    if (std::fabs(m_verticalFov - m_fovLimitWide) > 2.0f) {
      m_verticalFov = m_fovLimitWide;
      m_viewport.width = EvenBelow(h * m_maxHorizontalFov / m_fovLimitWide, width);
    }
  }
}

// Accepts one step until TurnAxis clears the flag. Since half the old speed is kept, a step of 12
// on every frame gives 12, 18, 21 and so on toward 24.
void OrbitCamera::PitchStep(double step) {
  if (!CanTurn() || m_pitchKeyThisFrame) return;
  m_pitchSpeed = m_pitchSpeed * 0.5 + step;
  m_pitchKeyThisFrame = true;
}

void OrbitCamera::YawStep(double step) {
  if (!CanTurn() || m_yawKeyThisFrame) return;
  m_yawSpeed = m_yawSpeed * 0.5 + step;
  m_yawKeyThisFrame = true;
}

void OrbitCamera::ResetRotationSpeed() {
  m_pitchSpeed = m_yawSpeed = 0.0;
  m_pitchKeyThisFrame = false;
  m_yawKeyThisFrame = true;
}

// Reading clears the flag, but UpdatePosition raises it again on each update that still finds the
// path player finished.
bool OrbitCamera::TakePathFinished() {
  const bool finished = m_pathFinished;
  m_pathFinished = false;
  return finished;
}

// Handles the two channels separately: each takes back its parked controller if asked to and there
// is one, and otherwise has its anchored controller aimed at the target. Ends in follow mode with
// nothing parked or held, so callers that want another mode or a held target must set them
// afterwards.
void OrbitCamera::AttachToTarget(const std::shared_ptr<ICameraTarget>& target, bool usePending) {
  if (!target) return;
  const uint64_t now = uint64_t(FrameClock::NowMs());
  // The type number follows the controller put back.
  if (usePending && m_pendingLookAt) {
    m_lookAtController = m_pendingLookAt;
    m_lookAtType = m_pendingLookAtType;
  } else {
    auto* anchored = dynamic_cast<AnchoredLookAtController*>(m_lookAtController.get());
    // An anchored controller already on this target is left alone, so attaching again does not
    // disturb its offset.
    if (anchored == nullptr || anchored->GetTargetEntity() != target) {
      Vector3d offset = m_lookAtOffset;
      if (anchored != nullptr) {
        anchored->GetBasePoint(offset);
      } else if (m_enabled) {
        auto created = std::make_shared<AnchoredLookAtController>();
        anchored = created.get();
        m_lookAtController = std::move(created);
        m_lookAtType = kLookAtAnchored;
      }
      // With m_enabled clear a channel without an anchored controller stays as it is.
      if (anchored != nullptr) {
        anchored->m_active = true;
        anchored->m_anchor = {target->GetRefKind(), target->GetRefId(), target};
        anchored->m_offset = offset;
        anchored->m_rotateWithAnchor = false;
        anchored->m_level = target->GetRenderLevel();
      }
    }
  }
  if (usePending && m_pendingPosition) {
    m_positionController = m_pendingPosition;
    m_positionType = m_pendingPositionType;
  } else {
    AnchoredPositionController* anchored = AnchoredPosition();
    if (anchored == nullptr || anchored->GetTargetEntity() != target) {
      TimedTransition<3>::Value offset{m_eyeOffset.x, m_eyeOffset.y, m_eyeOffset.z};
      TimedTransition<4>::Value rotation{m_defaultRotation.x, m_defaultRotation.y, m_defaultRotation.z,
                                         m_defaultRotation.w};
      if (anchored != nullptr) {
        // Carries over the transition's targets, not its values in between, so a change still
        // under way ends where it was heading.
        offset = anchored->m_offset.target;
        rotation = anchored->m_rotation.target;
      } else {
        SetPositionControllerType(kPositionAnchored, false);
        anchored = AnchoredPosition();
      }
      // Tested again because the type change may not have produced an anchored controller.
      if (anchored != nullptr) {
        anchored->m_active = true;
        anchored->m_anchor = {target->GetRefKind(), target->GetRefId(), target};
        anchored->m_anglesSet = false;
        anchored->m_followAnchorYaw = false;
        anchored->m_storedValue = 200;
        anchored->m_transitionDuration = 100;
        anchored->m_level = target->GetRenderLevel();
        anchored->m_offset.SetTarget(offset, anchored->m_transitionDuration, now);
        anchored->m_rotation.SetTarget(rotation, anchored->m_transitionDuration, now);
      }
    }
  }
  // Dropped even when usePending is false, so a controller parked before this attach cannot return
  // in a later one.
  m_pendingPosition.reset();
  m_pendingLookAt.reset();
  m_pendingPositionType = m_pendingLookAtType = -1;
  m_heldTarget.reset();
  m_controlMode = kModeFollow;
}

namespace {

// A move target as the controllers keep it: each coordinate through single precision.
Vector3d MoveTarget(int32_t x, int32_t y, int32_t z) { return {double(float(x)), double(float(y)), double(float(z))}; }

}  // namespace

// Takes its coordinates in the order x, z, y. Starts a scripted move of the eye, which
// UpdatePosition then carries out step by step with the speed and rate stored here.
void OrbitCamera::MovePositionToTarget(int32_t x, int32_t z, int32_t y, int32_t speed, int32_t rate, bool force,
                                       const Vector3d& currentEye) {
  if (!HasTargets()) return;
  // Parks only from follow mode; a further scripted move would otherwise overwrite the parked
  // controller with the point controller of the move before.
  if (m_controlMode == kModeFollow) {
    m_pendingPosition = m_positionController;
    m_pendingPositionType = m_positionType;
  }
  if (m_positionType != kPositionPoint && (force || m_enabled)) {
    m_positionController = std::make_shared<PointPositionController>();
    m_positionType = kPositionPoint;
  }
  auto* point = dynamic_cast<PointPositionController*>(m_positionController.get());
  if (point == nullptr) return;
  point->m_active = true;
  point->m_target = MoveTarget(x, y, z);
  if (point->m_level == -1) {
    point->m_current = point->m_target;
    point->m_velocity = {};
  }
  point->m_level = 0;
  // Jumps at once only with force and a rate of at least 100. Otherwise the move starts from the
  // eye passed in, though at such a rate UpdatePosition still reaches the target in one update.
  point->m_current = rate >= 100 && force ? point->m_target : currentEye;
  m_positionMoveSpeed = speed;
  m_positionMoveRate = rate;
  m_controlMode = kModeScriptedMove;
}

// The look-at half of a scripted move, with the same x, z, y order and the same parking rule. Here
// a rate of 100 or more jumps without needing force.
void OrbitCamera::MoveLookAtToTarget(int32_t x, int32_t z, int32_t y, int32_t minTurn, int32_t rate, bool force,
                                     const Vector3d& currentLookAt) {
  if (!HasTargets()) return;
  if (m_controlMode == kModeFollow) {
    m_pendingLookAt = m_lookAtController;
    m_pendingLookAtType = m_lookAtType;
  }
  if (m_lookAtType != kLookAtPoint && (force || m_enabled)) {
    m_lookAtController = std::make_shared<PointLookAtController>();
    m_lookAtType = kLookAtPoint;
  }
  auto* point = dynamic_cast<PointLookAtController*>(m_lookAtController.get());
  if (point == nullptr) return;
  point->m_active = true;
  point->m_target = MoveTarget(x, y, z);
  if (point->m_level == -1) {
    point->m_move = point->m_current = point->m_target;
    point->m_velocity = {};
  }
  point->m_level = 0;
  point->m_move = rate >= 100 ? point->m_target : currentLookAt;
  m_lookAtMinTurn = minTurn;
  m_lookAtMoveRate = rate;
  m_controlMode = kModeScriptedMove;
}

// Reads the eye and look-at points before AttachToTarget swaps the controllers, then writes them
// into the new ones, so the view starts from where it was. The mode is set last because
// AttachToTarget sets follow; the updates return it to follow once the transition is over.
void OrbitCamera::RetargetTo(const std::shared_ptr<ICameraTarget>& target, uint64_t now) {
  if (!HasTargets() || !target) return;
  m_positionController->GetPositionAt(m_retargetPosition, now);
  m_lookAtController->GetLookAtPoint(m_retargetLookAt);
  StartTransition(m_retargetPosition, m_retargetLookAt, now, 2000);
  AttachToTarget(target, true);
  if (m_positionController) m_positionController->SetCurrentPoint(m_retargetPosition);
  if (m_lookAtController) {
    m_lookAtController->SetCurrentPoint(m_retargetLookAt);
    if (auto* point = dynamic_cast<PointLookAtController*>(m_lookAtController.get())) point->m_move = m_retargetLookAt;
  }
  m_controlMode = kModeRetarget;
}

// Differs from RetargetTo in leaving parked controllers unused and in its mode, which the updates
// here do not turn back to follow. The held target is stored after AttachToTarget, which clears
// it.
void OrbitCamera::RetargetAndHold(const std::shared_ptr<ICameraTarget>& target, uint64_t now) {
  if (!HasTargets() || !target) return;
  m_positionController->GetPositionAt(m_retargetPosition, now);
  m_lookAtController->GetLookAtPoint(m_retargetLookAt);
  StartTransition(m_retargetPosition, m_retargetLookAt, now, 2000);
  AttachToTarget(target, false);
  m_heldTarget = target;
  m_controlMode = kModeHeldTarget;
}

// Replaces both channels together; a and b go to the position leg, c and d to the look-at leg. The
// controllers it replaces are not parked here.
void OrbitCamera::StartPathMode(const CameraPath& positionPath, const CameraPath& lookAtPath, double a, double b,
                                double c, double d) {
  auto position = std::make_shared<PathPositionController>(kPositionPathParameterRamp);
  position->m_player.AddLeg(positionPath, a, b);
  auto lookAt = std::make_shared<PathLookAtController>(kLookAtPathParameterRamp);
  lookAt->m_player.AddLeg(lookAtPath, c, d);
  m_positionController = std::move(position);
  m_positionType = kPositionPathParameterRamp;
  m_lookAtController = std::move(lookAt);
  m_lookAtType = kLookAtPathParameterRamp;
  m_controlMode = kModePath;
}

void OrbitCamera::AddShake(int32_t id, int32_t a, int32_t b, int32_t c, int32_t d) {
  SetEffect(std::make_shared<CameraShake>(id, float(a), float(b), float(c), float(d)));
}

// Needs a look-at controller, since it is dereferenced untested. Path controllers are updated
// directly in whatever mode they are found; a scripted move turns the look-at point as seen from
// the eye, and the other modes use the base camera's update.
void OrbitCamera::UpdateLookAt(uint64_t now, const Quaterniond& frameRotation, float dt) {
  ILookAtController& c = *m_lookAtController;
  const bool path = dynamic_cast<PathLookAtController*>(&c) != nullptr ||
                    dynamic_cast<PathSyncedLookAtController*>(&c) != nullptr;
  if (m_controlMode == kModePath || path) {
    c.UpdateDirect(m_lookAtMaxSpeed, m_lookAtAcceleration, dt);
    return;
  }
  Vector3d* points[4];
  if (!c.GetTrackPoints(points)) return;
  if (m_controlMode != kModeScriptedMove) {
    Camera::UpdateLookAt(now, frameRotation, dt);
    if (m_controlMode == kModeRetarget && !m_transitionActive) m_controlMode = kModeFollow;
    return;
  }
  Vector3d* eyePoints[3];
  // The turn is measured from the eye's current point, so without the eye's track points the
  // look-at stays put.
  if (!m_positionController || !m_positionController->GetTrackPoints(eyePoints, m_positionBlend)) return;
  MoveLookAtPoint(*points[0], *points[1], *points[2], *eyePoints[0]);
}

void OrbitCamera::MoveLookAtPoint(Vector3d& move, Vector3d& current, const Vector3d& target,
                                  const Vector3d& eye) const {
  if (m_lookAtMoveRate >= 100) {
    move = target;
  } else if (!(move == target)) {
    // The step is an angle: rate thousandths of the angle left plus a minimum in 2048ths of a
    // turn. With theta 1.0, rate 50 and minimum 4 it is 0.05 + 0.0123 = 0.0623, so the point
    // covers 6.23% of the straight line to the target.
    const double theta = std::acos(Dot(Normalize(move - eye), Normalize(target - eye)));
    const double step = m_lookAtMoveRate * 0.001 * theta + AngleUnitsToRadians(int32_t(uint32_t(m_lookAtMinTurn) * 8u));
    // Rounding can push the dot product past 1, where acos gives NaN; that case goes straight to
    // the target.
    if (step >= theta || std::isnan(step)) {
      move = target;
    } else {
      move += (target - move) * (step / theta);
    }
  }
  // The look-down angle stays within 22.5 to 67.5 degrees.
  current = move;
  // Only current is corrected; move keeps its unlimited value, so the next step continues from
  // there. The factors are the tangents of the two limits: at a horizontal distance of 100 the
  // point lies 41.4 to 241.4 below the eye.
  const double dx = current.x - eye.x, dz = current.z - eye.z;
  const double h = std::sqrt(dx * dx + dz * dz);
  const double alpha = std::atan((eye.y - current.y) / h);
  if (alpha < 0.39269909) {
    current.y = eye.y - h * 0.4142135751758648;
  } else if (alpha > 1.1780972) {
    // Straight below the eye no height would give a smaller angle, so the point shifts along z
    // instead: 100 below the eye it moves 41.4 aside, which is 67.5 degrees.
    if (h == 0.0) {
      current.z = eye.z - (current.y - eye.y) * 0.4142136100914581;
    } else {
      current.y = eye.y - h * 2.4142135827301394;
    }
  }
}

// Acts only on an anchored eye in follow or held-target mode; elsewhere the speeds neither turn
// the eye nor decay.
void OrbitCamera::TurnByKeyboard(uint64_t now) {
  AnchoredPositionController* anchored = AnchoredPosition();
  if (anchored == nullptr || !HasTargets() ||
      (m_controlMode != kModeFollow && m_controlMode != kModeHeldTarget)) {
    return;
  }
  TurnAxis(*anchored, {0.0, 1.0, 0.0}, m_yawSpeed, m_yawKeyThisFrame, now);
  // Read after the yaw turn, so the sideways axis for the pitch takes in what that turn did to the
  // target rotation.
  const TimedTransition<4>::Value& r = anchored->m_rotation.target;
  TurnAxis(*anchored, Rotate({1.0, 0.0, 0.0}, Quaterniond{r[0], r[1], r[2], r[3]}), m_pitchSpeed, m_pitchKeyThisFrame,
           now);
}

// Applies one frame of turn, then decays the speed. After a single step of 12 the frames turn by
// 12, 12, 6, 3 and 1.5; the next half, 0.75, is below 1 and becomes 0.
void OrbitCamera::TurnAxis(AnchoredPositionController& anchored, const Vector3d& axis, double& speed, bool& keyThisFrame,
                           uint64_t now) {
  if (speed == 0.0) {
    keyThisFrame = false;
    return;
  }
  ApplyOrbitTurn(anchored, AxisTurn(axis, speed), now);
  // The frame of the step keeps its speed; after that it halves until it is below 1.
  if (keyThisFrame) {
    keyThisFrame = false;
  } else {
    speed *= 0.5;
    if (std::fabs(speed) < 1.0) speed = 0.0;
  }
}

// Derives the eye's distance from the viewport height and the pitch, replacing the z of the eye
// offset. With zoom limits 256 and 512, a height of 384 gives zoom 384.
void OrbitCamera::Zoom(int32_t viewportHeight, uint64_t now) {
  AnchoredPositionController* anchored = AnchoredPosition();
  if (anchored == nullptr) return;
  const int32_t t = std::clamp(viewportHeight - 334, 0, 100);
  const int64_t zoom = m_zoomMin + (int64_t(m_zoomMax) - m_zoomMin) * t / 100;
  double pitch = anchored->GetPitch();
  // Brings the pitch into 0 to 2 pi, since a negative one would shorten the distance below its
  // base of 2400.
  if (pitch < 0.0) pitch += 2.0 * std::numbers::pi;
  // Converts radians to 16384ths of a turn and the shift to 2048ths: 0.4 gives 1043, then 130. The
  // distance is then (130 * 12 + 2400) * 384 / 256 = 5940, with 64-bit products to avoid overflow.
  const int32_t p = int32_t(float(pitch) * 2607.5945f) >> 3;
  const int32_t distance = int32_t((int64_t(p) * 12 + 2400) * zoom / 256);
  anchored->m_offset.SetTarget({m_eyeOffset.x, m_eyeOffset.y, double(distance)}, 0, now);
}

// Direct controllers and path mode return early, without keyboard turn or zoom. Otherwise the
// keyboard turn comes before the track points are read, so the base update works with this frame's
// turn, and the zoom sets its distance after that update.
void OrbitCamera::UpdatePosition(uint64_t now, const CameraGround* world, const CameraGround* squareGrid,
                                 const Quaterniond& frameRotation, int32_t viewportHeight, int32_t viewportWidth,
                                 float dt) {
  if (!m_positionController) return;
  IPositionController& c = *m_positionController;
  if (m_controlMode == kModePath || c.IsDirect()) {
    c.UpdateDirect(m_positionMaxSpeed, m_positionAcceleration, dt);
    if (auto* path = dynamic_cast<PathPositionController*>(&c); path && path->m_player.IsFinished()) {
      m_pathFinished = true;
    }
    return;
  }
  TurnByKeyboard(now);
  Vector3d* points[3];
  if (c.GetTrackPoints(points, m_positionBlend)) {
    if (m_controlMode == kModeScriptedMove) {
      Vector3d& current = *points[0];
      const Vector3d& target = *points[1];
      // Each axis approaches on its own, so they may arrive at different times and the route need
      // not be straight. The step is per update and does not use dt.
      if (m_positionMoveRate >= 100) {
        current = target;
      } else {
        current.x = Approach(current.x, target.x, m_positionMoveSpeed, m_positionMoveRate);
        current.y = Approach(current.y, target.y, m_positionMoveSpeed, m_positionMoveRate);
        current.z = Approach(current.z, target.z, m_positionMoveSpeed, m_positionMoveRate);
      }
      return;
    }
    Camera::UpdatePosition(now, world, squareGrid, frameRotation, viewportHeight, viewportWidth, dt);
    if (m_controlMode == kModeRetarget && !m_transitionActive) m_controlMode = kModeFollow;
  }
  if (m_controlMode == kModeFollow || m_controlMode == kModeHeldTarget || m_controlMode == kModeRetarget) {
    Zoom(viewportHeight, now);
  }
}

}  // namespace mrv
