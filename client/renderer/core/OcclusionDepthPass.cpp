/*
 * Prepares a depth target and draws occluders into it. The value of queryMode picks the target in
 * PrepareFrame: 1 takes a pooled one of targetSize, 2 wraps the scene's depth in ownTarget, and
 * other values leave both without a depth. PrepareWork then sets the viewport and states and
 * clears where allowed, and Render draws queues 0 to 3 followed by queue 6. The later steps test
 * for a framebuffer and a depth themselves, so a frame without a target draws nothing.
 */
#include "client/renderer/core/OcclusionDepthPass.h"

#include <algorithm>
#include <optional>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/commands/RenderStateGuards.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kGlTexture2D = 0x0DE1;

}  // namespace

// The own target exists from the start but has no GL objects yet. PrepareFrame uses the handle
// without a null test and takes a framebuffer of 0 to mean that it still has to be built.
OcclusionDepthPass::OcclusionDepthPass(RenderTargetManager* targets, ThreadPool* pool)
    : GeometryPass(kPassOcclusionDepth, targets, pool), ownTarget(MakeSharedRenderTarget()) {
    itemThreshold = kItemThreshold;
}

OcclusionDepthPass::~OcclusionDepthPass() { ReleaseRenderTargets(); }

void OcclusionDepthPass::ReleasePooled() {
    if (!pooledTarget) return;
    // A pooled target goes back to its manager; its GL objects are not freed here, unlike those of
    // ownTarget.
    if (targetManager != nullptr) {
        targetManager->Release(pooledTarget);
    }
    pooledTarget.reset();
}

void OcclusionDepthPass::DetachOwn() {
    if (ownTarget && ownTarget->HasDepth()) ownTarget->DetachAll();
}

void OcclusionDepthPass::ReleaseSceneDepth() {
    if (!ownTarget) return;
    // The borrowed scene depth comes off before the framebuffer is freed.
    DetachOwn();
    ownTarget->ReleaseGLObjects();
}

void OcclusionDepthPass::ReleaseRenderTargets() {
    ReleasePooled();
    if (ownTarget) ownTarget->ReleaseGLObjects();
    GeometryPass::ReleaseRenderTargets();
}

void OcclusionDepthPass::PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                      RenderPassSlot* slots) {
    GeometryPass::PrepareFrame(renderer, effects, view, slots);
    if (view.occlusionRequested && slots != nullptr) {
        if (RenderQueueSet* set = slots[Index()].owner) {
            set->StampRenderables(Index(), kPassOcclusionDepth, renderer.FrameNumber(), kStampFrames,
                                  IsOcclusionActive());
        }
    }
    if (queryMode == 1) {
        // With a zero size, a pooled target from an earlier frame is kept.
        if (targetSize[0] == 0 || targetSize[1] == 0) return;
        // The target is reused while its depth texture has exactly the requested size. A change
        // from 512x256 to 512x512 falls through to a release and a new request.
        if (pooledTarget && pooledTarget->HasDepth()) {
            const Texture_OGL* depth = pooledTarget->GetDepthTexture();
            if (depth != nullptr && depth->GetDesc().width == targetSize[0] &&
                depth->GetDesc().height == targetSize[1]) {
                return;
            }
        }
        ReleasePooled();
        DetachOwn();
        TextureDesc depth;
        depth.width = targetSize[0];
        depth.height = targetSize[1];
        depth.depth = 1;
        depth.format = BuildDepthFormatList().formats[0];
        depth.samples = 1;
        // Without a manager pooledTarget stays empty. The request has no colour attachments, only
        // the depth described above.
        if (targetManager != nullptr) {
            pooledTarget = targetManager->Acquire(kTargetName, kGlTexture2D, nullptr, 0, &depth, 0);
        }
        return;
    }
    // Any mode other than 1 gives the pooled target back.
    ReleasePooled();
    if (queryMode == 2) {
        // The G-buffer's depth is preferred, with the forward lighting target as the fallback when
        // there is no G-buffer.
        RenderTarget_OGL* scene = renderer.FrameTarget(SceneRenderer::kGBufferSlot);
        if (scene == nullptr) scene = renderer.FrameTarget(SceneRenderer::kForwardLightingSlot);
        Texture_OGL* sceneDepth = scene != nullptr ? scene->GetDepthTexture() : nullptr;
        // Without a scene target (between releasing and re-making the frame targets) the own
        // target is left as it is.
        if (sceneDepth == nullptr) return;
        // The framebuffer is built once around the scene's depth. Later frames only swap the
        // attachment, and only when the scene has a different texture.
        if (ownTarget->GetFramebuffer() == 0) {
            ownTarget->CreateFromTextures({}, sceneDepth, 0, 0, 0);
            return;
        }
        if (ownTarget->GetDepthTexture() != sceneDepth) ownTarget->SetDepthTexture(sceneDepth);
        return;
    }
    // With its depth detached, ownTarget fails the HasDepth tests below.
    DetachOwn();
}

bool OcclusionDepthPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&,
                                     RenderViewDesc& view, RenderPassSlot*) {
    RenderTarget_OGL* target = InUse();
    if (queryMode == 0 || target == nullptr || target->GetFramebuffer() == 0 || !target->HasDepth()) return false;
    if (view.viewports.Empty()) return false;
    const Texture_OGL* depth = target->GetDepthTexture();
    Viewport v;
    v.x = 0;
    v.y = 0;
    v.width = depth != nullptr ? depth->GetDesc().width : target->m_width;
    v.height = depth != nullptr ? depth->GetDesc().height : target->m_height;
    v.nearDepth = 0.0f;
    v.farDepth = 1.0f;
    RenderTargetSetup* setup = item.GetTargetSetup();
    // The item's viewports are replaced by one that covers the whole depth texture, whatever size
    // the view has.
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(v);
    SetRenderTarget(*setup, target);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderStateSet* set = item.GetStateSet();
    set->m_blend = &states.m_opaqueBlend;
    set->m_depthStencil = &states.m_defaultDepthStencil;
    set->m_rasterizer = &states.m_defaultRasterizer;
    if (target->GetColourCount() != 0) {
        const ClearColour clear{0.0f, 0.0f, -1.0f, 0.0f};
        context.ClearRenderTargetColour(target, &clear, 1);
    }
    // Only the pooled depth is cleared. In mode 2 the attachment is the scene's own depth, and a
    // clear would wipe it for the passes that still use it.
    if (pooledTarget && queryMode == 1) {
        // A GL depth clear obeys the current depth write mask, so the depth state is bound before
        // clearing.
        context.SetDepthStencilState(&states.m_defaultDepthStencil);
        // Stencil is cleared only for the format that has it; the depth goes to 1.0, the far end
        // of the range.
        const uint32_t flags = depth != nullptr && depth->GetDesc().format == kFormatDepth24Stencil8
                                   ? kClearDepth | kClearStencil
                                   : uint32_t{kClearDepth};
        context.ClearRenderTargetDepthStencil(target, 0, flags, 1.0f);
    }
    return true;
}

void OcclusionDepthPass::Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects,
                                RenderViewDesc& view, RenderPassSlot* slots) {
    RenderTarget_OGL* target = InUse();
    if (queryMode == 0 || target == nullptr || target->GetFramebuffer() == 0 || !target->HasDepth()) return;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    // The occluders' states are the pass's own: the caller's come back on return.
    std::optional<ScopedRenderState> savedStates;
    // Held in an optional because there may be no context. Its destructor runs on every way out,
    // including the early return below.
    if (context != nullptr) savedStates.emplace(*context);
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    for (int32_t q : {0, 1, 2, 3}) RecordQueue(renderer, item, effects, view, *set, 1.0f, q, false);
    // Queue 6 is sorted after the first four queues are recorded and before its entries are drawn
    // one by one.
    SortQueueGroupsByDepth(slots, 6);
    RenderQueue& queue = set->Queue(Index(), 6);
    SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
    for (RenderQueueEntry& entry : queue.entries) {
        // Marks the object as drawn by this pass before its item runs.
        entry.renderable->flags |= kRenderableDrawn;
        entry.drawItem->Draw(renderer, item, view, Index(), effects);
    }
}

uint32_t OcclusionDepthPass::GetDepthWidth() const {
    const RenderTarget_OGL* target = InUse();
    if (target == nullptr || !target->HasDepth()) return 0;
    const Texture_OGL* depth = target->GetDepthTexture();
    // Clamped before the cast, since a width of -1 would otherwise become 4294967295.
    return uint32_t(std::max(depth != nullptr ? depth->GetDesc().width : target->m_width, 0));
}

uint32_t OcclusionDepthPass::GetDepthHeight() const {
    const RenderTarget_OGL* target = InUse();
    if (target == nullptr || !target->HasDepth()) return 0;
    const Texture_OGL* depth = target->GetDepthTexture();
    return uint32_t(std::max(depth != nullptr ? depth->GetDesc().height : target->m_height, 0));
}

// Replaces maxDepth with the largest view-space z of the box's corners. Starting from 0 keeps the
// result from going negative: under an identity matrix, z from 2 to 9 gives 9, while z from -9 to
// -2 gives 0.
void OcclusionDepthPass::UpdateMaxDepth(const AABB& bounds, const Matrix4x4& view) {
    const float* m = view.m;
    float deepest = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number choose min or max per axis: corner 5 is binary 101,
        // so it takes max.x, min.y and max.z.
        const float x = (corner & 1) ? bounds.max.x : bounds.min.x;
        const float y = (corner & 2) ? bounds.max.y : bounds.min.y;
        const float z = (corner & 4) ? bounds.max.z : bounds.min.z;
        deepest = std::max(deepest, m[2] * x + m[6] * y + m[10] * z + m[14]);
    }
    maxDepth = deepest;
}

}  // namespace mrv
