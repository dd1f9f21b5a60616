// The sky behind the world: a sky box holds one or two cube maps or sky models and the
// cross-fade from the one being left (first) to the one coming in (second); the renderer's
// sky-box cache keys the sky boxes in use by id (-1: the world scene's own sky).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/materials/RenderTextureCache.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "core/container/SharedObjectPool.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class DeferredRenderContext_OGL;
class EffectBlockSet;
class Model;
class RenderTarget_OGL;
class RenderQueueSet;
class RenderTargetManager;
class SceneRenderer;
class ShaderProgram_OGL;
class Texture_OGL;
class TextureCube_OGL;
struct RenderPassSlot;
struct RenderViewDesc;
struct Viewport;

// One layer of a sky model in draw order: the layer (part) index and its sort key, the
// draw-order byte of the layer's first face group (-1 without one).
struct SkyLayerEntry {
    int32_t layer = 0;
    int32_t key = -1;
};

// The sky's program for each pass slot: slots 2 and 4 ask for sunlight, scattering, fog and the
// cross-fade from the start, and the sky takes part in those two passes.
class SkyBoxDrawState final : public RenderBindings {
public:
    SkyBoxDrawState();
    void RequestDefaultFeatures();
};

struct SkyBox : public Renderable {
    // The pass slots the sky is drawn in: the reflection's, and the main geometry pass's while
    // the sky is captured into its map; the queue of those slots it goes to.
    static constexpr int32_t kPassSlot = 2;
    static constexpr int32_t kCapturePassSlot = 4;
    static constexpr int32_t kQueue = 3;

    // Always drawn.
    SkyBox();

    // First and second cube maps and sky models; with one sky it sits in the first slot.
    std::shared_ptr<TextureCube_OGL> cubeMaps[2];
    std::shared_ptr<Model> models[2];
    // Added to the clear colour when there is no cube map.
    float brightnessOffset = 0.0f;
    // Frame time of the last change with a duration, and the fade (start == end: none).
    uint64_t lastSetTime = 0;
    uint64_t fadeStart = 0;
    uint64_t fadeEnd = 0;
    // What the world scene asked for: the sky id (-2 nothing yet, -1 none) and the duration.
    int32_t pendingId = -2;
    uint64_t pendingDuration = 0;
    // The value the sky's rendering reads while the square lighting is captured (0.25 then,
    // else 0).
    float captureValue = 0.0f;
    // The layers of the first and second model in the order they are drawn, rebuilt whenever
    // a model is set.
    std::vector<SkyLayerEntry> layerOrder[2];
    // The clear colour of the sky's map when it has no cube map.
    float backgroundColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The programs of pass slots 2 and 4 (allow: the features asked for, key: those the view
    // has) and the passes the sky takes part in.
    SkyBoxDrawState drawState;
    // The 2-D target the cache renders this sky into ("SkyBoxMap").
    std::shared_ptr<RenderTarget_OGL> mapTarget;
    // What the map is known to hold: the clear colour it was last cleared to with nothing drawn
    // over it, on that target and colour texture (no target: nothing known). The cache leaves
    // such a map as it is while the sky still draws nothing.
    struct MapClear {
        const RenderTarget_OGL* target = nullptr;
        const Texture_OGL* colour = nullptr;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    } mapClear;

    // Renderable: the sky as the view's passes see it (not captured).
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                EffectBlockSet& effects) override;
    // Queues the sky's draw into queue 3 of every pass of the view in slot 2, or slot 4 when
    // captured: nothing unless the passes meet and the view has TEXTURE_ALBEDO_GLOBAL, nor
    // without a cube map or model. Ready models are made ready for the far plane first.
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                bool capture);
    // One sky model's pieces get the far-plane features and the lit model program for the
    // view's sky slots; false (nothing done) before the model is built.
    bool SubmitModel(Model& model, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                     bool capture);
    // (0, 0, 0, 0) with a first cube map, else the colour with the exposure added to red,
    // green and blue.
    void GetClearColour(const float colour[4], float out[4]) const;
    // The programs and feature requests go, with both cube maps and the first model; the
    // second model and the map target stay (what the map holds is no longer known).
    void ReleaseDeviceResources();

    bool HasCubeMap() const { return cubeMaps[0] != nullptr || cubeMaps[1] != nullptr; }
    // Whether the sky's draw puts anything on its map: a cube map, or a model built far enough
    // to be drawn (the draw passes over the others).
    bool DrawsAnything() const;
    // Whether either model is built with its textures ready (or has nothing to draw).
    bool AnyModelReady() const;
    // Ready with a cube map; without one, ready when no sky is asked for (-2 or -1) and it has
    // no model, else when a model is ready. A sky still loading is not ready.
    bool IsReady() const {
        if (HasCubeMap()) return true;
        if (pendingId < 0 && !models[0] && !models[1]) return true;
        return AnyModelReady();
    }
    // Cross-fades to the cube map (empty: to none) over the duration; 0 sets it at once.
    void SetCubeTexture(std::shared_ptr<TextureCube_OGL> cubeMap, uint64_t durationMs, uint64_t now);
    // Cross-fades to the sky model; setting the model in force again keeps the fade's progress,
    // switching back to the one being left reverses it from where it is. Clears the request.
    void SetModel(std::shared_ptr<Model> model, uint64_t durationMs, uint64_t now);
    // Stores the request; id -1 fades the models to none.
    void SetPending(int32_t id, uint64_t durationMs, uint64_t now);
    // The model's layers sorted by key, ascending (ties in no set order); the array is sized
    // to the layer count, keeping its storage while the count stays.
    static void BuildLayerOrder(const Model& model, std::vector<SkyLayerEntry>& order);
    void RebuildLayerOrders();
};

// The quad the sky's cube maps are drawn with (the sky renderer's part that draws): four
// vertices of 32 bytes (corner in target pixels, the view ray's direction through it, the
// far-plane corner from the camera) drawn as a strip with program 15 on the far plane.
class SkyBoxQuad {
public:
    static constexpr uint32_t kQuadBytes = 128;
    static constexpr uint32_t kSkyProgram = 15;

    SkyBoxQuad();
    ~SkyBoxQuad();
    SkyBoxQuad(const SkyBoxQuad&) = delete;
    SkyBoxQuad& operator=(const SkyBoxQuad&) = delete;

    bool CreateDeviceResources();
    void ReleaseDeviceResources();
    // The corners of a width x height target, their directions from the inverse of the view
    // projection (column-major) and the camera position; rewritten in place.
    void WriteQuad(int32_t width, int32_t height, const float inverseViewProjection[16],
                   const std::array<float, 3>& camera);
    const VertexLayout& Layout() const { return m_layout; }
    const float* Vertices() const { return m_vertices.data(); }

    // The features program 15 is asked for: the requested ones with SUNLIGHT_DIRECT_LIGHTING
    // following the view's LIGHT_SCATTERING and SKYBOX_TRANSITION while the progress is below 1.
    static EffectMask RequestFeatures(EffectMask requested, const EffectMask& viewMask, float progress);
    // Draws the cube maps with a linked program 15 of the given features.
    bool DrawWithProgram(const SkyBox& box, float progress, const EffectMask& key, ShaderProgram_OGL& program,
                         EffectBlockSet& effects, DeferredRenderContext_OGL& context, const RenderTarget_OGL* target,
                         const Viewport& viewport, const float inverseViewProjection[16],
                         const std::array<float, 3>& camera);

private:
    void RegisterLayout();
    void UnregisterLayout();

    VertexLayout m_layout;
    std::array<float, kQuadBytes / sizeof(float)> m_vertices{};
    VertexBuffer_OGL m_buffer;
    RenderGeometry m_geometry;
};

// The fade's progress: 0 without a fade, the elapsed part while it runs with TRANSITIONS on,
// else 1.
float SkyFadeProgress(const SkyBox& box, uint64_t now, const EffectMask& viewMask);

// The process-wide pool the sky boxes come from: 16 units, then the heap.
inline constexpr int32_t kSkyBoxPoolCapacity = 16;
SharedObjectPool<SkyBox>& SkyBoxPool();

// What the sky's queue entry draws: the sky box's models and cube maps at the fade progress
// of its submission. 64 come from a process-wide pool, the rest from the heap.
class SkyBoxDrawCallback final : public DrawItem {
public:
    static constexpr uint32_t kPoolSize = 64;

    static SkyBoxDrawCallback* Create();
    static uint32_t PooledInUse();
    bool InPool() const;
    void Release() override;
    // The models through their layers (fade -progress for the first, progress - 1 for the
    // second) at the camera, then the cube maps on the quad of the item's target.
    void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
              EffectBlockSet& effects) override;
    SharedRenderResources* GetSharedResources(SceneRenderer& renderer) override;

    SkyBox* skyBox = nullptr;
    float progress = 0.0f;
};

class SkyBoxCache : public SharedRenderResources, public SkyBoxMapSource {
public:
    struct Entry {
        int32_t id = -1;
        std::shared_ptr<SkyBox> skyBox;
        uint64_t lastUse = 0;  // steady-clock ms
    };

    SkyBoxCache();
    ~SkyBoxCache() override;

    // The sky box of the id, made (from the pool) and appended on first use; the entry's last
    // use is stamped.
    std::shared_ptr<SkyBox> Get(int32_t id);
    // Drops the entry of the sky box and lets go of its map target (free again in the pool);
    // the later entries move down.
    void Remove(const SkyBox* skyBox);
    const std::vector<Entry>& Entries() const { return m_entries; }

    // The colour texture of the sky's "SkyBoxMap", kept for the frame; none without an entry
    // or a map, and none for -1 while the scene's sky is being rendered into its map.
    const Texture_OGL* GetHALTexture(int32_t id) const override;
    // Get with the reference dropped: the viewport-map cache makes or stamps the sky box.
    void Touch(int32_t id) override { (void)Get(id); }
    // Every entry's map target goes back to the render-target pool.
    void ReleaseTargets(RenderTargetManager& targets);
    // The camera the maps are rendered with: the scene camera's description (the frustum is
    // derived again).
    void SetCamera(const ViewCamera& camera);
    const ViewCamera& CaptureCamera() const { return m_camera; }
    // Renders every cached sky into its "SkyBoxMap" of the size (kept while the size stays,
    // its contents kept across frames) through the renderer's main geometry pass, with
    // VOLUMETRIC_SCATTERING off meanwhile. A sky that draws nothing leaves a map that already
    // holds its clear colour as it is; the scene's own sky (-1), whose map only the world view
    // reads and only while that sky has a cube map or a ready model, has no map while it has
    // neither and draws nothing.
    void RenderMaps(SceneRenderer& renderer, EffectBlockSet& effects, int32_t width, int32_t height);
    bool RenderingSceneSky() const { return m_renderingSceneSky; }

    SkyBoxQuad& Quad() { return m_quad; }

private:
    std::vector<Entry> m_entries;
    ViewCamera m_camera;
    std::unique_ptr<RenderQueueSet> m_queues;
    SkyBoxQuad m_quad;
    // Read by GetHALTexture, which the render thread may call too.
    std::atomic<bool> m_renderingSceneSky{false};
};
}  // namespace mrv
