// The world view's roof removal: the frame's view of the player and the camera handed to the
// scene's roof rule.
#include <cmath>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/RoofRemoval.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool WorldViewModule::IsCloseCamera()
{
    const int32_t mode = CameraMode();
    if (mode != OrbitCamera::kModePlainCamera) return mode == 2 || mode == 3;
    // Mode 6 views through the plain camera; close while a path drives it directly.
    if (const std::shared_ptr<IPositionController>& position = m_camera.GetPositionControllerHandle();
        position && position->IsEngaged()) {
        return true;
    }
    if (!m_camera.GetLookAtControllerHandle()) return false;
    const int32_t type = m_camera.GetLookAtType();
    return type == kLookAtPathAccelerate || type == kLookAtPathRamp || type == kLookAtPathSynced ||
           type == kLookAtPathParameterRamp;
}

int32_t WorldViewModule::UpdateRoofRemoval(WorldScene* scene, int32_t removeRoof, int32_t tick)
{
    roof::RoofView view;
    view.removeRoof = removeRoof;
    view.tick = tick;
    if (const std::shared_ptr<PlayerEntity> local = LocalPlayerEntity()) {
        view.hasLocalPlayer = true;
        view.playerLevel = local->level;
        view.playerPosition = local->node != nullptr ? local->node->GetWorldPosition() : local->position;
        m_viewPosition.level = local->level;
    }
    ICamera& camera = ViewCamera();
    Vector3d direction;
    view.cameraKnown = camera.GetEyePositionF(view.eye) && camera.GetLookAtPointF(view.lookAt) &&
                       camera.GetViewDirection(direction);
    view.direction = Vector3{float(direction.x), float(direction.y), float(direction.z)};
    view.cameraKnown = view.cameraKnown && Finite(view.eye) && Finite(view.lookAt);
    // The camera's world position is its eye.
    view.worldPosition = view.eye;
    view.close = IsCloseCamera();
    view.detached = m_detached;
    view.focusSet = hiddenAreaFocusSet;
    view.focusLevel = hiddenAreaFocusLevel;
    view.focusX = hiddenAreaFocusX;
    view.focusZ = hiddenAreaFocusZ;
    return roof::ApplyRoofRemoval(scene, view);
}

}  // namespace mrv
