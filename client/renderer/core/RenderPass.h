// The base of every scene render pass: a pass index, the fixed sequence of per-view operations
// with their default behaviour, and the process-wide list of live passes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mrv {

class RenderTarget_OGL;

class DeferredRenderContext_OGL;
class EffectBlockSet;
class SceneRenderer;
struct RenderItem;
struct RenderPassSlot;
struct RenderViewDesc;

// Pass indexes; below kQueueSlotCount an index is also the pass's queue slot.
enum RenderPassIndex : int32_t {
    kPassSunShadowCascade = 0,
    kPassPointLightShadow = 1,
    kPassReflection = 2,
    kPassGeometryOcclusion = 3,
    kPassMainGeometry = 4,
    kPassMinimap = 5,
    kPassReflectionAuxiliary = 6,
    kPassCaustics = 7,
    kPassObjectHighlight = 8,
    kPassOcclusionDepth = 9,
    kPassDepthDownsample = 11,
    kPassSsao = 12,
    kPassShadowCascadeSelection = 14,
    kPassDeferredShadow = 15,
};

class RenderPass {
public:
    // Appends the pass to the live list.
    explicit RenderPass(int32_t index);
    // Takes the pass out of the live list, keeping the others in order.
    virtual ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // Per-view bookkeeping before any pass of the view records work.
    virtual void PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                              RenderPassSlot* slots);
    // Fills the item's target set-up; false when the pass has nothing to draw in this view.
    virtual bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                             RenderViewDesc& view, RenderPassSlot* slots);
    virtual void SubmitWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                            RenderPassSlot* slots);
    virtual void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                        RenderPassSlot* slots) = 0;
    // Tells the renderables drawn from the pass's queues that the pass is done with them.
    virtual void EndFrame(void* context, RenderPassSlot* slots);
    virtual void ReservedHook();

    int32_t Index() const { return m_index; }
    // The occlusion-query pass: bit n lets queue n's entries be queried; 0 for every other pass.
    virtual uint32_t QueueMask() const { return 0; }
    // The highest level a level-limited pass (the minimap's) draws in full; 0 for other passes.
    virtual int32_t LevelLimit() const { return 0; }

    // The scene target a world frame lends the pass while it draws (the ambient-occlusion
    // pre-pass and the SSAO pass); empty otherwise.
    std::shared_ptr<RenderTarget_OGL> lentSceneTarget;

private:
    const int32_t m_index;
};

// The live passes in construction order; used on the recording thread only.
class RenderPassList {
public:
    static const std::vector<RenderPass*>& Passes();
};

}  // namespace mrv
