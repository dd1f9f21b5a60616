// Render queues: the sorted entries renderables file per pass and queue, the sort-key modes,
// the queue set of one kind of view render with its draw, filter and stamp operations (serial
// or split over the renderer's pool), and the per-view pass sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "client/renderer/core/Renderable.h"

namespace mrv {

class DeferredRenderContext_OGL;
class RenderQueueSet;
class SceneNode;
class ThreadPool;

// Chooses the parallel forms: the passes draw through DrawVisibleParallel and filter through
// FilterPairParallel, and Filter and FilterPair split their decisions over the pool. Off unless
// a test or a start-up option turns it on; not changed while queues are used.
inline bool ParallelQueueRecording = false;

// Moved, never copied; destroying an entry gives its draw item back.
struct RenderQueueEntry {
    uint64_t key = 0;
    DrawItem* drawItem = nullptr;  // owned
    Renderable* renderable = nullptr;

    RenderQueueEntry() = default;
    RenderQueueEntry(uint64_t k, DrawItem* item, Renderable* owner) : key(k), drawItem(item), renderable(owner) {}
    RenderQueueEntry(RenderQueueEntry&& other) noexcept
        : key(other.key), drawItem(std::exchange(other.drawItem, nullptr)), renderable(other.renderable) {}
    RenderQueueEntry& operator=(RenderQueueEntry&& other) noexcept;
    RenderQueueEntry(const RenderQueueEntry&) = delete;
    RenderQueueEntry& operator=(const RenderQueueEntry&) = delete;
    ~RenderQueueEntry() { ReleaseItem(); }

    void ReleaseItem();
};

// Key layouts by sort mode (T tag, P program id, D view depth, ~D = 0xFFFFFFFF - D, L layer):
// 0 T|D|L|P, 1 T|~D|0|P, 2 T|P|D|L, 3 T|P|~D|0, 4 D|T|L|P, 5 ~D|T|0|P; other modes give 0.
uint64_t PackQueueKey(int32_t mode, uint8_t tag, uint16_t program, uint32_t depth, uint8_t layer);

struct RenderQueue {
    // The passes' own per-fill count; zeroed by every Clear.
    int32_t counter = 0;
    int32_t queueIndex = 0;
    int32_t sortMode = 0;
    // Program groups already ordered by depth in this fill.
    bool grouped = false;
    // Grows to twice its count when full (1 when empty).
    std::vector<RenderQueueEntry> entries;

    void PushBackGrow(RenderQueueEntry&& entry) { entries.push_back(std::move(entry)); }
    uint64_t PackKey(uint8_t tag, uint16_t program, uint32_t depth, uint8_t layer) const {
        return PackQueueKey(sortMode, tag, program, depth, layer);
    }
};

inline constexpr int kQueuesPerSlot = 10;
inline constexpr int32_t kDefaultQueueModes[kQueuesPerSlot] = {2, 2, 1, 1, 2, 2, 2, 5, 2, 2};

// The ten queues of one pass index.
struct RenderPassSlot {
    RenderQueue queues[kQueuesPerSlot];
    RenderQueueSet* owner = nullptr;  // the set whose slot this is
};

// Ascending by key (introsort); equal keys keep no particular order.
void SortEntriesByKey64(RenderQueueEntry* begin, RenderQueueEntry* end);

// Uploads the per-view transform block; the VIEW_TRANSFORMS effect block connects one.
class IViewTransformsUpload {
public:
    virtual ~IViewTransformsUpload() = default;
    virtual void UpdateViewTransforms(const RenderViewDesc& view) = 0;
};

// One configured pass slot: its queues 0, 1, 4 and 5 take the mode, all ten reserve the count.
struct RenderQueueConfig {
    uint64_t slot;
    uint64_t entryCount;
    int32_t sortMode;
};

class RenderQueueSet {
public:
    using VisibilityTest = std::function<bool(const OrientedBox& bounds, const RenderViewDesc& view)>;
    using KeepTest = std::function<bool(Renderable* renderable, DrawItem* item)>;
    using EntryVisitor = std::function<void(RenderQueueEntry& entry)>;

    RenderQueueSet(SceneRenderer* renderer, std::initializer_list<RenderQueueConfig> configuration,
                   size_t capacityB, size_t capacityA);
    virtual ~RenderQueueSet();
    RenderQueueSet(const RenderQueueSet&) = delete;
    RenderQueueSet& operator=(const RenderQueueSet&) = delete;

    // Submission hooks of the scene's own set: the nodes of a subtree tagged for the view, and
    // a culled visible list. Nothing here.
    virtual void SubmitSubtree(int32_t viewId, RenderViewDesc& view, SceneNode* node, int32_t layer,
                               EffectBlockSet& effects);
    virtual void SubmitVisible(void* visibleList, RenderViewDesc& view, SceneNode* rootNode, EffectBlockSet& effects);

    // Gives back every entry's draw item and zeroes the counters; capacities stay.
    void Clear();
    // Grows the queue's storage to the count (never below what it holds), moving the entries.
    static void ReserveQueue(RenderQueue& queue, size_t count);

    // The renderables asked to submit at every render, each held once; removal moves the last
    // entry into the removed one's place.
    void AddRenderable(Renderable* renderable) { AddUnique(submittersA, renderable); }
    void AddSecondaryRenderable(Renderable* renderable) { AddUnique(submittersB, renderable); }
    void RemoveRenderable(Renderable* renderable) { RemoveSwapLast(submittersA, renderable); }
    void RemoveSecondaryRenderable(Renderable* renderable) { RemoveSwapLast(submittersB, renderable); }

    // Clears and fills the queues (renderables, then SubmitVisible), prepares the passes in the
    // filter (0 = all) with the view transforms, then runs them on the device's main context.
    // queues 0 and 1 of the main geometry slot always sort by mode 2 here.
    void RenderView(void* visibleList, RenderViewDesc& view, SceneNode* rootNode, EffectBlockSet& effects,
                    bool unused, uint32_t filter);
    // Prepares every pass and runs those in the filter again on the queues as they are.
    void RerenderView(RenderViewDesc& view, EffectBlockSet& effects, bool unused, uint32_t filter);
    // Prepares every pass first, then clears and fills the queues from the renderables and
    // SubmitSubtree, and runs every pass.
    void RenderSubtree(int32_t viewId, int32_t layer, RenderViewDesc& view, SceneNode* rootNode,
                       EffectBlockSet& effects);
    // Draws every entry of one queue in order, marking its renderable drawn; the masked form
    // skips entries whose category byte (the key's top byte) shares no bit with the mask.
    void DrawQueue(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t queue, int32_t slot,
                   EffectBlockSet& effects);
    void DrawQueueMasked(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t queue,
                         int32_t slot, EffectBlockSet& effects, uint8_t categoryMask);
    // Draws one queue in order: always-draw items, items whose renderable's stamp for the slot
    // is past the frame (with useStamps), and items the visibility test accepts.
    void DrawVisible(int32_t slot, int32_t queue, SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view,
                     EffectBlockSet& effects, const VisibilityTest& visible, bool useStamps, uint32_t frame);
    // DrawVisible with the decisions split over the pool, the draws still in queue order (in
    // order on this thread without one).
    void DrawVisibleParallel(int32_t slot, int32_t queue, SceneRenderer& renderer, RenderItem& item,
                             RenderViewDesc& view, EffectBlockSet& effects, const VisibilityTest& visible,
                             bool useStamps, uint32_t frame);
    // Drops the entries keep rejects, keeping the order of the others.
    void Filter(int32_t slot, int32_t queue, const KeepTest& keep);
    // keep decides on the source queue; the destination entry of the same renderable (paired in
    // order) follows, and destination entries the source lacks stay.
    void FilterPair(int32_t sourceSlot, int32_t destinationSlot, int32_t queue, const KeepTest& keep);
    // FilterPair with the decisions split over the pool (in order on this thread without one).
    void FilterPairParallel(int32_t sourceSlot, int32_t destinationSlot, int32_t queue, const KeepTest& keep);
    void StampRenderables(int32_t slot, int32_t stampIndex, uint32_t frame, uint32_t extraFrames, bool keepRecent);
    void NotifyDrawn(int32_t slot, int32_t queue);
    void ForEachEntry(int32_t slot, int32_t queue, const EntryVisitor& visitor);

    // The passes' PrepareFrame (those in the filter; 0 = all), then the view transforms when the
    // view has passes.
    void PrepareView(RenderViewDesc& view, EffectBlockSet& effects, uint32_t filter);
    // PrepareWork, then Render and SubmitWork when it answers true, with a fresh render item per
    // pass.
    void ExecutePasses(RenderViewDesc& view, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                       uint32_t filter);

    static void ConnectViewTransforms(IViewTransformsUpload* upload);

    RenderPassSlot* Slots() { return m_slots; }
    RenderQueue& Queue(int32_t slot, int32_t queue) { return m_slots[slot].queues[queue]; }
    SceneRenderer* Renderer() const { return m_renderer; }
    ThreadPool* Pool() const { return m_pool; }

    std::vector<Renderable*> submittersA;
    std::vector<Renderable*> submittersB;

private:
    static void AddUnique(std::vector<Renderable*>& list, Renderable* renderable);
    static void RemoveSwapLast(std::vector<Renderable*>& list, Renderable* renderable);
    void SubmitRenderables(RenderViewDesc& view, EffectBlockSet& effects);
    // ExecutePasses on the render device's main context; nothing without a device.
    void ExecuteOnDevice(RenderViewDesc& view, EffectBlockSet& effects, uint32_t filter);

    // One decision per entry on the pool; results[i] is 1 for a kept or drawn entry.
    template <typename Decide>
    void DecideInParallel(size_t count, uint32_t* results, const Decide& decide);
    // Decides every source entry (on the pool when parallel), then drops the rejected ones from
    // the source and their partners (same renderable, in order) from the destination.
    template <typename Decide>
    void CompactPair(std::vector<RenderQueueEntry>& source, std::vector<RenderQueueEntry>* destination,
                     const Decide& decide, bool parallel);
    void DrawEntry(RenderQueueEntry& entry, SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view,
                   int32_t slot, EffectBlockSet& effects);

    SceneRenderer* m_renderer;
    RenderPassSlot m_slots[kQueueSlotCount];
    ThreadPool* m_pool;
};

}  // namespace mrv
