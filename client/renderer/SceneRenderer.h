// The scene renderer: the one object that owns every rendering resource of the client (its
// "ImmediateTP" pool, shaders, materials and textures, the 2-D batch, the render-target pool,
// the passes, the effect blocks, the GPU query pool, the frame targets and the post chain), built
// and torn down in a fixed order, with its per-tick and per-frame steps and device events.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SkyBox.h"
#include "client/renderer/core/EffectBlockConnections.h"
#include "client/renderer/core/CascadeSelectionPass.h"
#include "client/renderer/core/CausticsPass.h"
#include "client/renderer/core/DeferredShadowPass.h"
#include "client/renderer/core/DepthDownsamplePass.h"
#include "client/renderer/core/GeometryOcclusionPass.h"
#include "client/renderer/core/GpuQueryPool.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/ObjectHighlightPass.h"
#include "client/renderer/core/OcclusionDepthPass.h"
#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/ReflectionPass.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/SsaoPass.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/lighting/GpuBufferPool.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/post/StandardPostEffects.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "client/renderer/shaders/ShaderManager.h"

namespace mrv {

class ArchiveStore;
class ClientEnvironment;
struct ArchiveInfo;

class Batch2D;
struct DeviceEvent;
class ModelRenderGlobals;

// The clip rectangle of 2-D drawing; left -1: no clipping.
struct ClipRect {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
    int32_t width = -1, height = -1;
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
    // First step of an interface frame: a pending drawable resize broadcast, the viewport.
    virtual void BeginFrame() {}
    // The player's interface scale in percent, applied at the next ApplyInterfaceScaleRequest.
    virtual void RequestInterfaceScale(int32_t percent) { (void)percent; }
    // Applies (and clears) a pending interface-scale request.
    virtual void ApplyInterfaceScaleRequest() {}
    // Frame targets per drawable pixel.
    virtual float RenderScale() const { return 1.0f; }
    // The game's render scale chosen by the player, as a fraction of the window size.
    virtual void SetRenderScale(float scale) { (void)scale; }
    // Draws what the batch holds now; empties it without drawing (counters and write
    // positions back to their starts).
    virtual void FlushBatch() {}
    virtual void ResetBatch() {}
    // A texture the batch may still name is about to be freed.
    virtual void OnTextureReleased(const Texture_OGL* texture) { (void)texture; }
};

// Parameters the SSAO pass reads every frame.
struct SsaoParameters {
    float radius = 1.0f;
    float bias = 0.1f;
    float offset = 0.0f;
    float strength = 0.8f;
    int32_t sampleCount = 12;
    float power = 2.0f;
    float falloff = 0.9f;
    float distanceScale = 20.0f;
    float blurSharpness = 5.0f;
    float maxDistance = 48.0f;
    bool enabled = true;
    float minimum = 0.5f;
};

// What the render size is worked out from: the drawable and the window's full-screen, maximum
// and backing-scale values.
struct RenderSizeSource {
    int32_t drawableWidth = 0;
    int32_t drawableHeight = 0;
    bool fullScreen = false;
    int32_t fullScreenWidth = 0;
    int32_t fullScreenHeight = 0;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    float backingScale = 1.0f;
    bool hasView = true;
};

// The render size of a source at a render scale (Initialise passes 1 and no scaling).
void ComputeRenderSize(const RenderSizeSource& source, float renderScale, bool applyScale, int32_t& width,
                       int32_t& height);

// The depth formats frame targets try, in order: 32-bit with depth textures, 24 and 24/8 with
// depth-stencil, always 16 last.
struct DepthFormatList {
    int32_t formats[4] = {};
    int32_t count = 0;
};
DepthFormatList BuildDepthFormatList();

class ShadowMapAtlas;
class ParticleManager;

class SceneRenderer : public IDeviceListener, public IFrameListener {
public:
    static constexpr size_t kArchiveRecords = 7;
    static constexpr const char* kImmediatePoolName = "ImmediateTP";
    // Places in the archive records: DDS, KTX and uncompressed textures, sprites, materials,
    // particle and renderer definitions (one archive), particle textures.
    static constexpr size_t kDdsArchiveRecord = 0;
    static constexpr size_t kKtxArchiveRecord = 1;
    static constexpr size_t kRawArchiveRecord = 2;
    static constexpr size_t kSpriteArchiveRecord = 3;
    static constexpr size_t kMaterialArchiveRecord = 4;
    static constexpr size_t kParticleArchiveRecord = 5;
    static constexpr size_t kRendererDefinitionArchiveRecord = 5;
    static constexpr size_t kParticleTextureArchiveRecord = 6;
    // Frame render-target slots (0-based).
    static constexpr size_t kFrameTargetSlots = 9;
    static constexpr size_t kGBufferSlot = 0;
    static constexpr size_t kSsaoSlot = 1;
    static constexpr size_t kCascadeInputSlot = 2;
    static constexpr size_t kForwardLightingSlot = 3;
    static constexpr size_t kDeferredShadowSecondSlot = 4;
    static constexpr size_t kInterfaceModelSlot = 5;
    static constexpr size_t kIconSlots[3] = {6, 7, 8};
    // HAL pixel formats of the frame targets.
    static constexpr int32_t kFormatRGBA32F = 1, kFormatRGBA16F = 3, kFormatR11G11B10F = 6, kFormatDepth32 = 12,
                             kFormatDepth24Stencil8 = 14, kFormatDepth24 = 15, kFormatRGB8 = 16,
                             kFormatRGB565 = 18, kFormatDepth16 = 22, kFormatR8 = 24;
    static constexpr int32_t kMinInterfaceScale = 10;
    static constexpr int32_t kMaxInterfaceScale = 400;

    // archives: the registration records of archives 52, 55, 54, 8, 26, 29 and 27; the two
    // particle-system settings; the multisample count asked for the frame targets.
    SceneRenderer(ArchiveStore* store, const std::array<ArchiveInfo*, kArchiveRecords>& archives,
                  int32_t particleSetting0, int32_t particleSetting1, int32_t sampleCount);
    ~SceneRenderer() override;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Worker count of the immediate pool for a hardware_concurrency() answer: n / 2 when that is
    // above 2, else 2.
    static int ImmediatePoolThreads(unsigned hardwareThreads);
    // Puts a "SetAffinity" task at the front of each worker's queue and returns when every
    // worker ran its own.
    static void RunWorkerHandshake(ThreadPool& pool);
    // Called with the name of each teardown step as the destructor reaches it (tests).
    static void SetTeardownObserver(std::function<void(const char* step)> observer);

    // Takes the environment (the start-up parameters), sets up the bindings and the frame
    // targets at the drawable size, makes the eye adaptation and the five post effects and opens
    // the shader manager's program store in the game's folder; false when the frame targets, the
    // eye adaptation or an effect's device resources could not be made (or without an
    // environment).
    bool Initialise(const ClientEnvironment* environment);
    // Once per logic tick: materials, atlases, a program rebuild and the interface scale.
    void ApplyPendingChanges();
    // First step of every interface frame: the pending drawable resize, the 2-D viewport, the
    // texture manager's frame step and the occlusion depth query mode.
    void BeginInterfaceFrame();
    // The per-frame texture step (atlas uploads, settling and collection).
    void UpdateFrame();
    // Switches the standard shader features on (the start-up list of the effect block set).
    void EnableEffectBlocks();
    bool EffectBlocksEnabled() const { return m_effectBlocksEnabled; }
    EffectBlockSet& EffectBlocks() { return m_effectBlocks; }
    // Feature bits of the renderer; with both kFeatureSunShadowFar bits set the world view's far
    // distance reaches the sun-shadow block's objects.
    static constexpr uint32_t kFeatureSunShadowFar = 0x20000000u | 0x40000000u;
    uint32_t featureFlags = 0;
    // The depth of the local player's cut-out (-1: off), written by the world view each frame.
    float cutoutDepth = -1.0f;
    // What the graphics options set: the game's render scale (a fraction of the window size,
    // which the render size follows) with the flag asking for a resize (cleared by
    // UpdateRenderSize), the interface scale in
    // percent and the SSAO pass's ambient-occlusion level.
    float gameRenderScale = 1.0f;
    bool renderSizeChanged = false;
    uint32_t interfaceScale = 100;
    int32_t ambientOcclusionLevel = 1;
    // The level as the AmbientOcclusion option sets it: at 0 the frame's "SSAO" image goes back
    // to the pool (nothing draws into it), above 0 it is made again while frame targets exist.
    void SetAmbientOcclusionLevel(int32_t level);

    // Device listener (group 2) and frame listener.
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;
    // A device event (in practice a drawable resize): the render size again.
    void OnDeviceEvent(const DeviceEvent* event) override;
    void OnEndFrame() override { FlushFrame(); }
    // After every submitted frame: 2-D buffers retire, queries resolve, the depth stays shared.
    void FlushFrame();
    void ReleaseDeviceResources();

    // Frame targets at the render size; false (nothing changed) at 0 by 0, false (all
    // released) when a required target could not be made.
    bool CreateRenderTargets(int32_t requestedSamples);
    bool CreateRenderTargets() { return CreateRenderTargets(m_sampleCount); }
    void ReleaseRenderTargets();
    // Calls of CreateRenderTargets so far.
    uint32_t RenderTargetCreations() const { return m_targetCreations; }
    // For tests: asked with the sample count before targets are made; false refuses them.
    std::function<bool(int32_t samples)> targetCreationCheckForTest;
    // Recomputes the render size with the render scale; targets are rebuilt when it changed.
    void UpdateRenderSize();
    static bool TargetsMatchSize(const RenderTarget_OGL* a, const RenderTarget_OGL* b);
    RenderTarget_OGL* FrameTarget(size_t slot) const { return m_frameTargets[slot].get(); }
    const RenderTargetHandle& FrameTargetHandle(size_t slot) const { return m_frameTargets[slot]; }
    // The item icons' targets 0 and 1, kept here once acquired.
    RenderTargetHandle& IconTarget(size_t slot) { return m_frameTargets[kIconSlots[slot]]; }
    // The ambient-occlusion image the lit programs read; an offscreen render may lend its own.
    RenderTargetHandle& SsaoTarget() { return m_frameTargets[kSsaoSlot]; }
    // Hands the SSAO block the image its programs sample (a weak reference; null: none).
    void ShowSsaoImage(const RenderTargetHandle& target);
    // The one output target of every model sprite render, made and resized by the sprites.
    RenderTargetHandle& ModelSpriteTarget() { return m_frameTargets[kInterfaceModelSlot]; }
    int32_t RenderWidth() const { return m_renderWidth; }
    int32_t RenderHeight() const { return m_renderHeight; }
    int32_t SampleCount() const { return m_sampleCount; }
    // Where the render size is read from (the main context's surface by default).
    void SetRenderSizeSource(std::function<RenderSizeSource()> source) { m_sizeSource = std::move(source); }

    // The 2-D clip rectangle: intersected with the current one unless replace (or none set).
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace);
    bool ClipRectOverlaps(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    ClipRect& Clip() { return m_clip; }

    // The application's frame number the passes stamp and test with.
    uint32_t FrameNumber() const { return m_frameNumber != nullptr ? uint32_t(*m_frameNumber) : 0; }
    // Where FrameNumber reads from; null until the application sets it.
    const int32_t* FrameNumberSource() const { return m_frameNumber; }
    void SetFrameNumberSource(const int32_t* frameNumber) { m_frameNumber = frameNumber; }
    // The draw distance the tick passes on.
    void SetDrawDistanceCode(int32_t code) { m_drawDistanceCode = code; }
    void SetFarDistance(float distance) { m_farDistance = distance; }
    int32_t DrawDistanceCode() const { return m_drawDistanceCode; }
    float FarDistance() const { return m_farDistance; }

    ArchiveStore* Store() const { return m_store; }
    ArchiveInfo* ArchiveRecord(size_t index) const { return m_archives[index]; }
    int32_t ParticleSetting(size_t index) const { return m_particleSettings[index]; }
    const ClientEnvironment* Environment() const { return m_environment; }
    bool IsInitialised() const { return m_environment != nullptr; }
    // The 2-D batch and the scaler; taking them initialises the batch on this renderer.
    void SetRenderer2D(std::unique_ptr<Renderer2DParts> parts);
    Renderer2DParts* GetRenderer2D() const { return m_parts2D.get(); }
    Batch2D* GetBatch2D() const { return m_parts2D ? m_parts2D->GetBatch2D() : nullptr; }
    // Frame targets per drawable pixel; 1 without 2-D parts.
    float RenderScale() const { return m_parts2D ? m_parts2D->RenderScale() : 1.0f; }
    // The shader pre-load progress switch: the interface renderer shows the pre-load's progress
    // only while it is set. The script instruction sets it; the GPU test run clears it while it
    // runs and sets it again at its end.
    uint8_t shaderPreloadShown = 1;
    // Physical-per-logical factor of the interface scale: the scaler publishes it on "Main", the
    // console's pointer handling reads it on "OS Main".
    float UiScale() const { return m_uiScale.load(std::memory_order_relaxed); }
    void SetUiScale(float scale) { m_uiScale.store(scale, std::memory_order_relaxed); }
    // The main context's drawable size; 0 without a device.
    int32_t BackBufferWidth() const;
    int32_t BackBufferHeight() const;
    TextureAtlasSet& Atlases() { return m_textures.AtlasSet(); }
    MaterialTable& Materials() { return m_materials; }
    MaterialDefinitionList& MaterialDefinitions() { return m_materialDefinitions; }
    TextureManager& Textures() { return m_textures; }
    // The point-light shadow block's atlas (null when the block set has none).
    ShadowMapAtlas* ShadowMaps();
    ShaderManager& Shaders() { return m_shaderManager; }
    // What the font registry hands every font it makes.
    void* FontTarget() { return GetBatch2D(); }
    ThreadPool* ImmediatePool() { return &m_immediatePool; }
    // Simulates the particle systems once a frame (1024 reserved, over the immediate pool).
    ParticleManager& Particles() { return *m_particles; }
    // Fixed texture units and uniform-buffer binding points by binding id.
    UniformBufferBindings& TextureUnits() { return m_textureUnits; }
    UniformBufferBindings& UniformBufferSlots() { return m_uniformBufferSlots; }
    RenderTargetManager& RenderTargets() { return m_renderTargets; }
    PostProcessChain& PostChain() { return m_postChain; }
    // The five effects of the chain (empty handles without a render device).
    const StandardPostEffects& PostEffects() const { return m_postEffects; }
    // The post-processing looks; the defaults are pushed by Initialise.
    EnvironmentSettingsStack& EnvironmentStack() { return m_environmentSettings; }
    // The sky boxes in use by id.
    SkyBoxCache& SkyBoxes() { return m_skyBoxes; }
    const std::shared_ptr<TextureCube_OGL>& CaptureCube() const { return m_captureCube; }
    GpuQueryPool& Queries() { return m_queries; }
    SsaoParameters& Ssao() { return m_ssao; }
    // The passes the renderer owns; the geometry-occlusion pass comes with its own class.
    MainGeometryPass& MainPass() { return m_mainGeometryPass; }
    ReflectionPass& ReflectionScenePass() { return m_reflectionPass; }
    CausticsPass& CausticsScenePass() { return m_causticsPass; }
    // The highlight pass; its scene target is the forward-lighting target while one exists.
    ObjectHighlightPass& HighlightPass() { return m_highlightPass; }
    class GeometryOcclusionPass* GeometryOcclusionPass() { return &m_geometryOcclusionPass; }
    const class GeometryOcclusionPass* GeometryOcclusionPass() const { return &m_geometryOcclusionPass; }
    // The pass whose occlusion grid this frame's tests read: the geometry-occlusion pass while it
    // is enabled with enough items, culling is on and its read-back gave a fresh grid; else the
    // main geometry pass.
    GeometryPass& OcclusionSourcePass();
    OcclusionDepthPass& OcclusionDepth() { return m_occlusionDepthPass; }
    // Driven by the geometry passes' occlusion read-backs; in no view's list.
    DepthDownsamplePass& DepthDownsample() { return m_depthDownsamplePass; }
    SsaoPass& AmbientOcclusionPass() { return m_ssaoPass; }
    CascadeSelectionPass& ShadowCascadeSelection() { return m_cascadeSelectionPass; }
    DeferredShadowPass& DeferredShadows() { return m_deferredShadowPass; }
    const std::vector<RenderPass*>& Passes() const { return m_passes; }
    // The occlusion depth pass's query mode for this frame: 1 counting sets held, 2 any set
    // held, else 0.
    int32_t OcclusionQueryMode() const { return m_occlusionDepthPass.queryMode; }
    // The irradiance-probe captures; their device resources are to follow the render targets
    // (made with them and on reset phase 1, released on loss and release).
    GpuBufferPool& IrradianceCaptures() { return *m_irradianceCaptures; }
    // The water and ground tiles' renderer-wide units and layouts, made by Initialise.
    MeshRenderResources& MeshResources() { return *m_meshResources; }
    GroundTileRenderResources& GroundResources() { return *m_groundResources; }
    // The billboard pieces' texture units and layouts, made with the device resources.
    ModelRenderGlobals& ModelGlobals() { return *m_modelRenderGlobals; }
    // The bloom byte of the top environment record (the "Bloom" graphics option writes it):
    // without it the lit ground, model, billboard and particle programs drop HDR_SCALE.
    bool BloomEnabled() const;

private:
    // Initialise steps 2 to 8, also run again on restore.
    bool CreateBindingsAndTargets();
    RenderSizeSource CurrentSizeSource() const;
    // The "SSAO" image at the render size from the pool into its slot; false when none came.
    bool AcquireSsaoTarget();
    // Runs `work` where it may issue GL: at once without a render thread or on it, else on the
    // main context's render thread while the caller waits; false when it could not run.
    static bool RunOnRenderThread(const std::function<void()>& work);
    static void TeardownStep(const char* step);

    // Members in construction order; slots of members whose classes come later are noted.
    ArchiveStore* m_store;
    std::array<ArchiveInfo*, kArchiveRecords> m_archives;
    int32_t m_particleSettings[2];
    ThreadPool m_immediatePool;
    int32_t m_renderWidth = 0;
    int32_t m_renderHeight = 0;
    ShaderManager m_shaderManager{200};
    MaterialDefinitionList m_materialDefinitions;
    RendererDefinitionTable m_rendererDefinitions{m_store, m_archives[kRendererDefinitionArchiveRecord]};
    MaterialTable m_materials;
    TextureManager m_textures;
    std::unique_ptr<Renderer2DParts> m_parts2D;  // the 2-D batch, installed by the client
    // The particle definitions (archive 27), the compiled ones and the live particle systems.
    std::unique_ptr<ParticleManager> m_particles;
    RenderTargetManager m_renderTargets{"GlobalRTManager", 128, -1};
    // Passes, in the order of their table; the others come with their classes.
    class GeometryOcclusionPass m_geometryOcclusionPass{&m_renderTargets, &m_immediatePool};
    OcclusionDepthPass m_occlusionDepthPass{&m_renderTargets, &m_immediatePool};
    MainGeometryPass m_mainGeometryPass{&m_renderTargets, &m_postChain, &m_immediatePool};
    ObjectHighlightPass m_highlightPass{&m_renderTargets, &m_immediatePool};
    SsaoPass m_ssaoPass;
    CascadeSelectionPass m_cascadeSelectionPass;
    ReflectionPass m_reflectionPass{&m_renderTargets, &m_immediatePool};
    DepthDownsamplePass m_depthDownsamplePass;
    DeferredShadowPass m_deferredShadowPass;
    CausticsPass m_causticsPass{&m_renderTargets, &m_immediatePool};
    std::vector<RenderPass*> m_passes{&m_geometryOcclusionPass, &m_occlusionDepthPass, &m_mainGeometryPass,
                                      &m_highlightPass,         &m_ssaoPass,           &m_cascadeSelectionPass,
                                      &m_reflectionPass,        &m_depthDownsamplePass, &m_deferredShadowPass,
                                      &m_causticsPass};
    UniformBufferBindings m_textureUnits;
    UniformBufferBindings m_uniformBufferSlots;
    bool m_effectBlocksEnabled = false;
    EffectBlockSet m_effectBlocks{this};
    EffectBlockConnections m_effectConnections{m_effectBlocks, m_textureUnits};
    GpuQueryPool m_queries;
    SkyBoxCache m_skyBoxes;
    std::unique_ptr<MeshRenderResources> m_meshResources = std::make_unique<MeshRenderResources>();
    std::unique_ptr<GroundTileRenderResources> m_groundResources = std::make_unique<GroundTileRenderResources>();
    // (the particle quad buffers live in the particle manager; model-piece bindings: later)
    std::unique_ptr<ModelRenderGlobals> m_modelRenderGlobals;
    std::unique_ptr<GpuBufferPool> m_irradianceCaptures = std::make_unique<GpuBufferPool>(GpuBufferPool::kDefaultCapacity);
    std::array<RenderTargetHandle, kFrameTargetSlots> m_frameTargets;
    EnvironmentSettingsStack m_environmentSettings;
    // The cube the capture mode renders the scene's six faces into.
    std::shared_ptr<TextureCube_OGL> m_captureCube = std::make_shared<TextureCube_OGL>("CaptureCube");
    PostProcessChain m_postChain{&m_renderTargets, 8};
    StandardPostEffects m_postEffects;
    SsaoParameters m_ssao;
    ClipRect m_clip;
    int32_t m_sampleCount;

    const ClientEnvironment* m_environment = nullptr;
    std::function<RenderSizeSource()> m_sizeSource;
    const int32_t* m_frameNumber = nullptr;
    int32_t m_drawDistanceCode = 2;
    float m_farDistance = 0.0f;
    std::atomic<float> m_uiScale{1.0f};
    uint32_t m_targetCreations = 0;
};

// Sets the renderer's 2-D clip rectangle for a scope and puts the previous one back after it;
// nothing without a renderer.
class ClipRectScope {
public:
    ClipRectScope(SceneRenderer* renderer, int32_t x, int32_t y, int32_t width, int32_t height, bool replace)
        : m_renderer(renderer)
    {
        if (m_renderer == nullptr) return;
        m_saved = m_renderer->Clip();
        m_renderer->SetClipRect(x, y, width, height, replace);
    }
    ~ClipRectScope()
    {
        if (m_renderer != nullptr) m_renderer->Clip() = m_saved;
    }
    ClipRectScope(const ClipRectScope&) = delete;
    ClipRectScope& operator=(const ClipRectScope&) = delete;

private:
    SceneRenderer* m_renderer;
    ClipRect m_saved;
};

}  // namespace mrv
