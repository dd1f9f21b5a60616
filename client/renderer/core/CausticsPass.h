// The caustics pass (index 7): the water entries of its queue 3 drawn in filing order, without a
// depth test, into the caustics view's target.
#pragma once

#include "client/renderer/core/GeometryPass.h"

namespace mrv {

class CausticsPass final : public GeometryPass {
public:
    CausticsPass(RenderTargetManager* targets, ThreadPool* pool) : GeometryPass(kPassCaustics, targets, pool) {}

    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void*, RenderPassSlot*) override {}
    const char* GetOcclusionTargetName() const override { return ""; }
};

}  // namespace mrv
