// The reflection pass (index 2): the marked water-side entries of slot 6 with an always-passing
// depth test, the occlusion read-back against the reflection map's depth, then its own queues
// 0, 1, 3 and 2 into the reflection view's target.
#pragma once

#include "client/renderer/core/GeometryPass.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

class ReflectionPass final : public GeometryPass {
public:
    static constexpr int32_t kItemThreshold = 100;
    static constexpr uint32_t kOcclusionWidth = 192, kOcclusionHeight = 108;
    // Bit 1 of a slot-6 key's top byte marks the entries this pass draws first.
    static constexpr uint64_t kMarkedKeyBit = 1ull << 57;

    ReflectionPass(RenderTargetManager* targets, ThreadPool* pool);
    ~ReflectionPass() override;

    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void* context, RenderPassSlot* slots) override;
    const char* GetOcclusionTargetName() const override { return "ReflectionOcclusion"; }

    DepthStencilState alwaysDepthState;
    // Whether the last Render drew its queues through the occlusion filter.
    bool lastUsedOcclusion = false;
};

}  // namespace mrv
