/*
 * Turns a sequence record into a playable loaded sequence over repeated calls, none of which
 * waits. RequestFrames files finished loads in the record's cache, answers from that cache if it
 * can, and otherwise gathers frame sets and keyframe set, has a keyframe set baked into frames,
 * and submits a load job. Progress between calls lives in the record (outstanding loads, bake
 * futures, resolved frames) and in the caller's FrameLoadRequest, so a Pending answer is followed
 * up by calling again with the same record and request. FrameLoadRequest::Poll then swaps a
 * finished job for its result.
 */
#include "client/sequenceframes/SequenceFrameLoading.h"

#include <chrono>
#include <future>
#include <vector>

#include "client/animation/AnimationFiles.h"
#include "client/animation/FrameSet.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/KeyframeSet.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/assets/FrameSetLoadJob.h"
#include "client/config/ArchiveStoreSource.h"
#include "client/config/NpcTypeList.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/sequenceframes/SkeletalBakeJob.h"

namespace mrv {

namespace {

// A cancelled job counts as finished whatever its state; otherwise its entry would stay among the
// pending loads and hold its key at Pending.
bool Finished(const FrameSetLoadJob& job) { return job.State() == AssetJobState::Done || job.IsCancelled(); }

// Done alone is not enough: the job must report Ok, have produced a decoded object, and that
// object must itself be marked done.
bool HasCompleteResult(const FrameSetLoadJob& job)
{
    return job.ResultCode() == AssetJobResultCode::Ok && job.m_decoded != nullptr && job.m_decoded->done != 0;
}

// A finished load's complete result goes into the record's loaded forms.
void CacheFinishedLoad(LoadedSequenceCache& cache, uint64_t key, const FrameSetLoadJob& job)
{
    // A failed or cancelled load leaves nothing in the cache, so a later request for the key can
    // start a new one.
    if (HasCompleteResult(job)) (void)cache.Insert(key, job.m_decoded);
}

// The archive store behind the list, and the registered archives the sets read.
struct SetSources {
    // All three are borrowed pointers and any may be null; callers test each before creating a
    // set.
    ArchiveStore* store = nullptr;
    const ArchiveInfo* skeletons = nullptr;
    const ArchiveInfo* content = nullptr;
};
SetSources SourcesOf(AnimSequenceTypeList& list, uint32_t contentArchive)
{
    SetSources s;
    auto* source = dynamic_cast<ArchiveStoreSource*>(&list.Store());
    if (source == nullptr) return s;
    s.store = &source->Store();
    s.skeletons = source->FindArchive(Skeleton::kArchive);
    s.content = source->FindArchive(contentArchive);
    return s;
}

// The cached object of id, made and inserted when absent; null without sources.
template <typename T, typename Make>
std::shared_ptr<T> CachedObject(DefinitionCache<256>& cache, int32_t id, Make make)
{
    // Going through uint32_t keeps a negative id from being sign-extended: -1 becomes 0xFFFFFFFF,
    // not a key with all 64 bits set.
    const uint64_t key = uint64_t(uint32_t(id));
    // The cache stores untyped pointers, so this cast is right only while each cache holds one
    // type: FirstCache has KeyframeSet, SecondCache has FrameSet.
    if (const std::shared_ptr<void>& held = *cache.Find(key)) return std::static_pointer_cast<T>(held);
    std::shared_ptr<T> made = make();
    // A null is not stored, so the next call tries to make the object again.
    if (made != nullptr) (void)cache.Insert(key, made);
    return made;
}

}  // namespace

const std::shared_ptr<LoadedSequence>& SequenceFrameLoader::DefaultLoadedSequence()
{
    // The pointer is allocated once and never deleted, so the reference handed out stays valid
    // even while other statics are destroyed at exit.
    static const std::shared_ptr<LoadedSequence>* loaded = new std::shared_ptr<LoadedSequence>(
        std::make_shared<LoadedSequence>());
    return *loaded;
}

// The set is cached as soon as it is created, before it has loaded. That keeps lastAttempt between
// calls, which is what spaces out the retries; until a load succeeds the caller gets null although
// the object exists.
std::shared_ptr<FrameSet> SequenceFrameLoader::GetFrameSet(AnimSequenceTypeList& list, int32_t group)
{
    std::shared_ptr<FrameSet> set = CachedObject<FrameSet>(list.SecondCache(), group, [&] {
        const SetSources s = SourcesOf(list, Frame::kArchive);
        return s.store != nullptr && s.skeletons != nullptr && s.content != nullptr
                   ? FrameSetPool().Create(uint32_t(group), *s.store, *s.skeletons, *s.content)
                   : nullptr;
    });
    if (set == nullptr) return nullptr;
    if (set->done != 0 && set->failed == 0) return set;
    // The due test comes first, so no load is attempted between retries.
    if (AnimationLoadDue(set->lastAttempt) && FrameSetCache::LoadOnMiss(*set)) return set;
    return nullptr;
}

// Works like GetFrameSet on the other cache, but here a non-null skeleton is the sign that the set
// has loaded.
std::shared_ptr<KeyframeSet> SequenceFrameLoader::GetAnimationSet(AnimSequenceTypeList& list, int32_t id)
{
    std::shared_ptr<KeyframeSet> set = CachedObject<KeyframeSet>(list.FirstCache(), id, [&] {
        const SetSources s = SourcesOf(list, KeyframeSet::kArchive);
        return s.store != nullptr && s.skeletons != nullptr && s.content != nullptr
                   ? KeyframeSetPool().Create(uint32_t(id), *s.store, *s.skeletons, *s.content)
                   : nullptr;
    });
    if (set == nullptr) return nullptr;
    if (set->skeleton != nullptr) return set;
    if (AnimationLoadDue(set->lastAttempt) && KeyframeSet::Load(*set)) return set;
    return nullptr;
}

void SequenceFrameLoader::EvictStale(AnimSequenceType& sequence) { sequence.LoadedForms().Age(kStaleUses); }

bool FrameLoadRequest::Poll(FrameLoadRequest& request)
{
    // A result held together with a job is only provisional: RequestFrames stores the object still
    // being loaded. It counts as ready once the job is gone, as with a cached or default form.
    if (request.result != nullptr) {
        if (request.job == nullptr) return true;
        if (request.job->IsCancelled()) {
            request.job.reset();
            request.result.reset();
            return false;
        }
        if (request.job->State() != AssetJobState::Done) return false;
        if (HasCompleteResult(*request.job)) {
            request.result = request.job->m_decoded;
            request.job.reset();
            return true;
        }
        // Both are dropped, because RequestFrames starts no new load while the request still holds
        // either one.
        request.result.reset();
        request.job.reset();
        return false;
    }
    if (request.job == nullptr || !Finished(*request.job)) return false;
    if (HasCompleteResult(*request.job)) {
        request.result = request.job->m_decoded;
        request.job.reset();
        return true;
    }
    request.job.reset();
    return false;
}

const ArchiveStatus* SequenceFrameLoader::RequestFrames(AnimSequenceType& sequence, AssetWorkerPool& pool,
                                                        FrameLoadRequest& request, uint32_t key,
                                                        const LabelCentroids& jobInput)
{
    LoadedSequenceCache& cache = sequence.LoadedForms();
    SharedPtrVectorMap<FrameSetLoadJob>& loads = cache.Pending();
    // 1. Finished loads, lowest keys first, a few per call.
    size_t at = 0;
    // Unfinished loads count towards the limit too. Erasing moves the next entry into position at,
    // so the index advances only past loads that stay: with keys 3, 5, 9 and 3 finished, at
    // remains 0 and looks at 5 next.
    for (int32_t examined = 0; at < loads.Size() && examined < kLoadsExaminedPerRequest; ++examined) {
        const PendingSequenceLoad& load = loads[at];
        if (!Finished(*load.value)) {
            ++at;
            continue;
        }
        // Caching comes before erasing, since load refers to the entry inside the map.
        CacheFinishedLoad(cache, load.key, *load.value);
        (void)loads.Erase(load.key);
    }
    // 2. This key's own load.
    if (const FrameSetLoadJob* job = loads.Find(key)) {
        // Another request for the same key also stops here, so one key never has two loads
        // running.
        if (!Finished(*job)) return ArchiveStatus::Pending;
        CacheFinishedLoad(cache, key, *job);
        (void)loads.Erase(key);
    }
    // 3, 4. A cached form, or what the request already holds.
    if (const std::shared_ptr<LoadedSequence>& cached = *cache.Find(key)) {
        request.result = cached;
        request.job.reset();
    }
    // This also catches a request whose load just failed and was erased above: Ready sends the
    // caller to Poll, which empties the request, and the call after that starts afresh.
    if (request.result != nullptr || request.job != nullptr) return ArchiveStatus::Ready;

    auto* list = dynamic_cast<AnimSequenceTypeList*>(sequence.List());
    if (list == nullptr) return ArchiveStatus::Missing;
    const int32_t setId = sequence.animationSetId;
    const size_t frameCount = sequence.frameIds.Count();
    const auto useDefault = [&] {
        request.result = DefaultLoadedSequence();
        request.job.reset();
        return ArchiveStatus::Ready;
    };
    std::shared_ptr<KeyframeSet> keyframeSet;
    std::vector<std::future<void>>& bakes = sequence.DecodeFutures();
    // Futures on the record mean a bake was posted by an earlier call. Once adopted, the resolved
    // frames are complete, and the steps in the other branch must be skipped or the same set would
    // be baked again.
    if (!bakes.empty()) {
        // 5. A skeletal bake is under way: never wait for it; once done, its frames and
        // durations go into the record here, on this thread.
        if (!AdoptSkeletalBake(sequence)) return ArchiveStatus::Pending;
        keyframeSet = setId == -1 ? nullptr : GetAnimationSet(*list, setId);
    } else {
        // 6. Every frame set the frames name is asked for in one call.
        if (frameCount > 0) {
            bool missing = false;
            for (int32_t id : sequence.frameIds) {
                // No early exit at the first missing set, so each one gets its load attempt in
                // this call instead of one per tick.
                if (GetFrameSet(*list, AnimSequenceType::FrameGroup(id)) == nullptr) missing = true;
            }
            if (missing) return ArchiveStatus::Pending;
        } else if (setId != -1 && GetAnimationSet(*list, setId) == nullptr) {
            return ArchiveStatus::Pending;
        }
        // 7. Nothing to load: the default form (set -1 is never asked for).
        keyframeSet = setId == -1 ? nullptr : GetAnimationSet(*list, setId);
        if (keyframeSet == nullptr && frameCount == 0) return useDefault();
        // 8. The frames the ids name.
        std::vector<std::shared_ptr<Frame>>& resolved = sequence.ResolvedFrames();
        ResizeFrameList(resolved, frameCount);
        for (size_t i = 0; i < frameCount; ++i) {
            const int32_t id = sequence.frameIds[i];
            const std::shared_ptr<FrameSet> set = GetFrameSet(*list, AnimSequenceType::FrameGroup(id));
            const size_t file = size_t(AnimSequenceType::FrameFile(id));
            // An absent set or a file index past its end leaves a null entry, which keeps
            // positions aligned with frameIds.
            resolved[i] = set != nullptr && file < set->frames.size() ? set->frames[file] : nullptr;
        }
        // 9. A keyframe set is baked into per-tick frames first; a set of no frames has nothing
        // to bake and plays as the default.
        if (keyframeSet != nullptr) {
            // Must be tested before posting: a bake of no frames leaves no futures, so each later
            // call would come back here and answer Pending without end.
            if (BakedFrameCount(*keyframeSet) == 0) return useDefault();
            PostSkeletalBake(sequence, keyframeSet);
            return ArchiveStatus::Pending;
        }
    }
    // 10. The job.
    std::shared_ptr<LoadedSequence> loaded = FrameSetLoadTaskPool().Create();
    // Copies, so the job's input does not change when a later request resizes the record's lists.
    std::vector<std::shared_ptr<Frame>> frames = sequence.ResolvedFrames();
    const std::vector<int32_t> counts(sequence.frameDurations.begin(), sequence.frameDurations.end());
    std::shared_ptr<FrameSetLoadJob> job =
        FrameSetLoadJobPool().Create(kJobPriority, loaded, frames, counts, jobInput, keyframeSet);
    (void)pool.Submit(job);  // a refused job is cancelled by the pool
    // 11, 12.
    (void)loads.Insert(key, std::shared_ptr<FrameSetLoadJob>(job));
    request.result = std::move(loaded);
    request.job = std::move(job);
    // A refused job is already cancelled, so Poll empties the request and the answer is Pending;
    // its entry in loads is cleared by a later call, which can then submit again.
    return FrameLoadRequest::Poll(request) ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

}  // namespace mrv
