// The geometry occlusion pass (index 3): the opaque queues into a normal-and-depth target ahead
// of the main geometry pass, and the preferred occlusion source: with fresh results it drops
// hidden entries from its own queues and the main pass's before either draws them.
#pragma once

#include "client/renderer/core/GeometryPass.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class RenderQueueSet;

class GeometryOcclusionPass final : public GeometryPass {
public:
    static constexpr int32_t kItemThreshold = 200;
    static constexpr uint32_t kStampFrames = 30;
    // HAL pixel format of a packed 24-bit depth with 8-bit stencil.
    static constexpr int32_t kFormatDepth24Stencil8 = 14;

    GeometryOcclusionPass(RenderTargetManager* targets, ThreadPool* pool);
    ~GeometryOcclusionPass() override;

    // The geometry pass's step, then with occlusion asked the stamps of its slot.
    void PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                      RenderPassSlot* slots) override;
    // False without a depth target; otherwise the target with the view's first viewport, its
    // colour cleared to (0, 0, -1, 0) and its depth to 1.0 (stencil too for a packed format).
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    // Queues 0 and 1, filtered in step with the main pass's when the grid is fresh; then the
    // read-back of the scene depth and the filtering of the main pass's queues 3 and 2.
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void*, RenderPassSlot* slots) override { NotifyQueuesDrawn(slots); }
    const char* GetOcclusionTargetName() const override { return "GeometryOcclusion"; }
    // One queue: program groups by depth, the paired filter when useOcclusion, then every
    // entry by key.
    void DrawQueue(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                   RenderPassSlot* slots, int32_t queueIndex, bool useOcclusion,
                   const StampedOcclusionFilter& keep);

    // The target drawn into: the scene target a world frame lends, else depthTarget.
    RenderTarget_OGL* DrawnTarget() const { return lentSceneTarget ? lentSceneTarget.get() : depthTarget.get(); }

    RenderTargetHandle depthTarget;
};

}  // namespace mrv
