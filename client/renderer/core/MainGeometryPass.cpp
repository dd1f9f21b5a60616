#include "client/renderer/core/MainGeometryPass.h"

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kGlLequal = 0x0203;

DepthStencilDesc PrefilledDepth() {
    DepthStencilDesc desc;
    desc.m_depthWriteEnable = false;
    desc.m_depthFunc = kGlLequal;
    return desc;
}

// A copy of the template with the three fixed-function states.
void SetStates(RenderItem& item, const BlendState& blend, const DepthStencilState& depth) {
    RenderStateSet* states = item.GetStateSet();
    states->m_blend = &blend;
    states->m_rasterizer = &GetDefaultRenderStatesOrCreate().m_defaultRasterizer;
    states->m_depthStencil = &depth;
}

}  // namespace

MainGeometryPass::MainGeometryPass(RenderTargetManager* targets, PostProcessChain* postChain, ThreadPool* pool)
    : GeometryPass(kPassMainGeometry, targets, pool), postChain(postChain), prefilledDepthState(PrefilledDepth()) {
    itemThreshold = kItemThreshold;
    occlusionEnabled = true;
    CreateRenderTargetSet(targets, GetOcclusionTargetName(), true, kOcclusionWidth, kOcclusionHeight);
}

void MainGeometryPass::PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                    RenderPassSlot* slots) {
    GeometryPass::PrepareFrame(renderer, effects, view, slots);
    if (!view.occlusionRequested || slots == nullptr) return;
    const uint32_t frame = renderer.FrameNumber();
    if (&renderer.OcclusionSourcePass() != this) return;
    RenderQueueSet* set = slots[Index()].owner;
    if (set == nullptr) return;
    set->StampRenderables(Index(), kPassMainGeometry, frame, kStampFrames, IsOcclusionActive());
    set->StampRenderables(Index(), kPassGeometryOcclusion, frame, kStampFrames, false);
}

bool MainGeometryPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&,
                                   RenderViewDesc& view, RenderPassSlot*) {
    PrepareViewTargetWork(item, context, view);
    return true;
}

void MainGeometryPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                              RenderViewDesc& view, RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    const uint32_t frame = renderer.FrameNumber();
    const bool useOcclusion = IsReadbackActive(view) && grid.IsFresh(frame);
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device != nullptr && device->m_gpuVendor == GpuVendor::Intel && gl.Flush) gl.Flush();

    const DepthStencilState& opaqueDepth = view.depthPrefilled ? prefilledDepthState : states.m_defaultDepthStencil;
    for (int32_t queue : {0, 1}) {
        RenderItem item(templateItem);
        SetStates(item, states.m_opaqueBlend, opaqueDepth);
        RecordQueue(renderer, item, effects, view, *set, 1.0f, queue, useOcclusion);
        item.Reset();
    }
    {
        // Sky and unrefracted water: in key order, never filtered.
        RenderItem item(templateItem);
        SetStates(item, states.m_alphaBlend, states.m_defaultDepthStencil);
        RenderQueue& queue = set->Queue(Index(), 3);
        SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
        for (RenderQueueEntry& entry : queue.entries) {
            entry.renderable->flags |= kRenderableDrawn;
            entry.drawItem->Draw(renderer, item, view, Index(), effects);
        }
        item.Reset();
    }
    // The refraction copy and targets come with their effect blocks; without them their steps
    // are skipped.
    if (const RenderTarget_OGL* target = templateItem.GetTargetSetup()->m_renderTarget) {
        RenderSkyMap(renderer, const_cast<RenderTarget_OGL&>(*target), effects);
        RenderVolumetrics(effects, view, const_cast<RenderTarget_OGL&>(*target));
    }
    if (IsReadbackActive(view)) {
        RenderTarget_OGL* depthSource = renderer.FrameTarget(SceneRenderer::kGBufferSlot);
        if (depthSource == nullptr) depthSource = renderer.FrameTarget(SceneRenderer::kForwardLightingSlot);
        Texture_OGL* depth = depthSource != nullptr ? depthSource->GetDepthTexture() : nullptr;
        if (RecordOcclusionReadback(renderer, effects, view, slots, depth)) readback->IssueReadback();
    }
    RenderItem water(templateItem);
    SetStates(water, states.m_opaqueBlend, states.m_defaultDepthStencil);
    RecordQueue(renderer, water, effects, view, *set, 1.0f, 4, useOcclusion);
    RecordQueue(renderer, water, effects, view, *set, 1.0f, 5, useOcclusion);
    water.Reset();
    RenderItem blended(templateItem);
    SetStates(blended, states.m_alphaBlend, states.m_defaultDepthStencil);
    RecordQueue(renderer, blended, effects, view, *set, 1.0f, 2, useOcclusion);
    blended.Reset();
}

void MainGeometryPass::RenderSkyMap(SceneRenderer& renderer, RenderTarget_OGL& target, EffectBlockSet& effects) {
    if (!effects.EnabledMask().Test(EFFECT_SKYBOX_TEXTURE_VISIBLE) || postChain == nullptr) return;
    const Texture_OGL* sky = renderer.SkyBoxes().GetHALTexture(-1);
    RenderDevice_OGL* device = GetRenderDevice();
    if (sky == nullptr || device == nullptr || device->GetMainContext() == nullptr) return;
    // At depth 1 without writing it: the sky fills the pixels still at the far plane.
    RenderItem item;
    item.GetStateSet()->m_depthStencil = &GetDefaultRenderStatesOrCreate().m_depthReadOnlyLessEqualDepthStencil;
    postChain->QuadSource()->BlitWithDepth(*device->GetMainContext(), item, &target, sky, nullptr, 1.0f);
    item.Reset();
}

void MainGeometryPass::RenderVolumetrics(EffectBlockSet& effects, RenderViewDesc& view, RenderTarget_OGL& target) {
    if (!effects.ActiveMask().Test(EFFECT_VOLUMETRIC_SCATTERING) || (view.renderFlags & kRenderViewNoVolumetrics) != 0) {
        return;
    }
    VolumetricScattering* volumetrics = FindVolumetricScattering(effects);
    if (volumetrics == nullptr || !volumetrics->IsReady() || volumetrics->IsInactive(effects)) return;
    const auto* transforms = dynamic_cast<const ViewTransforms*>(&effects.GetBlock(EFFECT_VIEW_TRANSFORMS));
    if (transforms == nullptr || !volumetrics->PrepareFrame(effects, transforms->Image(), target)) return;
    DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
    context.SetRenderTarget(&target);
    context.ResolveRenderTarget(volumetrics->ResolveTarget(), GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Texture_OGL* colour = target.GetColourTexture(0);
    Viewport viewport;
    viewport.width = colour != nullptr ? colour->GetDesc().width : 0;
    viewport.height = colour != nullptr ? colour->GetDesc().height : 0;
    volumetrics->Render(context, target, viewport);
}

void MainGeometryPass::EndFrame(void*, RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    for (int32_t queue : {0, 1, 2}) set->NotifyDrawn(Index(), queue);
}

}  // namespace mrv
