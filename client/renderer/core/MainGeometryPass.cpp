/*
 * Draws a view's main queues in a fixed order, each step building on the target left by the one
 * before. Queues 0 and 1 come first, then queue 3, the sky map and the volumetrics; that result is
 * copied into the refraction target before queues 4, 5 and 2 are drawn over it. PrepareFrame
 * stamps the queued renderables ahead of this, and EndFrame reports the drawn queues afterwards.
 * The occlusion grid only filters draws: without a fresh one, every entry is recorded.
 */
#include "client/renderer/core/MainGeometryPass.h"

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kGlLequal = 0x0203;
// The copy into the refraction target takes the scene's samples as they are.
constexpr uint32_t kRefractionCopyFlags = COPY_FLAG_IGNORE_MULTISAMPLE;

// Depth state for a view whose depth is already laid down. The same surface arrives again at an
// equal depth, so the test must accept equality: a fragment at 0.5 over a stored 0.5 passes here,
// where a strict less-than would reject it.
DepthStencilDesc PrefilledDepth() {
    DepthStencilDesc desc;
    desc.m_depthWriteEnable = false;
    desc.m_depthFunc = kGlLequal;
    return desc;
}

// A copy of the template with the three fixed-function states.
void SetStates(RenderItem& item, const BlendState& blend, const DepthStencilState& depth) {
    // The item keeps only the addresses, so the states passed in must outlive it. Callers hand
    // over the shared defaults or a member of the pass, not locals.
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
    // A virtual call made in a constructor resolves no deeper than this class, so a derived pass's
    // own target name would not be used here.
    CreateRenderTargetSet(targets, GetOcclusionTargetName(), true, kOcclusionWidth, kOcclusionHeight);
}

void MainGeometryPass::PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                    RenderPassSlot* slots) {
    GeometryPass::PrepareFrame(renderer, effects, view, slots);
    if (!view.occlusionRequested || slots == nullptr) return;
    const uint32_t frame = renderer.FrameNumber();
    // Only the pass that the renderer names as its occlusion source goes on to stamp; any other
    // has just the base's preparation.
    if (&renderer.OcclusionSourcePass() != this) return;
    RenderQueueSet* set = slots[Index()].owner;
    if (set == nullptr) return;
    // The same queue slot is stamped under two pass indices. The first stamp depends on whether
    // occlusion is active; the second, for the geometry-occlusion pass, does not.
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
    // Both conditions are needed: a grid that is not fresh for this frame could hide objects that
    // have since come into view, so without one the queues are drawn unfiltered.
    const bool useOcclusion = IsReadbackActive(view) && grid.IsFresh(frame);
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device != nullptr && device->m_gpuVendor == GpuVendor::Intel && gl.Flush) gl.Flush();

    // The read-only depth state serves queues 0 and 1 alone; the later queues use the default
    // state even when the depth was prefilled.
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
            // This loop draws without RecordQueue, so it sets the drawn flag itself.
            entry.renderable->flags |= kRenderableDrawn;
            entry.drawItem->Draw(renderer, item, view, Index(), effects);
        }
        item.Reset();
    }
    // Without a target, the sky map, the volumetrics and the refraction copy are skipped, but the
    // queues are still recorded.
    RenderTarget_OGL* target = const_cast<RenderTarget_OGL*>(templateItem.GetTargetSetup()->m_renderTarget);
    if (target != nullptr) {
        // The sky map needs the opaque depth in place to know which pixels are free, and it
        // precedes the volumetrics so that their copy of the scene includes it.
        RenderSkyMap(renderer, *target, effects);
        RenderVolumetrics(effects, view, *target);
    }
    // The scene so far, colour and depth, copied into the refraction target.
    RenderTarget_OGL* refraction = RefractionTargetOf(effects);
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (refraction != nullptr && target != nullptr && context != nullptr) {
        // The resolve call names only its destination; its source is the target bound here. The
        // copy has to be taken before queues 4, 5 and 2 are drawn into the scene.
        context->SetRenderTarget(target);
        context->ResolveRenderTarget(refraction, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | kRefractionCopyFlags);
    }
    if (IsReadbackActive(view)) {
        RenderTarget_OGL* depthSource = renderer.FrameTarget(SceneRenderer::kGBufferSlot);
        // The depth may end up null here; RecordOcclusionReadback then answers false and no
        // read-back is issued.
        if (depthSource == nullptr) depthSource = renderer.FrameTarget(SceneRenderer::kForwardLightingSlot);
        Texture_OGL* depth = depthSource != nullptr ? depthSource->GetDepthTexture() : nullptr;
        if (RecordOcclusionReadback(renderer, effects, view, slots, depth)) readback->IssueReadback();
    }
    RenderItem water(templateItem);
    SetStates(water, states.m_opaqueBlend, states.m_defaultDepthStencil);
    RecordQueue(renderer, water, effects, view, *set, 1.0f, 4, useOcclusion);
    // The extra draws into the refraction target are made only when queue 5 has entries, and
    // before queue 5 itself is recorded.
    if (refraction != nullptr && context != nullptr && !set->Queue(Index(), 5).entries.empty()) {
        RenderRefraction(renderer, *context, *refraction, effects, view, *set, useOcclusion);
    }
    RecordQueue(renderer, water, effects, view, *set, 1.0f, 5, useOcclusion);
    water.Reset();
    RenderItem blended(templateItem);
    SetStates(blended, states.m_alphaBlend, states.m_defaultDepthStencil);
    // Queue 2 blends with what is already in the target, so it follows both water queues.
    RecordQueue(renderer, blended, effects, view, *set, 1.0f, 2, useOcclusion);
    blended.Reset();
}

// Null when the effect is off, its block has another type or no target exists; Render treats these
// alike and leaves refraction out. The pointer is borrowed from the block.
RenderTarget_OGL* MainGeometryPass::RefractionTargetOf(EffectBlockSet& effects) {
    if (!effects.IsEnabled(EFFECT_REFRACTION)) return nullptr;
    auto* block = dynamic_cast<RefractionBlock*>(&effects.GetBlock(EFFECT_REFRACTION));
    return block != nullptr ? block->Target().get() : nullptr;
}

void MainGeometryPass::RenderRefraction(SceneRenderer& renderer, DeferredRenderContext_OGL& context,
                                        RenderTarget_OGL& refraction, EffectBlockSet& effects, RenderViewDesc& view,
                                        RenderQueueSet& set, bool useOcclusion) {
    Texture_OGL* colour = refraction.GetColourTexture(0);
    if (colour == nullptr) return;
    const int32_t width = colour->GetDesc().width, height = colour->GetDesc().height;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    // Starts from an empty item, not the template, because the viewport must cover the refraction
    // texture, whose size can differ from the view's.
    RenderItem item;
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.PushBack(Viewport{0, 0, width, height, 0.0f, 1.0f});
    SetRenderTarget(*setup, &refraction);
    SetStates(item, states.m_opaqueBlend, states.m_defaultDepthStencil);
    const bool scaled = dynamic_cast<ViewportLookupScale*>(&effects.GetBlock(EFFECT_VIEWPORTLOOKUPSCALE)) != nullptr;
    // Screen lookups must follow the size being drawn to. With a 960 by 540 refraction texture in
    // a 1920 by 1080 view, 960 by 540 holds for the two queues below, and the first viewport's
    // size is set again after them.
    if (scaled) ViewportLookupScale::SetViewportSize(effects, float(width), float(height));

    // The water, then the blended geometry, seen through the water's surface.
    WaterFeatureFlags[0] = 0.0f;
    WaterFeatureFlags[1] = 0.0f;
    WaterFeatureFlags[2] = 1.0f;
    WaterFeatureFlags[3] = 1.0f;
    RecordQueue(renderer, item, effects, view, set, 1.0f, 4, useOcclusion);
    RenderItem blended(item);
    // The copy keeps the refraction target and viewport; only the blending changes.
    blended.GetStateSet()->m_blend = &states.m_alphaBlend;
    RecordQueue(renderer, blended, effects, view, set, 1.0f, 2, useOcclusion);
    blended.Reset();
    item.Reset();
    // The flags are not part of any item, so they would stay in force for queue 5 if they were not
    // set back to 1 here.
    for (float& flag : WaterFeatureFlags) flag = 1.0f;
    if (scaled && !view.viewports.Empty()) {
        const Viewport& first = view.viewports[0];
        ViewportLookupScale::SetViewportSize(effects, float(first.width), float(first.height));
    }

    // Each further layer holds the one before it blurred further.
    if (!effects.IsEnabled(EFFECT_TRANSBLURENCY) || postChain == nullptr) return;
    const int32_t layers = colour->GetDesc().depth;
    if (layers < 2) return;
    // With four layers, layer 1 is made from layer 0 with a last argument of 2, layer 2 from layer
    // 1 with 4, and layer 3 from layer 2 with 6. The order matters, as each pass reads the layer
    // just written.
    for (int32_t i = 1; i < layers; ++i) {
        refraction.SetColourLevelAndLayer(0, 0, i);
        postChain->m_gaussianBlur.Render(context, &refraction, colour, 1, i - 1, float(2 * i));
    }
    // Layer 0 is attached again so that the next scene copy does not land in the last blurred
    // layer.
    refraction.SetColourLevelAndLayer(0, 0, 0);
}

void MainGeometryPass::RenderSkyMap(SceneRenderer& renderer, RenderTarget_OGL& target, EffectBlockSet& effects) {
    if (!effects.EnabledMask().Test(EFFECT_SKYBOX_TEXTURE_VISIBLE) || postChain == nullptr) return;
    const Texture_OGL* sky = renderer.SkyBoxes().GetHALTexture(-1);
    RenderDevice_OGL* device = GetRenderDevice();
    if (sky == nullptr || device == nullptr || device->GetMainContext() == nullptr) return;
    // At depth 1 without writing it: the sky fills the pixels still at the far plane.
    RenderItem item;
    item.GetStateSet()->m_depthStencil = &GetDefaultRenderStatesOrCreate().m_depthReadOnlyLessEqualDepthStencil;
    // Less-or-equal at depth 1 passes only where the stored depth is still 1: over geometry at
    // 0.98 the test 1 <= 0.98 fails and the pixel is kept.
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
    // The scene goes into the volumetrics' own target first, since OpenGL leaves sampling a
    // texture undefined while it is being drawn to.
    context.ResolveRenderTarget(volumetrics->ResolveTarget(), GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Texture_OGL* colour = target.GetColourTexture(0);
    Viewport viewport;
    // The viewport spans the whole target, not the view's viewport, and is 0 by 0 without a colour
    // texture.
    viewport.width = colour != nullptr ? colour->GetDesc().width : 0;
    viewport.height = colour != nullptr ? colour->GetDesc().height : 0;
    volumetrics->Render(context, target, viewport);
}

void MainGeometryPass::EndFrame(void*, RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    // Queues 3, 4 and 5 are drawn by Render but not reported here.
    for (int32_t queue : {0, 1, 2}) set->NotifyDrawn(Index(), queue);
}

}  // namespace mrv
