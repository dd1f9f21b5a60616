/*
 * Turns two interchangeable controllers, one for the look-at point and one for the eye, into a
 * view matrix. Setters and scripted calls change the controllers' targets; Update then moves the
 * current points toward them, by smoothing or along a timed transition, and GetViewMatrix reads
 * the result and lets the effects alter it. Within Update the look-at channel goes first, then
 * ground avoidance, then the eye. Both channels share one transition flag, and most queries return
 * false until the controllers they need are active.
 */
#include "client/camera/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/camera/AnchoredControllers.h"
#include "client/camera/CameraPayload.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/PathControllers.h"
#include "client/camera/PointControllers.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

constexpr Vector3d kAxisX{1.0, 0.0, 0.0};
constexpr Vector3d kAxisY{0.0, 1.0, 0.0};
constexpr Vector3d kAxisZ{0.0, 0.0, 1.0};
constexpr double kTwoPi = 6.283185307;

// The axis must have unit length, or the result is not a unit quaternion and Inverse below no
// longer undoes it.
Quaterniond AxisAngle(const Vector3d& axis, double radians) {
  const double s = std::sin(radians / 2.0);
  return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2.0)};
}

// The conjugate equals the inverse just for unit quaternions, so callers must pass a normalised
// rotation.
Quaterniond Inverse(const Quaterniond& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Reads the rotation the orbit is heading for, not the one reached so far, so turns made in quick
// succession add up instead of starting again from a half-finished blend.
Quaterniond OrbitRotationOf(const AnchoredPositionController& c) {
  return {c.m_rotation.target[0], c.m_rotation.target[1], c.m_rotation.target[2], c.m_rotation.target[3]};
}

void SetOrbitTarget(AnchoredPositionController& c, const Quaterniond& q, uint64_t now) {
  c.m_rotation.SetTarget({q.x, q.y, q.z, q.w}, c.m_transitionDuration, now);
}

// Radians in [0, 2pi) to 2048ths, truncated.
int32_t To2048ths(double radians) {
  // Converting NaN or infinity to an integer is undefined, so both become 0. Otherwise 1.0 rad
  // gives 2607 units of 16384 to the turn, and the shift makes that 325 of 2048. The modulo brings
  // a full turn back to 0.
  if (!std::isfinite(radians)) return 0;
  return (int32_t(radians * 2607.5945876921437) % 16384) >> 3;
}

// Pitch of forward f in radians, in [0, 2pi).
double PitchOf(const Vector3d& f) {
  // The clamp keeps a forward vector slightly longer than 1 inside the domain of acos. A level
  // vector gives about 0, y = 0.5 gives 0.5236, and y = -0.5 would give -0.5236, so it is wrapped
  // to 5.7596.
  const double a = std::acos(std::clamp(f.y, -1.0, 1.0));
  double pitch = 1.570796327 - a;
  if (pitch < 0.0) pitch = 7.853981634 - a;
  return std::fmod(pitch, kTwoPi);
}

// A world coordinate as an int; false when it has none.
bool ToWorldInt(double v, int32_t& out) {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected along
  // with values too large for the cast.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
  out = int32_t(v);
  return true;
}

// These two kinds are advanced through UpdateDirect, so UpdateLookAt must pick them out before it
// asks for track points.
bool IsPathLookAt(ILookAtController* c) {
  return dynamic_cast<PathLookAtController*>(c) != nullptr || dynamic_cast<PathSyncedLookAtController*>(c) != nullptr;
}

// The point as floats when the query answered.
bool Narrowed(bool answered, const Vector3d& point, Vector3& out) {
  // On failure out keeps its earlier value, as it does in the double versions of these queries.
  if (answered) out = point.ToFloat();
  return answered;
}

// The velocity is cleared too; otherwise the old motion would carry the point past its target as
// soon as the target moved again.
void Snap(Vector3d& current, const Vector3d& target, Vector3d& velocity) {
  current = target;
  velocity = {};
}

// The ground height under eye; false when none is available. The query level is lifted one
// level over a bridge tile when lift is set.
bool GroundUnder(const CameraGround& world, const CameraGround* squareGrid, int32_t level, bool lift,
                 const Vector3d& eye, bool flag, int32_t& height) {
  int32_t x = 0, z = 0;
  if (!ToWorldInt(eye.x, x) || !ToWorldInt(eye.z, z)) return false;
  if (lift) {
    // The bridge flag is read from level 1 whatever level is being queried. The sign test has to
    // come first: -1 means no tile, and with every bit set it would otherwise look like a bridge.
    const int32_t flags = TileFlagsAt(squareGrid, 1, eye.x, eye.z);
    if (flags >= 0 && (flags & CameraGround::kBridgeTileFlag) != 0) ++level;
  }
  return world.GetGroundHeightAt(height, level, x, z, 1, flag) == GroundHeightStatus::kAvailable;
}

}  // namespace

int32_t TileFlagsAt(const CameraGround* grid, int32_t level, double x, double z) {
  SquareRange range;
  int32_t ix = 0, iz = 0;
  if (grid == nullptr || !grid->GetSquareRange(range) || !ToWorldInt(x, ix) || !ToWorldInt(z, iz)) return -1;
  // A square spans 32768 units and holds 64 by 64 tiles of 512. For x = 40000 the square is 40000
  // >> 15 = 1 and the tile is (40000 >> 9) & 63 = 78 & 63 = 14. The right shift rounds down, so x
  // = -1 falls in square -1, tile 63.
  const int32_t sx = ix >> 15, sz = iz >> 15;
  if (sx < range.firstX || sx > range.lastX || sz < range.firstZ || sz > range.lastZ) return -1;
  return grid->GetTileFlags(sx, sz, level, (ix >> 9) & 63, (iz >> 9) & 63);
}

// ---- Effect map ----

std::vector<CameraEffectMap::Entry>::iterator CameraEffectMap::LowerBound(int32_t id) {
  // The search relies on m_entries being sorted by id, which GetOrInsert and Remove both preserve.
  return std::lower_bound(m_entries.begin(), m_entries.end(), id,
                          [](const Entry& e, int32_t key) { return e.id < key; });
}

std::shared_ptr<ICameraEffect>& CameraEffectMap::GetOrInsert(int32_t id) {
  auto it = LowerBound(id);
  // Inserting at the lower bound keeps the order and prevents duplicate ids. A new entry starts
  // with a null effect, and the caller must fill it before the next frame because Update and
  // GetViewMatrix dereference entries unchecked. The returned reference points into the vector, so
  // a later insert or removal can invalidate it.
  if (it == m_entries.end() || it->id != id) it = m_entries.insert(it, Entry{id, nullptr});
  return it->effect;
}

ICameraEffect* CameraEffectMap::Find(int32_t id) const {
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                             [](const Entry& e, int32_t key) { return e.id < key; });
  // The pointer is borrowed: the map keeps its share of the ownership, so don't hold the pointer
  // beyond the entry's removal or replacement.
  return it != m_entries.end() && it->id == id ? it->effect.get() : nullptr;
}

bool CameraEffectMap::Remove(int32_t id) {
  auto it = LowerBound(id);
  if (it == m_entries.end() || it->id != id) return false;
  m_entries.erase(it);
  return true;
}

// ---- Angles and matrices ----

void RotationFromAngles(Quaterniond& out, int32_t pitch, int32_t yaw, int32_t roll) {
  // The order matters: yaw about the world's Y axis, then pitch about the X axis as yaw has turned
  // it, then roll about the Z axis as both have turned it. Each later turn multiplies on the left
  // because its axis is already given in world space.
  const double p = AngleUnitsToRadians(pitch), y = AngleUnitsToRadians(yaw), r = AngleUnitsToRadians(roll);
  Quaterniond q{0.0, std::sin(y / 2.0), 0.0, std::cos(y / 2.0)};
  // A positive pitch tilts the turned Z axis up, the way the orbit angles, the pitch limits and the
  // zoom read it: the eye, on that axis, then sits above its target.
  q = Multiply(AxisAngle(Rotate(kAxisX, q), -p), q);
  if (roll != 0) q = Multiply(AxisAngle(Rotate(kAxisZ, q), r), q);
  out = q;
}

void RotationFromAngles2048(Quaterniond& out, int32_t pitch, int32_t yaw, int32_t roll) {
  // Each 2048th is eight of the finer units, so 512 becomes 4096. Shifting as unsigned makes
  // negative angles wrap cleanly: -1 becomes -8.
  RotationFromAngles(out, int32_t(uint32_t(pitch) << 3), int32_t(uint32_t(yaw) << 3), int32_t(uint32_t(roll) << 3));
}

void AnglesFromRotation(int32_t& outPitch, int32_t& outYaw, const Quaterniond& q) {
  // The angles come from the forward axis alone, so any roll in q is lost, and a q that points
  // straight up or down has no meaningful yaw.
  const Vector3d f = Rotate(kAxisZ, q);
  double yaw = std::atan2(f.x, f.z);
  if (yaw < 0.0) yaw += kTwoPi;
  outPitch = To2048ths(PitchOf(f));
  outYaw = To2048ths(std::fmod(yaw, kTwoPi));
}

void ComputeLookAtMatrix(Matrix4x4& out, const Vector3d& eye, const Vector3d& target, const Vector3d& up) {
  const Vector3d f = Normalize(target - eye);
  // The cross product vanishes when up is parallel to f, so the caller must supply an up vector
  // that is not; GetViewMatrix switches axes for that case.
  const Vector3d r = Normalize(Cross(up, f));
  const Vector3d u = Normalize(Cross(f, r));
  // The axes fill the columns and the translation the last row, for row vectors: the eye itself
  // maps to r.eye - r.eye = 0 on each axis. The dot products are taken in double and narrowed
  // last, which keeps precision far from the origin.
  const double rows[16] = {r.x, u.x, f.x, 0.0, r.y, u.y, f.y, 0.0, r.z, u.z, f.z, 0.0,
                           -Dot(r, eye), -Dot(u, eye), -Dot(f, eye), 1.0};
  for (int i = 0; i < 16; ++i) out.m[i] = float(rows[i]);
}

// ---- Smoothing ----

Vector3d AxisApproachStep(const Vector3d& velocity, const Vector3d& acceleration, const Vector3d& maxSpeed,
                          const Vector3d& delta, double dt) {
  Vector3d v = velocity;
  double* vs[3] = {&v.x, &v.y, &v.z};
  const double as[3] = {acceleration.x, acceleration.y, acceleration.z};
  const double ms[3] = {maxSpeed.x, maxSpeed.y, maxSpeed.z};
  const double ds[3] = {delta.x, delta.y, delta.z};
  for (int i = 0; i < 3; ++i) {
    double& vi = *vs[i];
    // The left side is the distance needed to stop, v * v / 2a. With v = 10 and a = 5 that is 10:
    // a remaining distance of 8 means braking, so after dt = 0.1 v is 9.5, while a distance of 12
    // means speeding up to 10.5 if maxSpeed allows.
    if (vi * vi / (2.0 * as[i]) > std::fabs(ds[i])) {
      if (ds[i] >= 0.0) {
        vi -= as[i] * dt;
        // Braking stops at zero rather than reversing. A velocity pointing away from the target
        // ends here as well when its stopping distance is too long, and is cancelled in one step.
        if (vi < 0.0) vi = 0.0;
      } else {
        vi += as[i] * dt;
        if (vi > 0.0) vi = 0.0;
      }
    } else if (std::fabs(vi) < ms[i]) {
      if (ds[i] >= 0.0) {
        vi += as[i] * dt;
        if (vi > ms[i]) vi = ms[i];
      } else {
        vi -= as[i] * dt;
        if (vi < -ms[i]) vi = -ms[i];
      }
    }
  }
  return v;
}

void SmoothChannel(int32_t mode, Vector3d& current, const Vector3d& target, Vector3d& velocity,
                   const Quaterniond& frameRotation, const ChannelParameters& channel,
                   const SmoothingSettings& settings, double dt) {
  // Updates one channel's current point and velocity in place. With the point already on target
  // there is nothing to do, and velocity is left untouched. A mode other than 0, 1 or 2 leaves
  // both as they are.
  if (current == target) return;
  const Vector3d delta = target - current;
  const bool bounded = settings.maxFollowDistance > 0;
  if (mode == 0) {
    // An infinite x acceleration switches smoothing off. A zero or negative maxFollowDistance
    // switches off the distance limit, so the point may then lag by any amount.
    if (channel.acceleration.x == INFINITY || (bounded && Length(delta) > settings.maxFollowDistance)) {
      Snap(current, target, velocity);
      return;
    }
    const Vector3d v = AxisApproachStep(velocity, channel.acceleration, channel.maxSpeed, delta, dt);
    // Taking 80% of the change softens the start and stop: from 10 toward a step result of 10.5
    // the velocity becomes 10.4.
    velocity += (v - velocity) * 0.8;
    // Both the distance and the speed must be small, so a point passing fast through its target
    // isn't stopped dead there.
    if (Length(delta) < settings.snapDistance && Length(velocity) < settings.snapDistance) {
      Snap(current, target, velocity);
      return;
    }
    current += velocity * dt;
  } else if (mode == 1) {
    const Quaterniond inverse = Inverse(frameRotation);
    // Distance and velocity are turned into the rotated frame so that the per-axis limits act
    // along its axes; the new velocity is turned back before it is blended and applied.
    const Vector3d d = Rotate(delta, frameRotation);
    const Vector3d vf = Rotate(velocity, frameRotation);
    if (channel.acceleration.x == INFINITY) {
      Snap(current, target, velocity);
      return;
    }
    const double dist = Length(d);
    // Unlike mode 0, closeness alone is enough to snap here, whatever the speed.
    if (dist < settings.snapDistance || (bounded && dist > settings.maxFollowDistance)) {
      Snap(current, target, velocity);
      return;
    }
    Vector3d a = channel.acceleration;
    // Acceleration grows with distance: at 100 with a reference of 200 and a scale of 1 it is
    // halved. A reference of zero or less turns this off, which also avoids dividing by zero.
    if (settings.accelReferenceDistance > 0) a = a * (dist / settings.accelReferenceDistance * settings.accelScale);
    const Vector3d v = Rotate(AxisApproachStep(vf, a, channel.maxSpeed, d, dt), inverse);
    velocity += (v - velocity) * 0.8;
    current += velocity * dt;
  } else if (mode == 2) {
    const Vector3d& k = channel.spring;
    if (k.x == INFINITY) {
      Snap(current, target, velocity);
      return;
    }
    const Vector3d d = Rotate(delta, frameRotation);
    const double dist = Length(d);
    if (dist < settings.springSnapDistance || (bounded && dist > settings.maxFollowDistance)) {
      Snap(current, target, velocity);
      return;
    }
    // With dt = 0.02 this is 0.02, so a distance of 100 and a spring constant of 1 add 2 to the
    // velocity on that axis.
    const double pull = 50.0 * dt * dt;
    Vector3d u = Rotate(velocity, frameRotation) + Vector3d{d.x * k.x, d.y * k.y, d.z * k.z} * pull;
    // A factor of 1 or less means no damping and keeps the square root's argument positive. With a
    // factor of 2 and dt = 0.02, damp is 1 and the divisor 2, so the velocity is halved in that
    // frame.
    if (channel.springFactor > 1.0) {
      const double damp = 50.0 * dt * std::sqrt(channel.springFactor - 1.0);
      const double divisor = 1.0 + damp * damp;
      u = {u.x / divisor, u.y / divisor, u.z / divisor};
    }
    velocity = Rotate(u, Inverse(frameRotation));
    const Vector3d step = velocity * dt;
    // A step longer than the remaining distance would overshoot, so the point lands on the target
    // instead. This keeps the spring from swinging wildly on a long frame.
    if (Length(step) > dist) {
      Snap(current, target, velocity);
      return;
    }
    current += step;
  }
}

void ApplyOrbitTurn(AnchoredPositionController& controller, const Quaterniond& turn, uint64_t now) {
  const Quaterniond r = Multiply(turn, OrbitRotationOf(controller));
  if (controller.m_pitchLimited) {
    const int32_t pitch = To2048ths(PitchOf(Rotate(kAxisZ, r)));
    // In 2048ths these limits are 22.5 and 67.5 degrees. A turn that would leave the range is
    // refused whole, its yaw part included, rather than cut back to the limit. Downward pitches
    // wrap to values near 2048 and are refused by the upper test.
    if (pitch < 128 || pitch > 384) return;
  }
  // Normalising at each turn stops rounding errors from building up over many products. The held
  // angles are not updated here; GetOrbitAngles notices the difference and drops them.
  SetOrbitTarget(controller, Normalize(r), now);
}

// ---- Camera ----

Camera::Camera(EntityResolver resolver) : m_entityResolver(std::move(resolver)) {}

bool Camera::LookAtActive() { return m_lookAtController && m_lookAtController->IsActive(); }
bool Camera::PositionActive() { return m_positionController && m_positionController->IsActive(); }
bool Camera::HasTargets() { return LookAtActive() && PositionActive(); }

AnchoredPositionController* Camera::AnchoredPosition() const {
  // Null means either that there is no controller or that it is of another kind, since
  // dynamic_cast passes a null pointer through.
  return dynamic_cast<AnchoredPositionController*>(m_positionController.get());
}

ChannelParameters Camera::LookAtParameters() const {
  return {m_lookAtAcceleration, m_lookAtMaxSpeed, m_lookAtSpring, m_lookAtSpringFactor};
}

ChannelParameters Camera::PositionParameters() const {
  return {m_positionAcceleration, m_positionMaxSpeed, m_positionSpring, m_positionSpringFactor};
}

SmoothingSettings Camera::Smoothing() const {
  return {m_maxFollowDistance, m_snapDistance, m_springSnapDistance, m_accelReferenceDistance, m_accelScale};
}

void Camera::SetFovLimits(float wide, float narrow, float minHorizontal, float maxHorizontal) {
  // A wide limit of 0 replaces the whole set with -1, so the other three arguments are ignored.
  if (wide == 0.0f) wide = narrow = minHorizontal = maxHorizontal = -1.0f;
  m_fovLimitWide = wide;
  m_fovLimitNarrow = narrow;
  m_minHorizontalFov = minHorizontal;
  m_maxHorizontalFov = maxHorizontal;
}

void Camera::SetSmoothingSettings(const SmoothingSettings& s) {
  m_maxFollowDistance = s.maxFollowDistance;
  m_snapDistance = s.snapDistance;
  m_springSnapDistance = s.springSnapDistance;
  m_accelReferenceDistance = s.accelReferenceDistance;
  m_accelScale = s.accelScale;
}

void Camera::SetSpring(const Vector3d& spring, double factor) {
  SetLookAtSpring(spring, factor);
  SetPositionSpring(spring, factor);
}

void Camera::SetLookAtSpring(const Vector3d& spring, double factor) {
  m_lookAtSpring = spring;
  m_lookAtSpringFactor = factor;
}

void Camera::SetPositionSpring(const Vector3d& spring, double factor) {
  m_positionSpring = spring;
  m_positionSpringFactor = factor;
}

// Pairs with GetEyePosition, which multiplies the anchored eye's offset by the same m_zoom: the
// eye moves back while the angle narrows. Change one and the other must follow.
double Camera::GetHalfFovRadians() { return AnchoredPosition() != nullptr ? m_fov / m_zoom : m_fov; }

double Camera::GetEffectiveViewDistance(const CameraGround* worldScene) {
  // The value is recomputed on the first call with a scene after SetViewDistance; without a scene
  // the old value is returned and the flag stays set for a later call.
  if (!m_viewDistanceDirty || worldScene == nullptr) return m_effectiveViewDistance;
  const int32_t level = worldScene->GetDrawDistanceLevel();
  // Draw distance levels outside 0 to 3 are treated as 4.
  m_effectiveViewDistance = 1024.0 + worldScene->GetDrawDistance(level >= 0 && level <= 3 ? level : 4);
  m_viewDistanceDirty = false;
  return m_effectiveViewDistance;
}

void Camera::SetViewDistance(int32_t distance) {
  m_viewDistance = distance <= 0 ? 460.0 : double(distance);
  m_viewDistanceDirty = true;
}

void Camera::SetAspectRatio(float aspect) {
  m_aspect = aspect;
  // A 16:9 aspect gives exactly 1 and 32:9 gives 2; narrower views stay at 1, so the division in
  // GetHalfFovRadians doesn't widen the angle.
  m_zoom = std::max(aspect * 0.5625f, 1.0f);
}

void Camera::StartTransition(const Vector3d& positionFrom, const Vector3d& lookAtFrom, uint64_t now,
                             int32_t durationMs) {
  m_positionTransitionFrom = positionFrom;
  m_lookAtTransitionFrom = lookAtFrom;
  m_positionTransitionStart = m_lookAtTransitionStart = now;
  m_transitionActive = true;
  // A duration of -1 selects 2000 ms. Start and duration are the same for both channels, which
  // matters because they share m_transitionActive.
  m_positionTransitionMs = m_lookAtTransitionMs = durationMs == -1 ? 2000 : durationMs;
  m_effects.Clear();
}

void Camera::SetEffect(const std::shared_ptr<ICameraEffect>& effect) {
  // The effect's own key decides the slot, so a second effect with that key replaces the first.
  // Null is refused because the per-frame loops call each entry without checking.
  if (effect) m_effects.GetOrInsert(effect->m_key) = effect;
}

bool Camera::GetViewDirection(Vector3d& out) {
  Vector3d eye, target;
  if (!HasTargets() || !GetEyePosition(eye) || !GetLookAtPoint(target)) return false;
  out = Normalize(target - eye);
  return true;
}

bool Camera::GetYawAndHeldAngles(double& yaw, std::pair<int32_t, int32_t>& angles) {
  if (!HasTargets()) {
    yaw = 0.0;
    return false;
  }
  yaw = m_positionController->GetAngles(angles);
  return true;
}

double Camera::GetYaw() {
  if (!HasTargets()) return 0.0;
  const double yaw = m_positionController->GetYaw();
  // The anchored controller returns [-pi, pi), which this maps to [0, 2pi): -pi/2 becomes 3pi/2.
  return yaw < 0.0 ? yaw + 2.0 * std::numbers::pi : yaw;
}

bool Camera::GetEyePosition(Vector3d& out) {
  if (!PositionActive()) return false;
  const uint64_t now = uint64_t(FrameClock::NowMs());
  // Only an anchored eye has an offset that m_zoom can stretch; other controllers report their
  // position unscaled.
  if (AnchoredPosition() != nullptr) {
    m_positionController->GetScaledPositionAt(out, now, m_zoom);
  } else {
    m_positionController->GetPositionAt(out, now);
  }
  return true;
}

bool Camera::GetEyePositionF(Vector3& out) {
  Vector3d p;
  // Narrowed takes p by reference and reads it in its body, after the query has run, so the order
  // in which the arguments are evaluated doesn't matter.
  return Narrowed(GetEyePosition(p), p, out);
}

bool Camera::GetLookAtPoint(Vector3d& out) {
  if (!LookAtActive()) return false;
  m_lookAtController->GetLookAtPoint(out);
  return true;
}

bool Camera::GetLookAtPointF(Vector3& out) {
  Vector3d p;
  return Narrowed(GetLookAtPoint(p), p, out);
}

bool Camera::GetPositionPoint(Vector3d& out) {
  if (!PositionActive()) return false;
  // For an anchored controller this is the base the offset is added to, not the eye;
  // GetEyePosition gives the eye.
  m_positionController->GetCurrentPoint(out);
  return true;
}

bool Camera::GetPositionPointF(Vector3& out) {
  Vector3d p;
  return Narrowed(GetPositionPoint(p), p, out);
}

bool Camera::GetLookAtPointRef(Vector3d& out) {
  if (!LookAtActive()) return false;
  // For an anchored controller this is the smoothed anchor without its offset, whereas
  // GetLookAtPoint includes the offset.
  out = *m_lookAtController->GetPointRef();
  return true;
}

bool Camera::GetLookAtPointRefF(Vector3& out) {
  Vector3d p;
  return Narrowed(GetLookAtPointRef(p), p, out);
}

bool Camera::GetOrbitRotation(Quaterniond& out) {
  AnchoredPositionController* anchored = AnchoredPosition();
  if (anchored == nullptr || !anchored->IsActive()) {
    out = {};
    return false;
  }
  out = OrbitRotationOf(*anchored);
  return true;
}

bool Camera::GetOrbitAngles(Quaterniond& out, std::pair<int32_t, int32_t>& angles) {
  if (!GetOrbitRotation(out)) return false;
  AnchoredPositionController& anchored = *AnchoredPosition();
  std::pair<int32_t, int32_t> computed;
  AnglesFromRotation(computed.first, computed.second, out);
  // Going through a quaternion and back truncates, so held angles are returned while both differ
  // from the computed ones by at most 2. Held pitch 200 against computed 199 returns 200; against
  // 197 the computed pair is returned and the held one is dropped for good.
  if (anchored.m_anglesSet && std::abs(computed.first - anchored.m_angles.first) <= 2 &&
      std::abs(computed.second - anchored.m_angles.second) <= 2) {
    angles = anchored.m_angles;
  } else {
    anchored.m_anglesSet = false;
    angles = computed;
  }
  return true;
}

void Camera::SetOrbitRotation(const Quaterniond& rotation, int32_t pitch, int32_t yaw) {
  AnchoredPositionController* anchored = AnchoredPosition();
  if (!HasTargets() || !m_enabled || m_positionType != kPositionAnchored || anchored == nullptr) return;
  SetOrbitTarget(*anchored, rotation, uint64_t(FrameClock::NowMs()));
  // The angles should describe the same rotation, because GetOrbitAngles compares the two and
  // discards angles that don't match.
  anchored->m_angles = {pitch, yaw};
  anchored->m_anglesSet = true;
}

bool Camera::GetPositionPointOnLevel(LevelPoint& out) {
  if (!PositionActive()) return false;
  m_positionController->GetPointOnLevel(out, uint64_t(FrameClock::NowMs()));
  return true;
}

bool Camera::GetLookAtPointOnLevel(LevelPoint& out) {
  if (!LookAtActive()) return false;
  m_lookAtController->GetPointOnLevel(out);
  return true;
}

bool Camera::IsPitchLimited() {
  const AnchoredPositionController* anchored = AnchoredPosition();
  return anchored != nullptr && anchored->m_pitchLimited;
}

bool Camera::IsScriptedPositionActive() { return m_positionType == kPositionAnchored && PositionActive(); }

void Camera::SetLookAtControllerType(int32_t type, bool force) {
  if (!force && !m_enabled) return;
  // A type outside the range leaves the controller in place but is still recorded, so m_lookAtType
  // alone doesn't prove which controller exists.
  if (type >= kLookAtPoint && type <= kLookAtPathParameterRamp) m_lookAtController = CreateLookAtController(type);
  m_lookAtType = type;
}

void Camera::SetPositionControllerType(int32_t type, bool force) {
  if (!force && !m_enabled) return;
  std::shared_ptr<IPositionController> controller = CreatePositionController(type);
  // The old controller and type survive when no controller can be made for the requested type.
  if (!controller) return;
  m_positionController = std::move(controller);
  m_positionType = type;
}

void Camera::ResolveTargetRefs() {
  // An inactive controller has not been given an anchor yet, so there is nothing to look up.
  if (auto* look = dynamic_cast<AnchoredLookAtController*>(m_lookAtController.get()); look && look->IsActive()) {
    look->m_anchor.Resolve(m_entityResolver);
  }
  if (AnchoredPositionController* position = AnchoredPosition(); position && position->IsActive()) {
    position->m_anchor.Resolve(m_entityResolver);
  }
}

void Camera::SetPointPositionTarget(const LevelPoint& record) {
  auto* point = dynamic_cast<PointPositionController*>(m_positionController.get());
  if (!m_enabled || point == nullptr) return;
  point->m_active = true;
  point->m_target = {record.x, record.y, record.z};
  // Level -1 marks a controller that has had no target yet: its point is placed at once instead of
  // gliding in from its initial position. Later calls move just the target and leave the rest to
  // smoothing, so the level must be stored after this test.
  if (point->m_level == -1) {
    point->m_current = point->m_target;
    point->m_velocity = {};
  }
  point->m_level = record.level;
}

void Camera::SetScriptedLookAt(const std::shared_ptr<ICameraTarget>& target, double x, double y, double z,
                               bool rotateWithAnchor) {
  if (!target) return;
  // A channel of type 1 without its controller gets one too.
  if (m_lookAtType != kLookAtAnchored || dynamic_cast<AnchoredLookAtController*>(m_lookAtController.get()) == nullptr) {
    SetLookAtControllerType(kLookAtAnchored, true);
  }
  auto* anchored = dynamic_cast<AnchoredLookAtController*>(m_lookAtController.get());
  if (anchored == nullptr) return;
  anchored->m_active = true;
  // Kind and id are kept beside the entity so that ResolveTargetRefs can look it up again later.
  // The current anchor is not moved, so the view travels to the new target through smoothing or a
  // transition.
  anchored->m_anchor = {target->GetRefKind(), target->GetRefId(), target};
  anchored->m_offset = {x, y, z};
  anchored->m_rotateWithAnchor = rotateWithAnchor;
  anchored->m_level = target->GetRenderLevel();
}

void Camera::SetScriptedPosition(const std::shared_ptr<ICameraTarget>& target, double x, double y, double z,
                                 int32_t pitch, int32_t yaw, bool followAnchorYaw, int32_t storedValue,
                                 int32_t blendMs) {
  if (!target) return;
  Quaterniond q;
  RotationFromAngles(q, pitch, yaw, 0);
  if (m_positionType != kPositionAnchored || AnchoredPosition() == nullptr) {
    SetPositionControllerType(kPositionAnchored, true);
  }
  AnchoredPositionController* anchored = AnchoredPosition();
  if (anchored == nullptr) return;
  const uint64_t now = uint64_t(FrameClock::NowMs());
  anchored->m_active = true;
  anchored->m_anchor = {target->GetRefKind(), target->GetRefId(), target};
  anchored->m_angles = {pitch, yaw};
  anchored->m_anglesSet = true;
  anchored->m_followAnchorYaw = followAnchorYaw;
  anchored->m_storedValue = storedValue;
  // The duration is stored as well as used below, because later orbit turns made through
  // SetOrbitTarget blend over the same time.
  anchored->m_transitionDuration = blendMs;
  anchored->m_level = target->GetRenderLevel();
  anchored->m_offset.SetTarget({x, y, z}, blendMs, now);
  anchored->m_rotation.SetTarget({q.x, q.y, q.z, q.w}, blendMs, now);
}

void Camera::SetPointLookAtTarget(const LevelPoint& record) {
  auto* point = dynamic_cast<PointLookAtController*>(m_lookAtController.get());
  if (!m_enabled || point == nullptr) return;
  point->m_active = true;
  point->m_target = {record.x, record.y, record.z};
  // Follows the same first-target rule as SetPointPositionTarget, with m_move placed as well.
  if (point->m_level == -1) {
    point->m_move = point->m_target;
    point->m_current = point->m_target;
    point->m_velocity = {};
  }
  point->m_level = record.level;
}

void Camera::SetPositionGroundClamp(bool clamp) {
  auto* point = dynamic_cast<PointPositionController*>(m_positionController.get());
  if (m_enabled && point != nullptr) point->m_groundClamp = clamp;
}

FreeLookAtController* Camera::FreeLook() const {
  return dynamic_cast<FreeLookAtController*>(m_lookAtController.get());
}

void Camera::SetFreeLookDirection(const Vector3& direction) {
  if (FreeLookAtController* free = FreeLook()) free->SetDirection(direction);
}

void Camera::SetFreeLookYaw(int32_t yaw) {
  if (FreeLookAtController* free = FreeLook()) free->m_pendingYaw = yaw;
}

void Camera::SetFreeLookPitch(int32_t pitch) {
  if (FreeLookAtController* free = FreeLook()) free->m_pendingPitch = pitch;
}

void Camera::SetFreeLookValueA(float value) {
  if (FreeLookAtController* free = FreeLook()) free->m_pendingMove[0] = value;
}

void Camera::SetFreeLookValueB(float value) {
  if (FreeLookAtController* free = FreeLook()) free->m_pendingMove[1] = value;
}

void Camera::SetFreeLookBounds(const Vector3& centre, int32_t xMinus, int32_t xPlus, int32_t zMinus, int32_t zPlus,
                               int32_t yMinus, int32_t yPlus) {
  FreeLookAtController* free = FreeLook();
  if (free == nullptr) return;
  const auto bound = [](float middle, int32_t extent, float side) {
    // An extent of -1 stores -1.0 in that slot. Otherwise extents count tiles of 512 units: around
    // a centre of 51200, an extent of 10 gives a minimum of 46080 and a maximum of 56320.
    return extent == -1 ? -1.0 : double(middle + side * float(extent) * 512.0f);
  };
  // Minima of x, y, z, then their maxima.
  free->m_bounds[0] = bound(centre.x, xMinus, -1.0f);
  free->m_bounds[1] = bound(centre.y, yMinus, -1.0f);
  free->m_bounds[2] = bound(centre.z, zMinus, -1.0f);
  free->m_bounds[3] = bound(centre.x, xPlus, 1.0f);
  free->m_bounds[4] = bound(centre.y, yPlus, 1.0f);
  free->m_bounds[5] = bound(centre.z, zPlus, 1.0f);
}

// ---- Per-frame step ----

void Camera::Update(const CameraGround* world, const CameraGround* squareGrid, int32_t viewportHeight,
                    int32_t viewportWidth, float dt) {
  const uint64_t now = uint64_t(FrameClock::NowMs());
  Quaterniond frameRotation;
  if (HasTargets() && dynamic_cast<FreeLookAtController*>(m_lookAtController.get()) != nullptr) {
    Vector3d a, b;
    m_lookAtController->GetLookAtPoint(a);
    m_positionController->GetPositionAt(b, now);
    // Builds the shortest rotation from a to b. For a = (0, 0, 1) and b = (1, 0, 0) the cross
    // product is (0, 1, 0) and w is 1, which normalises to a quarter turn about Y.
    const Vector3d axis = Cross(a, b);
    const Quaterniond q{axis.x, axis.y, axis.z, Dot(a, b) + Length(a) * Length(b)};
    // Opposite or zero-length vectors give a zero quaternion, which can't be normalised, so the
    // default rotation is kept.
    if (Dot(q, q) != 0.0) frameRotation = Normalize(q);
  }
  if (m_lookAtController) UpdateLookAt(now, frameRotation, dt);
  // Runs before UpdatePosition so that a raised target or orbit is already in place when the eye
  // moves this frame.
  if (m_avoidGround && world != nullptr && PositionActive()) AvoidGround(now, *world, squareGrid);
  UpdatePosition(now, world, squareGrid, frameRotation, viewportHeight, viewportWidth, dt);
  // An effect must not add or remove entries from inside Update, as that would invalidate this
  // loop's iterators.
  for (const CameraEffectMap::Entry& e : m_effects) e.effect->Update(dt);
}

void Camera::AvoidGround(uint64_t now, const CameraGround& world, const CameraGround* squareGrid) {
  if (AnchoredPositionController* anchored = AnchoredPosition()) {
    const std::shared_ptr<ICameraTarget> entity = anchored->GetTargetEntity();
    if (!entity) return;
    const int32_t level = entity->GetRenderLevel();
    anchored->m_level = level;
    // The level 3 test keeps the bridge lift in GroundUnder from going past level 3.
    const bool lift = level == entity->GetLevel() && level < 3;
    Vector3d eye;
    int32_t g = 0, eyeY = 0;
    // The eye sits high enough when the ground is at least 614 below it.
    const auto tooLow = [&](bool& known) {
      anchored->GetTargetPoint(eye);
      known = GroundUnder(world, squareGrid, level, lift, eye, m_groundQueryFlag, g) && ToWorldInt(eye.y, eyeY);
      // With ground at 1000, an eye at 1500 leaves 114 and is too low, while one at 1614 leaves 0
      // and is high enough. The sum is done in 64 bits so that extreme heights can't overflow. An
      // unknown ground height counts as not too low.
      return known && int64_t(g) - eyeY + 614 > 0;
    };
    bool known = false;
    if (!tooLow(known)) return;
    const Quaterniond start = OrbitRotationOf(*anchored);
    const Vector3d f = Rotate(kAxisZ, start);
    const double lo = std::sqrt(f.x * f.x + f.z * f.z);
    // Bisects for a tilt that lifts the eye just clear of the ground. For a level orbit lo is 1,
    // so the first mid is 1.2854 and the tilt 0.2854 rad; ten probes shrink the interval 1024
    // times.
    double low = lo, high = 1.5707963, applied = 0.0;
    Quaterniond r = start;
    for (int probe = 0; probe < 10; ++probe) {
      const double mid = (low + high) / 2.0;
      const double angle = -(mid - lo);
      // r already carries the tilt of the previous probe, so just the difference is added. The
      // negative angle raises the forward axis, as in RotationFromAngles.
      r = Multiply(AxisAngle(Rotate(kAxisX, r), angle - applied), r);
      applied = angle;
      // The target has to be set before the test, because tooLow reads the eye back through
      // GetTargetPoint. The orbit keeps whichever rotation was probed last.
      SetOrbitTarget(*anchored, r, now);
      const bool stillLow = tooLow(known);
      if (!known) break;
      (stillLow ? low : high) = mid;
    }
    return;
  }
  auto* point = dynamic_cast<PointPositionController*>(m_positionController.get());
  if (point == nullptr || !point->m_groundClamp) return;
  int32_t g = 0;
  // Holds the target at least 512 above the ground: over ground at 1000 a target y of 1300 becomes
  // 1512, and 1600 stays. The sum is in double, so it can't overflow an int.
  if (GroundUnder(world, squareGrid, point->m_level, true, point->m_target, m_groundQueryFlag, g) &&
      g + 512.0 > point->m_target.y) {
    point->m_target.y = g + 512.0;
  }
}

bool Camera::TransitionPoint(uint64_t now, uint64_t start, int32_t durationMs, const Vector3d& from,
                             const Vector3d& target, Vector3d& out) {
  // A clock reading before the start counts as no time elapsed; the unsigned subtraction would
  // otherwise wrap to a huge value.
  const int64_t elapsed = now >= start ? int64_t(now - start) : 0;
  // A zero or negative duration fails this test and goes straight to the target, which also avoids
  // dividing by zero.
  if (elapsed < durationMs) {
    const double left = double(durationMs - elapsed) / double(durationMs);
    // Moves fast at first and slows toward the end: halfway through, left is 0.5 and the point has
    // covered 1 - 0.125 = 0.875 of the way.
    out = from + (target - from) * (1.0 - left * left * left);
    return false;
  }
  out = target;
  // Whichever channel arrives first ends the transition for both.
  m_transitionActive = false;
  m_positionTransitionFrom = m_lookAtTransitionFrom = {};
  return true;
}

void Camera::UpdateLookAt(uint64_t now, const Quaterniond& frameRotation, float dt) {
  ILookAtController& c = *m_lookAtController;
  if (IsPathLookAt(&c)) {
    c.UpdateDirect(m_lookAtMaxSpeed, m_lookAtAcceleration, dt);
    return;
  }
  Vector3d* points[4];
  // False leaves the look-at point as it was. The call must come before GetTargetPoint below,
  // since an anchored controller refreshes its anchor position here.
  if (!c.GetTrackPoints(points)) return;
  if (!m_transitionActive) {
    SmoothChannel(m_smoothingMode, *points[1], *points[2], *points[3], frameRotation, LookAtParameters(), Smoothing(),
                  dt);
    return;
  }
  Vector3d target, p, base;
  // The target is read again in each update, so a transition bends toward an entity that moves
  // while it runs.
  c.GetTargetPoint(target);
  TransitionPoint(now, m_lookAtTransitionStart, m_lookAtTransitionMs, m_lookAtTransitionFrom, target, p);
  c.SetCurrentPoint(p - *c.GetBasePoint(base));
}

void Camera::UpdatePosition(uint64_t now, const CameraGround*, const CameraGround*, const Quaterniond& frameRotation,
                            int32_t, int32_t, float dt) {
  if (!m_positionController) return;
  IPositionController& c = *m_positionController;
  if (c.IsDirect()) {
    c.UpdateDirect(m_positionMaxSpeed, m_positionAcceleration, dt);
    return;
  }
  Vector3d* points[3];
  // For an anchored controller this call also turns the current rotation toward its target, by an
  // amount set by m_positionBlend.
  if (!c.GetTrackPoints(points, m_positionBlend)) return;
  if (!m_transitionActive) {
    SmoothChannel(m_smoothingMode, *points[0], *points[1], *points[2], frameRotation, PositionParameters(),
                  Smoothing(), dt);
    return;
  }
  Vector3d target, p, offset;
  c.GetTargetPoint(target);
  TransitionPoint(now, m_positionTransitionStart, m_positionTransitionMs, m_positionTransitionFrom, target, p);
  c.GetTargetOffset(offset);
  // Only the anchored controller turns its offset; the others use it as it is.
  if (const AnchoredPositionController* anchored = AnchoredPosition()) offset = Rotate(offset, OrbitRotationOf(*anchored));
  // The controller stores its base, not the eye, so the offset comes off again. It was turned by
  // the same target rotation that GetTargetPoint uses; at the end of the transition the base
  // therefore equals the anchor position.
  c.SetCurrentPoint(p - offset);
}

bool Camera::GetViewMatrix(Matrix4x4& out) {
  if (!HasTargets()) return false;
  const uint64_t now = uint64_t(FrameClock::NowMs());
  if (auto* free = dynamic_cast<FreeLookAtController*>(m_lookAtController.get())) {
    Vector3d eye;
    m_positionController->GetCurrentPoint(eye);
    // The free controller must start from the current eye, or its pending motion would be added to
    // an outdated position.
    free->SetCurrentPoint(eye);
    out = Matrix4x4::Identity();
    if (free->ApplyPendingMotion() && dynamic_cast<PointPositionController*>(m_positionController.get()) != nullptr) {
      Vector3d moved;
      free->GetTargetPoint(moved);
      LevelPoint record;
      m_positionController->GetPointOnLevel(record, now);
      // Replaces the coordinates but keeps the level the eye is already on.
      record.Set(record.level, moved);
      SetPointPositionTarget(record);
    }
    // Read again because SetPointPositionTarget may just have placed the eye directly, if this was
    // its first target.
    m_positionController->GetCurrentPoint(eye);
    out = Matrix4x4::FromRotation(Matrix3x3::FromQuaternion(*free->GetRotationRef()), eye.ToFloat());
    // Until here the matrix describes the eye's pose in the world; the view matrix is its inverse.
    Matrix4x4::Invert(out, nullptr);
  } else {
    Vector3d d, eye, target;
    // The result can be ignored because HasTargets was checked on entry.
    GetViewDirection(d);
    const double roll = m_positionController->GetPathValue();
    Vector3d up = Rotate(kAxisY, AxisAngle(d, -roll));
    // Looking straight up or down makes up parallel to the view, and ComputeLookAtMatrix would get
    // a zero cross product, so Z stands in.
    if (std::fabs(Dot(up, d)) == 1.0) up = kAxisZ;
    GetEyePosition(eye);
    m_lookAtController->GetLookAtPoint(target);
    ComputeLookAtMatrix(out, eye, target, up);
  }
  // Effects run in ascending id order, each on the matrix its predecessor left, so ids decide how
  // overlapping effects combine.
  for (const CameraEffectMap::Entry& e : m_effects) e.effect->Apply(out);
  return true;
}

}  // namespace mrv
