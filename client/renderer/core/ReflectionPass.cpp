/*
 * Draws a reflected view in three stages: marked entries from another pass's slot with depth
 * forced, then the recording of an occlusion read-back, then this pass's own four queues. The
 * occlusion grid carries results across frames, so the queues are filtered by depths accepted
 * earlier, and only while those are fresh. PrepareWork has to set up the target in the item first,
 * because Render copies that item for each drawing step and sets states on the copies. EndFrame
 * reports on the queues once the drawing is done.
 */
#include "client/renderer/core/ReflectionPass.h"

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kGlAlways = 0x0207;
constexpr uint8_t kReflectionEffect = 94;

// OpenGL writes depth only while the depth test is enabled, so the test stays on with a function
// that passes every fragment.
DepthStencilDesc AlwaysDepth() {
    DepthStencilDesc desc;
    desc.m_depthTestEnable = true;
    desc.m_depthClipEnable = true;
    desc.m_depthWriteEnable = true;
    desc.m_depthFunc = kGlAlways;
    return desc;
}

// The item's state set receives addresses only, so the three states have to outlive the item's
// use; a temporary passed here would dangle.
void SetStates(RenderItem& item, const BlendState& blend, const DepthStencilState& depth,
               const RasterizerState& rasterizer) {
    RenderStateSet* states = item.GetStateSet();
    states->m_blend = &blend;
    states->m_rasterizer = &rasterizer;
    states->m_depthStencil = &depth;
}

}  // namespace

ReflectionPass::ReflectionPass(RenderTargetManager* targets, ThreadPool* pool)
    : GeometryPass(kPassReflection, targets, pool), alwaysDepthState(AlwaysDepth()) {
    itemThreshold = kItemThreshold;
    occlusionEnabled = true;
    CreateRenderTargetSet(targets, GetOcclusionTargetName(), true, kOcclusionWidth, kOcclusionHeight);
}

// The main context is told while the state's address is still valid. Without a device or a main
// context, or when RecordingMainContext gives null, the call is left out.
ReflectionPass::~ReflectionPass() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context != nullptr && RecordingMainContext() != nullptr) context->MarkResourceDestroyed(&alwaysDepthState);
}

bool ReflectionPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&,
                                 RenderViewDesc& view, RenderPassSlot*) {
    PrepareViewTargetWork(item, context, view);
    return true;
}

void ReflectionPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                            RenderViewDesc& view, RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    {
        // The marked entries of slot 6 in their stored order, over whatever depth is there.
        RenderItem item(templateItem);
        SetStates(item, states.m_opaqueBlend, alwaysDepthState, states.m_cullBackRasterizer);
        RenderQueue& queue = set->Queue(kPassReflectionAuxiliary, 3);
        for (RenderQueueEntry& entry : queue.entries) {
            // Where the key holds the tag in its top byte, an entry with tag 2 or 3 is drawn here
            // and one with tag 1 is skipped.
            if ((entry.key & kMarkedKeyBit) == 0) continue;
            entry.renderable->flags |= kRenderableDrawn;
            entry.drawItem->Draw(renderer, item, view, kPassReflectionAuxiliary, effects);
        }
        item.Reset();
    }
    bool useOcclusion = false;
    if (IsReadbackActive(view)) {
        Texture_OGL* depth = nullptr;
        // If the block has another type, depth stays null and is passed on like that.
        if (auto* reflection = dynamic_cast<ReflectionBlock*>(&effects.GetBlock(kReflectionEffect))) {
            depth = reflection->View().GetDepthTexture();
        }
        if (RecordOcclusionReadback(renderer, effects, view, slots, depth)) readback->IssueReadback();
        // Asked even when no read-back was issued this time, since an earlier one may still be
        // recent enough.
        useOcclusion = grid.IsFresh(renderer.FrameNumber());
    }
    lastUsedOcclusion = useOcclusion;
    struct Step {
        int32_t queue;
        const BlendState* blend;
    };
    // Queue 3 goes before queue 2; both are alpha blended, so their order shows in the picture.
    const Step steps[] = {{0, &states.m_writeRGBBlend}, {1, &states.m_opaqueBlend}, {3, &states.m_alphaBlend},
                          {2, &states.m_alphaBlend}};
    for (const Step& step : steps) {
        // A new copy for each step keeps one queue's states out of the next.
        RenderItem item(templateItem);
        SetStates(item, *step.blend, states.m_defaultDepthStencil, states.m_defaultRasterizer);
        RecordQueue(renderer, item, effects, view, *set, 1.0f, step.queue, useOcclusion);
        item.Reset();
    }
}

void ReflectionPass::EndFrame(void*, RenderPassSlot* slots) { NotifyQueuesDrawn(slots); }

}  // namespace mrv
