// One recorded frame of a render pass over the view's queue slots, as the renderer runs a pass:
// prepared for the frame, then its work rendered when it has any.
#pragma once

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv::test {

inline void RecordPassFrame(RenderPass& pass, SceneRenderer& renderer, DeferredRenderContext_OGL& context,
                            RenderViewDesc& view, RenderQueueSet& queues)
{
    RecordFrame(context, [&] {
        RenderItem item;
        pass.PrepareFrame(renderer, renderer.EffectBlocks(), view, queues.Slots());
        if (pass.PrepareWork(item, context, renderer.EffectBlocks(), view, queues.Slots())) {
            pass.Render(renderer, item, renderer.EffectBlocks(), view, queues.Slots());
        }
        item.Reset();
    });
}

}  // namespace mrv::test
