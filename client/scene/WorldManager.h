// The world manager and its world scenes as start-up makes them: the scenes with the current
// index (-1: the default scene holder's scene), the preferences, the highlight flag and the
// shared resources the scenes use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "client/renderer/particles/ParticleEmitter.h"
#include "client/scene/RegionInterfaces.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/world/CubeCaptureTarget.h"
#include "client/scene/world/WorldScene.h"
#include "client/worldmap/WorldMapArea.h"
#include "core/config/ProductTables.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class ArchiveStore;
class SceneRenderer;
class DefinitionManager;
class VarDomainStore;
class AssetWorkerPool;
class Preferences;
class SceneEntity;
class EnvironmentOverride;
class EnvironmentPlacementType;
class ChunkGridSource;
class MinimapModule;

// The world view's render resources the manager makes over the renderer: the capture target,
// a device listener of its own that follows the far view distance mode (25000 on, 17500 off).
using WorldViewResources = CubeCaptureTarget;

// A group-1 device listener: a lost device releases every scene's device resources, a
// restored one prewarms the upload buffers again. The view resources are made with the manager
// and released with it. The renderer's particles take their level heights from the manager
// while it lives.
class WorldManager : public IRegionWorld, public IDeviceListener, public IWorldMapAreaSource, public LevelProvider {
public:
    WorldManager(ArchiveStore* store, SceneRenderer* renderer, DefinitionManager* definitions,
                 VarDomainStore* variables, AssetWorkerPool* assetWorkers, void* none);
    ~WorldManager() override;
    WorldManager(const WorldManager&) = delete;
    WorldManager& operator=(const WorldManager&) = delete;

    static constexpr float kHighlightRadiusMax = 5000.0f;
    // The pixel-unpack buffers made ready at start-up and after a device reset: {bytes, count}.
    static constexpr std::array<std::array<uint32_t, 2>, 6> kUploadBufferPrewarm{{
        {0x40000, 70}, {0x51000, 40}, {0x100000, 3}, {0x121000, 2}, {0x144000, 2}, {0x484000, 1}}};

    // The scene at the current index, else the default holder's scene; either may be absent.
    WorldScene* CurrentScene() const;
    // The current scene's entry, or a static empty entry without one.
    const std::shared_ptr<WorldScene>& GetCurrentScene() const;
    // A new current scene over squares (x0, z0)-(x1, z1) for the placement; reset-all drops
    // every scene first.
    void CreateScene(std::shared_ptr<const EnvironmentPlacementType> placement, int32_t x0, int32_t z0, int32_t x1,
                     int32_t z1, bool resetAll) override;
    // A new current scene over a region's tiles from its chunk grid; always true.
    bool CreateSceneWithSource(int32_t tileX, int32_t tileZ, int32_t width, int32_t length,
                               std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool resetAll);
    // The region handlers' face: the origin's tile x and z, rows as the width and columns as
    // the length.
    bool CreateSceneWithSource(const RegionOrigin& origin, int32_t rows, int32_t columns,
                               std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool reset) override
    {
        return CreateSceneWithSource(origin.x, origin.z, rows, columns, std::move(source), mode, reset);
    }
    bool HasCurrentScene() const override { return currentIndex >= 0 && CurrentScene() != nullptr; }
    const EnvironmentPlacementType* CurrentEnvironmentRecord() const override;
    // Installs the grid and mode on the current scene; false without one.
    bool SetEnvironmentSource(std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool force) override;
    // The minimap renderer's region reset; nothing while the client has no minimap renderer.
    void ResetMinimapForRegion() override;
    // The minimap module whose renderer a region change resets (not owned; null: none).
    MinimapModule* minimap = nullptr;
    // The renderer's texture manager postpones its next periodic check; nothing without one.
    void PostponeTextureSweep() override;
    // The upkeep at the focus (level, tile x, tile z) for the placement found there; a new scene
    // over (0, 0)-(98, 198) when the current one shows another placement. The percentage, 0
    // without a scene.
    int32_t UpdateFocus(int32_t tick, std::shared_ptr<const EnvironmentPlacementType> placement,
                        const std::array<int32_t, 3>& at, uint64_t tickFlags);
    // Resets and drops every scene.
    void ClearScenes();
    // The heights of the four levels under a position (out[4] = out[3] + 4096); false without
    // a square there or without height on level 0.
    bool GetGroundHeights(int32_t out[5], const Vector3& position) const;
    // Whether two positions lie on different tiles or different 256-unit height cells.
    static bool IsDifferentCell(const Vector3& a, const Vector3& b);
    // The particle emitters' level heights: GetGroundHeights and IsDifferentCell at the points.
    // Called from the particle jobs, which run only inside the frame's particle update.
    bool QueryLevels(int32_t heights[5], const float point[3]) override;
    bool NeedsRequery(const float from[3], const float to[3]) override;
    // One frame of the highlight distance's fade (dt in seconds).
    void AdvanceHighlightDistance(float dt);
    // Switches the highlight distance on (growing to 5000) or off (shrinking to 0).
    void SetHighlightDistance(bool on) { highlightDistanceMode = on ? 1 : 2; }
    // Frees the manager's shared resources and those of the current scene.
    void ClearResourceCaches();
    // The current scene's tick: the light-map sweep, the node-tree walk with the tick, the
    // last tick, then one frame of the highlight distance (the last frame's duration). Nothing
    // without a current scene.
    void TickCurrentScene(int32_t tick);
    // The upkeep of the current scene at the position; 0 without one, or while the render
    // device's main context is missing or lost.
    int32_t UpdateCurrentScene(int32_t tick, const Vector3& position, uint64_t tickFlags, int32_t progressMode);
    // Fills the pixel-unpack recycle pool (kUploadBufferPrewarm) when the device recycles
    // buffers and has pixel buffers.
    static void PrewarmDeviceBuffers();
    // Every scene's device resources.
    void ReleaseDeviceResources();
    void OnDeviceLost() override { ReleaseDeviceResources(); }
    // Phase 0 releases as a loss does; phase 1 prewarms the upload buffers again; other phases
    // do nothing.
    void OnDeviceReset(int32_t phase) override;
    // Empties the manager's irradiance cache and queues the current scene's squares again.
    void ClearProbeCache();
    // One frame of the current scene: while the square lighting is on, one queued face first
    // (budget 1, view value 9); in capture mode each enabled face of the cube from the camera
    // record's point (level limit 3, flags 1); then the scene's RenderToTarget with view value
    // -1 into target. Without a current scene the target is cleared to 0 and the answer is
    // false; false too when the scene did not render the view.
    static constexpr int32_t kCaptureLevelLimit = 3;
    bool RenderFrame(RenderTarget_OGL* target, int32_t frame, const ViewCamera& camera,
                            const WorldViewport& viewport, const WorldScene::CameraRecord& position,
                            float nearDistance, float farDistance, int32_t kind, uint32_t flags);
    // The measured terms of scenes without an environment source of their own.
    IrradianceCache irradianceCache;
    // Made by the constructor over the renderer, released by the destructor.
    std::shared_ptr<WorldViewResources> viewResources;
    // Switches the view resources' far view distance mode to the other one (with the renderer's
    // effect blocks); answers whether capture mode went on with its target made. False without
    // a renderer.
    bool SetFarDistanceMode();
    // Told each cube face (34069 + i) as it is bound for the capture (tests follow the order).
    std::function<void(uint32_t face)> faceObserver;

    // The "EntityHighlights" preference's change: the settings' preference switch.
    void SetHighlightPreference(int32_t value) { highlight.enable[0] = value == 1 ? 1 : 0; }

    std::vector<std::shared_ptr<WorldScene>> scenes;
    int32_t currentIndex = -1;
    // The current scene as the characters see it (they attach their nodes under its root); kept
    // current when a scene is made or dropped and at every world tick.
    CharacterWorldView characterView;
    void SyncCharacterView() { characterView.currentScene = GetCurrentScene(); }
    std::shared_ptr<WorldScene> defaultScene;
    Preferences* preferences = nullptr;
    std::map<int32_t, std::shared_ptr<void>> resources;
    // The server's environment override (null: none) and whether it changed since the scene
    // last read it.
    std::shared_ptr<const EnvironmentOverride> environmentOverride;
    bool environmentOverrideChanged = false;
    // Set by a brightness change and the environment override; cleared by the environment
    // update.
    bool environmentDirty = false;
    // The focus UpdateFocus last ran with: level, tile x, tile z.
    std::array<int32_t, 3> focus{-1, 0, 0};
    // Highlight distance: mode 0 off, 1 growing, 2 shrinking.
    int32_t highlightDistanceMode = 0;
    float highlightRadius = 0.0f;
    // The switches (preference, script, camera) start on.
    WorldHighlightSettings highlight{{1, 1, 1}};
    // The tick of the last TickCurrentScene.
    int32_t lastTick = 0;
    // Of the local-player record, written by every world tick while there is one: its
    // handed-over integer and the local player entity's appearance value (-1 without one).
    int32_t localPlayerValue = 1;
    int32_t localAppearance = -1;
    // The client's language index, written by every world tick.
    int32_t languageIndex = 0;

    // The rectangle the world view took input over last (interface units), written by the
    // world-view component's input pass.
    struct ViewRect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    ViewRect viewRect;
    void SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height) { viewRect = {x, y, width, height}; }
    // An explicit size of the 3-D image in render-target pixels with its origin there; while
    // one is set, points of the window are fitted into its aspect instead of being scaled by
    // the render scale. A width or height of 0 or less clears it.
    struct RenderSize {
        int32_t width = 0;
        int32_t height = 0;
        int32_t x = 0;
        int32_t y = 0;
    };
    void SetExplicitRenderSize(int32_t width, int32_t height, int32_t x, int32_t y)
    {
        m_renderSize = width > 0 && height > 0 ? RenderSize{width, height, x, y} : RenderSize{};
    }
    void ClearExplicitRenderSize() { m_renderSize = RenderSize{}; }
    // False without one.
    bool ExplicitRenderSize(RenderSize& out) const
    {
        if (m_renderSize.width <= 0) return false;
        out = m_renderSize;
        return true;
    }

    // The world map's areas, loaded once during start-up (WorldMapAreaLoader::Run).
    WorldMapAreaList worldMapAreas;
    const WorldMapAreaList& WorldMapAreas() const override { return worldMapAreas; }

    ArchiveStore* Store() const { return m_store; }
    SceneRenderer* Renderer() const { return m_renderer; }
    DefinitionManager* Definitions() const { return m_definitions; }
    VarDomainStore* Variables() const { return m_variables; }
    AssetWorkerPool* AssetWorkers() const { return m_assetWorkers; }

private:
    // The scene's capture renders from the current scene and uses the manager's cache.
    void AttachIrradianceCapture(WorldScene& scene);

    ArchiveStore* m_store;
    SceneRenderer* m_renderer;
    DefinitionManager* m_definitions;
    VarDomainStore* m_variables;
    AssetWorkerPool* m_assetWorkers;
    RenderSize m_renderSize;
};

}  // namespace mrv
