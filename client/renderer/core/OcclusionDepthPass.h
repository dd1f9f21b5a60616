// The occlusion depth pass (index 9): the occluders in front of the focus object drawn as depth
// alone, against which the GPU occlusion queries measure the focus object. Query mode 0 is
// off, 1 draws into a 320 x 240 pooled depth target, 2 into the scene depth itself.
#pragma once

#include <cstdint>

#include "client/renderer/core/GeometryPass.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class OcclusionDepthPass final : public GeometryPass {
public:
    static constexpr int32_t kItemThreshold = 200;
    static constexpr int32_t kDefaultWidth = 320;
    static constexpr int32_t kDefaultHeight = 240;
    static constexpr uint32_t kStampFrames = 30;
    static constexpr const char* kTargetName = "OcclusionDepth";
    static constexpr int32_t kFormatDepth24Stencil8 = 14;
    static constexpr uint32_t kDrawnQueues = 0x0Fu | (1u << 6);

    OcclusionDepthPass(RenderTargetManager* targets, ThreadPool* pool);
    ~OcclusionDepthPass() override;

    // Brings the targets in line with the query mode.
    void PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                      RenderPassSlot* slots) override;
    // False while off, without a target with depth or without a viewport; the pooled target's
    // depth is cleared to 1.0, the scene depth is drawn into as it is.
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    // Queues 0 to 3, then queue 6 in key order, depth only.
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void*, RenderPassSlot* slots) override { NotifyQueuesDrawn(slots); }
    // The queues Render draws: the occluders' 0 to 3 and the queried parts' 6.
    uint32_t QueueMask() const override { return kDrawnQueues; }
    const char* GetOcclusionTargetName() const override { return "QueryOcclusion"; }
    void ReleaseRenderTargets() override;
    // The own target lets go of the scene depth it draws into (the frame targets are going).
    void ReleaseSceneDepth();

    // The size of the depth in use; 0 without one.
    uint32_t GetDepthWidth() const;
    uint32_t GetDepthHeight() const;
    // maxDepth = the largest of 0 and the view depths (third matrix row in storage order) of the
    // box's eight corners.
    void UpdateMaxDepth(const AABB& bounds, const Matrix4x4& view);

    // The target drawn into: the pooled one while held, else the own one.
    RenderTarget_OGL* InUse() const { return pooledTarget ? pooledTarget.get() : ownTarget.get(); }

    int32_t queryMode = 0;
    int32_t targetSize[2] = {kDefaultWidth, kDefaultHeight};
    float maxDepth = -1.0f;
    RenderTargetHandle pooledTarget;
    RenderTargetHandle ownTarget;

private:
    void ReleasePooled();
    void DetachOwn();
};

}  // namespace mrv
