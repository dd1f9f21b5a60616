// The main geometry pass (index 4): opaque geometry, sky and unrefracted water, water with
// refraction and blended geometry of the view, in that order, into the view's target; its own
// depth read back for occlusion while the geometry-occlusion pass gives no usable results.
#pragma once

#include "client/renderer/core/GeometryPass.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

class PostProcessChain;
class RenderTarget_OGL;

class MainGeometryPass final : public GeometryPass {
public:
    static constexpr int32_t kItemThreshold = 200;
    // Renderables drawn while this pass is the occlusion source stay exempt this long.
    static constexpr uint32_t kStampFrames = 30;

    MainGeometryPass(RenderTargetManager* targets, PostProcessChain* postChain, ThreadPool* pool);

    void PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                      RenderPassSlot* slots) override;
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void* context, RenderPassSlot* slots) override;
    const char* GetOcclusionTargetName() const override { return "ForwardOcclusion"; }
    // With SKYBOX_TEXTURE_VISIBLE, the scene sky's map from the sky-box cache blitted at the
    // far plane into the pixels nothing was drawn in.
    void RenderSkyMap(SceneRenderer& renderer, RenderTarget_OGL& target, EffectBlockSet& effects);
    // The volumetric block's light drawn and composited into the target, unless the view turns
    // volumetrics off or the block has nothing to draw.
    void RenderVolumetrics(EffectBlockSet& effects, RenderViewDesc& view, RenderTarget_OGL& target);
    // The REFRACTION block's target while the feature is on; null otherwise.
    static RenderTarget_OGL* RefractionTargetOf(EffectBlockSet& effects);
    // Into the refraction target at its own size: the water (queue 4) with the water features
    // (0, 0, 1, 1), the blended geometry (queue 2) over it; then the features back to all on,
    // the lookup scale back to the view's, and with TRANSBLURENCY each layer after the first
    // the one before blurred with a radius of twice its index.
    void RenderRefraction(SceneRenderer& renderer, DeferredRenderContext_OGL& context, RenderTarget_OGL& refraction,
                          EffectBlockSet& effects, RenderViewDesc& view, RenderQueueSet& set, bool useOcclusion);

    PostProcessChain* postChain;  // not owned: its blitter and blur
    // LEQUAL without depth writes, for views whose depth another pass wrote already.
    DepthStencilState prefilledDepthState;
};

}  // namespace mrv
