// The scene renderer as game start-up builds it: the 2-D batch, the render settings the
// preferences apply, the material table, the texture manager with its atlas set, the effect blocks and the "ImmediateTP" pool of
// the renderer's immediate jobs; the texture manager reads archives 52, 55, 54 and 8.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/core/EffectBlockConnections.h"
#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "client/renderer/shaders/ShaderManager.h"

namespace mrv {

class ArchiveStore;
class ClientEnvironment;
class ThreadPool;
struct ArchiveInfo;

class Batch2D;
struct DeviceEvent;

// The clip rectangle of 2-D drawing; left -1: no clipping.
struct ClipRect {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
    int32_t width = 0, height = 0;
};

// What the renderer asks of the 2-D batch and the interface scaler it owns; the client fills
// it at game start.
class Renderer2DParts {
public:
    virtual ~Renderer2DParts() = default;
    virtual Batch2D* GetBatch2D() = 0;
    virtual bool CreateDeviceResources() = 0;
    virtual void ReleaseDeviceResources() = 0;
    virtual void EndFrame() = 0;
    virtual void OnDeviceEvent(const DeviceEvent* event) = 0;
};

// What the options set and the scene passes read.
struct RenderSettings {
    int32_t drawDistance = 2;
    int32_t textureQuality = 2;
    int32_t shadowQuality = 1;
    int32_t swapInterval = 1;
    float brightness = 0.0f;
};

// One shadow-map region given to a light.
struct ShadowMapAllocation {
    int32_t region = -1;
};

// The regions of the shadow-map texture lights take and give back.
class ShadowMapAtlas {
public:
    static constexpr int32_t kRegions = 64;

    std::shared_ptr<ShadowMapAllocation> Allocate();
    // Gives the allocation's region back to the atlas (an allocation released twice, or of
    // another atlas, changes nothing).
    void Release(ShadowMapAllocation& allocation);
    int32_t FreeRegions() const;

private:
    std::array<bool, kRegions> m_taken{};
};

class SceneRenderer {
public:
    static constexpr size_t kArchiveRecords = 7;
    static constexpr const char* kImmediatePoolName = "ImmediateTP";
    // Places in the archive records: DDS, KTX and uncompressed textures, sprites, materials.
    static constexpr size_t kDdsArchiveRecord = 0;
    static constexpr size_t kKtxArchiveRecord = 1;
    static constexpr size_t kRawArchiveRecord = 2;
    static constexpr size_t kSpriteArchiveRecord = 3;
    static constexpr size_t kMaterialArchiveRecord = 4;

    // archives: the registration records of archives 52, 55, 54, 8, 26, 29 and 27.
    SceneRenderer(ArchiveStore* store, const std::array<ArchiveInfo*, kArchiveRecords>& archives, int32_t mode,
                  bool deferred, bool shadows);
    virtual ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Thread count of the immediate pool for a hardware_concurrency() answer: max(2, n / 2).
    static int ImmediatePoolThreads(unsigned hardwareThreads);

    // Takes the environment, binds the texture manager's page store and opens the shader
    // manager's program store in the game's folder; false without an environment.
    bool Initialise(const ClientEnvironment* environment);
    // The per-tick pending-change step: page eviction and, until they are in, the material
    // definitions and table.
    void ApplyPendingChanges();
    // The per-frame update: atlas uploads, settling and collection.
    void UpdateFrame();
    // Switches the standard shader features on (the start-up list of the effect block set).
    void EnableEffectBlocks();
    bool EffectBlocksEnabled() const { return m_effectBlocksEnabled; }
    EffectBlockSet& EffectBlocks() { return m_effectBlocks; }

    ArchiveStore* Store() const { return m_store; }
    ArchiveInfo* ArchiveRecord(size_t index) const { return m_archives[index]; }
    const ClientEnvironment* Environment() const { return m_environment; }
    bool IsInitialised() const { return m_environment != nullptr; }
    // The 2-D batch and the scaler; taking them initialises the batch on this renderer.
    void SetRenderer2D(std::unique_ptr<Renderer2DParts> parts);
    Renderer2DParts* GetRenderer2D() const { return m_parts2D.get(); }
    Batch2D* GetBatch2D() const { return m_parts2D ? m_parts2D->GetBatch2D() : nullptr; }
    ClipRect& Clip() { return m_clip; }
    // Physical-per-logical factor of the interface scale (the scaler publishes it).
    float UiScale() const { return m_uiScale; }
    void SetUiScale(float scale) { m_uiScale = scale; }
    // The main context's drawable size; 0 without a device.
    int32_t BackBufferWidth() const;
    int32_t BackBufferHeight() const;
    // The end-of-frame step: the 2-D batch retires its buffers first.
    void FlushFrame();
    // The frame render targets, dropped and made again at a new render size.
    void ReleaseRenderTargets() { ++m_targetReleases; }
    void CreateRenderTargets() { ++m_targetCreations; }
    uint32_t RenderTargetCreations() const { return m_targetCreations; }
    RenderSettings& Settings() { return m_settings; }
    TextureAtlasSet& Atlases() { return m_textures.AtlasSet(); }
    MaterialTable& Materials() { return m_materials; }
    MaterialDefinitionList& MaterialDefinitions() { return m_materialDefinitions; }
    TextureManager& Textures() { return m_textures; }
    ShadowMapAtlas& ShadowMaps() { return m_shadowMaps; }
    ShaderManager& Shaders() { return m_shaderManager; }
    // What the font registry hands every font it makes.
    void* FontTarget() { return GetBatch2D(); }
    ThreadPool* ImmediatePool() const { return m_immediatePool.get(); }
    // Fixed texture units and uniform-buffer binding points by binding id.
    UniformBufferBindings& TextureUnits() { return m_textureUnits; }
    UniformBufferBindings& UniformBufferSlots() { return m_uniformBufferSlots; }
    RenderTargetManager& RenderTargets() { return m_renderTargets; }
    PostProcessChain& PostChain() { return m_postChain; }
    // Device events: loss releases the post chain's device resources, restore (phase 1)
    // creates them again.
    void OnDeviceLost();
    void OnDeviceReset(int32_t phase);
    // The irradiance-probe captures; their device resources are to follow the render targets
    // (made with them and on reset phase 1, released on loss and release).
    GpuBufferPool& IrradianceCaptures() { return *m_irradianceCaptures; }
    // The water and ground tiles' renderer-wide units and layouts, made by Initialise.
    MeshRenderResources& MeshResources() { return m_meshResources; }
    GroundTileRenderResources& GroundResources() { return m_groundResources; }

private:
    ArchiveStore* m_store;
    std::array<ArchiveInfo*, kArchiveRecords> m_archives;
    int32_t m_mode;
    bool m_deferred;
    bool m_shadows;
    const ClientEnvironment* m_environment = nullptr;
    RenderSettings m_settings;
    MaterialDefinitionList m_materialDefinitions;
    RendererDefinitionTable m_rendererDefinitions{m_store, m_archives[5]};  // archive 29
    MaterialTable m_materials;
    TextureManager m_textures;
    ShadowMapAtlas m_shadowMaps;
    // Destroyed after the effect block set; its used-program list is saved before that.
    ShaderManager m_shaderManager{200};
    bool m_effectBlocksEnabled = false;
    EffectBlockSet m_effectBlocks{this};
    std::unique_ptr<ThreadPool> m_immediatePool;
    UniformBufferBindings m_textureUnits;
    UniformBufferBindings m_uniformBufferSlots;
    EffectBlockConnections m_effectConnections{m_effectBlocks, m_textureUnits};
    RenderTargetManager m_renderTargets{"GlobalRTManager", 128, -1};
    PostProcessChain m_postChain{&m_renderTargets, 8};
    std::unique_ptr<GpuBufferPool> m_irradianceCaptures = std::make_unique<GpuBufferPool>(GpuBufferPool::kDefaultCapacity);
    MeshRenderResources m_meshResources;
    GroundTileRenderResources m_groundResources;
    ClipRect m_clip;
    float m_uiScale = 1.0f;
    uint32_t m_targetReleases = 0;
    uint32_t m_targetCreations = 0;
    std::unique_ptr<Renderer2DParts> m_parts2D;
};

}  // namespace mrv
