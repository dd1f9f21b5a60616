/*
 * Collects draw entries into queues by pass slot, then orders, filters and draws them and runs a
 * view's passes over them. RenderView empties the queues, lets the submitters fill them, prepares
 * the passes and executes them against the same slots. An entry owns its draw item, so moving,
 * overwriting or dropping entries decides when that item is released. Visibility and keep
 * decisions may run on the thread pool, where they write to a result array; drawing and compaction
 * stay on the calling thread. Entries have to remain queued until EndFrame, where a pass may still
 * report on them.
 */
#include "client/renderer/core/RenderQueue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderView.h"
#include "core/assert/Assert.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {
namespace {

// Shared by all queue sets and not owned; null until ConnectViewTransforms is called, in which
// case PrepareView skips the upload.
IViewTransformsUpload* g_viewTransforms = nullptr;

// True means that the pass takes part. Filter 0 lets all passes through and 0x10 only index 4;
// indexes 32 apart would share a bit.
bool PassFiltered(const RenderPass* pass, uint32_t filter) {
    return filter == 0 || (filter & (1u << (uint32_t(pass->Index()) & 31u))) != 0;
}

// Stable compaction of a queue by per-entry decisions; rejected entries and the tail give
// their draw items back.
template <typename Keep>
void Compact(std::vector<RenderQueueEntry>& entries, Keep&& keep) {
    // The test is called once for each index in rising order, which CompactPair relies on, and
    // before entry i can be overwritten. Keeping A and C of A, B, C, D moves C over B, which
    // releases B's item, and the resize drops the last two places.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!keep(i)) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}

}  // namespace

RenderQueueEntry& RenderQueueEntry::operator=(RenderQueueEntry&& other) noexcept {
    // Without this check a self-assignment would release the item that the entry is about to keep.
    if (this != &other) {
        ReleaseItem();
        key = other.key;
        // The source gives up its pointer, so the item has one owner and is released once; key and
        // renderable are plain copies.
        drawItem = std::exchange(other.drawItem, nullptr);
        renderable = other.renderable;
    }
    return *this;
}

void RenderQueueEntry::ReleaseItem() {
    // The pointer is cleared before the release, so a second call finds null and does nothing.
    if (drawItem != nullptr) std::exchange(drawItem, nullptr)->Release();
}

// Fields higher in the key win the comparison. Modes 0 and 1 order by tag, then depth; 2 and 3 put
// the program between them; 4 and 5 start with depth. Odd modes invert the depth, so larger depths
// come first, and leave the layer out. In mode 2, tag 1, program 3, depth 5 and layer 2 give
// 0x0100030000000502. Only modes 0 to 3 hold the tag in the top byte, where the mask and mark
// tests look for it.
uint64_t PackQueueKey(int32_t mode, uint8_t tag, uint16_t program, uint32_t depth, uint8_t layer) {
    const uint64_t t = tag, p = program, d = depth, nd = 0xFFFFFFFFu - depth, l = layer;
    switch (mode) {
        case 0: return t << 56 | d << 24 | l << 16 | p;
        case 1: return t << 56 | nd << 24 | p;
        case 2: return t << 56 | p << 40 | d << 8 | l;
        case 3: return t << 56 | p << 40 | nd << 8;
        case 4: return d << 32 | t << 24 | l << 16 | p;
        case 5: return nd << 32 | t << 24 | p;
        // An unknown mode gives equal keys, so sorting by them sets no particular order.
        default: return 0;
    }
}

namespace {

// Entries are three words whose ownership a permutation keeps, so the sort exchanges fields
// directly instead of going through the owning moves.
void SwapEntries(RenderQueueEntry& a, RenderQueueEntry& b) {
    std::swap(a.key, b.key);
    std::swap(a.drawItem, b.drawItem);
    std::swap(a.renderable, b.renderable);
}

// The entry being placed is held in plain locals, so no item is released on the way. The strict
// comparison keeps entries with equal keys from passing each other in this step, though the sort
// as a whole is not stable.
void InsertionSort(RenderQueueEntry* first, RenderQueueEntry* last) {
    for (RenderQueueEntry* i = first + 1; i < last; ++i) {
        const uint64_t key = i->key;
        DrawItem* const item = i->drawItem;
        Renderable* const owner = i->renderable;
        RenderQueueEntry* j = i;
        for (; j > first && key < (j - 1)->key; --j) {
            j->key = (j - 1)->key;
            j->drawItem = (j - 1)->drawItem;
            j->renderable = (j - 1)->renderable;
        }
        j->key = key;
        j->drawItem = item;
        j->renderable = owner;
    }
}

// Restores the largest-key-on-top order below root, given that both subtrees already have it. The
// children of n are 2n + 1 and 2n + 2, and the bound check covers a last parent with a single
// child.
void SiftDown(RenderQueueEntry* heap, ptrdiff_t root, ptrdiff_t count) {
    for (ptrdiff_t child = 2 * root + 1; child < count; root = child, child = 2 * root + 1) {
        if (child + 1 < count && heap[child].key < heap[child + 1].key) ++child;
        if (!(heap[root].key < heap[child].key)) return;
        SwapEntries(heap[root], heap[child]);
    }
}

void HeapSort(RenderQueueEntry* first, RenderQueueEntry* last) {
    const ptrdiff_t count = last - first;
    // Starts at the last entry that has a child, so subtrees are in order before their parents are
    // sifted.
    for (ptrdiff_t root = count / 2; root-- > 0;) SiftDown(first, root, count);
    for (ptrdiff_t end = count - 1; end > 0; --end) {
        SwapEntries(first[0], first[end]);
        SiftDown(first, 0, end);
    }
}

// Compares keys only and swaps the middle one into first. For keys 5, 9 and 7 the second test
// fails and the third holds, so c with 7 is chosen.
void MoveMedianToFirst(RenderQueueEntry* first, RenderQueueEntry* a, RenderQueueEntry* b, RenderQueueEntry* c) {
    if (a->key < b->key) {
        if (b->key < c->key) {
            SwapEntries(*first, *b);
        } else if (a->key < c->key) {
            SwapEntries(*first, *c);
        } else {
            SwapEntries(*first, *a);
        }
    } else if (a->key < c->key) {
        SwapEntries(*first, *a);
    } else if (b->key < c->key) {
        SwapEntries(*first, *c);
    } else {
        SwapEntries(*first, *b);
    }
}

// Ranges of up to this many entries are left unsorted by the loop below.
constexpr ptrdiff_t kInsertionThreshold = 16;

// Quicksort with a median-of-three pivot down to small ranges, heapsort past the depth limit;
// the small ranges are finished by one insertion sort.
void IntroSortLoop(RenderQueueEntry* first, RenderQueueEntry* last, int depthLimit) {
    while (last - first > kInsertionThreshold) {
        if (depthLimit == 0) {
            HeapSort(first, last);
            return;
        }
        --depthLimit;
        MoveMedianToFirst(first, first + 1, first + (last - first) / 2, last - 1);
        // The pivot is copied by value, and its entry stays at first, outside the partitioned
        // range.
        const uint64_t pivot = first->key;
        RenderQueueEntry* lo = first + 1;
        RenderQueueEntry* hi = last;
        // The scans carry no bounds check. They stop inside the range because the pivot is the
        // median of three samples: one of the others is not smaller and one is not larger.
        for (;;) {
            while (lo->key < pivot) ++lo;
            --hi;
            while (pivot < hi->key) --hi;
            if (!(lo < hi)) break;
            SwapEntries(*lo, *hi);
            ++lo;
        }
        // Entries before lo are not above the pivot and those from lo on are not below it. The
        // right part is handled by recursion and the left by the loop, with depthLimit bounding
        // both.
        IntroSortLoop(lo, last, depthLimit);
        last = lo;
    }
}

}  // namespace

void SortEntriesByKey64(RenderQueueEntry* begin, RenderQueueEntry* end) {
    // The insertion sort forms begin + 1, so empty and single-entry ranges leave here.
    if (end - begin < 2) return;
    // The limit grows with the logarithm of the count: 1000 entries have a bit width of 10 and so
    // get 20 levels before heapsort takes over.
    IntroSortLoop(begin, end, 2 * int(std::bit_width(uint64_t(end - begin))));
    InsertionSort(begin, end);
}

// The capacity for the B list comes before that for the A list in the parameters. Without a
// renderer there is no pool, and the parallel paths fall back to the calling thread.
RenderQueueSet::RenderQueueSet(SceneRenderer* renderer, std::initializer_list<RenderQueueConfig> configuration,
                               size_t capacityB, size_t capacityA)
    : m_renderer(renderer), m_pool(renderer != nullptr ? renderer->ImmediatePool() : nullptr) {
    for (RenderPassSlot& slot : m_slots) {
        slot.owner = this;
        for (int q = 0; q < kQueuesPerSlot; ++q) {
            slot.queues[q].queueIndex = q;
            slot.queues[q].sortMode = kDefaultQueueModes[q];
        }
    }
    for (const RenderQueueConfig& record : configuration) {
        MRV_CHECK(record.slot < uint64_t(kQueueSlotCount));
        RenderPassSlot& slot = m_slots[record.slot];
        // A configuration record changes the sort mode of these four queues only; the others keep
        // their default, while the reserved size applies to all queues of the slot.
        for (int q : {0, 1, 4, 5}) slot.queues[q].sortMode = record.sortMode;
        for (RenderQueue& queue : slot.queues) ReserveQueue(queue, size_t(record.entryCount));
    }
    submittersA.reserve(capacityA);
    submittersB.reserve(capacityB);
}

void RenderQueueSet::ReserveQueue(RenderQueue& queue, size_t count) {
    if (count > queue.entries.capacity()) queue.entries.reserve(count);
}

void RenderQueueSet::AddUnique(std::vector<Renderable*>& list, Renderable* renderable) {
    if (std::find(list.begin(), list.end(), renderable) != list.end()) return;
    // Capacity grows 1, 2, 4, 8 and so on. The search above makes each add linear in the length of
    // the list.
    if (list.size() == list.capacity()) list.reserve(list.empty() ? 1 : 2 * list.size());
    list.push_back(renderable);
}

// The last element fills the gap, so the order of the list changes, and with it the order in which
// SubmitRenderables calls the rest. An absent renderable is ignored.
void RenderQueueSet::RemoveSwapLast(std::vector<Renderable*>& list, Renderable* renderable) {
    const auto found = std::find(list.begin(), list.end(), renderable);
    if (found == list.end()) return;
    *found = list.back();
    list.pop_back();
}

RenderQueueSet::~RenderQueueSet() = default;

// With this empty body and the one below, only the two submitter lists fill the queues in
// RenderSubtree and RenderView.
void RenderQueueSet::SubmitSubtree(int32_t, RenderViewDesc&, SceneNode*, int32_t, EffectBlockSet&) {}

void RenderQueueSet::SubmitVisible(void*, RenderViewDesc&, SceneNode*, EffectBlockSet&) {}

// Sort modes stay as set, and the vectors keep their capacity for the next view.
void RenderQueueSet::Clear() {
    for (RenderPassSlot& slot : m_slots) {
        for (RenderQueue& queue : slot.queues) {
            queue.entries.clear();
            queue.counter = 0;
            queue.grouped = false;
        }
    }
}

// Each task writes its own range of results, so no lock is needed, but decide is called from
// several threads at once and must allow that. Callers check for a null pool first.
template <typename Decide>
void RenderQueueSet::DecideInParallel(size_t count, uint32_t* results, const Decide& decide) {
    const std::vector<ThreadPool::Range> ranges = m_pool->PartitionRange(count, 0);
    std::vector<std::future<void>> done;
    done.reserve(ranges.size());
    for (const ThreadPool::Range range : ranges) {
        std::promise<void> promise;
        done.push_back(promise.get_future());
        m_pool->Post(
            [&decide, results, range, promise = std::move(promise)]() mutable {
                for (size_t i = range.begin; i < range.end; ++i) results[i] = decide(i) ? 1u : 0u;
                promise.set_value();
            },
            "");
    }
    // The tasks refer to the caller's decide and results, so this must not return before the last
    // one has finished.
    for (std::future<void>& f : done) f.wait();
}

void RenderQueueSet::DrawEntry(RenderQueueEntry& entry, SceneRenderer& renderer, RenderItem& item,
                               RenderViewDesc& view, int32_t slot, EffectBlockSet& effects) {
    entry.renderable->flags |= kRenderableDrawn;
    entry.drawItem->Draw(renderer, item, view, slot, effects);
}

namespace {

// Whether entry i of the queue is drawn: always-draw items, items stamped past the frame (with
// useStamps), and items the visibility test accepts.
bool IsEntryVisible(const RenderQueueEntry& entry, int32_t slot, RenderViewDesc& view,
                    const RenderQueueSet::VisibilityTest& visible, bool useStamps, uint32_t frame) {
    // The always-draw flag is read from the draw item, not from its renderable.
    if ((entry.drawItem->flags & kRenderableAlwaysDraw) != 0) return true;
    // A stamp of 130 set at frame 100 skips the test through frame 129 and no longer at 130. The
    // stamp is looked up by slot, so StampRenderables has to be given that slot as its stamp
    // index.
    if (useStamps && entry.renderable->stamps[size_t(slot)] > frame) return true;
    // Reached only when an entry needs the test, so an empty one is accepted while the flag or the
    // stamp settles every entry.
    MRV_CHECK_MSG(bool(visible), "Render queue visibility test is empty");
    // Each call works on its own copy, so a test that changes its state does not share it between
    // entries or threads.
    RenderQueueSet::VisibilityTest test = visible;
    return test(entry.drawItem->bounds, view);
}

}  // namespace

void RenderQueueSet::DrawVisible(int32_t slot, int32_t queue, SceneRenderer& renderer, RenderItem& item,
                                 RenderViewDesc& view, EffectBlockSet& effects, const VisibilityTest& visible,
                                 bool useStamps, uint32_t frame) {
    std::vector<RenderQueueEntry>& entries = Queue(slot, queue).entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (IsEntryVisible(entries[i], slot, view, visible, useStamps, frame)) {
            DrawEntry(entries[i], renderer, item, view, slot, effects);
        }
    }
}

void RenderQueueSet::DrawVisibleParallel(int32_t slot, int32_t queue, SceneRenderer& renderer, RenderItem& item,
                                         RenderViewDesc& view, EffectBlockSet& effects,
                                         const VisibilityTest& visible, bool useStamps, uint32_t frame) {
    std::vector<RenderQueueEntry>& entries = Queue(slot, queue).entries;
    if (entries.empty()) return;
    if (m_pool == nullptr) {
        DrawVisible(slot, queue, renderer, item, view, effects, visible, useStamps, frame);
        return;
    }
    const auto decide = [&](size_t i) { return IsEntryVisible(entries[i], slot, view, visible, useStamps, frame); };
    const size_t count = entries.size();
    auto* results = static_cast<uint32_t*>(SmallBlockHeap::Allocate(count * sizeof(uint32_t), 16, 0).pointer);
    std::memset(results, 0, count * sizeof(uint32_t));
    DecideInParallel(count, results, decide);
    // Only the decisions were made on the pool; drawing happens here, one entry at a time and in
    // queue order.
    for (size_t i = 0; i < count; ++i) {
        if (results[i] != 0) DrawEntry(entries[i], renderer, item, view, slot, effects);
    }
    SmallBlockHeap::Free(results);
}

// A destination slot of -1 means that only the source is compacted.
void RenderQueueSet::Filter(int32_t slot, int32_t queue, const KeepTest& keep) {
    FilterPair(slot, -1, queue, keep);
}

void RenderQueueSet::FilterPair(int32_t sourceSlot, int32_t destinationSlot, int32_t queue, const KeepTest& keep) {
    std::vector<RenderQueueEntry>& source = Queue(sourceSlot, queue).entries;
    std::vector<RenderQueueEntry>* destination =
        destinationSlot >= 0 ? &Queue(destinationSlot, queue).entries : nullptr;
    if (source.empty()) return;
    MRV_CHECK_MSG(bool(keep), "Render queue keep test is empty");
    const auto decide = [&](size_t i) { return keep(source[i].renderable, source[i].drawItem); };
    // With one queue and no parallel work, each decision can be applied at once, which saves the
    // result array.
    if (destination == nullptr && !(ParallelQueueRecording && m_pool != nullptr)) {
        Compact(source, decide);
        return;
    }
    CompactPair(source, destination, decide, ParallelQueueRecording);
}

void RenderQueueSet::FilterPairParallel(int32_t sourceSlot, int32_t destinationSlot, int32_t queue,
                                        const KeepTest& keep) {
    std::vector<RenderQueueEntry>& source = Queue(sourceSlot, queue).entries;
    std::vector<RenderQueueEntry>* destination =
        destinationSlot >= 0 ? &Queue(destinationSlot, queue).entries : nullptr;
    if (source.empty()) return;
    MRV_CHECK_MSG(bool(keep), "Render queue keep test is empty");
    const auto decide = [&](size_t i) { return keep(source[i].renderable, source[i].drawItem); };
    // Asks for the pool whatever ParallelQueueRecording says; without a pool CompactPair still
    // decides on the calling thread.
    CompactPair(source, destination, decide, true);
}

template <typename Decide>
void RenderQueueSet::CompactPair(std::vector<RenderQueueEntry>& source, std::vector<RenderQueueEntry>* destination,
                                 const Decide& decide, bool parallel) {
    // All decisions are taken before an entry moves, because decide reads the source by index and
    // both queues need the same answers.
    const size_t count = source.size();
    auto* results = static_cast<uint32_t*>(SmallBlockHeap::Allocate(count * sizeof(uint32_t), 16, 0).pointer);
    std::memset(results, 0, count * sizeof(uint32_t));
    if (parallel && m_pool != nullptr) {
        DecideInParallel(count, results, decide);
    } else {
        for (size_t i = 0; i < count; ++i) results[i] = decide(i) ? 1u : 0u;
    }
    // The destination may hold entries the source lacks (billboards only the main pass takes); they
    // are kept, and the shared ones, in the same order in both, follow the source's decisions.
    if (destination != nullptr) {
        // The destination goes first, as the matching needs the source uncompacted. With source A,
        // B, C decided 1, 0, 1 and destination A, X, B, C, X matches nothing and stays, B takes
        // the 0 and goes, leaving A, X, C and then A, C in the source.
        size_t s = 0;
        Compact(*destination, [&](size_t j) {
            if (s < count && (*destination)[j].renderable == source[s].renderable) return results[s++] != 0;
            return true;
        });
    }
    Compact(source, [&](size_t i) { return results[i] != 0; });
    SmallBlockHeap::Free(results);
}

void RenderQueueSet::StampRenderables(int32_t slot, int32_t stampIndex, uint32_t frame, uint32_t extraFrames,
                                      bool keepRecent) {
    for (RenderQueue& queue : m_slots[slot].queues) {
        for (RenderQueueEntry& entry : queue.entries) {
            uint32_t& stamp = entry.renderable->stamps[size_t(stampIndex)];
            // With keepRecent at frame 100 and 30 extra frames, a stamp of 50 becomes 130, 99
            // becomes 100, and 100 or more stays. A renderable with several entries is visited
            // again without further change. Without keepRecent every stamp becomes 130.
            if (!keepRecent || stamp < frame - 1) {
                stamp = frame + extraFrames;
            } else if (stamp == frame - 1) {
                stamp = frame;
            }
        }
    }
}

void RenderQueueSet::NotifyDrawn(int32_t slot, int32_t queue) {
    // Runs over all entries of the queue without looking at the drawn flag, so a renderable hears
    // once for each of its entries.
    for (RenderQueueEntry& entry : Queue(slot, queue).entries) entry.renderable->OnDrawn(slot, entry.drawItem);
}

// The visitor may change the entry it gets but must not add to or remove from this queue, which
// would invalidate the loop.
void RenderQueueSet::ForEachEntry(int32_t slot, int32_t queue, const EntryVisitor& visitor) {
    MRV_CHECK_MSG(bool(visitor), "Render queue visitor is empty");
    for (RenderQueueEntry& entry : Queue(slot, queue).entries) visitor(entry);
}

void RenderQueueSet::PrepareView(RenderViewDesc& view, EffectBlockSet& effects, uint32_t filter) {
    for (RenderPass* pass : view.passes) {
        if (PassFiltered(pass, filter)) pass->PrepareFrame(*m_renderer, effects, view, m_slots);
    }
    // Comes after the PrepareFrame calls, so changes they make to the view are included. It
    // depends on the view having passes, not on the filter letting one through.
    if (!view.passes.Empty() && g_viewTransforms != nullptr) g_viewTransforms->UpdateViewTransforms(view);
}

void RenderQueueSet::ExecutePasses(RenderViewDesc& view, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                                   uint32_t filter) {
    for (RenderPass* pass : view.passes) {
        if (!PassFiltered(pass, filter)) continue;
        // Each pass starts from a new item, so nothing set up by one pass reaches the next; the
        // reset below also runs when PrepareWork declines.
        RenderItem item;
        if (pass->PrepareWork(item, context, effects, view, m_slots)) {
            pass->Render(*m_renderer, item, effects, view, m_slots);
            pass->SubmitWork(item, context, effects, m_slots);
            // The pass is done with the entries it drew; they are still queued here, before any clear.
            pass->EndFrame(nullptr, m_slots);
        }
        item.Reset();
    }
}

void RenderQueueSet::SubmitRenderables(RenderViewDesc& view, EffectBlockSet& effects) {
    // All of list A submits before list B, which fixes the order of entries in queues that stay
    // unsorted. Submit must not change the list being walked.
    for (Renderable* renderable : submittersA) renderable->Submit(m_slots, *m_renderer, view, effects);
    for (Renderable* renderable : submittersB) renderable->Submit(m_slots, *m_renderer, view, effects);
}

void RenderQueueSet::ExecuteOnDevice(RenderViewDesc& view, EffectBlockSet& effects, uint32_t filter) {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    // Without a device or main context nothing is drawn, although the view has already been
    // prepared.
    if (context != nullptr) ExecutePasses(view, *context, effects, filter);
}

void RenderQueueSet::RenderView(void* visibleList, RenderViewDesc& view, SceneNode* rootNode, EffectBlockSet& effects,
                                bool, uint32_t filter) {
    Clear();
    // Set for every view, which replaces a mode configured for these two queues in the
    // constructor. It has to precede submission, so that keys packed from the queue's mode use it.
    for (int q : {0, 1}) m_slots[kPassMainGeometry].queues[q].sortMode = 2;
    SubmitRenderables(view, effects);
    SubmitVisible(visibleList, view, rootNode, effects);
    PrepareView(view, effects, filter);
    ExecuteOnDevice(view, effects, filter);
}

void RenderQueueSet::RerenderView(RenderViewDesc& view, EffectBlockSet& effects, bool, uint32_t filter) {
    // The queues are neither cleared nor refilled: what the last fill left is drawn again. All
    // passes are prepared, even those the filter then keeps from executing.
    PrepareView(view, effects, 0);
    ExecuteOnDevice(view, effects, filter);
}

void RenderQueueSet::RenderSubtree(int32_t viewId, int32_t layer, RenderViewDesc& view, SceneNode* rootNode,
                                   EffectBlockSet& effects) {
    // Preparation comes before the clear here, so PrepareFrame still sees the entries of the
    // previous fill, unlike in RenderView.
    PrepareView(view, effects, 0);
    Clear();
    for (int q : {0, 1}) m_slots[kPassMainGeometry].queues[q].sortMode = 2;
    SubmitRenderables(view, effects);
    SubmitSubtree(viewId, view, rootNode, layer, effects);
    ExecuteOnDevice(view, effects, 0);
}

void RenderQueueSet::DrawQueue(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t queue,
                               int32_t slot, EffectBlockSet& effects) {
    // Draws every entry without a visibility test, in the order in which the queue holds them.
    for (RenderQueueEntry& entry : Queue(slot, queue).entries) DrawEntry(entry, renderer, item, view, slot, effects);
}

void RenderQueueSet::DrawQueueMasked(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t queue,
                                     int32_t slot, EffectBlockSet& effects, uint8_t categoryMask) {
    for (RenderQueueEntry& entry : Queue(slot, queue).entries) {
        // One shared bit is enough: a top byte of 0x05 passes mask 0x04, and a top byte of 0
        // passes no mask.
        if ((uint8_t(entry.key >> 56) & categoryMask) != 0) DrawEntry(entry, renderer, item, view, slot, effects);
    }
}

// The caller keeps ownership and has to keep the object alive while connected; passing null
// disconnects it.
void RenderQueueSet::ConnectViewTransforms(IViewTransformsUpload* upload) { g_viewTransforms = upload; }

}  // namespace mrv
