/*
 * Keeps the world scenes and the index of the current one, and passes ticks, square updates and
 * environment changes on to that scene. Creating a scene appends it and makes it current; clearing
 * empties the list and sets the index to -1. New scenes hold pointers into the manager's highlight
 * and environment state, so the manager has to stay in place while they use it. It also answers
 * ground heights per level for the particle emitters, and on a device reset releases the scenes'
 * device resources and refills the upload buffers.
 */
#include "client/scene/WorldManager.h"

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/scene/MapModules.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/MapSquare.h"
#include "client/prefs/Preferences.h"
#include "client/state/VarDomainStore.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"

#include <algorithm>
#include <cmath>

namespace mrv {

namespace {
// The scene carries the variables as an opaque pointer its squares read back as the base type.
void* SceneVariables(VarDomainStore* variables) { return static_cast<VarDomain*>(variables); }
}  // namespace

WorldManager::WorldManager(ArchiveStore* store, SceneRenderer* renderer, DefinitionManager* definitions,
                           VarDomainStore* variables, AssetWorkerPool* assetWorkers, void*)
    : m_store(store),
      m_renderer(renderer),
      m_definitions(definitions),
      m_variables(variables),
      m_assetWorkers(assetWorkers) {
    worldMapAreas.Init(store);
    // Without a render device at this point the manager isn't registered as a listener, and the
    // prewarm below returns without doing anything.
    if (GetRenderDevice() != nullptr) IDeviceListener::Register(kDeviceGroupDefault);
    PrewarmDeviceBuffers();
    viewResources = std::make_shared<WorldViewResources>(m_renderer);
    // From here emitters can reach QueryLevels and NeedsRequery, so the destructor has to withdraw
    // the pointer.
    if (m_renderer != nullptr) m_renderer->Particles().SetLevelProvider(this);
}

WorldManager::~WorldManager() {
    // No emitter may ask a manager that has gone for its heights.
    if (m_renderer != nullptr && m_renderer->Particles().Levels() == this) m_renderer->Particles().SetLevelProvider(nullptr);
    // Has to precede ClearScenes, which empties the list this walks.
    ReleaseDeviceResources();
    ClearScenes();
    viewResources.reset();
    Unregister();
}

// Each call flips the mode, as it passes the opposite of Enabled(). The leading :: picks the free
// function; the plain name would find this member.
bool WorldManager::SetFarDistanceMode() {
    if (!viewResources || m_renderer == nullptr) return false;
    return ::mrv::SetFarDistanceMode(*viewResources, !viewResources->Enabled(), m_renderer->EffectBlocks());
}

void WorldManager::ReleaseDeviceResources() {
    for (const std::shared_ptr<WorldScene>& scene : scenes) {
        if (scene) scene->ReleaseDeviceResources();
    }
}

// Phase 0 gives up the scenes' device resources, phase 1 fills the upload buffer pool again, and
// other phases do nothing.
void WorldManager::OnDeviceReset(int32_t phase) {
    if (phase == 0) {
        ReleaseDeviceResources();
    } else if (phase == 1) {
        PrewarmDeviceBuffers();
    }
}

void WorldManager::PrewarmDeviceBuffers() {
    const RenderDevice_OGL* device = GetRenderDevice();
    // Prewarming needs buffer recycling and at least one of the two pixel buffer flags.
    if (device == nullptr || !device->m_useBufferRecycling || !(device->m_hasPixelBuffers || device->m_hasPixelBuffers2)) {
        return;
    }
    for (const auto& [bytes, count] : kUploadBufferPrewarm) BufferRecyclePool::PrewarmPixelUnpackBuffers(bytes, count);
}

// Returns a reference into the vector, so take a copy to hold a scene across a create or clear.
// The static empty pointer gives the out-of-range case something lasting to refer to. Unlike
// CurrentScene, this never answers the default scene.
const std::shared_ptr<WorldScene>& WorldManager::GetCurrentScene() const {
    static const std::shared_ptr<WorldScene> none;
    return currentIndex >= 0 && size_t(currentIndex) < scenes.size() ? scenes[size_t(currentIndex)] : none;
}

int32_t WorldManager::UpdateCurrentScene(int32_t tick, const Vector3& position, uint64_t tickFlags,
                                         int32_t progressMode) {
    WorldScene* scene = GetCurrentScene().get();
    const RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (scene == nullptr || context == nullptr || context->Immediate().IsLost()) return 0;
    // The scene gets the address of this call's own copy of the flags, so anything it writes there
    // doesn't reach the caller.
    return scene->UpdateSquares(tick, position, &tickFlags, progressMode);
}

const EnvironmentPlacementType* WorldManager::CurrentEnvironmentRecord() const {
    // The index test shuts out the default scene, which CurrentScene would return for -1. The
    // returned pointer is borrowed and keeps no reference to the record.
    const WorldScene* scene = currentIndex >= 0 ? CurrentScene() : nullptr;
    return scene != nullptr ? scene->Placement().get() : nullptr;
}

bool WorldManager::SetEnvironmentSource(std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool force) {
    WorldScene* scene = currentIndex >= 0 ? CurrentScene() : nullptr;
    return scene != nullptr && scene->SetEnvironmentSource(std::move(source), mode, force);
}

void WorldManager::PostponeTextureSweep() {
    if (m_renderer != nullptr) m_renderer->Textures().PostponeSweep();
}

// A negative index means the default scene, which may be null. An index past the end gives null,
// not the default.
WorldScene* WorldManager::CurrentScene() const {
    if (currentIndex >= 0) {
        return size_t(currentIndex) < scenes.size() ? scenes[size_t(currentIndex)].get() : nullptr;
    }
    return defaultScene.get();
}

void WorldManager::ClearScenes() {
    for (const std::shared_ptr<WorldScene>& scene : scenes) {
        if (!scene) continue;
        // Reset is called explicitly because dropping the reference below may not destroy a scene
        // that others still hold.
        scene->Reset();
        // A dropped scene may outlive the manager in its entities' references.
        scene->managerHighlight = nullptr;
        scene->managerHighlightDistanceMode = nullptr;
    }
    scenes.clear();
    currentIndex = -1;
    SyncCharacterView();
    // Callers that set a focus have to do so after this, as UpdateFocus does.
    focus = {-1, 0, 0};
}

// With resetAll false the earlier scenes stay in the list behind the new one, which becomes
// current in either case.
void WorldManager::CreateScene(std::shared_ptr<const EnvironmentPlacementType> placement, int32_t x0, int32_t z0,
                               int32_t x1, int32_t z1, bool resetAll) {
    if (resetAll) ClearScenes();
    auto scene = std::make_shared<WorldScene>(this, m_renderer, m_store, m_definitions, SceneVariables(m_variables),
                                              m_assetWorkers, std::move(placement), 3, x0, z0, x1, z1, nullptr);
    scene->environmentDirty = &environmentDirty;
    // The entities' highlights read the manager's switches, distances and distance mode.
    scene->managerHighlight = &highlight;
    scene->managerHighlightDistanceMode = &highlightDistanceMode;
    AttachIrradianceCapture(*scene);
    scene->environmentOverride = &environmentOverride;
    scene->environmentOverrideChanged = &environmentOverrideChanged;
    // The size before the push is the new scene's index: 0 after a clear, 2 when two scenes were
    // kept.
    currentIndex = int32_t(scenes.size());
    scenes.push_back(std::move(scene));
    SyncCharacterView();
    // Goes through scenes.back() because the local pointer was emptied by the move.
    if (preferences != nullptr) scenes.back()->SetBrightness(preferences->Brightness.m_value);
}

// Builds a scene from a chunk grid source instead of a placement record, with the caller's mode
// where CreateScene passes 3.
bool WorldManager::CreateSceneWithSource(int32_t tileX, int32_t tileZ, int32_t width, int32_t length,
                                         std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool resetAll) {
    if (resetAll) ClearScenes();
    // Tiles become squares of 64 here and zones of 8 further down: tileX 3200 gives x0 50 and
    // instanceBaseZoneX 400. The division is unsigned, so a negative tile would turn into a large
    // positive index.
    const int32_t x0 = int32_t(uint32_t(tileX) / 64);
    const int32_t z0 = int32_t(uint32_t(tileZ) / 64);
    auto scene = std::make_shared<WorldScene>(this, m_renderer, m_store, m_definitions, SceneVariables(m_variables),
                                              m_assetWorkers, nullptr, mode, x0, z0, x0 + width / 8, z0 + length / 8,
                                              std::move(source));
    scene->environmentDirty = &environmentDirty;
    // The entities' highlights read the manager's switches, distances and distance mode.
    scene->managerHighlight = &highlight;
    scene->managerHighlightDistanceMode = &highlightDistanceMode;
    AttachIrradianceCapture(*scene);
    scene->environmentOverride = &environmentOverride;
    scene->environmentOverrideChanged = &environmentOverrideChanged;
    scene->instanceBaseZoneX = int32_t(uint32_t(tileX) / 8);
    scene->instanceBaseZoneZ = int32_t(uint32_t(tileZ) / 8);
    currentIndex = int32_t(scenes.size());
    scenes.push_back(std::move(scene));
    SyncCharacterView();
    if (preferences != nullptr) scenes.back()->SetBrightness(preferences->Brightness.m_value);
    return true;
}

// Makes sure the current scene shows the given placement, building a new one if needed, then
// updates its squares around the focus tile.
int32_t WorldManager::UpdateFocus(int32_t tick, std::shared_ptr<const EnvironmentPlacementType> placement,
                                  const std::array<int32_t, 3>& at, uint64_t tickFlags) {
    WorldScene* scene = currentIndex >= 0 ? CurrentScene() : nullptr;
    // Compares pointers, not contents: an equal record in another object still replaces all
    // scenes.
    if (scene == nullptr || scene->Placement() != placement) {
        CreateScene(std::move(placement), 0, 0, 98, 198, true);
    }
    // Set after CreateScene, whose clear puts the focus back to -1, 0, 0.
    focus = at;
    // Fetched again because CreateScene may have dropped the scene the old pointer named.
    scene = currentIndex >= 0 ? CurrentScene() : nullptr;
    if (scene == nullptr) return 0;
    // Elements 1 and 2 are tile x and z, at 512 units a tile: 3200 becomes 1638400, the tile's low
    // corner. Element 0 plays no part in the position.
    const Vector3 position{float(uint32_t(at[1]) * 512u), 0.0f, float(uint32_t(at[2]) * 512u)};
    return scene->UpdateSquares(tick, position, &tickFlags, 0);
}

// Fills four level heights and an upper bound for the tile under position. The early returns leave
// out untouched; once a square is found, out is written even if the result is false.
bool WorldManager::GetGroundHeights(int32_t out[5], const Vector3& position) const {
    if (currentIndex < 0) return false;
    const WorldScene* scene = CurrentScene();
    if (scene == nullptr) return false;
    const int32_t x = int32_t(position.x);
    const int32_t z = int32_t(position.z);
    // A square spans 32768 units, 64 tiles of 512, so x 1639000 lies in square 50.
    const MapSquare* square = scene->SquareAt(x >> 15, z >> 15);
    if (square == nullptr) return false;
    // Keeps the tile's offset within the square and moves to the tile's centre: x 1639000 is 600
    // into its square, the mask leaves 512 and the result is 768. Every point of a tile thus reads
    // the same heights.
    const int32_t lx = (x & 0x7E00) | 0x100;
    const int32_t lz = (z & 0x7E00) | 0x100;
    const MapSquareGeometryEntity* ground = square->ReadyGround();
    for (int32_t level = 0; level < 4; ++level) {
        // Set first, so a level stays at -1 when the ground isn't ready or GetHeight writes
        // nothing.
        out[level] = -1;
        if (ground != nullptr) ground->GetHeight(out[level], level, lx, lz, false, 0);
    }
    // Closes the top level with a bound 4096 above its height. Level 0 alone decides the result.
    out[4] = out[3] + 4096;
    return out[0] != -1;
}

// Cells are 512 units wide in x and z and 256 high, so x 511 and 512 differ, as do y 255 and 256.
// The casts cut toward zero, which puts -511 and 511 in the same cell.
bool WorldManager::IsDifferentCell(const Vector3& a, const Vector3& b) {
    if (int32_t(a.x * (1.0f / 512)) != int32_t(b.x * (1.0f / 512))) return true;
    if (int32_t(a.z * (1.0f / 512)) != int32_t(b.z * (1.0f / 512))) return true;
    return int32_t(a.y * (1.0f / 256)) != int32_t(b.y * (1.0f / 256));
}

bool WorldManager::QueryLevels(int32_t heights[5], const float point[3]) {
    return GetGroundHeights(heights, Vector3{point[0], point[1], point[2]});
}

// Heights depend only on the tile, so an emitter moving within one cell can keep its last answer.
bool WorldManager::NeedsRequery(const float from[3], const float to[3]) {
    return IsDifferentCell(Vector3{from[0], from[1], from[2]}, Vector3{to[0], to[1], to[2]});
}

void WorldManager::ResetMinimapForRegion() {
    MinimapRenderer* renderer = minimap != nullptr ? minimap->Renderer() : nullptr;
    if (renderer != nullptr) renderer->ResetForRegion();
}

// Moves the highlight radius by elapsed time: mode 2 shrinks it by 10000 units a second, other
// nonzero modes grow it by 30000 up to the maximum. A dt of 0.1 gives 1000 less or 3000 more.
void WorldManager::AdvanceHighlightDistance(float dt) {
    if (highlightDistanceMode == 0) return;
    const float r = highlightDistanceMode == 2 ? std::min(highlightRadius - 10000.0f * dt, kHighlightRadiusMax)
                                               : std::min(highlightRadius + 30000.0f * dt, kHighlightRadiusMax);
    // The radius and the values derived from it must change together. A radius of 5000 gives a
    // squared maximum of 25000000, a near distance of 4000 and a squared fade start of 16000000;
    // below 1000 the near distance is 0.
    auto store = [this](float radius) {
        highlightRadius = radius;
        highlight.maxDistanceSquared = radius * radius;
        highlight.nearDistance = std::max(0.0f, radius - 1000.0f);
        highlight.fadeStartDistanceSquared = highlight.nearDistance * highlight.nearDistance;
    };
    if (r != highlightRadius) store(r);
    // Shrinking can overshoot: 500 less 1000 is -500, whose square is again a positive distance.
    // Storing 0 removes that, and mode 0 ends the animation.
    if (highlightDistanceMode == 2 && highlightRadius <= 0.0f) {
        highlightDistanceMode = 0;
        store(0.0f);
    }
}

// Clears the manager's own cache and that of the current scene, or of the default scene when none
// is current. Other scenes in the list keep theirs.
void WorldManager::ClearResourceCaches() {
    resources.clear();
    if (WorldScene* scene = CurrentScene()) {
        scene->resources.clear();
    }
}

void WorldManager::TickCurrentScene(int32_t tick) {
    WorldScene* scene = GetCurrentScene().get();
    if (scene == nullptr) return;
    // Reads the steady-light switch before it is refreshed below, so a changed setting reaches the
    // intensities on the next call.
    scene->EvaluateLightIntensities(uint32_t(tick), SteadyLightIntensities());
    scene->RebuildLightGridsAroundFocus(tick);
    // Flickering effects off switch the flicker suppression on: the lights hold their base intensity.
    if (m_renderer != nullptr) {
        SetSteadyLightIntensities(m_renderer->EffectBlocks().IsEnabled(EFFECT_SUPPRESS_LIGHT_FLICKER));
    }
    scene->SweepLightMap();
    scene->TickNodes(tick);
    // All three are dereferenced for the call, so sky boxes wait while one is missing.
    if (m_renderer != nullptr && m_definitions != nullptr && m_assetWorkers != nullptr) {
        WorldScene::FinishPendingSkyBoxes(*m_renderer, *m_definitions, *m_assetWorkers, uint64_t(FrameClock::NowMs()));
    }
    lastTick = tick;
    // Advances by frame time rather than by tick, and only while there is a current scene, since
    // the early return above skips it.
    AdvanceHighlightDistance(float(FrameClock::DeltaSeconds()));
}

}  // namespace mrv
