/*
 * Turns a rotation about the vertical axis step by step, and intersects a line with a sphere.
 * Start or StartToYaw stores the start rotation and rate, TurnToYaw derives the target and step
 * count from them, and Step moves the blend on by one. TurnToward restarts the turn when the
 * offset to its target changes. Step returns a reference to a member, so later calls can change
 * the value.
 */
#include "client/camera/TurnController.h"

#include <cmath>

#include "core/math/ReciprocalSqrt.h"

namespace mrv {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

Quaternion HamiltonProduct(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

float QuaternionDot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

}  // namespace

float RotationYaw(const Quaternion& q) {
  const float s = 2.0f * (q.x * q.z + q.w * q.y);
  const float c = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  if (s == 0.0f && c == 0.0f) return 0.0f;
  return std::atan2(s, c);
}

float YawToward(const Vector3& position, const Vector3& target) {
  const Vector3 d = target - position;
  if (d.x == 0.0f && d.z == 0.0f) return 0.0f;
  return std::atan2(-d.x, -d.z);
}

void TurnController::TurnToYaw(float yaw) {
  // The difference is wrapped to (-pi, pi] to turn the short way: from yaw 3.0 to -3.0, -6.0
  // becomes about 0.283.
  float angle = yaw - RotationYaw(start_);
  while (angle > kPi) angle -= kTwoPi;
  while (angle <= -kPi) angle += kTwoPi;
  const float half = angle * 0.5f;
  // The yaw turn is the left factor, so it acts about the world's vertical axis after the start
  // rotation and keeps its tilt.
  target_ = HamiltonProduct({0.0f, std::sin(half), 0.0f, std::cos(half)}, start_);
  negative_ = angle < 0.0f;
  // The rate must be positive here. The count may be fractional: 0.25 radians at 0.1 a step is
  // 2.5, so Step blends at 0.4 and 0.8, then returns the target.
  stepCount_ = std::fabs(angle / rate_);
  step_ = 0;
  active_ = true;
}

void TurnController::Start(const Vector3& position, const Quaternion& rotation, const Vector3& targetPoint,
                           float rate) {
  start_ = rotation;
  rate_ = rate;
  if (!(rate > 0.0f)) {
    target_ = rotation;
    rate_ = 0.0f;
    return;
  }
  targetPoint_ = targetPoint;
  position_ = position;
  if (targetPoint == position) {
    target_ = rotation;
    return;
  }
  TurnToYaw(YawToward(position, targetPoint));
}

void TurnController::StartToYaw(const Quaternion& rotation, float rate, float yaw) {
  start_ = rotation;
  rate_ = rate;
  if (rate > 0.0f) {
    TurnToYaw(yaw);
  } else {
    target_ = rotation;
    rate_ = 0.0f;
  }
}

const Quaternion& TurnController::TurnToward(const Vector3& targetPoint, const Vector3& position,
                                             const Quaternion& rotation) {
  // Offsets are compared, not points: if both points move alike, the heading is unchanged and the
  // turn runs on.
  if (rate_ > 0.0f && !(targetPoint - position == targetPoint_ - position_)) {
    targetPoint_ = targetPoint;
    position_ = position;
    if (!(targetPoint == position)) {
      start_ = rotation;
      TurnToYaw(YawToward(position, targetPoint));
    }
  }
  return Step();
}

const Quaternion& TurnController::Step() {
  // With 2.5 steps the third call returns the target and the fourth clears active_.
  if (stepCount_ <= float(step_)) {
    active_ = false;
    return target_;
  }
  ++step_;
  const float t = float(step_) / stepCount_;
  if (t > 1.0f) {
    current_ = target_;
    return current_;
  }
  const float c = QuaternionDot(start_, target_);
  if (std::fabs(1.0f - c) < 0.000001f) {
    current_ = target_;
    return current_;
  }
  // q and -q are the same rotation; flipping the start when the dot product is negative keeps the
  // blend on the shorter arc.
  const Quaternion s = c < 0.0f ? Quaternion{-start_.x, -start_.y, -start_.z, -start_.w} : start_;
  const float u = 1.0f - t;
  const Quaternion b{u * s.x + t * target_.x, u * s.y + t * target_.y, u * s.z + t * target_.z,
                     u * s.w + t * target_.w};
  const float r = FastReciprocalSqrt(QuaternionDot(b, b));
  current_ = {b.x * r, b.y * r, b.z * r, b.w * r};
  return current_;
}

bool IntersectRaySphere(SphereIntersection& result, const Vector3d& origin, const Vector3d& direction,
                        const Vector3d& centre, double radius) {
  const Vector3d v = origin - centre;
  const double b = Dot(direction, v);
  const double disc = b * b + radius * radius - Dot(v, v);
  if (disc < 0.0) return false;
  // Nearly tangent: the two points would be less than 1/16 apart, so they are merged and second is
  // not written.
  if (disc < 0.0009765625) {
    result.first = origin - direction * b;
    result.count = 1;
    return true;
  }
  const double root = std::sqrt(disc);
  // Smaller distance first: from (0, 0, -5) along +z, a sphere of radius 3 about the origin gives
  // b = -5, root = 3 and distances 2 and 8.
  result.first = origin + direction * (-b - root);
  result.second = origin + direction * (root - b);
  result.count = 2;
  return true;
}

}  // namespace mrv
