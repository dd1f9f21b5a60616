// The render pass of one sun-shadow cascade: turns the owner's fit into the final orthographic
// projection (narrowed to the queued items in fit mode 1, snapped to whole texels), clears and
// draws its cell of the atlas, and keeps a 32 x 18 grid of receiver depths worked out from the
// main view's depth read-back, against which it leaves out casters behind every receiver.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <vector>

#include "client/camera/SceneCamera.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/RenderView.h"
#include "core/math/Bounds.h"
#include "core/math/Frustum.h"
#include "hal/render/OGL/commands/RenderItem.h"

namespace mrv {

class SunShadowCascades;

// The main view's depth read-back as the receiver tiles read it: row-major depths in 0..1 and
// the view and projection it was taken with.
struct ReceiverDepthSource {
    const float* depths = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    Matrix4x4 view;
    Matrix4x4 projection;
    uint32_t capturedFrame = 0;
    uint32_t frameNumber = 0;  // the frame being drawn, set by the owner of the read-back
};

// One tile computation's inputs, copied for a job of its own.
struct ReceiverTileInput {
    std::vector<float> depths;
    int32_t width = 0;
    int32_t height = 0;
    Matrix4x4 inverseViewProjection;  // of the main view
    Matrix4x4 cascadeViewProjection;
    int32_t filterWidth = 1;
};

inline constexpr int32_t kReceiverTileColumns = 32;
inline constexpr int32_t kReceiverTileRows = 18;
inline constexpr int32_t kReceiverTileCount = kReceiverTileColumns * kReceiverTileRows;
using ReceiverTiles = std::array<float, kReceiverTileCount>;

// Projects every sample into the cascade's texture space and keeps the smallest 1 - z per tile
// (working), then erodes with the w x w window minimum into result; returns result's minimum.
float ComputeReceiverTiles(const ReceiverTileInput& input, ReceiverTiles& working, ReceiverTiles& result);

class SunShadowCascadePass final : public ShadowPass {
public:
    // The read-back may be this many frames old.
    static constexpr uint32_t kReceiverFreshFrames = 5;

    SunShadowCascadePass(int32_t cascadeIndex, SunShadowCascades* owner, RenderTargetManager* targets,
                         ThreadPool* pool);
    ~SunShadowCascadePass() override;

    void PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                      RenderPassSlot* slots) override;
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void SubmitWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderPassSlot*) override {}
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void* context, RenderPassSlot* slots) override;
    void CreateRenderTargets() override;
    const char* GetOcclusionTargetName() const override { return m_targetName; }

    // Steps of PrepareWork without a device: the final box from the fit mode and the queued
    // items' light-space boxes (null: none found), then the snapped projection.
    void FitProjection(const AABB* casters, const AABB* receivers);
    // The receiver tiles from the source when it is fresh (captured less than five frames before
    // frameNumber), the pass enabled and fitted this frame; inline, or on the pool when async.
    // They are taken through the drawn camera (depth over GL's clip range), so that their texture
    // depth is the atlas's, and go into the base's grid for the queue recording to cull with.
    void UpdateReceiverTiles(const ReceiverDepthSource* source, uint32_t frameNumber, bool async);

    int32_t CascadeIndex() const { return m_cascadeIndex; }

    // Written by the owner's fit.
    float nearDepth = 0.0f;
    float farDepth = 0.0f;
    Vector4 volumeMin{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 volumeMax{0.0f, 0.0f, 0.0f, 1.0f};
    Sphere sphere;  // world centre and radius
    OrientedBox cullingBox;
    Matrix4x4 view;
    float fixedHalfSize = 0.0f;
    Matrix4x4 fitProjection;
    Frustum frustum;
    ViewConstants constants;

    // Written by PrepareWork.
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
    float snapOffset[2] = {0.0f, 0.0f};
    float finalNear = 0.0f;
    float finalFar = 0.0f;

    // The camera the world frame draws the cascade with (the drawn projection, depth over GL's
    // clip range), rebuilt with the projection.
    ViewCamera camera;

    Viewport viewport;
    bool fittedThisFrame = false;
    bool enabled = false;
    // Given by the world frame before the cascade's render: its cache flag and the main view.
    uint8_t cacheFlag = 0;
    const RenderViewDesc* mainDesc = nullptr;
    int32_t tileFilterWidth = 1;
    // Where the main view's read-back comes from (null: none) and whether tile jobs run on the
    // pool: off the frame thread whenever the renderer gave the cascades a pool.
    const ReceiverDepthSource* receiverSource = nullptr;
    bool asyncTiles = false;

    // The tile record: the current result, its minimum and whether it holds tiles.
    ReceiverTiles tiles{};
    float tilesMinimum = 1.0f;
    bool hasTiles = false;
    // This frame's tiles are in the base's grid: the render draws only the casters that lie in
    // front of the farthest receiver under them (the grid's occlusion test through the view).
    bool cullsByTiles = false;
    // Set by the frame's tile update when the read-back was fresh and the cascade due: the
    // render then also draws the tile step into the pass's read-back.
    bool receiverTilesActive = false;
    // Tile steps issued to the read-back so far.
    uint32_t tileSteps = 0;

private:
    void WaitForJobs();
    // Copies the tile record into the base's grid when it is allocated at the tile size.
    void PublishTiles();
    // The atlas depth packed into the read-back's target through the depth downsample, then
    // read back.
    void DrawTileStep(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view, RenderPassSlot* slots);

    int32_t m_cascadeIndex;
    SunShadowCascades* m_owner;
    char m_targetName[9] = "Cascade";
    ThreadPool* m_pool;
    ReceiverTiles m_results[2]{};
    ReceiverTiles m_working[2]{};
    float m_resultMinimum[2] = {1.0f, 1.0f};
    int32_t m_current = 0;
    std::future<float> m_jobs[2];
    bool m_valid[2] = {false, false};
};

}  // namespace mrv
