// The world view's loaded area: the zone the region packets set (its base tiles and size),
// which the per-tile modules keep their entries inside and zone-relative packets add, with the
// region mode, the zone's set flag and time, and the pending camera target; and its two game
// cameras, the plain one and the orbit camera, with their reset and per-frame update.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/handlers/RegionInterfaces.h"
#include "client/scene/SceneModuleFaces.h"
#include "client/scene/camera/FreeCamera.h"
#include "client/scene/camera/OrbitCamera.h"

namespace mrv {

// A map square's cell of scenery; made with the map squares.
struct LocCell;

class PlayerUpdateDecoder;
class NpcEntityList;

class WorldViewModule final : public IWorldViewModule, public ICameraControl {
public:
    static constexpr int32_t kZoneSize = 256;
    static constexpr int32_t kDefaultCameraMode = 1;
    // Entity-reference kinds the cameras' resolver looks up.
    static constexpr int32_t kNpcRefKind = 1;
    static constexpr int32_t kPlayerRefKind = 2;

    WorldViewModule();

    int32_t BaseX() const { return m_baseX; }
    int32_t BaseZ() const { return m_baseZ; }
    int32_t Size() const { return m_size; }
    void SetLoadedArea(int32_t baseX, int32_t baseZ, int32_t size)
    {
        m_baseX = baseX;
        m_baseZ = baseZ;
        m_size = size;
    }
    // The zone base a region packet sets; the size stays.
    void SetZoneBase(int32_t baseX, int32_t baseZ)
    {
        m_baseX = baseX;
        m_baseZ = baseZ;
    }

    int32_t RegionMode() const { return m_regionMode; }
    void SetRegionMode(int32_t mode) { m_regionMode = mode; }
    bool ZoneSet() const { return m_zoneSet; }
    void SetZoneSet(bool set) { m_zoneSet = set; }
    // Frame-clock milliseconds of the last zone change.
    uint64_t ZoneTime() const { return m_zoneTime; }
    void SetZoneTime(uint64_t ms) { m_zoneTime = ms; }
    const std::array<float, 3>& PendingCameraTarget() const { return m_pendingCameraTarget; }
    void SetPendingCameraTarget(const std::array<float, 3>& target) { m_pendingCameraTarget = target; }

    // The orbit camera's control mode: 0 until the first reset; 6 selects the plain camera,
    // every other mode the orbit camera.
    int32_t CameraMode() const override { return m_orbitCamera.GetControlMode(); }
    // Where the cameras find players (kind 2, by slot), NPCs (kind 1, by index) and the local
    // player's slot. Entities that cannot be followed by a camera are not found.
    void SetEntitySources(const PlayerUpdateDecoder* players, const NpcEntityList* npcs,
                          std::function<int32_t()> localPlayerIndex);
    // The orbit camera attached to the local player's entity with no effects, or a default
    // orbit camera without one; then mode 6 (the plain camera) for true, else 1.
    void ResetCamera(bool freeCamera) override;
    // The cameras look their anchored entities up again.
    void ResolveTargetRefs() override;
    // One frame: the orbit camera takes the viewport, then the camera in use is updated with
    // the frame time. world gives ground heights and draw distances, squareGrid the tile flags.
    void UpdateCameras(const CameraGround* world, const CameraGround* squareGrid, int32_t viewportHeight,
                       int32_t viewportWidth);
    // Keyboard rotation from the view's input: +1 and -1 step the yaw or pitch, 0 leaves it.
    void StepCameraKeys(int32_t yawDirection, int32_t pitchDirection);
    // The camera the world is rendered with: the plain camera in mode 6, else the orbit camera.
    ICamera& ViewCamera();
    Camera& GetCamera() { return m_camera; }
    OrbitCamera& GetOrbitCamera() { return m_orbitCamera; }
    bool GetViewCameraPosition(float (&position)[3]) const override;

    // The camera packets' reach into the two cameras and the view's report and focus fields.
    bool HasFixedPointController() override
    {
        return CameraMode() == OrbitCamera::kModePlainCamera ? m_camera.IsPitchLimited() : m_orbitCamera.IsPitchLimited();
    }
    void ApplyRotation(const Quaterniond& rotation, int32_t pitch, int32_t yaw) override
    {
        Camera& active = CameraMode() == OrbitCamera::kModePlainCamera ? m_camera : m_orbitCamera;
        active.SetOrbitRotation(rotation, pitch, yaw);
    }
    void ResetRotationSpeed() override { m_orbitCamera.ResetRotationSpeed(); }
    void SetCameraReportFlag() override { cameraReportFlag = true; }
    void SetHiddenAreaFocus(bool set, int32_t level, int32_t x, int32_t z) override
    {
        hiddenAreaFocusSet = set;
        hiddenAreaFocusLevel = set ? level : -1;
        hiddenAreaFocusX = set ? x : 0;
        hiddenAreaFocusZ = set ? z : 0;
    }
    bool cameraReportFlag = false;
    bool hiddenAreaFocusSet = false;
    int32_t hiddenAreaFocusLevel = -1;
    int32_t hiddenAreaFocusX = 0;
    int32_t hiddenAreaFocusZ = 0;

    // The scenery cell of a tile in the loaded area's squares; none while no square is loaded.
    const LocCell* FindLocCell(int32_t tileX, int32_t tileZ) const;

    // Set by a completed login; the client object consumes it.
    void SetResendFlag() { m_resendPending = true; }
    bool TakeResendFlag()
    {
        const bool pending = m_resendPending;
        m_resendPending = false;
        return pending;
    }

    void OnMainStateChange(int32_t, int32_t) override {}
    // The world scene is made by the world manager; until it exists there is none to rebuild.
    void RebuildScene() override {}

    // After a texture change: the hold counters restart and the hold flag follows them.
    void ReevaluateHold()
    {
        holdCounterA = 0;
        holdCounterB = holdCounterB < 0 ? holdCounterB : 0;
        if (holdFlag && holdCounterC <= 0) {
            holdFlag = false;
            holdCounterD = 0;
        } else if (!holdFlag && holdCounterE > 0) {
            holdFlag = true;
        }
    }

    bool holdFlag = false;
    int32_t holdCounterA = 0;
    int32_t holdCounterB = 0;
    int32_t holdCounterC = 0;
    int32_t holdCounterD = 0;
    int32_t holdCounterE = 0;

private:
    int32_t m_baseX = 0;
    int32_t m_baseZ = 0;
    int32_t m_size = kZoneSize;
    int32_t m_regionMode = 0;
    bool m_zoneSet = false;
    uint64_t m_zoneTime = 0;
    std::array<float, 3> m_pendingCameraTarget{};
    bool m_resendPending = false;

    // (kind, id) to the entity the cameras follow.
    std::shared_ptr<ICameraTarget> ResolveEntity(int32_t kind, int32_t id) const;
    EntityResolver Resolver();

    const PlayerUpdateDecoder* m_players = nullptr;
    const NpcEntityList* m_npcs = nullptr;
    std::function<int32_t()> m_localPlayerIndex;
    Camera m_camera;
    OrbitCamera m_orbitCamera;

public:
    // The detached view (WorldViewDetached.cpp). In camera mode 6 the toggle flips it; switched
    // on, or toggled in another mode while on, it is placed at the active camera's position with
    // the identity rotation and the fly controller drives it. While it is on the game cameras
    // are not updated and the view position is the detached view's.
    void ToggleDetachedView() override;
    bool IsDetached() const override { return m_detached; }
    FreeCameraController* DetachedController() override { return m_detached ? &m_flyController : nullptr; }
    const FreeCamera& DetachedView() const { return m_detachedView; }

private:
    bool m_detached = false;
    FreeCamera m_detachedView;
    FreeCameraController m_flyController{2048.0f, 5.0f, 50.0f};
};

}  // namespace mrv
