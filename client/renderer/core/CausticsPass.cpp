/*
 * Draws the entries of this pass's queue 3 into the view's target. PrepareWork passes the item and
 * context to PrepareViewTargetWork, which sets viewports and target and issues the view's clears.
 * Render then draws through a working copy of the caller's item, marking each renderable as drawn
 * just before its draw call.
 */
#include "client/renderer/core/CausticsPass.h"

#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

bool CausticsPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&,
                               RenderViewDesc& view, RenderPassSlot*) {
    PrepareViewTargetWork(item, context, view);
    return true;
}

void CausticsPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                          RenderViewDesc& view, RenderPassSlot* slots) {
    // The slot array is indexed by pass index; without slots or an owning queue set there is
    // nothing to draw.
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderItem item(templateItem);
    RenderStateSet* parts = item.GetStateSet();
    parts->m_blend = &states.m_opaqueBlend;
    parts->m_depthStencil = &states.m_depthDisabledDepthStencil;
    parts->m_rasterizer = &states.m_defaultRasterizer;
    for (RenderQueueEntry& entry : set->Queue(Index(), 3).entries) {
        entry.renderable->flags |= kRenderableDrawn;
        entry.drawItem->Draw(renderer, item, view, Index(), effects);
    }
    item.Reset();
}

}  // namespace mrv
