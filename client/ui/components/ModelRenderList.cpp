/*
 * Draws the listed models in order, passing over null entries, and gives a component's three
 * offscreen targets back to their pool.
 */
#include "client/ui/components/ModelRenderList.h"

#include "client/renderer/models/Model.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {

void ModelRenderList::Render(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                             EffectBlockSet& effects)
{
    for (size_t i = 0; i < m_models.Size(); ++i) {
        if (m_models[i] != nullptr) m_models[i]->Render(slots, renderer, view, effects, nullptr);
    }
}

void ReleaseModelSpriteTargets(RenderTargetHandle (&targets)[3], RenderTargetManager& manager)
{
    // Marking ends before the first release, so no target is marked once the manager has it back;
    // one without a framebuffer skips the marking but is still released.
    for (RenderTargetHandle& target : targets) {
        if (!target || target->GetFramebuffer() == 0) continue;
        target->KeepAliveForFrame();
        target->InvalidateContents();
    }
    for (RenderTargetHandle& target : targets) {
        if (target) manager.Release(target);
    }
    for (int i = 2; i >= 0; --i) targets[i].reset();
}

}  // namespace mrv
