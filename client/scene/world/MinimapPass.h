// The render pass through which the minimap's 3-D content (ground and scenery of a tile) is
// drawn into its mosaic target.
#pragma once

#include <cstdint>

#include "client/renderer/core/RenderPass.h"

namespace mrv {

// The pass through which the mosaic's 3-D content is drawn: the view's target and viewport, then
// queues 0, 1, 3 and 2 of its slot.
class MinimapPass final : public RenderPass {
public:
    MinimapPass() : RenderPass(kPassMinimap) {}
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    // Tells the renderable of every entry of the slot's ten queues that the pass is done with it.
    void EndFrame(void* context, RenderPassSlot* slots) override;
    int32_t LevelLimit() const override { return level; }

    int32_t level = 0;
};

}  // namespace mrv
