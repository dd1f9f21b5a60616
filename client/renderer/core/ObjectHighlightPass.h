// The object highlight pass (index 8): a soft outline image and a sharp silhouette image of the
// marked objects, each in an off-screen colour target of the scene's size, which DrawOutline
// blends over the finished picture after post-processing. The targets follow the size and
// sample count of the "ForwardLighting" target's depth; any failure to make them switches the
// pass off.
#pragma once

#include <memory>

#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/materials/TextureBlitter.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class ShaderProgram_OGL;
struct Viewport;

class ObjectHighlightPass final : public GeometryPass {
public:
    static constexpr const char* kUnresolvedName = "ObjectHighlight_UnresolvedRT";
    static constexpr const char* kOutlineName = "ObjectHighlight_OutlineRT";
    static constexpr const char* kSilhouetteName = "ObjectHighlight_SilhouetteRT";
    static constexpr const char* kMsaaSilhouetteName = "ObjectHighlight_MSAASilhouetteRT";
    // RGBA8.
    static constexpr int32_t kColourFormat = 7;

    explicit ObjectHighlightPass(RenderTargetManager* targets = nullptr, ThreadPool* pool = nullptr);
    ~ObjectHighlightPass() override;

    // Keeps the targets in step with the scene depth (built, rebuilt on a change of size or of
    // single/multi-sample kind, released while off), then the geometry pass's step.
    void PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                      RenderPassSlot* slots) override;
    // The outline target at its size, opaque blending, front faces culled with a polygon offset;
    // a multisampled scene's depth resolved into the outline target's copy. False while off,
    // without targets or without a viewport.
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    // Queue 7 into the outline image (depth-tested), queues 8 and 9 into the silhouette image;
    // an image already clear is left alone while its queues are empty.
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void*, RenderPassSlot* slots) override { NotifyQueuesDrawn(slots); }
    const char* GetOcclusionTargetName() const override { return "ObjectHighlightOcclusion"; }
    void ReleaseRenderTargets() override;
    // The geometry pass's step, then the blur program.
    void CreateDeviceResources() override;
    // The blur's depth falloff and the stored text of its fragment program.
    static constexpr float kBlurDepthFalloff = 40.0f;
    static constexpr int32_t kBlurText = 2;
    // The depth-aware blur of the outline image: across into the silhouette target's colour,
    // then down back into the outline's. Nothing without the program or the blur targets.
    void BlurOutline(DeferredRenderContext_OGL& context);

    // Blends the silhouette image and then the outline image over the destination (null: the
    // default framebuffer) in the viewport, each unless it is known clear. Nothing while the pass
    // is off or without targets.
    // The renderer is not used.
    void DrawOutline(SceneRenderer* renderer, DeferredRenderContext_OGL& context, RenderTarget_OGL* destination,
                     const Viewport& viewport);

    // The image DrawOutline shows as the silhouette: the multisampled target's when there is one.
    RenderTarget_OGL* SilhouetteImage() const
    {
        return msaaSilhouetteTarget ? msaaSilhouetteTarget.get() : silhouetteTarget.get();
    }
    // The pass's own targets exist with framebuffers.
    bool HasTargets() const;

    bool enabled = true;
    bool blurEnabled = true;
    bool needsClear = true;
    // The silhouette image may hold something (drawn last frame, or new): cleared before the next
    // use and shown by DrawOutline; false while it is known clear.
    bool silhouetteHoldsImage = true;
    RenderTargetHandle sceneTarget;
    RenderTargetHandle unresolvedTarget;
    RenderTargetHandle outlineTarget;
    RenderTargetHandle silhouetteTarget;
    RenderTargetHandle msaaSilhouetteTarget;
    TextureBlitter blitter;
    RenderTargetHandle outlineBlurTarget;
    RenderTargetHandle silhouetteBlurTarget;
    std::shared_ptr<ShaderProgram_OGL> blurProgram;

private:
    // The six targets of the pass, GL objects freed and handles dropped, in order.
    void ReleaseOwnTargets();
    // Releases everything and switches the pass off.
    void Disable();
    bool RebuildTargets(const TextureDesc& depth);
    bool MakeBlurTargets();
    void ReleaseBlurTargets();
    bool BlurTargetsValid() const;
};

}  // namespace mrv
