// The interfaces of the camera's two channel controllers (where the eye looks, where it sits)
// and their creation by type number. A controller is held by a shared handle made in one
// allocation with its counts; anchored controllers keep only weak references to entities.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/camera/CameraTarget.h"
#include "core/container/Packet.h"
#include "core/math/DoubleVector.h"

namespace mrv {

// A controller's level and point.
struct LevelPoint {
  int32_t level = -1;
  float x = 0.0f, y = 0.0f, z = 0.0f;

  void Set(int32_t l, const Vector3d& p) {
    level = l;
    x = float(p.x);
    y = float(p.y);
    z = float(p.z);
  }
};

// Look-at type numbers.
enum LookAtControllerType : int32_t {
  kLookAtPoint = 0,
  kLookAtAnchored = 1,
  kLookAtPathAccelerate = 2,
  kLookAtFree = 3,
  kLookAtPathRamp = 4,
  kLookAtPathSynced = 5,
  kLookAtPathParameterRamp = 6,
};
// Position type numbers.
enum PositionControllerType : int32_t {
  kPositionPoint = 0,
  kPositionAnchored = 1,
  kPositionPathAccelerate = 2,
  kPositionPathRamp = 3,
  kPositionPathParameterRamp = 4,
};

// What the controllers of both channels answer: whether they hold a target, the script events
// their flights reached, and whether they fly their channel themselves.
class CameraController {
 public:
  virtual ~CameraController() = default;
  virtual bool IsActive() = 0;
  // Appends the path events reached since the last call, oldest first; default none.
  virtual void TakeEvents(std::vector<int32_t>& /*out*/) {}
  // Path flights move their channel themselves; the camera only advances them.
  virtual bool IsDirect() { return false; }
  // The reached events into out (the world view runs script trigger 76 for each); true when
  // any was added.
  bool TakeTriggers(std::vector<int32_t>& out) {
    const size_t before = out.size();
    TakeEvents(out);
    return out.size() != before;
  }
  // The controller is flying its channel along a path (the world view's close test).
  bool IsEngaged() { return IsDirect(); }
};

class ILookAtController : public CameraController {
 public:
  virtual std::shared_ptr<ICameraTarget> GetTargetEntity() { return {}; }
  virtual void UpdateDirect(const Vector3d& /*speed*/, const Vector3d& /*acceleration*/, float /*dt*/) {}
  // The controller's own look-at point, read by the camera.
  virtual Vector3d* GetPointRef() = 0;
  // On true: move point, current (smoothed) point, target point and velocity, all owned by
  // the controller and changed in place by the camera.
  virtual bool GetTrackPoints(Vector3d* /*out*/[4]) { return false; }
  virtual Vector3d* GetBasePoint(Vector3d& out) = 0;
  virtual void GetLookAtPoint(Vector3d& out) = 0;
  virtual void SetCurrentPoint(const Vector3d& point) = 0;
  virtual void GetTargetPoint(Vector3d& out) = 0;
  virtual void GetPointOnLevel(LevelPoint& out) = 0;
  virtual double GetPathValue() { return 0.0; }
  // Reads the controller's payload; a cut payload fails and changes nothing.
  virtual bool Decode(PacketT& packet, const EntityResolver& resolver) = 0;
  // A copy of the controller that a payload can be tried on first; empty for a class that
  // cannot be copied.
  virtual std::shared_ptr<ILookAtController> Clone() const { return {}; }
};

class IPositionController : public CameraController {
 public:
  virtual void UpdateDirect(const Vector3d& /*speed*/, const Vector3d& /*acceleration*/, float /*dt*/) {}
  virtual void SetCurrentPoint(const Vector3d& point) = 0;
  virtual void GetCurrentPoint(Vector3d& out) = 0;
  virtual void GetTargetOffset(Vector3d& out) = 0;
  virtual std::shared_ptr<ICameraTarget> GetTargetEntity() { return {}; }
  // On true: current (smoothed) point, target point and velocity.
  virtual bool GetTrackPoints(Vector3d* /*out*/[3], double /*blend*/) { return false; }
  // The eye position at frame-clock time now (milliseconds).
  virtual void GetPositionAt(Vector3d& out, uint64_t now) = 0;
  virtual void GetScaledPositionAt(Vector3d& out, uint64_t now, double scale) = 0;
  virtual void GetTargetPoint(Vector3d& out) = 0;
  virtual void GetPointOnLevel(LevelPoint& out, uint64_t now) = 0;
  // Reads the controller's payload; a cut payload fails and changes nothing.
  virtual bool Decode(PacketT& packet, const EntityResolver& resolver) = 0;
  // A copy as ILookAtController::Clone.
  virtual std::shared_ptr<IPositionController> Clone() const { return {}; }
  virtual double GetYaw() { return 0.0; }
  virtual double GetAngles(std::pair<int32_t, int32_t>& /*out*/) { return 0.0; }
  virtual double GetPitch() { return 0.0; }
  virtual double GetPathValue() { return 0.0; }
};

// A new controller of the type in its initial state; empty for a number without a class here.
std::shared_ptr<ILookAtController> CreateLookAtController(int32_t type);
std::shared_ptr<IPositionController> CreatePositionController(int32_t type);

}  // namespace mrv
