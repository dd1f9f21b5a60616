/*
 * Plays up to two animation sequences on an entity's model, a primary one and a base one laid over
 * it. A request waits in its layer's pending slot until Update finds its model, record and frames,
 * then it becomes current and its player is advanced. Update writes the primary to animator
 * channel 0 and the base to channel 1, and picks the model to show. Requests and a small cache
 * share the sequence states, so a return to a sequence on the same model can reuse its player.
 * Sync tickets can hold a request back.
 */
#include "client/scene/entities/EntityModelComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "client/animation/Animator.h"
#include "client/animation/SequencePlayer.h"
#include "client/config/DefinitionManager.h"
#include "client/config/NpcTypeList.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/LabelMaskType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "core/math/Noise.h"

namespace mrv {
namespace {

constexpr int32_t kSequenceListRow = 35;
constexpr ModelBuildState kRenderable = ModelBuildState(4);

// The moving rule while the owner moves, else the standing rule.
int32_t MovementRule(const AnimSequenceType& sequence, int32_t movesPending)
{
    return movesPending >= 1 ? sequence.opcode9Mode : sequence.opcode10Mode;
}

// The transform mask of the state's record: its label mask's flag bytes, byte i for skeleton
// transform i (transforms whose byte is 1 follow channel 0, the others channel 1). Null when the
// record names no mask or one without labels. Made again only when the label mask changes.
const std::shared_ptr<const TransformMask>& OverlayMaskOf(SequenceState& state)
{
    const LabelMaskType* labels = state.sequence != nullptr ? state.sequence->LabelMask().get() : nullptr;
    if (labels != state.overlayMaskSource) {
        // The source is remembered even when it yields no mask, so a record without labels is not
        // examined again on each call. A new mask object is made instead of editing the old one,
        // so whoever still holds the old pointer keeps unchanged bytes.
        state.overlayMaskSource = labels;
        state.overlayMask.reset();
        if (labels != nullptr && labels->hasLabels) {
            auto mask = std::make_shared<TransformMask>();
            mask->bytes.assign(labels->labelFlags.begin(), labels->labelFlags.end());
            state.overlayMask = std::move(mask);
        }
    }
    return state.overlayMask;
}

// Two sources end a sequence: AdvanceSequence sets the state's flag when movement cuts it short,
// and the player sets its own when it runs out. Update clears the state's flag when it repeats a
// primary sequence.
bool PlayerFinished(const SequenceState& state) { return state.finished != 0 || (state.player && state.player->m_finished); }

// A channel written alone: the other channel's activity and change time go, so that a layer
// written in an earlier update does not stay in the animator's choice.
void ClearOtherAnimatorChannel(AnimatorState& animator, int32_t written)
{
    if (auto* a = dynamic_cast<Animator*>(&animator)) a->ClearChannel(1 - written);
}

uint32_t& EntityFrameSlot()
{
    static uint32_t frame = 0;
    return frame;
}

}  // namespace

uint32_t EntityFrameCounter() { return EntityFrameSlot(); }

void SetEntityFrameCounter(uint32_t frame) { EntityFrameSlot() = frame; }

std::shared_ptr<AnimSequenceType> FetchSequenceRecord(DefinitionManager* definitions, int32_t id)
{
    // An empty result can be temporary, since the definitions may still be loading.
    // PrepareSequenceState therefore asks again for as long as the state has no record.
    if (definitions == nullptr || id < 0 || definitions->State() != DefinitionLoadState::Ready) return {};
    auto* list = dynamic_cast<AnimSequenceTypeList*>(definitions->RowList(kSequenceListRow));
    if (list == nullptr) return {};
    const std::shared_ptr<AnimSequenceType>* record = list->Get(id);
    return record != nullptr ? *record : std::shared_ptr<AnimSequenceType>();
}

// The record may still be null after construction; the state is usable as a cache entry all the
// same, and the player is made later by PrepareSequenceState.
SequenceState::SequenceState(AssetWorkerPool* service, DefinitionManager* definitions, int32_t id, int32_t mode,
                             bool random, bool wrap)
    : assetService(service), sequenceId(id), sequence(FetchSequenceRecord(definitions, id)), playerMode(mode),
      randomStart(random ? 1 : 0), wrapToStart(wrap ? 1 : 0)
{
}

SequenceState::~SequenceState() = default;

SharedObjectPool<SequenceState>& SequenceStatePool()
{
    static SharedObjectPool<SequenceState> pool(kEntityPools[kSequenceStatePool].name,
                                            kEntityPools[kSequenceStatePool].capacity);
    return pool;
}

std::shared_ptr<SequenceState> CreatePooledSequenceState(AssetWorkerPool* service, DefinitionManager* definitions,
                                                         int32_t id, int32_t mode, bool random, bool wrap)
{
    return SequenceStatePool().Create(service, definitions, id, mode, random, wrap);
}

// ---- requests

void SequenceRequest::Reset()
{
    sequenceId = -1;
    state.reset();
    model.reset();
    sourceModel.reset();
    delay = 0;
    priority = kDefaultPriority;
    // The ticket leaves the table while its tick and order still hold their values, because these
    // are what it is found by. Clearing them first would leave an entry behind that could no
    // longer be found.
    if (ticket.tick != 0) TickSyncTable::RemoveTicket(ticket);
    ticket.order = -1;
    ticket.tick = 0;
    ticket.ready = false;
    ticket.done = false;
    yieldsToBase = wrapToStart = useTickSync = started = 0;
    startTick = activationTick = syncTick = 0;
    playFromTick = 0;
    fromElapsed = fromLoops = playCount = 0;
}

void SequenceRequest::SwapWith(SequenceRequest& other)
{
    using std::swap;
    // The swap goes field by field because the ticket's key must not move. A field added to the
    // request has to be added here and in Reset, or its value would stay behind in the pending
    // slot when ActivatePending promotes the request.
    swap(sequenceId, other.sequenceId);
    swap(state, other.state);
    swap(model, other.model);
    swap(sourceModel, other.sourceModel);
    swap(delay, other.delay);
    swap(priority, other.priority);
    // A registered ticket is found by its tick and order number; the key stays with its slot.
    swap(ticket.order, other.ticket.order);
    swap(ticket.tick, other.ticket.tick);
    swap(ticket.ready, other.ticket.ready);
    swap(ticket.done, other.ticket.done);
    swap(yieldsToBase, other.yieldsToBase);
    swap(wrapToStart, other.wrapToStart);
    swap(useTickSync, other.useTickSync);
    swap(started, other.started);
    swap(startTick, other.startTick);
    swap(activationTick, other.activationTick);
    swap(syncTick, other.syncTick);
    swap(playFromTick, other.playFromTick);
    swap(fromElapsed, other.fromElapsed);
    swap(fromLoops, other.fromLoops);
    swap(playCount, other.playCount);
}

// ---- state cache

SequenceStateCache::SequenceStateCache() { std::fill(std::begin(m_buckets), std::end(m_buckets), int8_t(-1)); }

int32_t SequenceStateCache::FindIndex(uint64_t key) const
{
    // Each bucket heads a chain of entry numbers joined by bucketNext and ended by -1. The numbers
    // are stored as int8_t, so entry numbers must stay below 128.
    for (int8_t i = m_buckets[key % kBuckets]; i != -1; i = m_entries[i].bucketNext) {
        if (m_entries[i].key == key) return i;
    }
    return -1;
}

void SequenceStateCache::Unlink(int32_t i)
{
    // Takes the entry out of the age list only; its bucket chain is untouched. A missing neighbour
    // means the entry was at an end, so m_oldest or m_newest moves instead. With the order 2, 5,
    // 7, unlinking 5 makes 7 the newer neighbour of 2 and 2 the older neighbour of 7.
    Entry& e = m_entries[i];
    if (e.older != -1) m_entries[e.older].newer = e.newer; else m_oldest = e.newer;
    if (e.newer != -1) m_entries[e.newer].older = e.older; else m_newest = e.older;
    e.older = e.newer = -1;
}

void SequenceStateCache::LinkNewest(int32_t i)
{
    // The entry must not be in the age list at this point: its old links are overwritten without
    // telling the neighbours. Find calls Unlink first, and Insert passes a fresh slot.
    Entry& e = m_entries[i];
    e.older = m_newest;
    e.newer = -1;
    if (m_newest != -1) m_entries[m_newest].newer = int8_t(i); else m_oldest = int8_t(i);
    m_newest = int8_t(i);
}

void SequenceStateCache::Erase(int32_t i)
{
    Entry& e = m_entries[i];
    // Walks the links themselves and not the entries, so the bucket head and a link in mid-chain
    // are changed by the same assignment. The entry must be in its chain, as the walk has no other
    // end.
    int8_t* link = &m_buckets[e.key % kBuckets];
    while (*link != i) link = &m_entries[*link].bucketNext;
    *link = e.bucketNext;
    Unlink(i);
    m_free += e.cost;
    // Wiping comes last because the chain walk needs the key, Unlink needs the neighbours and the
    // budget needs the cost. It also drops the cache's reference to the state and marks the slot
    // unused.
    e = Entry{};
    --m_size;
}

std::shared_ptr<SequenceState>* SequenceStateCache::Find(uint64_t key, uint64_t useCount)
{
    const int32_t i = FindIndex(key);
    if (i == -1) return nullptr;
    // A hit counts as a use: the entry gets the current count and moves to the newest end. This
    // keeps the age list sorted by lastUse, which EvictIdle relies on. The returned pointer refers
    // into the entry and is good until that entry is erased, so callers copy the shared pointer at
    // once.
    m_entries[i].lastUse = useCount;
    Unlink(i);
    LinkNewest(i);
    return &m_entries[i].state;
}

void SequenceStateCache::Insert(uint64_t key, std::shared_ptr<SequenceState> state, uint64_t useCount)
{
    // Removing an entry with the same key first keeps keys unique, so FindIndex can stop at its
    // first match.
    Remove(key);
    // The cost is taken before room is made. With m_free at 0 it drops to -1, and erasing the
    // oldest entry brings it back to 0. This eviction ignores whether the state is in use; a
    // request that plays it holds its own reference and carries on. The slot search further down
    // relies on it to leave an unused entry.
    --m_free;
    while (m_free < 0 && m_oldest != -1) Erase(m_oldest);
    int32_t slot = 0;
    while (m_entries[slot].used != 0) ++slot;
    Entry& e = m_entries[slot];
    e.key = key;
    e.state = std::move(state);
    e.cost = 1;
    e.lastUse = useCount;
    e.used = 1;
    const size_t b = key % kBuckets;
    e.bucketNext = m_buckets[b];
    m_buckets[b] = int8_t(slot);
    LinkNewest(slot);
    ++m_size;
}

void SequenceStateCache::Remove(uint64_t key)
{
    const int32_t i = FindIndex(key);
    if (i != -1) Erase(i);
}

void SequenceStateCache::EvictIdle(uint64_t updateCount)
{
    int32_t i = m_oldest;
    while (i != -1) {
        Entry& e = m_entries[i];
        // Read before the erase, which wipes the entry's links.
        const int32_t newer = e.newer;
        // The list runs from the least recently used entry, so the first one that is recent enough
        // ends the walk. An entry last used at update 100 can go from update 101 + kMaxIdleUpdates
        // on.
        if (updateCount - e.lastUse <= kMaxIdleUpdates) break;
        // A count of 1 means that the cache is the last holder. A state still held by a request
        // stays, however idle its entry, and the walk goes on to the next one.
        if (e.state != nullptr && e.state.use_count() == 1) Erase(i);
        i = newer;
    }
}

void SequenceStateCache::Clear()
{
    while (m_oldest != -1) Erase(m_oldest);
}

void SequenceStateCache::KeysByAge(uint64_t* out) const
{
    // Writes oldest first and checks no bound, so `out` needs room for as many keys as the cache
    // holds.
    for (int32_t i = m_oldest; i != -1; i = m_entries[i].newer) *out++ = m_entries[i].key;
}

// ---- frame sounds

// Frames handled: frame 0 alone on a return to 0, else last + 1 through the current frame
// (last + 1 alone when the player jumped back); never at or past the table's frame count.
void TriggerSequenceFrameSounds(SequenceState& state)
{
    if (!state.player) return;
    const int32_t f = int32_t(state.player->m_frame);
    const int32_t last = state.lastSoundFrame;
    // The player can stay on one frame for many updates; comparing with the last handled frame
    // makes its sound fire once.
    if (f == last || state.sequence == nullptr || state.sequence->Sound() == nullptr) return;
    const SequenceSoundData& sound = *state.sequence->Sound();
    const int32_t frameCount = int32_t(sound.frameSounds.Count());
    if (frameCount == 0) return;
    // With last 3 and the player on 6, frames 4, 5 and 6 are handled, so skipped frames still
    // sound. After a jump back from 9 to 4 in a ten-frame table, from is 10 and to is cut to 9:
    // nothing sounds, and counting goes on from 4.
    int32_t from = f == 0 ? 0 : last + 1;
    int32_t to = f == 0 ? 0 : std::max(f, last + 1);
    to = std::min(to, frameCount - 1);
    for (int32_t frame = from; frame <= to; ++frame) {
        const Array<int32_t>& variants = sound.frameSounds[size_t(frame)];
        if (variants.Count() == 0) continue;
        // The first variant packs three values: delay in bits 0 to 4, loops in bits 5 to 7 and the
        // sound id above. 76871 gives sound 300, loops 2 and delay 7. The shift is done unsigned
        // so that a set top bit does not make the id negative.
        const int32_t first = variants[0];
        int32_t soundId = int32_t(uint32_t(first) >> 8);
        const int32_t loops = (first >> 5) & 7;
        const int32_t delay = first & 31;
        if (variants.Count() > 1) {
            // The other variants are plain sound ids; loops and delay still come from the first.
            // With three variants a draw of 20000 gives 60000, and 60000 >> 15 picks entry 1,
            // while a draw of 10000 gives 30000 and keeps the first id. Draws below 32768 keep the
            // index inside the array.
            const int32_t r = GameRandom::Next() * int32_t(variants.Count());
            if (r >= 32768) soundId = variants[size_t(r >> 15)];
        }
        const int32_t volume =
            size_t(frame) < sound.frameSoundBytes.Count() ? sound.frameSoundBytes[size_t(frame)] : 255;
        // This draw is made before the handler is tested, so the random sequence advances equally
        // with and without a listener.
        const int r = EntityModelComponent::s_rand != nullptr ? EntityModelComponent::s_rand() : std::rand();
        const int32_t sixth = state.sequence->PickFrameSoundValue(frame, AnimSequenceType::FrameSoundDraw(r));
        if (state.soundEventHandler) state.soundEventHandler(soundId, loops, volume, sound.soundByte, delay, sixth);
    }
    state.lastSoundFrame = f;
}

// ---- component

EntityModelComponent::EntityModelComponent(void* renderContext_, AssetWorkerPool* assetService_,
                                           DefinitionManager* definitions_, int32_t playerMode_, bool randomStart_,
                                           const FrameSoundHandler& soundEventHandler_)
    : renderContext(renderContext_), assetService(assetService_), definitions(definitions_),
      randomStart(randomStart_ ? 1 : 0), playerMode(playerMode_), soundEventHandler(soundEventHandler_)
{
    // The render context is the scene renderer, which owns the particle manager.
    if (renderContext != nullptr) particles = &static_cast<SceneRenderer*>(renderContext)->Particles();
    CreatePooledAnimator(animator);
    // The index is also the layer's animator channel, and ActivatePending recognises the base
    // layer by the value 1.
    primaryLayer.index = 0;
    baseLayer.index = 1;
}

EntityModelComponent::~EntityModelComponent()
{
    // Reset waits for a running evaluation before the models are let go; the animator itself goes
    // last.
    Reset();
    displayedModel.reset();
    primaryModel.reset();
    animator.reset();
}

void EntityModelComponent::ClearAnimator()
{
    if (auto* a = dynamic_cast<Animator*>(animator.get())) (void)a->Reset();
}

void EntityModelComponent::ClearAnimationState()
{
    ClearAnimator();
    // Detaches the animator from the model, so that the model is no longer drawn with a pose from
    // it. The second test only avoids doing this twice when both pointers name the same model.
    if (displayedModel != nullptr) displayedModel->SetPartOverride(nullptr);
    if (primaryModel != nullptr && primaryModel != displayedModel) primaryModel->SetPartOverride(nullptr);
}

int32_t EntityModelComponent::PoseDisplayedModel(int32_t animTick)
{
    if (displayedModel == nullptr) return -1;
    const auto playing = [](const SequenceRequest& r) {
        return r.started != 0 && r.state != nullptr && r.state->player != nullptr;
    };
    int32_t layer = -1;
    // The base layer wins when both are playing. The result is the index of the layer found: 1 for
    // base, 0 for primary, -1 when neither has a started player, in which case the override is
    // removed too.
    if (playing(baseLayer.current)) {
        layer = baseLayer.index;
    } else if (playing(primaryLayer.current)) {
        layer = primaryLayer.index;
    }
    if (layer == -1) {
        displayedModel->SetPartOverride(nullptr);
        return -1;
    }
    displayedModel->Animate(animTick);
    return layer;
}

void EntityModelComponent::ResetAllRequests()
{
    baseLayer.current.Reset();
    baseLayer.pending.Reset();
    primaryLayer.current.Reset();
    primaryLayer.pending.Reset();
}

void EntityModelComponent::Reset()
{
    stateCache.Clear();
    // States that a request is playing outlive the cache clearing above through the request's own
    // reference. The wait therefore has to come before ResetAllRequests and the model resets,
    // which release what an evaluation may still be using. Unlike StopBaseLayer, this path does
    // not call OnSequenceStopped.
    if (animator) animator->WaitForEvaluation();
    ClearAnimator();
    ResetAllRequests();
    emitters.Clear();
    displayedModel.reset();
    primaryModel.reset();
}

bool EntityModelComponent::HeldBySync(const SequenceRequest& request)
{
    // A request is held only while its ticket is registered, the table has a bucket for that tick
    // and another ticket there has a higher key. If any of these is missing the request goes
    // ahead.
    if (!request.ticket.IsRegistered()) return false;
    TickSyncTable* table = TickSyncTable::Instance();
    if (table == nullptr || table->FindBucket(request.ticket.tick) == nullptr) return false;
    return !request.ticket.HasNoHigherKey();
}

bool EntityModelComponent::Update(int32_t syncTick, int32_t animTick, bool holdPrimary, int32_t movesPending)
{
    currentAnimTick = animTick;
    ModelPair pair;
    bool primaryStep = false;
    // 1, 2: the base layer's pending request, else the sequence-less model.
    if (baseLayer.pending.sequenceId != -1) {
        // When the ticket holds or no model is available yet, the request simply stays pending and
        // is tried again at the next Update.
        if (!HeldBySync(baseLayer.pending) && GetBaseModel(pair, baseLayer.pending.sequenceId)) {
            ActivatePending(baseLayer, pair, syncTick, animTick, movesPending);
        }
        // Set even if the base request was held or not activated, so the primary layer's pending
        // request still gets its turn in this update.
        primaryStep = true;
    } else if (primaryLayer.pending.sequenceId != -1) {
        primaryStep = true;
    } else if (displayedModel == nullptr && !primaryLayer.current.HasStateOrId() &&
               !baseLayer.current.HasStateOrId() && primaryLayer.pending.state == nullptr &&
               baseLayer.pending.state == nullptr) {
        if (GetPrimaryModel(pair, -1)) {
            primaryModel = pair.instance;
            SetDisplayedModel(pair.instance);
        }
    }
    // 3: the primary layer's pending request.
    if (primaryStep && primaryLayer.pending.sequenceId != -1 && !holdPrimary && !HeldBySync(primaryLayer.pending)) {
        pair = ModelPair{};
        // False means the model is not available yet and the request keeps waiting. True with a
        // null instance means there is no model to show: both layers and the displayed model are
        // dropped.
        if (GetPrimaryModel(pair, primaryLayer.pending.sequenceId)) {
            primaryModel = pair.instance;
            if (pair.instance != nullptr) {
                ActivatePending(primaryLayer, pair, syncTick, animTick, movesPending);
            } else {
                ResetAllRequests();
                displayedModel.reset();
            }
        }
    }
    // 4: the base layer's current sequence.
    SequenceRequest& base = baseLayer.current;
    if (EnsureStarted(base, syncTick, animTick)) {
        AdvanceSequence(*base.state, animTick, movesPending);
        if (PlayerFinished(*base.state)) {
            // Kept because Reset sets the id to -1. OnSequenceFinished may return true to leave
            // the sequence in place; otherwise the layer is emptied before OnSequenceStopped runs,
            // so the callback finds it free.
            const int32_t id = base.sequenceId;
            if (!OnSequenceFinished(id)) {
                ClearAnimator();
                base.Reset();
                OnSequenceStopped(id);
            }
        }
    }
    // 5: the primary layer's current sequence repeats.
    SequenceRequest& primary = primaryLayer.current;
    const bool primaryRunning = EnsureStarted(primary, syncTick, animTick);
    if (primaryRunning) {
        AdvanceSequence(*primary.state, animTick, movesPending);
        if (PlayerFinished(*primary.state)) {
            // The primary layer has no end of its own: a finished sequence starts over without
            // delay and the repeat is counted. The state's flag must be cleared by hand, otherwise
            // PlayerFinished would report the end again at the next update.
            primary.state->finished = 0;
            RestartPlayer(*primary.state->player, animTick, 0);
            ++primary.playCount;
        }
    }
    // 6: whether the base layer shows.
    bool baseShows = false;
    // Asked again and not remembered from step 4, because the base sequence may have ended and
    // been reset there.
    if (EnsureStarted(base, syncTick, animTick)) {
        const SequenceState& s = *base.state;
        if (s.sequence == nullptr) {
            baseShows = true;
        } else if (movesPending != 0 && s.sequence->opcode9Mode == 1) {
            // Moving rule 1 pauses the base sequence while the owner has moves pending, so the
            // primary shows alone for that time.
            baseShows = false;
        } else {
            baseShows = !s.player || s.player->m_delayTicks == 0;
        }
    }
    // 7, 8: composition.
    AnimatorState& a = *animator;
    // Four outcomes follow: primary alone, both layers mixed by the base record's mask, base
    // alone, or nothing. A running primary that yields to a showing base falls through to the
    // third, and its channel is cleared.
    if (primaryRunning && !baseShows) {
        ClearOtherAnimatorChannel(a, 0);
        WriteLayerToAnimator(*primary.state, 0, a, false);
        SetDisplayedModel(primary.model);
    } else if (primaryRunning && primary.yieldsToBase == 0) {
        WriteLayerToAnimator(*primary.state, 0, a, false);
        // Must come after the primary's write, since a write without a mask removes the overlay
        // mask that this one sets.
        WriteLayerToAnimator(*base.state, 1, a, true);
        SetDisplayedModel(base.model);
    } else if (baseShows) {
        ClearOtherAnimatorChannel(a, 1);
        WriteLayerToAnimator(*base.state, 1, a, false);
        SetDisplayedModel(base.model);
    } else {
        ClearAnimator();
        if (displayedModel != nullptr) displayedModel->SetPartOverride(nullptr);
    }
    // Runs after the displayed model has been chosen, so a model that came in during this update
    // gets the animator at once.
    if (displayedModel != nullptr && (primaryRunning || baseShows)) displayedModel->SetPartOverride(animator.get());
    if (displayedModel != nullptr && !displayedModel->emitterPoints.empty()) {
        // Emitters of points the displayed model no longer has go now, not when they go stale.
        for (size_t i = 0; i < emitters.Size(); ++i) emitters[i]->RemoveEmittersExcept(displayedModel->emitterPoints);
        UpdateEmittersOf(*displayedModel, transform);
    } else {
        emitters.Clear();
    }
    // 9: ageing.
    ++updateCount;
    // Done after the layers have taken what they need, so a state fetched in this update has
    // already been marked as used.
    stateCache.EvictIdle(updateCount);
    return displayedModel != nullptr;
}

void EntityModelComponent::ActivatePending(SequenceLayer& layer, const ModelPair& pair, int32_t syncTick,
                                           int32_t animTick, int32_t movesPending)
{
    SequenceRequest& pending = layer.pending;
    const bool isBase = layer.index == 1;
    pending.model = pair.instance;
    pending.sourceModel = pair.source;
    // The serial is part of the key because frames are loaded against the source model's bone
    // centres; the same sequence on another model gets its own state. Without a source model the
    // serial is -1.
    const int32_t serial = pair.source != nullptr ? pair.source->serial : -1;
    const uint64_t key = SequenceStateCache::Key(pending.sequenceId, serial);
    // 2: the state from the cache, or a new one.
    if (pending.state == nullptr) {
        if (std::shared_ptr<SequenceState>* hit = stateCache.Find(key, updateCount)) {
            pending.state = *hit;
            // A cached player still stands where it was last left. It is restarted unless the
            // request asks to continue from a given position.
            if (isBase && pending.playFromTick == 0 && pending.state->player) {
                RestartPlayer(*pending.state->player, animTick, uint32_t(std::max(pending.delay, 0)));
            }
        } else {
            pending.state = CreatePooledSequenceState(assetService, definitions, pending.sequenceId, playerMode,
                                                      !isBase && randomStart != 0, pending.wrapToStart != 0);
            pending.state->soundEventHandler = soundEventHandler;
            stateCache.Insert(key, pending.state, updateCount);
        }
        pending.state->yieldsToBase = isBase ? 0 : pending.yieldsToBase;
    }
    // 3: record, frames and player.
    if (!PrepareSequenceState(*pending.state, definitions, serial, pair.source.get(), animTick)) return;
    // 4.
    if (pending.ticket.IsRegistered() && !pending.ticket.done) pending.ticket.MarkDone(true);
    SequenceRequest& current = layer.current;
    if (isBase) {
        // 5: the new base sequence takes over from the playing one.
        if (current.HasStateOrId() && !EnsureStarted(pending, syncTick, animTick)) return;
        if (current.playFromTick == 0) ClearAnimator();
        // Called before the swap, while the outgoing sequence is still in the current slot.
        if (current.HasStateOrId()) OnSequenceStopped(current.sequenceId);
        pending.playFromTick = 1;
        // If the layer was empty, the player has not been started yet and these values are used at
        // its first EnsureStarted: with startTick 100 and animTick 130 it enters 30 ticks in. If a
        // sequence was playing, the check above has already started the player.
        pending.fromElapsed = animTick - pending.startTick;
    } else {
        // 6: the primary waits until the base sequence has started moving.
        const SequenceRequest& baseCurrent = baseLayer.current;
        const SequenceRequest& basePending = baseLayer.pending;
        if (basePending.sequenceId == -1 && basePending.state == nullptr) {
            if (baseCurrent.state != nullptr) {
                const SequenceState& s = *baseCurrent.state;
                const bool movingPause = movesPending != 0 && s.sequence != nullptr && s.sequence->opcode9Mode == 1;
                // A base player at elapsed 0 in its first loop has not moved yet, so the primary
                // waits. A base paused by movement would not get past 0, hence the exception.
                if (!movingPause && s.player && int32_t(s.player->GetElapsedTicks()) <= 0 &&
                    s.player->m_loopCount == 0) {
                    return;
                }
            }
        } else {
            // With a base request still queued the primary goes ahead only if that request would
            // be paused by movement anyway.
            const bool movingPause = movesPending != 0 && basePending.state != nullptr &&
                                     basePending.state->sequence != nullptr &&
                                     basePending.state->sequence->opcode9Mode == 1;
            if (!movingPause) return;
        }
        // The same sequence again, for instance on a changed model, continues where the current
        // player stands. With fromElapsed 0 and 45 ticks elapsed it resumes at 45 and does not
        // jump to its start.
        if (pending.sequenceId == current.sequenceId) {
            pending.playFromTick = 1;
            const int32_t elapsed =
                current.state != nullptr && current.state->player ? int32_t(current.state->player->GetElapsedTicks()) : 0;
            pending.fromElapsed = std::max(pending.fromElapsed, elapsed);
        }
    }
    // 7: pending becomes current.
    current.SwapWith(pending);
    // After the swap the pending slot holds the outgoing request; resetting it releases its state
    // and models and removes its ticket.
    pending.Reset();
    current.state->yieldsToBase = current.yieldsToBase;
    current.activationTick = animTick;
    // Counts the activation tick itself: startTick 100 and animTick 130 give 31. HasPlayedThrough
    // adds this to the player's elapsed ticks.
    current.state->activationElapsed = animTick - current.startTick + 1;
}

bool EntityModelComponent::PrepareSequenceState(SequenceState& state, DefinitionManager* definitions, int32_t serial,
                                                const Model* source, int32_t animTick)
{
    // Each missing piece returns false and is tried again on the next call; once a player exists
    // the function returns true straight away.
    if (state.sequence == nullptr) state.sequence = FetchSequenceRecord(definitions, state.sequenceId);
    if (state.sequence == nullptr) return false;
    if (state.player) return true;
    // A request begun for another model would deliver frames fitted to that model's bone centres,
    // so it is dropped and a new one begins.
    if (serial != state.frameRequestSerial) {
        state.frameRequestSerial = serial;
        state.frameRequest = FrameLoadRequest{};
    }
    AssetWorkerPool* pool = state.assetService != nullptr ? state.assetService : ProcessAssetWorkerPool().load();
    // The source model's bone centre table as its build left it (the job copies it); the
    // source's pose-job snapshot stays empty, since only its shared copies are animated.
    const std::vector<LabelCentroid> centres = source != nullptr ? source->BoneCentroids() : std::vector<LabelCentroid>{};
    // Only a view into `centres`, which therefore has to stay alive until RequestFrames has
    // returned.
    const LabelCentroids centroids{centres.size(), centres.data()};
    // Without a worker pool only a cached loaded form can answer.
    if (pool == nullptr) {
        const std::shared_ptr<LoadedSequence>* cached = state.sequence->LoadedForms().Find(uint32_t(serial));
        if (cached == nullptr || *cached == nullptr) return false;
        state.frameRequest.result = *cached;
        state.frameRequest.job.reset();
    } else if (SequenceFrameLoader::RequestFrames(*state.sequence, *pool, state.frameRequest, uint32_t(serial),
                                                  centroids) != ArchiveStatus::Ready) {
        return false;
    }
    // A finished request can still lack a usable result, so both the result and its done flag are
    // checked before a player is built on it.
    if (!FrameLoadRequest::Poll(state.frameRequest) || state.frameRequest.result == nullptr ||
        state.frameRequest.result->done == 0) {
        return false;
    }
    state.player = CreatePooledSequencePlayer();
    const AnimSequenceType& record = *state.sequence;
    state.player->Init(state.frameRequest.result, uint32_t(state.playerMode), uint32_t(state.playerStart), animTick,
                       state.randomStart != 0, record.loopBackFrames, uint32_t(std::max(record.maxLoops, 0)),
                       state.wrapToStart != 0);
    return true;
}

void EntityModelComponent::RestartPlayer(SequencePlayer& player, int32_t animTick, uint32_t delay)
{
    // A player with a pending restart keeps its position (Play steps it back from past the end).
    player.Play(animTick, delay);
}

void EntityModelComponent::StartPlayer(SequenceRequest& request, int32_t animTick)
{
    SequencePlayer& player = *request.state->player;
    // Negative values are raised to 0 before the cast; -5 as uint32_t would be a delay of
    // 4294967291 ticks.
    const uint32_t delay = uint32_t(std::max(request.delay, 0));
    if (request.playFromTick != 0) {
        player.PlayFromTick(animTick, uint32_t(std::max(request.fromElapsed, 0)),
                            uint32_t(std::max(request.fromLoops, 0)), delay);
    } else {
        player.Play(animTick, delay);
    }
}

bool EntityModelComponent::EnsureStarted(SequenceRequest& request, int32_t syncTick, int32_t animTick)
{
    // Safe to repeat within one update: the started flag lets StartPlayer run once per request,
    // and later calls just report that the sequence is running. False covers a missing state,
    // record or player and a sync tick that is not ready.
    if (request.state == nullptr || request.state->sequence == nullptr || !request.state->player) return false;
    if (request.useTickSync != 0) {
        if (request.ticket.IsRegistered() && !request.ticket.done) request.ticket.MarkDone(true);
        if (!TickSyncTable::IsTicketReady(request.ticket, uint32_t(syncTick))) return false;
        if (request.started == 0) {
            if (request.ticket.tick != 0) TickSyncTable::RemoveTicket(request.ticket);
            request.started = 1;
            StartPlayer(request, animTick);
        }
    } else if (request.started == 0) {
        request.started = 1;
        StartPlayer(request, animTick);
    }
    // The delay has been handed to the player by now. IsBaseSequenceExclusive reads a non-zero
    // delay as a sequence that has not begun, so it must not linger here.
    request.delay = 0;
    return true;
}

bool EntityModelComponent::StartCurrentSequences(int32_t syncTick, int32_t animTick)
{
    // Looks at the current sequence of the layer that has something queued, base first. With
    // nothing queued there is nothing to wait for and the answer is true.
    if (baseLayer.pending.sequenceId != -1) return EnsureStarted(baseLayer.current, syncTick, animTick);
    if (primaryLayer.pending.sequenceId == -1) return true;
    return EnsureStarted(primaryLayer.current, syncTick, animTick);
}

void EntityModelComponent::AdvanceSequence(SequenceState& state, int32_t animTick, int32_t movesPending)
{
    if (!state.player || state.sequence == nullptr) return;
    SequenceFrameLoader::EvictStale(*state.sequence);
    const int32_t movingRule = state.sequence->opcode9Mode;
    SequencePlayer& player = *state.player;
    // Rule 3 ends the sequence as soon as the owner moves. Only the flag is set here; Update sees
    // it through PlayerFinished and stops or repeats the sequence.
    if (movesPending > 0 && movingRule == 3) {
        state.finished = 1;
        return;
    }
    // Rule 1 pauses instead: the delay is renewed on each update with moves pending and dropped
    // when the owner stands, so the sequence goes on from where it was.
    if (movingRule == 1) {
        if (movesPending <= 0) {
            player.m_delayTicks = 0;
        } else {
            player.DelayUntilTick(animTick);
        }
    }
    player.AdvanceToTick(animTick);
    // A delayed player is not showing its frames, so their sounds are held back as well.
    if (player.m_delayTicks == 0) TriggerSequenceFrameSounds(state);
}

void EntityModelComponent::WriteLayerToAnimator(SequenceState& state, int32_t index, AnimatorState& animator,
                                                bool withMask)
{
    // The channels and the mask must not change while an evaluation is reading them.
    animator.WaitForEvaluation();
    if (auto* a = dynamic_cast<Animator*>(&animator)) {
        if (withMask) {
            a->SetSharedOverlayMask(1, OverlayMaskOf(state));
        } else {
            a->SetOverlayMask(1, nullptr);
        }
    }
    if (state.player) state.player->WriteToAnimator(animator, index);
}

bool EntityModelComponent::HasPlayedThrough(const SequenceState& state)
{
    if (!state.player || state.sequence == nullptr) return false;
    const AnimSequenceType& record = *state.sequence;
    // Summed in 64 bits so that long records do not overflow. For durations 5, 5, 10, 10 and a
    // loopBackFrames of 2, only the last two frames count and the length is 20; with player mode 2
    // or a negative loopBackFrames all four count and it is 30.
    int64_t length = 0;
    const int32_t loopBack = record.loopBackFrames;
    const int32_t count = int32_t(record.frameDurations.Count());
    for (size_t i = 0; i < record.frameDurations.Count(); ++i) {
        // The loop section is the last loopBack frames.
        const bool counted = state.playerMode == 2 || loopBack < 0 || int32_t(i) >= count - loopBack;
        if (counted) length += record.frameDurations[i];
    }
    return int64_t(state.player->GetElapsedTicks()) + state.activationElapsed >= length;
}

void EntityModelComponent::SetDisplayedModel(const std::shared_ptr<Model>& model)
{
    if (model == displayedModel) return;
    if (displayedModel != nullptr && model != nullptr) {
        // The new model takes over the old one's tint. If the fourth component is above 0 the tint
        // is zeroed first, so the new model starts with none.
        if (displayedModel->tint[3] > 0.0f) std::fill(std::begin(displayedModel->tint), std::end(displayedModel->tint), 0.0f);
        std::copy(std::begin(displayedModel->tint), std::end(displayedModel->tint), std::begin(model->tint));
    }
    if (animator) {
        animator->WaitForEvaluation();
        // The channels may be the same as before, but the pose has to be worked out again for the
        // new model.
        animator->m_needsEvaluation = 1;
    }
    displayedModel = model;
}

bool EntityModelComponent::RequestBaseSequence(bool useTickSync, int32_t sequenceId, int32_t delay, bool wrapToStart)
{
    if (sequenceId == -1) return false;
    SequenceRequest& pending = baseLayer.pending;
    // True means the sequence is queued, now or from an earlier call; false means that it is
    // already playing or that the id is -1.
    if (pending.sequenceId == sequenceId) return true;
    if (baseLayer.current.state != nullptr && baseLayer.current.sequenceId == sequenceId) return false;
    // A delay of 0 keeps the one already waiting in the slot, so replacing a queued sequence does
    // not shorten its wait.
    const int32_t keptDelay = delay == 0 ? pending.delay : delay;
    pending.sequenceId = -1;
    pending.delay = 0;
    pending.started = 0;
    pending.yieldsToBase = 0;
    if (pending.ticket.tick != 0) TickSyncTable::RemoveTicket(pending.ticket);
    // ActivatePending looks up a state only when the slot has none; keeping the old one would play
    // the previous sequence under the new id.
    pending.state.reset();
    pending.sequenceId = sequenceId;
    pending.delay = keptDelay;
    pending.wrapToStart = wrapToStart ? 1 : 0;
    // The tick has to be set through SetBaseSyncTicks beforehand. With syncTick 0 the request is
    // queued without a ticket and starts unsynchronised.
    if (useTickSync && pending.syncTick != 0) {
        pending.useTickSync = 1;
        TickSyncTable::AddTicket(pending.ticket, pending.syncTick);
    }
    return true;
}

void EntityModelComponent::RequestPrimarySequence(int32_t sequenceId, bool yieldsToBase, bool force)
{
    if (sequenceId == -1) return;
    SequenceRequest& current = primaryLayer.current;
    SequenceRequest& pending = primaryLayer.pending;
    if (!force) {
        // Asking again for the playing sequence only updates its flags, so callers may repeat the
        // request without restarting it. `force` skips this and queues the sequence anew.
        if (current.model != nullptr && current.sequenceId == sequenceId) {
            current.yieldsToBase = yieldsToBase ? 1 : 0;
            if (current.state != nullptr) current.state->wrapToStart = yieldsToBase ? 1 : 0;
            return;
        }
        // A queued request whose model has the same serial as the current one is left alone, which
        // keeps its state and any load in progress.
        if (pending.sequenceId == sequenceId && pending.model != nullptr && current.model != nullptr &&
            pending.model->serial == current.model->serial) {
            pending.yieldsToBase = yieldsToBase ? 1 : 0;
            return;
        }
    }
    pending.state.reset();
    pending.sequenceId = sequenceId;
    pending.yieldsToBase = yieldsToBase ? 1 : 0;
    pending.wrapToStart = 1;
}

void EntityModelComponent::SetBaseSyncTicks(int32_t startTick, int32_t syncTick)
{
    baseLayer.pending.startTick = startTick;
    baseLayer.pending.syncTick = syncTick;
}

void EntityModelComponent::CancelPendingSequence(int32_t layer)
{
    SequenceRequest& pending = Layer(layer).pending;
    pending.sequenceId = -1;
    pending.delay = 0;
    pending.started = 0;
    pending.yieldsToBase = 0;
    if (pending.ticket.tick != 0) TickSyncTable::RemoveTicket(pending.ticket);
}

void EntityModelComponent::StopBaseLayer()
{
    // Saved before Reset sets it to -1. The callback runs last, when the layer is already empty.
    const int32_t id = baseLayer.current.sequenceId;
    baseLayer.current.Reset();
    baseLayer.pending.Reset();
    ClearAnimator();
    if (id != -1) OnSequenceStopped(id);
}

void EntityModelComponent::StopPrimaryLayer()
{
    primaryLayer.current.Reset();
    primaryLayer.pending.Reset();
    ClearAnimator();
}

void EntityModelComponent::RequeueCurrentAtPosition(int32_t layer)
{
    SequenceLayer& l = Layer(layer);
    // Something already queued takes precedence; the position is not saved then.
    if (l.current.state == nullptr || l.pending.state != nullptr || l.pending.sequenceId != -1) return;
    l.pending.sequenceId = l.current.sequenceId;
    // Makes StartPlayer continue from the saved elapsed ticks and loops, and keeps ActivatePending
    // from restarting the player if the state comes from the cache.
    l.pending.playFromTick = 1;
    const SequencePlayer* player = l.current.state->player.get();
    l.pending.fromElapsed = player != nullptr ? int32_t(player->GetElapsedTicks()) : 0;
    l.pending.fromLoops = player != nullptr ? int32_t(player->m_loopCount) : 0;
}

namespace {

bool ModelPasses(Model& model)
{
    if (model.buildState != kRenderable) return false;
    // A model with no parts, pieces or emitter points has no materials to wait for and passes at
    // once.
    if (model.parts.empty() && model.pieces.empty() && model.emitterPoints.empty()) return true;
    return model.AreMaterialSetsReady();
}

bool LayerWaits(const SequenceRequest& current)
{
    // A layer waits when it has a sequence that has not started; an empty layer does not wait.
    if (current.state != nullptr) {
        return current.state->sequence == nullptr || !current.state->player || current.started == 0;
    }
    return current.sequenceId != -1;
}

}  // namespace

bool EntityModelComponent::IsReady()
{
    // One layer that is empty or playing is enough to get past this test. After it a renderable
    // displayed model decides, then the primary model; with neither model there is nothing to wait
    // for and the entity counts as ready.
    if (LayerWaits(primaryLayer.current) && LayerWaits(baseLayer.current)) return false;
    if (displayedModel != nullptr && ModelPasses(*displayedModel)) return true;
    if (primaryModel != nullptr) return ModelPasses(*primaryModel);
    return displayedModel == nullptr;
}

bool EntityModelComponent::SequenceAllowsMovement(const SequenceState& state, int32_t movesPending)
{
    return state.sequence == nullptr || MovementRule(*state.sequence, movesPending) != 0;
}

bool EntityModelComponent::IsBaseSequenceExclusive(int32_t movesPending)
{
    const SequenceRequest& current = baseLayer.current;
    const SequenceRequest& pending = baseLayer.pending;
    if (current.HasStateOrId()) {
        // A sequence whose delay has not been handed over yet does not block anything.
        if (current.delay != 0) return false;
        if (current.state != nullptr && current.state->sequence != nullptr &&
            MovementRule(*current.state->sequence, movesPending) == 0) {
            return true;
        }
        return pending.state != nullptr && pending.state->sequence != nullptr &&
               MovementRule(*pending.state->sequence, movesPending) == 0;
    }
    if (!pending.HasStateOrId() || pending.delay != 0) return false;
    // A queued request may not have a state yet, so the record is looked up by its id.
    const std::shared_ptr<AnimSequenceType> record = FetchSequenceRecord(definitions, pending.sequenceId);
    return record != nullptr && MovementRule(*record, movesPending) == 0;
}

Model* EntityModelComponent::EmitterModel(int32_t syncTick)
{
    SequenceRequest& base = baseLayer.current;
    // The base model comes first but only once its ticket is ready, then the primary's. With no
    // current state the plain model is used if nothing is queued; otherwise the result is null and
    // the emitters are left as they are.
    if (base.state != nullptr && TickSyncTable::IsTicketReady(base.ticket, uint32_t(syncTick))) return base.model.get();
    if (primaryLayer.current.state != nullptr) return primaryLayer.current.model.get();
    if (baseLayer.pending.sequenceId == -1 && primaryLayer.pending.sequenceId == -1) return primaryModel.get();
    return nullptr;
}

void EntityModelComponent::SetTransform(const Matrix4x4& matrix, int32_t syncTick)
{
    // Kept for the next Update and Render; the emitters are moved at once so they do not trail the
    // entity until then.
    transform = matrix;
    UpdateEmittersWith(matrix, syncTick);
}

void EntityModelComponent::UpdateEmittersWith(const Matrix4x4& matrix, int32_t syncTick)
{
    if (Model* model = EmitterModel(syncTick)) UpdateEmittersOf(*model, matrix);
}

void EntityModelComponent::UpdateEmittersOf(Model& model, const Matrix4x4& matrix)
{
    if (particles != nullptr) model.UpdateEmitters(*particles, emitters, matrix, animator.get(), nullptr, false);
}

void EntityModelComponent::SetEmitterMaskBit(int32_t bit, bool on)
{
    if (bit < 0 || bit >= 32) return;
    if (on) emitterMask |= uint64_t(1) << bit; else emitterMask &= ~(uint64_t(1) << bit);
}

void EntityModelComponent::MoveEmitters(const Vector3& vector) { TranslateEmitters(emitters, vector); }

void EntityModelComponent::Render(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                                  EffectBlockSet& effects, const RunVisibilityList* visibility)
{
    if (displayedModel == nullptr) return;
    // The stored transform reaches the model here, so a model swapped in since the last
    // SetTransform is still drawn in the right place.
    displayedModel->SetWorldTransform(transform);
    for (size_t i = 0; i < emitters.Size(); ++i) emitters[i]->Submit(slots, renderer, view, effects);
    displayedModel->Render(slots, renderer, view, effects, visibility);
}

void EntityModelComponent::SetHighlight(bool on)
{
    if (displayedModel != nullptr) displayedModel->SetRenderableFlag8(on);
    SetEmitterHighlight(emitters, on);
}

bool EntityModelComponent::HasHighlight() const
{
    if (displayedModel != nullptr && displayedModel->HasRenderableFlag8()) return true;
    return HasEmitterHighlight(emitters);
}

void EntityModelComponent::SetGroundBounds(const Vector3& position, int32_t sizeX, int32_t sizeZ)
{
    if (displayedModel == nullptr) return;
    // Finds the first 512-unit cell covered by the footprint. For x 1280 and sizeX 1, 1280 - 256 =
    // 1024 gives cell 2, and the rectangle runs from 1024 to 1535; the -1 keeps the far edge out
    // of the next cell.
    const int32_t x0 = int32_t(std::floor(position.x - float(sizeX) * 256.0f)) / 512;
    const int32_t z0 = int32_t(std::floor(position.z - float(sizeZ) * 256.0f)) / 512;
    float* rect = displayedModel->footprint;
    rect[0] = float(x0 * 512);
    rect[1] = float(z0 * 512);
    rect[2] = float((x0 + sizeX) * 512 - 1);
    rect[3] = float((z0 + sizeZ) * 512 - 1);
}

}  // namespace mrv
