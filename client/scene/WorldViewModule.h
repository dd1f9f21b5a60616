// The world view's loaded area: the zone the region packets set (its base tiles and size),
// which the per-tile modules keep their entries inside and zone-relative packets add, with the
// region mode, the zone's set flag and time, and the view override; and its two game cameras,
// the plain (free) one and the orbit camera, with their scripted operations (WorldViewCamera.cpp),
// reset and per-frame update.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/camera/FreeCamera.h"
#include "client/camera/OrbitCamera.h"
#include "client/scene/CameraListener.h"
#include "client/scene/RegionInterfaces.h"
#include "client/scene/SceneModuleInterfaces.h"
#include "client/scene/world/TileStacking.h"

namespace mrv {

class ItemStackList;
class LocEntityManager;
class LocRequestQueue;
class PlayerUpdateDecoder;
class NpcEntityList;
class CharacterEntity;
class PlayerEntity;
class WorldScene;
class WorldManager;
class DefinitionManager;
class EnvironmentPlacementType;
class EnvironmentPlacementTypeList;

// Where the world is loaded and drawn around: a level and world units.
struct WorldViewPosition {
    int32_t level = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Level -1 and all three coordinates exactly 0.
    bool Unset() const { return level == -1 && x == 0.0f && y == 0.0f && z == 0.0f; }
};

// A tile the scene is prepared around; level -1 is none.
struct SceneFocus {
    int32_t level = -1;
    int32_t x = 0;
    int32_t z = 0;
    bool Valid() const { return level != -1 && x != -1 && z != -1; }
};

class WorldViewModule final : public IWorldViewModule, public ICameraControl {
public:
    static constexpr uint64_t kSquareWaitFlags = 0x6F;
    static constexpr uint64_t kLongLoadFlags = 0x64;
    static constexpr int32_t kLongLoadTicks = 200;
    static constexpr int32_t kZoneSize = 256;
    static constexpr int32_t kDefaultCameraMode = 1;
    // Entity-reference kinds the cameras' resolver looks up.
    static constexpr int32_t kNpcRefKind = 1;
    static constexpr int32_t kPlayerRefKind = 2;

    WorldViewModule();
    // Leaves the sound manager without a listener view that points into this view.
    ~WorldViewModule() override;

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
    // The view override: the target of a camera move into a square not built yet, which the world
    // view centres on instead of the camera until a move succeeds; (0, 0, 0) is none.
    const std::array<float, 3>& PendingCameraTarget() const { return m_viewOverride; }
    void SetPendingCameraTarget(const std::array<float, 3>& target) { m_viewOverride = target; }

    // The world entry of a region packet: the region mode and zone base, the entry report armed
    // with the frame clock as its start, then the mode handed to the item piles and the scenery
    // changes (either may be null) and their bounds taken from the new base, piles first; the
    // view override is cleared.
    void BeginWorldEntry(int32_t regionMode, int32_t baseX, int32_t baseZ, ItemStackList* items,
                         LocRequestQueue* locRequests);
    // The area maps' part of it, also for a client without a world view.
    static void ApplyRegionMode(int32_t regionMode, ItemStackList* items, LocRequestQueue* locRequests);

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

    // Scripted camera operations (WorldViewCamera.cpp). Targets are world units; tile centres
    // are (tile << 9) | 256.
    // The ground height at world (x, z) in the current scene on the local player's level (0
    // without one), a level higher on a bridge tile (flag 0x2 on level 1); -1 while the square
    // there is not loaded or not built, 0 without a current scene.
    int32_t GetGroundHeightAtTile(int32_t x, int32_t z) const;
    // The orbit camera's eye to height above the ground at (x, z), from the active camera's eye;
    // in mode 6 its look-at is then pinned at the free camera's look-at point. False, with (x, 0,
    // z) kept as the view override, when the ground there is not known yet; a move clears the
    // override. Scripts pass flag 0, camera packets 1.
    bool MoveCameraTo(int32_t x, int32_t z, int32_t height, int32_t speed, int32_t acceleration,
                      int32_t flag) override;
    // The same for the orbit camera's look-at, from the active camera's look-at point; in mode 6
    // the eye is then pinned at the free camera's eye.
    bool TurnCameraTo(int32_t x, int32_t z, int32_t height, int32_t speed, int32_t acceleration) override;
    // Pitch and yaw in 2048ths: while the active camera's scripted position is active the pitch
    // is held to 128..384 and the yaw wrapped into 0..2047; the active camera turns to them
    // (where it takes scripted turns) and the camera-changed flag is set.
    void SetCameraAngles(int32_t pitch, int32_t yaw) override;
    // Switch clear: the orbit camera hands over to the local player (true when it has both
    // channels and there is a local player). Switch set: true; outside mode 6, with both cameras
    // holding both channels, the free camera takes over from the orbit camera's eye and look-at
    // in a 2000 ms hand-over, is enabled and mode 6 begins.
    bool RetargetCamera() override;
    // The defaults record's free-camera switch; unset reads false.
    void SetFreeCameraSwitch(std::function<bool()> freeCameraSwitch) { m_freeCameraSwitch = std::move(freeCameraSwitch); }
    bool FreeCameraSwitch() const { return m_freeCameraSwitch && m_freeCameraSwitch(); }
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

    // The camera packets' reach into the orbit camera and the view's focus fields.
    void ResetRotationSpeed() override { m_orbitCamera.ResetRotationSpeed(); }
    // A shake channel of the orbit camera, whatever the camera mode; one of the same type is replaced.
    void SetShake(int32_t type, int32_t amplitude, int32_t speed, int32_t phase, int32_t jitter) override
    {
        m_orbitCamera.AddShake(type, amplitude, speed, phase, jitter);
    }
    // The server's camera message, read by the plain camera within the payload's length.
    bool ApplyCameraMessage(PacketT& in, int32_t length) override;
    bool CameraMessageFlag() const override { return m_cameraMessageFlag; }
    void SetHiddenAreaFocus(bool set, int32_t level, int32_t x, int32_t z) override
    {
        hiddenAreaFocusSet = set;
        hiddenAreaFocusLevel = set ? level : -1;
        hiddenAreaFocusX = set ? x : 0;
        hiddenAreaFocusZ = set ? z : 0;
    }
    // The id of the next scripted camera effect: 1, 2, ... 125, then 0 again.
    int32_t NextCameraEffectId()
    {
        m_cameraEffectId = m_cameraEffectId == 125 ? 0 : m_cameraEffectId + 1;
        return m_cameraEffectId;
    }
    // The camera-changed flag: the client object reports the camera to the server and clears it.
    bool cameraReportFlag = true;
    // The camera report's take: while the flag is set and the active camera has its targets,
    // clears the flag, gives the camera's orbit orientation (x, y, z, w; identity when it has
    // none) and answers true; otherwise false and nothing changes.
    bool TakeCameraReport(std::array<double, 4>& orientation);
    bool hiddenAreaFocusSet = false;
    int32_t hiddenAreaFocusLevel = -1;
    int32_t hiddenAreaFocusX = 0;
    int32_t hiddenAreaFocusZ = 0;

    // The scenery cell of a tile in the current scene's squares; none without a current scene,
    // outside its grid, while the square is not loaded or without a cell there.
    LocEntityManager* FindLocCell(int32_t tileX, int32_t tileZ) const;

    // Set by a completed login; the client object consumes it.
    void SetResendFlag() { m_resendPending = true; }
    bool TakeResendFlag()
    {
        const bool pending = m_resendPending;
        m_resendPending = false;
        return pending;
    }

    // The region base goes to (0, 0); entering the world from any state but 35 makes both
    // cameras afresh and clears the scene focus; leaving the world (or 35 and 36 for another state) drops every scene; entering the
    // world or a world switch resets the readiness.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    // After a device loss or reset: every definition cache is cleared; the current scene is
    // made again over its placement and bounds (dropping all scenes), or a scene without a
    // placement re-applies its own source in mode 5, and the readiness resets; in the world
    // the dispatcher then runs one step.
    void RebuildScene() override;
    // What the rebuild reaches besides the world manager: the definitions, the main state and
    // the dispatcher's step.
    void SetRebuildSources(DefinitionManager* definitions, std::function<int32_t()> mainState,
                           std::function<void()> dispatcherStep)
    {
        m_definitions = definitions;
        m_mainState = std::move(mainState);
        m_dispatcherStep = std::move(dispatcherStep);
    }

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

    // 0 while the focus is active and valid, else 1 while loading, else 2.
    int32_t GetSceneMode() const;
    // A readiness value 0 to 100: kept as the last and the lowest; loading ends at the high
    // threshold and starts below the low one.
    void UpdateReadiness(int32_t readiness);

    // What the scene focus reaches: the world manager, the environment placement list of the
    // definitions (null while there is none) and the client's logic tick counter.
    void SetFocusSources(WorldManager* worldManager, std::function<EnvironmentPlacementTypeList*()> placements,
                         const int32_t* ticks);
    // Once per logic tick while the focus is active and valid: finds the focus tile's
    // environment (a pending lookup is asked again next tick, a missing one drops the focus),
    // then prepares the scene around it; readiness 100 ends the focus.
    void UpdateSceneFocus();
    // A different focus releases the environment found for the old one.
    void SetSceneFocus(int32_t level, int32_t x, int32_t z);
    // Focus (-1, 0, 0) and no environment.
    void ClearSceneFocus();
    const std::shared_ptr<EnvironmentPlacementType>& FocusEnvironment() const { return m_focusEnvironment; }

    // The loading state the world tick and the scene focus drive.
    WorldViewPosition m_viewPosition;
    SceneFocus m_sceneFocus;
    bool m_focusActive = true;
    int32_t m_loadingLow = 20;
    int32_t m_loadingHigh = 90;
    int32_t m_lastReadiness = 0;
    int32_t m_minReadiness = 0;
    int32_t m_loadingTicks = 0;
    bool m_loading = false;
    uint64_t m_squareUpdateFlags = kSquareWaitFlags;
    // A server byte the tick ORs into every character's update word.
    uint32_t m_serverViewFlags = 0;
    bool m_entryReportPending = false;
    // Frame-clock milliseconds of the last world entry; the report gives the time since.
    uint64_t m_entryStartMs = 0;

private:
    int32_t m_baseX = 0;
    int32_t m_baseZ = 0;
    int32_t m_size = kZoneSize;
    int32_t m_regionMode = 0;
    bool m_zoneSet = false;
    uint64_t m_zoneTime = 0;
    std::array<float, 3> m_viewOverride{};
    bool m_resendPending = false;
    int32_t m_cameraEffectId = 0;

    // (kind, id) to the entity the cameras follow.
    std::shared_ptr<ICameraTarget> ResolveEntityRef(int32_t kind, int32_t id) const;
    // The local player's index (-1 without one) and entity.
    int32_t LocalPlayerIndex() const { return m_localPlayerIndex ? m_localPlayerIndex() : -1; }
    std::shared_ptr<ICameraTarget> LocalPlayerTarget() const;
    // The camera mode 6 shows (the free camera), else the orbit camera.
    Camera& ActiveCamera();
    std::function<bool()> m_freeCameraSwitch;
    EntityResolver Resolver();

    WorldManager* m_worldManager = nullptr;
    DefinitionManager* m_definitions = nullptr;
    std::function<int32_t()> m_mainState;
    std::function<void()> m_dispatcherStep;
    std::function<EnvironmentPlacementTypeList*()> m_placements;
    const int32_t* m_ticks = nullptr;
    std::shared_ptr<EnvironmentPlacementType> m_focusEnvironment;

    const PlayerUpdateDecoder* m_players = nullptr;
    const NpcEntityList* m_npcs = nullptr;
    std::function<int32_t()> m_localPlayerIndex;
    Camera m_camera;
    bool m_cameraMessageFlag = false;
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

    // Character tile stacking (WorldViewStacking.cpp): per level 0 to 3 the tables are emptied,
    // the first pass runs over every player and then every NPC, then the second pass likewise.
    // Among the characters standing still on a tile with its top priority all but the last one
    // resolved are stacked, and those below the top priority are stacked too. The stacked flag
    // is the character's suppressed byte; its stackedOnTop byte keeps it from ever stacking.
    // Runs only with a local player entity; answers whether it ran.
    bool UpdateTileStacks();
    // The first pass for one character on level: counts it on the tiles of its footprint, or
    // takes its priority to -1 when the footprint leaves the window around playerTile.
    void CollectTileStacks(CharacterEntity& character, int32_t level, StackTile playerTile);
    // The second pass for one character on level: sets or clears its stacked flag.
    void ResolveTileStacks(CharacterEntity& character, int32_t level, StackTile playerTile);
    // f(shared player, slot index) for every index of the players' in-view list whose slot holds
    // an entity, in list order, the list read again after each call (WorldViewCharacters.h).
    template <typename F>
    void ForEachActivePlayer(F&& f) const;
    // f(shared NPC, index) for every index of the NPCs' in-view list in order, up to the first
    // index without an NPC (WorldViewCharacters.h).
    template <typename F>
    void ForEachActiveNpc(F&& f) const;
    // The entity of the local player's slot; null without one.
    std::shared_ptr<PlayerEntity> LocalPlayerEntity() const;
    // Tile key to the highest priority on the tile, and to the number of characters sharing it.
    TileStackTable m_stackTopPriority;
    TileStackTable m_stackTopCount;

    // Roof removal (WorldViewRoofRemoval.cpp). The visible level of the frame for the roof
    // preference (0 to 3): sets the scene's roof-mode switch (preference 2) and, with a local
    // player, m_viewPosition's level to the player's; in mode 2 hands the scene the tiles its
    // hidden area grows from, with the client's tick.
    int32_t UpdateRoofRemoval(WorldScene* scene, int32_t removeRoof, int32_t tick);
    // The close test of the active camera: in camera mode 6, the position controller is one the
    // camera drives directly (a path), or else the look-at controller is of type 2, 4, 5 or 6
    // (false without controllers); in the other modes, mode 2 or 3.
    bool IsCloseCamera();

    // What the sound manager pans against: the camera of the last world frame.
    CameraListener m_listener;

private:
    bool m_detached = false;
    FreeCamera m_detachedView;
    FreeCameraController m_flyController{2048.0f, 5.0f, 50.0f};
};

}  // namespace mrv
