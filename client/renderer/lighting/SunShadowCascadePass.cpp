/*
 * Draws one cascade of the sun shadow into its cell of a shared atlas and works out which casters
 * can be left out. PrepareFrame turns the main view's depths into a coarse grid of receiver
 * depths, either inline or through pool jobs that alternate between two buffers. PrepareWork
 * clears the cell, fits the projection to the queued items and passes it to the view transforms;
 * Render then records the queues with that projection and, if this frame's grid was published,
 * culls against it. The jobs write into members of the pass, so a buffer is reused or destroyed
 * only after its job has ended.
 */
#include "client/renderer/lighting/SunShadowCascadePass.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunShadowCascades.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

namespace {

// A tile job that has not finished within this is left for the next frame.
constexpr auto kTileJobWait = std::chrono::seconds(2);

// Bits of a draw item's flags: an item with the value 3 both casts and receives and so counts in
// both boxes of PrepareWork.
constexpr int32_t kItemCaster = 1;
constexpr int32_t kItemReceiver = 2;
constexpr int32_t kItemWideBounds = 16;

// The cascade's camera: its depth 0..1 stretched over GL's -1..1 clip range, as the frustum and
// the receiver tiles read a camera.
Matrix4x4 DrawProjection(const Matrix4x4& p) {
    // With w at 1 this is depth * 2 - 1. For a near of 10 and a far of 110, p(2, 2) is 0.01 and
    // p(3, 2) is -0.1; view depth 10 becomes 0.2 - 1.2 = -1 and 110 becomes 2.2 - 1.2 = 1.
    Matrix4x4 d = p;
    d(2, 2) = 2.0f * p(2, 2);
    d(3, 2) = 2.0f * p(3, 2) - 1.0f;
    return d;
}

}  // namespace

// Touches nothing but its arguments, so it can run on a pool thread while the pass goes on,
// provided nobody else uses the two arrays. A tile that no sample reaches keeps 1, the value of a
// receiver at the cascade's near depth.
float ComputeReceiverTiles(const ReceiverTileInput& in, ReceiverTiles& working, ReceiverTiles& result) {
    working.fill(1.0f);
    const size_t expected = size_t(std::max(in.width, 0)) * size_t(std::max(in.height, 0));
    // Too few depths for the stated size skip the sampling altogether, which leaves each tile at 1
    // instead of reading past the vector.
    if (in.depths.size() >= expected && in.width > 0 && in.height > 0) {
        for (int32_t i = 0; i < in.height; ++i) {
            for (int32_t j = 0; j < in.width; ++j) {
                const float d = in.depths[size_t(i) * size_t(in.width) + size_t(j)];
                // Row 0 is the top of the image, hence the flipped y. The stored depth is flipped
                // as well: 0 maps to clip depth 1 and 1 maps to -1.
                const Vector4 clip{2.0f * float(j) / float(in.width) - 1.0f, 1.0f - 2.0f * float(i) / float(in.height),
                                   1.0f - 2.0f * d, 1.0f};
                const Vector4 world = Transform(clip, in.inverseViewProjection);
                if (world.w == 0.0f) continue;
                const Vector3 point{world.x / world.w, world.y / world.w, world.z / world.w};
                const Vector4 c = TransformPoint(point, in.cascadeViewProjection);
                if (c.w == 0.0f) continue;
                const float u = c.x / c.w * 0.5f + 0.5f;
                const float v = c.y / c.w * 0.5f + 0.5f;
                const float z = c.z / c.w * 0.5f + 0.5f;
                // Written as a negated test so that NaN coordinates fail it and are skipped too.
                if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)) continue;
                const int32_t column = int32_t(float(kReceiverTileColumns) * u);
                const int32_t row = int32_t(float(kReceiverTileRows) - float(kReceiverTileRows) * v);
                // v = 0 gives row 18, one past the last, and a u just below 1 can round up to
                // column 32; both would index outside the grid or in the wrong row.
                if (column >= kReceiverTileColumns || row >= kReceiverTileRows) continue;
                float& tile = working[size_t(row * kReceiverTileColumns + column)];
                // The smallest 1 - z belongs to the receiver farthest from the sun: samples at z
                // 0.25 and 0.6 give 0.75 and 0.4, and the tile keeps 0.4. Depths beyond the far
                // plane count as 0.
                tile = std::min(tile, std::max(1.0f - z, 0.0f));
            }
        }
    }
    const int32_t w = in.filterWidth;
    // A width below 1 has no window to take a minimum over, so the result is 1 throughout,
    // whatever was sampled.
    if (w < 1) {
        result.fill(1.0f);
        return 1.0f;
    }
    const int32_t half = w / 2;
    float minimum = 1.0f;
    for (int32_t r = 0; r < kReceiverTileRows; ++r) {
        for (int32_t c = 0; c < kReceiverTileColumns; ++c) {
            float value = 1.0f;
            // The window runs from -half to w - half - 1: width 3 covers -1 to 1, width 2 covers
            // -1 and 0. Neighbours outside the grid are skipped. Reading from working and writing
            // to result keeps the minimum from spreading further than one window.
            for (int32_t dr = -half; dr < w - half; ++dr) {
                const int32_t rr = r + dr;
                if (rr < 0 || rr >= kReceiverTileRows) continue;
                for (int32_t dc = -half; dc < w - half; ++dc) {
                    const int32_t cc = c + dc;
                    if (cc < 0 || cc >= kReceiverTileColumns) continue;
                    value = std::min(value, working[size_t(rr * kReceiverTileColumns + cc)]);
                }
            }
            result[size_t(r * kReceiverTileColumns + c)] = value;
            minimum = std::min(minimum, value);
        }
    }
    return minimum;
}

SunShadowCascadePass::SunShadowCascadePass(int32_t cascadeIndex, SunShadowCascades* owner,
                                           RenderTargetManager* targets, ThreadPool* pool)
    : ShadowPass(kPassSunShadowCascade, targets, pool),
      asyncTiles(pool != nullptr),
      m_cascadeIndex(cascadeIndex),
      m_owner(owner),
      m_pool(pool) {
    // The digit replaces the terminator after the seven letters of "Cascade" and a new one
    // follows, which fills the nine bytes; the index must therefore be a single digit.
    m_targetName[7] = char('0' + cascadeIndex);
    m_targetName[8] = '\0';
}

SunShadowCascadePass::~SunShadowCascadePass() { WaitForJobs(); }

// The jobs reference the pass's buffers: destruction waits for them however long they take.
void SunShadowCascadePass::WaitForJobs() {
    for (auto& job : m_jobs) {
        // A future taken from a packaged_task does not block when it is destroyed, unlike one from
        // std::async, so the wait has to be explicit.
        if (job.valid()) job.wait();
    }
}

// Starts from the volume of the owner's fit and replaces or narrows it by mode, then builds an
// orthographic projection with depth 0..1, snaps it and derives the drawn camera. The volume,
// view, viewport and constants must be set before the call.
void SunShadowCascadePass::FitProjection(const AABB* casters, const AABB* receivers) {
    const SunShadowSettings& settings = m_owner->Settings();
    const float extension = settings.casterExtension;
    float l = volumeMin.x, b = volumeMin.y, n = volumeMin.z + extension;
    float r = volumeMax.x, t = volumeMax.y, f = volumeMax.z;
    const int32_t mode = settings.fitModes[m_cascadeIndex];
    if (mode == kCascadeFitSphere) {
        // A cube of fixed size around the light view's origin: its scale does not depend on the
        // volume or on the queued items.
        const float h = fixedHalfSize;
        l = b = -h;
        r = t = h;
        n = -h + extension;
        f = h;
    } else if (mode == kCascadeFitNarrowed) {
        AABB found;
        // Sideways both kinds of item count, since a shadow needs the caster and the surface it
        // falls on. The max and min below can only shrink the volume, never widen it.
        if (casters != nullptr) found.Union(*casters);
        if (receivers != nullptr) found.Union(*receivers);
        if (!found.IsEmpty()) {
            // A side is cut only where the cut leaves a box.
            if (std::max(l, found.min.x) < std::min(r, found.max.x)) {
                l = std::max(l, found.min.x);
                r = std::min(r, found.max.x);
            }
            if (std::max(b, found.min.y) < std::min(t, found.max.y)) {
                b = std::max(b, found.min.y);
                t = std::min(t, found.max.y);
            }
        }
        // In depth the nearest caster sets the near plane and the farthest receiver the far plane,
        // because nothing behind the last receiver can shadow one. With -100..100, casters from
        // -40 and receivers up to 60, the result is -40..60. If the cuts would cross, both are
        // dropped.
        const float nearCut = casters != nullptr && !casters->IsEmpty() ? std::max(n, casters->min.z) : n;
        const float farCut = receivers != nullptr && !receivers->IsEmpty() ? std::min(f, receivers->max.z) : f;
        if (nearCut < farCut) {
            n = nearCut;
            f = farCut;
        }
    }
    Matrix4x4 p = Matrix4x4::Zero();
    // Maps l and r to -1 and 1: with l = -10 and r = 30 the scale is 0.05 and the offset -0.5, so
    // -10 gives -1 and 30 gives 1. Each side pair must differ, or the division fails.
    p(0, 0) = 2.0f / (r - l);
    p(1, 1) = 2.0f / (t - b);
    p(2, 2) = 1.0f / (f - n);
    p(3, 0) = (l + r) / (l - r);
    p(3, 1) = (b + t) / (b - t);
    p(3, 2) = -n / (f - n);
    p(3, 3) = 1.0f;
    // Whole texels stay put: the world origin lands on a texel corner of the cell.
    const float size = float(std::max(viewport.width, 1));
    // Measured before the snap is added. In a cell 1024 wide, an origin at clip x 0.3 lies at
    // 153.6 texels; rounding to 154 shifts the projection by 0.4 * 2 / 1024. Without this, shadow
    // edges would shimmer as the fit moves.
    const Vector4 origin = TransformPoint(Vector3{0.0f, 0.0f, 0.0f}, view * p);
    const float ox = origin.x * size * 0.5f;
    const float oy = origin.y * size * 0.5f;
    snapOffset[0] = (std::round(ox) - ox) * 2.0f / size;
    snapOffset[1] = (std::round(oy) - oy) * 2.0f / size;
    p(3, 0) += snapOffset[0];
    p(3, 1) += snapOffset[1];
    // This one keeps depth 0..1 for the casters' programs, while the camera below gets the
    // stretched version; the two must not be swapped.
    projection = p;
    viewProjection = view * p;
    finalNear = n;
    finalFar = f;
    ViewCamera drawn;
    drawn.position = {constants.uCameraPosition[0], constants.uCameraPosition[1], constants.uCameraPosition[2]};
    drawn.view = view;
    drawn.projection = DrawProjection(p);
    drawn.viewProjection = view * drawn.projection;
    drawn.nearClip = n;
    drawn.farClip = f;
    camera.Assign(drawn);
    camera.nearClip = n;
    camera.farClip = f;
}

void SunShadowCascadePass::PublishTiles() {
    // Cleared first and set again only after the copy, so an early return leaves the render
    // without tile culling rather than with an older grid.
    cullsByTiles = false;
    if (!hasTiles || !grid.depthHolder || grid.width != uint32_t(kReceiverTileColumns) ||
        grid.height != uint32_t(kReceiverTileRows) || grid.publishedDepths.Count() < sizeof(tiles)) {
        return;
    }
    std::memcpy(grid.publishedDepths.Data(), tiles.data(), sizeof(tiles));
    grid.minPublishedDepth = tilesMinimum;
    cullsByTiles = true;
}

void SunShadowCascadePass::UpdateReceiverTiles(const ReceiverDepthSource* source, uint32_t frameNumber, bool async) {
    receiverTilesActive = false;
    cullsByTiles = false;
    if (source == nullptr || source->depths == nullptr || source->width <= 0 || source->height <= 0) return;
    // The subtraction is unsigned: frame 102 accepts a capture from 98 (4) and refuses one from 97
    // (5). A capture numbered ahead of the frame wraps to a huge value and is refused as well.
    if (frameNumber - source->capturedFrame >= kReceiverFreshFrames || !enabled || !fittedThisFrame) return;
    receiverTilesActive = true;
    // Shared and copied because a pool job can outlive this call, while the source's depths belong
    // to someone else and may change.
    auto input = std::make_shared<ReceiverTileInput>();
    input->depths.assign(source->depths, source->depths + size_t(source->width) * size_t(source->height));
    input->width = source->width;
    input->height = source->height;
    input->inverseViewProjection = source->view * source->projection;
    // Until this call the field holds the product itself, not its inverse.
    Matrix4x4::Invert(input->inverseViewProjection, nullptr);
    // The camera is the one the last FitProjection call left behind.
    input->cascadeViewProjection = camera.viewProjection;
    input->filterWidth = tileFilterWidth;

    // The inline path does not switch buffers. It still has to wait for an earlier job on the
    // current one, because that job writes the same arrays; if it takes too long, the frame goes
    // without tiles.
    if (!async || m_pool == nullptr) {
        const int32_t i = m_current;
        if (m_jobs[i].valid()) {
            if (m_jobs[i].wait_for(kTileJobWait) != std::future_status::ready) return;
            m_jobs[i].get();
        }
        m_resultMinimum[i] = ComputeReceiverTiles(*input, m_working[i], m_results[i]);
        m_valid[i] = true;
        tiles = m_results[i];
        tilesMinimum = m_resultMinimum[i];
        hasTiles = true;
        PublishTiles();
        return;
    }

    // Queue this frame's job on the current buffer, then read the other buffer's finished one.
    const int32_t mine = m_current;
    bool queued = true;
    if (m_jobs[mine].valid()) {
        if (m_jobs[mine].wait_for(kTileJobWait) == std::future_status::ready) {
            m_resultMinimum[mine] = m_jobs[mine].get();
        } else {
            // The old job still writes to this buffer, so nothing new may be queued on it.
            queued = false;
        }
    }
    if (queued) {
        ReceiverTiles* working = &m_working[mine];
        ReceiverTiles* results = &m_results[mine];
        // A packaged_task cannot be copied, but a lambda holding a shared pointer to it can. The
        // pointer also keeps the task alive here in case the pool refuses it.
        auto task = std::make_shared<std::packaged_task<float()>>(
            [input, working, results] { return ComputeReceiverTiles(*input, *working, *results); });
        m_jobs[mine] = task->get_future();
        // A refused post runs the task at once, so the future becomes ready either way and a later
        // wait cannot hang on it.
        if (!m_pool->Post([task] { (*task)(); }, "ReceiverTiles")) (*task)();
        m_valid[mine] = true;
    }
    m_current ^= 1;
    const int32_t other = m_current;
    bool ready = m_valid[other];
    // A result collected earlier no longer has a valid future; its stored minimum is used then.
    if (ready && m_jobs[other].valid()) {
        if (m_jobs[other].wait_for(kTileJobWait) == std::future_status::ready) {
            m_resultMinimum[other] = m_jobs[other].get();
        } else {
            ready = false;
        }
    }
    if (ready) {
        tiles = m_results[other];
        tilesMinimum = m_resultMinimum[other];
        hasTiles = true;
        PublishTiles();
    } else {
        // 0 stands for a receiver at the far depth or beyond, the opposite of the 1 that marks an
        // empty tile. Nothing is published, so cullsByTiles stays false.
        tiles.fill(0.0f);
        tilesMinimum = 0.0f;
        hasTiles = false;
    }
}

void SunShadowCascadePass::PrepareFrame(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                        RenderPassSlot* slots) {
    GeometryPass::PrepareFrame(renderer, effects, view, slots);
    // Reset here as well because without a source UpdateReceiverTiles is not called, and last
    // frame's flags would carry over.
    receiverTilesActive = false;
    cullsByTiles = false;
    if (receiverSource != nullptr) UpdateReceiverTiles(receiverSource, receiverSource->frameNumber, asyncTiles);
}

bool SunShadowCascadePass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                                       RenderViewDesc&, RenderPassSlot* slots) {
    RenderTarget_OGL* atlas = m_owner->Atlas();
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(viewport);
    if (atlas != nullptr) SetRenderTarget(*setup, atlas);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    if (fittedThisFrame && atlas != nullptr) {
        atlas->KeepAliveForFrame();
        context.SetRenderTarget(atlas);
        context.SetViewport(&viewport, 1);
        // GL clears obey the scissor but not the viewport, so without it the clears below would
        // wipe the other cascades' cells too.
        context.SetScissor(true, viewport.x, viewport.y, viewport.width, viewport.height);
        context.SetDepthStencilState(&states.m_defaultDepthStencil);
        const uint32_t flags = kClearDepth | (m_owner->AtlasHasStencil() ? kClearStencil : 0u);
        context.ClearRenderTargetDepthStencil(atlas, 0, flags, 1.0f);
        context.SetBlendState(&states.m_opaqueBlend);
        if (atlas->GetColourCount() > 0) {
            const ClearColour colour{1.0f, 0.0f, 0.0f, 0.0f};
            context.ClearRenderTargetColour(atlas, &colour, 1);
        }
    } else {
        context.SetScissor(false, viewport.x, viewport.y, viewport.width, viewport.height);
    }

    // Fit mode 1 narrows the box to what is queued for the cascade.
    AABB casters, receivers;
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set != nullptr && m_owner->Settings().fitModes[m_cascadeIndex] == kCascadeFitNarrowed) {
        for (int32_t q = 0; q < kQueuesPerSlot; ++q) {
            for (const RenderQueueEntry& entry : set->Queue(Index(), q).entries) {
                if (entry.drawItem == nullptr) continue;
                // A copy, because the widening and the move into light space must not alter the
                // item's own bounds. The widening comes first, along the box's own axes: a half
                // extent of 4 becomes 5.
                OrientedBox box = entry.drawItem->bounds;
                const int32_t itemFlags = entry.drawItem->flags;
                if ((itemFlags & kItemWideBounds) != 0) box.halfExtents *= 1.25f;
                box.Transform(view);
                AABB lightBox;
                AABB::FromOrientedBox(lightBox, box);
                if ((itemFlags & kItemCaster) != 0) casters.Union(lightBox);
                if ((itemFlags & kItemReceiver) != 0) receivers.Union(lightBox);
            }
        }
    }
    FitProjection(casters.IsEmpty() ? nullptr : &casters, receivers.IsEmpty() ? nullptr : &receivers);

    // The casters' programs move the depth 0..1 into GL's clip range themselves.
    if (auto* transforms = dynamic_cast<ViewTransforms*>(&effects.GetBlock(EFFECT_VIEW_TRANSFORMS))) {
        // Has to follow FitProjection, which writes the projection and the final near and far
        // passed here.
        transforms->SetTransforms(view, projection, finalNear, finalFar);
    }
    return true;
}

void SunShadowCascadePass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                                  RenderViewDesc& view, RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr || m_owner->Atlas() == nullptr) return;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    // A depth-texture atlas has no colour to write; the colour-coded one is written whole.
    const RenderDevice_OGL* device = GetRenderDevice();
    const BlendState* blend = device != nullptr && device->m_hasDepthTextures ? &states.m_noColourWriteBlend
                                                                              : &states.m_opaqueBlend;
    const bool clamp = device != nullptr && device->m_hasDepthClamp;
    // Queue 0 with front faces culled, then 1, 5 and 2 without culling.
    const std::pair<int32_t, int32_t> order[] = {{0, 1}, {1, 0}, {5, 0}, {2, 0}};
    for (const auto& [queue, raster] : order) {
        // At this point queues 0 and 1 have been recorded, so the tile step comes after their
        // casters and before those of queues 5 and 2.
        if (queue == 5) DrawTileStep(renderer, effects, view, slots);
        // Each queue starts from a fresh copy of the template, so states set for one do not leak
        // into the next.
        RenderItem item(templateItem);
        RenderStateSet* stateSet = item.GetStateSet();
        stateSet->m_blend = blend;
        // With depth clamping the casters' programs leave the depths sunward of the near plane
        // for the device to clamp instead of clip.
        stateSet->m_depthStencil = clamp ? &states.m_depthClampDepthStencil : &states.m_defaultDepthStencil;
        stateSet->m_rasterizer = &m_owner->RasterState(raster);
        // Culling needs both the tiles published this frame and the global switch; otherwise the
        // whole queue is recorded.
        RecordQueue(renderer, item, effects, view, *set, 1.0f, queue, cullsByTiles && OcclusionCullingEnabled);
        item.Reset();
    }
}

void SunShadowCascadePass::DrawTileStep(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                        RenderPassSlot* slots) {
    // Needs fresh receiver depths this frame and a read-back to write into. The counter below
    // rises only once the read-back has been issued, so skipped steps do not count.
    if (!receiverTilesActive || !readback) return;
    RenderTarget_OGL* atlas = m_owner->Atlas();
    Texture_OGL* depth = atlas != nullptr ? atlas->GetDepthTexture() : nullptr;
    if (depth == nullptr) return;
    // The downsample binds the atlas with a plain point sampler for its draw; the atlas's
    // comparison state comes back with its next plain binding, the receivers'.
    if (!RecordOcclusionReadback(renderer, effects, view, slots, depth)) return;
    readback->IssueReadback();
    ++tileSteps;
}

// The frame's end only closes GPU timing, which a cascade pass has switched off.
void SunShadowCascadePass::EndFrame(void*, RenderPassSlot*) {}

void SunShadowCascadePass::CreateRenderTargets() {
    // The read-back of the tile step, named after the cascade ("Cascade<n><slot>").
    CreateRenderTargetSet(targetManager, m_targetName, true, kReceiverTileColumns, kReceiverTileRows);
}

}  // namespace mrv
