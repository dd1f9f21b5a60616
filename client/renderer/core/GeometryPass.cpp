// The geometry pass base: occlusion read-back targets and their decode, queue recording with
// program groups ordered by depth, and the view's clears.
#include "client/renderer/core/GeometryPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/DepthDownsamplePass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Visibility.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

namespace {

// Bits 40 to 55 of a sort key hold a 16-bit program id; a key of 5 << 40 belongs to program 5.
// SortQueueGroupsByDepth later replaces this field with a depth rank.
constexpr int kProgramShift = 40;
constexpr uint64_t kProgramMask = uint64_t{0xFFFF} << kProgramShift;

}  // namespace

// No read-back targets are made here. They come from SetOcclusionEnabled or CreateDeviceResources,
// by which time the virtual target name resolves to the derived pass.
GeometryPass::GeometryPass(int32_t index, RenderTargetManager* targets, ThreadPool* pool)
    : RenderPass(index), grid(pool), targetManager(targets) {
    Register(kDeviceGroupDefault);
}

// Releasing the targets goes through targetManager, so a non-null manager has to outlive the pass.
GeometryPass::~GeometryPass() {
    ReleaseRenderTargets();
    Unregister();
}

void GeometryPass::PrepareFrame(SceneRenderer& renderer, EffectBlockSet&, RenderViewDesc& view,
                                RenderPassSlot* slots) {
    if (++grid.frameCounter > kAverageFrames) {
        grid.frameCounter = 0;
        // exchange reads and zeroes a counter in one atomic step, so a count added by another
        // thread at that moment lands in either this window or the next and is not lost.
        grid.averageTestsRun = grid.testsRun.exchange(0) / kAverageFrames;
        grid.averageBoxesProjected = grid.boxesProjected.exchange(0) / kAverageFrames;
        grid.averageBoxesVisible = grid.boxesVisible.exchange(0) / kAverageFrames;
    }
    // A view that does not ask for occlusion leaves here, so hasEnoughItems keeps the value from
    // the last view that did.
    if (!view.occlusionRequested || slots == nullptr) return;
    size_t n = 0;
    for (const RenderQueue& queue : slots[Index()].queues) n += queue.entries.size();
    hasEnoughItems = int64_t(n) >= int64_t(itemThreshold);
    if (!occlusionEnabled || !hasEnoughItems || !OcclusionCullingEnabled || !readback) return;
    // A result that is not ready is not waited for. The grid keeps its older contents, and the
    // freshness test at draw time decides whether they may still be used.
    if (!readback->IsResultReady()) return;
    ReadbackResult result;
    readback->MapResult(result);
    if (result.data == nullptr) return;
    // Decoding has to finish before the unmap, since it reads the mapped bytes. A result flagged
    // as owned is not unmapped.
    grid.DecodeReadback(result.data, result.format == kReadbackFormatBGRA, renderer.FrameNumber());
    if (!result.owned) readback->UnmapResult();
}

void GeometryPass::CreateRenderTargets() {
    CreateRenderTargetSet(targetManager, GetOcclusionTargetName(), true, kOcclusionWidth, kOcclusionHeight);
}

void GeometryPass::CreateDeviceResources() {
    if (occlusionEnabled) CreateRenderTargets();
}

// The read-back's targets go back to the manager before the read-back object is destroyed.
// Afterwards the null readback makes IsOcclusionActive false, so the released grid is not
// consulted through it.
void GeometryPass::ReleaseRenderTargets() {
    if (readback) {
        if (targetManager != nullptr) readback->ReleaseTargets(*targetManager);
        readback.reset();
    }
    grid.Release();
}

void GeometryPass::OnDeviceReset(int32_t phase) {
    if (phase == 1) {
        CreateDeviceResources();
    } else if (phase == 0) {
        ReleaseRenderTargets();
    }
}

// Acts only on a change, so repeated calls neither rebuild nor release anything. If the targets
// cannot be made, the flag stays on while readback is null, and the users of readback test for
// that.
void GeometryPass::SetOcclusionEnabled(bool on) {
    if (on && !occlusionEnabled) {
        occlusionEnabled = true;
        CreateRenderTargets();
    } else if (!on && occlusionEnabled) {
        occlusionEnabled = false;
        ReleaseRenderTargets();
    }
}

void GeometryPass::CreateRenderTargetSet(RenderTargetManager* manager, const char* name, bool enable, uint32_t width,
                                         uint32_t height) {
    if (!enable || !DeviceSupportsOcclusionReadback()) return;
    grid.Allocate(width, height);
    const RenderDevice_OGL* device = GetRenderDevice();
    // Intel GPUs get RGBA, other vendors and a missing device get BGRA. PrepareFrame tells the
    // decoder which order it is reading, so a format added here needs handling there too.
    const uint32_t format =
        device != nullptr && device->m_gpuVendor == GpuVendor::Intel ? kReadbackFormatRGBA : kReadbackFormatBGRA;
    // Two grid depths share one texel, so the texture is half the grid's width at full height: a
    // 256 by 128 grid needs 128 by 128 texels.
    readback = std::make_unique<AsyncReadback_OGL>(kReadbackSlots, int32_t(width / 2), int32_t(height), format);
    TextureDesc colour;
    colour.width = int32_t(width / 2);
    colour.height = int32_t(height);
    colour.format = int32_t(format);
    // On failure the read-back is dropped at once, so that the null tests elsewhere treat
    // occlusion as inactive.
    if (manager == nullptr || !readback->CreateTargets(*manager, name, &colour, 1, nullptr, 0)) {
        readback.reset();
        return;
    }
    // Point sampling, clamped, on every slot's colour texture.
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    const SamplerState& point = GetDefaultRenderStatesOrCreate().m_pointClampSampler;
    std::vector<Texture_OGL*> textures;
    for (const RenderTargetHandle& target : readback->GetTargets()) {
        if (Texture_OGL* texture = target ? target->GetColourTexture(0) : nullptr) textures.push_back(texture);
    }
    // The lambda captures local variables by reference, which relies on ExecuteAndWait not
    // returning until it has run.
    context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        for (Texture_OGL* texture : textures) texture->ApplySamplerState(point, true);
    });
}

// Says whether this pass can use occlusion at all; IsReadbackActive adds the condition that the
// given view asked for it.
bool GeometryPass::IsOcclusionActive() const {
    return occlusionEnabled && hasEnoughItems && OcclusionCullingEnabled && readback != nullptr;
}

bool GeometryPass::IsReadbackActive(const RenderViewDesc& view) const {
    return IsOcclusionActive() && view.occlusionRequested;
}

// Orders the queue by program group and key, then draws it. With occlusion the queue set tests and
// draws the entries itself, on several threads if parallel recording is on; without it each entry
// is marked and drawn here in key order.
void GeometryPass::RecordQueue(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects,
                               RenderViewDesc& view, RenderQueueSet& queues, float extentScale, int32_t queueIndex,
                               bool useOcclusion) {
    SortQueueGroupsByDepth(queues.Slots(), queueIndex);
    RenderQueue& queue = queues.Queue(Index(), queueIndex);
    SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
    if (useOcclusion) {
        const OcclusionFilter visible{this, extentScale};
        if (ParallelQueueRecording) {
            queues.DrawVisibleParallel(Index(), queueIndex, renderer, item, view, effects, visible, false, 0);
        } else {
            queues.DrawVisible(Index(), queueIndex, renderer, item, view, effects, visible, false, 0);
        }
        return;
    }
    for (RenderQueueEntry& entry : queue.entries) {
        entry.renderable->flags |= kRenderableDrawn;
        entry.drawItem->Draw(renderer, item, view, Index(), effects);
    }
}

// Replaces each key's program id with the mean view depth of that program's entries, so that a
// later key sort orders whole programs by depth. Mode 2 puts near groups first and mode 3 far
// groups first; other modes keep their keys. If program 7 has entries at depths 10 and 21, the
// mean 15.5 becomes 16 in mode 2 and 65535 - 16 = 65519 in mode 3.
void GeometryPass::SortQueueGroupsByDepth(RenderPassSlot* slots, int32_t queueIndex) {
    RenderQueue& queue = slots[Index()].queues[queueIndex];
    // The grouped flag stops a second run, which would take the depth ranks already written into
    // the keys for program ids.
    if ((queue.sortMode != 2 && queue.sortMode != 3) || queue.grouped) return;
    queue.grouped = true;
    if (queue.entries.empty()) return;
    // Sized by the ids in this queue, not by the ids handed out: the counter wraps at 16 bits.
    uint32_t largest = 0;
    for (const RenderQueueEntry& entry : queue.entries) {
        largest = std::max(largest, uint32_t((entry.key & kProgramMask) >> kProgramShift));
    }
    // Ids index the arrays directly, so the largest id needs one more element than its value; a
    // 16-bit id keeps this at 65536 or fewer.
    const size_t n = size_t{largest} + 1;
    float* sums = static_cast<float*>(SmallBlockHeap::Allocate(n * sizeof(float), 16, 0).pointer);
    uint16_t* counts = static_cast<uint16_t*>(SmallBlockHeap::Allocate(n * sizeof(uint16_t), 16, 0).pointer);
    std::memset(sums, 0, n * sizeof(float));
    std::memset(counts, 0, n * sizeof(uint16_t));
    for (const RenderQueueEntry& entry : queue.entries) {
        const size_t id = size_t((entry.key & kProgramMask) >> kProgramShift);
        // An entry without a draw item counts as depth 0 and still takes part in its group's mean.
        sums[id] += entry.drawItem != nullptr ? entry.drawItem->viewDepth : 0.0f;
        ++counts[id];
    }
    for (size_t id = 0; id < n; ++id) {
        // Ids with no entries in this queue are skipped, which avoids dividing by zero.
        if (counts[id] != 0) sums[id] /= float(counts[id]);
    }
    for (RenderQueueEntry& entry : queue.entries) {
        const float a = sums[size_t((entry.key & kProgramMask) >> kProgramShift)];
        // Means at or below zero become 0, and others round to the nearest integer. The mask keeps
        // the value within the 16-bit field, so it cannot spill into the neighbouring key bits.
        const uint64_t g = a <= 0.0f ? 0 : uint64_t(uint32_t(a + 0.5f) & 0xFFFFu);
        const uint64_t field = queue.sortMode == 2 ? g : 0xFFFFu - g;
        // Only the program field changes. Bits above it still rank first, and bits below it order
        // the entries within a group; programs whose means round to the same number share a field
        // value.
        entry.key = (entry.key & ~kProgramMask) | (field << kProgramShift);
    }
    SmallBlockHeap::Free(sums);
    SmallBlockHeap::Free(counts);
}

// Packs the depth texture into the read-back's current write target through the renderer's shared
// downsample pass. The caller issues the read-back only when this returns true.
bool GeometryPass::RecordOcclusionReadback(SceneRenderer& renderer, EffectBlockSet& effects, RenderViewDesc& view,
                                           RenderPassSlot* slots, Texture_OGL* depthTexture) {
    DepthDownsamplePass& downsample = renderer.DepthDownsample();
    // Assigned before the null test, so a call without a depth also clears a pointer left from an
    // earlier call.
    downsample.sourceDepth = depthTexture;
    // Without a depth there is nothing to pack: reading the target back would publish old bytes.
    if (depthTexture == nullptr || !readback) return false;
    RenderTargetHandle target = readback->GetWriteTarget();
    const Texture_OGL* colour = target ? target->GetColourTexture(0) : nullptr;
    if (colour == nullptr) return false;
    RenderItem item;
    Viewport v;
    // The viewport covers the whole write target; the downsample derives its texel size from it,
    // so it must be on the item before Render.
    v.width = colour->GetDesc().width;
    v.height = colour->GetDesc().height;
    v.nearDepth = 0.0f;
    v.farDepth = 1.0f;
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.PushBack(v);
    SetRenderTarget(*setup, target.get());
    downsample.Render(renderer, item, effects, view, slots);
    item.Reset();
    return true;
}

void GeometryPass::NotifyQueuesDrawn(RenderPassSlot* slots) {
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    // Reports each queue of the slot, including empty ones and ones this pass did not draw.
    for (int32_t q = 0; q < kQueuesPerSlot; ++q) set->NotifyDrawn(Index(), q);
}

// The item only receives the setup for later draws, while the clears go to the context right away.
// Without a render target in the view, the item keeps the target it already had.
void PrepareViewTargetWork(RenderItem& item, DeferredRenderContext_OGL& context, RenderViewDesc& view) {
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    for (size_t i = 0; i < view.viewports.Size(); ++i) setup->m_viewports.PushBack(view.viewports[i]);
    if (view.renderTarget != nullptr) SetRenderTarget(*setup, view.renderTarget);
    ApplyViewTargetAndClears(context, view);
}

void ApplyViewTargetAndClears(DeferredRenderContext_OGL& context, RenderViewDesc& view) {
    RenderTarget_OGL* target = view.renderTarget;
    Viewport v;
    if (!view.viewports.Empty()) v = view.viewports[0];
    uint32_t count = 1;
    bool scissor = false;
    if (target != nullptr) {
        target->KeepAliveForFrame();
        count = uint32_t(std::max<size_t>(target->GetColourCount(), 1));
        const Texture_OGL* first = target->GetColourTexture(0);
        // A target with no colour texture, such as a depth-only one, supplies its own stored size
        // instead.
        const int32_t w = first != nullptr ? first->GetDesc().width : target->m_width;
        const int32_t h = first != nullptr ? first->GetDesc().height : target->m_height;
        // GL clears ignore the viewport but obey the scissor, so a view covering part of its
        // target needs one to spare the rest. On a 1024 by 768 target, a viewport of 512 by 768 at
        // (0, 0) turns it on, and a full-size one leaves it off.
        scissor = !(v.x == 0 && v.y == 0 && v.width == w && v.height == h);
    }
    // A clear rectangle with positive width and height takes precedence over the viewport, even
    // when the viewport spans the whole target.
    if (view.clearRect[2] > 0 && view.clearRect[3] > 0) {
        context.SetScissor(true, view.clearRect[0], view.clearRect[1], view.clearRect[2], view.clearRect[3]);
    } else {
        context.SetScissor(scissor, v.x, v.y, v.width, v.height);
    }
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    if (view.clearFlags & kClearColour) {
        context.SetBlendState(&states.m_opaqueBlend);
        const ClearColour colour{view.clearColour[0], view.clearColour[1], view.clearColour[2], view.clearColour[3]};
        context.ClearRenderTargetColour(target, &colour, count);
    }
    if (view.clearFlags & (kClearDepth | kClearStencil)) {
        // The depth write mask also applies to clears in GL, so the depth state is set before the
        // clear.
        context.SetDepthStencilState(&states.m_defaultDepthStencil);
        context.ClearRenderTargetDepthStencil(target, view.clearStencil, view.clearFlags, view.clearDepth);
    }
    // Switched off again so that the box used for clearing does not cut off the draws that follow.
    context.SetScissor(false, v.x, v.y, v.width, v.height);
}

// Tests a box against the pass's grid, with the scale RecordQueue was given for the box's extent.
bool OcclusionFilter::operator()(const OrientedBox& box, const RenderViewDesc& view) const {
    return BoundsVisibilityTest(pass->grid, box, view, extentScale);
}

// Returns true to keep an entry. The cheap exits come first: the always-draw flag, then a stamp
// for this pass that lies beyond the current frame. A stamp of 130 keeps the object untested at
// frame 129, while at frame 130 its bounds are tested against the grid.
bool StampedOcclusionFilter::operator()(Renderable* object, DrawItem* boundsHolder) const {
    if (object->flags & kRenderableAlwaysDraw) {
        return true;
    }
    if (object->stamps[static_cast<size_t>(pass->Index())] > static_cast<uint32_t>(*frameNumber)) {
        return true;
    }
    return BoundsVisibilityTest(pass->grid, boundsHolder->bounds, *view, 1.0f);
}

}  // namespace mrv
