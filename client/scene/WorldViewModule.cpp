// The world view's loaded area and its cameras.
#include "client/scene/WorldViewModule.h"

#include <algorithm>

#include "client/config/DefinitionManager.h"
#include "client/config/ZoneEnvironmentTable.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"

namespace mrv {

// Both cameras get a resolver that captures this view's address, so they look entities up through
// its current sources, and the view must stay where it was constructed while they use it.
WorldViewModule::WorldViewModule() : m_camera(Resolver()), m_orbitCamera(Resolver()) {}

WorldViewModule::~WorldViewModule()
{
    SoundManager* sound = SoundManager::Instance();
    // The listener is taken back only while it is still this view's own; one registered by another
    // view stays in place.
    if (sound != nullptr && sound->listenerView == &m_listener) sound->listenerView = nullptr;
}

EntityResolver WorldViewModule::Resolver()
{
    return [this](int32_t kind, int32_t id) { return ResolveEntityRef(kind, id); };
}

std::shared_ptr<ICameraTarget> WorldViewModule::ResolveEntityRef(int32_t kind, int32_t id) const
{
    std::shared_ptr<SceneEntity> entity;
    if (kind == kPlayerRefKind && m_players) {
        entity = m_players->Get(id);
    } else if (kind == kNpcRefKind && m_npcs) {
        entity = m_npcs->Find(id);
    }
    // Comes out null for an unknown kind, a source that is not set, an entity that is not found or
    // one that is no camera target, so callers must test the result.
    return std::dynamic_pointer_cast<ICameraTarget>(entity);
}

void WorldViewModule::SetEntitySources(const PlayerUpdateDecoder* players, const NpcEntityList* npcs,
                                       std::function<int32_t()> localPlayerIndex)
{
    // The sources are kept as plain pointers without ownership: they must outlive their use here
    // or be replaced by another call.
    m_players = players;
    m_npcs = npcs;
    m_localPlayerIndex = std::move(localPlayerIndex);
}

void WorldViewModule::BeginWorldEntry(int32_t regionMode, int32_t baseX, int32_t baseZ, ItemStackList* items,
                                      LocRequestQueue* locRequests)
{
    m_regionMode = regionMode;
    SetZoneBase(baseX, baseZ);
    m_entryReportPending = true;
    m_entryStartMs = uint64_t(FrameClock::NowMs());
    ApplyRegionMode(regionMode, items, locRequests);
    m_viewOverride = {0.0f, 0.0f, 0.0f};
}

// Both area modes are set before either list applies its region bounds, so no bounds are applied
// while the other list still has the old mode.
void WorldViewModule::ApplyRegionMode(int32_t regionMode, ItemStackList* items, LocRequestQueue* locRequests)
{
    if (items) items->SetAreaMode(regionMode);
    if (locRequests) locRequests->SetAreaMode(regionMode);
    if (items) items->ApplyRegionBounds();
    if (locRequests) locRequests->ApplyRegionBounds();
}

void WorldViewModule::ResetCamera(bool freeCamera)
{
    if (std::shared_ptr<ICameraTarget> player = LocalPlayerTarget()) {
        m_orbitCamera.AttachToTarget(player, false);
        m_orbitCamera.ClearEffects();
    } else {
        // Without a local player the whole orbit camera is replaced, which also drops its targets
        // and any scripted move.
        m_orbitCamera = OrbitCamera(Resolver());
    }
    // Must come last: replacing the camera above would discard a mode set earlier.
    m_orbitCamera.SetControlMode(freeCamera ? kFreeCameraMode : kDefaultCameraMode);
}

void WorldViewModule::ResolveTargetRefs()
{
    m_camera.ResolveTargetRefs();
    m_orbitCamera.ResolveTargetRefs();
}

ICamera& WorldViewModule::ViewCamera() { return ActiveCamera(); }

void WorldViewModule::UpdateCameras(const CameraGround* world, const CameraGround* squareGrid, int32_t viewportHeight,
                                    int32_t viewportWidth)
{
    // While detached, neither camera is updated and the viewport size is not passed on.
    if (m_detached) return;
    // The orbit camera learns the viewport size even while the free camera is the one being
    // updated.
    m_orbitCamera.SetViewportSize(viewportHeight, viewportWidth);
    ViewCamera().Update(world, squareGrid, viewportHeight, viewportWidth, float(FrameClock::DeltaSeconds()));
}

void WorldViewModule::StepCameraKeys(int32_t yawDirection, int32_t pitchDirection)
{
    // Only the sign counts: a direction of 5 makes the same single step as 1, and 0 makes none.
    if (yawDirection > 0) m_orbitCamera.YawStepPositive();
    if (yawDirection < 0) m_orbitCamera.YawStepNegative();
    if (pitchDirection > 0) m_orbitCamera.PitchStepPositive();
    if (pitchDirection < 0) m_orbitCamera.PitchStepNegative();
}

// On false the position is left unwritten, so the caller must not read it.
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

LocEntityManager* WorldViewModule::FindLocCell(int32_t tileX, int32_t tileZ) const
{
    const WorldScene* scene = m_worldManager != nullptr ? m_worldManager->GetCurrentScene().get() : nullptr;
    return scene != nullptr ? scene->FindLocCell(tileX, tileZ) : nullptr;
}

int32_t WorldViewModule::GetSceneMode() const
{
    // A pending focus takes precedence over loading: 0 while one is active and valid, otherwise 1
    // while loading and 2 when not.
    if (m_focusActive && m_sceneFocus.Valid()) return 0;
    return m_loading ? 1 : 2;
}

// Unlike ApplyTickReadiness, a value below the low threshold starts loading here without a far
// jump. The two thresholds keep the state from flickering: a value from the low one up to just
// under the high one changes nothing.
void WorldViewModule::UpdateReadiness(int32_t readiness)
{
    m_lastReadiness = readiness;
    m_minReadiness = std::min(m_minReadiness, readiness);
    if (m_loading && readiness >= m_loadingHigh) {
        m_loading = false;
        m_loadingTicks = 0;
    } else if (!m_loading && readiness < m_loadingLow) {
        m_loading = true;
    }
}

void WorldViewModule::SetFocusSources(WorldManager* worldManager,
                                      std::function<EnvironmentPlacementTypeList*()> placements, const int32_t* ticks)
{
    m_worldManager = worldManager;
    m_placements = std::move(placements);
    // The tick is kept as a pointer and read at each focus update, so the counter behind it must
    // stay alive.
    m_ticks = ticks;
}

void WorldViewModule::SetSceneFocus(int32_t level, int32_t x, int32_t z)
{
    // Setting the same focus again keeps the environment already found, so repeated calls do not
    // restart the lookup.
    if (m_sceneFocus.level == level && m_sceneFocus.x == x && m_sceneFocus.z == z) return;
    // The environment belongs to the old focus position and has to be looked up again for the new
    // one.
    m_focusEnvironment.reset();
    m_sceneFocus = SceneFocus{level, x, z};
}

void WorldViewModule::ClearSceneFocus()
{
    m_sceneFocus = SceneFocus{};
    m_focusEnvironment.reset();
}

// Meant to be called repeatedly: each call either continues the environment lookup or, once that
// is found, advances the focus update, until readiness reaches 100.
void WorldViewModule::UpdateSceneFocus()
{
    if (!m_focusActive || !m_sceneFocus.Valid()) return;
    if (!m_focusEnvironment) {
        // Without the placement list the lookup is pending.
        EnvironmentPlacementTypeList* placements = m_placements ? m_placements() : nullptr;
        if (placements == nullptr) return;
        std::shared_ptr<EnvironmentPlacementType> found;
        const ArchiveStatus* status = ZoneEnvironmentTable::Lookup(*placements, found, m_sceneFocus.x, m_sceneFocus.z);
        // Missing is final, so the focus is dropped instead of being looked up again on every
        // call.
        if (status == ArchiveStatus::Missing) {
            ClearSceneFocus();
            return;
        }
        // Any other unfinished result keeps the focus, and the next call tries again.
        if (status != ArchiveStatus::Ready || !found) return;
        m_focusEnvironment = std::move(found);
    }
    const int32_t tick = m_ticks != nullptr ? *m_ticks : 0;
    const int32_t readiness =
        m_worldManager != nullptr
            ? m_worldManager->UpdateFocus(tick, m_focusEnvironment, {m_sceneFocus.level, m_sceneFocus.x, m_sceneFocus.z},
                                          m_squareUpdateFlags)
            : 0;
    UpdateReadiness(readiness);
    // Clearing the finished focus also releases its environment and lets GetSceneMode go back to 1
    // or 2.
    if (readiness >= 100) ClearSceneFocus();
}

void WorldViewModule::OnMainStateChange(int32_t oldState, int32_t newState)
{
    constexpr int32_t kInWorld = 30;
    constexpr int32_t kLoginWorld = 35;
    constexpr int32_t kLoginStep = 36;
    constexpr int32_t kWorldSwitch = 37;
    SetZoneBase(0, 0);
    // Entering state 30 starts with fresh cameras and no focus, except from state 35, where the
    // existing ones carry on.
    if (oldState != kLoginWorld && newState == kInWorld) {
        m_orbitCamera = OrbitCamera(Resolver());
        m_camera = Camera(Resolver());
        ClearSceneFocus();
    }
    m_detached = false;
    // Scenes survive only the moves among 30, 35 and 36 that lead on to the world: 30 to 35, 35 to
    // 36, and 35 or 36 to 30. Going from 30 to 37 or from 36 to 35 drops them.
    const bool drop = (oldState == kInWorld && newState != kLoginWorld) ||
                      (oldState == kLoginWorld && newState != kInWorld && newState != kLoginStep) ||
                      (oldState == kLoginStep && newState != kInWorld);
    if (drop) {
        if (m_worldManager != nullptr) m_worldManager->ClearScenes();
        UpdateReadiness(0);
    }
    if (oldState == kLoginWorld && newState == kLoginStep) return;
    // Readiness restarts at 0 on arrival even when the scenes were kept, as on 36 to 30.
    if (newState == kInWorld || newState == kWorldSwitch) UpdateReadiness(0);
}

void WorldViewModule::RebuildScene()
{
    constexpr int32_t kInWorld = 30;
    constexpr int32_t kReapplyMode = 5;
    // The caches are emptied before the scene is set up again, so that definitions cached earlier
    // are not reused for it.
    if (m_definitions != nullptr) m_definitions->ClearAllCaches();
    WorldScene* scene = m_worldManager != nullptr ? m_worldManager->CurrentScene() : nullptr;
    if (scene != nullptr) {
        // A scene without a placement gets its own instance map applied again in place; one with a
        // placement is created anew from the same placement and bounds.
        if (!scene->Placement()) {
            scene->SetEnvironmentSource(scene->InstanceMap(), kReapplyMode, true);
        } else {
            // Placement and bounds are copied out first, so the arguments stay valid even if
            // CreateScene lets go of the old scene.
            const std::shared_ptr<const EnvironmentPlacementType> placement = scene->Placement();
            const std::array<int32_t, 4> bounds = scene->Bounds();
            m_worldManager->CreateScene(placement, bounds[0], bounds[1], bounds[2], bounds[3], true);
        }
        UpdateReadiness(0);
    }
    // Runs even when there was no scene to rebuild, but only in state 30 and with both callbacks
    // set.
    if (m_mainState && m_mainState() == kInWorld && m_dispatcherStep) m_dispatcherStep();
}

}  // namespace mrv
