// Smooth turns about the vertical axis: a start rotation is blended toward a target yaw in steps
// of a fixed angle, one step per entity update. Main thread only.
#pragma once

#include <cstdint>

#include "core/math/DoubleVector.h"
#include "core/math/Vector.h"

namespace mrv {

// Heading of the rotation's +z axis in the horizontal plane: 0 along +z, a quarter turn along +x.
float RotationYaw(const Quaternion& q);
// Heading of the direction from the target point to the position; 0 when the target is straight
// above or below.
float YawToward(const Vector3& position, const Vector3& target);

class TurnController {
 public:
  // Turns the rotation toward the yaw the target point defines, at `rate` radians a step.
  void Start(const Vector3& position, const Quaternion& rotation, const Vector3& targetPoint, float rate);
  void StartToYaw(const Quaternion& rotation, float rate, float yaw);
  // A new target yaw for the stored start rotation and rate.
  void TurnToYaw(float yaw);
  // Follows a target that may move, then takes one step.
  const Quaternion& TurnToward(const Vector3& targetPoint, const Vector3& position, const Quaternion& rotation);
  // One step of the turn: the blended rotation, or the target once the turn has ended.
  const Quaternion& Step();
  float GetTargetYaw() const { return RotationYaw(target_); }

  bool IsActive() const { return active_; }
  bool IsNegative() const { return negative_; }
  float StepCount() const { return stepCount_; }
  int32_t StepIndex() const { return step_; }
  float Rate() const { return rate_; }
  const Quaternion& TargetRotation() const { return target_; }
  const Quaternion& CurrentRotation() const { return current_; }

 private:
  bool active_ = false;
  Quaternion current_;
  Quaternion start_;
  Quaternion target_;
  float stepCount_ = 0.0f;
  int32_t step_ = 0;
  float rate_ = 0.0f;
  bool negative_ = false;
  Vector3 position_;
  Vector3 targetPoint_;
};

struct SphereIntersection {
  Vector3d first;
  Vector3d second;
  int32_t count = 0;
};

// Where the line through `origin` along the unit `direction` meets the sphere; both ways along the
// line. False, with `result` untouched, when it misses.
bool IntersectRaySphere(SphereIntersection& result, const Vector3d& origin, const Vector3d& direction,
                        const Vector3d& centre, double radius);

}  // namespace mrv
