/*
 * Decides whether one cube face in the atlas still shows what its light sees, and draws its
 * casters again if not. PrepareWork hashes the light-space bounds of the queued items into two
 * keys, fits the depth range to them, and compares keys and matrices with those of the last call.
 * On a difference it clears the face's region and stores the new keys. Render then draws the same
 * queues, and wipes the keys if a caster recorded nothing, so it has to run after PrepareWork.
 */
#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kItemNearSide = 1;
constexpr int32_t kItemFarSide = 2;
constexpr int32_t kItemAlwaysDraw = 16;
constexpr uint8_t kPointLightShadowsPass = 36;
constexpr uint8_t kViewTransformsIndex = 71;

uint64_t Bits(float v) {
    // 0.0 and -0.0 compare equal but differ in their bits; both give 0, so a flipped sign of zero
    // causes no redraw.
    if (v == 0.0f) return 0;
    uint32_t u = 0;
    std::memcpy(&u, &v, sizeof(u));
    return u;
}

// The result depends on the order of the values, so the same casters queued in another order can
// give another key and a redraw.
void Combine(uint64_t& seed, float v) { seed ^= Bits(v) + 0x9e3779b9ull + (seed << 6) + (seed >> 2); }

// Depth 0..1 of the projection stretched over GL's -1..1 clip range.
Matrix4x4 DrawProjection(const Matrix4x4& p) {
    Matrix4x4 d = p;
    // With row vectors, column 2 yields clip z and column 3 yields w, so z becomes 2z - w: 0 at
    // the near plane turns into -w, and w at the far plane stays w.
    for (int r = 0; r < 4; ++r) d(r, 2) = 2.0f * p(r, 2) - p(r, 3);
    return d;
}

}  // namespace

PointLightShadowPass::PointLightShadowPass(ShadowMapAllocation* owner)
    : ShadowPass(kPassPointLightShadow, nullptr, nullptr), allocation(owner) {}

bool PointLightShadowPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                                       RenderViewDesc& faceView, RenderPassSlot* slots) {
    const ViewCamera& camera = faceView.camera;
    const float defaultNear = camera.nearClip, defaultFar = camera.farClip;
    const Matrix4x4& lightView = camera.view;

    uint64_t nearKey = 0, farKey = 0;
    bool force = false, nearFound = false, farFound = false;
    float minZ = FLT_MAX, maxZ = -FLT_MAX;
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set != nullptr) {
        for (int32_t q = 0; q < kQueuesPerSlot; ++q) {
            for (const RenderQueueEntry& entry : set->Queue(Index(), q).entries) {
                if (entry.drawItem == nullptr) continue;
                const int32_t flags = entry.drawItem->flags;
                if ((flags & kItemAlwaysDraw) != 0) force = true;
                OrientedBox box = entry.drawItem->bounds;
                box.Transform(lightView);
                AABB local;
                AABB::FromOrientedBox(local, box);
                // An item with an empty box adds nothing to the keys or the range, but its
                // always-draw flag has already counted.
                if (local.IsEmpty()) continue;
                const float values[5] = {local.min.x, local.min.y, local.max.x, local.max.y, 0.0f};
                if ((flags & kItemNearSide) != 0) {
                    nearFound = true;
                    minZ = std::min(minZ, local.min.z);
                    for (int i = 0; i < 4; ++i) Combine(nearKey, values[i]);
                    Combine(nearKey, local.min.z);
                }
                if ((flags & kItemFarSide) != 0) {
                    farFound = true;
                    maxZ = std::max(maxZ, local.max.z);
                    for (int i = 0; i < 4; ++i) Combine(farKey, values[i]);
                    Combine(farKey, local.max.z);
                }
            }
        }
    }
    float n = defaultNear, f = defaultFar;
    if (nearFound) {
        // The near plane never comes closer than the camera's own. With defaults of 0.1 and 500
        // and casters from -3 to 300, the range becomes 0.1 to 300.1; the added 0.1 keeps the
        // farthest caster inside.
        n = std::max(minZ, defaultNear);
        Combine(nearKey, n);
    }
    if (farFound) {
        f = std::min(maxZ, defaultFar) + 0.1f;
        Combine(farKey, f);
    }
    // Casters wholly behind the face can put f below n, for instance a largest z of -2 giving
    // -1.9. The default range then keeps f - n from being zero or negative.
    if (allocation == nullptr || allocation->Light().mode == 0 || !(f > n)) {
        n = defaultNear;
        f = defaultFar;
    }

    const Viewport* viewport = faceView.viewports.Size() > 0 ? &faceView.viewports[0] : nullptr;
    const float aspect = viewport != nullptr && viewport->width != 0 ? float(viewport->height) / float(viewport->width)
                                                                      : 1.0f;
    // A 90-degree view for a square viewport, with depth 0 at n and 1 at f. For n = 1 and f = 101
    // the terms are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101, equal to w.
    Matrix4x4 p = Matrix4x4::Zero();
    p(0, 0) = aspect;
    p(1, 1) = 1.0f;
    p(2, 2) = f / (f - n);
    p(2, 3) = 1.0f;
    p(3, 2) = -n * f / (f - n);
    usedNear = n;
    usedFar = f;

    if (auto* pass = dynamic_cast<PointLightShadowPassBlock*>(&effects.GetBlock(kPointLightShadowsPass))) {
        pass->SetLightViewProjection(camera.viewProjection);
        pass->SetLightPosition(faceView.lightPosition[0], faceView.lightPosition[1], faceView.lightPosition[2]);
        // This block gets the camera's own range, while the view transforms below get the fitted
        // one. Both are written even when the face is then skipped.
        pass->SetNearFar(defaultNear, defaultFar);
    }
    if (auto* transforms = dynamic_cast<ViewTransforms*>(&effects.GetBlock(kViewTransformsIndex))) {
        transforms->SetTransforms(lightView, DrawProjection(p), n, f);
    }

    // Compared before the members are overwritten. A new or invalidated pass holds kFaceKeyNone,
    // so even a face without casters, whose keys are 0, is cleared once and skipped after that.
    const bool same = !force && nearKey == keys[0] && farKey == keys[1] && lightView == view && p == projection;
    view = lightView;
    projection = p;
    viewProjection = lightView * p;
    if (same) {
        ++skips;
        return false;
    }

    RenderTarget_OGL* target = faceView.renderTarget;
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    if (viewport != nullptr) setup->m_viewports.PushBack(*viewport);
    if (target != nullptr) {
        SetRenderTarget(*setup, target);
        const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
        context.SetRenderTarget(target);
        if (viewport != nullptr) {
            context.SetViewport(viewport, 1);
            // GL framebuffer clears obey the scissor but not the viewport; without it the clear
            // would wipe the faces of the other lights too. It is switched off again afterwards.
            context.SetScissor(true, viewport->x, viewport->y, viewport->width, viewport->height);
        }
        context.SetDepthStencilState(&states.m_defaultDepthStencil);
        context.ClearRenderTargetDepthStencil(target, 0, kClearDepth, 1.0f);
        if (viewport != nullptr) {
            context.SetScissor(false, viewport->x, viewport->y, viewport->width, viewport->height);
        }
    }
    keys[0] = nearKey;
    keys[1] = farKey;
    ++draws;
    return true;
}

void PointLightShadowPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                                  RenderViewDesc& faceView, RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    const RenderDevice_OGL* device = GetRenderDevice();
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderItem item(templateItem);
    RenderStateSet* stateSet = item.GetStateSet();
    stateSet->m_blend = device != nullptr && device->m_hasDepthTextures ? &states.m_noColourWriteBlend : &states.m_opaqueBlend;
    // The caster program writes the squared distance as the fragment depth, and its clip z
    // (moved from 0..w by 2z - 1) lies past the far plane for all but the nearest casters:
    // with depth clamping nothing is clipped in depth.
    const bool clamp = device != nullptr && device->m_hasDepthClamp;
    stateSet->m_depthStencil = clamp ? &states.m_depthClampDepthStencil : &states.m_defaultDepthStencil;
    stateSet->m_rasterizer = &states.m_defaultRasterizer;
    // A caster that records no draw (its program still being built) leaves the face without it:
    // the face is drawn again next frame instead of being kept as it is.
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    bool missed = false;
    for (int32_t q = 0; q < kQueuesPerSlot; ++q) {
        SortQueueGroupsByDepth(set->Slots(), q);
        RenderQueue& queue = set->Queue(Index(), q);
        SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
        for (RenderQueueEntry& entry : queue.entries) {
            if (entry.renderable != nullptr) entry.renderable->flags |= kRenderableDrawn;
            if (entry.drawItem == nullptr) continue;
            // A draw that leaves the command count unchanged recorded nothing. Without a main
            // context there is no count to compare, and no miss is noted.
            const uint64_t before = context != nullptr ? context->PictureCommands() : 0;
            entry.drawItem->Draw(renderer, item, faceView, Index(), effects);
            if (context != nullptr && context->PictureCommands() == before) missed = true;
        }
    }
    // PrepareWork has already stored this frame's keys, so they must be wiped here or the next
    // call would find them equal and skip the face.
    if (missed) Invalidate();
    item.Reset();
}

}  // namespace mrv
