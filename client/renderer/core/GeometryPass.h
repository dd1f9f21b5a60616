// The base of the passes that draw the entries renderables filed into their queue slot, with
// the occlusion grid they filter those entries through: its read-back targets, their device
// life, queue recording (program groups ordered by depth) and the view's clears.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/core/RenderPass.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class AsyncReadback_OGL;
class DrawItem;
class Renderable;
class RenderQueueSet;
class RenderTargetManager;
class Texture_OGL;

class GeometryPass : public RenderPass, public IDeviceListener {
public:
    static constexpr uint32_t kOcclusionWidth = OcclusionGrid::kWidth;
    static constexpr uint32_t kOcclusionHeight = OcclusionGrid::kHeight;
    static constexpr int32_t kReadbackSlots = 3;
    // Read-back pixel formats: R, G, B, A bytes on vendor 1, else B, G, R, A.
    static constexpr uint32_t kReadbackFormatRGBA = 7;
    static constexpr uint32_t kReadbackFormatBGRA = 30;
    static constexpr uint32_t kAverageFrames = 16;

    explicit GeometryPass(int32_t index, RenderTargetManager* targets = nullptr, ThreadPool* pool = nullptr);
    ~GeometryPass() override;

    // Moves the statistics into their averages every 17th call; with occlusion asked for, counts
    // the slot's entries and decodes a finished read-back.
    void PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                      RenderPassSlot* slots) override;

    virtual void CreateRenderTargets();
    // The base of the read-back target names ("<base><slot>").
    virtual const char* GetOcclusionTargetName() const = 0;
    virtual void CreateDeviceResources();
    virtual void ReleaseRenderTargets();
    void OnDeviceLost() override { ReleaseRenderTargets(); }
    void OnDeviceReset(int32_t phase) override;

    void SetOcclusionEnabled(bool on);
    // Nothing without device support or when not enabled; the grid stays allocated when the
    // targets cannot be made.
    void CreateRenderTargetSet(RenderTargetManager* manager, const char* name, bool enable, uint32_t width,
                               uint32_t height);
    bool IsOcclusionActive() const;
    bool IsReadbackActive(const RenderViewDesc& view) const;

    // Draws one queue of the pass's slot sorted by key (program groups of modes 2 and 3 by their
    // average depth first): through the occlusion filter at the extent scale when useOcclusion
    // (always-draw entries pass), else every entry.
    void RecordQueue(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                     RenderQueueSet& queues, float extentScale, int32_t queueIndex, bool useOcclusion);
    // Rewrites the program field of a mode 2 or 3 queue's keys with its group's average view
    // depth, once per fill.
    void SortQueueGroupsByDepth(RenderPassSlot* slots, int32_t queueIndex);
    // Down-samples the depth into the read-back's target through the renderer's depth downsample
    // pass; the caller issues the read-back when this answers true. Records nothing (false)
    // without a depth texture or a read-back target.
    bool RecordOcclusionReadback(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                 RenderPassSlot* slots, Texture_OGL* depthTexture);
    void NotifyQueuesDrawn(RenderPassSlot* slots);

    OcclusionGrid grid;
    std::unique_ptr<AsyncReadback_OGL> readback;
    bool occlusionEnabled = false;
    bool hasEnoughItems = true;
    int32_t itemThreshold = 0;
    RenderTargetManager* targetManager;
};

// The base of the lighting subsystem's sun-cascade and point-light shadow passes.
class ShadowPass : public GeometryPass {
public:
    using GeometryPass::GeometryPass;
    const char* GetOcclusionTargetName() const override { return "ShadowPass"; }
};

// The clears of a view's target within its first viewport (scissored when the viewport does not
// cover the whole target); colour and depth written whatever the states before.
void ApplyViewTargetAndClears(DeferredRenderContext_OGL& context, RenderViewDesc& view);

// A pass's usual work preparation: the item takes the view's viewports and target, then the
// view's clears are applied.
void PrepareViewTargetWork(RenderItem& item, DeferredRenderContext_OGL& context, RenderViewDesc& view);

// The geometry pass's queue filter: the pass's grid at the captured extent scale.
struct OcclusionFilter {
    GeometryPass* pass = nullptr;
    float extentScale = 1.0f;

    bool operator()(const OrientedBox& box, const RenderViewDesc& view) const;
};

// The geometry-occlusion pass's filter over (renderable, draw item): always-visible objects and
// objects stamped ahead of the frame pass; the rest are tested against the pass's grid.
struct StampedOcclusionFilter {
    GeometryPass* pass = nullptr;
    const RenderViewDesc* view = nullptr;
    const int32_t* frameNumber = nullptr;  // the application's

    bool operator()(Renderable* object, DrawItem* boundsHolder) const;
};

}  // namespace mrv
