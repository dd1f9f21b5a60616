/*
 * Draws queues 0 and 1 into a target of its own or a lent one, and uses an earlier frame's depth
 * grid to thin out queues. PrepareFrame lets the base decode a finished read-back and count the
 * entries, then stamps renderables; PrepareWork clears the target; Render filters, sorts and
 * draws, then records the next read-back. The grid is shared with the base, and its freshness
 * decides whether any filtering takes place in the current frame.
 */
#include "client/renderer/core/GeometryOcclusionPass.h"

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"

namespace mrv {

GeometryOcclusionPass::GeometryOcclusionPass(RenderTargetManager* targets, ThreadPool* pool)
    : GeometryPass(kPassGeometryOcclusion, targets, pool) {
    // Replaces the base's threshold: 199 queued entries leave occlusion off for this pass, 200
    // turn it on.
    itemThreshold = kItemThreshold;
}

GeometryOcclusionPass::~GeometryOcclusionPass() { depthTarget.reset(); }

void GeometryOcclusionPass::PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                         RenderPassSlot* slots) {
    // The base must run first: it sets hasEnoughItems, which IsOcclusionActive reads for the
    // stamping call below.
    GeometryPass::PrepareFrame(renderer, effects, view, slots);
    if (!view.occlusionRequested || slots == nullptr) return;
    RenderQueueSet* set = slots[Index()].owner;
    if (set == nullptr) return;
    set->StampRenderables(Index(), kPassGeometryOcclusion, renderer.FrameNumber(), kStampFrames,
                          IsOcclusionActive());
}

bool GeometryOcclusionPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&,
                                        RenderViewDesc& view, RenderPassSlot*) {
    RenderTarget_OGL* const target = DrawnTarget();
    if (target == nullptr) return false;
    // A view without viewports leaves the default-constructed viewport in use.
    Viewport v;
    if (!view.viewports.Empty()) v = view.viewports[0];
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(v);
    SetRenderTarget(*setup, target);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    const ClearColour clear{0.0f, 0.0f, -1.0f, 0.0f};
    context.UseProgram(nullptr);
    context.ClearRenderTargetColour(target, &clear, 1);
    // In GL a depth clear obeys the scissor box and the depth write mask, so both states are set
    // before the depth clear below.
    context.SetScissor(false, v.x, v.y, v.width, v.height);
    context.SetDepthStencilState(&states.m_defaultDepthStencil);
    const Texture_OGL* depth = target->GetDepthTexture();
    // The stencil bit is added only for the packed format; another format, or a target without a
    // depth texture, asks for the depth bit alone.
    const uint32_t flags =
        depth != nullptr && depth->GetDesc().format == kFormatDepth24Stencil8 ? kClearDepth | kClearStencil
                                                                              : uint32_t{kClearDepth};
    context.ClearRenderTargetDepthStencil(target, 0, flags, 1.0f);
    return true;
}

void GeometryOcclusionPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                                   RenderViewDesc& view, RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderItem item(templateItem);
    RenderStateSet* stateSet = item.GetStateSet();
    stateSet->m_blend = &states.m_opaqueBlend;
    stateSet->m_rasterizer = &states.m_defaultRasterizer;
    stateSet->m_depthStencil = &states.m_defaultDepthStencil;
    const int32_t* frame = renderer.FrameNumberSource();
    // The filter keeps a pointer to the frame number, not a copy, so the fallback is static to
    // have an address that stays valid.
    static const int32_t kNoFrame = 0;
    const StampedOcclusionFilter keep{this, &view, frame != nullptr ? frame : &kNoFrame};
    // Read once, so that the paired filtering of queues 0 and 1 and the later filtering of queues
    // 3 and 2 follow the same decision.
    const bool fresh = grid.IsFresh(renderer.FrameNumber());
    const bool useOcclusion = IsReadbackActive(view) && fresh;
    DrawQueue(renderer, item, effects, view, slots, 0, useOcclusion, keep);
    DrawQueue(renderer, item, effects, view, slots, 1, useOcclusion, keep);
    if (occlusionEnabled && hasEnoughItems) {
        if (IsReadbackActive(view)) {
            // The depth comes from the G-buffer target if there is one, otherwise from the forward
            // lighting target. The read-back is issued only if the downsample was recorded; its
            // data reaches the grid through a later PrepareFrame.
            RenderTarget_OGL* source = renderer.FrameTarget(SceneRenderer::kGBufferSlot);
            if (source == nullptr) source = renderer.FrameTarget(SceneRenderer::kForwardLightingSlot);
            Texture_OGL* depth = source != nullptr ? source->GetDepthTexture() : nullptr;
            if (RecordOcclusionReadback(renderer, effects, view, slots, depth)) readback->IssueReadback();
        }
        if (OcclusionCullingEnabled && readback != nullptr && view.occlusionRequested && fresh) {
            // This pass does not draw queues 3 and 2, so the main pass's lists are filtered alone
            // rather than in a pair.
            set->Filter(kPassMainGeometry, 3, keep);
            set->Filter(kPassMainGeometry, 2, keep);
        }
    }
    item.Reset();
}

// Grouping rewrites the program field of the sort keys, so it has to come before the key sort.
// Filtering also comes before the sort, so that dropped entries are not sorted. The caller must
// already have checked slots and its owner, which are used here without a test.
void GeometryOcclusionPass::DrawQueue(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects,
                                      RenderViewDesc& view, RenderPassSlot* slots, int32_t queueIndex,
                                      bool useOcclusion, const StampedOcclusionFilter& keep) {
    RenderQueueSet* set = slots[Index()].owner;
    SortQueueGroupsByDepth(slots, queueIndex);
    if (useOcclusion) {
        if (ParallelQueueRecording) {
            set->FilterPairParallel(Index(), kPassMainGeometry, queueIndex, keep);
        } else {
            set->FilterPair(Index(), kPassMainGeometry, queueIndex, keep);
        }
    }
    RenderQueue& queue = set->Queue(Index(), queueIndex);
    SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
    for (RenderQueueEntry& entry : queue.entries) {
        entry.renderable->flags |= kRenderableDrawn;
        entry.drawItem->Draw(renderer, item, view, Index(), effects);
    }
}

}  // namespace mrv
