// The world view's loaded area and its cameras.
#include "client/scene/WorldViewModule.h"

#include "client/scene/EntityLists.h"
#include "core/time/FrameClock.h"

namespace mrv {

WorldViewModule::WorldViewModule() : m_camera(Resolver()), m_orbitCamera(Resolver()) {}

EntityResolver WorldViewModule::Resolver()
{
    return [this](int32_t kind, int32_t id) { return ResolveEntity(kind, id); };
}

std::shared_ptr<ICameraTarget> WorldViewModule::ResolveEntity(int32_t kind, int32_t id) const
{
    std::shared_ptr<SceneEntity> entity;
    if (kind == kPlayerRefKind && m_players) {
        entity = m_players->Get(id);
    } else if (kind == kNpcRefKind && m_npcs) {
        entity = m_npcs->Find(id);
    }
    return std::dynamic_pointer_cast<ICameraTarget>(entity);
}

void WorldViewModule::SetEntitySources(const PlayerUpdateDecoder* players, const NpcEntityList* npcs,
                                       std::function<int32_t()> localPlayerIndex)
{
    m_players = players;
    m_npcs = npcs;
    m_localPlayerIndex = std::move(localPlayerIndex);
}

void WorldViewModule::ResetCamera(bool freeCamera)
{
    const int32_t local = m_localPlayerIndex ? m_localPlayerIndex() : -1;
    if (std::shared_ptr<ICameraTarget> player = local >= 0 ? ResolveEntity(kPlayerRefKind, local) : nullptr) {
        m_orbitCamera.AttachToTarget(player, false);
        m_orbitCamera.ClearEffects();
    } else {
        m_orbitCamera = OrbitCamera(Resolver());
    }
    m_orbitCamera.SetControlMode(freeCamera ? kFreeCameraMode : kDefaultCameraMode);
}

void WorldViewModule::ResolveTargetRefs()
{
    m_camera.ResolveTargetRefs();
    m_orbitCamera.ResolveTargetRefs();
}

ICamera& WorldViewModule::ViewCamera()
{
    if (m_orbitCamera.GetControlMode() == OrbitCamera::kModePlainCamera) return m_camera;
    return m_orbitCamera;
}

void WorldViewModule::UpdateCameras(const CameraGround* world, const CameraGround* squareGrid, int32_t viewportHeight,
                                    int32_t viewportWidth)
{
    if (m_detached) return;
    m_orbitCamera.SetViewportSize(viewportHeight, viewportWidth);
    ViewCamera().Update(world, squareGrid, viewportHeight, viewportWidth, float(FrameClock::DeltaSeconds()));
}

void WorldViewModule::StepCameraKeys(int32_t yawDirection, int32_t pitchDirection)
{
    if (yawDirection > 0) m_orbitCamera.YawStepPositive();
    if (yawDirection < 0) m_orbitCamera.YawStepNegative();
    if (pitchDirection > 0) m_orbitCamera.PitchStepPositive();
    if (pitchDirection < 0) m_orbitCamera.PitchStepNegative();
}

bool WorldViewModule::GetViewCameraPosition(float (&position)[3]) const
{
    if (m_detached) {
        position[0] = m_detachedView.m_position.x;
        position[1] = m_detachedView.m_position.y;
        position[2] = m_detachedView.m_position.z;
        return true;
    }
    Vector3 eye;
    // The queries read the controllers, which hand out their points through non-const calls.
    if (!const_cast<WorldViewModule*>(this)->ViewCamera().GetEyePositionF(eye)) return false;
    position[0] = eye.x;
    position[1] = eye.y;
    position[2] = eye.z;
    return true;
}

const LocCell* WorldViewModule::FindLocCell(int32_t tileX, int32_t tileZ) const
{
    // Squares are looked up by (tile / 64) relative to the area's base square; no square
    // is held yet, so no tile has a cell.
    (void)tileX;
    (void)tileZ;
    return nullptr;
}

}  // namespace mrv
