/*
 * Keeps the list of live passes current from the constructor and destructor, and supplies default
 * operations that a pass overrides as needed.
 */
#include "client/renderer/core/RenderPass.h"

#include <algorithm>

namespace mrv {
namespace {

// Built on first use, so the list exists before the first pass adds itself, even a pass with
// static storage.
std::vector<RenderPass*>& LivePasses() {
    static std::vector<RenderPass*> passes;
    return passes;
}

}  // namespace

RenderPass::RenderPass(int32_t index) : m_index(index) { LivePasses().push_back(this); }

RenderPass::~RenderPass() {
    std::vector<RenderPass*>& passes = LivePasses();
    auto it = std::find(passes.begin(), passes.end(), this);
    if (it != passes.end()) passes.erase(it);
}

void RenderPass::PrepareFrame(SceneRenderer&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) {}

// A pass that does not override this is rendered whenever it is executed.
bool RenderPass::PrepareWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc&,
                             RenderPassSlot*) {
    return true;
}

void RenderPass::SubmitWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderPassSlot*) {}

void RenderPass::EndFrame(void*, RenderPassSlot*) {}

void RenderPass::ReservedHook() {}

const std::vector<RenderPass*>& RenderPassList::Passes() { return LivePasses(); }

}  // namespace mrv
