/*
 * Turns a type number into a newly made controller for one of the camera's two channels. The
 * channels number their types separately: 3 is the free controller for look-at but a path ramp for
 * position. Data sent with a switch is decoded into the new controller before the camera installs
 * it.
 */
#include "client/camera/CameraControllers.h"

#include "client/camera/AnchoredControllers.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/PathControllers.h"
#include "client/camera/PointControllers.h"

namespace mrv {

std::shared_ptr<ILookAtController> CreateLookAtController(int32_t type) {
  switch (type) {
    case kLookAtPoint:
      return std::make_shared<PointLookAtController>();
    case kLookAtAnchored:
      return std::make_shared<AnchoredLookAtController>();
    case kLookAtFree:
      return std::make_shared<FreeLookAtController>();
    case kLookAtPathAccelerate:
    case kLookAtPathRamp:
    case kLookAtPathParameterRamp:
      // One class serves three numbers, so it is told which one it stands for.
      return std::make_shared<PathLookAtController>(type);
    case kLookAtPathSynced:
      return std::make_shared<PathSyncedLookAtController>();
    default:
      return {};
  }
}

std::shared_ptr<IPositionController> CreatePositionController(int32_t type) {
  switch (type) {
    case kPositionPoint:
      return std::make_shared<PointPositionController>();
    case kPositionAnchored:
      return std::make_shared<AnchoredPositionController>();
    case kPositionPathAccelerate:
    case kPositionPathRamp:
    case kPositionPathParameterRamp:
      return std::make_shared<PathPositionController>(type);
    default:
      // ApplyCameraMessage then keeps the current position controller and type.
      return {};
  }
}

}  // namespace mrv
